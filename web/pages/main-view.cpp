// The main frame, loaded in two steps: frame=main keeps the browser's view
// state and at once replaces itself with frame=main2, the main view with
// the system view, the detail pane's inline frame and the information box;
// and the detail frame.
#include <cstring>

#include "browser-application.h"
#include "detail-mgr.h"
#include "html-markup.h"
#include "intra-process-mutex.h"
#include "kest-content.h"
#include "kest-system.h"
#include "kest.h"
#include "page-texts.h"

namespace {

using namespace HtmlMarkup_NS;
using VStream_NS::attrtext;
using VStream_NS::scripttext;
namespace T = KestText_NS;

constexpr uint32_t kMaxViewStates = 256;  // entries "ui" may fill
constexpr size_t kMaxMsgLength = 32;      // characters of a "msg" passed on
constexpr int kLinkColour = 0x0000dd;     // blue 221

// Geometry of every main view.
constexpr uint32_t kSpacing[4] = {4, 8, 4, 20};
constexpr uint32_t kColumnMargin = 7;
constexpr uint32_t kBarGap = 7;
constexpr uint32_t kIconColumn = 16;
constexpr uint32_t kBarWidth = 304;
constexpr uint32_t kGroupGap = 7;
constexpr int32_t kGeckoIconAdjust = -2;

// Tip delays by the PopupTips option.
constexpr uint32_t kTipsOff = 1;
constexpr uint32_t kTipsSlow = 2;

// A "msg" goes on to the main view only as a short word of letters and
// digits: it ends up in a script inside an attribute.
bool isPlainMsg(const char* msg) {
  if (msg == nullptr) return false;
  const size_t length = std::strlen(msg);
  if (length == 0 || length > kMaxMsgLength) return false;
  for (const char* p = msg; *p != '\0'; ++p) {
    const char c = *p;
    if (!((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9'))) return false;
  }
  return true;
}

}  // namespace

void KestFullContent_C::RtnMainRedirectFrame(VStream_C& s) {
  // 1. The view state the browser hands back.
  if (const char* ui = GetQueryStr("ui", nullptr)) {
    ByValArray_TC<unsigned long>& states = session_P->ViewState();
    const char* p = ui;
    for (uint32_t k = 0; k < kMaxViewStates; ++k) {
      const unsigned long value = KestReadNumber(p);
      if (long(k) < long(states.NumEntries())) {
        states[long(k)] = value;
      } else {
        states.InsertBack(value);
      }
      p = std::strchr(p, '^');
      if (p == nullptr) break;
      ++p;
    }
  }
  // 2. The head.
  s << html << head << title << ResourceID_C(T::kTitle) << -title;
  RtnMetaParams(s);
  RtnRefCSS(s, "basic.css");
  RtnRefCSS(s, "sys.css");
  RtnRefCSS(s, "infobox.css");
  s << -head;
  // 3. The body replaces the page with the main view.
  scratch.Discard();
  RtnApplicationUrl(scratch);
  scratch << "?frame=main2";
  const char* msg = GetQueryStr("msg", nullptr);
  if (isPlainMsg(msg)) scratch << "&msg=" << msg;
  scratch.Terminate();
  smallScratch.Discard();
  smallScratch << "window.location.replace('" << scripttext(scratch.Buffer_P()) << "');";
  smallScratch.Terminate();
  NewLine(s) << body << bgcolor(0xffffff) << onload(attrtext(smallScratch.Buffer_P()));
  // 4. The loading message.
  RtnLoadMessage(s, 1);
  NewLine(s) << -body << -html;
}

void KestFullContent_C::RtnMainFrame2(VStream_C& s) {
  // 1. The model, rebuilt when the service's configuration changed. A
  //    running request's job works on the tree as it is: it is not rebuilt
  //    under it.
  if (!system_P->ConfigMgr().IsActive()) system_P->UpdateConfig();
  // 2. The geometry of the view.
  const bool gecko = IsGeckoBrowser();
  for (int i = 0; i < 4; ++i) geometry.spacing[i] = kSpacing[i];
  geometry.columnMargin = kColumnMargin;
  geometry.barGap = kBarGap;
  geometry.iconColumn = kIconColumn;
  geometry.labelWidth = kBarGap + kBarWidth;
  geometry.groupGap = kGroupGap;
  geometry.viewWidth =
      2 * geometry.columnMargin + geometry.iconColumn + streamProperties.IconWidth() + geometry.labelWidth;
  geometry.iconBkgdWidthAdjust = gecko ? kGeckoIconAdjust : 0;
  geometry.iconBkgdHeightAdjust = gecko ? kGeckoIconAdjust : 0;
  // 3. The head.
  s << html << head << title << ResourceID_C(T::kTitle) << -title;
  RtnMetaParams(s);
  RtnMainFrameScript(s);
  for (const char* script : {"basic.js", "details.js", "sys.js", "createwiz.js", "infobox.js", "main.js"}) {
    RtnRefJS(s, script);
  }
  for (const char* sheet : {"basic.css", "details.css", "infobox.css", "sys.css", "createwiz.css", "event.css"}) {
    RtnRefCSS(s, sheet);
  }
  RtnDependentStyles(s);
  s << -head;
  // 4. The body.
  NewLine(s) << body << onload("Init()") << link(kLinkColour) << vlink(kLinkColour) << alink(kLinkColour)
             << bgcolor(0xffffff);
  if (response_P != nullptr && response_P->BrowserVersion() != 0) s << onselectstart("return false");
  // 5. The loading message and the system view, with the tree held still
  //    against the jobs that change it.
  RtnLoadMessage(s, 0);
  {
    MutexGrabber_C model(system_P->ModelLock());
    RtnSystem(s);
  }
  // 6. The detail pane.
  NewLine(s) << "<iframe name='detFrame' id='detFrame' src='" << streamProperties.PageName_P()
             << "?frame=detail' noresize height='200px' width='600px' frameborder='no' border='0px' vspace='0px'"
                " hspace='0px' scrolling='no' marginwidth='0px' marginheight='0px' framespacing='0px'";
  if (gecko) s << " style='position: fixed;'";
  s << "></iframe>";
  // 7. The information box.
  RtnInfoBox(s);
  NewLine(s) << -body << -html;
}

void KestFullContent_C::RtnMainFrameScript(VStream_C& s) {
  KestDisplayOptions_S& options = session_P->Options();
  const double version = response_P != nullptr ? response_P->BrowserVersion() : 0;
  // Old browsers show slow tips badly: they get none, and keep that.
  if (version < 5.0 && options.popupTips == kTipsSlow) options.popupTips = kTipsOff;
  const unsigned long delay = options.popupTips == kTipsOff ? 0 : options.popupTips == kTipsSlow ? 2 : 100;
  NewLine(s) << script << "<!--";
  RtnCommonScript(s);
  NewLine(s) << "var gShowSec = " << (unsigned long)options.showSecLevel << ";";
  NewLine(s) << "var gStdPollFreq = " << (unsigned long)options.bkgdFreq << ";";
  NewLine(s) << "var gHiMode = " << (unsigned long)options.hiOnMouseover << ";";
  NewLine(s) << "var optCmdTipDelay = " << delay << ";";
  NewLine(s) << "var optDevTipDelay = " << delay << ";";
  NewLine(s) << "//-->" << -script;
}

void KestFullContent_C::RtnDetailFrameStart(VStream_C& s, const char* bodyClass) {
  // 1. The head.
  s << html << head;
  RtnMetaParams(s);
  RtnRefCSS(s, "basic.css");
  RtnRefCSS(s, "details.css");
  RtnRefCSS(s, "event.css");
  RtnRefJS(s, "basic.js");
  RtnRefJS(s, "details.js");
  RtnDetailFrameScript(s);
  s << -head;
  // 2. The body, which the pane is dragged by.
  NewLine(s) << body << onload("Init()") << onmousedown("return DetDragStart(event)") << aclass(bodyClass);
  if (IsGeckoBrowser()) {
    s << onmouseup("gDrag = false;") << onmousemove("return ns6DetDrag(event)");
  } else {
    s << onselectstart("return false") << onmousemove("return DetDrag(event)");
  }
}

void KestFullContent_C::RtnDetailFrame(VStream_C& s) {
  RtnDetailFrameStart(s, "detBodyS");
  // 3. The pane.
  session_P->DetailMgr().RtnContent(s, *this);
  NewLine(s) << -body << -html;
}

