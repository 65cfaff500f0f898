// The block the user sees while the main view loads: the outcome of the
// action that led here (the query's "msg"), that the view is loading, and
// a wait line.
#include <cstring>

#include "html-markup.h"
#include "images.h"
#include "kest-content.h"
#include "page-texts.h"

namespace {

using namespace HtmlMarkup_NS;
namespace C = KestClass_NS;

struct LoadResult_S {
  const char* msg;  // the query's value, compared exactly
  unsigned text;
};
constexpr LoadResult_S kLoadResults[] = {
    {"createok", 170},
    {"deleteok", 183},
    {"spareok", 199},
    {"modifyok", 200},
};

constexpr unsigned kLoadingView = 169;
constexpr unsigned kLoadingRedirect = 675;

}  // namespace

void KestFullContent_C::RtnLoadMessage(VStream_C& s, unsigned long redirect) {
  NewLine(s) << tdiv << id("initBox");
  indent += indentStep;
  const char* msg = GetQueryStr("msg", nullptr);
  for (const LoadResult_S& result : kLoadResults) {
    if (msg != nullptr && std::strcmp(msg, result.msg) == 0) {
      s << tdiv << C::infoGreen << bold << ResourceID_C(result.text) << -bold << -tdiv;
    }
  }
  s << tdiv << C::infoStd << bold << ResourceID_C(redirect == 0 ? kLoadingView : kLoadingRedirect) << -bold << -tdiv;
  s << tdiv << C::infoStd << ResourceID_C(KestText_NS::kPleaseWait) << "..." << -tdiv;
  indent -= indentStep;
  NewLine(s) << -tdiv;
}
