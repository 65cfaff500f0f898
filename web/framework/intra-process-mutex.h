// The process-local mutex of the web application and its scope guard.
// The module may be loaded into a server process that does not link the
// threads library, so the semaphore functions are bound by name at run time;
// without them every operation does nothing.
#pragma once

#include <semaphore.h>

class IntraProcessMutex_C {
 public:
  // A new mutex owned by the caller (delete through this class).
  static IntraProcessMutex_C* Alloc();

  virtual void Obtain() = 0;
  virtual void Release() = 0;
  virtual ~IntraProcessMutex_C() = default;

 protected:
  IntraProcessMutex_C() = default;
  IntraProcessMutex_C(const IntraProcessMutex_C&) = delete;
  IntraProcessMutex_C& operator=(const IntraProcessMutex_C&) = delete;
};

// A binary semaphore private to the process, free at construction. Not
// recursive: obtaining it twice on one thread waits for ever.
class UnixIntraProcessMutex_C : public IntraProcessMutex_C {
 public:
  // The library that provides the semaphore functions.
  static constexpr const char kThreadsLibrary[] = "libpthread.so.0";

  // threadsLibrary names the library to bind from; a library that cannot be
  // loaded leaves the mutex doing nothing.
  explicit UnixIntraProcessMutex_C(const char* threadsLibrary = kThreadsLibrary);
  ~UnixIntraProcessMutex_C() override;

  void Obtain() override;
  void Release() override;

  // True when the semaphore functions were bound.
  bool IsBound() const { return semWait_ != nullptr && semPost_ != nullptr; }

  void Initialize();
  void Delete();

 private:
  using SemInitFn = int (*)(sem_t*, int, unsigned int);
  using SemOpFn = int (*)(sem_t*);

  sem_t semaphore_{};
  void* library_ = nullptr;
  SemInitFn semInit_ = nullptr;
  SemOpFn semDestroy_ = nullptr;
  SemOpFn semWait_ = nullptr;
  SemOpFn semPost_ = nullptr;
};

// Obtains the mutex for the life of the object, so that leaving the scope
// by an exception still releases it.
class MutexGrabber_C {
 public:
  explicit MutexGrabber_C(IntraProcessMutex_C& mutex) : mutex_(mutex) { mutex_.Obtain(); }
  ~MutexGrabber_C() { mutex_.Release(); }
  MutexGrabber_C(const MutexGrabber_C&) = delete;
  MutexGrabber_C& operator=(const MutexGrabber_C&) = delete;

 private:
  IntraProcessMutex_C& mutex_;
};

// A one-shot signal; the Unix form does nothing and never waits.
class IntraProcessSignal_C {
 public:
  static IntraProcessSignal_C* Alloc();

  virtual void Signal() = 0;
  virtual void Reset() = 0;
  virtual bool Wait(unsigned long timeout) = 0;
  virtual ~IntraProcessSignal_C() = default;

  bool IsSignaled() const { return signaled_; }

 protected:
  IntraProcessSignal_C() = default;
  bool signaled_ = false;
};

class UnixIntraProcessSignal_C : public IntraProcessSignal_C {
 public:
  void Signal() override {}
  void Reset() override {}
  bool Wait(unsigned long) override { return true; }
};
