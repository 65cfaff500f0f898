#include "pages_test_app.h"

#include <cstdlib>
#include <cstring>

#include "html-markup.h"
#include "icons.h"
#include "images.h"
#include "install.h"
#include "language.h"
#include "language_db.h"

namespace pagestest {

namespace {

using namespace HtmlMarkup_NS;

const char* firstQueryName(BrowserRequest_C* request) {
  StringPairArray_C& query = request->QueryVars();
  return query.NumEntries() > 0 ? query.names[0] : "";
}

const char* queryValue(BrowserRequest_C* request, const char* name) {
  StringPairArray_C& query = request->QueryVars();
  for (long i = 0; i < query.NumEntries(); ++i) {
    if (std::strcmp(query.names[i], name) == 0) return query.values[i];
  }
  return nullptr;
}

// "12,18,18" into a font triple; anything missing stays.
void readFont(const char* text, KestFontSize_S& font) {
  if (text == nullptr) return;
  char* end = nullptr;
  for (int i = 0; i < 3; ++i) {
    font.values[i] = uint32_t(std::strtoul(text, &end, 10));
    if (*end != ',') return;
    text = end + 1;
  }
}

void copyCode(const char* text, char (&code)[4]) {
  std::memset(code, 0, sizeof code);
  if (text != nullptr) std::strncpy(code, text, 3);
}

// The check the browser runs once the page has loaded: which images did not
// load, what each button shows, whether the hostile caption ran.
constexpr const char kCheckScript[] = R"JS(
window.onload = function () {
  var out = [];
  var broken = [];
  var imgs = document.getElementsByTagName('img');
  for (var i = 0; i < imgs.length; i++) {
    if (!imgs[i].complete || imgs[i].naturalWidth == 0) broken.push(imgs[i].getAttribute('src'));
  }
  out.push('images ' + imgs.length + ' broken ' + broken.length + ' ' + broken.join(' '));
  var buttons = document.querySelectorAll('div.button');
  for (var b = 0; b < buttons.length; b++) {
    var btn = buttons[b].firstElementChild;
    var layers = btn.children;
    var off = layers[0], on = layers[1];
    var caption = btn.querySelector('.btnTextS');
    var top = btn.querySelector('.btnTopS');
    out.push('button ' + buttons[b].id + ' off ' + off.getElementsByTagName('img').length +
             ' ' + getComputedStyle(off).visibility + ' on ' + on.getElementsByTagName('img').length +
             ' ' + getComputedStyle(on).visibility + ' caption [' + (caption ? caption.textContent : '') +
             '] click [' + top.getAttribute('onclick') + '] over [' + top.getAttribute('onmouseover') + ']');
  }
  out.push('pwned ' + (typeof window.kestPwned));
  var icons = document.querySelectorAll('div.icons img');
  var srcs = [];
  for (var k = 0; k < icons.length; k++) srcs.push(icons[k].getAttribute('src'));
  out.push('icons ' + srcs.join(' '));
  document.getElementById('result').textContent = out.join('\n');
};
)JS";

}  // namespace

constexpr const char kHostileCaption[] = "<script>window.kestPwned=1</script>\"'&";

void TestContent_C::setLook(TestSession_C& session, VStream_C& s) {
  readFont(queryValue(request_P, "btn"), session.buttonFont);
  readFont(queryValue(request_P, "std"), session.standardFont);
  readFont(queryValue(request_P, "small"), session.smallFont);
  readFont(queryValue(request_P, "large"), session.largeFont);
  copyCode(queryValue(request_P, "lang"), session.language);
  copyCode(queryValue(request_P, "country"), session.country);
  s << "ok\n";
}

void TestContent_C::rtnFixture(VStream_C& s, uint32_t iconHeight) {
  streamProperties.SetIconSize(streamProperties.IconWidth(), iconHeight);
  s << "<html><head><title>widgets</title>";
  s << "<link rel='stylesheet' type='text/css' href='" << streamProperties.PageName_P() << "/styles/basic.css'/>";
  s << "<style>div.button { position: relative; height: 30px; margin: 4px; }</style></head><body>\n";
  s << "<pre id='result'>pending</pre>\n<div class='images'>";
  for (const KestImage_C* image : kestImageTable) s << *image;
  s << "</div>\n";
  const char* captions[] = {"Round", "Square", "Header", "Selected", "Info"};
  for (uint32_t k = 0; k < 5; ++k) {
    buttonParams.Reset(ResourceID_C(0), ResourceID_C(kToolTipText));
    buttonParams.captionText = captions[k];
    buttonParams.pressed = k == 1;
    buttonParams.toolTipStyle = k == 2 ? KestStreamProperties_C::kGrayToolTip : 0;
    s << "<div class='button' id='style" << (unsigned long)k << "'>" << (*kestButtonTable[k])(&buttonParams)
      << "</div>\n";
  }
  buttonParams.Reset(ResourceID_C(0), "a \"quoted\" <tip>");
  buttonParams.captionText = kHostileCaption;
  buttonParams.onClick = "return false;";
  s << "<div class='button' id='hostile'>" << btnStdRound(&buttonParams) << "</div>\n";
  s << "<div class='button' id='resource'>" << btnStdRound(ResourceID_C(kCaptionText)) << "</div>\n";
  s << "<div class='icons'>" << iconDrive << KestIconBkgd_MC(&iconSelBkgd, 60) << "</div>\n";
  s << "<div class='imagebutton'>";
  btnWizAdvanced.ToStream(s, nullptr);
  s << "</div>\n<script>" << kCheckScript << "</script>\n</body></html>\n";
}

void TestContent_C::RtnContent(VStream_C& s) {
  auto* session = dynamic_cast<TestSession_C*>(request_P->Session_P());
  const char* first = firstQueryName(request_P);
  if (std::strcmp(request_P->PathInfo_P(), "") == 0 && std::strcmp(first, "look") == 0 && session != nullptr) {
    setLook(*session, s);
    return;
  }
  if (std::strcmp(request_P->PathInfo_P(), "") == 0 && std::strcmp(first, "fixture") == 0) {
    PrepareStreams(s, session);
    const char* icon = queryValue(request_P, "icon");
    rtnFixture(s, icon != nullptr ? uint32_t(std::strtoul(icon, nullptr, 10)) : streamProperties.IconHeight());
    return;
  }
  KestFullContent_C::RtnContent(s);
}

void TestResponse_C::RtnContent() {
  if (Session_P() == nullptr) StartSession();
  content.SetRequest(BrowserRequest_P());
  content.RtnContent(OStream());
}

void TestApplication_C::Init() {
  Install_C::Init();
  LanguageDB_C::AddGlobalString(Language_C("en", "US"), kCaptionText, "Apply");
  LanguageDB_C::AddGlobalString(Language_C("en", "US"), kToolTipText, "Applies the change");
  LanguageDB_C::AddGlobalString(Language_C("en", "US"), 160, "Advanced");
}

}  // namespace pagestest
