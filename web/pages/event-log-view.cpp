// The server event-log view of the event viewer tab, and the rows it shares
// with the event document: one page of the service's log, filtered by
// severity, with its paging and clearing buttons.
//
// The paging values of the system's page are total, start and remaining:
// the records from the start up to remaining (counted from the newest) are
// the ones the page walked. Command 1 goes on to older records from
// remaining; command 2 reads back towards the newer ones, and the handler's
// read itself moves the start back.
#include <cstdint>
#include <string>

#include "date-time-format.h"
#include "html-markup.h"
#include "kest-content.h"
#include "kest-handler.h"
#include "kest-manager.h"
#include "kest-system.h"
#include "language.h"
#include "object-texts.h"
#include "vstream.h"

namespace {

using namespace HtmlMarkup_NS;
using VStream_NS::htmltext;

// Texts of the view.
constexpr unsigned kEmptyLog = 239;
constexpr unsigned kFilterLabel = 680;
constexpr unsigned kRecordsText = 238;  // "^1", "^2", "^3": first and last record walked, total
constexpr unsigned kOnPageText = 245;
constexpr unsigned kDateHeader = 240;
constexpr unsigned kSeverityHeader = 241;
constexpr unsigned kMessageHeader = 242;

// The filter choices, by value.
constexpr unsigned kFilterTexts[] = {681, 310, 235};
constexpr uint32_t kFilters = sizeof kFilterTexts / sizeof kFilterTexts[0];

// The columns of the header and of every row.
constexpr int kColumnWidths[] = {150, 100, 300};

// How a row of each severity looks.
struct SeverityLook_S {
  uint32_t severity;
  const char* cls;  // the class attribute as written into each cell's start tag
  unsigned text;
};
constexpr SeverityLook_S kSeverityLooks[] = {
    {1, " class='sysLogCriticalS'", 235},
    {2, " class='sysLogWarnS'", 310},
    {3, " class='sysLogInfoS'", 236},
};
constexpr SeverityLook_S kUnknownSeverity = {0, " class='sysLogTextS'", 237};

const SeverityLook_S& lookOf(uint32_t severity) {
  for (const SeverityLook_S& look : kSeverityLooks) {
    if (look.severity == severity) return look;
  }
  return kUnknownSeverity;
}

// The paging buttons: caption, id and the script of each filter.
struct PageButton_S {
  unsigned caption;
  const char* id;
  const char* onClick[kFilters];
};
constexpr PageButton_S kPrevButton = {61,
                                      "evPrevBtn",
                                      {"return EvBtnClick(this.myOwner, 2, 0);", "return EvBtnClick(this.myOwner, 2, 1);",
                                       "return EvBtnClick(this.myOwner, 2, 2);"}};
constexpr PageButton_S kNextButton = {63,
                                      "evNextBtn",
                                      {"return EvBtnClick(this.myOwner, 1 ,0);", "return EvBtnClick(this.myOwner, 1, 1);",
                                       "return EvBtnClick(this.myOwner, 1, 2);"}};
constexpr unsigned kClearCaption = 243;
constexpr const char kClearId[] = "evClearBtn";
constexpr const char kClearClick[] = "return EvBtnClick(this.myOwner, 3);";
constexpr unsigned kSaveCaption = 749;
constexpr const char kSaveClick[] = "return EvSaveLog();";

// text with "^1", "^2" and "^3" replaced by the numbers.
void putWithNumbers(VStream_C& s, const std::string& text, const uint32_t (&numbers)[3]) {
  std::string out;
  for (size_t i = 0; i < text.size(); ++i) {
    if (text[i] == '^' && i + 1 < text.size() && text[i + 1] >= '1' && text[i + 1] <= '3') {
      out += std::to_string(numbers[text[i + 1] - '1']);
      ++i;
    } else {
      out += text[i];
    }
  }
  s << out.c_str();
}

}  // namespace

