// A small application object for the page tests, until the application's
// own is built: sessions that carry the page choices, and a response whose
// page object serves the static files and, for the query "fixture", a page
// made by the widget writers for a browser to open.
#pragma once

#include "browser-application.h"
#include "kest-content.h"
#include "kest-stream-properties.h"

namespace pagestest {

class TestSession_C : public BrowserSession_C, public KestSessionLook_C {};

// The page object with the test's own documents beside the static files.
class TestContent_C : public KestFullContent_C {
 public:
  void RtnContent(VStream_C& s) override;

 private:
  void rtnFixture(VStream_C& s, uint32_t iconHeight);
  void setLook(TestSession_C& session, VStream_C& s);
};

class TestResponse_C : public BrowserResponse_C {
 public:
  // Pages are collected whole unless the page object sends them itself.
  TestResponse_C() { OStream().SetNoAutoFlush(); }
  void RtnContent() override;

 private:
  TestContent_C content;
};

class TestApplication_C : public BrowserApplication_C {
 public:
  // Finds the installation root and adds the few texts the fixture needs.
  void Init() override;
  HttpResponse_C* AllocResponseObject() override { return new TestResponse_C; }
  BrowserSession_C* AllocSessionObject() override { return new TestSession_C; }
};

// Resource numbers of the fixture's texts.
constexpr unsigned kCaptionText = 9001;
constexpr unsigned kToolTipText = 9002;

}  // namespace pagestest
