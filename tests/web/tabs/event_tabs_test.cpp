// The event viewer and notification tabs over hand-built models, with
// texts that show their numbers: the command and filter the viewer's flags
// carry (and what it leaves in them), the notification form whole, without
// pop-ups and for a guest, its recipient labels, addresses from the
// notifier's configuration written as attribute text, and a recipient
// whose severities the form cannot show.
#include <gtest/gtest.h>

#include <string>

#include "event_log_handler.h"
#include "object_page.h"
#include "tab-classes.h"
#include "tvm-connection.h"

namespace {

using pagestest::EventLogHandler_C;
using pagestest::ObjectPageTest;

class EventTabTest : public ObjectPageTest {
 protected:
  void SetUp() override {
    ObjectPageTest::SetUp();
    system->SetAccessMode(KEST_ACCESS_FULL);
    handler_ = new EventLogHandler_C;
    manager.Attach(handler_);
    handler_->fill = [](KestEventLogPage_S& p) {
      p.total = 10;
      p.remaining = 10;
      p.count = 0;
    };
  }
  std::string content(KestTab_C& tab) { return TabContent(tab, nullptr); }
  static size_t count(const std::string& text, const std::string& part) {
    size_t n = 0;
    for (size_t at = text.find(part); at != std::string::npos; at = text.find(part, at + 1)) ++n;
    return n;
  }

  EventLogHandler_C* handler_ = nullptr;
};

// The command of bits 24-31 acts once; the filter of bits 16-23 stays.
// Values the browser never offers count as 0; the page's other state bits
// are spent with the command.
TEST_F(EventTabTest, TheViewerTakesCommandAndFilterFromItsFlags) {
  struct Case {
    uint32_t flags;
    KEST_EVENT_CMD command;
    KEST_EVENT_FILTER filter;
  } cases[] = {
      {0x00000000, KEST_EVENT_CMD_FIRST, KEST_EVENT_FILTER_ALL},
      {0x01010000, KEST_EVENT_CMD_PREVIOUS, KEST_EVENT_FILTER_WARNING},
      {0x02020000, KEST_EVENT_CMD_NEXT, KEST_EVENT_FILTER_CRITICAL},
      {0x03020000, KEST_EVENT_CMD_CLEAR, KEST_EVENT_FILTER_CRITICAL},
      {0x04010000, KEST_EVENT_CMD_FIRST, KEST_EVENT_FILTER_WARNING},
      {0x01030000, KEST_EVENT_CMD_PREVIOUS, KEST_EVENT_FILTER_ALL},
      {0xfffffffe, KEST_EVENT_CMD_FIRST, KEST_EVENT_FILTER_ALL},
      {0x0202fffe, KEST_EVENT_CMD_NEXT, KEST_EVENT_FILTER_CRITICAL},
  };
  TabEventViewer_C tab;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.flags);
    handler_->calls.clear();
    tab.SetFlags(c.flags);
    const std::string out = content(tab);
    ASSERT_EQ(handler_->calls.size(), 1u);
    EXPECT_EQ(handler_->calls[0].command, c.command);
    EXPECT_EQ(handler_->calls[0].filter, c.filter);
    EXPECT_EQ(tab.Flags(), uint32_t(c.filter) << 16);
    // The view at the tab's indentation.
    EXPECT_EQ(out.find("\r\n    <div class=\"sysLogHdrS\"><680>&nbsp;&nbsp;<select name=\"evFilter\""), 0u) << out;
  }
  // A clear shown once: the next rendering reads from the first record,
  // with the same filter.
  handler_->calls.clear();
  handler_->clears = 0;
  tab.SetFlags(0x03020000);
  content(tab);
  content(tab);
  ASSERT_EQ(handler_->calls.size(), 2u);
  EXPECT_EQ(handler_->calls[1].command, KEST_EVENT_CMD_FIRST);
  EXPECT_EQ(handler_->calls[1].filter, KEST_EVENT_FILTER_CRITICAL);
  EXPECT_EQ(handler_->clears, 1);
  // A disabled tab stays disabled.
  tab.SetDisabled();
  content(tab);
  EXPECT_TRUE(tab.IsDisabled());
}