void KestFullContent_C::RtnServerLog(VStream_C& s, KEST_EVENT_CMD command, KEST_EVENT_FILTER filter) {
  KestHandler_C* handler = manager_P != nullptr ? manager_P->Handler_P() : nullptr;
  if (system_P == nullptr || handler == nullptr) return;
  // 1. The page's language.
  Language_C language(streamProperties.Language_P(), streamProperties.Country_P());
  // 2. The command on the system's place in its log. A read-only session
  //    never clears it.
  KestEventLogPage_S& page = system_P->EventLogPage();
  switch (command) {
    case KEST_EVENT_CMD_CLEAR:
      if (!system_P->IsReadOnly()) handler->ClrEventLog(system_P);
      break;
    case KEST_EVENT_CMD_PREVIOUS:
      page.start = page.remaining;
      break;
    case KEST_EVENT_CMD_NEXT:
      break;
    default:
      page.start = 0;
      break;
  }
  // 3. The page.
  handler->GetEventLog(system_P, language, filter, command);
  // 4. A log without records says so, and nothing else.
  if (page.total == 0) {
    NewLine(s) << tdiv << aclass("sysLogHdrS") << ResourceID_C(kEmptyLog) << -tdiv;
    return;
  }
  // 5. The filter.
  NewLine(s) << tdiv << aclass("sysLogHdrS") << ResourceID_C(kFilterLabel) << nbsp << nbsp << tselect
             << name("evFilter") << id("evFilter") << aclass("sysLogTextS") << onchange("return SetEvFilter();")
             << onclick("return CancelBubble(event)");
  indent += indentStep;
  for (uint32_t value = 0; value < kFilters; ++value) {
    const char digit[2] = {char('0' + value), '\0'};
    NewLine(s) << option << HtmlMarkup_NS::value(digit);
    if (value == uint32_t(filter)) s << selected;
    s << ResourceID_C(kFilterTexts[value]) << -option;
  }
  indent -= indentStep;
  NewLine(s) << -tselect << -tdiv;
  // 6. The columns and the rows.
  RtnEventHeaderTable(s);
  if (page.count > 0) {
    NewLine(s) << tdiv << aclass("sysLogEventTableS") << id("sysLogEventsDiv");
    indent += indentStep;
    NewLine(s) << table << id("sysLogEvents") << cellpadding(5, "px") << cellspacing(0, "px") << border(1, "px");
    indent += indentStep;
    RtnCurrentEvents(s, language);
    indent -= indentStep;
    NewLine(s) << -table;
    indent -= indentStep;
    NewLine(s) << -tdiv;
  }
  // 7. Where the page is, and the buttons.
  NewLine(s) << tdiv << id("evLogBtnDiv") << aclass("relS") << astyle("margin-top: 4px;");
  indent += indentStep;
  const uint32_t newest = page.start < page.total ? page.total - page.start : 0;
  const uint32_t oldest = page.remaining < page.total ? page.total - page.remaining + 1 : 1;
  const uint32_t numbers[3] = {newest, oldest, page.total};
  NewLine(s) << span << aclass("sysLogHdrS");
  putWithNumbers(s, KestResourceText(smallScratch, kRecordsText), numbers);
  s << ' ' << ResourceID_C(kOnPageText) << ": " << (unsigned long)page.count << -span;
  const uint32_t shown = uint32_t(filter) < kFilters ? uint32_t(filter) : 0;
  auto button = [&](unsigned caption, const char* buttonId, const char* onClick, bool hidden) {
    buttonParams.Reset(ResourceID_C(caption), static_cast<const char*>(nullptr));
    buttonParams.id = buttonId;
    buttonParams.onClick = onClick;
    if (hidden) buttonParams.cls = "absOffS";
    NewLine(s) << btnStdRound(&buttonParams);
  };
  if (page.start != 0) button(kPrevButton.caption, kPrevButton.id, kPrevButton.onClick[shown], false);
  if (page.remaining < page.total) button(kNextButton.caption, kNextButton.id, kNextButton.onClick[shown], false);
  button(kClearCaption, kClearId, kClearClick, system_P->IsReadOnly());
  button(kSaveCaption, nullptr, kSaveClick, system_P->IsReadOnly());
  indent -= indentStep;
  NewLine(s) << -tdiv;
}

void KestFullContent_C::RtnEventHeaderTable(VStream_C& s) {
  NewLine(s) << table << id("sysLogHdr") << border(0, "px") << cellspacing(0, "px") << cellpadding(5, "px")
             << width(570, "px");
  indent += indentStep;
  NewLine(s) << tr;
  indent += indentStep;
  const unsigned headers[] = {kDateHeader, kSeverityHeader, kMessageHeader};
  for (int i = 0; i < 3; ++i) {
    NewLine(s) << td << aclass("sysLogHdrS") << width(kColumnWidths[i], "px") << ResourceID_C(headers[i]) << -td
               << Markup_NS::nl;
  }
  indent -= indentStep;
  NewLine(s) << -tr << Markup_NS::nl;
  indent -= indentStep;
  NewLine(s) << -table << Markup_NS::nl;
}

void KestFullContent_C::RtnCurrentEvents(VStream_C& s, Language_C& language) {
  if (system_P == nullptr) return;
  const KestEventLogPage_S& page = system_P->EventLogPage();
  if (page.count == 0) return;
  // Building the formatter asks the system for its locale: once a page.
  const DateTimeFormat_C dates;
  std::string date;
  const uint32_t count = page.count < KestEventLogPage_S::kEvents ? page.count : KestEventLogPage_S::kEvents;
  for (uint32_t i = 0; i < count; ++i) {
    const KestEventLogMsg_S& event = page.events[i];
    // 1. The date; an event without a time has none, never the row
    //    before's.
    date.clear();
    if (event.time != 0) dates.getDateTime(date, language, long(event.time), true);
    // 2. The row's look by severity.
    const SeverityLook_S& look = lookOf(event.severity);
    // 3. The row.
    NewLine(s) << tr;
    indent += indentStep;
    NewLine(s) << td << Markup_NS::attr(look.cls) << width(kColumnWidths[0], "px") << htmltext(date.c_str()) << -td
               << Markup_NS::nl;
    NewLine(s) << td << Markup_NS::attr(look.cls) << width(kColumnWidths[1], "px") << ResourceID_C(look.text) << -td
               << Markup_NS::nl;
    NewLine(s) << td << Markup_NS::attr(look.cls) << width(kColumnWidths[2], "px") << htmltext(event.text.c_str())
               << -td << Markup_NS::nl;
    indent -= indentStep;
    NewLine(s) << -tr << Markup_NS::nl;
  }
}
