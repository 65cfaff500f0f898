// What a browser passes before the frameset: the font page that measures
// it, the login page and the login carried by a query, and the page for a
// browser that does not send the session cookie back.
#include <cstring>

#include "browser-application.h"
#include "html-markup.h"
#include "images.h"
#include "intra-process-mutex.h"
#include "kest-content.h"
#include "kest-manager.h"
#include "kest.h"
#include "page-texts.h"
#include "string-utils.h"

namespace {

using namespace HtmlMarkup_NS;
using VStream_NS::attrtext;
using VStream_NS::htmltext;
namespace T = KestText_NS;

constexpr unsigned long kDefaultPort = KestManager_C::kDefaultPort;
constexpr unsigned long kMaxPort = 65535;
// The credentials of a connection hold 31 characters; a longer text is
// refused rather than cut into another user's name or password.
constexpr size_t kMaxCredential = 31;
constexpr size_t kMaxHost = 127;
constexpr const char kLocalHost[] = "127.0.0.1";

// Bounds of a measured font triple: the point size, then the two heights.
constexpr uint32_t kMinPoints = 4;
constexpr uint32_t kMaxPoints = 20;
constexpr uint32_t kMinHeight = 10;
constexpr uint32_t kMaxHeight = 30;
constexpr unsigned kLargestSample = 20;  // points of the font page's samples, down to 4
constexpr unsigned kSmallestSample = 4;

// Marks of the login form's refused fields.
constexpr unsigned kMarkHost = 1;
constexpr unsigned kMarkUser = 2;
constexpr unsigned kMarkPort = 4;
constexpr unsigned kMarkPassword = 8;

struct FieldMark_S {
  unsigned mark;
  unsigned text;
};
constexpr FieldMark_S kFieldMarks[] = {
    {kMarkHost, T::kHostLabel},
    {kMarkUser, T::kUserLabel},
    {kMarkPort, T::kPortLabel},
    {kMarkPassword, T::kPasswordLabel},
};

// The query's names for each value of a login, in order of preference.
constexpr const char* kUserNames[] = {"username", "user"};
constexpr const char* kHostNames[] = {"hostname", "server", "system", "sys"};
constexpr const char* kPasswordNames[] = {"password", "pass", "pwd"};

bool isBlank(const char* text) { return text == nullptr || *SkipToNWS(text) == '\0'; }

const KestApplication_C* application() { return KestApplication_C::kestApp_P; }
bool showsHostname() { return application() != nullptr && application()->ShowHostname(); }

// Digits at p as a number, stopping at the first other character; false
// when there are none or the number is too large to matter.
bool readCount(const char*& p, uint32_t& value) {
  if (*p < '0' || *p > '9') return false;
  value = 0;
  for (; *p >= '0' && *p <= '9'; ++p) {
    if (value > 100000) return false;
    value = value * 10 + uint32_t(*p - '0');
  }
  return true;
}

// The value of the first of the names the query holds.
template <size_t N>
const char* firstQuery(KestFullContent_C& page, const char* const (&names)[N]) {
  for (const char* name : names) {
    if (const char* value = page.GetQueryStr(name, nullptr)) return value;
  }
  return nullptr;
}

}  // namespace

int KestFullContent_C::ConnectLocked(const char* host, const char* user, const char* password, unsigned long port) {
  // A new login drops the model of the system connected before, which the
  // session's other frames read under this mutex.
  MutexGrabber_C lock(session_P->Lock());
  // A running background job keeps the manager it works with.
  session_P->LeaveHeldManager();
  manager_P = session_P->Manager_P();
  if (manager_P == nullptr) return KEST_CONNECT_NO_HANDLER;
  const int result = manager_P->Connect(host, user, password, port, KEST_TRANSPORT_DEFAULT, KEST_ACCESS_DEFAULT);
  session_P->SetLoggedIn(manager_P->CurrentSystem_P() != nullptr);
  return result;
}

bool KestFullContent_C::CheckQueryLogin() {
  // 1. The host (only under this name here) and the user.
  const char* host = GetQueryStr("host", nullptr);
  const char* user = firstQuery(*this, kUserNames);
  // 2. A host alone is remembered for the login form.
  if (user == nullptr) {
    if (host == nullptr) return false;
    if (session_P == nullptr) return true;
    session_P->SetRememberedHost(host);
    return false;
  }
  // 3-4. A user and a host that are not blank.
  if (isBlank(user) || std::strlen(user) > kMaxCredential) return false;
  if (host == nullptr) host = firstQuery(*this, kHostNames);
  if (isBlank(host) || std::strlen(host) > kMaxHost) return false;
  if (!showsHostname()) host = kLocalHost;
  // 5. Password and port.
  const char* password = firstQuery(*this, kPasswordNames);
  if (password == nullptr) password = "";
  if (std::strlen(password) > kMaxCredential) return false;
  unsigned long port = GetQueryNum("portnum", 0);
  if (port == 0 || port > kMaxPort) port = GetQueryNum("port", kDefaultPort);
  if (port == 0 || port > kMaxPort) port = kDefaultPort;
  // 6. The login; its outcome shows on the page the redirect leads to.
  if (session_P != nullptr) session_P->SetRememberedHost(host);
  if (manager_P != nullptr && session_P != nullptr &&
      ConnectLocked(host, user, password, port) == KEST_CONNECT_OK && response_P != nullptr) {
    response_P->RenewSessionKey();
  }
  return true;
}

