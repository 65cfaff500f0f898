// The server event-log view over a back end whose page the test fills:
// the rows by severity and time, an empty log, the command applied to the
// log position before the read, the buttons by position, filter and
// access, and the whole view once, byte for byte.
#include <gtest/gtest.h>

#include <cstdlib>
#include <ctime>
#include <fstream>
#include <sstream>
#include <string>

#include "event_log_handler.h"
#include "object_page.h"

namespace {

using pagestest::EventLogHandler_C;
using pagestest::ObjectPageTest;

class EventLogViewTest : public ObjectPageTest {
 protected:
  void SetUp() override {
    // Times read in one zone, whatever the machine's.
    setenv("TZ", "UTC", 1);
    tzset();
    ObjectPageTest::SetUp();
    LanguageDB_C::AddGlobalString(Language_C("en", "US"), 238, "^1-^2/^3");
    handler_ = new EventLogHandler_C;
    manager.Attach(handler_);
  }
  // A page of count events at the position.
  void page(uint32_t total, uint32_t start, uint32_t remaining, uint16_t count) {
    handler_->fill = [=](KestEventLogPage_S& p) {
      p.total = total;
      p.start = start;
      p.remaining = remaining;
      p.count = count;
      for (uint16_t i = 0; i < count; ++i) p.events[i] = {"event " + std::to_string(i), 3, 1700000000u + i};
    };
  }
  std::string view(KEST_EVENT_CMD command, KEST_EVENT_FILTER filter) {
    return Out([&](VStream_C& s) { page_.RtnServerLog(s, command, filter); });
  }

