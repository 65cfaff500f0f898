// TVMConnection: the web application's one client of the I/O service. It
// logs in to zelpd through libzelp, attaches the remote configuration tree,
// registers for service events, keeps the service's configuration stamp and
// sends it with every request, keeps the status of the last remote call,
// counts events and configuration changes, and holds the result lists and
// record buffers the service-backed handler reads after each call.
//
// Every remote operation follows one pattern: fill the request record (the
// last stamp in its stamp field), trace the call, store the status in the
// last status, and answer false on a non-zero status; a stale stamp
// (0xa0008) also raises the configuration-change count.
//
// The connection takes no lock of its own: its owner keeps its uses apart.
// The event callback runs on whichever thread services the socket (Check)
// and takes the owner's lock (m_eventLock) when one is set, so that the
// event buffer and the counters it writes are read under that lock.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

#include "byval-array.h"
#include "kest-types.h"
#include "service_calls.h"
#include "service_event_record.h"
#include "service_log_record.h"
#include "tvm-error-map.h"

class Configuration_C;
class IntraProcessMutex_C;
class ZELPTcpSocket_C;
class KestSystem_C;
class KestDevice_C;
class KestController_C;
class KestEventNotificationMgr_C;

// Service status words the connection tells apart.
constexpr uint32_t kTvmOk = 0;
constexpr uint32_t kTvmNoMoreObjects = 0x40006;
constexpr uint32_t kTvmNoMoreLogical = 0x40008;
constexpr uint32_t kTvmStaleStamp = 0xa0008;
constexpr uint32_t kTvmAllocation = 0xa000f;
// The service name of every call.
constexpr int kTvmService = kZelpIoService;
// A notifier severity list other than "1", "1 2" and "1 2 3" (the console
// set-up also stores "2" or "1 3") reads as this mark with bit n set for
// severity n; written back, such a value leaves the stored list as it is.
constexpr uint32_t kTvmStoredSeverities = 0x100;

constexpr size_t kTvmComponentBytes = zelp::kComponentBytes;
constexpr size_t kTvmConnectionBytes = zelp::kConnectionBytes;
constexpr size_t kTvmJobRequestBytes = zelp::kJobRequestBytes;
constexpr size_t kTvmJobBytes = zelp::kJobInfoBytes;
constexpr size_t kTvmCacheBytes = zelp::kCacheInfoBytes;
constexpr size_t kTvmJobTableSize = 20;
constexpr size_t kTvmServerLogPage = 100;  // records of one event-log page

// One component: the cursor the service returned with it (the object's
// handle) and its 635-byte record.
struct _component_list {
  _component_list* next;
  uint32_t index;
  uint8_t handlerByte;  // for the handler; the load leaves it alone
  uint8_t record[kTvmComponentBytes];
};

// One relation: the cursor returned with it and the 12-byte record (stamp,
// then the two handles the relation joins).
struct _connection_list {
  _connection_list* next;
  uint32_t index;
  uint8_t record[kTvmConnectionBytes];
};

class TVMConnection {
 public:
  enum TableType { PHYSICAL = 0, LOGICAL = 1, BOTH = 2 };

  TVMConnection();
  ~TVMConnection();
  TVMConnection(const TVMConnection&) = delete;
  TVMConnection& operator=(const TVMConnection&) = delete;

  // ---- connection, stamp, events ----------------------------------------
  bool ConnectTorvane(const char* host, const char* user, const char* password, KEST_ACCESS_MODE& mode,
                      uint32_t port);
  bool DisconnectTorvane();
  bool GetTimestamp();
  static int EventCallback(void* event, void* user);
  void GetGlobalPath();
  bool GetServerInfo();
  void DbgTvmIn(const char* name);
  void DbgTvmOut(const char* name);
  void DbgTvmOutRc(const char* name, uint32_t status);
  // The last status of a call that just returned, with the common handling
  // of a stale stamp; true for success.
  bool Outcome(uint32_t status);

