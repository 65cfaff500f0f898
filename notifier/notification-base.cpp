#include "notification-base.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <new>
#include <string>

#include "configuration.h"
#include "event_message.h"
#include "notification.h"
#include "notifier-log.h"
#include "service_calls.h"
#include "stored_file.h"
#include "zelp_socket.h"

NotificationBase_C* NotificationBase_C::m_pThis = nullptr;

namespace {
const std::string kSeparator(80, '-');
constexpr int kRegistrationKind = 1;  // of the register methods the daemon does not call
}  // namespace

NotificationBase_C::NotificationBase_C(const char* dataDir)
    : m_dataFiles(dataDir), m_debug(0, DebugStream_C::NOTIFY_MODULE, true) {
  DebugMsg(kNotifyLogSeparator, "%s", kSeparator.c_str());
  DebugMsg(kNotifyLogSeparator, "%s", kSeparator.c_str());
  DebugMsg(kNotifyLogEntering, "NotificationBase_C(): Entering...", nullptr);
  if (m_pThis != nullptr) throw kNotifySecondInstance;
  m_pThis = this;
  try {
    build();
  } catch (...) {
    // The object never came to be: nothing may reach it through m_pThis.
    release();
    m_pThis = nullptr;
    throw;
  }
  DebugMsg(kNotifyLogEntering, "NotificationBase_C(): Leaving...", nullptr);
}

std::string NotificationBase_C::m_failure;

void NotificationBase_C::failed(const std::string& file, const char* why) {
  m_failure = file + ": " + why;
  DebugMsg(kNotifyLogError, "Critical error: %s", m_failure.c_str());
}

void NotificationBase_C::refuseOtherThanFile(const std::string& file, int error) {
  // A FIFO in the file's place would hold the start for ever.
  const int fd = storedfile::open(file, O_RDONLY);
  if (fd >= 0) {
    close(fd);
    return;
  }
  if (errno != EINVAL) return;  // missing or unreadable: the loader says so
  failed(file, "not a regular file");
  throw static_cast<NotificationBase_Errors>(error);
}

void NotificationBase_C::build() {
  m_failure.clear();
  DebugMsg(kNotifyLogProgress, "Allocating event translator/localizer.", nullptr);
  refuseOtherThanFile(m_dataFiles.GetEventDBName(), kNotifyAllocationOrConnection);
  try {
    m_pEventDB = new EventMessage_C(m_dataFiles.GetEventDBName().c_str());
  } catch (...) {
    DebugMsg(kNotifyLogError, "Critical error: Unable to allocate EventMessage_C.", nullptr);
    DebugMsg(kNotifyLogEntering, "NotificationBase_C(): Leaving...", nullptr);
    m_failure = m_dataFiles.GetEventDBName() + ": the event texts cannot be loaded";
    throw kNotifyAllocationOrConnection;
  }
  refuseOtherThanFile(m_dataFiles.GetConfigDBName(), kNotifySetupDatabase);
  if (!m_setupDB.Load(m_dataFiles.GetConfigDBName().c_str())) {
    failed(m_dataFiles.GetConfigDBName(), "the set-up texts cannot be loaded");
    throw kNotifySetupDatabase;
  }

  DebugMsg(kNotifyLogProgress, "Allocating root configuration.", nullptr);
  m_pRoot = RootConfiguration_C::Alloc(nullptr, nullptr);
  if (m_pRoot == nullptr) {
    DebugMsg(kNotifyLogError, "Critical error: Unable to allocate RootConfiguration_C.", nullptr);
    DebugMsg(kNotifyLogEntering, "NotificationBase_C(): Leaving...", nullptr);
    throw kNotifyAllocationOrConnection;
  }
  DebugMsg(kNotifyLogProgress, "Allocating event processing class.", nullptr);
  m_pNotification = new (std::nothrow) Notification_C(*m_pEventDB, m_pRoot, m_debug, m_setupDB, m_mail);
  if (m_pNotification == nullptr) {
    DebugMsg(kNotifyLogError, "Critical error: Unable to allocate Notification_C.", nullptr);
    DebugMsg(kNotifyLogEntering, "NotificationBase_C(): Leaving...", nullptr);
    throw kNotifyAllocationOrConnection;
  }
  DebugMsg(kNotifyLogProgress, "Attaching configuration file to root node.", nullptr);
  XMLConfiguration_C* file;
  try {
    file = XMLConfiguration_C::Alloc(m_dataFiles.GetConfigFileName().c_str());
  } catch (const XML_Exceptions_C& e) {
    // A damaged file is not read, and so never saved over.
    failed(m_dataFiles.GetConfigFileName(), e.Reason_P());
    throw;
  }
  m_pFileNode = m_pRoot->AddChild(file);
}

