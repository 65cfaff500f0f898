// The frameset and the frames of this module (header, event list, test
// target) and the small writers every page uses for its head.
#include <cstring>

#include "browser-application.h"
#include "html-markup.h"
#include "images.h"
#include "kest-content.h"
#include "kest-handler.h"
#include "kest-manager.h"
#include "kest-system.h"
#include "kest.h"
#include "language.h"
#include "page-texts.h"

namespace {

using namespace HtmlMarkup_NS;
using VStream_NS::htmltext;
namespace T = KestText_NS;

constexpr uint32_t kMaxEventPages = 100;  // pages of the event log one event frame reads at most

// The response headers a page repeats as meta elements; the cache ones
// are left out of the event list, which the browser may keep.
struct MetaHeader_S {
  const char* name;
  const char* value;
  bool cacheControl;
};
constexpr MetaHeader_S kMetaHeaders[] = {
    {"Content-Type", "text/html; charset=utf-8", false},
    {"imagetoolbar", "no", false},
    {"Expires", "0", false},
    {"Pragma", "no-cache", true},
    {"Cache-Control", "maxage=0", true},
    {"Cache-Control", "private", true},
    {"Cache-Control", "no-cache", true},
    {"Cache-Control", "no-store", true},
    {"Cache-Control", "must-revalidate", true},
};

// The classes of the event list, each with its font and colour.
struct EventStyle_S {
  const char* cls;
  bool bold;
  const char* colour;
};
constexpr EventStyle_S kEventStyles[] = {
    {".sysLogHdrS", true, "#4c5e9a"},   {".sysLogTextS", false, "#666666"}, {".sysLogCriticalS", false, "#990000"},
    {".sysLogWarnS", false, "#000000"}, {".sysLogInfoS", false, "#666666"}, {".sysNameTextS", false, "#000000"},
};

// Ids of the header's buttons, which header.js gives their actions.
constexpr const char* kHeaderButtonIds[] = {"hdrBtn1", "hdrBtn2", "hdrBtn3", "hdrBtn4", "hdrBtn5"};
constexpr const char* kSelectedButtonIds[] = {"hdrSel3", "hdrSel4", "hdrSel5"};

bool firstValueIs(BrowserRequest_C* request, const char* value) {
  StringPairArray_C& query = request->QueryVars();
  return query.NumEntries() > 0 && std::strcmp(query.values[0], value) == 0;
}

// The system's place in its event log, put back on every way out, so that
// the event view of the detail pane goes on where it was.
class EventPositionKeeper_C {
 public:
  explicit EventPositionKeeper_C(KestEventLogPage_S& page)
      : page_(page), start_(page.start), remaining_(page.remaining), total_(page.total) {}
  ~EventPositionKeeper_C() {
    page_.start = start_;
    page_.remaining = remaining_;
    page_.total = total_;
  }
  EventPositionKeeper_C(const EventPositionKeeper_C&) = delete;
  EventPositionKeeper_C& operator=(const EventPositionKeeper_C&) = delete;

 private:
  KestEventLogPage_S& page_;
  uint32_t start_;
  uint32_t remaining_;
  uint32_t total_;
};

}  // namespace

void KestFullContent_C::RtnRefCSS(VStream_C& s, const char* file) {
  smallScratch.Discard();
  smallScratch << streamProperties.PageName_P() << "/styles/" << file;
  smallScratch.Terminate();
  NewLine(s) << tlink << type("text/css") << Markup_NS::attr(" rel='STYLESHEET'") << href(smallScratch.Buffer_P());
}

void KestFullContent_C::RtnRefJS(VStream_C& s, const char* file) {
  smallScratch.Discard();
  smallScratch << streamProperties.PageName_P() << "/js/" << file;
  smallScratch.Terminate();
  NewLine(s) << script << src(smallScratch.Buffer_P()) << -script;
}

void KestFullContent_C::RtnMetaParams(VStream_C& s) {
  const bool eventList = firstValueIs(request_P, "event");
  for (const MetaHeader_S& header : kMetaHeaders) {
    if (header.cacheControl && eventList) continue;
    NewLine(s) << meta << http_equiv(header.name) << content(header.value);
  }
}