class NotificationTabTest : public EventTabTest {
 protected:
  void SetUp() override {
    EventTabTest::SetUp();
    KestEventNotificationMgr_C& n = system->EventNotificationMgr();
    n.SetSystemLogFilter(KEST_NOTIFY_ALL);
    n.SetPopupFilter(KEST_NOTIFY_WARNING);
    n.SetPopupSoundOn();
    n.SetSmtpServerAddr("mail.example");
    n.SetSmtpServerPort(2525);
    n.SetBounceMail("\"><script>");
    n.SetEmailAddr(0, "ops@example.com");
    n.SetEmailFilter(0, KEST_NOTIFY_CRITICAL);
  }
  static std::string filterList(const char* field, int chosen, bool readOnly = false) {
    std::string out = std::string("<select name=\"") + field + "\" onMouseDown=\"return CancelBubble(event)\"" +
                      (readOnly ? " disabled" : " onChange=\"return EnShowCA();\"") + ">";
    for (int v = 0; v < 4; ++v) {
      out += "\r\n            <option value=\"" + std::to_string(v) + "\"" + (v == chosen ? " selected" : "") + "><" +
             std::to_string(689 + v) + "></option>";
    }
    return out + "\r\n        </select>";
  }
};

// The whole form for full access: every setting as the system holds it,
// the sender of the notifier's configuration as attribute text.
TEST_F(NotificationTabTest, TheFormShowsTheSettings) {
  TabNotification_C tab;
  const std::string click = " onClick=\"return EnShowCA();\"";
  auto row = [](const std::string& label, const std::string& value) {
    return "\r\n        <tr><td align=\"right\" class=\"detStdTextS\"><nobr>" + label +
           "</nobr></td><td class=\"detStdTextS\"><nobr>" + value + "</nobr></td></tr>";
  };
  auto address = [&](const std::string& name, const std::string& value) {
    return "<input type=\"text\" name=\"" + name + "\" size=\"25\" maxlength=\"64\" value=\"" + value + "\"" + click +
           "/>";
  };
  const std::string out = content(tab);
  const std::string buttons = out.substr(out.find("\r\n        <tr><td>&nbsp;</td><td><table><tr><td><nobr>"));
  EXPECT_EQ(out,
            "\r\n    <table border=\"0px\" cellpadding=\"1px\" cellspacing=\"0px\">" +
                row("<696>:&nbsp;", filterList("syslogfilter", 3)) +
                row("<697>&nbsp;", filterList("popupfilter", 2) +
                                       "&nbsp;<input type=\"checkbox\" name=\"popupsound\" value=\"yes\" checked" + click +
                                       "/><698>") +
                "\r\n        <tr><td class=\"detStdTextS\">&nbsp;</td><td class=\"detStdTextS\"><b><699>:</b></td></tr>" +
                row("<700>:", address("smtpserver", "mail.example") + "&nbsp;<701>:&nbsp;" +
                                  "<input type=\"text\" name=\"smtpport\" size=\"4\" maxlength=\"5\" value=\"2525\"" +
                                  click + "/>") +
                row("<702>:", address("bouncemail", "&quot;&gt;&lt;script&gt;")) +
                row("<703>1", address("email0", "ops@example.com") + "&nbsp;" + filterList("emailFilter0", 1)) +
                row("<703>2", address("email1", "") + "&nbsp;" + filterList("emailFilter1", 0)) +
                row("<703>3", address("email2", "") + "&nbsp;" + filterList("emailFilter2", 0)) + buttons);
  EXPECT_NE(buttons.find("<div id=\"enCancel\" class=\"relOffS\">"), std::string::npos) << buttons;
  EXPECT_NE(buttons.find("<div id=\"enApply\" class=\"relOffS\">"), std::string::npos);
  EXPECT_NE(buttons.find("</nobr></td><td>&nbsp;</td><td><nobr>"), std::string::npos);
  EXPECT_NE(buttons.find("\r\n    </table>"
                         "\r\n    <div class=\"absOffS\" id=\"enMsgs\">"
                         "\r\n        <div class=\"absOffS\"><704></div>"
                         "\r\n        <div class=\"absOffS\"><704></div>"
                         "\r\n        <div class=\"absOffS\"><705></div>"
                         "\r\n        <div class=\"absOffS\"><706></div>"
                         "\r\n        <div class=\"absOffS\"><706></div>"
                         "\r\n    </div>"),
            std::string::npos)
      << buttons;
  EXPECT_EQ(buttons.find("onClick=\"return EnShowCA"), std::string::npos);
  tab.CheckEnable(page_, nullptr);
  EXPECT_TRUE(tab.IsEnabled());
}