void NotificationBase_C::release() {
  delete m_pNotification;
  m_pNotification = nullptr;
  delete m_pRoot;
  m_pRoot = nullptr;
  m_pFileNode = nullptr;
  delete m_pEventDB;
  m_pEventDB = nullptr;
}

NotificationBase_C::~NotificationBase_C() {
  DebugMsg(kNotifyLogEntering, "~NotificationBase_C(): Entering...", nullptr);
  // Before anything it reads goes: the mails still queued get their short
  // grace, and what is not sent is logged.
  DebugMsg(kNotifyLogTearDown, "Stopping the e-mail queue.", nullptr);
  m_mail.Stop();
  DebugMsg(kNotifyLogTearDown, "Disconnecting from ZELPD Server.", nullptr);
  DisconnectFromServer();
  DebugMsg(kNotifyLogTearDown, "Deleting event processing object.", nullptr);
  delete m_pNotification;
  m_pNotification = nullptr;
  DebugMsg(kNotifyLogTearDown, "Deleting configuration object.", nullptr);
  delete m_pRoot;
  m_pRoot = nullptr;
  m_pFileNode = nullptr;
  DebugMsg(kNotifyLogTearDown, "Deleting translation/localization object.", nullptr);
  delete m_pEventDB;
  m_pEventDB = nullptr;
  DebugMsg(kNotifyLogEntering, "~NotificationBase_C(): Leaving...", nullptr);
  // A signal arriving later must not reach a destroyed notifier.
  if (m_pThis == this) m_pThis = nullptr;
}

int NotificationBase_C::DebugMsg(unsigned long type, const char* format, const char* text) {
  return m_debug.printf(type, format, text, nullptr);
}

int NotificationBase_C::DebugMsg(unsigned long type, const char* format, int number) {
  return m_debug.printf(type, format, number, nullptr);
}

