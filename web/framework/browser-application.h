// The browser layer of the framework: sessions found again through the
// "sessionkey" cookie, the application that owns the session table and its
// policy, and the request and response of a browser (query and form
// variables, the session cookie, session-key creation).
#pragma once

#include <cstdint>
#include <ctime>
#include <deque>
#include <string>
#include <unordered_map>

#include "byval-array.h"
#include "form-vars.h"
#include "http-application.h"
#include "http-request.h"
#include "ptr-array.h"
#include "string-array.h"

constexpr int kSessionKeyLetters = 16;  // letters of a session key

class BrowserSession_C {
 public:
  BrowserSession_C();
  virtual void Open() {}
  virtual void Close() {}
  virtual ~BrowserSession_C() = default;
  BrowserSession_C(const BrowserSession_C&) = delete;
  BrowserSession_C& operator=(const BrowserSession_C&) = delete;

  // Whether the session holds a login. A session that never did is one of
  // many a flood of new browsers can open; those are bounded in number.
  virtual bool LoggedIn() const { return false; }

  const char* SessionKey_P() const { return key; }
  // Copies at most 16 characters.
  void SetSessionKey(const char* text);
  time_t LastAccess() const { return lastAccess; }
  void UpdateLastAccess();
  // Requests that found the session and have not finished yet. Counted
  // under the application mutex; a session in use is never closed,
  // recycled or reset, since its requests still work on what it holds.
  uint32_t RequestsInProgress() const { return requestsInProgress; }
  bool IsInUse() const { return requestsInProgress != 0; }

 private:
  friend class BrowserApplication_C;

  char key[kSessionKeyLetters + 1] = {};
  time_t lastAccess;
  uint32_t requestsInProgress = 0;
};

class BrowserApplication_C : public HttpApplication_C {
 public:
  static constexpr uint32_t kMaxIssuedKeys = 1024;  // issued keys awaiting their first request
  // Sessions opened that have not been seen logged in; past this the oldest
  // of them is taken over for the next new key.
  static constexpr uint32_t kMaxSessionsNotLoggedIn = 1024;

  BrowserApplication_C();
  ~BrowserApplication_C() override;

  HttpRequest_C* AllocRequestObject() override;
  void Shutdown() override;

  virtual BrowserSession_C* AllocSessionObject() { return nullptr; }
  virtual unsigned long GetMaxNumSessions() { return 100; }
  virtual unsigned long GetSessionExpiration() { return 1200; }  // seconds
  virtual bool IsStrictExpiration() { return false; }
  virtual const char* GetSessionCookieName() { return "sessionkey"; }
  // Written after the key in every session cookie ("; name" pairs); none
  // by default.
  virtual const char* GetSessionCookieAttributes() { return ""; }

  // Under the application mutex. The session of a key: the one that holds
  // it, or one opened for a key this application issued; null for a key it
  // never issued. The session is in use by the caller until it is released.
  BrowserSession_C* GetSessionObject(const char* key);
  // Under the application mutex: the caller's request is done with the
  // session; stamps the last access.
  void ReleaseSessionObject(BrowserSession_C* session);
  // Under the application mutex: no session holds the key and it is not
  // awaiting its first request.
  bool IsUniqueSessionKey(const char* key);
  // Under the application mutex: remembers a key handed out in a cookie
  // that no session holds yet. Only such a key opens a session, so a browser
  // cannot choose its own.
  void RecordIssuedKey(const char* key);
  // Takes the application mutex: closes and deletes every session idle
  // longer than the expiration that no request is using. Nothing calls it:
  // otherwise sessions are only ever recycled.
  void CloseExpiredSessions();
  // Under the application mutex: the session is found by the new key from
  // now on, and by the old one never again.
  void ChangeSessionKey(BrowserSession_C* session, const char* key) { rekey(session, key); }

  uint32_t NumSessions() const { return sessions.NumEntries(); }
  BrowserSession_C* Session_P(long index) { return sessions[index]; }

  static BrowserApplication_C* browserApp_P;

 protected:
  PtrArray_TC<BrowserSession_C> sessions;  // owns its sessions

 private:
  // Under the application mutex: closes and deletes the session at that
  // place of the table, and forgets it everywhere it is found.
  void deleteSession(long index);
  // Takes the key out of the issued list; false when it was not there.
  bool takeIssuedKey(const char* key, time_t now);
  BrowserSession_C* openSession(const char* key, time_t now);
  // Gives a session another key (and its place in the index).
  void rekey(BrowserSession_C* session, const char* key);
  // The oldest session opened and not seen logged in that no request is
  // using, when they are at their bound; null otherwise.
  BrowserSession_C* takeOldestNotLoggedIn();
  // Closes a session and opens it again for the key.
  void reopenSession(BrowserSession_C* session, const char* key);
  void deleteAllSessions();

  // Sessions and issued keys are found by key in constant time; the table
  // keeps the order the recycling rules walk.
  std::unordered_map<std::string, BrowserSession_C*> byKey;
  std::unordered_map<std::string, time_t> issuedKeys;  // key -> when it was issued
  std::deque<std::string> issuedOrder;                 // oldest first; may name keys already taken
  std::deque<BrowserSession_C*> notLoggedIn;           // opened, not seen logged in, oldest first
};

class BrowserResponse_C;

class BrowserRequest_C : public HttpRequest_C {
 public:
  BrowserRequest_C();

  void ExclusiveInit() override;
  void ExclusiveFinish() override;
  void Init() override;
  void Finish() override;

  BrowserSession_C* Session_P() const { return session_P; }
  StringPairArray_C& QueryVars() { return queryVars; }
  FormVarArray_C& FormVars() { return formVars; }
  BrowserResponse_C* BrowserResponse_P() const { return browserResponse_P; }

  void ParseQueryString();

 private:
  BrowserResponse_C* browserResponse_P = nullptr;
  BrowserSession_C* session_P = nullptr;
  StringPairArray_C queryVars;
  FormVarArray_C formVars;
};

class BrowserResponse_C : public HttpResponse_C {
 public:
  BrowserResponse_C();
  ~BrowserResponse_C() override = default;
  void Init() override;

  // When the request has no session: a new unique key in a "Set-Cookie"
  // field.
  void StartSession();
  // Steps the 5-letter key counter like an odometer.
  void IncSessionCounter();
  // Gives the request's session a new unique key and sends it in place of
  // the old one, which then opens nothing. False (the key unchanged) when
  // there is no session or no unique key was found.
  bool RenewSessionKey();

  const char* SessionCounter_P() const { return keyCounter; }
  BrowserRequest_C* BrowserRequest_P() const { return browserRequest_P; }
  void SetBrowserRequest(BrowserRequest_C* request) { browserRequest_P = request; }
  BrowserSession_C* Session_P() const { return session_P; }
  void SetSession(BrowserSession_C* session) { session_P = session; }

 private:
  // Fills key with 16 letters: the counter letters at 1, 3, 5, 7 and 9,
  // random letters elsewhere.
  void makeKey(char* key);
  // Under the application mutex: a key no session holds, or false.
  bool makeUniqueKey(BrowserApplication_C* app, char* key);
  // "name=key" and the application's cookie attributes.
  void formatCookie(char* cookie, unsigned long size, const char* key);

  char keyCounter[6] = {'e', 'd', 'c', 'b', 'a', 0};
  BrowserRequest_C* browserRequest_P = nullptr;
  BrowserSession_C* session_P = nullptr;
};
