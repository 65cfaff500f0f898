/*
 * Answers the page tests' requests. RtnContent looks at an empty path and at the name of the first
 * query entry to choose between setting the session's look, logging in or out, and writing one of
 * two HTML pages; other requests go on to the base class. A look request stores fonts and language
 * codes in the session, while the login lives in one process-wide manager guarded by a mutex, so
 * connect has to succeed before the objects page shows anything. Both pages end in a script that,
 * once loaded, replaces the word "pending" in the element "result" with a line-by-line report.
 */
#include "pages_test_app.h"

#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <memory>
#include <mutex>
#include <string>

#include "html-markup.h"
#include "icons.h"
#include "images.h"
#include "install.h"
#include "kest-model.h"
#include "language.h"
#include "language_db.h"
#include "tvm-handler.h"

namespace pagestest {

namespace {

using namespace HtmlMarkup_NS;

// Gives an empty string, not null, for a request without a query, so that RtnContent can hand the
// result straight to strcmp.
const char* firstQueryName(BrowserRequest_C* request) {
  StringPairArray_C& query = request->QueryVars();
  return query.NumEntries() > 0 ? query.names[0] : "";
}

// Finds a value by a linear, case-sensitive search; with a repeated name the first one wins. The
// pointer belongs to the request's own array and is not to be freed. Null means the name is
// absent, which the callers treat as "keep the default" or "clear".
const char* queryValue(BrowserRequest_C* request, const char* name) {
  StringPairArray_C& query = request->QueryVars();
  for (long i = 0; i < query.NumEntries(); ++i) {
    if (std::strcmp(query.names[i], name) == 0) return query.values[i];
  }
  return nullptr;
}

// "12,18,18" into a font triple; anything missing stays.
void readFont(const char* text, KestFontSize_S& font) {
  // A size the query doesn't name leaves the session's font as an earlier look request set it.
  if (text == nullptr) return;
  char* end = nullptr;
  for (int i = 0; i < 3; ++i) {
    // For "12,18" the first turn stores 12 and stops at the comma, the second stores 18 and stops
    // at the terminator, and the third value is left alone. A field without digits counts as 0,
    // which is what strtoul returns for it.
    font.values[i] = uint32_t(std::strtoul(text, &end, 10));
    // Leaves before stepping past the end: text moves on just over a comma, so the terminator is
    // not skipped.
    if (*end != ',') return;
    text = end + 1;
  }
}

// Unlike readFont, an absent value clears the code. The array reference in the signature keeps
// sizeof at 4 bytes; with a plain pointer it would be the size of the pointer.
void copyCode(const char* text, char (&code)[4]) {
  std::memset(code, 0, sizeof code);
  // At most 3 characters are copied over 4 zeroed bytes, so the code stays terminated however long
  // the query value is: "engl" becomes "eng".
  if (text != nullptr) std::strncpy(code, text, 3);
}

// The start of both pages' checks once the page has loaded: which images
// did not load, as the first line of the report "out". Each page's own
// check follows it.
constexpr const char kImagesCheck[] = R"JS(
window.onload = function () {
  var out = [];
  var broken = [];
  var imgs = document.getElementsByTagName('img');
  for (var i = 0; i < imgs.length; i++) {
    if (!imgs[i].complete || imgs[i].naturalWidth == 0) broken.push(imgs[i].getAttribute('src'));
  }
  out.push('images ' + imgs.length + ' broken ' + broken.length + ' ' + broken.join(' '));
)JS";

// The check the browser runs on the widgets page: the images, what each
// button shows, whether the hostile caption ran.
constexpr const char kCheckScript[] = R"JS(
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

// Text full of markup characters, used as a caption. If the browser took it as markup, the script
// would set window.kestPwned and the report's "pwned" line would say "number"; shown as text it
// says "undefined".
constexpr const char kHostileCaption[] = "<script>window.kestPwned=1</script>\"'&";

// Fonts and codes behave differently when left out: a missing font keeps its value in the session,
// a missing lang or country is emptied. A request that changes just a font must therefore send
// both codes again.
void TestContent_C::setLook(TestSession_C& session, VStream_C& s) {
  readFont(queryValue(request_P, "btn"), session.buttonFont);
  readFont(queryValue(request_P, "std"), session.standardFont);
  readFont(queryValue(request_P, "small"), session.smallFont);
  readFont(queryValue(request_P, "large"), session.largeFont);
  copyCode(queryValue(request_P, "lang"), session.language);
  copyCode(queryValue(request_P, "country"), session.country);
  s << "ok\n";
}

// Needs PrepareStreams to have run, since it changes the stream properties and then writes through
// them. The script at the end relies on the ids and class names written here, and on the order of
// the layers within a button.
void TestContent_C::rtnFixture(VStream_C& s, uint32_t iconHeight) {
  // Replaces the height and keeps the width; it comes before any output so that the whole page is
  // written with the one icon size.
  streamProperties.SetIconSize(streamProperties.IconWidth(), iconHeight);
  s << "<html><head><title>widgets</title>";
  s << "<link rel='stylesheet' type='text/css' href='" << streamProperties.PageName_P() << "/styles/basic.css'/>";
  s << "<style>div.button { position: relative; height: 30px; margin: 4px; }</style></head><body>\n";
  s << "<pre id='result'>pending</pre>\n<div class='images'>";
  // Writes the whole image table, so that an image file that can't be loaded turns up by its
  // source in the report's first line.
  for (const KestImage_C* image : kestImageTable) s << *image;
  s << "</div>\n";
  const char* captions[] = {"Round", "Square", "Header", "Selected", "Info"};
  // The captions pair by position with the first five entries of kestButtonTable, so that table
  // must hold at least five and a change of its order changes which caption goes with which style.
  for (uint32_t k = 0; k < 5; ++k) {
    // One buttonParams object serves all the buttons, so it is reset on each turn before the
    // fields of that button are set; setting them first would expose them to the reset.
    buttonParams.Reset(ResourceID_C(0), ResourceID_C(kToolTipText));
    buttonParams.captionText = captions[k];
    // Just the second button, "Square", is pressed, and just the third, "Header", has the gray
    // tooltip, so both variations appear beside plain buttons on one page.
    buttonParams.pressed = k == 1;
    buttonParams.toolTipStyle = k == 2 ? KestStreamProperties_C::kGrayToolTip : 0;
    s << "<div class='button' id='style" << (unsigned long)k << "'>" << (*kestButtonTable[k])(&buttonParams)
      << "</div>\n";
  }
  // The tooltip is given as text this time, with quotes and angle brackets in it, to go with the
  // caption of markup characters.
  buttonParams.Reset(ResourceID_C(0), "a \"quoted\" <tip>");
  buttonParams.captionText = kHostileCaption;
  // The report prints the button's onclick attribute, so this value can be followed from here into
  // the browser's document.
  buttonParams.onClick = "return false;";
  s << "<div class='button' id='hostile'>" << btnStdRound(&buttonParams) << "</div>\n";
  // Takes its caption by resource number in place of buttonParams; TestApplication_C::Init adds
  // that text, "Apply", for en-US.
  s << "<div class='button' id='resource'>" << btnStdRound(ResourceID_C(kCaptionText)) << "</div>\n";
  s << "<div class='icons'>" << iconDrive << KestIconBkgd_MC(&iconSelBkgd, 60) << "</div>\n";
  s << "<div class='imagebutton'>";
  btnWizAdvanced.ToStream(s, nullptr);
  // The two script pieces form one function: kImagesCheck opens the onload handler and declares
  // "out", and kCheckScript adds its lines and closes it. Neither parses alone, and the order
  // can't be swapped.
  s << "</div>\n<script>" << kImagesCheck << kCheckScript << "</script>\n</body></html>\n";
}

// The system the objects page shows, logged in to by the query "connect".
std::mutex objectsMutex;
// Null when nobody is logged in. It outlives the requests and sessions, so it is read and changed
// with objectsMutex held.
std::unique_ptr<KestManager_C> objectsManager;

// The check the browser runs on the objects page: what loaded, the width of
// every piece of every bar as its click area says and as the browser lays
// it out, the text of every description and tooltip, the elements the page
// holds and the script errors seen.
constexpr const char kObjectsScript[] = R"JS(
  var sheets = 0;
  for (var k = 0; k < document.styleSheets.length; k++) {
    try { if (document.styleSheets[k].cssRules.length > 0) sheets++; } catch (e) {}
  }
  out.push('sheets ' + sheets);
  // Of each piece, its left edge in the bar, the width of its click area
  // less the 4 pixels it overlaps the next piece, and the left edge of its
  // right cap in the piece, all in layout pixels; a piece without width
  // has only its edge.
  var bars = document.querySelectorAll('div.bar');
  for (var b = 0; b < bars.length; b++) {
    var widths = [];
    var drawn = [];
    var barLeft = bars[b].getBoundingClientRect().left;
    var boxes = bars[b].children;
    for (var p = 0; p < boxes.length; p++) {
      var box = boxes[p].getBoundingClientRect();
      var click = boxes[p].querySelector('img.absClickS');
      widths.push(click ? parseInt(click.getAttribute('width')) - 4 : 0);
      var place = String(Math.round(box.left - barLeft));
      if (click) {
        var cap = boxes[p].children[1].getBoundingClientRect();
        place += ':' + Math.round(click.getBoundingClientRect().width - 4) + ':' + Math.round(cap.left - box.left);
      }
      drawn.push(place);
    }
    out.push('bar ' + bars[b].id + ' size ' + bars[b].getAttribute('blocks') + ' widths ' + widths.join(',') +
             ' pieces ' + bars[b].getAttribute('pieces') + ' drawn ' + drawn.join(','));
  }
  var lines = document.querySelectorAll('div.line');
  var named = 0;
  for (var l = 0; l < lines.length; l++) {
    var code = lines[l].querySelector('div.absOffS').textContent;
    if (code == '1') named++;
    out.push('text ' + code + ' [' + lines[l].querySelector('div.stdTextS nobr').textContent + ']');
    var tip = lines[l].querySelector('div.tipS nobr');
    if (tip) out.push('tip [' + tip.textContent + ']');
  }
  var segTips = document.querySelectorAll('div.bar div.tipS nobr');
  for (var t = 0; t < segTips.length; t++) out.push('segtip [' + segTips[t].textContent + ']');
  out.push('bold ' + document.getElementsByTagName('b').length + ' named ' + named);
  out.push('scripts ' + document.getElementsByTagName('script').length);
  out.push('errors ' + window.kestErrors.length + ' ' + window.kestErrors.join(' | '));
  document.getElementById('result').textContent = out.join('\n');
};
)JS";

