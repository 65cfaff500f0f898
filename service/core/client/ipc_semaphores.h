// Steps on semaphore 0 of the protocol's one-semaphore sets.
#pragma once

// Decrement with undo, waiting; repeated while interrupted. 0 when taken.
int IpcSemLock(int semId);
// The same, giving up after timeoutMs; 0 when taken.
int IpcSemLockWithin(int semId, long timeoutMs);
// Decrement without waiting; 0 when taken.
int IpcSemTryLock(int semId);
// Increment; repeated while interrupted.
int IpcSemUnlock(int semId);
// Gives back a lock taken with undo by this process.
int IpcSemUnlockOwn(int semId);
// Frees the request semaphore on behalf of its holder: the value becomes 1
// and every undo entry is dropped, so the holder's later exit cannot lift
// the value to 2 and let two requests in at once.
int IpcSemRelease(int semId);
