// The diagnostic content: log in from a plain form or the query, then the
// connected system's configuration as lines of text; and the indented
// function trace.
#include "debug-content.h"

#include <atomic>
#include <cstdlib>
#include <cstring>
#include <string>

#include "app-links.h"
#include "authentication.h"
#include "browser-application.h"
#include "channel.h"
#include "controller.h"
#include "debug-stream.h"
#include "device.h"
#include "html-markup.h"
#include "kest-manager.h"
#include "kest-system.h"
#include "kest.h"
#include "page-texts.h"
#include "segment.h"
#include "string-utils.h"

namespace {

using namespace HtmlMarkup_NS;
using VStream_NS::attrtext;
using VStream_NS::htmltext;

constexpr int kDepthStep = 4;
constexpr size_t kMaxCredential = 31;  // characters of a user name or password
constexpr size_t kMaxHost = 127;

std::atomic<int> traceDepth{0};

// The query's names of each login value, in order of preference.
constexpr const char* kSystemNames[] = {"sys", "server", "system"};
constexpr const char* kUserNames[] = {"user", "username"};
constexpr const char* kPasswordNames[] = {"pwd", "pass", "password"};
constexpr const char* kPortNames[] = {"port", "portnum"};
constexpr const char* kLogoutNames[] = {"logout", "logoff", "quit", "exit", "disconnect"};

template <size_t N>
const char* firstQuery(BrowserRequest_C* request, const char* const (&names)[N]) {
  for (const char* name : names) {
    if (const char* value = KestFindQueryVar(request, name)) return value;
  }
  return nullptr;
}

// A text too long for the credentials is refused as if it were missing.
const char* credential(const char* text) {
  return text != nullptr && std::strlen(text) <= kMaxCredential ? text : nullptr;
}

bool differs(const char* given, const char* current) {
  return given != nullptr && std::strcmp(given, current != nullptr ? current : "") != 0;
}

struct ReasonList_S {
  const char* lead;
  const char* const* reasons;
  size_t count;
};

constexpr const char* kNoNetworkReasons[] = {
    "The system is not powered on.",
    "A mistake was made entering the system name.",
    "The network topology does not permit a connection to the system from your current location.",
    "The Velmora remote communication software is not running on the system.",
    "The Velmora remote communication software is listening on a different port number than specified.",
};
constexpr const char* kNoConfigReasons[] = {
    "The middleware is not running.",
    "An unexpected operating system error occurred.",
    "An unexpected hardware I/O error occurred.",
    "The network connection was lost.",
};

void writeReasons(VStream_C& s, const char* lead, const char* system, const char* const* reasons, size_t count) {
  s << p << lead << htmltext(system) << -p << p << "Possible reasons include: " << -p << ul;
  for (size_t i = 0; i < count; ++i) s << li << reasons[i] << -li;
  s << -ul;
}

void writeSpaces(std::string& line, int count) { line.append(size_t(count > 0 ? count : 0), ' '); }

}  // namespace

KestDebugContent_C::~KestDebugContent_C() = default;

void DebugFnStart(const char* name) {
  const int depth = traceDepth.fetch_add(kDepthStep);
  DebugStream_C* debug = KestAppLinks_C::Debug_P();
  if (debug == nullptr) return;
  std::string lead;
  writeSpaces(lead, depth);
  debug->printf(KestAppLinks_C::kTraceType, "%s%s() - start", lead.c_str(), name);
}

void DebugFnEnd(const char* name) {
  int depth = traceDepth.load();
  while (depth > 0 && !traceDepth.compare_exchange_weak(depth, depth - kDepthStep)) {
  }
  depth = depth > 0 ? depth - kDepthStep : 0;
  DebugStream_C* debug = KestAppLinks_C::Debug_P();
  if (debug == nullptr) return;
  std::string lead;
  writeSpaces(lead, depth);
  debug->printf(KestAppLinks_C::kTraceType, "%s%s() - end", lead.c_str(), name);
}

int DebugFnDepth() { return traceDepth.load(); }

void KestDebugContent_C::RtnContent(VStream_C& s) {
  // Ports, ids and sizes are written without thousands separators.
  s << VStream_NS::no1000sep;
  s << html << head << title << nbsp << nbsp << nbsp << ResourceID_C(KestText_NS::kTitle) << -title << -head;
  s << body << bgcolor(0xffffff);
  if (HandleLoginRequest(s) == 0) {
    if (system_P == nullptr) {
      RtnLoginForm(s, kDefaultPort, "", "", "");
    } else {
      RtnSysConfig(s);
    }
  }
  RtnDebugInfo(s);
  s << -body << -html;
}

