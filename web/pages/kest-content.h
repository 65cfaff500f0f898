// The page generator of the web application: KestContent_C, the base that
// ties a page generator to the request it writes, and KestFullContent_C,
// which writes every document the browser asks for (the frameset and its
// frames, the login and font pages, the data frame and the static files).
// One page object lives in every pooled response and is reused by every
// request that response serves.
#pragma once

#include <pthread.h>

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "action-refusals.h"
#include "buttons.h"
#include "byref-array.h"
#include "dynbuff.h"
#include "file.h"
#include "kest-stream-properties.h"
#include "kest-types.h"
#include "ptr-array.h"
#include "vstream.h"

class BaseException_C;
class BrowserRequest_C;
class HttpResponse_C;
class KestBattery_C;
class KestChannel_C;
class KestComputedSegment_C;
class KestController_C;
class KestDevEnclosure_C;
class KestDevice_C;
class KestDiskset_C;
class KestFan_C;
class KestFullContent_C;
class KestHandler_C;
class KestManagedObject_C;
class KestManager_C;
class KestPowerSupply_C;
class KestResponse_C;
class KestSegment_C;
class KestSession_C;
class KestSysConfigMgr_C;
class KestSystem_C;
class KestTask_C;
class KestTempSensor_C;
class Language_C;

// One member of an array being created or modified.
struct KestComponent_S {
  KestDevice_C* device;  // a physical device, or an array a RAID volume is built from
  uint32_t objectId;     // as posted
  uint64_t offset;       // first block of the extent used on the member
  uint64_t size;         // blocks of the extent
  double share;          // of the array's capacity, when members may differ in size
};

// Layout numbers of the main view; the main-view writer sets them for each
// main view and the system view reads them.
struct KestPageGeometry_S {
  uint32_t spacing[4] = {0, 0, 0, 0};  // the third is the row margin of the device panels
  uint32_t columnMargin = 7;
  uint32_t barGap = 7;
  uint32_t iconColumn = 16;
  uint32_t labelWidth = 304;  // bar gap + the bar width once set for a view
  uint32_t groupGap = 0;
  uint32_t viewWidth = 0;
  int32_t iconBkgdWidthAdjust = 0;    // border adjustment of icon backgrounds: -2 for Gecko browsers
  int32_t iconBkgdHeightAdjust = -1;
};

// Counters the system view zeroes and counts per row.
struct KestRowCounters_S {
  uint32_t groups = 0;          // second-level groups
  uint32_t rowSets = 0;         // row sets
  uint32_t physicalPanels = 0;  // physical-device panels
};

// One word of the data frame's request vocabulary.
struct KestRequestRow_S {
  const char* word;         // the posted requestType
  KEST_REQUEST_TYPE type;   // the type its action starts the request with
  bool onWorker;            // the action hands the work to a background job
  void (*action)(KestFullContent_C& page);  // null: not built
};

// The values of a cell's data that differ between array and device cells.
struct KestCellData_S {
  uint32_t spare;           // 1: a hot spare
  uint32_t plainDisk;       // 1: a disk of the ordinary media kind (always 1 for arrays)
  uint32_t hasSegments;     // 1: the array lies on segments of its own (0 for devices)
  uint32_t stripeExponent;  // halvings of the stripe to one block (0 for devices)
  uint32_t kind;            // the device kind as the scripts take it
  uint32_t enclosureOwner;  // object id of the device that exposes this one's enclosure, 0: none
  KestDiskset_C* diskset;   // null: none
};

// A hidden field of a wizard's form with its initial value.
struct KestWizField_S {
  const char* name;
  const char* value;
};

// An icon beside a wizard's caption, shown or for the script to show.
struct KestWizIcon_S {
  const KestImage_C* image;
  bool shown;
};

// One entry of a wizard's selection list: its value and its text, a
// literal followed by a resource (either may be absent: null, 0).
struct KestWizOption_S {
  const char* value;
  const char* text;
  unsigned resource;
};

// The first posted form variable and the first query variable of exactly
// that name; null when there is none. A form field without a value reads as
// empty.
const char* KestFindFormVar(BrowserRequest_C* request, const char* name);
const char* KestFindQueryVar(BrowserRequest_C* request, const char* name);

