// The hidden data frame: a posted form with "requestType" starts one
// configuration request on the current system, and every reload answers
// with the state of that request and, on a plain poll, with the status
// changes of the model since the last poll.
#include <atomic>
#include <cstring>

#include "browser-application.h"
#include "exceptions.h"
#include "html-markup.h"
#include "kest-content.h"
#include "kest-manager.h"
#include "kest-system.h"
#include "managed-object.h"
#include "page-texts.h"

namespace {

using VStream_NS::attrtext;
using VStream_NS::htmltext;
namespace T = KestText_NS;

// The request vocabulary, compared exactly and in this order.
constexpr KestRequestRow_S kRequestRows[] = {
    {"createArray", KEST_REQUEST_CREATE_ARRAY, true, [](KestFullContent_C& p) { p.CreateArray(); }},
    {"deleteLogicals", KEST_REQUEST_DELETE_LOGICALS, true, [](KestFullContent_C& p) { p.DeleteLogicals(); }},
    {"manageSpare", KEST_REQUEST_MANAGE_SPARE, true, [](KestFullContent_C& p) { p.ManageSpares(); }},
    {"modifyLogical", KEST_REQUEST_MODIFY_LOGICAL, true, [](KestFullContent_C& p) { p.ModifyLogical(); }},
    {"pauseIO", KEST_REQUEST_PAUSE_IO, true, [](KestFullContent_C& p) { p.PauseChanIO(); }},
    {"resumeIO", KEST_REQUEST_RESUME_IO, true, [](KestFullContent_C& p) { p.ResumeChanIO(); }},
    {"alarmEnable", KEST_REQUEST_ALARM_ENABLE, false, [](KestFullContent_C& p) { p.AlarmEnable(); }},
    {"alarmDisable", KEST_REQUEST_ALARM_DISABLE, false, [](KestFullContent_C& p) { p.AlarmDisable(); }},
    {"alarmSilence", KEST_REQUEST_ALARM_SILENCE, false, [](KestFullContent_C& p) { p.AlarmSilence(); }},
    {"alarmTest", KEST_REQUEST_ALARM_TEST, false, [](KestFullContent_C& p) { p.AlarmTest(); }},
    {"batteryRecal", KEST_REQUEST_BATTERY_RECAL, false, [](KestFullContent_C& p) { p.StartBatteryRecalibration(); }},
    {"setLogicalProps", KEST_REQUEST_SET_LOGICAL_PROPS, false, [](KestFullContent_C& p) { p.SetLogicalDriveProperties(); }},
    {"encSilence", KEST_REQUEST_ENC_SILENCE, false, [](KestFullContent_C& p) { p.SilenceEnclosureAlarm(); }},
    {"taskReq", KEST_REQUEST_TASK_REQ, true, [](KestFullContent_C& p) { p.HandleTaskRequest(); }},
    {"rescanHW", KEST_REQUEST_RESCAN_HW, true, [](KestFullContent_C& p) { p.RescanHW(); }},
    {"blinkLED", KEST_REQUEST_BLINK_LED, false, [](KestFullContent_C& p) { p.BlinkLED(); }},
    {"invBlinkLED", KEST_REQUEST_INV_BLINK_LED, false, [](KestFullContent_C& p) { p.InvertedBlinkLED(); }},
    {"unblinkAll", KEST_REQUEST_UNBLINK_ALL, false, [](KestFullContent_C& p) { p.UnblinkAll(); }},
    {"enConfig", KEST_REQUEST_EN_CONFIG, false, [](KestFullContent_C& p) { p.EventNotificationConfig(); }},
};
static_assert(sizeof kRequestRows / sizeof kRequestRows[0] == 19, "one row per word of the vocabulary");

std::atomic<const KestRequestRow_S*> extraRequest{nullptr};

// The answer words of the request states, by KEST_REQUEST_STATE.
constexpr const char* kStateAnswers[] = {
    nullptr,             // idle: no field
    "request^pending",   // 1
    "request^accepted",  // 2
    "request^rejected",  // 3
    "request^success",   // 4
    "request^partial",   // 5
    "request^failed",    // 6
};
static_assert(sizeof kStateAnswers / sizeof kStateAnswers[0] == KEST_REQUEST_FAILED + 1, "one answer per state");

bool isFinal(KEST_REQUEST_STATE state) { return state >= KEST_REQUEST_REJECTED; }

}  // namespace

const KestRequestRow_S* KestFullContent_C::FindRequest(const char* word) {
  for (const KestRequestRow_S& row : kRequestRows) {
    if (std::strcmp(row.word, word) == 0) return &row;
  }
  const KestRequestRow_S* extra = extraRequest.load(std::memory_order_acquire);
  return extra != nullptr && std::strcmp(extra->word, word) == 0 ? extra : nullptr;
}

void KestFullContent_C::SetExtraRequest(const KestRequestRow_S* row) {
  extraRequest.store(row, std::memory_order_release);
}

