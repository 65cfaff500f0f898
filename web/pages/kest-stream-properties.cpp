// Filling the page properties from a request and its session.
#include "kest-stream-properties.h"

#include <cstring>

#include "browser-application.h"
#include "vstream.h"

namespace {

constexpr const char kAcceptLanguage[] = "HTTP_ACCEPT_LANGUAGE";

// Sizes used until the user's browser has reported its own.
constexpr uint32_t kButtonDefault[3] = {8, 14, 14};
constexpr uint32_t kStandardDefault[3] = {10, 16, 16};
constexpr uint32_t kSmallDefault[3] = {8, 14, 14};
constexpr uint32_t kLargeDefault[3] = {12, 18, 20};

void setFont(KestFontSize_S& font, const uint32_t (&values)[3]) {
  for (int i = 0; i < 3; ++i) font.values[i] = values[i];
}

bool isLetter(char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); }

// Characters a page name may hold: it is written into every address of
// every page, so anything that would need quoting or escaping is refused.
bool isUrlSafe(char c) {
  return isLetter(c) || (c >= '0' && c <= '9') || c == '-' || c == '.' || c == '_' || c == '~';
}

// Two ASCII letters at text, or "" when they are not: a code is only ever
// taken whole, so nothing else of a header reaches a path or a page.
void takeCode(const char* text, char (&code)[3]) {
  code[0] = code[1] = code[2] = 0;
  if (isLetter(text[0]) && isLetter(text[1])) {
    code[0] = text[0];
    code[1] = text[1];
  }
}

char lower(char c) { return c >= 'A' && c <= 'Z' ? char(c + 32) : c; }
char upper(char c) { return c >= 'a' && c <= 'z' ? char(c - 32) : c; }

}  // namespace

const KestStreamProperties_C* KestStreamProperties_C::Of(const VStream_C& s) {
  return dynamic_cast<const KestStreamProperties_C*>(s.StreamProperties_P());
}

void KestStreamProperties_C::takePageName(const char* scriptName) {
  pageName[0] = 0;
  if (scriptName == nullptr) return;
  const char* slash = std::strrchr(scriptName, '/');
  const char* candidate = slash != nullptr ? slash + 1 : scriptName;
  const size_t length = std::strlen(candidate);
  if (length >= kPageNameSize) return;
  for (size_t i = 0; i < length; ++i) {
    if (!isUrlSafe(candidate[i])) return;
  }
  std::memcpy(pageName, candidate, length + 1);
}

void KestStreamProperties_C::takeLanguage(const char* acceptLanguage) {
  SetLanguage(nullptr);
  SetCountry(nullptr);
  if (acceptLanguage == nullptr) return;
  const size_t length = std::strlen(acceptLanguage);
  char code[3];
  if (length > 1) {
    takeCode(acceptLanguage, code);
    SetLanguage(code);
  }
  if (length > 4 && acceptLanguage[2] == '-') {
    takeCode(acceptLanguage + 3, code);
    SetCountry(code);
  }
}

void KestStreamProperties_C::takeFonts(const KestSessionLook_C* session) {
  if (session != nullptr && session->standardFont.values[0] != 0) {
    buttonFont = session->buttonFont;
    standardFont = session->standardFont;
    smallFont = session->smallFont;
    largeFont = session->largeFont;
    return;
  }
  setFont(buttonFont, kButtonDefault);
  setFont(standardFont, kStandardDefault);
  setFont(smallFont, kSmallDefault);
  setFont(largeFont, kLargeDefault);
}

void KestStreamProperties_C::normaliseCodes() {
  const char* language = Language_P();
  const char* country = Country_P();
  char lang[3] = {0, 0, 0};
  char ctry[3] = {0, 0, 0};
  if (language[0] == 0) {
    SetLanguage("en");
    SetCountry("US");
    return;
  }
  lang[0] = lower(language[0]);
  lang[1] = lower(language[1]);
  if (country[0] != 0) {
    ctry[0] = upper(country[0]);
    ctry[1] = upper(country[1]);
  } else {
    ctry[0] = upper(lang[0]);
    ctry[1] = upper(lang[1]);
  }
  SetLanguage(lang);
  SetCountry(ctry);
}

void KestStreamProperties_C::Init(BrowserRequest_C* request, const KestSessionLook_C* session) {
  request_P = request;
  takePageName(request != nullptr ? request->ScriptName_P() : nullptr);
  takeLanguage(request != nullptr ? request->GetHeader(kAcceptLanguage) : nullptr);
  takeFonts(session);
  iconWidth = kDefaultIconWidth;
  iconHeight = kDefaultIconHeight;
  if (session != nullptr) {
    char code[3];
    takeCode(session->language, code);
    if (code[0] != 0) SetLanguage(code);
    takeCode(session->country, code);
    if (code[0] != 0) SetCountry(code);
  }
  normaliseCodes();
}

KestToolTipStyleScope_C::KestToolTipStyleScope_C(const KestStreamProperties_C* properties, uint32_t style)
    : properties_(properties) {
  if (properties_ == nullptr) return;
  previous_ = properties_->ToolTipStyle();
  properties_->SetToolTipStyle(style);
}

KestToolTipStyleScope_C::~KestToolTipStyleScope_C() {
  if (properties_ != nullptr) properties_->SetToolTipStyle(previous_);
}