// A posted or queried number: strtoul in base 10 (leading white space and a
// sign accepted, reading stops at the first non-digit, no digits give 0),
// held to 32 bits.
unsigned long KestReadNumber(const char* text);

// How background jobs get their threads (pthread_create); tests put a
// refusing one in. Null puts pthread_create back.
using KestThreadCreate_F = int (*)(pthread_t*, const pthread_attr_t*, void* (*)(void*), void*);
void KestSetThreadCreate(KestThreadCreate_F create);
// Waits until every background job of the process has ended, at most
// timeoutMs; false when some still run.
bool KestWaitForJobs(int64_t timeoutMs);

class KestContent_C {
 public:
  KestContent_C() = default;
  virtual void RtnContent(VStream_C& s) = 0;
  virtual ~KestContent_C();
  KestContent_C(const KestContent_C&) = delete;
  KestContent_C& operator=(const KestContent_C&) = delete;

  // The response fills these before each request; the page owns none.
  KestManager_C* Manager_P() const { return manager_P; }
  KestSystem_C* System_P() const { return system_P; }
  KestSession_C* Session_P() const { return session_P; }
  BrowserRequest_C* Request_P() const { return request_P; }
  KestResponse_C* Response_P() const { return response_P; }
  void SetManager(KestManager_C* manager) { manager_P = manager; }
  void SetSystem(KestSystem_C* system) { system_P = system; }
  void SetSession(KestSession_C* session) { session_P = session; }
  void SetRequest(BrowserRequest_C* request) { request_P = request; }
  void SetResponse(KestResponse_C* response) { response_P = response; }

  // Sizes and rates scaled by powers of 1024 with their unit texts.
  void RtnPower1024(VStream_C& s, unsigned long long value);
  void RtnBitPower1024(VStream_C& s, unsigned long long value);
  static unsigned long long ByteRateToBitRate(unsigned long long value);

 protected:
  // The response of this request, reached through the framework's request
  // (the object the response field names), for its status, content type,
  // length and headers.
  HttpResponse_C* HttpResponse_P() const;

  KestManager_C* manager_P = nullptr;
  KestSystem_C* system_P = nullptr;
  KestSession_C* session_P = nullptr;
  BrowserRequest_C* request_P = nullptr;
  KestResponse_C* response_P = nullptr;
};

class KestFullContent_C : public KestContent_C {
 public:
  static constexpr uint32_t kFileBufferBytes = 8192;    // one chunk of a static file
  static constexpr uint32_t kComponentListBytes = 960;  // initial component list
  static constexpr uint32_t kComponentGrowBytes = 32;
  static constexpr uint32_t kScratchBytes = 512;
  static constexpr uint32_t kSmallScratchBytes = 128;
  static constexpr uint32_t kIndentStep = 4;  // blanks per nesting level

  KestFullContent_C();
  void RtnContent(VStream_C& s) override;
  ~KestFullContent_C() override;

  // Static files (static-files.cpp): path is the request path from the
  // matched static folder on ("/images/a.gif").
  void RtnFile(VStream_C& s, const char* path);

  // Documents of the frame dispatch.
  void RtnNoSessionPage(VStream_C& s);
  void RtnFontSizePage(VStream_C& s);
  void RtnLoginPage(VStream_C& s);
  bool CheckQueryLogin();
  bool CheckFontSizes();
  void RtnRedirectResponse(VStream_C& s, bool echo);
  void RtnTopPage(VStream_C& s);
  void RtnHeaderFrame(VStream_C& s);
  void RtnEventFrame(VStream_C& s);
  void RtnTestFrame(VStream_C& s);
  void RtnMainRedirectFrame(VStream_C& s);
  void RtnMainFrame2(VStream_C& s);
  void RtnDetailFrame(VStream_C& s);
  void RtnDataFrame(VStream_C& s);
  void RtnErrorPage(VStream_C& s, const BaseException_C* exception);
  void RtnExceptionInfo(VStream_C& s, const BaseException_C* exception);
  void RtnErrorDataFrame(VStream_C& s);
  void RtnErrorDetailFrame(VStream_C& s, const BaseException_C* exception);
  // The measured font triple in text ("12,16,16") into font; out-of-range
  // or incomplete texts change nothing.
  void InitFontSize(const char* text, KestFontSize_S& font);

