// The application object of the web application: the options file, browser
// detection, the text database and feature switches, and sessions.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "app-links.h"
#include "exceptions.h"
#include "install.h"
#include "kest-handler.h"
#include "kest-manager.h"
#include "kest.h"
#include "language.h"
#include "language_db.h"
#include "private_root.h"

namespace {

// The expected fields are showSecLevel, bkgdFreq, hiOnMouseover, popupTips and
// forceLimitCapacityOn; an empty text gives the defaults 0, 30000, 1, 2 and 0. Names ignore case,
// an unknown or overlong name is skipped with its value, PopupTips=7 ends as 2, and a frequency of
// 99999999999 stops at the largest 32-bit value instead of wrapping.
TEST(KestOptions, TheGrammar) {
  struct Case {
    const char* text;
    KestDisplayOptions_S expect;
  } cases[] = {
      {"", {0, 30000, 1, 2, 0}},
      {"  BKGDFREQ = 5000  ", {0, 5000, 1, 2, 0}},
      {"PopupTips=7", {0, 30000, 1, 2, 0}},
      {"PopupTips=1\r\nHiOnMouseover=No\r\nShowSecLevel=1", {1, 30000, 0, 1, 0}},
      {"showseclevel=YES\nforcelimitcapacityon=1", {1, 30000, 1, 2, 1}},
      {"ShowSecLevel=no HiOnMouseover=yes", {0, 30000, 1, 2, 0}},
      {"BkgdFreq=0", {0, 30000, 1, 2, 0}},      // no interval at all counts as the default
      {"BkgdFreq=abc", {0, 30000, 1, 2, 0}},
      {"BkgdFreq=99999999999", {0, 0xffffffffu, 1, 2, 0}},
      {"Unknown=5 BkgdFreq=700", {0, 700, 1, 2, 0}},
      {"BkgdFreq", {0, 30000, 1, 2, 0}},
      {"BkgdFreq=", {0, 30000, 1, 2, 0}},
      {"HiOnMouseover=0 PopupTips=0", {0, 30000, 0, 0, 0}},
      {"averyveryveryverylongnamethatislongerthanany=1 BkgdFreq=9", {0, 9, 1, 2, 0}},
  };
  for (const Case& c : cases) {
    const KestDisplayOptions_S o = KestParseOptions(c.text);
    EXPECT_EQ(o.showSecLevel, c.expect.showSecLevel) << c.text;
    EXPECT_EQ(o.bkgdFreq, c.expect.bkgdFreq) << c.text;
    EXPECT_EQ(o.hiOnMouseover, c.expect.hiOnMouseover) << c.text;
    EXPECT_EQ(o.popupTips, c.expect.popupTips) << c.text;
    EXPECT_EQ(o.forceLimitCapacityOn, c.expect.forceLimitCapacityOn) << c.text;
  }
  VStream_C s(0);
  // The stream would otherwise group thousands and write 30,000.
  s << VStream_NS::no1000sep;
  KestFormatOptions(KestDisplayOptions_S(), s);
  // ForceLimitCapacityOn appears in the text only when it is set. The length comes from the put
  // offset, as Terminate has not been called on the stream.
  EXPECT_EQ(std::string(s.Buffer_P(), s.PutOffset()), "ShowSecLevel=no\r\nBkgdFreq=30000\r\nHiOnMouseover=yes\r\nPopupTips=2");
  // Empties the buffer but keeps the number format, as 5000 below still has no separator.
  s.Discard();
  KestFormatOptions({1, 5000, 0, 1, 1}, s);
  EXPECT_EQ(std::string(s.Buffer_P(), s.PutOffset()),
            "ShowSecLevel=yes\r\nBkgdFreq=5000\r\nHiOnMouseover=no\r\nPopupTips=1\r\nForceLimitCapacityOn=yes");
}

TEST(KestBrowser, DetectionFromTheAgentText) {
  struct Case {
    const char* agent;
    uint32_t kind;
    double mozilla;
    double msie;
  } cases[] = {
      {"Mozilla/4.0 (compatible; MSIE 5.5; Windows 98)", 1, 4.0, 5.5},
      {"Mozilla/5.0 (X11; U; Linux i686) Gecko/20020530", 4, 5.0, 0},
      {"Mozilla/4.78 [en] (X11; U; Linux)", 2, 4.78, 0},
      {"Mozilla/4.61 [en] (X11; U; Linux)", 0, 4.61, 0},
      {"Mozilla/5.0 (compatible; Konqueror/3)", 0, 5.0, 0},
      {"mozilla/4.7", 2, 4.7, 0},
      {"Mozilla/5.0 (X11; Linux x86_64) AppleWebKit/537.36 (KHTML, like Gecko) Chrome/120.0", 4, 5.0, 0},
      {"MSIE 3.02", 0, 0, 3.02},
      {"Mozilla/123.456", 0, 12.0, 0},  // two digits each side
      {"", 0, 0, 0},
      {nullptr, 0, 0, 0},
  };
  for (const Case& c : cases) {
    const KestBrowserFacts_S f = KestReadAgent(c.agent);
    const char* name = c.agent != nullptr ? c.agent : "(none)";
    EXPECT_EQ(f.kind, c.kind) << name;
    // Versions such as 4.78 have no exact binary form, so the comparison allows a few units of
    // rounding.
    EXPECT_DOUBLE_EQ(f.mozilla, c.mozilla) << name;
    EXPECT_DOUBLE_EQ(f.msie, c.msie) << name;
  }
}

class KestApp : public ::testing::Test {
 protected:
  void SetUp() override {
    etc_ = root_.path("/opt/velmora/kest/etc");
    testsupport::makeDirs(etc_);
    testsupport::makeDirs(root_.path("/opt/velmora/kest/tmp"));
  }
  // A text database of the given switch texts (number, text).
  void writeTexts(std::initializer_list<std::pair<unsigned, const char*>> texts) {
    // The database is global to the process. Unloading it first keeps texts of an earlier row out
    // of the file, and unloading it after the store makes Init read the file.
    LanguageDB_C::UnloadGlobalDatabase();
    for (const auto& t : texts) LanguageDB_C::AddGlobalString(Language_C("en", "US"), t.first, t.second);
    ASSERT_TRUE(LanguageDB_C::StoreGlobalDatabase((etc_ + "/kest-strings.db").c_str()));
    LanguageDB_C::UnloadGlobalDatabase();
  }

