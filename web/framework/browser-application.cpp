#include "browser-application.h"

#include <sys/random.h>

#include <algorithm>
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
constexpr int kCookieBytes = 128;             // "name=", a key and the cookie attributes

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

// Letters a-z, each equally likely, from one draw of random bytes (a byte
// that would favour some letters is drawn again).
void randomLetters(char* out, int count) {
  unsigned char bytes[2 * kSessionKeyLetters];
  int have = 0;
  while (have < count) {
    randomBytes(bytes, sizeof bytes);
    for (size_t i = 0; i < sizeof bytes && have < count; ++i) {
      if (bytes[i] < kLetterBytes) out[have++] = char('a' + bytes[i] % 26);
    }
  }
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

BrowserApplication_C::BrowserApplication_C() : sessions(64, 64) { browserApp_P = this; }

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
  byKey.clear();
  notLoggedIn.clear();
  issuedKeys.clear();
  issuedOrder.clear();
}

void BrowserApplication_C::Shutdown() {
  deleteAllSessions();
  HttpApplication_C::Shutdown();
}

bool BrowserApplication_C::takeIssuedKey(const char* key, time_t now) {
  // A key not brought back within the expiration time lapses; the oldest
  // go first.
  while (!issuedOrder.empty()) {
    auto it = issuedKeys.find(issuedOrder.front());
    if (it != issuedKeys.end() && idleSeconds(now, it->second) <= GetSessionExpiration()) break;
    if (it != issuedKeys.end()) issuedKeys.erase(it);
    issuedOrder.pop_front();
  }
  auto it = issuedKeys.find(key);
  if (it == issuedKeys.end()) return false;
  const bool lapsed = idleSeconds(now, it->second) > GetSessionExpiration();
  issuedKeys.erase(it);
  return !lapsed;
}

void BrowserApplication_C::RecordIssuedKey(const char* key) {
  while (issuedKeys.size() >= kMaxIssuedKeys && !issuedOrder.empty()) {
    issuedKeys.erase(issuedOrder.front());
    issuedOrder.pop_front();
  }
  const std::string text(key, strnlen(key, kSessionKeyLetters));
  issuedKeys[text] = clk::now();
  issuedOrder.push_back(text);
  // Keys taken by their sessions stay in the order until they reach its
  // front; past twice the bound the order is rebuilt from the keys left.
  if (issuedOrder.size() > 2 * kMaxIssuedKeys) {
    std::deque<std::string> left;
    for (std::string& k : issuedOrder) {
      if (issuedKeys.count(k) != 0) left.push_back(std::move(k));
    }
    issuedOrder.swap(left);
  }
}

void BrowserApplication_C::rekey(BrowserSession_C* s, const char* key) {
  byKey.erase(s->SessionKey_P());
  s->SetSessionKey(key);
  byKey[s->SessionKey_P()] = s;
}

BrowserSession_C* BrowserApplication_C::takeOldestNotLoggedIn() {
  // A session that a request still uses (a login waiting for its service)
  // goes to the back of the line and the next one serves; when every one
  // is in use, none is taken and the table grows by one.
  size_t passedOver = 0;
  while (notLoggedIn.size() >= kMaxSessionsNotLoggedIn && passedOver < notLoggedIn.size()) {
    BrowserSession_C* s = notLoggedIn.front();
    notLoggedIn.pop_front();
    if (s->LoggedIn()) continue;
    if (!s->IsInUse()) return s;
    notLoggedIn.push_back(s);
    ++passedOver;
  }
  return nullptr;
}

void BrowserApplication_C::reopenSession(BrowserSession_C* s, const char* key) {
  s->Close();
  rekey(s, key);
  s->Open();
}

BrowserSession_C* BrowserApplication_C::openSession(const char* key, time_t now) {
  // 1. Over the threshold: take over the first expired session.
  if (sessions.NumEntries() > GetMaxNumSessions()) {
    for (long i = 0; i < long(sessions.NumEntries()); ++i) {
      BrowserSession_C* s = sessions[i];
      if (!s->IsInUse() && s->LastAccess() < now && idleSeconds(now, s->LastAccess()) > GetSessionExpiration()) {
        reopenSession(s, key);
        return s;
      }
    }
  }
  // 2. Sessions that never logged in are many only in a flood of new
  //    browsers: at their bound the oldest of them serves the new key, so
  //    the table and the memory stay bounded.
  BrowserSession_C* s = takeOldestNotLoggedIn();
  if (s != nullptr) {
    reopenSession(s, key);
    s->UpdateLastAccess();
    notLoggedIn.push_back(s);
    return s;
  }
  // 3. Otherwise a new one.
  s = AllocSessionObject();
  if (s == nullptr) KEST_THROW(MemAllocException_C, "BrowserApplication_C unable to allocate a session");
  sessions.InsertBack(s);
  rekey(s, key);
  s->Open();
  notLoggedIn.push_back(s);
  return s;
}

