#include "browser-application.h"

#include <sys/random.h>

#include <cerrno>
#include <cstdio>
#include <cstring>

#include "clock.h"
#include "exceptions.h"
#include "string-utils.h"

namespace {

constexpr int kKeyAttempts = 10;              // tries to find a key no session holds
constexpr unsigned kLetterBytes = 26 * 9;     // random bytes below this map evenly onto the letters
constexpr int kCounterPositions[] = {1, 3, 5, 7, 9};  // key positions of the counter letters
constexpr int kCookieBytes = 128;             // "name=" and a key

bool isKeyLetter(char c) { return c >= 'a' && c <= 'z'; }

unsigned long idleSeconds(time_t now, time_t lastAccess) {
  return static_cast<unsigned long>(now - lastAccess);
}

// Random bytes from the system's source; a failure throws rather than make a
// guessable key.
void randomBytes(unsigned char* bytes, size_t count) {
  size_t got = 0;
  while (got < count) {
    const ssize_t n = getrandom(bytes + got, count - got, 0);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) KEST_THROW(BaseException_C, "No random source for session keys");
    got += size_t(n);
  }
}

// A letter a-z, each equally likely.
char randomLetter() {
  unsigned char b;
  do {
    randomBytes(&b, 1);
  } while (b >= kLetterBytes);
  return char('a' + b % 26);
}

// The value of a cookie of that exact name in a Cookie header, or null.
const char* findCookie(const char* header, const char* name) {
  const size_t nameLength = std::strlen(name);
  for (const char* p = header; (p = std::strstr(p, name)) != nullptr; p += nameLength) {
    const bool startsCookie = p == header || p[-1] == ';' || IsWhiteSpace(p[-1]);
    const char* after = SkipToNWS(p + nameLength);
    if (startsCookie && *after == '=') return after + 1;
  }
  return nullptr;
}

}  // namespace

BrowserSession_C::BrowserSession_C() : lastAccess(clk::now()) {}

void BrowserSession_C::SetSessionKey(const char* text) {
  std::strncpy(key, text, kSessionKeyLetters);
  key[kSessionKeyLetters] = '\0';
}

void BrowserSession_C::UpdateLastAccess() { lastAccess = clk::now(); }

BrowserApplication_C* BrowserApplication_C::browserApp_P = nullptr;

BrowserApplication_C::BrowserApplication_C() : sessions(64, 64), issuedKeys(0, 32 * sizeof(IssuedSessionKey_S)) {
  browserApp_P = this;
}

BrowserApplication_C::~BrowserApplication_C() {
  deleteAllSessions();
  if (browserApp_P == this) browserApp_P = nullptr;
}

HttpRequest_C* BrowserApplication_C::AllocRequestObject() { return new BrowserRequest_C; }

void BrowserApplication_C::deleteAllSessions() {
  for (long i = 0; i < long(sessions.NumEntries()); ++i) {
    sessions[i]->Close();
    delete sessions[i];
  }
  sessions.RemoveAll();
  issuedKeys.RemoveAll();
}

void BrowserApplication_C::Shutdown() {
  deleteAllSessions();
  HttpApplication_C::Shutdown();
}

bool BrowserApplication_C::takeIssuedKey(const char* key, time_t now) {
  bool found = false;
  for (long i = long(issuedKeys.NumEntries()) - 1; i >= 0; --i) {
    const IssuedSessionKey_S& issued = issuedKeys[i];
    // A key not brought back within the expiration time lapses.
    const bool lapsed = idleSeconds(now, issued.issued) > GetSessionExpiration();
    const bool match = std::strcmp(issued.key, key) == 0;
    if (match && !lapsed) found = true;
    if (match || lapsed) issuedKeys.Remove(i);
  }
  return found;
}

void BrowserApplication_C::RecordIssuedKey(const char* key) {
  if (issuedKeys.NumEntries() >= kMaxIssuedKeys) issuedKeys.Remove(0);
  IssuedSessionKey_S issued{};
  std::strncpy(issued.key, key, kSessionKeyLetters);
  issued.issued = clk::now();
  issuedKeys.InsertBack(issued);
}

BrowserSession_C* BrowserApplication_C::openSession(const char* key, time_t now) {
  // 1. Over the threshold: take over the first expired session.
  if (sessions.NumEntries() > GetMaxNumSessions()) {
    for (long i = 0; i < long(sessions.NumEntries()); ++i) {
      BrowserSession_C* s = sessions[i];
      if (s->LastAccess() < now && idleSeconds(now, s->LastAccess()) > GetSessionExpiration()) {
        s->Close();
        s->SetSessionKey(key);
        s->Open();
        return s;
      }
    }
  }
  // 2. Otherwise a new one.
  BrowserSession_C* s = AllocSessionObject();
  if (s == nullptr) KEST_THROW(MemAllocException_C, "BrowserApplication_C unable to allocate a session");
  sessions.InsertBack(s);
  s->SetSessionKey(key);
  s->Open();
  return s;
}

BrowserSession_C* BrowserApplication_C::GetSessionObject(const char* key) {
  if (key == nullptr) KEST_THROW(InvalidParamException_C, "GetSessionObject() received a NULL session key");
  const time_t now = clk::now();
  for (long i = 0; i < long(sessions.NumEntries()); ++i) {
    BrowserSession_C* s = sessions[i];
    if (std::strcmp(s->SessionKey_P(), key) != 0) continue;
    if (IsStrictExpiration() && idleSeconds(now, s->LastAccess()) > GetSessionExpiration()) {
      s->Close();
      s->Open();
    }
    return s;
  }
  if (!takeIssuedKey(key, now)) return nullptr;
  return openSession(key, now);
}