  // ---- component and connection lists -------------------------------------------
  bool GetPhysicalComponents();
  bool GetLogicalComponents();
  bool GetPhysicalConnections();
  bool GetLogicalConnections();
  bool LoadPhysComp(const uint32_t* stamp);
  bool LoadLogComp(const uint32_t* stamp);
  bool LoadPhyConn(const uint32_t* stamp);
  bool LoadLogConn(const uint32_t* stamp);
  bool GetDevInfo(uint32_t id);
  bool GetLogInfo(uint32_t id);
  void DestroyTorvnTables(TableType which);
  static void destroy_component_list(_component_list** head);
  static void destroy_connection_list(_connection_list** head);

  // ---- server event log --------------------------------------------------------
  // One page into m_serverLog; numRecords is the log's number of records
  // (the page's own count is the array's), which the paging values count
  // from.
  bool ViewServerLog(uint32_t startIndex, uint32_t& numRecords, uint32_t& endIndex, KEST_EVENT_FILTER filter,
                     KEST_EVENT_CMD cmd, uint32_t& nextIndex);
  bool ClearServerLog();

  // ---- notifier settings ----------------------------------------------------------
  bool GetNotifierConfig(KestSystem_C* system);
  bool SetNotifierConfig(KestSystem_C* system);
  // The filter a severity list stands for, and the list of a filter (null:
  // leave the stored list).
  static uint32_t FilterOfSeverities(const char* list);
  static const char* SeveritiesOfFilter(uint32_t filter);

  // ---- arrays and spares ------------------------------------------------------------
  // The creations and the expand refuse (0xa0004, nothing sent) more
  // members than their record holds; an expand without new members too.
  bool CreateArray(uint8_t raidLevel, uint32_t memberCount, uint8_t third, uint8_t stripe, uint8_t stripe2,
                   const uint32_t* members, uint8_t seventh, uint8_t eighth, uint8_t ninth, const char* name,
                   KestDevice_C* device);
  bool CreateExtArray(uint8_t raidLevel, uint32_t memberCount, uint8_t third, uint8_t stripe, const uint32_t* members,
                      uint8_t sixth, const char* name, KestDevice_C* device);
  bool DeleteArray(uint32_t arrayId, bool flag);
  bool ReactivateArray(uint32_t arrayId);
  bool ExpandArray(uint32_t arrayId, const uint32_t* members, uint8_t third, uint32_t fourth, uint64_t size,
                   uint8_t flag, uint8_t seventh, KestDevice_C* device);
  bool RenameArray(uint32_t arrayId, const char* name);
  // The index of the array (or spare) with the number, the last one met;
  // 0 when none. Numbers repeat across controllers: the handler asks with
  // the array's controller (its index), which finds an array (6 or 12) of
  // that controller only.
  uint32_t GetArrayIndex(uint32_t arrayId);
  uint32_t GetArrayIndex(uint32_t arrayId, uint32_t controllerIndex);
  bool CreateSpare(uint32_t arrayId, uint32_t deviceId, bool global, bool initialize);
  bool DeleteSpare(uint32_t arrayIndex, uint32_t deviceId, bool pool);
  bool DownADrive(uint32_t deviceId);
  bool CheckPartition(uint32_t first, uint32_t second);
  bool InitQBXDevice(uint32_t deviceId, bool flag);

  // ---- jobs and activities ------------------------------------------------------------
  bool Reconstruct(uint32_t arrayId, uint32_t memberCount, const uint32_t* members, uint8_t priority,
                   uint32_t startTime);
  bool ZeroInit(uint32_t target, uint32_t count, const uint32_t* ids, uint8_t priority, uint32_t startTime);
  bool Verify(uint32_t target, uint32_t count, const uint32_t* ids, uint8_t priority, uint8_t repair,
              uint32_t startTime);
  bool Scrub(uint32_t target, uint8_t priority, uint16_t flag, uint32_t startTime);
  bool HighLevelFormat(uint32_t target, uint16_t flag, uint8_t priority, uint32_t startTime);
  bool ReconditionBattery(uint32_t controllerId);
  uint32_t TaskCount();
  bool GetTask(uint8_t tag);
  bool AbortTask(uint32_t tag);
  bool DeleteTask(uint32_t tag);
  bool ChangePriority(uint32_t tag, uint8_t priority);
  bool ModifySchedule(uint32_t tag, const _UISCHEDSTRUCT& schedule);
  int32_t GetPercentComplete(uint32_t tag);
  bool LoadActivities(KestSystem_C* system);

