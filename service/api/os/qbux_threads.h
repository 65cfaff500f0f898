// Threads of the API: created joinable with default attributes.
#pragma once

#include <pthread.h>

// The system's answer (0 when the thread runs).
int qbos_CreateThread(pthread_t* thread, void* (*body)(void*), void* argument);