int KestDebugContent_C::HandleLoginRequest(VStream_C& s) {
  // 1. Posted values first, the query's for what is still missing.
  const char* system = KestFindFormVar(request_P, "sysname");
  const char* user = KestFindFormVar(request_P, "username");
  const char* password = KestFindFormVar(request_P, "password");
  const char* portText = KestFindFormVar(request_P, "portnum");
  bool logout = KestFindFormVar(request_P, "logout") != nullptr;
  if (system == nullptr) system = firstQuery(request_P, kSystemNames);
  if (user == nullptr) user = firstQuery(request_P, kUserNames);
  if (password == nullptr) password = firstQuery(request_P, kPasswordNames);
  if (portText == nullptr) portText = firstQuery(request_P, kPortNames);
  if (!logout) logout = firstQuery(request_P, kLogoutNames) != nullptr;
  const unsigned long port = portText != nullptr ? std::strtoul(portText, nullptr, 10) : kDefaultPort;
  // 2. Whether to connect.
  bool connect = false;
  if (system_P == nullptr) {
    connect = system != nullptr;
  } else {
    const KestAuthentication_C* auth = system_P->Authentication_P();
    connect = differs(system, system_P->Name_P()) || (auth != nullptr && differs(user, auth->UserName_P())) ||
              port != system_P->Port();
    if (system == nullptr) system = system_P->Name_P();
    if (user == nullptr && auth != nullptr) user = auth->UserName_P();
    if (password == nullptr && auth != nullptr) password = auth->Password_P();
  }
  // 3. No connection asked for.
  if (!connect) {
    if (!logout || manager_P == nullptr) return 0;
    manager_P->Disconnect();
    system_P = nullptr;
    RtnLoginForm(s, port, "", "", "");
    return 1;
  }
  // 4. A blank system name.
  if (system == nullptr || *SkipToNWS(system) == '\0' || std::strlen(system) > kMaxHost) {
    s << p << "No system name specified." << -p << p << "Unable to connect to system." << -p;
    RtnLoginForm(s, port, "", "", "");
    return 1;
  }
  // 5. Credentials still missing (or too long to be any user's).
  user = credential(user);
  password = credential(password);
  if (user == nullptr || password == nullptr || manager_P == nullptr) {
    RtnLoginForm(s, port, system, "", "");
    return 1;
  }
  // 6. The login and what became of it.
  const KestApplication_C* app = KestApplication_C::kestApp_P;
  const char* host = app != nullptr && !app->ShowHostname() ? "127.0.0.1" : system;
  const int result = manager_P->Connect(host, user, password, port, KEST_TRANSPORT_REMOTE, KEST_ACCESS_FULL);
  system_P = manager_P->CurrentSystem_P();
  switch (result) {
    case KEST_CONNECT_OK:
      RtnSysConfig(s);
      break;
    case KEST_CONNECT_REFUSED:
      s << p << "Invalid username or password" << -p << p << "Unable to login to: " << htmltext(system) << -p;
      RtnLoginForm(s, port, system, "", "");
      break;
    case KEST_CONNECT_FAILED:
      writeReasons(s, "Unable to establish a network connection with: ", system, kNoNetworkReasons,
                   sizeof kNoNetworkReasons / sizeof kNoNetworkReasons[0]);
      RtnLoginForm(s, port, system, user, "");
      break;
    case KEST_CONNECT_NO_CONFIG:
      writeReasons(s, "An error occurred attempting to retrieve the system configuration from middleware on: ", system,
                   kNoConfigReasons, sizeof kNoConfigReasons / sizeof kNoConfigReasons[0]);
      RtnLoginForm(s, port, system, user, "");
      break;
    default:
      s << p << "Unexpected error during connection attempt to: " << htmltext(system) << -p << p << "Error code: 0x";
      s.SetHexPrefixChar(0, 0);
      s << VStream_NS::base16 << (unsigned long)(unsigned)result << VStream_NS::base10 << -p;
      s.SetHexPrefixChar(0, '0');
      RtnLoginForm(s, port, system, user, "");
  }
  return 1;
}

void KestDebugContent_C::RtnLoginForm(VStream_C& s, unsigned long port, const char* system, const char* user,
                                      const char*) {
  s << "<form method='post'>" << table;
  s << tr << td << "System name:" << -td << td << "<input type='text' name='sysname' value='" << attrtext(system)
    << "'>" << -td << td << "&nbsp;port #:" << -td << td << "<input type='text' name='portnum' value='" << port
    << "'>" << -td << -tr;
  s << tr << td << "Username:" << -td << td << "<input type='text' name='username' value='" << attrtext(user) << "'>"
    << -td << -tr;
  s << tr << td << "Password:" << -td << td << "<input type='password' name='password' value=''>" << -td << -tr;
  s << tr << td << "<input type='submit' value='Login'>" << -td << -tr << -table << "</form>";
}

