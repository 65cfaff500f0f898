#include "kest.h"

#include <atomic>
#include <cstdio>
#include <cstring>
#include <new>
#include <string>

#include "app-links.h"
#include "clock.h"
#include "debug-stream.h"
#include "exceptions.h"
#include "html-markup.h"
#include "install.h"
#include "intra-process-mutex.h"
#include "kest-handler.h"
#include "kest-manager.h"
#include "kest-system.h"
#include "language.h"
#include "language_db.h"
#include "string-utils.h"
#include "tvm-handler.h"
#include "vstream.h"

namespace {

constexpr unsigned long kDebugErrorType = 25;  // the module's message type for its trace and errors
// Longest a background job runs: its operation waits 30 rounds of a second
// for its event, and a few more for the service.
constexpr int64_t kJobsEndWaitMs = 40000;

// The back end of a session made without a factory: the service-backed
// handler, which reaches the storage service through zelpd. When it cannot
// be made (no event text database in the data directory) the session gets
// none, and a login reports that no handler is attached, rather than the
// failure escaping the session's opening.
KestHandler_C* defaultHandler() {
  try {
    return new KestTvmHandler_C;
  } catch (const EventMessageError_C& e) {
    if (DebugStream_C* debug = KestAppLinks_C::Debug_P()) {
      debug->printf(kDebugErrorType, "Cannot make the service handler: the event text database fails (kind %d, number %s)",
                    static_cast<int>(e.kind), std::to_string(e.number).c_str());
    }
  } catch (const std::bad_alloc&) {
  }
  return nullptr;
}

std::atomic<KestSession_C::HandlerFactory_F> handlerFactory{nullptr};

// The first character of an application text for en-US (with the usual
// fallback), 0 when no language has it.
char firstOfText(unsigned id) {
  try {
    const LangRes_C& text = LanguageDB_C::GetGlobalResource(Language_C("en", "US"), ResourceID_C(id));
    return text.empty() ? 0 : text[0];
  } catch (const ResourceError&) {
    return 0;
  }
}

// A switch is on when its text starts with '1'.
bool switchText(unsigned id) { return firstOfText(id) == '1'; }

bool isDigit(char c) { return c >= '0' && c <= '9'; }

// A version after a product name: an optional '/', up to two digits, then
// after a '.' up to two digits of tenths and hundredths. In hundredths.
unsigned readVersion(const char* p) {
  if (*p == '/') ++p;
  unsigned whole = 0;
  for (int n = 0; n < 2 && isDigit(*p); ++n, ++p) whole = whole * 10 + unsigned(*p - '0');
  unsigned fraction = 0;
  if (*p == '.') {
    ++p;
    if (isDigit(*p)) {
      fraction = unsigned(*p - '0') * 10;
      ++p;
      if (isDigit(*p)) fraction += unsigned(*p - '0');
    }
  }
  return whole * 100 + fraction;
}

}  // namespace

KestBrowserFacts_S KestReadAgent(const char* agent) {
  KestBrowserFacts_S facts;
  if (agent == nullptr) return facts;
  unsigned mozilla = 0;
  unsigned msie = 0;
  if (const char* at = StrIStr(agent, "mozilla")) mozilla = readVersion(at + 7);
  if (const char* at = StrIStr(agent, "msie")) msie = readVersion(SkipToNWS(at + 4));
  facts.gecko = StrIStr(agent, "gecko") != nullptr;
  facts.mozilla = mozilla / 100.0;
  facts.msie = msie / 100.0;
  if (msie >= 400) {
    facts.kind = KestResponse_C::kIe4Browser;
  } else if (mozilla >= 500 && facts.gecko) {
    facts.kind = KestResponse_C::kGeckoBrowser;
  } else if (mozilla >= 470 && mozilla < 500) {
    facts.kind = KestResponse_C::kNetscape47Browser;
  }
  return facts;
}

// ---- application ------------------------------------------------------

KestApplication_C* KestApplication_C::kestApp_P = nullptr;

