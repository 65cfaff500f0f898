// The frames whose content the main view, the detail pane, the actions and
// the event-log view write. Until they do, each answers an empty document
// of its kind, so the frameset loads whole.
#include "html-markup.h"
#include "kest-content.h"
#include "page-texts.h"

void KestFullContent_C::RtnEmptyDocument(VStream_C& s) {
  using namespace HtmlMarkup_NS;
  s << html << head << title << ResourceID_C(KestText_NS::kTitle) << -title;
  RtnMetaParams(s);
  s << -head;
  NewLine(s) << body << bgcolor(0xffffff) << -body << -html;
}

void KestFullContent_C::RtnMainRedirectFrame(VStream_C& s) { RtnEmptyDocument(s); }

void KestFullContent_C::RtnMainFrame2(VStream_C& s) { RtnEmptyDocument(s); }

void KestFullContent_C::RtnDetailFrame(VStream_C& s) { RtnEmptyDocument(s); }

void KestFullContent_C::RtnDataFrame(VStream_C& s) {
  RtnDataFrameStart(s);
  RtnDataFrameEnd(s);
}

void KestFullContent_C::RtnEventHeaderTable(VStream_C&) {}

void KestFullContent_C::RtnCurrentEvents(VStream_C&, Language_C&) {}