  // Writers of every page's head (frames.cpp).
  void RtnRefCSS(VStream_C& s, const char* file);
  void RtnRefJS(VStream_C& s, const char* file);
  void RtnMetaParams(VStream_C& s);
  void RtnCommonScript(VStream_C& s);
  void RtnHeaderFrameScript(VStream_C& s);
  void RtnDetailFrameScript(VStream_C& s);
  void RtnDependentStyles(VStream_C& s);
  // The application's own address: relative (the page name) or absolute by
  // the application's redirect setting.
  void RtnApplicationUrl(VStream_C& s);
  void RtnOptions(VStream_C& s);

  // The main view.
  void RtnSystem(VStream_C& s);
  void RtnController(VStream_C& s, KestController_C* controller, unsigned long index);
  void RtnWizard(VStream_C& s);
  // The wizard area (wizard-area.cpp) and its four wizards, each written in
  // full and hidden into every main view (create-wizard.cpp,
  // modify-wizard.cpp, spare-wizards.cpp).
  void RtnWizButtons(VStream_C& s);
  void RtnWizHint(VStream_C& s, ResourceID_C title, ResourceID_C text);
  // The default name of a new array, written into s (emptied first) and
  // terminated there.
  void GetUniqueArrayName(VStream_C& s);
  void RtnWizCreate(VStream_C& s);
  void RtnWizCreateStep1(VStream_C& s);
  void RtnWizCreateStep2(VStream_C& s);
  void RtnWizCreateStep3(VStream_C& s);
  void RtnWizDelete(VStream_C& s);
  void RtnWizDeleteStep1(VStream_C& s);
  void RtnWizSpare(VStream_C& s);
  void RtnWizSpareStep1(VStream_C& s);
  void RtnWizModify(VStream_C& s);
  void RtnWizModifyStep1(VStream_C& s);
  void RtnWizModifyStep2(VStream_C& s);
  void RtnWizModifyStep3(VStream_C& s);
  void RtnLoadMessage(VStream_C& s, unsigned long redirect);
  void RtnInfoBox(VStream_C& s);
  // The event viewer's page of the service's log (event-log-view.cpp):
  // the command applied, the page read through the handler, the view
  // written; the column header and the rows, which the event document
  // shares.
  void RtnServerLog(VStream_C& s, KEST_EVENT_CMD command, KEST_EVENT_FILTER filter);
  void RtnEventHeaderTable(VStream_C& s);
  void RtnCurrentEvents(VStream_C& s, Language_C& language);

  // Object icons and their images (object-icons.cpp). The Get...Img
  // members answer an entry of the image table.
  const KestImage_C& GetObjPrimaryStatusImg(KestManagedObject_C* object);
  // How bad a member's status is, for the controller's worst member.
  uint32_t GetStatusPriority(KestManagedObject_C* object);
  const KestImage_C& GetObjActiveTaskImg(KestManagedObject_C* object);
  const KestImage_C& GetObjMainImg(KestManagedObject_C* object);
  const KestImage_C& GetLogicalImg(KestDevice_C* device);
  const KestImage_C& GetChildTaskImg(KestController_C* controller);
  const KestImage_C& GetChildStatusImg(KestController_C* controller);
  void RtnIconImages(VStream_C& s, KestController_C* controller);
  void RtnIconImages(VStream_C& s, KestChannel_C* channel);
  void RtnPhyIconImages(VStream_C& s, KestDevice_C* device);
  void RtnLogIconImages(VStream_C& s, KestDevice_C* device);
  // A whole icon block with its description at left, top (pixels); width is
  // the block's width for controllers and channels and the width of the
  // line's background and click area for every object.
  void RtnIcon(VStream_C& s, KestManagedObject_C* object, unsigned long left, unsigned long top,
               unsigned long width);

  // Object texts (object-texts.cpp). A description is markup: outside
  // texts in it are escaped, resource texts and tags are not.
  void RtnObjDescription(VStream_C& s, KestManagedObject_C* object);
  void RtnObjPrimaryStatus(VStream_C& s, KestManagedObject_C* object);
  void RtnLogicalType(VStream_C& s, KestDevice_C* device);
  void RtnTaskType(VStream_C& s, KestTask_C* task);
  void RtnTaskProgress(VStream_C& s, KestTask_C* task);
  void RtnTaskStatus(VStream_C& s, KestTask_C* task);

