// The page dispatcher: after the static files, the headers every page
// carries, then the page a browser needs first (font measurement, no
// session, login), and otherwise the document named by the first query
// pair, written under the page guard.
#include <cstring>

#include "browser-application.h"
#include "exceptions.h"
#include "html-markup.h"
#include "intra-process-mutex.h"
#include "kest-content.h"
#include "kest-manager.h"
#include "kest.h"

namespace {

constexpr const char kPageType[] = "text/html; charset=utf-8";

// How a frame answers an exception of its own writer.
enum class FrameGuard { kPage, kDetail, kData };

struct FrameRow_S {
  const char* value;                             // of the query pair frame=...
  void (KestFullContent_C::*writer)(VStream_C&);
  bool sessionLock;                              // written holding the session's mutex
  FrameGuard guard;
};

// The documents of "frame=value"; any other value is the frameset.
constexpr FrameRow_S kFrames[] = {
    {"detail", &KestFullContent_C::RtnDetailFrame, true, FrameGuard::kDetail},
    {"main", &KestFullContent_C::RtnMainRedirectFrame, false, FrameGuard::kPage},
    {"main2", &KestFullContent_C::RtnMainFrame2, true, FrameGuard::kPage},
    {"header", &KestFullContent_C::RtnHeaderFrame, false, FrameGuard::kPage},
    {"data", &KestFullContent_C::RtnDataFrame, true, FrameGuard::kData},
    {"event", &KestFullContent_C::RtnEventFrame, true, FrameGuard::kPage},
    {"test", &KestFullContent_C::RtnTestFrame, false, FrameGuard::kPage},
};

// Headers that keep a browser from caching a page. The event list alone may
// be kept.
constexpr const char* kNoCache[][2] = {
    {"Pragma", "no-cache"},
    {"Cache-Control", "private"},
    {"Cache-Control", "no-cache"},
    {"Cache-Control", "no-store"},
    {"Cache-Control", "must-revalidate"},
};

const FrameRow_S* findFrame(const char* value) {
  for (const FrameRow_S& row : kFrames) {
    if (std::strcmp(row.value, value) == 0) return &row;
  }
  return nullptr;
}

bool isNamed(const char* name, const char* a, const char* b = nullptr) {
  return std::strcmp(name, a) == 0 || (b != nullptr && std::strcmp(name, b) == 0);
}

}  // namespace

VStream_C& KestFullContent_C::NewLine(VStream_C& s) { return s << Markup_NS::nl << Markup_NS::sp(indent); }

void KestFullContent_C::RtnContent(VStream_C& s) {
  // 1-3. Number format, page properties and decimal characters. A page
  //      object used without a response (the static files alone) finds the
  //      session's look through the request.
  const KestSessionLook_C* look = session_P;
  if (look == nullptr && request_P != nullptr) look = dynamic_cast<const KestSessionLook_C*>(request_P->Session_P());
  PrepareStreams(s, look);
  // 4. Static files.
  if (RtnStaticPath(s)) return;
  // 5. Headers of every page.
  StringPairArray_C& query = request_P->QueryVars();
  const char* firstName = query.NumEntries() > 0 ? query.names[0] : nullptr;
  HttpResponse_C* response = HttpResponse_P();
  response->SetContentType(kPageType);
  response->AddHeader("Expires", "0");
  if (firstName == nullptr || std::strcmp(query.values[0], "event") != 0) {
    for (const auto& header : kNoCache) response->AddHeader(header[0], header[1]);
  }
  // 6. No session: the cookie did not come back (yet).
  if (session_P == nullptr) {
    if (firstName == nullptr) return RtnFontSizePage(s);
    if (isNamed(firstName, "stdfont", "echo")) return RtnNoSessionPage(s);
    if (CheckQueryLogin()) return RtnRedirectResponse(s, true);
    return RtnFontSizePage(s);
  }
  // 7. A session that must measure its fonts or log in first.
  const bool unmeasured = session_P->standardFont.values[0] == 0;
  if (CheckQueryLogin()) {
    if (session_P->standardFont.values[0] == 0) return RtnFontSizePage(s);
    return RtnRedirectResponse(s, false);
  }
  if (CheckFontSizes()) return RtnRedirectResponse(s, false);
  if (unmeasured) return RtnFontSizePage(s);
  if (manager_P == nullptr || system_P == nullptr) return RtnLoginPage(s);
  // The session's other requests read it meanwhile: only a host to forget
  // is written over.
  if (session_P->RememberedHost_P()[0] != '\0') session_P->SetRememberedHost("");
  // 8. The document the query names.
  RtnGuardedFrame(s);
}

void KestFullContent_C::RtnGuardedFrame(VStream_C& s) {
  const uint32_t startIndent = indent;
  // Whatever the failed writer had written goes; the error page is an HTML
  // page whatever the frame's own type was.
  auto recover = [&] {
    indent = startIndent;
    s.Discard();
    HttpResponse_P()->SetStatusCode(200);
    HttpResponse_P()->SetContentType(kPageType);
  };
  try {
    RtnFrame(s);
  } catch (const BaseException_C& e) {
    recover();
    RtnErrorPage(s, &e);
  } catch (...) {
    recover();
    RtnErrorPage(s, nullptr);
  }
}

void KestFullContent_C::RtnFrame(VStream_C& s) {
  StringPairArray_C& query = request_P->QueryVars();
  const char* name = query.NumEntries() > 0 ? query.names[0] : "";
  if (isNamed(name, "logout", "logoff")) return RtnLogout(s);
  const FrameRow_S* row = std::strcmp(name, "frame") == 0 ? findFrame(query.values[0]) : nullptr;
  if (row == nullptr) return RtnTopPage(s);
  // The mutex is released on every way out, an exception included.
  IntraProcessMutex_C* lock = row->sessionLock ? &session_P->Lock() : nullptr;
  if (lock != nullptr) lock->Obtain();
  struct Release_S {
    IntraProcessMutex_C* lock;
    ~Release_S() {
      if (lock != nullptr) lock->Release();
    }
  } release{lock};
  if (row->guard == FrameGuard::kPage) return (this->*row->writer)(s);
  const uint32_t startIndent = indent;
  try {
    (this->*row->writer)(s);
  } catch (const BaseException_C& e) {
    indent = startIndent;
    s.Discard();
    if (row->guard == FrameGuard::kDetail) return RtnErrorDetailFrame(s, &e);
    RtnErrorDataFrame(s);
  } catch (...) {
    indent = startIndent;
    s.Discard();
    if (row->guard == FrameGuard::kDetail) return RtnErrorDetailFrame(s, nullptr);
    RtnErrorDataFrame(s);
  }
}

void KestFullContent_C::RtnLogout(VStream_C& s) {
  // The other frames of the session read the model that this deletes.
  MutexGrabber_C lock(session_P->Lock());
  // A running background job keeps the manager, connection and model it
  // works with; the session goes on with a new manager.
  if (!session_P->LeaveHeldManager()) manager_P->Disconnect();
  manager_P = session_P->Manager_P();
  session_P->SetLoggedIn(false);
  system_P = nullptr;
  RtnRedirectResponse(s, false);
  ByValArray_TC<unsigned long>& viewState = session_P->ViewState();
  for (long i = 0; i < long(viewState.NumEntries()); ++i) viewState[i] = 0;
}
