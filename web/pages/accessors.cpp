// The four readers of posted and queried values that every page and action
// uses (the first variable of exactly the asked name wins; a missing one
// gives the caller's default), and the options block.
#include <cstdlib>
#include <cstring>

#include "browser-application.h"
#include "html-markup.h"
#include "images.h"
#include "kest-content.h"

namespace {

constexpr unsigned long kLargestNumber = 0xffffffffUL;  // what an overflowing number reads as

}  // namespace

unsigned long KestReadNumber(const char* text) {
  const unsigned long long n = std::strtoull(text, nullptr, 10);
  return n > kLargestNumber ? kLargestNumber : static_cast<unsigned long>(n);
}

const char* KestFindFormVar(BrowserRequest_C* request, const char* name) {
  FormVarArray_C& vars = request->FormVars();
  for (long i = 0; i < long(vars.NumEntries()); ++i) {
    if (std::strcmp(vars[i].name, name) == 0) return vars[i].value != nullptr ? vars[i].value : "";
  }
  return nullptr;
}

const char* KestFindQueryVar(BrowserRequest_C* request, const char* name) {
  StringPairArray_C& query = request->QueryVars();
  for (long i = 0; i < query.NumEntries(); ++i) {
    if (std::strcmp(query.names[i], name) == 0) return query.values[i];
  }
  return nullptr;
}

const char* KestFullContent_C::GetFormStr(const char* name, const char* fallback) {
  const char* value = request_P != nullptr ? KestFindFormVar(request_P, name) : nullptr;
  return value != nullptr ? value : fallback;
}

unsigned long KestFullContent_C::GetFormNum(const char* name, unsigned long fallback) {
  const char* value = request_P != nullptr ? KestFindFormVar(request_P, name) : nullptr;
  return value != nullptr ? KestReadNumber(value) : fallback;
}

const char* KestFullContent_C::GetQueryStr(const char* name, const char* fallback) {
  const char* value = request_P != nullptr ? KestFindQueryVar(request_P, name) : nullptr;
  return value != nullptr ? value : fallback;
}

unsigned long KestFullContent_C::GetQueryNum(const char* name, unsigned long fallback) {
  const char* value = request_P != nullptr ? KestFindQueryVar(request_P, name) : nullptr;
  return value != nullptr ? KestReadNumber(value) : fallback;
}

void KestFullContent_C::RtnOptions(VStream_C& s) {
  using namespace HtmlMarkup_NS;
  NewLine(s) << tdiv << id("optDiv") << absClass << astyle("width: 800; left: -1000; top: -1000;");
  indent += indentStep;
  NewLine(s) << form << name("optForm");
  indent += indentStep;
  NewLine(s) << p << nbsp << -p;
  NewLine(s) << p << bold << "Options:" << -bold << " (temporary location)" << br;
  NewLine(s) << "<input type='checkbox' name='seclevel' onclick='return ToggleSecLevel(this)'>" << nbsp
             << "Show second level arrays" << br;
  NewLine(s) << -p;
  indent -= indentStep;
  NewLine(s) << -form;
  indent -= indentStep;
  NewLine(s) << -tdiv;
}
