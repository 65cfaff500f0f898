// The storage-management web application on top of the framework:
// KestApplication_C (the one application object: sessions, feature
// switches and the text database), KestSession_C (what a browser keeps on
// the server: the manager of its storage model, the detail-pane state,
// measured fonts and display options) and KestResponse_C (which detects the
// browser and hands every request to the page generator).
#pragma once

#include <atomic>
#include <cstdint>

#include "browser-application.h"
#include "byval-array.h"
#include "debug-content.h"
#include "detail-mgr.h"
#include "kest-content.h"
#include "kest-stream-properties.h"

class DebugStream_C;
class File_C;
class IntraProcessMutex_C;
class KestHandler_C;
class KestManager_C;
class VStream_C;

// The display options a session reads from "kestopt.conf".
struct KestDisplayOptions_S {
  static constexpr uint32_t kDefaultBkgdFreq = 30000;  // milliseconds
  static constexpr uint32_t kMaxPopupTips = 2;

  uint32_t showSecLevel = 0;
  uint32_t bkgdFreq = kDefaultBkgdFreq;
  uint32_t hiOnMouseover = 1;
  uint32_t popupTips = kMaxPopupTips;
  uint32_t forceLimitCapacityOn = 0;
};

// The options file's grammar: names and values in any case, "name = value"
// pairs separated by white space; unknown names are skipped. Starts from the
// defaults.
KestDisplayOptions_S KestParseOptions(const char* text);
// The file's lines, separated by CR LF, none after the last.
void KestFormatOptions(const KestDisplayOptions_S& options, VStream_C& s);

class KestApplication_C : public BrowserApplication_C {
 public:
  static constexpr unsigned kShowHostnameText = 10015;
  static constexpr unsigned kTechSupportTabText = 10016;
  static constexpr unsigned kSalesTabText = 10017;
  static constexpr unsigned kRedirectUrlText = 10018;
  static constexpr unsigned kOneGoodPsuText = 10019;
  static constexpr unsigned kNotInstalledFanOKText = 10020;
  static constexpr const char kStringDatabase[] = "kest-strings.db";
  // Redirect-URL settings.
  static constexpr uint32_t kRelativeUrls = 0;
  static constexpr uint32_t kSecureUrls = 1;
  static constexpr uint32_t kPlainUrls = 2;

  // debug is the module's log (null: none); it must outlive the object.
  explicit KestApplication_C(DebugStream_C* debug = nullptr);
  ~KestApplication_C() override;

  // Finds the installation, loads the text database and reads the feature
  // switches from it. A missing database is named on standard error and in
  // the module log, and the exception is thrown on: the server serves on
  // with no texts and every switch cleared.
  void Init() override;
  const char* GetTempDir() override;
  HttpResponse_C* AllocResponseObject() override;
  BrowserSession_C* AllocSessionObject() override;
  unsigned long GetMaxNumSessions() override { return 0; }
  unsigned long GetSessionExpiration() override { return 480; }  // seconds
  bool IsStrictExpiration() override { return true; }
  // Scripts never read the key, and a link from another site sends none.
  const char* GetSessionCookieAttributes() override { return "; HttpOnly; SameSite=Lax"; }

#define KEST_SWITCH(IS, SET, CLR, BIT)                 \
  bool IS() const { return (switches & (BIT)) != 0; } \
  void SET() { switches |= (BIT); }                   \
  void CLR() { switches &= ~(BIT); }
  KEST_SWITCH(ShowHostname, SetShowHostname, ClrShowHostname, 0x1)
  KEST_SWITCH(ShowTechSupportTab, SetShowTechSupportTab, ClrShowTechSupportTab, 0x2)
  KEST_SWITCH(ShowSalesTab, SetShowSalesTab, ClrShowSalesTab, 0x4)
  KEST_SWITCH(RequireOneGoodPsu, SetOneGoodPsu, ClrOneGoodPsu, 0x8)
  KEST_SWITCH(IsNotInstalledFanOK, SetNotInstalledFanOK, ClrNotInstalledFanOK, 0x10)
#undef KEST_SWITCH
  uint32_t RedirectUrlSetting() const { return redirectUrl; }
  void SetRedirectUrlSetting(uint32_t setting) { redirectUrl = setting; }
  DebugStream_C* Debug_P() const { return debug_P; }

  static KestApplication_C* kestApp_P;

 private:
  void loadTexts();
  void readSwitches();

  uint32_t switches = 0;
  uint32_t redirectUrl = kRelativeUrls;
  DebugStream_C* debug_P;
};

class KestSession_C : public BrowserSession_C, public KestSessionLook_C {
 public:
  // Makes the back end a new session's manager works through; null leaves
  // the manager without one (every login then fails).
  using HandlerFactory_F = KestHandler_C* (*)();
  static constexpr uint32_t kRememberedHostBytes = 128;
  static constexpr uint32_t kViewStateEntries = 8;
  static constexpr uint32_t kDefaultCellsPerRow = 8;
  static constexpr uint32_t kOptionsReadBytes = 1023;  // of the options file

  // The factory every session's Open uses from then on; null for the
  // built-in back end.
  static void SetHandlerFactory(HandlerFactory_F factory);
  // The path of the options file, from the installation root.
  static void OptionsPath(VStream_C& s);

