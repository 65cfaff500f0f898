#include "tvm-connection.h"

#include <cstdio>
#include <cstring>

#include "configuration.h"
#include "intra-process-mutex.h"
#include "kest-debug.h"
#include "zelp_configuration.h"
#include "zelp_socket.h"

namespace {

constexpr unsigned long kTraceType = 26;  // debug-log message type of the call traces
constexpr size_t kServerLogGrowBytes = sizeof(UISERVERLOG);
constexpr size_t kEventTypeAt = 21;
constexpr uint16_t kConfigChangedEvent = 5;

// Names of the service's event types, by type.
const char* const kEventNames[] = {
    "evUTIL_STARTED",    "evUTIL_STOPPED",  "evMEMBER_EVENT",          "evARRAY_EVENT",
    "evSPARE_EVENT",     "evCONFIG_CHANGED", "evSYSTEM_EVENT",         "evSMART_DRIVE_NOTIFICATION",
    "evSCHEDULE_EVENT",  "evVERIFY_MISCOMPARE", "evUTIL_FAILED",       nullptr,
    "evASPI_EVENT",      "evENCLOSURE_EVENT", "evSINGLE_DEVICE_EVENT", "evBATTERY_EVENT",
    "evIDE_EVENT",
};

}  // namespace

TVMConnection::TVMConnection() : m_serverLog(0, kServerLogGrowBytes) {}

TVMConnection::~TVMConnection() {
  if (m_rootConfig != nullptr) m_rootConfig->Release();
  m_rootConfig = nullptr;
  m_remoteConfig = nullptr;
  delete m_socket;
  DestroyTorvnTables(BOTH);
}

std::string TVMConnection::Hex(uint32_t value) {
  char text[16];
  std::snprintf(text, sizeof text, "%x", value);
  return text;
}

bool TVMConnection::Outcome(uint32_t status) {
  if (status == kTvmOk) return true;
  if (status == kTvmStaleStamp) ++m_configChangeCount;
  return false;
}

void TVMConnection::DbgTvmIn(const char* name) { odebug.printf(kTraceType, "%s In ", name, nullptr); }

void TVMConnection::DbgTvmOut(const char* name) { odebug.printf(kTraceType, "%s Out\n", name, nullptr); }

void TVMConnection::DbgTvmOutRc(const char* name, uint32_t status) {
  odebug.printf(kTraceType, "%s Out %s", name, (Hex(status) + "\n").c_str());
}

bool TVMConnection::ConnectTorvane(const char* host, const char* user, const char* password, KEST_ACCESS_MODE& mode,
                                   uint32_t port) {
  odebug << "Connecting to Torvane via ZELP" << std::endl;
  // An earlier connect's tree goes before its socket: its remote node
  // speaks through that socket.
  if (m_rootConfig != nullptr) m_rootConfig->Release();
  m_rootConfig = nullptr;
  m_remoteConfig = nullptr;
  delete m_socket;
  m_socket = ZELPTcpSocket_C::Alloc();
  if (m_socket == nullptr) return false;
  m_rootConfig = RootConfiguration_C::Alloc(nullptr, nullptr);
  m_remoteConfig = m_rootConfig != nullptr ? m_rootConfig->AddChild(ZELPConfiguration_C::Alloc(m_socket)) : nullptr;

  odebug << "Client: Connecting to Server" << std::endl;
  try {
    if (!m_socket->Connect(host, static_cast<uint16_t>(port), user, password, nullptr, "kest")) {
      odebug << "Client: Connection denied" << std::endl;
      return false;
    }
  } catch (const BaseException_C&) {
    odebug << "Client: Connection failed" << std::endl;
    return false;
  }

  try {
    const bool guest = m_socket->IsGuest();
    const bool full = m_socket->IsFull();
    if (!guest && !full) return false;
    mode = guest && !full ? KEST_ACCESS_GUEST : KEST_ACCESS_FULL;
  } catch (const BaseException_C&) {
    odebug << "Client: Incorrect authority" << std::endl;
    return false;
  }

  DbgTvmIn("tvmRegisterEvent");
  m_lastStatus = iamRegisterEvent(m_socket, kTvmService, &TVMConnection::EventCallback, this);
  DbgTvmOutRc("tvmRegisterEvent", static_cast<uint32_t>(m_lastStatus));
  if (m_lastStatus.IsError()) {
    odebug << "Error registering for events:" << Hex(static_cast<uint32_t>(m_lastStatus)) << " (ignored)"
           << std::endl;
  }
  return true;
}

bool TVMConnection::DisconnectTorvane() {
  m_lastStatus = iamUnregisterEvent(m_socket, kTvmService, &TVMConnection::EventCallback, this);
  if (m_lastStatus.IsError()) {
    odebug << "Error unregistering for events:" << Hex(static_cast<uint32_t>(m_lastStatus)) << " (ignored)"
           << std::endl;
  }
  odebug << "Disconnecting from torvn via ZELP" << std::endl;
  if (m_rootConfig != nullptr) m_rootConfig->Release();
  m_rootConfig = nullptr;
  m_remoteConfig = nullptr;
  if (m_socket != nullptr) m_socket->Close();
  return true;
}

bool TVMConnection::GetTimestamp() {
  _UIGETTIMESTAMP stamp{};
  if (!traced("tvmGetTimeStamp", [&] { return tvmGetTimeStamp(m_socket, kTvmService, &stamp); })) return false;
  if (stamp.stamp != m_timestamp.stamp) {
    odebug << "** Timestamp has changed! **" << std::endl;
    m_timestamp = stamp;
  }
  return true;
}

int TVMConnection::EventCallback(void* event, void* user) {
  try {
    TVMConnection* c = static_cast<TVMConnection*>(user);
    if (c->m_eventLock == nullptr) {
      c->takeEvent(event);
    } else {
      MutexGrabber_C lock(*c->m_eventLock);
      c->takeEvent(event);
    }
    return 0;
  } catch (...) {
    odebug << "Event Callback failed!" << std::endl;
    return -1;
  }
}

void TVMConnection::takeEvent(const void* event) {
  std::memcpy(&m_event, event, sizeof m_event);
  ++m_eventCount;
  uint16_t type = 0;
  std::memcpy(&type, static_cast<const uint8_t*>(event) + kEventTypeAt, sizeof type);
  odebug << " ****** KEST received event ";
  if (type < sizeof kEventNames / sizeof kEventNames[0] && kEventNames[type] != nullptr) {
    odebug << kEventNames[type];
  } else {
    odebug << "Unknown (0x" << Hex(type) << ")";
  }
  odebug << std::endl;
  if (type < 32) m_eventTypesSeen |= 1u << type;
  if (type == kConfigChangedEvent) ++m_configChangeCount;
}

void TVMConnection::GetGlobalPath() {
  char directory[zelp::kInstallDirBytes] = {};
  if (traced("tvmGetInstallationDirectory",
             [&] { return tvmGetInstallationDirectory(m_socket, kTvmService, directory); })) {
    odebug << "Global Path: " << directory << std::endl;
  }
}

bool TVMConnection::GetServerInfo() {
  uint8_t info[zelp::kServerInfoBytes] = {};
  if (!traced("tvmGetServerInfo", [&] { return tvmGetServerInfo(m_socket, kTvmService, info); })) return false;
  uint16_t first = 0, second = 0;
  std::memcpy(&first, info + 4, 2);
  std::memcpy(&second, info + 6, 2);
  m_serverNumber1 = first;
  m_serverNumber2 = second;
  return true;
}
