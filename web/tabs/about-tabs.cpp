// The about set (set 3): this application's name, version, build date and
// help pages, and the maker's support and sales contacts, each of the two
// offered only when the application's switch allows it.
#include <memory>
#include <string>

#include "date-time-format.h"
#include "file.h"
#include "html-markup.h"
#include "install.h"
#include "kest-content.h"
#include "kest-debug.h"
#include "kest-stream-properties.h"
#include "kest.h"
#include "signature.h"
#include "tab-classes.h"
#include "vstream.h"

namespace {

using namespace HtmlMarkup_NS;
namespace C = KestTabClass_NS;

constexpr const char kLabelEnd[] = ":&nbsp;";
constexpr unsigned kProductLabel = 95;
constexpr unsigned kVersionLabel = 213;
constexpr unsigned kHelpLink = 214;
constexpr unsigned kSalesTitle = 215;
constexpr unsigned kSupportLinkText = 10003;
constexpr unsigned kSalesLinkText = 10004;
constexpr unsigned kSecondSalesLinkText = 10005;
constexpr unsigned kProductName = 10008;
constexpr unsigned kSupportAddress = 10009;
constexpr unsigned kSalesAddress = 10010;
constexpr unsigned kSecondSalesAddress = 10011;
constexpr unsigned kSalesLine1 = 10012;
constexpr unsigned kSalesLine2 = 10013;
constexpr unsigned kSalesMail = 10014;
constexpr const char kHelpPage[] = "index.htm";
constexpr const char kDefaultHelp[] = "en/";

VStream_C& linkTo(VStream_C& s, unsigned address) {
  return s << "<a target='_blank' href='" << ResourceID_C(address) << "' class='detStdLinkS'>";
}

bool switchOn(bool (KestApplication_C::*isOn)() const) {
  const KestApplication_C* app = KestApplication_C::kestApp_P;
  return app != nullptr && (app->*isOn)();
}

// The page's language, for the build date; English when its codes are no
// language.
Language_C pageLanguage(const KestStreamProperties_C& properties) {
  try {
    return Language_C(properties.Language_P(), properties.Country_P());
  } catch (...) {
    return Language_C();
  }
}

}  // namespace

TabThisApp_C::TabThisApp_C() : KestTab_C(ResourceID_C(149), defJSInit_P) {}

void TabThisApp_C::RtnContent(VStream_C& s, KestFullContent_C& page, KestManagedObject_C*, unsigned long& indent,
                              unsigned long& step) {
  // 1. The build date in the page's language; both texts are released on
  //    every way out.
  const KestStreamProperties_C& properties = page.StreamProperties();
  std::string date;
  DateTimeFormat_C().getDateTime(date, pageLanguage(properties), long(getTimeFromSignatureDate()), true);
  std::unique_ptr<char[]> version(newSignatureFromTag("\nVersion: "));
  // 2-5. Name and version.
  KestTabLine(s, indent) << table << border(0, "px") << cellspacing(0, "px") << cellpadding(2, "px");
  indent += step;
  KestTabLine(s, indent) << tr << td << C::stdTitle << ResourceID_C(kProductLabel) << kLabelEnd << -td << td << C::stdText
                     << nobr << ResourceID_C(kProductName) << -nobr << -td << -tr;
  KestTabLine(s, indent) << tr << td << C::stdTitle << ResourceID_C(kVersionLabel) << kLabelEnd << -td << td << C::stdText
                     << nobr << (version ? version.get() : "") << " (" << date.c_str() << ")" << -nobr << -td << -tr;
  indent -= step;
  KestTabLine(s, indent) << -table;
  // 6. The help pages of the page's language, else the English ones.
  VStream_C& address = page.Scratch();
  address.Discard();
  address << properties.PageName_P() << "/help/";
  const char* language = properties.Language_P();
  if (*language != '\0') {
    VStream_C& path = page.SmallScratch();
    path.Discard();
    path << Install_C::RootDir() << "help" << File_C::pathChar << language << File_C::pathChar << kHelpPage;
    path.Terminate();
    odebug.WriteLine(path.Buffer_P());
    if (File_C::Exists(path.Buffer_P())) {
      address << language << '/';
    } else {
      address << kDefaultHelp;
    }
  }
  address << kHelpPage;
  address.Terminate();
  // 7. The link.
  KestTabLine(s, indent) << p << C::stdText << nobr << "<a target='_blank' href='" << address.Buffer_P()
                     << "' class='detStdLinkS'>" << ResourceID_C(kHelpLink) << "</a></nobr></p>";
}

TabTechSupport_C::TabTechSupport_C() : KestTab_C(ResourceID_C(150), defJSInit_P) {}

void TabTechSupport_C::CheckEnable(KestFullContent_C&, KestManagedObject_C*) {
  if (!switchOn(&KestApplication_C::ShowTechSupportTab)) SetDisabled();
}

void TabTechSupport_C::RtnContent(VStream_C& s, KestFullContent_C&, KestManagedObject_C*, unsigned long& indent,
                                  unsigned long&) {
  KestTabLine(s, indent) << p;
  linkTo(s, kSupportAddress) << nobr << ResourceID_C(kSupportLinkText) << -nobr << "</a></p>";
}

TabSales_C::TabSales_C() : KestTab_C(ResourceID_C(151), defJSInit_P) {}

void TabSales_C::CheckEnable(KestFullContent_C&, KestManagedObject_C*) {
  if (!switchOn(&KestApplication_C::ShowSalesTab)) SetDisabled();
}

void TabSales_C::RtnContent(VStream_C& s, KestFullContent_C&, KestManagedObject_C*, unsigned long& indent,
                            unsigned long&) {
  linkTo(KestTabLine(s, indent), kSalesAddress) << ResourceID_C(kSalesLinkText) << "</a><br>";
  linkTo(KestTabLine(s, indent), kSecondSalesAddress) << ResourceID_C(kSecondSalesLinkText) << "</a>";
  KestTabLine(s, indent) << p << C::stdText << nobr << bold << ResourceID_C(kSalesTitle) << -bold << br
                     << ResourceID_C(kSalesLine1) << br << ResourceID_C(kSalesLine2) << br << "<a href='mailto:"
                     << ResourceID_C(kSalesMail) << "' class='detStdLinkS'>" << ResourceID_C(kSalesMail)
                     << "</a></nobr></p>";
}
