// The first tab of an array's set: its status, its name (editable), RAID
// level, size, stripe, whether a hot spare protects it and its number. The
// name is the service's and goes into the input's value escaped, so an
// untouched name posts back as it came.
#include "controller.h"
#include "device.h"
#include "html-markup.h"
#include "kest-content.h"
#include "kest-system.h"
#include "tab-classes.h"
#include "tab-rows.h"
#include "vstream.h"

namespace {

using namespace HtmlMarkup_NS;
using namespace KestTabRows_NS;
using VStream_NS::attrtext;
namespace C = KestTabClass_NS;

constexpr unsigned kNameLabel = 95;
constexpr unsigned kTypeLabel = 374;
constexpr unsigned kSizeLabel = 157;
constexpr unsigned kStripeLabel = 76;
constexpr unsigned kSpareLabel = 153;
constexpr unsigned kNumberLabel = 377;
constexpr unsigned kBlocks = 323;
constexpr unsigned kNotApplicable = 468;
constexpr unsigned kProtected = 375;
constexpr unsigned kUnprotected = 376;
// What the name input holds: the array name limit of the controllers, not
// the model's field (a longer name is still shown whole).
constexpr int kNameInputLength = 15;
constexpr int kNameInputSize = 25;

// Mirrors and the volume types have no stripe.
bool hasStripe(KEST_LOGICAL_T type) { return type != KEST_RAID1 && type < 2048; }

}  // namespace

TabLogDriveInfo_C::TabLogDriveInfo_C() : KestTab_C(ResourceID_C(373), "InitLogDrive") {}

void TabLogDriveInfo_C::RtnContent(VStream_C& s, KestFullContent_C& page, KestManagedObject_C* object,
                                   unsigned long& indent, unsigned long& step) {
  KestDevice_C* array = LogicalOf(object);
  if (array == nullptr) return;
  const bool readOnly = page.System_P() != nullptr && page.System_P()->IsReadOnly();
  Cells(KestTabLine(s, indent) << table, 0, 0, 0);
  indent += step;
  // 1. The status, in the cell the status updates replace.
  StatusRow(s, page, indent, "logStatus", array);
  // 2. The name.
  StartRow(s, indent, kNameLabel) << inputText << name("aname") << value(attrtext(array->Name_P()))
                                  << maxlength(kNameInputLength) << size(kNameInputSize)
                                  << onselectstart("return CancelBubble(event);") << onclick("return gDetDiv.ShowCA();")
                                  << onkeypress("return AsciiOnly(event)");
  if (readOnly) s << disabled;
  EndRow(s);
  // 3-5. Level, size and stripe.
  page.RtnLogicalType(StartRow(s, indent, kTypeLabel), array);
  EndRow(s);
  page.RtnPower1024(StartRow(s, indent, kSizeLabel), array->Size() * KestDevice_C::kBlockBytes);
  s << "&nbsp;(";
  EndRow(Grouped(s, array->Size()) << "&nbsp;" << ResourceID_C(kBlocks) << ")");
  StartRow(s, indent, kStripeLabel);
  if (hasStripe(array->LogicalType())) {
    page.RtnPower1024(s, array->StripeSize() * KestDevice_C::kBlockBytes);
  } else {
    s << ResourceID_C(kNotApplicable);
  }
  EndRow(s);
  // 6. Spare protection: green when a spare protects it, red when none
  //    does though one could.
  KestTabLine(s, indent) << tr << td << C::selTitle << nobr << ResourceID_C(kSpareLabel) << kLabelEnd << -nobr
                         << -td << td;
  if (array->ProtectionSize() == 0) {
    s << C::selText << nobr << ResourceID_C(kNotApplicable);
  } else if (array->IsProtected()) {
    s << C::green << nobr << ResourceID_C(kProtected);
  } else {
    s << C::red << nobr << ResourceID_C(kUnprotected);
  }
  EndRow(s);
  // 7. The number the controller orders it by.
  EndRow(StartRow(s, indent, kNumberLabel) << VStream_NS::base10 << (unsigned long)array->LogicalNum());
  indent -= step;
  KestTabLine(s, indent) << -table;
}