// Replies "connected" or "refused" and leaves a manager behind just in the first case.
void TestContent_C::connect(VStream_C& s) {
  // Held through the whole login, so an objects or disconnect request that arrives meanwhile waits
  // and doesn't see a half-connected manager.
  std::lock_guard<std::mutex> lock(objectsMutex);
  // A repeated connect replaces the manager of the one before; there is one login for the process,
  // whichever session asked for it.
  objectsManager.reset(new KestManager_C);
  // The handler is attached before Connect is called on the manager.
  objectsManager->Attach(new KestTvmHandler_C(TORVN_EVENT_DB));
  // An absent port is passed on as 0, and so is one that doesn't start with a number.
  const char* port = queryValue(request_P, "port");
  const int result = objectsManager->Connect(queryValue(request_P, "host"), queryValue(request_P, "user"),
                                             queryValue(request_P, "password"),
                                             port != nullptr ? std::strtoul(port, nullptr, 10) : 0,
                                             KEST_TRANSPORT_DEFAULT, KEST_ACCESS_DEFAULT);
  s << (result == KEST_CONNECT_OK ? "connected\n" : "refused\n");
  // Dropping the manager after a refusal makes rtnObjects answer "not connected" and not walk a
  // system that was not logged in to.
  if (result != KEST_CONNECT_OK) objectsManager.reset();
}

