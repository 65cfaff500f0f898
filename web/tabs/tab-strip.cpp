// A tab set written as the detail frame's body: the tabs' init functions
// for the scripts, a loading notice, the framed window with its strip of
// tab buttons and its close image, every enabled tab's content in a hidden
// block of its own, the edit buttons of the two editable sets, and the
// forms through which the window posts back. The browser switches tabs
// itself; the server learns the active tab from the posted form.
#include "tab-strip.h"

#include <cstdio>

#include "detail-forms.h"
#include "detail-mgr.h"
#include "html-markup.h"
#include "kest-content.h"
#include "managed-object.h"
#include "vstream.h"

namespace {

using namespace HtmlMarkup_NS;

constexpr uint32_t kContentGap = 8;  // pixels between the strip and the content
constexpr size_t kStyleBytes = 64;   // one free-form style attribute

// The texts the scripts of the two editable sets read, by position.
constexpr unsigned kLogicalEditTexts[] = {417, 417, 418, 419, 420};
constexpr unsigned kTaskEditTexts[] = {488, 489, 490, 491, 492};
constexpr unsigned kCancelText = 62;
constexpr unsigned kApplyText = 414;
constexpr unsigned kLoadingText = 212;

// The height of the strip: a row of the page's first font, the close
// image and the tab button's extra height.
unsigned long stripHeight(KestFullContent_C& page) {
  return page.StreamProperties().ButtonFont().values[2] + imgStdClose.Height() + btnTabStd.ExtraHeight();
}

}  // namespace

void KestDetailOptionFormStart(VStream_C& s, const char* pageName) {
  s << "<form id='detOptForm' name='detOptForm' action='" << pageName
    << "?frame=data' target='dataFrame' method='post'>";
}

void KestDetailFormStart(VStream_C& s, const char* pageName) {
  s << "<form id='detForm' name='detForm' action='" << pageName << "?frame=detail' method='post'>";
}

void KestDetailField(VStream_C& s, const char* name, unsigned long value) {
  s << "<input type='hidden' name='" << name << "' value='" << value << "'>";
}

void KestTabSet_C::ToStream(VStream_C& s, KestFullContent_C& page, KestManagedObject_C* object,
                            KEST_DETAIL_WINDOW_T kind) {
  const unsigned long enabled = checkTabs(page, object);
  writeInitScript(s, page, enabled);
  uint32_t& indent = page.Indent();
  const uint32_t step = page.IndentStep();
  // The loading notice, which the scripts hide once the window is laid out.
  KestTabLine(s, indent) << table << id("detLoadingTbl") << tr << td << alignCenter << tdiv << id("detLoading")
    << ResourceID_C(kLoadingText) << "..." << -tdiv << -td << -tr << -table;
  KestTabLine(s, indent) << tdiv << id("detDiv");
  indent += step;
  writeFrame(s, page, kind);
  KestTabLine(s, indent) << tdiv << id("detTabSet");
  indent += step;
  writeStrip(s, page, kind);
  writeContent(s, page, object);
  indent -= step;
  KestTabLine(s, indent) << -tdiv;
  writeEditButtons(s, page);
  indent -= step;
  KestTabLine(s, indent) << -tdiv;
  writePostBack(s, page, object);
}

unsigned long KestTabSet_C::checkTabs(KestFullContent_C& page, KestManagedObject_C* object) {
  unsigned long enabled = 0;
  for (long i = 0; i < long(tabs.NumEntries()); ++i) {
    if (tabs[i] == nullptr) continue;
    tabs[i]->CheckEnable(page, object);
    if (tabs[i]->IsEnabled()) ++enabled;
  }
  return enabled;
}

void KestTabSet_C::writeInitScript(VStream_C& s, KestFullContent_C& page, unsigned long enabled) {
  KestTabLine(s, page.Indent()) << script << language("Javascript") << " var gCInitA = new Array(" << enabled
    << ");";
  unsigned long n = 0;
  for (long i = 0; i < long(tabs.NumEntries()); ++i) {
    if (tabs[i] == nullptr || !tabs[i]->IsEnabled()) continue;
    s << " gCInitA[" << n++ << "]=" << tabs[i]->JSInitFn_P() << ";";
  }
  s << -script;
}

void KestTabSet_C::writeFrame(VStream_C& s, KestFullContent_C& page, KEST_DETAIL_WINDOW_T kind) {
  const KestDetailLook_S& look = KestDetailLook(kind);
  const KestImage_C* const* f = look.frame;
  uint32_t& indent = page.Indent();
  KestTabLine(s, indent) << tdiv << absClass;
  indent += page.IndentStep();
  KestTabLine(s, indent) << tdiv << nobr << *f[0] << *f[1] << *f[2] << -nobr << -tdiv;
  KestTabLine(s, indent) << tdiv << aclass("detBkgdS") << nobr << *f[7] << imgEmpty1 << *f[3] << -nobr << -tdiv;
  KestTabLine(s, indent) << tdiv << nobr << *f[6] << *f[5] << *f[4] << -nobr << -tdiv;
  indent -= page.IndentStep();
  KestTabLine(s, indent) << -tdiv;
}