  // Segment bars and device rows (segment-bars.cpp).
  void ComputeSegmentSizes(KestDevice_C* device);
  void RtnFullSegs(VStream_C& s, KestDevice_C* device);
  void RtnRelativeSegs(VStream_C& s, KestDevice_C* device);
  void RtnVisSegContent(VStream_C& s, KestComputedSegment_C* segment, unsigned long width);
  void RtnVisSegDescription(VStream_C& s, KestComputedSegment_C* segment);
  void RtnVisSegToolTip(VStream_C& s, KestComputedSegment_C* segment, long left);
  void RtnSegLogicalType(VStream_C& s, KestComputedSegment_C* segment);
  void RtnDevBkgd(VStream_C& s);
  void RtnDevTab(VStream_C& s, ResourceID_C caption);
  void RtnRowObj(VStream_C& s);

  // Texts of the property tabs' value cells (property-texts.cpp, with the
  // free functions of property-texts.h).
  void RtnPropertyPageStatus(VStream_C& s, KestDevice_C* device);
  void RtnFanSummary(VStream_C& s, KestDevEnclosure_C* enclosure);
  void RtnFanStatus(VStream_C& s, KestFan_C* fan);
  void RtnPsuSummary(VStream_C& s, KestDevEnclosure_C* enclosure);
  void RtnPsuStatus(VStream_C& s, KestPowerSupply_C* supply);
  void RtnTempSummary(VStream_C& s, KestDevEnclosure_C* enclosure);
  void RtnTempStatus(VStream_C& s, KestTempSensor_C* sensor);
  void RtnBatteryStatus(VStream_C& s, KestBattery_C* battery);
  void RtnBatteryChargePercent(VStream_C& s, KestBattery_C* battery);
  void RtnBatteryTimeRemaining(VStream_C& s, KestBattery_C* battery);
  void RtnEventNotificationFilter(VStream_C& s, KestFullContent_C* page, const char* fieldName,
                                  KEST_EVENT_NOTIFICATION_FILTER_T filter);

  // Posted and queried values: the first variable of exactly that name, or
  // the fallback when there is none (accessors.cpp).
  const char* GetFormStr(const char* name, const char* fallback);
  unsigned long GetFormNum(const char* name, unsigned long fallback);
  const char* GetQueryStr(const char* name, const char* fallback);
  unsigned long GetQueryNum(const char* name, unsigned long fallback);

  // The main view (main-view.cpp) and its system view: the system and
  // controller blocks, the logical-device and physical-device panels.
  void RtnMainFrameScript(VStream_C& s);
  void RtnLogMgr(VStream_C& s, KestController_C* controller);
  void RtnLogRowMgr(VStream_C& s, unsigned long& top, unsigned long offset, const PtrArray_TC<KestDevice_C>& arrays,
                    ResourceID_C titleText, ResourceID_C emptyText, KestController_C* controller);
  void RtnLogRowContent(VStream_C& s, const PtrArray_TC<KestDevice_C>& arrays, unsigned long first);
  void RtnLogDevContent(VStream_C& s, KestDevice_C* device);
  void RtnJSLogType(VStream_C& s, KestDevice_C* device);
  void RtnPhyMgr(VStream_C& s, KestController_C* controller);
  void RtnChannel(VStream_C& s, KestChannel_C* channel, unsigned long& top);
  void RtnPhyRowContent(VStream_C& s, KestChannel_C* channel, unsigned long first);
  void RtnPhyDevContent(VStream_C& s, KestDevice_C* device);
  void RtnInfoBoxFrame(VStream_C& s);
  // The detail frame's head and the start of its body of that class.
  void RtnDetailFrameStart(VStream_C& s, const char* bodyClass);

  // The data frame (data-frame.cpp) and its status updates
  // (status-update.cpp).
  void UpdateStatus(VStream_C& s);
  void RtnImageSrc(VStream_C& s, const KestImage_C* image);
  // The row of a posted requestType, or null when the vocabulary has no
  // such word.
  static const KestRequestRow_S* FindRequest(const char* word);
  // One word more, looked up after the vocabulary: tests bring actions of
  // their own. Null removes it.
  static void SetExtraRequest(const KestRequestRow_S* row);
  // One hidden field of the data frame; answer is markup, escaped here for
  // the attribute.
  void RtnDataField(VStream_C& s, const char* answer);
  // The field that refuses a posted word before any request starts.
  void RtnRequestRefusal(VStream_C& s, unsigned text, const char* word);