  testsupport::PrivateRoot root_;
  std::string etc_;
};

TEST_F(KestApp, AMissingTextDatabaseIsNamedAndLeavesTheSwitchesCleared) {
  KestApplication_C app;
  testing::internal::CaptureStderr();
  try {
    app.Init();
    ADD_FAILURE() << "no exception";
  } catch (const BaseException_C& e) {
    EXPECT_STREQ(e.Reason_P(), "Failed to find or load the string database.");
  }
  const std::string said = testing::internal::GetCapturedStderr();
  EXPECT_NE(said.find("kest-strings.db"), std::string::npos) << said;
  EXPECT_EQ(said.find('\n'), said.size() - 1) << said;  // one line
  EXPECT_FALSE(app.ShowHostname());
  EXPECT_EQ(app.RedirectUrlSetting(), 0u);
  // The temporary directory is set although Init failed.
  EXPECT_STREQ(app.GetTempDir(), root_.path("/opt/velmora/kest/tmp/").c_str());
}

TEST_F(KestApp, SwitchesComeFromTheirTexts) {
  struct Case {
    const char* hostname;
    const char* redirect;
    const char* psu;
    bool showHostname;
    uint32_t setting;
  } cases[] = {
      {"1", "2", "1", true, 2},
      {"0", "1", "no", false, 1},
      {"10", "x", "1x", true, 0},
      {"", "3", "", false, 0},
  };
  // The first character decides a switch, so 10 and 1x are on. The redirect setting accepts 1 and
  // 2; x and 3 give 0.
  for (const Case& c : cases) {
    writeTexts({{10015, c.hostname}, {10018, c.redirect}, {10019, c.psu}, {10016, "1"}, {10020, "0"}});
    KestApplication_C app;
    app.Init();
    EXPECT_EQ(app.ShowHostname(), c.showHostname) << c.hostname;
    EXPECT_EQ(app.RedirectUrlSetting(), c.setting) << c.redirect;
    EXPECT_EQ(app.RequireOneGoodPsu(), c.psu[0] == '1');
    // KestAppLinks_C keeps its own static copy, which the second row expects to be off again after
    // the first turned it on.
    EXPECT_EQ(KestAppLinks_C::RequireOneGoodPsu(), c.psu[0] == '1');
    EXPECT_TRUE(app.ShowTechSupportTab());
    EXPECT_FALSE(app.ShowSalesTab());
    EXPECT_FALSE(app.IsNotInstalledFanOK());
  }
  // The static copy outlives the application object, so it is cleared for the tests that follow.
  KestAppLinks_C::ClrOneGoodPsu();
}

// Answers 0 to each call and does nothing else, so a session can open with a handler but without a
// back end.
class CountingHandler_C : public KestHandler_C {
 public:
  uint32_t Connect(const char*, const char*, const char*, KEST_ACCESS_MODE&, uint32_t, KEST_TRANSPORT_MODE) override {
    return 0;
  }
  uint32_t Disconnect(KestSystem_C*) override { return 0; }
  uint32_t Populate(KestSystem_C*) override { return 0; }
  uint32_t SyncConfig(KestSystem_C*) override { return 0; }
};

TEST_F(KestApp, ASessionOpensWithAManagerAndItsOptions) {
  // Has to come before the session opens, since it points the options file into the private root.
  Install_C::Init();
  root_.writeFile("/opt/velmora/kest/kestopt.conf", "BkgdFreq=5000\r\nPopupTips=1");
  KestSession_C::SetHandlerFactory([]() -> KestHandler_C* { return new CountingHandler_C; });
  KestSession_C session;
  EXPECT_EQ(session.Manager_P(), nullptr);
  EXPECT_EQ(session.ViewState().NumEntries(), 8);
  session.Open();
  ASSERT_NE(session.Manager_P(), nullptr);
  EXPECT_NE(session.Manager_P()->Handler_P(), nullptr);
  EXPECT_EQ(session.Options().bkgdFreq, 5000u);
  EXPECT_EQ(session.Options().popupTips, 1u);
  // A ninth entry and a changed first one: opening again must bring back 8 entries with the first
  // at 0.
  session.ViewState().InsertBack(5);
  session.ViewState()[0] = 3;
  session.Close();
  EXPECT_EQ(session.Manager_P(), nullptr);
  EXPECT_EQ(session.Options().bkgdFreq, 5000u);  // the options stay
  session.Open();
  EXPECT_EQ(session.ViewState().NumEntries(), 8);
  EXPECT_EQ(session.ViewState()[0], 0u);
  // Saved through a new file renamed over the old one: nothing else stays.
  session.Options().forceLimitCapacityOn = 1;
  session.Options().hiOnMouseover = 0;
  VStream_C scratch(0);
  session.SaveOptions(scratch);
  EXPECT_EQ(root_.readFile("/opt/velmora/kest/kestopt.conf"),
            "ShowSecLevel=no\r\nBkgdFreq=5000\r\nHiOnMouseover=no\r\nPopupTips=1\r\nForceLimitCapacityOn=yes");
  // Counts every name that begins with kestopt, so a temporary file left beside the real one would
  // make it 2.
  int files = 0;
  for (const auto& entry : std::filesystem::directory_iterator(root_.path("/opt/velmora/kest"))) {
    files += entry.path().filename().string().rfind("kestopt", 0) == 0;
  }
  EXPECT_EQ(files, 1);
  // Without the folder nothing is written and nothing fails.
  std::filesystem::remove_all(root_.path("/opt/velmora/kest"));
  session.SaveOptions(scratch);
  session.ReadOptions();
  // With no file to read the defaults come back; the 5000 from before is not kept.
  EXPECT_EQ(session.Options().bkgdFreq, 30000u);
  // The factory is static and would otherwise serve later sessions too.
  KestSession_C::SetHandlerFactory(nullptr);
  // Without a factory a session gets the service handler, and no back end
  // while the event texts are missing from the installation's data folder,
  // as here (the host test logs in through the handler itself).
  session.Close();
  session.Open();
  EXPECT_EQ(session.Manager_P()->Handler_P(), nullptr);
}

}  // namespace
