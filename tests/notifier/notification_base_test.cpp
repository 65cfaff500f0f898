// The notifier object in-process: what it needs to be built, one object per
// process, the event entry and a failed connection.
#include <gtest/gtest.h>

#include <cstring>
#include <memory>

#include "notification-base.h"
#include "notification.h"
#include "notifier_fixture.h"
#include "service_event_record.h"

namespace {

using notifiertest::NotifierRoot;

int buildError(const char* dataDir) {
  try {
    NotificationBase_C notifier(dataDir);
  } catch (NotificationBase_Errors e) {
    return e;
  }
  return 0;
}

TEST(NotificationBase, OneObjectPerProcessAndItsDatabases) {
  {
    NotifierRoot files;
    auto first = std::make_unique<NotificationBase_C>(nullptr);
    EXPECT_EQ(NotificationBase_C::m_pThis, first.get());
    EXPECT_EQ(first->DataFiles().DataDir(), files.DataDir());
    EXPECT_NE(first->FileNode(), nullptr);
    EXPECT_EQ(buildError(nullptr), kNotifySecondInstance);
    EXPECT_EQ(NotificationBase_C::m_pThis, first.get());
    first.reset();
    EXPECT_EQ(NotificationBase_C::m_pThis, nullptr);
    EXPECT_NE(files.Log().find("NotificationBase_C(): Leaving..."), std::string::npos);
    EXPECT_NE(files.Log().find("~NotificationBase_C(): Leaving..."), std::string::npos);
  }
  {
    NotifierRoot files(false, true);
    EXPECT_EQ(buildError(nullptr), kNotifySetupDatabase);
    EXPECT_EQ(NotificationBase_C::m_pThis, nullptr);  // the failed object is not left behind
  }
  {
    NotifierRoot files(true, false);
    EXPECT_EQ(buildError(nullptr), kNotifyAllocationOrConnection);
    EXPECT_NE(files.Log().find("Critical error: Unable to allocate EventMessage_C."), std::string::npos);
  }
}

TEST(NotificationBase, EventsReachTheProcessorAndAMissingDaemonFailsTheConnect) {
  NotifierRoot files;
  // A notification node without recipients: the event is processed and
  // goes nowhere.
  files.root.writeFile("/etc/teller.conf",
                       "<?xml version=\"1.0\"?>\n<configuration><node key=\"localhost\"><node key=\"notification\"/>"
                       "</node></configuration>\n");
  NotificationBase_C notifier(nullptr);
  EVMSG event{};
  event.severity = 2;
  EXPECT_EQ(NotificationBase_C::EventCallback(&event), 0);
  EXPECT_EQ(notifier.Processor()->SendCount(), 1u);
  // One that cannot be processed is answered with -1.
  event.severity = 7;
  EXPECT_EQ(NotificationBase_C::EventCallback(&event), -1);
  EXPECT_EQ(notifier.Processor()->SendCount(), 2u);
  EXPECT_NE(files.Log().find("Event received.  Beginning processing."), std::string::npos);
  // The port published here refuses: no daemon.
  notifiertest::RefusingPort noDaemon(files.root);
  ASSERT_NE(noDaemon.Port(), 0);
  EXPECT_FALSE(notifier.ConnectToServer());
  EXPECT_EQ(notifier.Socket(), nullptr);
  EXPECT_NE(files.Log().find("Error initializing ZELP connection."), std::string::npos);
}

}  // namespace