bool NotificationBase_C::ConnectToServer() {
  DebugMsg(kNotifyLogEntering, "ConnectToServer: Entering...", nullptr);
  DebugMsg(kNotifyLogProgress, "ConnectToServer start...", nullptr);
  if (m_pRoot == nullptr || m_pFileNode == nullptr) {
    DebugMsg(kNotifyLogProgress, "Unable to initialize due to lack of configuration info.", nullptr);
    DebugMsg(kNotifyLogEntering, "ConnectToServer: Leaving...", nullptr);
    return false;
  }
  bool connected = false;
  try {
    DebugMsg(kNotifyLogProgress, "ConnectToServer: Allocating ZELPTcpSocket_C", nullptr);
    m_pSocket = ZELPTcpSocket_C::Alloc();
    if (m_pSocket == nullptr) {
      DebugMsg(kNotifyLogError, "Critical error: Unable to allocate ZELPTcpSocket_C.", nullptr);
      DebugMsg(kNotifyLogEntering, "ConnectToServer: Leaving...", nullptr);
      return false;
    }
    DebugMsg(kNotifyLogProgress, "Connecting to server...", nullptr);
    if (!m_pSocket->Connect(nullptr, 0, nullptr, nullptr, nullptr, "teller")) {
      DebugMsg(kNotifyLogError, "Critical error: Failed to connect to ZELP Server.", nullptr);
    } else {
      DebugMsg(kNotifyLogProgress, "Checking permissions...", nullptr);
      if (!m_pSocket->IsGuest() && !m_pSocket->IsFull()) {
        DebugMsg(kNotifyLogError, "Critical error: Insufficient permissions granted by connection.", nullptr);
      } else {
        LoadTree(m_pRoot);
        DebugMsg(kNotifyLogProgress, "Waiting for registration...", nullptr);
        connected = m_pSocket->SendWait(ZELPMessageRegister_C::Alloc(m_pRoot));
        if (connected) DebugMsg(kNotifyLogProgress, "Connection achieved!", nullptr);
      }
    }
  } catch (const SocketException_C& e) {
    DebugMsg(kNotifyLogError, "Caught socket exception. %s", e.Reason_P());
  } catch (const BaseException_C& e) {
    DebugMsg(kNotifyLogError, "Caught base exception. %s", e.Reason_P());
  }
  if (!connected) {
    DebugMsg(kNotifyLogError, "Error initializing ZELP connection.", nullptr);
    DebugMsg(kNotifyLogTearDown, "Deleting socket object.", nullptr);
    delete m_pSocket;
    m_pSocket = nullptr;
  }
  DebugMsg(kNotifyLogEntering, "ConnectToServer: Leaving...", nullptr);
  return connected;
}

bool NotificationBase_C::DisconnectFromServer() {
  DebugMsg(kNotifyLogEntering, "DisconnectFromServer: Entering...", nullptr);
  DebugMsg(kNotifyLogTearDown, "Deleting socket object.", nullptr);
  delete m_pSocket;
  m_pSocket = nullptr;
  DebugMsg(kNotifyLogEntering, "DisconnectFromServer: Leaving...", nullptr);
  return true;
}

bool NotificationBase_C::RegisterForEvents() {
  DebugMsg(kNotifyLogProgress, "Registering for events.", nullptr);
  if (tvmRegisterEvent(m_pSocket, kRegistrationKind, nullptr, &NotificationBase_C::EventCallback) != 0) {
    DebugMsg(kNotifyLogError, "Unable to register for events.", nullptr);
    return false;
  }
  return true;
}

bool NotificationBase_C::UnregisterForEvents() {
  DebugMsg(kNotifyLogTearDown, "Unregistering for events.", nullptr);
  if (tvmUnregisterEvent(m_pSocket, kRegistrationKind, nullptr, &NotificationBase_C::EventCallback) != 0) {
    DebugMsg(kNotifyLogWarning, "Unable to unregister for events.", nullptr);
    return false;
  }
  return true;
}

void NotificationBase_C::LoadTree(Configuration_C* node) {
  for (; node != nullptr; node = node->GetNextSibling()) {
    node->ReturnText(node->GetKey());
    node->ReturnText(node->GetContent());
    LoadTree(node->GetChild());
  }
}

int NotificationBase_C::EventCallback(void* event) {
  EVMSG copy;
  std::memcpy(&copy, event, sizeof copy);
  NotificationBase_C* self = m_pThis;
  if (self == nullptr) return -1;
  self->DebugMsg(kNotifyLogEntering, "EventCallback: Entering...", nullptr);
  self->DebugMsg(kNotifyLogEvent, "Event received.  Beginning processing.", nullptr);
  int result = 0;
  try {
    self->m_pNotification->send(copy);
  } catch (...) {
    self->DebugMsg(kNotifyLogEntering, "EventCallback: Unknown exception caught", nullptr);
    result = -1;
  }
  self->DebugMsg(kNotifyLogEntering, "EventCallback: Leaving...", nullptr);
  return result;
}

std::string NotificationBase_C::text(unsigned int id) const {
  return m_setupDB.GetResource(m_locale, ResourceID_C(id)).c_str();
}