  // The configuration actions the data frame runs for a posted
  // requestType: the array actions (array-actions.cpp), the spare, deletion
  // and property actions (spare-actions.cpp) and the device, alarm, task
  // and notification actions (device-actions.cpp). Each starts the current
  // system's request and ends it refused, in a final state, or accepted
  // with a background job that ends it.
  void CreateArray();
  void ModifyLogical();
  void RescanHW();
  void ManageSpares();
  void DeleteLogicals();
  void SetLogicalDriveProperties();
  void PauseChanIO();
  void ResumeChanIO();
  void AlarmEnable();
  void AlarmDisable();
  void AlarmSilence();
  void AlarmTest();
  void SilenceEnclosureAlarm();
  void StartBatteryRecalibration();
  void BlinkLED();
  void InvertedBlinkLED();
  void UnblinkAll();
  void EventNotificationConfig();
  void HandleTaskRequest();

  // Pieces of the array actions. The component list from a posted member
  // list (false: refused, the reason written); the extents trimmed to the
  // controller's limits (the smallest, or the sum when members may differ);
  // a planned top-level array over the list; the user's capacity limit;
  // list entries first..last made members of an array; the undoing of a
  // refused modification.
  bool BuildComponentList(const char* name, KestController_C* controller, bool logical);
  uint64_t FlattenComponents(KestController_C* controller, uint32_t stripeExponent, bool equal);
  KestDevice_C* CreateNewTopArray(KestController_C* controller, KEST_LOGICAL_T type, uint32_t stripeExponent,
                                  uint32_t dataMembers, bool equal);
  uint64_t LimitCapacity(uint64_t capacity, uint64_t minimum);
  void CreateNewComponents(KestDevice_C* array, uint32_t first, uint32_t last);
  void ModifyCleanup(KestDevice_C* array);
  // Every list entry the same size from a total: per member, rounded down
  // to 2^exponent blocks (at least 1); the capacity that gives.
  uint64_t SetRaid0Capacity(uint64_t total, uint32_t exponent);
  uint64_t SetRaid1Capacity(uint64_t total, uint32_t exponent);
  uint64_t SetRaid5Capacity(uint64_t total, uint32_t exponent);
  // The marks of a refused spare or delete request taken off again.
  void UndoSpareRequests(KestController_C* controller);
  void UndoDeleteRequests(KestController_C* controller);
  // True when no logical device of the current system (but those whose
  // creation failed) has exactly this name.
  bool IsUniqueArrayName(const char* name);

  // Starters of the background operations.
  void StartCreateThread(KestDevice_C* device, KestController_C* controller);
  void StartDeleteThread(KestController_C* controller);
  void StartSpareThread(KestController_C* controller, KestDevice_C* device);
  void StartPauseIOThread(KestChannel_C* channel);
  void StartResumeIOThread(KestChannel_C* channel);
  void StartHandleTaskThread();
  void StartRescanThread();
  void StartModifyThread();

  KestStreamProperties_C& StreamProperties() { return streamProperties; }
  KestButtonParams_C& ButtonParams() { return buttonParams; }
  // The scratch streams the property tabs build texts and paths in.
  VStream_C& Scratch() { return scratch; }
  VStream_C& SmallScratch() { return smallScratch; }
  bool IsGecko() const { return IsGeckoBrowser(); }
  uint32_t& Indent() { return indent; }
  uint32_t IndentStep() const { return indentStep; }