void BrowserApplication_C::ReleaseSessionObject(BrowserSession_C* session) { session->UpdateLastAccess(); }

bool BrowserApplication_C::IsUniqueSessionKey(const char* key) {
  for (long i = 0; i < long(sessions.NumEntries()); ++i) {
    if (std::strcmp(sessions[i]->SessionKey_P(), key) == 0) return false;
  }
  for (long i = 0; i < long(issuedKeys.NumEntries()); ++i) {
    if (std::strcmp(issuedKeys[i].key, key) == 0) return false;
  }
  return true;
}

BrowserRequest_C::BrowserRequest_C() : queryVars(32, 32) {}

void BrowserRequest_C::ExclusiveInit() {
  HttpRequest_C::ExclusiveInit();
  browserResponse_P = static_cast<BrowserResponse_C*>(response_P);
  browserResponse_P->SetBrowserRequest(this);
  session_P = nullptr;
  BrowserApplication_C* app = BrowserApplication_C::browserApp_P;
  const char* header = GetHeader("HTTP_COOKIE");
  const char* value = header != nullptr ? findCookie(header, app->GetSessionCookieName()) : nullptr;
  if (value != nullptr) {
    char key[kSessionKeyLetters + 1] = {};
    int n = 0;
    while (n < kSessionKeyLetters && isKeyLetter(value[n])) {
      key[n] = value[n];
      ++n;
    }
    if (n == kSessionKeyLetters) session_P = app->GetSessionObject(key);
  }
  browserResponse_P->SetSession(session_P);
}

void BrowserRequest_C::ExclusiveFinish() {
  if (session_P != nullptr) BrowserApplication_C::browserApp_P->ReleaseSessionObject(session_P);
  session_P = nullptr;
  HttpRequest_C::ExclusiveFinish();
}

void BrowserRequest_C::Init() {
  HttpRequest_C::Init();
  queryVars.RemoveAll();
  formVars.Finish();
  ParseQueryString();
  formVars.Get(interface_P, this);
}

void BrowserRequest_C::Finish() {
  queryVars.RemoveAll();
  formVars.Finish();
  HttpRequest_C::Finish();
}

void BrowserRequest_C::ParseQueryString() {
  queryVars.RemoveAll();
  queryVars.InsertBack("", "");
  bool inValue = false;
  auto put = [&](char c) {
    if (inValue) {
      queryVars.values.CharCatBack(c);
    } else {
      queryVars.names.CharCatBack(c);
    }
  };
  for (const char* p = queryString_P; *p != '\0'; ++p) {
    switch (*p) {
      case '&':
        queryVars.InsertBack("", "");
        inValue = false;
        break;
      case '=':
        inValue = true;  // a further '=' is dropped
        break;
      case '+':
        put(' ');
        break;
      case '%': {
        // Never past the end: missing digits count as 0 and end the text.
        const int hi = p[1] != '\0' ? HexCharToInt(p[1]) : 0;
        const int lo = p[1] != '\0' && p[2] != '\0' ? HexCharToInt(p[2]) : 0;
        const char byte = char(hi * 16 + lo);
        if (byte != 0) put(byte);
        if (p[1] == '\0' || p[2] == '\0') {
          p = queryString_P + std::strlen(queryString_P) - 1;
        } else {
          p += 2;
        }
        break;
      }
      default:
        put(*p);
    }
  }
  if (queryVars.names[queryVars.LastIndex()][0] == '\0') queryVars.RemoveBack();
}

BrowserResponse_C::BrowserResponse_C() = default;

void BrowserResponse_C::Init() {
  HttpResponse_C::Init();
  SetContentType("text/html");
  if (session_P == nullptr) return;
  char cookie[kCookieBytes];
  std::snprintf(cookie, sizeof cookie, "%s=%s", BrowserApplication_C::browserApp_P->GetSessionCookieName(),
                session_P->SessionKey_P());
  AddHeader("Set-Cookie", cookie);
}

void BrowserResponse_C::IncSessionCounter() {
  for (int i = 0; i < 5; ++i) {
    if (keyCounter[i] < 'z') {
      ++keyCounter[i];
      return;
    }
    keyCounter[i] = 'a';  // and carry on
  }
}

void BrowserResponse_C::makeKey(char* key) {
  for (int i = 0; i < kSessionKeyLetters; ++i) key[i] = randomLetter();
  for (int i = 0; i < 5; ++i) key[kCounterPositions[i]] = keyCounter[i];
  key[kSessionKeyLetters] = '\0';
}

void BrowserResponse_C::StartSession() {
  if (browserRequest_P != nullptr && browserRequest_P->Session_P() != nullptr) return;
  BrowserApplication_C* app = BrowserApplication_C::browserApp_P;
  char key[kSessionKeyLetters + 1];
  bool unique = false;
  {
    MutexGrabber_C lock(app->Mutex());
    for (int attempt = 0; attempt < kKeyAttempts && !unique; ++attempt) {
      makeKey(key);
      IncSessionCounter();
      unique = app->IsUniqueSessionKey(key);
    }
    if (unique) app->RecordIssuedKey(key);
  }
  if (!unique) return;  // the next request tries again
  char cookie[kCookieBytes];
  std::snprintf(cookie, sizeof cookie, "%s=%s", app->GetSessionCookieName(), key);
  AddHeader("Set-Cookie", cookie);
}