KestApplication_C::KestApplication_C(DebugStream_C* debug) : debug_P(debug) { kestApp_P = this; }

KestApplication_C::~KestApplication_C() {
  // Sessions own managers whose back ends may still talk to a service.
  Shutdown();
  // A background job runs the module's code and holds a manager of a
  // session gone: it ends before the module may go.
  if (!KestWaitForJobs(kJobsEndWaitMs) && debug_P != nullptr) {
    debug_P->printf(kDebugErrorType, "Background jobs still run as the application ends%s", "", "");
  }
  if (kestApp_P == this) kestApp_P = nullptr;
}

const char* KestApplication_C::GetTempDir() { return Install_C::TempDir(); }

HttpResponse_C* KestApplication_C::AllocResponseObject() { return new (std::nothrow) KestResponse_C; }

BrowserSession_C* KestApplication_C::AllocSessionObject() { return new (std::nothrow) KestSession_C; }

void KestApplication_C::loadTexts() {
  std::string path = std::string(Install_C::ConfigDir()) + kStringDatabase;
  if (LanguageDB_C::LoadGlobalDatabase(path.c_str())) return;
  // Said once, where an operator looks, before the server serves on
  // without texts.
  std::fprintf(stderr, "kest: cannot load the text database %s\n", path.c_str());
  if (debug_P != nullptr) debug_P->printf(kDebugErrorType, "Cannot load the text database %s%s", path.c_str(), "");
  KEST_THROW(BaseException_C, "Failed to find or load the string database.");
}

void KestApplication_C::readSwitches() {
  switches = 0;
  if (switchText(kShowHostnameText)) SetShowHostname();
  if (switchText(kTechSupportTabText)) SetShowTechSupportTab();
  if (switchText(kSalesTabText)) SetShowSalesTab();
  const char redirect = firstOfText(kRedirectUrlText);
  if (redirect == '1') redirectUrl = kSecureUrls;
  if (redirect == '2') redirectUrl = kPlainUrls;
  if (switchText(kOneGoodPsuText)) SetOneGoodPsu();
  if (switchText(kNotInstalledFanOKText)) SetNotInstalledFanOK();
}

void KestApplication_C::Init() {
  BrowserApplication_C::Init();
  Install_C::Init();
  KestAppLinks_C::SetDebug(debug_P);
  loadTexts();
  readSwitches();
  // The model counts enclosure parts by two of the switches.
  if (RequireOneGoodPsu()) {
    KestAppLinks_C::SetOneGoodPsu();
  } else {
    KestAppLinks_C::ClrOneGoodPsu();
  }
  if (IsNotInstalledFanOK()) {
    KestAppLinks_C::SetNotInstalledFanOK();
  } else {
    KestAppLinks_C::ClrNotInstalledFanOK();
  }
}

// ---- session ------------------------------------------------------------

void KestSession_C::SetHandlerFactory(HandlerFactory_F factory) { handlerFactory.store(factory); }

void KestSession_C::OptionsPath(VStream_C& s) {
  s.Discard();
  s << Install_C::RootDir() << "kestopt.conf";
  s.Terminate();
}

KestSession_C::KestSession_C() {
  for (uint32_t i = 0; i < kViewStateEntries; ++i) viewState.InsertBack(0);
  optionsFile_P = File_C::Alloc();
  lock_P = IntraProcessMutex_C::Alloc();
  managerLock_P = IntraProcessMutex_C::Alloc();
  if (optionsFile_P == nullptr || lock_P == nullptr || managerLock_P == nullptr) {
    delete optionsFile_P;
    delete lock_P;
    delete managerLock_P;
    KEST_THROW(MemAllocException_C, "KestSession_C unable to allocate its lock or options file");
  }
}

KestSession_C::~KestSession_C() {
  replaceManager(nullptr);
  delete optionsFile_P;
  delete lock_P;
  delete managerLock_P;
}

void KestSession_C::replaceManager(KestManager_C* manager) {
  KestManager_C* before;
  {
    MutexGrabber_C lock(*managerLock_P);
    before = manager_P.exchange(manager);
  }
  KestManager_C::Release(before);
}

