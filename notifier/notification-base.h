// NotificationBase_C: everything of the notifier that lives as long as the
// process: the data-file names, the system locale, the debug log, the
// set-up texts, the event texts, the configuration tree read from
// "teller.conf", the connection to zelpd and the event processor. It
// connects, registers the tree with zelpd, and its EventCallback is the
// entry of every service event. The interactive set-up is a group of its
// methods (notification-setup.cpp).
#pragma once

#include <string>

#include "debug-stream.h"
#include "install-base.h"
#include "language_db.h"
#include "mail-queue.h"
#include "system-locale.h"

class Configuration_C;
class EventMessage_C;
class Notification_C;
class RootConfiguration_C;
class ZELPTcpSocket_C;

// What makes the notifier or its set-up fail, thrown by value.
enum NotificationBase_Errors : int {
  kNotifyAllocationOrConnection = 1,
  kNotifySecondInstance = 3,
  kNotifySetupStepFailed = 4,
  kNotifyNoNotificationNode = 5,
  kNotifySetupDatabase = 10,
};

// One recipient being edited by the set-up.
class User_C {
 public:
  // Starts from the arguments (null leaves a field empty; a null name leaves
  // everything empty), then takes the non-empty values stored for the name
  // below notification / "users".
  User_C(Configuration_C* notification, const char* name, const char* type, const char* locale,
         const char* severities, const char* audible);
  // Name, severities, locale and type are all set.
  bool IsValid() const;

  std::string name;
  std::string severities;
  std::string locale;
  std::string type;
  std::string audible;
};

class NotificationBase_C {
 public:
  // dataDir is the data directory used when no installation root is known.
  // Throws NotificationBase_Errors.
  explicit NotificationBase_C(const char* dataDir);
  virtual ~NotificationBase_C();
  NotificationBase_C(const NotificationBase_C&) = delete;
  NotificationBase_C& operator=(const NotificationBase_C&) = delete;

  virtual bool Setup();
  virtual int DebugMsg(unsigned long type, const char* format, const char* text);
  virtual int DebugMsg(unsigned long type, const char* format, int number);
  virtual bool ConnectToServer();
  virtual bool DisconnectFromServer();
  virtual bool RegisterForEvents();
  virtual bool UnregisterForEvents();

  // Reads every key and content once, so that the whole tree is at hand
  // before it is registered.
  void LoadTree(Configuration_C* node);
  // The entry of every service event (the record belongs to the caller).
  static int EventCallback(void* event);

  // The one notifier of the process (null while there is none).
  static NotificationBase_C* m_pThis;
  // Why the last construction failed, naming the file ("" when it did not,
  // or failed for another reason).
  static const std::string& FailureText() { return m_failure; }

  // ---- the interactive set-up ----------------------------------------------
  bool SetupSystemLogging(Configuration_C* notification);
  bool SetupWindowsPopup(Configuration_C* notification);
  bool SetupSMTPServer(Configuration_C* notification);
  bool SetupBounceMailAddr(Configuration_C* notification);
  bool SetupRecipient(Configuration_C* notification);
  bool SetupSeverities(User_C& user);
  bool SetupLocale(User_C& user);
  bool SetupUser(Configuration_C* notification, User_C& user);
  bool SetupDeleteUser(Configuration_C* notification, const char* name);
  bool SetupMessageSubject(Configuration_C* notification);

  const DataFiles_C& DataFiles() const { return m_dataFiles; }
  Configuration_C* FileNode() const { return m_pFileNode; }
  ZELPTcpSocket_C* Socket() const { return m_pSocket; }
  Notification_C* Processor() const { return m_pNotification; }
  MailQueue_C& Mail() { return m_mail; }
  const Locale_C& SystemLocale() const { return m_locale; }

 protected:
  DataFiles_C m_dataFiles;
  EventMessage_C* m_pEventDB = nullptr;
  Notification_C* m_pNotification = nullptr;
  Locale_C m_locale;
  RootConfiguration_C* m_pRoot = nullptr;
  Configuration_C* m_pFileNode = nullptr;
  ZELPTcpSocket_C* m_pSocket = nullptr;
  DebugStream_C m_debug;
  LanguageDB_C m_setupDB;
  // After the log it writes to, so that it ends first.
  MailQueue_C m_mail{m_debug};

 private:
  void build();
  void release();
  // Logs why the start fails and keeps it for FailureText.
  void failed(const std::string& file, const char* why);
  // Throws error when something other than a regular file lies at file.
  void refuseOtherThanFile(const std::string& file, int error);

  static std::string m_failure;
  // The texts of the set-up database in the system language.
  std::string text(unsigned int id) const;
};