 protected:
  // Steps that every request takes first: number format, page properties
  // and decimal characters on the output stream and both scratch streams.
  void PrepareStreams(VStream_C& s, const KestSessionLook_C* session);
  // One stream of this request: its page properties, number format and
  // decimal characters.
  void PrepareStream(VStream_C& s);
  // Serves the request when its path names a static folder; false when it
  // does not.
  bool RtnStaticPath(VStream_C& s);
  // An answer without content, type or length of its own: the answer to
  // every path that names nothing this object serves.
  void RtnNotFound();
  // The frame dispatch and its guard (dispatcher.cpp).
  void RtnFrame(VStream_C& s);
  void RtnGuardedFrame(VStream_C& s);
  void RtnLogout(VStream_C& s);
  // The session's manager logs in, holding the session's mutex.
  int ConnectLocked(const char* host, const char* user, const char* password, unsigned long port);
  // A new line at the current indent.
  VStream_C& NewLine(VStream_C& s);
  // The end of an element that opened a level: the level closed, then a
  // new line with the end tag.
  void CloseLevel(VStream_C& s, const MarkupTag_C& tag);
  // Pieces of the wizards' common frame (wizard-area.cpp): a wizard's
  // hidden container (left open) with its title row, which holds the
  // caption place and the icons when it has icons, the caption place, the
  // form with its hidden fields (left open),
  // a step's hidden block with its basic area (left open), a step heading
  // and an advanced area holding only a text (the one that stands in for
  // absent advanced settings is hidden).
  void RtnWizTitleRow(VStream_C& s, ResourceID_C title, const KestWizIcon_S* icons, size_t count);
  void RtnWizCaptionPlace(VStream_C& s);
  void RtnWizFormStart(VStream_C& s, const char* formName, const KestWizField_S* fields, size_t count);
  void RtnWizStepStart(VStream_C& s);
  void RtnWizStepHeading(VStream_C& s, ResourceID_C label, ResourceID_C instruction, const char* style);
  void RtnWizAdvancedText(VStream_C& s, ResourceID_C text, bool hidden);
  // A selection list of the wizards; onChange may be null.
  void RtnWizSelect(VStream_C& s, const char* fieldName, const char* onChange, const KestWizOption_S* options,
                    size_t count, const char* selectedValue);
  // Whether the response's browser is Gecko-based (false without one).
  bool IsGeckoBrowser() const;
  // The descriptions of a channel and of a physical device.
  void RtnChannelDescription(VStream_C& s, KestChannel_C* channel);
  void RtnPhysicalDescription(VStream_C& s, KestDevice_C* device);
  // The full or the relative bar of a device.
  void RtnSegs(VStream_C& s, KestDevice_C* device, bool relative);
  // The data frame's document around its fields: up to the open form, and
  // from its end.
  void RtnDataFrameStart(VStream_C& s);
  void RtnDataFrameEnd(VStream_C& s);
  // The posted request's action, guarded; the field of the request's state.
  void RunRequest(VStream_C& s, const char* word);
  void EndAbandonedRequest(KestSysConfigMgr_C& request);
  void RtnRequestState(VStream_C& s, KestSysConfigMgr_C& request);
  void MarkFailedObject(const KestSysConfigMgr_C& request);
  // The first step of every action: the current system's request started
  // with the type and refused until the action accepts it or ends it.
  KestSysConfigMgr_C& BeginRequest(KEST_REQUEST_TYPE type);
  // Writes the reason's text into the current request's message.
  void Refuse(KEST_REFUSAL reason);
  // The controller the posted "ctlrObj" names; null, refused, when none.
  KestController_C* PostedController();
  // The posted array name cut to its field and trimmed, into name; false
  // when that is not printable ASCII.
  bool PostedArrayName(std::string& name);
  // Create's checks past the member counts: devices listed twice, the
  // extents on their members, the stripe and the capacity limit.
  bool CheckCreateMembers(KestController_C* controller, uint32_t stripeExponent, bool spanned);
  // Modify's steps over the added members: the new segments, each the
  // existing member size.
  bool AddModifyMembers(KestDevice_C* array, uint64_t memberSize);
  // The new layout's level and stripe; false when refused.
  bool SetModifyLayout(KestController_C* controller, KestDevice_C* array);
  // The level's member counts for n members; the refusal, or
  // KEST_REFUSAL_COUNT when they hold.
  KEST_REFUSAL CheckMemberCount(KestController_C* controller, KEST_LOGICAL_T type, uint32_t n);
  // The array builds once accepted: RAID-50 with its legs, RAID-10.
  void BuildRaid50(KestController_C* controller, uint32_t stripeExponent, uint32_t legs);
  void BuildRaid10(KestController_C* controller, uint32_t stripeExponent);
  // The controller actions: the posted controller, its alarm as the
  // action needs it (AlarmNeed of device-actions.cpp), then the handler's
  // operation.
  void RunControllerAction(KEST_REQUEST_TYPE type, uint32_t need,
                           void (KestHandler_C::*operation)(KestController_C*, KestSystem_C*));
  // The object the posted "kestId" names, or null.
  KestManagedObject_C* PostedObject();
  // The new task a task request asks for, listed on its owner; false when
  // refused.
  bool MakeRequestedTask();
  // The abort and priority entries of a task request; false when one is
  // refused.
  bool MarkTaskEntries();
  // Checks the posted notification settings; false when refused.
  bool CheckNotificationForm();
  // Hands the operation members to a new background job running entry;
  // a job that cannot start ends the request failed.
  void StartJob(void* (*entry)(void*));
  // Pieces of the panels (logical-panel.cpp): rows of a count of cells,
  // the diskset name of a cell percent-encoded ("nodx" for none), a
  // display segment's data, a cell's data, the text of an empty group or
  // channel, a row's data and roll controls, the display segments of a
  // cell, and "0" followed by "^i" and the id of each device.
  unsigned long RowsOf(unsigned long count) const;
  void RtnDisksetName(VStream_C& s, KestDiskset_C* diskset);
  void RtnSegmentData(VStream_C& s, const KestComputedSegment_C* segment);
  void RtnCellData(VStream_C& s, KestDevice_C* device, const KestCellData_S& cell);
  void RtnEmptyText(VStream_C& s, ResourceID_C text, bool withVisibility);
  void RtnRollControls(VStream_C& s, unsigned long cells, bool withHint);
  void RtnDisplaySegments(VStream_C& s, KestDevice_C* device, bool withProtected);
  void RtnObjectList(VStream_C& s, const PtrArray_TC<KestDevice_C>& devices);
  // The rows of a group or a channel, each written by writeRow with the
  // number of its first cell.
  void RtnRows(VStream_C& s, unsigned long rows, const std::function<void(unsigned long)>& writeRow);
  // The text view's cells of one row, each written by writeCell.
  void RtnCellRow(VStream_C& s, KestDevice_C* const* devices, unsigned long count,
                  void (KestFullContent_C::*writeCell)(VStream_C&, KestDevice_C*));