// May be called without a login, or twice: the reply is "disconnected" either way, which lets a
// test clean up without knowing how far it got.
void TestContent_C::disconnect(VStream_C& s) {
  std::lock_guard<std::mutex> lock(objectsMutex);
  if (objectsManager) objectsManager->Disconnect();
  objectsManager.reset();
  s << "disconnected\n";
}

// One icon line, and a disk's two bars below it, each with the disk's
// size and the sizes of its pieces, in blocks, as the service reported
// them.
void TestContent_C::rtnObjectLine(VStream_C& s, KestManagedObject_C* object) {
  s << "<div class='line'>";
  RtnIcon(s, object, 0, 0, kLineWidth);
  s << "</div>\n";
  // Whatever is not a physical disk ends here with its icon line alone; the cast yields null for
  // an object that is no device.
  auto* device = dynamic_cast<KestDevice_C*>(object);
  if (device == nullptr || !device->IsPhysical() || device->DeviceKind() != KEST_DEVICE_DISK) return;
  // Must come before the two bars, which draw the pieces at the widths computed here.
  ComputeSegmentSizes(device);
  // Holds the inside of two attributes, closing the first quote and opening the second; the
  // surrounding quotes come from the div. A disk of 1000 blocks in three pieces gives
  // blocks='1000' pieces='500,5,495'.
  std::string sizes = std::to_string((unsigned long long)device->Size()) + "' pieces='";
  const PtrArray_TC<KestComputedSegment_C>& pieces = device->DisplaySegments();
  // The list of pieces ends at its first invalid entry, which may come before the end of the
  // array.
  for (long i = 0; i < long(pieces.NumEntries()) && pieces[i]->IsValid(); ++i) {
    sizes += (i > 0 ? "," : "") + std::to_string((unsigned long long)pieces[i]->BlockCount());
  }
  // The prefixes "full" and "rel" before the object id keep the ids of a disk's two bars apart in
  // the document and in the report.
  s << "<div class='bar' id='full" << (unsigned long)device->ObjectId() << "' blocks='" << sizes.c_str() << "'>";
  RtnFullSegs(s, device);
  s << "</div>\n<div class='bar' id='rel" << (unsigned long)device->ObjectId() << "' blocks='" << sizes.c_str()
    << "'>";
  RtnRelativeSegs(s, device);
  s << "</div>\n";
}

