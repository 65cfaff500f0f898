#include "intra-process-mutex.h"

#include <dlfcn.h>

#include <cerrno>

#include <memory>

IntraProcessMutex_C* IntraProcessMutex_C::Alloc() {
  // unique_ptr releases the memory if construction throws.
  std::unique_ptr<UnixIntraProcessMutex_C> mutex(new UnixIntraProcessMutex_C());
  return mutex.release();
}

namespace {

// Once the threads library is present, the process's own binding of a name
// is taken first: a tool that interposes the semaphore functions (a race
// checker, a preloaded library) must see every call, and the library's own
// definition is the fallback.
void* bindSymbol(void* library, const char* name) {
  void* symbol = dlsym(RTLD_DEFAULT, name);
  return symbol != nullptr ? symbol : dlsym(library, name);
}

}  // namespace

UnixIntraProcessMutex_C::UnixIntraProcessMutex_C(const char* threadsLibrary) {
  library_ = threadsLibrary != nullptr ? dlopen(threadsLibrary, RTLD_NOW) : nullptr;
  if (library_ != nullptr) {
    semInit_ = reinterpret_cast<SemInitFn>(bindSymbol(library_, "sem_init"));
    semDestroy_ = reinterpret_cast<SemOpFn>(bindSymbol(library_, "sem_destroy"));
    semWait_ = reinterpret_cast<SemOpFn>(bindSymbol(library_, "sem_wait"));
    semPost_ = reinterpret_cast<SemOpFn>(bindSymbol(library_, "sem_post"));
  }
  Initialize();
}

UnixIntraProcessMutex_C::~UnixIntraProcessMutex_C() {
  Delete();
  if (library_ != nullptr) dlclose(library_);
}

void UnixIntraProcessMutex_C::Initialize() {
  if (semInit_ != nullptr) semInit_(&semaphore_, 0, 1);
}

void UnixIntraProcessMutex_C::Delete() {
  if (semDestroy_ != nullptr) semDestroy_(&semaphore_);
}

void UnixIntraProcessMutex_C::Obtain() {
  if (semWait_ == nullptr) return;
  // A signal delivered while waiting must not let the caller in unlocked.
  while (semWait_(&semaphore_) != 0 && errno == EINTR) {
  }
}

void UnixIntraProcessMutex_C::Release() {
  if (semPost_ != nullptr) semPost_(&semaphore_);
}

IntraProcessSignal_C* IntraProcessSignal_C::Alloc() {
  std::unique_ptr<UnixIntraProcessSignal_C> signal(new UnixIntraProcessSignal_C());
  return signal.release();
}
