// A small application object for the page tests, until the application's
// own is built: sessions that carry the page choices, and a response whose
// page object serves the static files and, for the query "fixture", a page
// made by the widget writers for a browser to open; for "objects", a page
// of the icon lines and segment bars of a system the query "connect"
// logged in to through the remote-management daemon.
#pragma once

#include "browser-application.h"
#include "kest-content.h"
#include "kest.h"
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
  // Logs the process's one test manager in (host, port, user, password of
  // the query) and out again.
  void connect(VStream_C& s);
  void disconnect(VStream_C& s);
  void rtnObjects(VStream_C& s);
  void rtnObjectLine(VStream_C& s, KestManagedObject_C* object);
};

// A response that knows its browser, as the application's does.
class TestResponse_C : public KestResponse_C {
 public:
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

// Width of an icon line of the objects page: the bar's label width and an
// icon.
constexpr unsigned long kLineWidth = 339;

}  // namespace pagestest