// Writes the controllers, their channels and devices as lines and bars while holding two locks,
// objectsMutex first and the model's second. Code that needs both has to take them in that order,
// or two requests could block each other.
void TestContent_C::rtnObjects(VStream_C& s) {
  std::lock_guard<std::mutex> lock(objectsMutex);
  if (!objectsManager || objectsManager->CurrentSystem_P() == nullptr) {
    s << "not connected\n";
    return;
  }
  KestSystem_C* system = objectsManager->CurrentSystem_P();
  // Called before the model's lock is taken and before any piece is sized or drawn.
  system->UpdateConfig();
  // Stays in scope to the end of the method, so the counts and pointers used in the loops are read
  // under the model's lock.
  MutexGrabber_C model(system->ModelLock());
  // The main view's adjustment of icon backgrounds.
  geometry.iconBkgdWidthAdjust = geometry.iconBkgdHeightAdjust = IsGeckoBrowser() ? -2 : 0;
  const char* page = streamProperties.PageName_P();
  // The error list and its handler come first in the head, so that errors in later scripts are
  // caught. The report reads window.kestErrors and would itself fail without it.
  s << "<html><head><title>objects</title>"
    << "<script>window.kestErrors = []; window.onerror = function (m) { window.kestErrors.push(String(m)); };"
    << "</script>"
    << "<link rel='stylesheet' type='text/css' href='" << page << "/styles/basic.css'/>"
    << "<link rel='stylesheet' type='text/css' href='" << page << "/styles/sys.css'/>"
    // The page scripts show the device texts; here a rule does.
    << "<style>div.line { position: relative; height: 24px; } div.bar { position: relative; height: 22px; "
       "margin-left: 40px; } div.line div.stdTextS { visibility: visible !important; }</style></head><body>\n";
  // The order on the page is a controller, then each of its channels followed by that channel's
  // devices, then the controller's logical devices.
  const PtrArray_TC<KestController_C>& controllers = system->Controllers();
  for (long c = 0; c < long(controllers.NumEntries()); ++c) {
    KestController_C* controller = controllers[c];
    rtnObjectLine(s, controller);
    for (long h = 0; h < long(controller->Channels().NumEntries()); ++h) {
      KestChannel_C* channel = controller->Channels()[h];
      rtnObjectLine(s, channel);
      for (long d = 0; d < long(channel->Devices().NumEntries()); ++d) rtnObjectLine(s, channel->Devices()[d]);
    }
    for (long a = 0; a < long(controller->LogDevices().NumEntries()); ++a)
      rtnObjectLine(s, controller->LogDevices()[a]);
  }
  // The report below the objects, so that they are what a screenshot shows.
  s << "<pre id='result'>pending</pre>\n<script>" << kImagesCheck << kObjectsScript << "</script>\n</body></html>\n";
}

