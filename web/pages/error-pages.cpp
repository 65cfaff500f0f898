// The answers when a page cannot be written, each of the kind of document
// that failed so the frames and the data frame's protocol go on; and the
// redirect that follows logins, font measurement and log out.
#include <cstring>

#include "browser-application.h"
#include "detail-forms.h"
#include "exceptions.h"
#include "html-markup.h"
#include "kest-content.h"
#include "kest-system.h"
#include "kest.h"
#include "page-texts.h"

namespace {

using namespace HtmlMarkup_NS;
using VStream_NS::htmltext;
namespace T = KestText_NS;

// A host name goes into an absolute address only when it holds nothing but
// the characters of a name, an address or a bracketed address.
bool isPlainHost(const char* host) {
  if (host == nullptr || *host == '\0') return false;
  for (const char* p = host; *p != '\0'; ++p) {
    const char c = *p;
    const bool ok = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '.' ||
                    c == '-' || c == ':' || c == '[' || c == ']';
    if (!ok) return false;
  }
  return true;
}

// The fields of the detail forms, all "0" after an error so the detail
// scripts find what they post.
void hiddenZeros(VStream_C& s, const char* const* names, size_t count) {
  for (size_t i = 0; i < count; ++i) KestDetailField(s, names[i], 0);
}

}  // namespace

void KestFullContent_C::RtnApplicationUrl(VStream_C& s) {
  const KestApplication_C* app = KestApplication_C::kestApp_P;
  const uint32_t setting = app != nullptr ? app->RedirectUrlSetting() : KestApplication_C::kRelativeUrls;
  const bool absolute = setting == KestApplication_C::kSecureUrls || setting == KestApplication_C::kPlainUrls;
  if (absolute && isPlainHost(request_P->ServerName_P())) {
    s << (setting == KestApplication_C::kSecureUrls ? "https://" : "http://") << request_P->ServerName_P() << ':'
      << request_P->ServerPort() << request_P->ScriptName_P();
    return;
  }
  s << streamProperties.PageName_P();
}

void KestFullContent_C::RtnRedirectResponse(VStream_C&, bool echo) {
  HttpResponse_C* response = HttpResponse_P();
  response->SetStatusCode(302);
  scratch.Discard();
  RtnApplicationUrl(scratch);
  if (echo) scratch << "?echo&" << request_P->QueryString_P();
  scratch.Terminate();
  response->AddHeader("Location", scratch.Buffer_P());
  response->SetContentLength(0);
}

void KestFullContent_C::RtnExceptionInfo(VStream_C& s, const BaseException_C* exception) {
  NewLine(s) << p << astyle("font-family: sans-serif; font-size: 10pt; position: relative; top: 10px; left: 5px;")
             << bold << "SOFTWARE EXCEPTION: " << -bold
             << "An unexpected error occurred while processing the HTTP request for this page.";
  if (exception == nullptr) {
    s << br << "Unknown exception" << -p;
    return;
  }
  const unsigned long code = exception->OsErrorCode();
  s << br << htmltext(exception->Reason_P()) << ", Error Code=0x";
  // The text carries its own "0x": the stream writes the digits alone.
  char prefix[2] = {s.GetHexPrefixChar(0), s.GetHexPrefixChar(1)};
  s.SetHexPrefixChar(0, 0);
  s << VStream_NS::base16 << VStream_NS::numprecision(8) << code << VStream_NS::base10 << VStream_NS::numprecision(0);
  s.SetHexPrefixChar(0, prefix[0]);
  s.SetHexPrefixChar(1, prefix[1]);
  s << " (" << code << ")";
  const char* file = exception->SourceFile_P();
  if (file[0] != '?') {
    s << br << "Source File: " << htmltext(file) << br << "Source Line: " << exception->SourceLineNum();
  }
  if (exception->SourceAddr_P()[0] != '\0') s << br << "Source Addr: " << htmltext(exception->SourceAddr_P());
  s << -p;
}

void KestFullContent_C::RtnErrorPage(VStream_C& s, const BaseException_C* exception) {
  s << html << head << title << ResourceID_C(T::kTitle) << -title;
  RtnMetaParams(s);
  s << -head;
  NewLine(s) << body << astyle("background-color: #f0f0f0; border: solid #000000 1px;");
  RtnExceptionInfo(s, exception);
  NewLine(s) << -body << -html;
}

void KestFullContent_C::RtnDataFrameStart(VStream_C& s) {
  s << html << head << title << ResourceID_C(T::kDataFrameTitle) << -title;
  RtnMetaParams(s);
  RtnRefJS(s, "dataframe.js");
  s << -head;
  StringPairArray_C& query = request_P->QueryVars();
  const bool init = query.NumEntries() > 1 && std::strcmp(query.values[1], "init") == 0;
  NewLine(s) << body << bgcolor(0xffffff);
  if (!init) s << onload("Init()");
  NewLine(s) << form << name("dataForm");
}

void KestFullContent_C::RtnDataFrameEnd(VStream_C& s) {
  NewLine(s) << -form;
  NewLine(s) << -body << -html;
}

void KestFullContent_C::RtnErrorDataFrame(VStream_C& s) {
  RtnDataFrameStart(s);
  // The page script reloads the main view once; its rebuild of the model
  // clears the mark again.
  if (system_P != nullptr && !system_P->ConfigMgr().IsChangeNotifySent()) {
    system_P->ConfigMgr().SetChangeNotifySent();
    NewLine(s) << "<input type='hidden' value='configchg'>";
  }
  RtnDataFrameEnd(s);
}

void KestFullContent_C::RtnErrorDetailFrame(VStream_C& s, const BaseException_C* exception) {
  const char* page = streamProperties.PageName_P();
  RtnDetailFrameStart(s, "detErrBodyS");
  RtnExceptionInfo(s, exception);
  NewLine(s);
  KestDetailOptionFormStart(s, page);
  hiddenZeros(s, kDetailOptionFields, kDetailOptionFieldCount);
  s << "</form>";
  NewLine(s);
  KestDetailFormStart(s, page);
  hiddenZeros(s, kDetailFields, kDetailFieldCount);
  s << "</form>";
  NewLine(s) << -body << -html;
}