void KestFullContent_C::RtnDataField(VStream_C& s, const char* answer) {
  NewLine(s) << HtmlMarkup_NS::inputHidden << HtmlMarkup_NS::value(attrtext(answer));
}

void KestFullContent_C::RtnRequestRefusal(VStream_C& s, unsigned text, const char* word) {
  scratch.Discard();
  scratch << "request^rejected^" << ResourceID_C(text) << " (" << htmltext(word) << ")";
  scratch.Terminate();
  RtnDataField(s, scratch.Buffer_P());
}

void KestFullContent_C::RtnDataFrame(VStream_C& s) {
  // 1. The document up to the form; the first load asks for nothing.
  RtnDataFrameStart(s);
  StringPairArray_C& query = request_P->QueryVars();
  bool answered = query.NumEntries() > 1 && std::strcmp(query.values[1], "init") == 0;
  KestSysConfigMgr_C& request = system_P->ConfigMgr();
  // 2. A request is started only by a posted body, and only while none is
  //    running; a word posted meanwhile gets no answer of its own.
  const char* word = std::strcmp(request_P->Method_P(), "POST") == 0 ? GetFormStr("requestType", nullptr) : nullptr;
  if (!request.IsActive() && word != nullptr) {
    answered = true;
    RunRequest(s, word);
  }
  // 3. A plain poll: the status changes.
  if (!answered) UpdateStatus(s);
  // 4. The request's state, each final state reported once.
  if (request.IsActive()) RtnRequestState(s, request);
  // 5. The end.
  RtnDataFrameEnd(s);
}

void KestFullContent_C::RunRequest(VStream_C& s, const char* word) {
  KestSysConfigMgr_C& request = system_P->ConfigMgr();
  jobStarted = false;
  try {
    const KestRequestRow_S* row = FindRequest(word);
    if (system_P->IsReadOnly()) {
      RtnRequestRefusal(s, T::kReadOnlyRefusal, word);
    } else if (row != nullptr && row->action != nullptr) {
      row->action(*this);
    } else {
      RtnRequestRefusal(s, T::kUnknownRequest, word);
    }
  } catch (const BaseException_C& e) {
    request.Message() << "Software Exception";
    if (e.Reason_P()[0] != '\0') request.Message() << ": " << htmltext(e.Reason_P());
    EndAbandonedRequest(request);
  } catch (...) {
    request.Message() << "Unknown Software Exception";
    EndAbandonedRequest(request);
  }
}

void KestFullContent_C::EndAbandonedRequest(KestSysConfigMgr_C& request) {
  // An action that failed after it started its request, with no job to
  // end it, would leave the request running for good and every later
  // request refused.
  const KEST_REQUEST_STATE state = request.RequestState();
  if (jobStarted || state == KEST_REQUEST_IDLE || isFinal(state)) return;
  request.SetFailed();
}

void KestFullContent_C::RtnRequestState(VStream_C& s, KestSysConfigMgr_C& request) {
  // The state is read once: a job may store its outcome meanwhile, which
  // the next poll reports.
  const KEST_REQUEST_STATE state = request.RequestState();
  if (state == KEST_REQUEST_IDLE || state > KEST_REQUEST_FAILED) return;
  scratch.Discard();
  scratch << kStateAnswers[state];
  // The message is complete once a rejected or final state is stored.
  const bool withMessage =
      state == KEST_REQUEST_REJECTED || state == KEST_REQUEST_PARTIAL_SUCCESS || state == KEST_REQUEST_FAILED;
  VStream_C& message = request.Message();
  if (withMessage && message.PutOffset() != 0) {
    message.Terminate();
    scratch << '^' << message.Buffer_P();
  }
  scratch.Terminate();
  RtnDataField(s, scratch.Buffer_P());
  switch (state) {
    case KEST_REQUEST_ACCEPTED:
      request.SetPending();
      return;
    case KEST_REQUEST_SUCCESS:
      if (request.RequestType() > KEST_REQUEST_LAST_LONG) UpdateStatus(s);
      break;
    case KEST_REQUEST_PARTIAL_SUCCESS:
    case KEST_REQUEST_FAILED:
      MarkFailedObject(request);
      break;
    default:
      break;
  }
  if (isFinal(state)) request.EndRequest();
}

void KestFullContent_C::MarkFailedObject(const KestSysConfigMgr_C& request) {
  const KEST_REQUEST_TYPE type = request.RequestType();
  if (type != KEST_REQUEST_CREATE_ARRAY && type != KEST_REQUEST_MODIFY_LOGICAL) return;
  // By id: the tree may have been rebuilt since, and then nothing is marked.
  MutexGrabber_C model(system_P->ModelLock());
  KestManagedObject_C* object = request.RequestObjectId() != 0 ? manager_P->GetObject(request.RequestObjectId()) : nullptr;
  if (object == nullptr) return;
  if (type == KEST_REQUEST_CREATE_ARRAY) {
    object->SetCreateFailed();
  } else {
    object->SetModifyFailed();
  }
}
