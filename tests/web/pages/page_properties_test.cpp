// The page properties as Init fills them from a request and a session:
// page name, language and country, fonts and icon size, with hostile
// headers and script names among the cases.
#include <gtest/gtest.h>

#include <string>

#include "page_request.h"

namespace {

using pagestest::PageRequest;

struct Look {
  const char* language;
  const char* country;
  uint32_t standard;  // point size of the standard font; 0: not measured
};

KestSessionLook_C makeLook(const Look& l) {
  KestSessionLook_C look;
  std::snprintf(look.language, sizeof look.language, "%s", l.language);
  std::snprintf(look.country, sizeof look.country, "%s", l.country);
  look.standardFont.values[0] = l.standard;
  look.standardFont.values[1] = 19;
  look.standardFont.values[2] = 21;
  look.buttonFont.values[0] = 7;
  look.largeFont.values[2] = 30;
  return look;
}

TEST(PageProperties, LanguageAndCountryFromTheHeaderAndTheSession) {
  struct Case {
    const char* header;  // null: none sent
    const Look* session;
    const char* language;
    const char* country;
  };
  const Look german{"de", "", 0}, swiss{"de", "CH", 0}, hostile{"x<", "\"'", 0}, oneLetter{"d", "", 0};
  const Case cases[] = {
      {nullptr, nullptr, "en", "US"},
      {"e", nullptr, "en", "US"},             // one character: no language
      {"en-u", nullptr, "en", "EN"},          // four: no country, so the language's
      {"EN-us", nullptr, "en", "US"},
      {"de-at,de;q=0.8", nullptr, "de", "AT"},
      {"fr", nullptr, "fr", "FR"},
      {"fr-CA", &german, "de", "CA"},         // the session's language, the browser's country
      {"en-US", &swiss, "de", "CH"},
      {"it-IT", &oneLetter, "it", "IT"},
      // Only two ASCII letters make a code; anything else counts as absent.
      {"<s", nullptr, "en", "US"},
      {"d\"-x'", nullptr, "en", "US"},
      {"de-<>", nullptr, "de", "DE"},
      {"de-a1", nullptr, "de", "DE"},
      {"1e-AT", nullptr, "en", "US"},
      {"\xc3\xa4-AT", nullptr, "en", "US"},
      {"es-../", nullptr, "es", "ES"},
      {"nl-NL", &hostile, "nl", "NL"},
  };
  for (const Case& c : cases) {
    PageRequest request("/kest", c.header);
    KestSessionLook_C look;
    if (c.session != nullptr) look = makeLook(*c.session);
    KestStreamProperties_C p;
    p.Init(request.get(), c.session != nullptr ? &look : nullptr);
    const std::string label = c.header != nullptr ? c.header : "(none)";
    EXPECT_STREQ(p.Language_P(), c.language) << label;
    EXPECT_STREQ(p.Country_P(), c.country) << label;
  }
}

TEST(PageProperties, PageNameIsTheLastComponentWhenShortAndUrlSafe) {
  const std::string name63(63, 'k');
  const std::string name64(64, 'k');
  struct Case {
    std::string script;
    std::string page;
  } cases[] = {
      {"/kest", "kest"},
      {"kest", "kest"},
      {"/app/kest.cgi", "kest.cgi"},
      {"/a/", ""},
      {"/" + name63, name63},
      {"/" + name64, ""},
      {"/k\"><script>", ""},
      {"/k%20x", ""},
      {"/k'x", ""},
  };
  for (const Case& c : cases) {
    PageRequest request(c.script.c_str());
    KestStreamProperties_C p;
    p.Init(request.get(), nullptr);
    EXPECT_EQ(p.PageName_P(), c.page) << c.script;
  }
}

TEST(PageProperties, FontsFromAMeasuredSessionElseTheDefaults) {
  PageRequest request("/kest");
  KestStreamProperties_C p;
  p.SetIconSize(40, 30);
  p.SetToolTipStyle(1);

  // A session whose standard font is unmeasured gets every default, even
  // though its other fonts hold values.
  const KestSessionLook_C unmeasured = makeLook(Look{"", "", 0});
  p.Init(request.get(), &unmeasured);
  const uint32_t defaults[4][3] = {{8, 14, 14}, {10, 16, 16}, {8, 14, 14}, {12, 18, 20}};
  const KestFontSize_S* fonts[4] = {&p.ButtonFont(), &p.StandardFont(), &p.SmallFont(), &p.LargeFont()};
  for (int f = 0; f < 4; ++f) {
    for (int v = 0; v < 3; ++v) EXPECT_EQ(fonts[f]->values[v], defaults[f][v]) << f << "," << v;
  }
  EXPECT_EQ(p.IconWidth(), 28u);
  EXPECT_EQ(p.IconHeight(), 20u);
  EXPECT_EQ(p.ToolTipStyle(), 1u);  // Init leaves the tooltip style alone
  EXPECT_EQ(p.Request_P(), request.get());

  const KestSessionLook_C measured = makeLook(Look{"", "", 12});
  p.Init(request.get(), &measured);
  EXPECT_EQ(p.StandardFont().values[0], 12u);
  EXPECT_EQ(p.StandardFont().values[2], 21u);
  EXPECT_EQ(p.ButtonFont().values[0], 7u);
  EXPECT_EQ(p.ButtonFont().values[2], 0u);
  EXPECT_EQ(p.LargeFont().values[2], 30u);
}

}  // namespace