// A notifier without pop-ups: no pop-up row, the rest as it was.
TEST_F(NotificationTabTest, WithoutPopUpsThereIsNoPopUpRow) {
  TabNotification_C tab;
  const std::string with = content(tab);
  system->EventNotificationMgr().SetPopupSupported(false);
  const std::string without = content(tab);
  const size_t row = with.find("<tr><td align=\"right\" class=\"detStdTextS\"><nobr><697>");
  ASSERT_NE(row, std::string::npos);
  const size_t end = with.find("</tr>", row) + 5;
  EXPECT_EQ(without, with.substr(0, row - 10) + with.substr(end));
  EXPECT_EQ(without.find("popup"), std::string::npos);
}

// A guest: every input and the box disabled, none offers Apply; the
// buttons are still written.
TEST_F(NotificationTabTest, AGuestSeesTheFormDisabled) {
  system->SetAccessMode(KEST_ACCESS_GUEST);
  TabNotification_C tab;
  const std::string out = content(tab);
  EXPECT_EQ(count(out, "EnShowCA"), 0u);
  EXPECT_EQ(count(out, "<input type=\"text\""), 6u);
  EXPECT_EQ(count(out, "<select "), 5u);
  EXPECT_EQ(count(out, " disabled"), 12u);  // six inputs, the box, five lists
  EXPECT_NE(out.find("value=\"yes\" checked disabled/>"), std::string::npos);
  EXPECT_NE(out.find(filterList("syslogfilter", 3, true)), std::string::npos);
  EXPECT_NE(out.find("<div id=\"enApply\""), std::string::npos);
  tab.CheckEnable(page_, nullptr);
  EXPECT_TRUE(tab.IsEnabled());
}

// The recipient's number stands where the label's "^" is, or after a
// label without one; a recipient whose severities the form has no choice
// for (the console's "2") gets a list with none chosen.
TEST_F(NotificationTabTest, RecipientLabelsAndHeldSeverities) {
  system->EventNotificationMgr().SetEmailFilter(
      1, KEST_EVENT_NOTIFICATION_FILTER_T(TVMConnection::FilterOfSeverities("2")));
  TabNotification_C tab;
  LanguageDB_C::AddGlobalString(Language_C("en", "US"), 703, "Mail ^ to");
  std::string out = content(tab);
  for (const char* label : {"<nobr>Mail 1 to</nobr>", "<nobr>Mail 2 to</nobr>", "<nobr>Mail 3 to</nobr>"}) {
    EXPECT_NE(out.find(label), std::string::npos) << label;
  }
  const size_t list = out.find("<select name=\"emailFilter1\"");
  ASSERT_NE(list, std::string::npos);
  EXPECT_EQ(out.substr(list, out.find("</select>", list) - list).find("selected"), std::string::npos);
  LanguageDB_C::AddGlobalString(Language_C("en", "US"), 703, "Recipient ");
  out = content(tab);
  EXPECT_NE(out.find("<nobr>Recipient 3</nobr>"), std::string::npos) << out;
}

}  // namespace
