/*
 * Writes the test server's pages. RtnContent starts a session if the request has none, acts on the
 * path and then prints session, method, query and form variables as plain lines that tests can
 * search. Two paths park the request thread in hold until the application's release flag is set,
 * and /bench writes a table page instead of the echo. Uploaded content is read back through the
 * interface's body buffer.
 */
#include "test_application.h"

#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <string>
#include <thread>

#include "mod_kest.h"

namespace kesttest {

namespace {

// The digest so far comes in as a parameter, so the pieces of a file chain into one value however
// they are cut. The uint8_t cast keeps bytes above 127 from being sign-extended.
uint32_t fnv(uint32_t digest, const char* bytes, unsigned long count) {
  for (unsigned long i = 0; i < count; ++i) digest = (digest ^ uint8_t(bytes[i])) * 16777619u;
  return digest;
}

// One line a form variable; a multipart text field shows its content, a
// file its length, pieces and digest as read back from the upload file.
void writeFormVars(VStream_C& out, BrowserRequest_C& request) {
  FormVarArray_C& vars = request.FormVars();
  HttpInterface_C* iface = request.Interface_P();
  for (long i = 0; i < long(vars.NumEntries()); ++i) {
    const FormVar_S& v = vars[i];
    out << "form " << v.name << "=" << (v.value != nullptr ? v.value : "(none)");
    // With a content type set, an empty value marks a text field and any other a file; value must
    // not be null here.
    if (v.contentType != nullptr && v.value[0] == '\0') {
      const unsigned long got = vars.ReadVarContent((unsigned long)i, 0);
      out << " value=" << std::string(iface->BodyBuffer_P(), got).c_str();
    } else if (v.contentType != nullptr) {
      uint32_t digest = 2166136261u;
      unsigned long chunks = 0;
      unsigned long total = 0;
      unsigned long got;
      // Piece numbers count up from 0 until a read returns nothing. Each piece is digested before
      // the next read uses the same buffer.
      while ((got = vars.ReadVarContent((unsigned long)i, chunks)) > 0) {
        digest = fnv(digest, iface->BodyBuffer_P(), got);
        total += got;
        ++chunks;
      }
      char text[128];
      std::snprintf(text, sizeof text, " type=%s length=%lu chunks=%lu digest=%08x", v.contentType, total,
                    chunks, digest);
      out << text;
    }
    out << "\n";
  }
}

void hold(TestApplication_C& app) {
  const int now = ++app.holding;
  int seen = app.maxHolding.load();
  // Raises the maximum without a lock. A failed exchange reloads seen: with now 3 and another
  // thread storing 4 meanwhile, the loop ends and 4 stays.
  while (now > seen && !app.maxHolding.compare_exchange_weak(seen, now)) {
  }
  while (!app.release.load()) std::this_thread::sleep_for(std::chrono::milliseconds(2));
  --app.holding;
}

// A small page like the application's: a table of numbers and texts.
void writeBenchPage(VStream_C& out, TestSession_C* session) {
  out << "<html><head><title>Status</title></head><body>\n<table class=\"dataS\">\n";
  for (int row = 0; row < 24; ++row) {
    out << "<tr><td class=\"stdTextS\">Drive " << row << "</td><td>" << (unsigned long)(row * 73421)
        << " blocks</td><td>" << (row % 3 == 0 ? "optimal" : "ready") << "</td></tr>\n";
  }
  out << "</table>\n<p>" << (session != nullptr ? session->SessionKey_P() : "none") << "</p></body></html>\n";
}

}  // namespace

void TestResponse_C::RtnContent() {
  auto* app = static_cast<TestApplication_C*>(BrowserApplication_C::browserApp_P);
  BrowserRequest_C& request = *BrowserRequest_P();
  // Session_P() can still be null afterwards, as on a first visit, so it is read again below and
  // checked before use.
  if (Session_P() == nullptr) StartSession();
  const std::string path = request.PathInfo_P();
  auto* session = static_cast<TestSession_C*>(Session_P());
  if (path == "/login" && session != nullptr) session->state = "logged in";
  if (path == "/hold") hold(*app);
  if (path == "/locked-hold" && session != nullptr) {
    // Kept until the hold ends, so a second request of the same session waits here and is not
    // counted as holding.
    MutexGrabber_C lock(*session->lock);
    hold(*app);
  }
  VStream_C& out = OStream();
  if (path == "/bench") {
    writeBenchPage(out, session);
    return;
  }
  out << "<html><body><pre>\n";
  out << "session=" << (session != nullptr ? session->SessionKey_P() : "none") << "\n";
  if (session != nullptr) out << "state=" << session->state.c_str() << "\n";
  out << "method=" << request.Method_P() << " path=" << path.c_str() << "\n";
  StringPairArray_C& query = request.QueryVars();
  for (long i = 0; i < query.NumEntries(); ++i) out << "query " << query.names[i] << "=" << query.values[i] << "\n";
  writeFormVars(out, request);
  out << "</pre></body></html>\n";
}

}  // namespace kesttest