void KestFullContent_C::InitFontSize(const char* text, KestFontSize_S& font) {
  if (text == nullptr) return;
  uint32_t values[3];
  const char* p = text;
  for (int i = 0; i < 3; ++i) {
    if (!readCount(p, values[i])) return;
    if (i < 2) {
      // Anything may follow a number up to its comma.
      p = std::strchr(p, ',');
      if (p == nullptr) return;
      ++p;
    }
  }
  if (values[0] < kMinPoints || values[0] > kMaxPoints) return;
  for (int i = 1; i < 3; ++i) {
    if (values[i] < kMinHeight || values[i] > kMaxHeight) return;
  }
  for (int i = 0; i < 3; ++i) font.values[i] = values[i];
}

bool KestFullContent_C::CheckFontSizes() {
  const char* standard = GetQueryStr("stdfont", nullptr);
  if (standard == nullptr) return false;
  InitFontSize(standard, session_P->standardFont);
  InitFontSize(GetQueryStr("smallfont", nullptr), session_P->smallFont);
  InitFontSize(GetQueryStr("largefont", nullptr), session_P->largeFont);
  InitFontSize(GetQueryStr("btnfont", nullptr), session_P->buttonFont);
  return true;
}

void KestFullContent_C::RtnFontSizePage(VStream_C& s) {
  s << html << head << title << ResourceID_C(T::kTitle) << -title;
  RtnRefJS(s, "basic.js");
  RtnRefJS(s, "font.js");
  s << -head;
  NewLine(s) << body << onload("Init()") << bgcolor(0xffffff);
  NewLine(s) << "<div id='fontDiv' style='position: absolute; left: 0px; top: 0px; visibility: hidden;'>";
  NewLine(s) << tdiv << streamProperties.PageName_P() << -tdiv;
  NewLine(s) << tdiv;
  for (unsigned size = kLargestSample; size >= kSmallestSample; --size) {
    NewLine(s) << "<div style='font-family: arial, sans-serif; font-size: " << size << "pt;'>Testing</div>";
  }
  s << -tdiv;
  NewLine(s) << tdiv;
  for (unsigned size = kLargestSample; size >= kSmallestSample; --size) {
    NewLine(s) << "<div style='font-family: arial, sans-serif; font-weight: bold; font-size: " << size
               << "pt;'>Testing</div>";
  }
  s << -tdiv;
  NewLine(s) << -tdiv;
  NewLine(s) << -body << -html;
}

void KestFullContent_C::RtnNoSessionPage(VStream_C& s) {
  s << html << head << title << ResourceID_C(T::kTitle) << -title;
  RtnRefCSS(s, "basic.css");
  s << -head;
  NewLine(s) << body << link(0x0000dd) << vlink(0x0000dd) << alink(0x0000dd) << bgcolor(0xffffff);
  NewLine(s) << p << bold << ResourceID_C(T::kNoCookies) << -bold << -p;
  NewLine(s) << p << ResourceID_C(T::kNoCookiesHelp) << -p;
  NewLine(s) << "<p class='stdTextS'><a href='" << streamProperties.PageName_P() << "'>" << ResourceID_C(T::kRestart)
             << "</a></p>";
  NewLine(s) << -body << -html;
}

namespace {

// What the login form posted, checked.
struct LoginForm_S {
  const char* host = nullptr;  // null when refused
  const char* user = nullptr;
  const char* password = nullptr;
  unsigned long port = 0;
  unsigned marks = 0;
  int status = -1;  // of the login, -1 when none was tried
};

}  // namespace

