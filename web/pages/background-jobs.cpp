// The long configuration operations on background threads. An action that
// accepted its request calls a starter; the starter copies what the
// operation needs into a job of its own (the page object serves other
// requests as soon as the action's page is written), holds the session's
// manager for the job's life and starts a detached thread. The worker calls
// the handler's operation, which ends the request itself; an exception
// that escapes the operation ends it failed.
#include <pthread.h>

#include <atomic>
#include <new>
#include <string>

#include "clock.h"
#include "exceptions.h"
#include "kest-content.h"
#include "kest-debug.h"
#include "kest-handler.h"
#include "kest-manager.h"
#include "kest-system.h"
#include "page-texts.h"
#include "structured-exception.h"

namespace {

using VStream_NS::htmltext;

// What one job works with, copied from the page object by its starter.
struct KestJob_S {
  KestManager_C* manager;  // held until the job ends
  KestHandler_C* handler;
  KestSystem_C* system;
  KestDevice_C* device;
  KestController_C* controller;
  KestChannel_C* channel;
  KestTask_C* task;
};

// One kind of job: the word of its log lines and the operation.
struct JobKind_S {
  const char* exceptionLine;  // the log line's start for a framework exception
  const char* errorLine;      // the log line for any other exception
  void (*operation)(const KestJob_S& job);
};

constexpr JobKind_S kCreate = {
    "***************** EXCEPTION: CreateLogical structured exception: ", "CreateLogical error",
    [](const KestJob_S& j) { j.handler->CreateLogical(j.device, j.controller, j.system); }};
constexpr JobKind_S kDelete = {
    "***************** EXCEPTION: DeleteLogical structured exception: ", "DeleteLogical error",
    [](const KestJob_S& j) { j.handler->DeleteLogicals(j.controller, j.system); }};
constexpr JobKind_S kSpare = {
    "***************** EXCEPTION: ManageSpares structured exception: ", "ManageSpares error",
    [](const KestJob_S& j) { j.handler->ManageSpares(j.controller, j.device, j.system); }};
constexpr JobKind_S kPauseIO = {
    "***************** EXCEPTION: PauseIO structured exception: ", "PauseIO error",
    [](const KestJob_S& j) { j.handler->PauseChanIO(j.channel, j.system); }};
constexpr JobKind_S kResumeIO = {
    "***************** EXCEPTION: ResumeIO structured exception: ", "ResumeIO error",
    [](const KestJob_S& j) { j.handler->ResumeChanIO(j.channel, j.system); }};
constexpr JobKind_S kHandleTask = {
    "***************** EXCEPTION: HandleTask structured exception: ", "HandleTask error",
    [](const KestJob_S& j) { j.handler->HandleTaskRequests(j.task, j.system); }};
constexpr JobKind_S kRescan = {
    "***************** EXCEPTION: Rescan structured exception: ", "Rescan error",
    [](const KestJob_S& j) { j.handler->RescanHW(j.system); }};
constexpr JobKind_S kModify = {
    "***************** EXCEPTION: Modify structured exception: ", "Modify error",
    [](const KestJob_S& j) { j.handler->ModifyLogical(j.device, j.system); }};

std::atomic<KestThreadCreate_F> threadCreate{&pthread_create};
// Jobs started and not yet ended, over every session of the process.
std::atomic<int> runningJobs{0};
constexpr int64_t kJobPollMs = 10;  // between two looks at the running jobs

// A job whose operation has not ended its request: the exception ends it.
// Once the operation stored a final state the request is the data frame's,
// and its message is no longer written.
bool stillRunning(KestSysConfigMgr_C& request) {
  const KEST_REQUEST_STATE state = request.RequestState();
  return state == KEST_REQUEST_PENDING || state == KEST_REQUEST_ACCEPTED;
}

void* runJob(void* argument, const JobKind_S& kind) {
  KestJob_S* job = static_cast<KestJob_S*>(argument);
  KestSysConfigMgr_C& request = job->system->ConfigMgr();
  try {
    StructuredException_C::Init();
    kind.operation(*job);
  } catch (const BaseException_C& e) {
    if (stillRunning(request)) {
      // The message first: a poll that sees the state reads all of it.
      request.Message() << "Software Exception: " << htmltext(e.Reason_P());
      request.SetFailed();
    }
    odebug.WriteLine(std::string(kind.exceptionLine) + "Reason:" + e.Reason_P() + "SrcAddr:" + e.SourceAddr_P() +
                     " Src:" + e.SourceFile_P() + " Line:" + std::to_string(e.SourceLineNum()));
  } catch (...) {
    if (stillRunning(request)) {
      request.Message() << "Unknown Software Exception: ";
      request.SetFailed();
    }
    odebug.WriteLine(kind.errorLine);
  }
  KestManager_C::ReleaseJob(job->manager);
  delete job;
  runningJobs.fetch_sub(1, std::memory_order_release);
  return nullptr;
}

void* CreateThreadFunc(void* job) { return runJob(job, kCreate); }
void* DeleteThreadFunc(void* job) { return runJob(job, kDelete); }
void* SpareThreadFunc(void* job) { return runJob(job, kSpare); }
void* PauseIOThreadFunc(void* job) { return runJob(job, kPauseIO); }
void* ResumeIOThreadFunc(void* job) { return runJob(job, kResumeIO); }
void* HandleTaskThreadFunc(void* job) { return runJob(job, kHandleTask); }
void* RescanThreadFunc(void* job) { return runJob(job, kRescan); }
void* ModifyThreadFunc(void* job) { return runJob(job, kModify); }

}  // namespace