BrowserSession_C* BrowserApplication_C::GetSessionObject(const char* key) {
  if (key == nullptr) KEST_THROW(InvalidParamException_C, "GetSessionObject() received a NULL session key");
  const time_t now = clk::now();
  BrowserSession_C* s = nullptr;
  auto found = byKey.find(key);
  if (found != byKey.end()) {
    s = found->second;
    // A session with a request under way is not idle, whenever it was
    // last released.
    if (IsStrictExpiration() && !s->IsInUse() && idleSeconds(now, s->LastAccess()) > GetSessionExpiration()) {
      s->Close();
      s->Open();
    }
  } else if (takeIssuedKey(key, now)) {
    s = openSession(key, now);
  }
  if (s != nullptr) ++s->requestsInProgress;
  return s;
}

void BrowserApplication_C::ReleaseSessionObject(BrowserSession_C* session) {
  if (session->requestsInProgress > 0) --session->requestsInProgress;
  session->UpdateLastAccess();
}

void BrowserApplication_C::CloseExpiredSessions() {
  MutexGrabber_C lock(Mutex());
  const time_t now = clk::now();
  for (long i = 0; i < long(sessions.NumEntries());) {
    const BrowserSession_C* s = sessions[i];
    if (!s->IsInUse() && idleSeconds(now, s->LastAccess()) > GetSessionExpiration()) {
      deleteSession(i);
    } else {
      ++i;
    }
  }
}

void BrowserApplication_C::deleteSession(long index) {
  BrowserSession_C* s = sessions[index];
  s->Close();
  auto found = byKey.find(s->SessionKey_P());
  if (found != byKey.end() && found->second == s) byKey.erase(found);
  notLoggedIn.erase(std::remove(notLoggedIn.begin(), notLoggedIn.end(), s), notLoggedIn.end());
  sessions.Remove(index);
  delete s;
}

bool BrowserApplication_C::IsUniqueSessionKey(const char* key) {
  return byKey.find(key) == byKey.end() && issuedKeys.find(key) == issuedKeys.end();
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
  formatCookie(cookie, sizeof cookie, session_P->SessionKey_P());
  AddHeader("Set-Cookie", cookie);
}

void BrowserResponse_C::formatCookie(char* cookie, unsigned long size, const char* key) {
  BrowserApplication_C* app = BrowserApplication_C::browserApp_P;
  std::snprintf(cookie, size, "%s=%s%s", app->GetSessionCookieName(), key, app->GetSessionCookieAttributes());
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
  randomLetters(key, kSessionKeyLetters);
  for (int i = 0; i < 5; ++i) key[kCounterPositions[i]] = keyCounter[i];
  key[kSessionKeyLetters] = '\0';
}

bool BrowserResponse_C::makeUniqueKey(BrowserApplication_C* app, char* key) {
  for (int attempt = 0; attempt < kKeyAttempts; ++attempt) {
    makeKey(key);
    IncSessionCounter();
    if (app->IsUniqueSessionKey(key)) return true;
  }
  return false;
}

void BrowserResponse_C::StartSession() {
  if (browserRequest_P != nullptr && browserRequest_P->Session_P() != nullptr) return;
  BrowserApplication_C* app = BrowserApplication_C::browserApp_P;
  char key[kSessionKeyLetters + 1];
  bool unique = false;
  {
    MutexGrabber_C lock(app->Mutex());
    unique = makeUniqueKey(app, key);
    if (unique) app->RecordIssuedKey(key);
  }
  if (!unique) return;  // the next request tries again
  char cookie[kCookieBytes];
  formatCookie(cookie, sizeof cookie, key);
  AddHeader("Set-Cookie", cookie);
}

bool BrowserResponse_C::RenewSessionKey() {
  if (session_P == nullptr) return false;
  BrowserApplication_C* app = BrowserApplication_C::browserApp_P;
  char key[kSessionKeyLetters + 1];
  {
    // The table is searched under the mutex, so the key changes under it.
    MutexGrabber_C lock(app->Mutex());
    if (!makeUniqueKey(app, key)) return false;
    app->ChangeSessionKey(session_P, key);
  }
  char cookie[kCookieBytes];
  formatCookie(cookie, sizeof cookie, key);
  // The cookie of the old key, sent by Init, is replaced; a new one is
  // added when there was none.
  for (long i = 0; i < headers.NumEntries(); ++i) {
    if (std::strcmp(headers.names[i], "Set-Cookie") == 0 &&
        std::strncmp(headers.values[i], app->GetSessionCookieName(), std::strlen(app->GetSessionCookieName())) == 0) {
      headers.values.Replace(i, cookie);
      return true;
    }
  }
  AddHeader("Set-Cookie", cookie);
  return true;
}