  // ---- device, channel, enclosure and cache operations --------------------------
  bool HbaAlarm(uint32_t controllerId, uint32_t action);
  bool BlinkLight(uint32_t objectId, uint32_t kind, uint32_t state);
  bool PauseIO(uint32_t channelId);
  bool EnclosureControl(uint32_t enclosureId);
  bool RescanSCSI();
  bool GetCacheInfo(uint32_t objectId, uint32_t third);
  bool SetCacheInfo(uint32_t objectId, uint8_t setting, uint32_t third);
  bool EnableDisableCache(uint32_t objectId, uint32_t enable);

  // ---- fields the handler reads and resets (in this order) -------------------------
  uint32_t m_lastCreateStamp = 0;      // stamp of the last array-creation request
  uint32_t m_serverNumber1 = 0;        // the server-information answer's u16 at 4
  uint32_t m_serverNumber2 = 0;        // and at 6
  uint32_t m_physLoadCount = 0;        // records of the last physical load
  uint32_t m_logLoadCount = 0;
  _component_list* m_physCompList = nullptr;
  _component_list* m_logCompList = nullptr;
  _connection_list* m_physConnList = nullptr;
  _connection_list* m_logConnList = nullptr;
  _component_list* m_physCompCursor = nullptr;
  _component_list* m_logCompCursor = nullptr;
  _connection_list* m_physConnCursor = nullptr;
  _connection_list* m_logConnCursor = nullptr;
  _UIGETTIMESTAMP m_timestamp{};
  uint8_t m_physRecord[kTvmComponentBytes] = {};
  uint8_t m_logRecord[kTvmComponentBytes] = {};
  uint8_t m_jobRequest[kTvmJobRequestBytes] = {};
  uint8_t m_cacheInfo[kTvmCacheBytes] = {};
  uint8_t m_job[kTvmJobBytes] = {};
  uint8_t m_jobTable[kTvmJobTableSize][kTvmJobBytes] = {};
  ZELPTcpSocket_C* m_socket = nullptr;
  Configuration_C* m_rootConfig = nullptr;
  Configuration_C* m_remoteConfig = nullptr;
  EVMSG m_event{};
  // Bit n set: an event of type n arrived since the bits were last cleared
  // (several may arrive between two looks at the event buffer).
  uint32_t m_eventTypesSeen = 0;
  uint32_t m_eventCount = 1;
  uint32_t m_configChangeCount = 0;
  KestTVMErrorMap_C m_lastStatus;
  ByValArray_TC<UISERVERLOG> m_serverLog;
  uint32_t m_firstRecordMarker = 0;
  // The owner's lock, taken by the event callback (null: none).
  IntraProcessMutex_C* m_eventLock = nullptr;

 private:
  bool loadComponents(bool physical, const uint32_t* stamp);
  // Fills the job request record's common fields and submits it.
  bool submitJob(uint8_t type, uint8_t priority, uint32_t target, uint32_t startTime);
  // Walks the jobs into the table; the number read.
  uint32_t walkJobs();
  void initializeIfRequired(uint32_t deviceId, const uint8_t* record);
  bool loadActivitiesOnce(KestSystem_C* system, bool& stampChanged);
  bool loadConnections(bool physical, const uint32_t* stamp);
  bool singleRecord(bool physical, uint32_t id);
  // One remote call: traced under name, status into the last status.
  template <typename CALL>
  bool traced(const char* name, CALL call) {
    DbgTvmIn(name);
    m_lastStatus = call();
    DbgTvmOutRc(name, static_cast<uint32_t>(m_lastStatus));
    return Outcome(static_cast<uint32_t>(m_lastStatus));
  }
  static std::string Hex(uint32_t value);
  // The event callback's work on this connection.
  void takeEvent(const void* event);
};