  KestSession_C();
  // A new manager with a back end, the view state reset, the options read.
  void Open() override;
  // Lets go of the manager (a background job that holds it keeps it until
  // it ends); the options stay.
  void Close() override;
  ~KestSession_C() override;

  // A session holding a login is never taken over for another browser.
  bool LoggedIn() const override { return loggedIn.load(std::memory_order_acquire); }
  void SetLoggedIn(bool value) { loggedIn.store(value, std::memory_order_release); }

  // Read by every request of the session; changed only under its lock.
  KestManager_C* Manager_P() const { return manager_P.load(std::memory_order_acquire); }
  // The session's manager held for one request, which lets go of it with
  // KestManager_C::Release when it ends: a manager the session leaves or
  // drops meanwhile lives on until then. Null when there is none.
  KestManager_C* HoldManager();
  // When a background job holds the manager, leaves the manager to the job
  // (which deletes it as it ends) and opens a new one with a new back end,
  // so that a log out or a new login never takes the model or the
  // connection from under the job. Called under the session's lock; true
  // when the manager was left.
  bool LeaveHeldManager();
  KestDetailMgr_C& DetailMgr() { return detailMgr; }
  IntraProcessMutex_C& Lock() { return *lock_P; }
  KestDisplayOptions_S& Options() { return options; }

  void ReadOptions();
  // Writes the options file through a new file renamed over the old one;
  // scratch builds the paths. Nothing is reported when it cannot be written.
  void SaveOptions(VStream_C& scratch);

  // The host a query named before a login, shown in the login form.
  char* RememberedHost_P() { return rememberedHost; }
  void SetRememberedHost(const char* host);

  ByValArray_TC<unsigned long>& ViewState() { return viewState; }
  uint8_t pageFlags[2] = {0, 0};
  uint32_t pageWords[3] = {0, 0, 0};
  uint32_t cellsPerRow = kDefaultCellsPerRow;
  uint8_t viewStateFlag = 0;

 private:
  // A new manager with a back end of the factory, or null.
  static KestManager_C* newManager();

  // Puts manager in the session's place and lets go of the one before.
  void replaceManager(KestManager_C* manager);

  std::atomic<KestManager_C*> manager_P{nullptr};
  // Between a request taking hold of the manager and the session letting
  // go of it.
  IntraProcessMutex_C* managerLock_P = nullptr;
  // Read under the application mutex while the session's own requests log
  // in and out under its lock.
  std::atomic<bool> loggedIn{false};
  KestDetailMgr_C detailMgr;
  KestDisplayOptions_S options;
  ByValArray_TC<unsigned long> viewState{32, 32};
  char rememberedHost[kRememberedHostBytes] = {};
  IntraProcessMutex_C* lock_P = nullptr;
  File_C* optionsFile_P = nullptr;
};

class KestResponse_C : public BrowserResponse_C {
 public:
  // Browser kinds.
  static constexpr uint32_t kUnknownBrowser = 0;
  static constexpr uint32_t kIe4Browser = 1;
  static constexpr uint32_t kNetscape47Browser = 2;
  static constexpr uint32_t kGeckoBrowser = 4;

  KestResponse_C();
  ~KestResponse_C() override;
  void RtnContent() override;

  // Sets kind, versions and the Gecko flag from the agent text.
  void DetectBrowser();
  // Makes content the one in use and fills its request fields.
  void Use(KestContent_C* content);
  void RtnNoSupportPage();

  uint32_t BrowserKind() const { return browserKind; }
  void SetForcedBrowserKind(uint32_t kind) { forcedKind = kind; }
  double MozillaVersion() const { return mozillaVersion; }
  double MsieVersion() const { return msieVersion; }
  bool IsGecko() const { return gecko; }
  // The version the pages compare: Internet Explorer's own for kind 1, the
  // one after "mozilla" for the other known kinds, and 0 for a browser of no
  // known kind (whatever version its agent text names).
  double BrowserVersion() const {
    if (browserKind == kIe4Browser) return msieVersion;
    if (browserKind == kNetscape47Browser || browserKind == kGeckoBrowser) return mozillaVersion;
    return 0;
  }
  bool IsNetscape6() const { return browserKind == kGeckoBrowser; }
  KestSession_C* KestSession_P() const { return kestSession_P; }
  KestContent_C* Content_P() const { return content_P; }
  KestFullContent_C& FullContent() { return fullContent; }
  KestDebugContent_C& DebugContent() { return debugContent; }

 private:
  uint32_t browserKind = kUnknownBrowser;
  uint32_t forcedKind = 0;
  double mozillaVersion = 0;
  double msieVersion = 0;
  bool gecko = false;
  KestSession_C* kestSession_P = nullptr;
  KestContent_C* content_P = nullptr;
  KestManager_C* heldManager_P = nullptr;  // held for the request being answered
  KestDebugContent_C debugContent;
  KestFullContent_C fullContent;
};

// The agent-text part of DetectBrowser: the kind, the two versions and the
// Gecko flag of a User-Agent text (null: kind 0).
struct KestBrowserFacts_S {
  uint32_t kind = 0;
  double mozilla = 0;
  double msie = 0;
  bool gecko = false;
};
KestBrowserFacts_S KestReadAgent(const char* agent);