  EventLogHandler_C* handler_ = nullptr;
};

// Every severity's look, the event's text as text, and an event without a
// time with an empty date cell (not the row before's date).
TEST_F(EventLogViewTest, RowsBySeverityWithTheirDates) {
  KestEventLogPage_S& p = system->EventLogPage();
  p.count = 5;
  p.events[0] = {"<script>\"'&", 1, 1700000000};
  p.events[1] = {"warned", 2, 1700000061};
  p.events[2] = {"told", 3, 1700003600};
  p.events[3] = {"odd", 4, 1700086400};
  p.events[4] = {"no time", 3, 0};
  Language_C english("en", "US");
  const std::string rows = Out([&](VStream_C& s) { page_.RtnCurrentEvents(s, english); });
  auto row = [](const char* cls, const std::string& date, unsigned severity, const std::string& text) {
    const std::string a = std::string(" class='") + cls + "'";
    return "\r\n<tr>\r\n    <td" + a + " width=\"150px\">" + date + "</td>\r\n\r\n    <td" + a + " width=\"100px\"><" +
           std::to_string(severity) + "></td>\r\n\r\n    <td" + a + " width=\"300px\">" + text + "</td>\r\n\r\n</tr>\r\n";
  };
  EXPECT_EQ(rows, row("sysLogCriticalS", "11/14/2023  22:13:20 UTC", 235, "&lt;script&gt;&quot;&#39;&amp;") +
                      row("sysLogWarnS", "11/14/2023  22:14:21 UTC", 310, "warned") +
                      row("sysLogInfoS", "11/14/2023  23:13:20 UTC", 236, "told") +
                      row("sysLogTextS", "11/15/2023  22:13:20 UTC", 237, "odd") +
                      row("sysLogInfoS", "", 236, "no time"));
  // In German, the German layout and the zone's offset.
  Open("de-DE");
  Language_C german("de", "DE");
  p.count = 1;
  EXPECT_NE(Out([&](VStream_C& s) { page_.RtnCurrentEvents(s, german); }).find(">14.11.2023  22:13:20 +0000</td>"),
            std::string::npos);
}

TEST_F(EventLogViewTest, AnEmptyLogShowsItsTextAlone) {
  page(0, 0, 0, 0);
  EXPECT_EQ(view(KEST_EVENT_CMD_FIRST, KEST_EVENT_FILTER_CRITICAL), "\r\n<div class=\"sysLogHdrS\"><239></div>");
}

// The command moves the position before the read: 0 to the first record,
// 1 on to where the last page ended, 2 not at all (the read goes back), 3
// clears the log only with full access.
TEST_F(EventLogViewTest, TheCommandMovesThePositionBeforeTheRead) {
  struct Case {
    KEST_EVENT_CMD command;
    KEST_ACCESS_MODE access;
    uint32_t start;  // handed to the read
    int clears;
  } cases[] = {
      {KEST_EVENT_CMD_FIRST, KEST_ACCESS_FULL, 0, 0},      {KEST_EVENT_CMD_PREVIOUS, KEST_ACCESS_FULL, 200, 0},
      {KEST_EVENT_CMD_NEXT, KEST_ACCESS_FULL, 100, 0},     {KEST_EVENT_CMD_CLEAR, KEST_ACCESS_FULL, 100, 1},
      {KEST_EVENT_CMD_CLEAR, KEST_ACCESS_GUEST, 100, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(int(c.command));
    system->SetAccessMode(c.access);
    KestEventLogPage_S& p = system->EventLogPage();
    p.total = 250;
    p.start = 100;
    p.remaining = 200;
    handler_->calls.clear();
    handler_->clears = 0;
    view(c.command, KEST_EVENT_FILTER_WARNING);
    ASSERT_EQ(handler_->calls.size(), 1u);
    EXPECT_EQ(handler_->calls[0].start, c.start);
    EXPECT_EQ(handler_->calls[0].command, c.command);
    EXPECT_EQ(handler_->calls[0].filter, KEST_EVENT_FILTER_WARNING);
    EXPECT_EQ(handler_->clears, c.clears);
  }
}

// The paging buttons by the position the read left and the filter; the
// clear and save buttons always, hidden from a guest.
TEST_F(EventLogViewTest, TheButtonsFollowThePositionFilterAndAccess) {
  struct Case {
    uint32_t start, remaining;
    KEST_EVENT_FILTER filter;
    KEST_ACCESS_MODE access;
    const char* prev;  // onclick, null: no button
    const char* next;
    const char* records;
  } cases[] = {
      {0, 100, KEST_EVENT_FILTER_ALL, KEST_ACCESS_FULL, nullptr, "return EvBtnClick(this.myOwner, 1 ,0);",
       "250-151/250"},
      {100, 200, KEST_EVENT_FILTER_ALL, KEST_ACCESS_FULL, "return EvBtnClick(this.myOwner, 2, 0);",
       "return EvBtnClick(this.myOwner, 1 ,0);", "150-51/250"},
      {200, 250, KEST_EVENT_FILTER_WARNING, KEST_ACCESS_FULL, "return EvBtnClick(this.myOwner, 2, 1);", nullptr,
       "50-1/250"},
      {100, 200, KEST_EVENT_FILTER_CRITICAL, KEST_ACCESS_GUEST, "return EvBtnClick(this.myOwner, 2, 2);",
       "return EvBtnClick(this.myOwner, 1, 2);", "150-51/250"},
      {0, 250, KEST_EVENT_FILTER_CRITICAL, KEST_ACCESS_GUEST, nullptr, nullptr, "250-1/250"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.records);
    system->SetAccessMode(c.access);
    page(250, c.start, c.remaining, 3);
    const std::string out = view(KEST_EVENT_CMD_NEXT, c.filter);
    const size_t bar = out.find("<div id=\"evLogBtnDiv\" class=\"relS\" style=\"margin-top: 4px;\">");
    ASSERT_NE(bar, std::string::npos) << out;
    const std::string buttons = out.substr(bar);
    EXPECT_NE(buttons.find(std::string("<span class=\"sysLogHdrS\">") + c.records + " <245>: 3</span>"),
              std::string::npos)
        << buttons;
    for (const auto& button : {std::make_pair("evPrevBtn", c.prev), std::make_pair("evNextBtn", c.next)}) {
      const size_t at = buttons.find(std::string("<div id=\"") + button.first + "\" class=\"absS\">");
      EXPECT_EQ(at != std::string::npos, button.second != nullptr) << button.first;
      if (button.second != nullptr && at != std::string::npos) {
        EXPECT_NE(buttons.find(std::string("onClick=\"") + button.second + "\"", at), std::string::npos);
      }
    }
    const char* cls = c.access == KEST_ACCESS_FULL ? "absS" : "absOffS";
    EXPECT_NE(buttons.find(std::string("<div id=\"evClearBtn\" class=\"") + cls + "\">"), std::string::npos);
    EXPECT_NE(buttons.find("onClick=\"return EvBtnClick(this.myOwner, 3);\""), std::string::npos);
    const size_t save = buttons.rfind(std::string("<div class=\"") + cls + "\">");
    ASSERT_NE(save, std::string::npos);
    EXPECT_NE(buttons.find("<749>", save), std::string::npos);
    EXPECT_NE(buttons.find("onClick=\"return EvSaveLog();\"", save), std::string::npos);
    // The filter the view shows is the one asked for.
    const std::string chosen = "<option value=\"" + std::to_string(int(c.filter)) + "\" selected>";
    EXPECT_NE(out.find(chosen), std::string::npos) << out;
  }
}

// The whole view of a page in the middle of the log, byte for byte.
TEST_F(EventLogViewTest, TheWholeViewOfAMiddlePage) {
  page(250, 100, 200, 2);
  const std::string out = view(KEST_EVENT_CMD_PREVIOUS, KEST_EVENT_FILTER_WARNING);
  const std::string path = std::string(PAGES_GOLDEN_DIR) + "/server-log.html";
  // PAGES_WRITE_GOLDEN=1 writes the file anew.
  if (std::getenv("PAGES_WRITE_GOLDEN") != nullptr) std::ofstream(path, std::ios::binary) << out;
  std::ifstream golden(path, std::ios::binary);
  std::stringstream text;
  text << golden.rdbuf();
  EXPECT_EQ(out, text.str());
}

}  // namespace