void KestDebugContent_C::RtnSysConfig(VStream_C& s) {
  if (system_P == nullptr) return;
  const char* page = KestStreamProperties_C::Of(s) != nullptr ? KestStreamProperties_C::Of(s)->PageName_P() : "";
  s << p << "System: " << htmltext(system_P->Name_P()) << " <a href='" << page << "?logout'>Logout</a>" << -p;
  const PtrArray_TC<KestController_C>& controllers = system_P->Controllers();
  for (long c = 0; c < long(controllers.NumEntries()); ++c) {
    const KestController_C* controller = controllers[c];
    s << p << "Controller " << (unsigned long)controller->ControllerNum();
    if (controller->IsCacheSupport()) s << "&nbsp;Cache";
    s << -p << p << "Logical Devices:" << -p;
    const PtrArray_TC<KestDevice_C>& logical = controller->LogDevices();
    if (logical.NumEntries() == 0) s << p << "none" << -p;
    for (long d = 0; d < long(logical.NumEntries()); ++d) RtnDevice(s, logical[d]);
    const PtrArray_TC<KestChannel_C>& channels = controller->Channels();
    for (long k = 0; k < long(channels.NumEntries()); ++k) {
      const KestChannel_C* channel = channels[k];
      const unsigned long count = channel->Devices().NumEntries();
      s << p << "Channel&nbsp;" << (unsigned long)channel->ChannelNum() << ' ';
      RtnPower1024(s, channel->MaxTransferRate());
      s << "/s&nbsp;(" << count << (count == 1 ? " device" : " devices") << ")" << -p;
      if (count == 0) s << p << "no devices." << -p;
      for (long d = 0; d < long(count); ++d) RtnDevice(s, channel->Devices()[d]);
    }
  }
}

void KestDebugContent_C::RtnDevice(VStream_C& s, KestDevice_C* device) {
  s << p << htmltext(device->Name_P()) << ",&nbsp;" << htmltext(device->Product_P()) << ",&nbsp;";
  RtnPower1024(s, device->Size() * 512);
  if (device->IsLogical()) s << ",&nbsp; stripeSize=" << (unsigned long long)device->StripeSize();
  s << ",&nbsp;id=" << (unsigned long)device->ObjectId() << -p;
  if (device->IsLogical()) {
    const PtrArray_TC<KestSegment_C>& components = device->Components();
    s << p << "Components&nbsp;(" << (unsigned long)components.NumEntries() << ")" << -p;
    for (long i = 0; i < long(components.NumEntries()); ++i) {
      s << p << (unsigned long long)components[i]->StartBlock() << "&nbsp;-&nbsp;"
        << (unsigned long long)(components[i]->StartBlock() + components[i]->BlockCount()) << -p;
    }
  }
  const PtrArray_TC<KestComputedSegment_C>& segments = device->DisplaySegments();
  s << p << "Segments&nbsp;(" << (unsigned long)segments.NumEntries() << ")" << -p;
  for (long i = 0; i < long(segments.NumEntries()); ++i) {
    const KestComputedSegment_C* segment = segments[i];
    switch (segment->SegmentType()) {
      case KEST_SEG_FREE:
        s << "Free:&nbsp;";
        break;
      case KEST_SEG_MEMBER:
        s << "Used:&nbsp;";
        break;
      case KEST_SEG_RESERVED:
        s << "Rsvd:&nbsp;";
        break;
      default:
        s << "????:&nbsp;";
    }
    s << (unsigned long long)segment->StartBlock() << "&nbsp;-&nbsp;"
      << (unsigned long long)(segment->StartBlock() + segment->BlockCount()) << br;
  }
}

void KestDebugContent_C::RtnDebugInfo(VStream_C& s) {
  const char* agent = request_P->GetHeader("HTTP_USER_AGENT");
  const char* language = request_P->GetHeader("HTTP_ACCEPT_LANGUAGE");
  const uint32_t kind = response_P != nullptr ? response_P->BrowserKind() : 0;
  const char* browser = "Unknown";
  if (kind == KestResponse_C::kIe4Browser) browser = "Internet Explorer 4.0 or higher";
  if (kind == KestResponse_C::kNetscape47Browser) browser = "Netscape 4.7x";
  if (kind == KestResponse_C::kGeckoBrowser) browser = "Netscape 6.x, Mozilla, or other Gecko based browser";
  s << p << bold << "Debug Info:" << -bold << br << "User Agent: " << htmltext(agent != nullptr ? agent : "") << br
    << "Accept Language: " << htmltext(language != nullptr ? language : "") << br << "Browser: " << browser << -p;
}
