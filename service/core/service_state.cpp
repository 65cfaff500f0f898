// The start-up entries of the state modules: each binds a module to the
// start directory, the settings, the family table and the IPC server, then
// runs it.
#include "service_state.h"

#include <cstring>
#include <string>
#include <vector>

#include "byte_fields.h"
#include "event_bus.h"
#include "family_table.h"
#include "ipc_server.h"
#include "message_catalog.h"
#include "object_manager.h"
#include "os_services.h"
#include "scheduler.h"
#include "service_config.h"
#include "service_events.h"
#include "service_main.h"

namespace {

// Looks the header up at each call, because EventQueueStart installs this before ServiceMain has
// created the IPC objects; without a header it signals nobody and returns 0.
uint32_t signalClients() {
  IpcSharedHeader* header = IpcServerHeader();
  return header != nullptr ? static_cast<uint32_t>(IpcSignalClients(header)) : 0;
}

}  // namespace

// Needs the host name and system type in place first, since the type is copied into the view here;
// ServiceMain sets both just before EventQueueStart calls this.
void BindObjectManager() {
  ObjServiceView view;
  view.hostName = ServiceHostName();
  view.osType = ServiceOsType();
  OsSystemIdentity identity{};
  OsGetSystemIdentity(&identity);
  view.osRelease = identity.release;
  view.familyRowCount = [] { return static_cast<uint8_t>(FamilyStaticRowCount()); };
  view.familyIdOfSlot = FamilyIdOfSlot;
  view.markRescanPending = FamilyMarkRescanPending;
  ObjSetServiceView(view);
}

void EventQueueStart() {
  EventQueueSetClientSignal(signalClients);
  // Passed as a function because the start time is still 0 at this point; ServiceMain sets it only
  // once the log is open.
  EventQueueSetStartTimeSource(ServiceStartTime);
  BindObjectManager();
  EventQueueStart(OsStartDirectory());
}

uint32_t LoadMessageCatalogs() {
  std::vector<std::string> families;
  for (int i = 0; i < FamilyStaticRowCount(); ++i) {
    const ControllerFamily* row = FamilyStaticRow(i);
    if (row != nullptr && row->catalog != nullptr) families.emplace_back(row->catalog);
  }
  // Start-up calls this before SvcLoadConfiguration, so the catalog name is the one Settings()
  // holds before the configuration is read.
  return LoadMessageCatalogs(OsStartDirectory(), Settings().serviceCatalog, families);
}

uint32_t SchedOpenTaskDatabase(const char*) {
  const ServiceSettings& s = Settings();
  return SchedOpenTaskDatabase(OsStartDirectory(), s.spareTestSet ? s.spareTestSchedule : nullptr);
}

uint32_t SvcPostServerEvent(uint32_t message, uint8_t severity, uint8_t category, uint16_t eventCode,
                            bool logOnly) {
  EVMSG e{};
  e.severity = severity;
  e.eventType = category;
  e.eventCode = eventCode;
  bytes::putText(e.source, sizeof e.source, "Server");
  bytes::putText(e.catalog, sizeof e.catalog, "TORVN.MSG");
  e.messageNumber = message;
  return PostServiceEvent(&e, logOnly);
}

void SvcPublishMessageEvent(uint32_t message, uint8_t severity, uint8_t category, const uint32_t* params,
                            int paramCount) {
  constexpr int kMaxParams = 8;
  InternalEvent e{};
  e.eventType = category;
  e.severity = severity;
  e.postFlag = 1;
  EvtSetServiceSource(&e);
  e.messageNumber = message;
  // A negative count becomes 0 and one above eight is cut to 8, which also bounds the reads from
  // params.
  const int n = paramCount < 0 ? 0 : (paramCount > kMaxParams ? kMaxParams : paramCount);
  e.parameterCount = static_cast<uint32_t>(n);
  for (int i = 0; i < n; ++i) {
    // Each parameter takes eight bytes, a type word and then the value, so three adapter counts
    // fill the offset pairs 0/4, 8/12 and 16/20.
    bytes::putU32(e.parameters, 8 * static_cast<size_t>(i), kParamUnsigned);
    bytes::putU32(e.parameters, 8 * static_cast<size_t>(i) + 4, params[i]);
  }
  EventBusPublish(e);
}