  // The records of the status updates (status-update.cpp): one written
  // as a field (an enclosure's without a line end), those of a segment, of
  // another object, of the detail pane's fields and of a battery and an
  // enclosure shown there.
  void RtnStatusRecord(VStream_C& s, VStream_C& record, bool enclosure);
  void RtnSegmentRecord(VStream_C& s, VStream_C& record, KestSegment_C* segment);
  void RtnObjectRecords(VStream_C& s, VStream_C& record, KestManagedObject_C* object);
  void RtnDetailRecords(VStream_C& s, VStream_C& record, KestManagedObject_C* object);
  void RtnBatteryRecords(VStream_C& s, VStream_C& record, KestBattery_C& battery);
  void RtnEnclosureRecords(VStream_C& s, VStream_C& record, KestDevice_C* device);

  DynamicBuffer_C fileBuffer;
  File_C* file_P;
  ByRefArray_TC<KestComponent_S> componentList;
  KestStreamProperties_C streamProperties;
  VStream_C scratch;
  VStream_C smallScratch;
  uint32_t indent = 0;
  uint32_t indentStep = kIndentStep;
  KestButtonParams_C buttonParams;
  KestRowCounters_S rowCounters;
  KestPageGeometry_S geometry;
  // What an action hands to its worker thread; read after the request that
  // started it has returned.
  KestDevice_C* device_P = nullptr;
  KestController_C* controller_P = nullptr;
  KestChannel_C* channel_P = nullptr;
  KestTask_C* task_P = nullptr;
  // The kinds the segments a modification removes had before it marked
  // them, so that a refused modification gives them back.
  std::vector<KEST_SEGMENT_T> removedKinds;
  // Set when the request the data frame runs handed its work to a job.
  bool jobStarted = false;
};

// A variant of the page object with nothing of its own; the application
// always uses KestFullContent_C.
class KestIe4FullContent_C : public KestFullContent_C {
 public:
  KestIe4FullContent_C() = default;
  ~KestIe4FullContent_C() override;
};
