// Resource numbers of the texts the frameset, the login pages and the
// error documents write (their wording is in the text database).
#pragma once

namespace KestText_NS {

// Units of sizes (bytes, then each power of 1024) and of rates.
inline constexpr unsigned kSizeUnits = 3;   // 3..9
inline constexpr unsigned kRateUnits = 716;  // 716..722
inline constexpr unsigned kUnitCount = 7;

// Header buttons: captions and their tooltips.
inline constexpr unsigned kRescan = 11;
inline constexpr unsigned kRescanTip = 12;
inline constexpr unsigned kLogout = 13;
inline constexpr unsigned kLogoutTip = 14;  // followed by the system's name
inline constexpr unsigned kReload = 135;
inline constexpr unsigned kReloadTip = 136;
inline constexpr unsigned kSystemButton = 138;
inline constexpr unsigned kHeaderButtons[] = {139, 140, 141, 142, 143};
inline constexpr unsigned kSelectableHeaderButtons[] = {141, 142, 143};

inline constexpr unsigned kPleaseWait = 168;
// The data frame's refusals of a posted word.
inline constexpr unsigned kUnknownRequest = 625;
inline constexpr unsigned kReadOnlyRefusal = 688;
inline constexpr unsigned kHostLabel = 247;
inline constexpr unsigned kEventLog = 469;
inline constexpr unsigned kUserLabel = 595;
inline constexpr unsigned kPasswordLabel = 596;
inline constexpr unsigned kPortLabel = 597;
inline constexpr unsigned kLoginButton = 598;
inline constexpr unsigned kLoginPrompt = 599;
inline constexpr unsigned kMissingFields = 600;
inline constexpr unsigned kLoginFailed = 601;
inline constexpr unsigned kBadCredentials = 602;
inline constexpr unsigned kNoConnection = 603;
inline constexpr unsigned kNoConfiguration = 604;
inline constexpr unsigned kUnexpectedFailure = 605;
inline constexpr unsigned kNoCookies = 606;
inline constexpr unsigned kRestart = 607;
inline constexpr unsigned kLoggingIn = 671;
inline constexpr unsigned kReadOnly = 687;

inline constexpr unsigned kTitle = 10000;
inline constexpr unsigned kDataFrameTitle = 10001;
inline constexpr unsigned kNoFrames = 10002;
inline constexpr unsigned kNoCookiesHelp = 10007;
// A background operation whose thread could not be started.
inline constexpr unsigned kJobNotStarted = 10040;

}  // namespace KestText_NS