void KestTabSet_C::writeStrip(VStream_C& s, KestFullContent_C& page, KEST_DETAIL_WINDOW_T kind) {
  const KestDetailLook_S& look = KestDetailLook(kind);
  const unsigned long height = stripHeight(page);
  uint32_t& indent = page.Indent();
  char bottomStyle[kStyleBytes];
  std::snprintf(bottomStyle, sizeof bottomStyle, " style='top: %lupx;'", height - 2);
  // The strip's background with its bottom line and the close image.
  KestTabLine(s, indent) << "<div class='" << look.stripClass << "' style='height: " << height << "px;'>"
    << *look.stripBottom << absClass << Markup_NS::attr(bottomStyle) << *look.close << aclass("detCloseImgS") << onclick("return parent.CloseDetails(event)")
    << "</div>";
  // One button for every enabled tab.
  KestTabLine(s, indent) << "<div id='detTabDiv' style='top: " << (unsigned long)imgStdClose.Height() << "px;'>";
  indent += page.IndentStep();
  for (long i = 0; i < long(tabs.NumEntries()); ++i) {
    if (tabs[i] == nullptr || !tabs[i]->IsEnabled()) continue;
    KestTabLine(s, indent) << (*look.tabButton)(tabs[i]->Caption());
  }
  indent -= page.IndentStep();
  KestTabLine(s, indent) << "</div>";
}

void KestTabSet_C::writeContent(VStream_C& s, KestFullContent_C& page, KestManagedObject_C* object) {
  uint32_t& indent = page.Indent();
  const uint32_t step = page.IndentStep();
  KestTabLine(s, indent) << "<div id='detContentDiv' style='top: " << stripHeight(page) + kContentGap << "px;'>";
  indent += step;
  KestTabLine(s, indent);
  KestDetailOptionFormStart(s, page.StreamProperties().PageName_P());
  indent += step;
  const bool gecko = page.IsGecko();
  for (long i = 0; i < long(tabs.NumEntries()); ++i) {
    KestTab_C* tab = tabs[i];
    if (tab == nullptr || !tab->IsEnabled()) continue;
    KestTabLine(s, indent) << "<div class='absOffS' kestTabNum='" << (unsigned long)tab->TabNum() << "'>";
    indent += step;
    if (gecko) KestTabLine(s, indent) << tdiv;
    unsigned long tabIndent = indent;
    unsigned long tabStep = step;
    tab->RtnContent(s, page, object, tabIndent, tabStep);
    if (gecko) KestTabLine(s, indent) << -tdiv;
    indent -= step;
    KestTabLine(s, indent) << "</div>";
  }
  KestTabLine(s, indent);
  KestDetailField(s, "requestType", 0);
  KestTabLine(s, indent);
  KestDetailField(s, "kestId", object != nullptr ? object->ObjectId() : 0);
  indent -= step;
  KestTabLine(s, indent) << "</form>";
  indent -= step;
  KestTabLine(s, indent) << "</div>";
}

void KestTabSet_C::writeEditButtons(VStream_C& s, KestFullContent_C& page) {
  const bool editable = number == KEST_TABS_LOGICAL || number == KEST_TABS_TASKS;
  const unsigned long height =
      editable ? btnInfo.ExtraHeight() + page.StreamProperties().ButtonFont().values[2] + kContentGap : 0;
  uint32_t& indent = page.Indent();
  const uint32_t step = page.IndentStep();
  KestTabLine(s, indent) << "<div class='absOffS' kestHeight='" << height << "'>";
  indent += step;
  if (editable) {
    KestButtonParams_C& params = page.ButtonParams();
    params.Reset(ResourceID_C(kCancelText), static_cast<const char*>(nullptr));
    params.cls = "detCAbtnS";
    params.onClick = "return CancelChanges();";
    KestTabLine(s, indent) << btnInfo(&params);
    params.Reset(ResourceID_C(kApplyText), static_cast<const char*>(nullptr));
    params.cls = "detCAbtnS";
    params.onClick = "return ApplyChanges();";
    KestTabLine(s, indent) << btnInfo(&params);
    KestTabLine(s, indent) << tdiv << absOffClass;
    indent += step;
    for (unsigned text : number == KEST_TABS_LOGICAL ? kLogicalEditTexts : kTaskEditTexts) {
      KestTabLine(s, indent) << tdiv << absOffClass << ResourceID_C(text) << -tdiv;
    }
    indent -= step;
    KestTabLine(s, indent) << -tdiv;
  }
  indent -= step;
  KestTabLine(s, indent) << "</div>";
}

void KestTabSet_C::writePostBack(VStream_C& s, KestFullContent_C& page, KestManagedObject_C* object) {
  uint32_t& indent = page.Indent();
  const uint32_t step = page.IndentStep();
  const unsigned long values[kDetailFieldCount] = {
      number,
      active_P != nullptr ? active_P->TabNum() : 0,
      active_P != nullptr && active_P->IsEnabled() ? active_P->Flags() : 0,
      object != nullptr ? object->ObjectId() : 0,
      0,
      0,
      manager.ShownSegmentId(),
      0,
      0,
      0,
      0,
      0,
  };
  KestTabLine(s, indent);
  KestDetailFormStart(s, page.StreamProperties().PageName_P());
  indent += step;
  for (size_t i = 0; i < kDetailFieldCount; ++i) {
    KestTabLine(s, indent);
    KestDetailField(s, kDetailFields[i], values[i]);
  }
  indent -= step;
  KestTabLine(s, indent) << "</form>";
}