KestManager_C* KestSession_C::HoldManager() {
  MutexGrabber_C lock(*managerLock_P);
  KestManager_C* manager = manager_P.load(std::memory_order_acquire);
  if (manager != nullptr) manager->Hold();
  return manager;
}

KestManager_C* KestSession_C::newManager() {
  KestManager_C* manager = new (std::nothrow) KestManager_C;
  if (manager != nullptr) {
    HandlerFactory_F factory = handlerFactory.load();
    KestHandler_C* handler = factory != nullptr ? factory() : defaultHandler();
    if (handler != nullptr) manager->Attach(handler);
  }
  return manager;
}

void KestSession_C::Open() {
  replaceManager(newManager());
  viewState.RemoveAll();
  for (uint32_t i = 0; i < kViewStateEntries; ++i) viewState.InsertBack(0);
  viewStateFlag = 0;
  ReadOptions();
}

void KestSession_C::Close() {
  SetLoggedIn(false);
  replaceManager(nullptr);
}

bool KestSession_C::LeaveHeldManager() {
  KestManager_C* manager = Manager_P();
  if (manager == nullptr || !manager->IsHeldByJob()) return false;
  replaceManager(newManager());
  return true;
}

void KestSession_C::SetRememberedHost(const char* host) {
  std::strncpy(rememberedHost, host != nullptr ? host : "", kRememberedHostBytes - 1);
  rememberedHost[kRememberedHostBytes - 1] = '\0';
}

// ---- response -------------------------------------------------------------

KestResponse_C::KestResponse_C() {
  // A page is collected whole and sent with its length, unless the page
  // code flushes itself.
  OStream().SetNoAutoFlush();
}

KestResponse_C::~KestResponse_C() = default;

void KestResponse_C::DetectBrowser() {
  browserKind = kUnknownBrowser;
  mozillaVersion = 0;
  msieVersion = 0;
  gecko = false;
  if (forcedKind != 0) {
    browserKind = forcedKind;
    return;
  }
  BrowserRequest_C* request = BrowserRequest_P();
  const char* agent = request != nullptr ? request->GetHeader("HTTP_USER_AGENT") : nullptr;
  const KestBrowserFacts_S facts = KestReadAgent(agent);
  browserKind = facts.kind;
  mozillaVersion = facts.mozilla;
  msieVersion = facts.msie;
  gecko = facts.gecko;
}

void KestResponse_C::Use(KestContent_C* content) {
  content_P = content;
  content->SetResponse(this);
  content->SetRequest(BrowserRequest_P());
  content->SetSession(kestSession_P);
  content->SetManager(nullptr);
  content->SetSystem(nullptr);
  if (kestSession_P == nullptr) return;
  KestManager_C::Release(heldManager_P);
  heldManager_P = kestSession_P->HoldManager();
  content->SetManager(heldManager_P);
  if (heldManager_P != nullptr) content->SetSystem(heldManager_P->CurrentSystem_P());
}

void KestResponse_C::RtnContent() {
  content_P = nullptr;
  kestSession_P = dynamic_cast<KestSession_C*>(Session_P());
  if (kestSession_P == nullptr) StartSession();
  DetectBrowser();
  // The manager the request works with stays until its page is written,
  // whatever the session does with it meanwhile.
  struct Release_S {
    KestManager_C*& held;
    ~Release_S() {
      KestManager_C::Release(held);
      held = nullptr;
    }
  } release{heldManager_P};
  Use(&fullContent);
  content_P->RtnContent(OStream());
}

void KestResponse_C::RtnNoSupportPage() {
  using namespace HtmlMarkup_NS;
  VStream_C& s = OStream();
  s << html << head << title << "Velmora Kelvara Quillon" << -title << -head;
  s << body << bgcolor(0xffffff) << h2 << "Unsupported browser" << -h2;
  s << p << "This version of Velmora Kelvara Quillon supports the following browsers" << -p;
  s << ul << li << "Internet Explorer 4.0 and higher" << -li << -ul << -body << -html;
}
