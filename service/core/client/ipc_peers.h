// What one side of the local IPC may believe about a process id the other
// side wrote into the shared segment: only a process that maps the segment
// is a party of the protocol.
#pragma once

#include <cstdint>

// True when the process (id above 1) has the segment mapped. An id that now
// belongs to another process, a group id written as a negative number or
// the "every process" id -1 never passes.
bool IpcProcessMapsSegment(uint32_t pid, uint32_t shmId);
// True when the process maps a System V segment other than this one (or
// lives and its map cannot be read).
bool IpcProcessMapsAnotherSegment(uint32_t pid, uint32_t shmId);
// True when no process of that id exists (0 counts as gone).
bool IpcProcessGone(uint32_t pid);