void KestSetThreadCreate(KestThreadCreate_F create) {
  threadCreate.store(create != nullptr ? create : &pthread_create);
}

bool KestWaitForJobs(int64_t timeoutMs) {
  for (int64_t waited = 0; runningJobs.load(std::memory_order_acquire) != 0; waited += kJobPollMs) {
    if (waited >= timeoutMs) return false;
    clk::sleepMilliseconds(kJobPollMs);
  }
  return true;
}

void KestFullContent_C::StartJob(void* (*entry)(void*)) {
  KestSysConfigMgr_C& request = system_P->ConfigMgr();
  KestHandler_C* handler = manager_P != nullptr ? manager_P->Handler_P() : nullptr;
  KestJob_S* job = handler != nullptr ? new (std::nothrow) KestJob_S{manager_P, handler, system_P, device_P,
                                                                       controller_P, channel_P, task_P}
                                      : nullptr;
  pthread_attr_t attributes;
  bool started = false;
  if (job != nullptr && pthread_attr_init(&attributes) == 0) {
    pthread_attr_setdetachstate(&attributes, PTHREAD_CREATE_DETACHED);
    manager_P->HoldForJob();
    runningJobs.fetch_add(1, std::memory_order_relaxed);
    pthread_t thread;
    started = threadCreate.load()(&thread, &attributes, entry, job) == 0;
    pthread_attr_destroy(&attributes);
    if (!started) {
      runningJobs.fetch_sub(1, std::memory_order_relaxed);
      KestManager_C::ReleaseJob(manager_P);
    }
  }
  if (started) {
    jobStarted = true;
    return;
  }
  // Only a final state ends a request: without one no later request could
  // start on this system.
  delete job;
  odebug.WriteLine("The background operation could not be started");
  request.Message() << ResourceID_C(KestText_NS::kJobNotStarted);
  request.SetFailed();
}

void KestFullContent_C::StartCreateThread(KestDevice_C* device, KestController_C* controller) {
  device_P = device;
  controller_P = controller;
  StartJob(&CreateThreadFunc);
}

void KestFullContent_C::StartDeleteThread(KestController_C* controller) {
  controller_P = controller;
  StartJob(&DeleteThreadFunc);
}

void KestFullContent_C::StartSpareThread(KestController_C* controller, KestDevice_C* device) {
  controller_P = controller;
  device_P = device;
  StartJob(&SpareThreadFunc);
}

void KestFullContent_C::StartPauseIOThread(KestChannel_C* channel) {
  channel_P = channel;
  StartJob(&PauseIOThreadFunc);
}

void KestFullContent_C::StartResumeIOThread(KestChannel_C* channel) {
  channel_P = channel;
  StartJob(&ResumeIOThreadFunc);
}

void KestFullContent_C::StartHandleTaskThread() { StartJob(&HandleTaskThreadFunc); }

void KestFullContent_C::StartRescanThread() { StartJob(&RescanThreadFunc); }

void KestFullContent_C::StartModifyThread() { StartJob(&ModifyThreadFunc); }
