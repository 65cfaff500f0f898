// A page object over a hand-built model, for the writers of object icons,
// status texts, segment bars and property texts: a request in a chosen
// language from a chosen browser, the page's streams prepared as a request
// prepares them, the main view's geometry set, and texts that show their
// own numbers so that byte-exact expectations read plainly.
#pragma once

#include <gtest/gtest.h>

#include <string>

#include "fake_interface.h"
#include "kest-content.h"
#include "kest.h"
#include "language.h"
#include "language_db.h"
#include "model_fixture.h"

namespace pagestest {

constexpr const char kGeckoAgent[] = "Mozilla/5.0 (X11; Linux x86_64) Gecko/20100101 Firefox/115.0";
constexpr const char kOtherAgent[] = "Mozilla/4.0 (compatible; MSIE 6.0; Windows NT 5.1)";

// The page object with its protected state in reach.
class TestPage_C : public KestFullContent_C {
 public:
  void Prepare(VStream_C& s, const KestSessionLook_C* look = nullptr) { PrepareStreams(s, look); }
  KestPageGeometry_S& Geometry() { return geometry; }
  VStream_C& Scratch() { return scratch; }
};

// Texts "<n>" for every resource the writers name, in English, and "<n>de"
// in German; a few carry the "^" of their number as the real ones do.
inline void AddNumberedTexts() {
  const Language_C en("en", "US");
  const Language_C de("de", "DE");
  for (unsigned n = 1; n < 800; ++n) {
    LanguageDB_C::AddGlobalString(en, n, "<" + std::to_string(n) + ">");
    LanguageDB_C::AddGlobalString(de, n, "<" + std::to_string(n) + "de>");
  }
  LanguageDB_C::AddGlobalString(en, 10006, "<10006>");
  LanguageDB_C::AddGlobalString(de, 10006, "<10006de>");
  LanguageDB_C::AddGlobalString(en, 482, "^1% done");
  LanguageDB_C::AddGlobalString(de, 482, "^1 % erledigt");
  LanguageDB_C::AddGlobalString(en, 31, "^1 devices");
  LanguageDB_C::AddGlobalString(de, 31, "^1 Ger\xc3\xa4te");
  LanguageDB_C::AddGlobalString(en, 673, "^ missing");
  LanguageDB_C::AddGlobalString(de, 673, "^ fehlen");
  // Sizes as the database writes them, for readable expectations.
  LanguageDB_C::AddGlobalString(en, 3, "B");
  LanguageDB_C::AddGlobalString(en, 4, "KB");
  LanguageDB_C::AddGlobalString(en, 5, "MB");
  LanguageDB_C::AddGlobalString(en, 6, "GB");
  LanguageDB_C::AddGlobalString(de, 6, "GB");
  LanguageDB_C::AddGlobalString(en, 7, "TB");
}

// The application object a response needs for its stream's size.
class BareApplication_C : public BrowserApplication_C {
 public:
  HttpResponse_C* AllocResponseObject() override { return nullptr; }
};

class ObjectPageTest : public modeltest::ModelTest {
 protected:
  void SetUp() override {
    LanguageDB_C::UnloadGlobalDatabase();
    AddNumberedTexts();
    Open();
  }
  void TearDown() override {
    page_.SetResponse(nullptr);
    LanguageDB_C::UnloadGlobalDatabase();
  }

  // A request for "/kest" in language from a browser of the agent; post
  // is a URL-encoded form body.
  void Open(const char* language = "en-US", const char* agent = kOtherAgent, const std::string& post = "") {
    // The request forgets the headers and form it read for the last one.
    if (opened_) request_.Finish();
    opened_ = true;
    iface_.vars["HTTP_ACCEPT_LANGUAGE"] = language;
    iface_.vars["HTTP_USER_AGENT"] = agent;
    if (!post.empty()) iface_.SetBody(post, "application/x-www-form-urlencoded");
    request_.SetInterface(&iface_);
    iface_.SetRequest(&request_);
    request_.HttpRequest_C::ExclusiveInit();  // the body's length and type
    request_.Init();
    response_.SetBrowserRequest(&request_);
    response_.DetectBrowser();
    page_.SetRequest(&request_);
    page_.SetResponse(&response_);
    page_.SetManager(&manager);
    page_.SetSystem(system);
    s_.Discard();
    page_.Prepare(s_, look_);
    // The main view's adjustment of icon backgrounds.
    const int32_t adjust = response_.IsGecko() ? -2 : 0;
    page_.Geometry().iconBkgdWidthAdjust = adjust;
    page_.Geometry().iconBkgdHeightAdjust = adjust;
  }
  // What a writer wrote into the page's stream, which is emptied for the
  // next one.
  template <typename WRITE>
  std::string Out(WRITE write) {
    s_.Discard();
    write(s_);
    return std::string(s_.Buffer_P(), s_.PutOffset());
  }

  // What a property tab writes for the object at an indentation of 4,
  // which it leaves as it found it.
  template <typename TAB>
  std::string TabContent(TAB& tab, KestManagedObject_C* object) {
    return Out([&](VStream_C& s) {
      unsigned long indent = 4;
      unsigned long step = 4;
      tab.RtnContent(s, page_, object, indent, step);
      EXPECT_EQ(indent, 4u);
    });
  }

  BareApplication_C app_;
  kesttest::FakeInterface_C iface_;
  BrowserRequest_C request_;
  KestResponse_C response_;
  TestPage_C page_;
  VStream_C s_{0};
  bool opened_ = false;
  // The session's choices the page is prepared with; null: none.
  const KestSessionLook_C* look_ = nullptr;
};

}  // namespace pagestest