void KestFullContent_C::RtnCommonScript(VStream_C& s) {
  const double version = response_P != nullptr ? response_P->BrowserVersion() : 0;
  const bool netscape6 = response_P != nullptr && response_P->IsNetscape6();
  NewLine(s) << "var gIsNS6 = " << (netscape6 ? "true;" : "false;");
  NewLine(s) << "var gIsIE4 = " << (version >= 4.0 && version < 5.0 ? "true;" : "false;");
  NewLine(s) << "var gIsRO = " << (system_P != nullptr && system_P->IsReadOnly() ? "1;" : "0;");
}

void KestFullContent_C::RtnHeaderFrameScript(VStream_C& s) {
  NewLine(s) << script << "<!--";
  RtnCommonScript(s);
  NewLine(s) << "//-->" << -script;
}

void KestFullContent_C::RtnDetailFrameScript(VStream_C& s) { RtnHeaderFrameScript(s); }

void KestFullContent_C::RtnDependentStyles(VStream_C& s) {
  const long width = long(geometry.viewWidth);
  const long top = long(streamProperties.IconHeight());
  NewLine(s) << style;
  NewLine(s) << ".wizBasicDivS\t{ position: absolute; left: 20px; top: " << top << "px; width: " << width - 30
             << "px; }";
  NewLine(s) << ".wizAdvDivS\t{ position: absolute; left: " << width + 5 << "px; top: 0px; width: " << width - 10
             << "px; }";
  NewLine(s) << -style;
}

void KestFullContent_C::RtnTopPage(VStream_C& s) {
  const char* page = streamProperties.PageName_P();
  s << html << head << title << ResourceID_C(T::kTitle) << -title;
  RtnMetaParams(s);
  s << -head;
  NewLine(s) << frameset << frameborder("no") << Markup_NS::attr(" rows='47px, *, 0px'") << border(0, "px");
  indent += indentStep;
  struct Frame_S {
    const char* name;
    const char* query;
    const char* scrolling;
  };
  constexpr Frame_S kFramesOfTop[] = {
      {"headerFrame", "?frame=header", "no"},
      {"mainFrame", "?frame=main", "auto"},
      {"dataFrame", "?frame=data&action=init", "no"},
  };
  for (const Frame_S& f : kFramesOfTop) {
    NewLine(s) << "<frame name='" << f.name << "' src='" << page << f.query
               << "' marginwidth='0px' marginheight='0px' frameborder='no' scrolling='" << f.scrolling
               << "' noresize>";
  }
  NewLine(s) << noframes << ResourceID_C(T::kNoFrames) << -noframes;
  indent -= indentStep;
  NewLine(s) << -frameset;
  NewLine(s) << -html;
}