// Just the first query name selects the action, so "look" or "fixture" must lead and its
// parameters follow in any order.
void TestContent_C::RtnContent(VStream_C& s) {
  // Null without a session or with one of another type. A look request then matches none of the
  // tests below and ends in the base class; the other actions don't insist on a session.
  auto* session = dynamic_cast<TestSession_C*>(request_P->Session_P());
  const char* first = firstQueryName(request_P);
  if (std::strcmp(request_P->PathInfo_P(), "") == 0 && std::strcmp(first, "look") == 0 && session != nullptr) {
    setLook(*session, s);
    return;
  }
  if (std::strcmp(request_P->PathInfo_P(), "") == 0 && std::strcmp(first, "connect") == 0) return connect(s);
  if (std::strcmp(request_P->PathInfo_P(), "") == 0 && std::strcmp(first, "disconnect") == 0) return disconnect(s);
  if (std::strcmp(request_P->PathInfo_P(), "") == 0 && std::strcmp(first, "objects") == 0) {
    // Has to precede rtnObjects, which reads streamProperties for the page name and sets the
    // geometry for the icons.
    PrepareStreams(s, session);
    return rtnObjects(s);
  }
  if (std::strcmp(request_P->PathInfo_P(), "") == 0 && std::strcmp(first, "fixture") == 0) {
    PrepareStreams(s, session);
    const char* icon = queryValue(request_P, "icon");
    // The default height is read after PrepareStreams, so it is the prepared one and not what the
    // object held before.
    rtnFixture(s, icon != nullptr ? uint32_t(std::strtoul(icon, nullptr, 10)) : streamProperties.IconHeight());
    return;
  }
  KestFullContent_C::RtnContent(s);
}

void TestResponse_C::RtnContent() {
  // The session is started before the content runs, because a look request needs one to store its
  // values in.
  if (Session_P() == nullptr) StartSession();
  // Comes before the page is written, since rtnObjects asks whether the browser is a Gecko one.
  DetectBrowser();
  // The content object reads its request through request_P, so response and request are both set
  // before RtnContent is called on it.
  content.SetResponse(this);
  content.SetRequest(BrowserRequest_P());
  content.RtnContent(OStream());
}

// The installation is set up first because the path of the text database is built from its
// configuration directory.
void TestApplication_C::Init() {
  Install_C::Init();
  // The application's texts when the installation has them (the objects
  // page shows them).
  const std::string texts = std::string(Install_C::ConfigDir()) + "kest-strings.db";
  // A missing or unreadable database is no error: the pages then have the three texts added below
  // and show the others without their wording.
  if (access(texts.c_str(), R_OK) == 0) LanguageDB_C::LoadGlobalDatabase(texts.c_str());
  LanguageDB_C::AddGlobalString(Language_C("en", "US"), kCaptionText, "Apply");
  LanguageDB_C::AddGlobalString(Language_C("en", "US"), kToolTipText, "Applies the change");
  LanguageDB_C::AddGlobalString(Language_C("en", "US"), 160, "Advanced");
}

}  // namespace pagestest
