// The notification tab (set 11): the notifier's settings as the system
// holds them (the severities sent to the system log and as pop-ups, the
// mail server, the sender and three mail recipients), as a form that the
// notification request posts. Addresses come from the notifier's
// configuration, which any client of it may have written.
#include <cstdint>
#include <string>

#include "buttons.h"
#include "event-notification.h"
#include "html-markup.h"
#include "images.h"
#include "kest-content.h"
#include "kest-system.h"
#include "object-texts.h"
#include "page-indent.h"
#include "tab-classes.h"
#include "vstream.h"

namespace {

using namespace HtmlMarkup_NS;
using VStream_NS::attrtext;
namespace C = KestTabClass_NS;

constexpr unsigned kSystemLogLabel = 696;
constexpr unsigned kPopupLabel = 697;
constexpr unsigned kSoundText = 698;
constexpr unsigned kMailHeading = 699;
constexpr unsigned kServerLabel = 700;
constexpr unsigned kPortLabel = 701;
constexpr unsigned kSenderLabel = 702;
constexpr unsigned kRecipientLabel = 703;  // "^": the recipient's number
constexpr unsigned kCancelCaption = 62;
constexpr unsigned kApplyCaption = 414;
// The texts the form's script shows.
constexpr unsigned kMessages[] = {704, 704, 705, 706, 706};

constexpr int kAddressSize = 25;
constexpr int kAddressLength = 64;
constexpr int kPortSize = 4;
constexpr int kPortLength = 5;

// What every text input and the checkbox get: disabled for a session that
// cannot change the settings, else the handler that offers Apply.
struct FieldAccess_S {
  bool readOnly;
};
VStream_C& operator<<(VStream_C& s, const FieldAccess_S& access) {
  if (access.readOnly) return s << disabled;
  return s << onclick("return EnShowCA();");
}

VStream_C& textInput(VStream_C& s, const char* field, const char* text, int inputSize, int length,
                     const FieldAccess_S& access) {
  return s << inputText << name(field) << size(inputSize) << maxlength(length) << value(attrtext(text)) << access;
}

// The start of a row up to its value cell's nobr.
VStream_C& startRow(VStream_C& s, unsigned long indent) {
  return KestTabLine(s, indent) << tr << td << alignRight << C::stdText << nobr;
}
VStream_C& valueCell(VStream_C& s) { return s << -nobr << -td << td << C::stdText << nobr; }
VStream_C& endRow(VStream_C& s) { return s << -nobr << -td << -tr; }

void writeButton(VStream_C& s, KestFullContent_C& page, unsigned caption, const char* buttonId) {
  KestButtonParams_C& params = page.ButtonParams();
  params.Reset(ResourceID_C(caption), static_cast<const char*>(nullptr));
  params.id = buttonId;
  params.cls = "relOffS";
  s << td << nobr << btnStdRound(&params) << -nobr << -td;
}

}  // namespace

TabNotification_C::TabNotification_C() : KestTab_C(ResourceID_C(234), "InitEvNot") {}

void TabNotification_C::CheckEnable(KestFullContent_C&, KestManagedObject_C*) { SetEnabled(); }

void TabNotification_C::RtnContent(VStream_C& s, KestFullContent_C& page, KestManagedObject_C*,
                                   unsigned long& indent, unsigned long& step) {
  KestSystem_C* system = page.System_P();
  if (system == nullptr) return;
  const KestEventNotificationMgr_C& settings = system->EventNotificationMgr();
  const FieldAccess_S access{system->IsReadOnly()};
  // The filter lists are written by the page at its indentation.
  auto filterList = [&](const char* field, KEST_EVENT_NOTIFICATION_FILTER_T filter) {
    KestPageIndent_C at(page, indent);
    page.RtnEventNotificationFilter(s, &page, field, filter);
  };
  // 1. The table.
  KestTabLine(s, indent) << table << border(0, "px") << cellpadding(1, "px") << cellspacing(0, "px");
  indent += step;
  // 2. The system log.
  startRow(s, indent) << ResourceID_C(kSystemLogLabel) << ':' << nbsp;
  valueCell(s);
  filterList("syslogfilter", settings.SystemLogFilter());
  endRow(s);
  // 3. Pop-ups, where the notifier has them.
  if (settings.IsPopupSupported()) {
    startRow(s, indent) << ResourceID_C(kPopupLabel) << nbsp;
    valueCell(s);
    filterList("popupfilter", settings.PopupFilter());
    s << nbsp << inputCheckbox << name("popupsound") << value("yes");
    if (settings.IsPopupSoundOn()) s << checked;
    s << access << ResourceID_C(kSoundText);
    endRow(s);
  }
  // 4. Mail.
  KestTabLine(s, indent) << tr << td << C::stdText << nbsp << -td << td << C::stdText << bold
                         << ResourceID_C(kMailHeading) << ':' << -bold << -td << -tr;
  // 5. The server and its port.
  startRow(s, indent) << ResourceID_C(kServerLabel) << ':';
  valueCell(s);
  textInput(s, "smtpserver", settings.SmtpServerAddr(), kAddressSize, kAddressLength, access)
      << nbsp << ResourceID_C(kPortLabel) << ':' << nbsp;
  textInput(s, "smtpport", std::to_string(settings.SmtpServerPort()).c_str(), kPortSize, kPortLength, access);
  endRow(s);
  // 6. The sender.
  startRow(s, indent) << ResourceID_C(kSenderLabel) << ':';
  valueCell(s);
  textInput(s, "bouncemail", settings.BounceMail(), kAddressSize, kAddressLength, access);
  endRow(s);
  // 7. The recipients, each numbered in its label.
  const std::string label = KestResourceText(page.SmallScratch(), kRecipientLabel);
  const size_t mark = label.find('^');
  for (uint32_t i = 0; i < KestEventNotificationMgr_C::kRecipients; ++i) {
    const std::string number = std::to_string(i + 1);
    startRow(s, indent)
        << (mark == std::string::npos ? label + number : label.substr(0, mark) + number + label.substr(mark + 1))
               .c_str();
    valueCell(s);
    const std::string address = "email" + std::to_string(i);
    const std::string filter = "emailFilter" + std::to_string(i);
    textInput(s, address.c_str(), settings.EmailAddr(i), kAddressSize, kAddressLength, access) << nbsp;
    filterList(filter.c_str(), settings.EmailFilter(i));
    endRow(s);
  }
  // 9. Cancel and Apply, which the form's script shows once a field is
  //    changed.
  KestTabLine(s, indent) << tr << td << nbsp << -td << td << table << tr;
  writeButton(s, page, kCancelCaption, "enCancel");
  s << td << nbsp << -td;
  writeButton(s, page, kApplyCaption, "enApply");
  s << -tr << -table << -td << -tr;
  // 10. The end of the table.
  indent -= step;
  KestTabLine(s, indent) << -table;
  // 11. The script's messages.
  KestTabLine(s, indent) << tdiv << absOffClass << id("enMsgs");
  indent += step;
  for (unsigned text : kMessages) KestTabLine(s, indent) << tdiv << absOffClass << ResourceID_C(text) << -tdiv;
  indent -= step;
  KestTabLine(s, indent) << -tdiv;
}