void KestFullContent_C::RtnHeaderFrame(VStream_C& s) {
  const char* systemName = system_P != nullptr ? system_P->Name_P() : "";
  s << html << head << title << ResourceID_C(T::kTitle) << -title;
  RtnMetaParams(s);
  RtnRefJS(s, "basic.js");
  RtnRefJS(s, "header.js");
  RtnRefCSS(s, "basic.css");
  RtnRefCSS(s, "header.css");
  RtnHeaderFrameScript(s);
  s << -head;
  NewLine(s) << "<body onload='Init()' style='background-repeat: no-repeat;' background='"
             << streamProperties.PageName_P() << "/images/header-bkgd.png'>";
  indent += indentStep;
  NewLine(s) << tdiv << id("sysIcon") << imgSysIcon << -tdiv;
  NewLine(s) << tdiv << id("sysName") << nobr << htmltext(systemName) << -nobr << -tdiv;
  NewLine(s) << tdiv << id("hdrBtns") << astyle("z-index: 1;");
  indent += indentStep;
  if (system_P != nullptr && system_P->IsReadOnly()) {
    NewLine(s) << tdiv << aclass("btnTextS") << astyle("color: #ffffff;") << ResourceID_C(T::kReadOnly) << -tdiv;
  }
  // The round buttons: rescan, log out (its tooltip names the system),
  // reload the view (hidden until a page asks for it).
  buttonParams.Reset(ResourceID_C(T::kRescan), ResourceID_C(T::kRescanTip));
  buttonParams.id = "hdrRescan";
  NewLine(s) << btnStdRound(&buttonParams);
  scratch.Discard();
  scratch << ResourceID_C(T::kLogoutTip) << ' ' << systemName;
  scratch.Terminate();
  buttonParams.Reset(ResourceID_C(T::kLogout), scratch.Buffer_P());
  buttonParams.id = "hdrLogout";
  NewLine(s) << btnStdRound(&buttonParams);
  buttonParams.Reset(ResourceID_C(T::kReload), ResourceID_C(T::kReloadTip));
  buttonParams.id = "hdrReload";
  buttonParams.cls = "absOffS";
  NewLine(s) << btnStdRound(&buttonParams);
  // The header buttons, the last three also in their selected form.
  buttonParams.Reset(ResourceID_C(T::kSystemButton), ResourceID_C(0));
  buttonParams.id = "hdrBtn0";
  buttonParams.cls = "absOffS";
  NewLine(s) << btnStdHeader(&buttonParams);
  for (size_t i = 0; i < sizeof T::kHeaderButtons / sizeof T::kHeaderButtons[0]; ++i) {
    buttonParams.Reset(ResourceID_C(T::kHeaderButtons[i]), ResourceID_C(0));
    buttonParams.id = kHeaderButtonIds[i];
    NewLine(s) << btnStdHeader(&buttonParams);
  }
  for (size_t i = 0; i < sizeof T::kSelectableHeaderButtons / sizeof T::kSelectableHeaderButtons[0]; ++i) {
    buttonParams.Reset(ResourceID_C(T::kSelectableHeaderButtons[i]), ResourceID_C(0));
    buttonParams.id = kSelectedButtonIds[i];
    buttonParams.cls = "absOffS";
    NewLine(s) << btnSelHeader(&buttonParams);
  }
  indent -= indentStep;
  NewLine(s) << -tdiv;
  NewLine(s) << tdiv << id("coverImgs") << imgHeaderGrayCover << absOffClass << imgHeaderClearCover << absOffClass
             << -tdiv;
  indent -= indentStep;
  NewLine(s) << -body << -html;
}

void KestFullContent_C::RtnEventFrame(VStream_C& s) {
  // 1. Saved or shown by the browser on its own, not as a page.
  HttpResponse_P()->SetContentType("application/vlmr");
  // 2. The page's language.
  Language_C language(streamProperties.Language_P(), streamProperties.Country_P());
  const char* systemName = system_P != nullptr ? system_P->Name_P() : "";
  // 3. Head and styles.
  s << html << head << title << "Velmora Event Log: " << htmltext(systemName) << -title;
  NewLine(s) << style;
  for (const EventStyle_S& row : kEventStyles) {
    NewLine(s) << row.cls << " { font-family: arial, sans-serif; font-size: "
               << (unsigned long)streamProperties.StandardFont().values[0] << "pt;"
               << (row.bold ? " font-weight: bold;" : "") << " color: " << row.colour << "; }";
  }
  NewLine(s) << -style << -head;
  // 4. The system and the table.
  NewLine(s) << body << bgcolor(0xffffff);
  NewLine(s) << p << span << aclass("sysNameTextS") << htmltext(systemName) << -span << span << aclass("sysLogHdrS")
             << ResourceID_C(T::kEventLog) << ": " << -span << -p;
  RtnEventHeaderTable(s);
  NewLine(s) << table << cellpadding(5, "px") << cellspacing(0, "px") << border(1, "px");
  // 5. The rows, page after page from the first entry.
  KestHandler_C* handler = manager_P != nullptr ? manager_P->Handler_P() : nullptr;
  if (system_P != nullptr && handler != nullptr) {
    KestEventLogPage_S& page = system_P->EventLogPage();
    EventPositionKeeper_C keep(page);
    page.start = 0;
    for (uint32_t round = 0; round < kMaxEventPages; ++round) {
      handler->GetEventLog(system_P, language, KEST_EVENT_FILTER_ALL, KEST_EVENT_CMD(1));
      RtnCurrentEvents(s, language);
      // A handler whose next page does not move on would read the same
      // page a hundred times.
      if (page.remaining <= page.start) break;
      page.start = page.remaining;
      if (page.start >= page.total) break;
    }
  }
  // 6. The end.
  NewLine(s) << -table;
  NewLine(s) << -body << -html;
}

void KestFullContent_C::RtnTestFrame(VStream_C& s) {
  s << html << head << title << "Test Frame" << -title << -head;
  NewLine(s) << body << bgcolor(0xffffff) << onload("Init()") << -body << -html;
}