void KestFullContent_C::RtnLoginPage(VStream_C& s) {
  // 1. A posted form logs in when every field is usable.
  LoginForm_S form;
  const bool posted = request_P->FormVars().NumEntries() > 0;
  if (posted) {
    form.host = GetFormStr("hostname", nullptr);
    if (isBlank(form.host) || std::strlen(form.host) > kMaxHost) {
      form.host = nullptr;
      form.marks |= kMarkHost;
    }
    form.user = GetFormStr("username", nullptr);
    if (isBlank(form.user) || std::strlen(form.user) > kMaxCredential) {
      form.user = nullptr;
      form.marks |= kMarkUser;
    }
    form.password = GetFormStr("password", "");
    if (std::strlen(form.password) > kMaxCredential) {
      form.password = nullptr;
      form.marks |= kMarkPassword;
    }
    form.port = GetFormNum("portnum", 0);
    if (form.port == 0 || form.port > kMaxPort) form.marks |= kMarkPort;
    if (form.marks == 0) {
      if (!showsHostname()) form.host = kLocalHost;
      form.status = manager_P != nullptr ? ConnectLocked(form.host, form.user, form.password, form.port)
                                         : KEST_CONNECT_NO_HANDLER;
      if (form.status == KEST_CONNECT_OK) {
        if (response_P != nullptr) response_P->RenewSessionKey();
        return RtnRedirectResponse(s, false);
      }
    }
  }
  // 2. The page.
  s << html << head << title << ResourceID_C(T::kTitle) << -title;
  RtnMetaParams(s);
  RtnRefJS(s, "basic.js");
  RtnRefJS(s, "login.js");
  RtnRefCSS(s, "basic.css");
  RtnRefCSS(s, "login.css");
  s << -head;
  NewLine(s) << body << onkeypress("return hKeyPress(event);") << onload("Init()") << bgcolor(0xffffff);
  indent += indentStep;
  NewLine(s) << tdiv << id("loginDiv");
  NewLine(s) << "<img border='0px' class='absS' src='" << streamProperties.PageName_P() << "/images/login-bkgd"
             << ".png'>";
  NewLine(s) << "<form method='post' action='";
  {
    // The address is built apart and written as attribute text.
    scratch.Discard();
    RtnApplicationUrl(scratch);
    scratch.Terminate();
    s << attrtext(scratch.Buffer_P());
  }
  s << "' target='_top' id='loginForm' name='loginForm'>";
  if (!showsHostname()) NewLine(s) << "<input type='hidden' name='hostname' value='" << kLocalHost << "'>";
  const unsigned long servicePort = manager_P != nullptr ? manager_P->DefaultPort() : kDefaultPort;
  NewLine(s) << "<input type='hidden' name='portnum' value='" << servicePort << "'>";
  NewLine(s) << table << id("loginTable") << cellpadding(2, "") << cellspacing(0, "") << border(0, "");
  NewLine(s) << tr << td << colspan(2) << ResourceID_C(T::kLoginPrompt) << -td << -tr;
  if (showsHostname()) {
    const char* shown = form.host;
    if (shown == nullptr && session_P != nullptr && session_P->RememberedHost_P()[0] != '\0') {
      shown = session_P->RememberedHost_P();
    }
    if (shown == nullptr) shown = request_P->ServerName_P();
    NewLine(s) << tr << td << ResourceID_C(T::kHostLabel) << -td << td
               << "<input type='text' name='hostname' maxlength='127' size='20' tabindex='1' value='"
               << attrtext(shown) << "'>" << -td << -tr;
  }
  NewLine(s) << tr << td << ResourceID_C(T::kUserLabel) << -td << td
             << "<input type='text' name='username' maxlength='31' size='20' tabindex='2'";
  if (form.user != nullptr) s << " value='" << attrtext(form.user) << "'";
  s << ">" << -td << -tr;
  // The password is never written back.
  NewLine(s) << tr << td << ResourceID_C(T::kPasswordLabel) << -td << td
             << "<input type='password' name='password' maxlength='31' size='20' tabindex='3'>" << -td << -tr;
  buttonParams.Reset(ResourceID_C(T::kLoginButton), ResourceID_C(0));
  buttonParams.onClick = "SubmitLogin(event);";
  buttonParams.cls = "relS";
  buttonParams.id = "loginBtn";
  NewLine(s) << tr << td << colspan(2) << btnStdRound(&buttonParams) << -td << -tr;
  if (form.marks != 0) {
    NewLine(s) << tr << td << colspan(3) << "<span class='loginRedS'>" << ResourceID_C(T::kMissingFields) << ":&nbsp";
    const char* separator = "";
    for (const FieldMark_S& field : kFieldMarks) {
      if ((form.marks & field.mark) == 0) continue;
      s << separator << ResourceID_C(field.text);
      separator = ",&nbsp;";
    }
    s << "</span>" << -td << -tr;
  } else if (form.status > 0) {
    NewLine(s) << tr << td << colspan(3) << "<span class='loginRedS'>" << ResourceID_C(T::kLoginFailed) << ":&nbsp";
    switch (form.status) {
      case KEST_CONNECT_REFUSED:
        s << ResourceID_C(T::kBadCredentials);
        break;
      case KEST_CONNECT_FAILED:
        s << ResourceID_C(T::kNoConnection);
        if (form.host != nullptr) s << " (" << htmltext(form.host) << ")";
        break;
      case KEST_CONNECT_NO_CONFIG:
        s << ResourceID_C(T::kNoConfiguration);
        break;
      default:
        s << ResourceID_C(T::kUnexpectedFailure);
    }
    s << "</span>" << -td << -tr;
  }
  NewLine(s) << -table;
  NewLine(s) << tdiv << id("waitMsg") << bold << ResourceID_C(T::kLoggingIn) << br << ResourceID_C(T::kPleaseWait)
             << "..." << -bold << -tdiv;
  NewLine(s) << "</form>";
  indent -= indentStep;
  NewLine(s) << -tdiv;
  NewLine(s) << -body << -html;
}
