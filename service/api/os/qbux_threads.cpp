#include "os/qbux_threads.h"

int qbos_CreateThread(pthread_t* thread, void* (*body)(void*), void* argument) {
  return pthread_create(thread, nullptr, body, argument);
}
