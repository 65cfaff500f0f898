#include "twin-tabs.h"

#include "buttons.h"
#include "controller.h"
#include "device.h"
#include "diskset.h"
#include "html-markup.h"
#include "images.h"
#include "kest-content.h"
#include "kest-system.h"
#include "tab-rows.h"
#include "tabs.h"
#include "vstream.h"

namespace KestTwinTabs_NS {

namespace {

using namespace HtmlMarkup_NS;
using namespace KestTabRows_NS;
using VStream_NS::htmltext;
namespace C = KestTabClass_NS;

constexpr unsigned kBlink = 610;
constexpr unsigned kUnblink = 614;
constexpr unsigned kUnblinkTip = 615;
// The texts the LED script reads, by position.
constexpr unsigned kBlinkTexts[] = {616, 616, 617, 618, 618};
constexpr unsigned kUnblinkTexts[] = {622, 622, 623, 624, 624};

constexpr unsigned kDisksetLabel = 378;
constexpr unsigned kNoDiskset = 379;
constexpr unsigned kOwnedLabel = 380;
constexpr unsigned kNoOwner = 381;

void writeButton(VStream_C& s, KestFullContent_C& page, unsigned long& indent, unsigned long step, unsigned caption,
                 const char* buttonId, unsigned toolTip) {
  KestTabLine(s, indent) << tdiv << aclass("relS") << astyle("margin-bottom: 10px");
  indent += step;
  KestButtonParams_C& params = page.ButtonParams();
  params.Reset(ResourceID_C(caption), static_cast<const char*>(nullptr));
  params.id = buttonId;
  params.cls = "relS";
  params.toolTip = ResourceID_C(toolTip);
  KestTabLine(s, indent) << btnInfo(&params);
  indent -= step;
  KestTabLine(s, indent) << -tdiv;
}

VStream_C& clusterRow(VStream_C& s, unsigned long indent, unsigned label) {
  return KestTabLine(s, indent) << tr << td << colspan(2) << C::selTitle << nobr << ResourceID_C(label) << kLabelEnd
                                << -nobr << -td << td << C::selText << nobr;
}

}  // namespace

bool LedEnabled(KestFullContent_C& page, const KestDevice_C* drive) {
  if (drive == nullptr || drive->Status() == KEST_STATUS_MISSING) return false;
  if (page.System_P() != nullptr && page.System_P()->IsReadOnly()) return false;
  const KestController_C* controller = drive->Controller_P();
  return controller == nullptr || !controller->IsKyrrin();
}

void LedContent(VStream_C& s, KestFullContent_C& page, unsigned long& indent, unsigned long step,
                unsigned blinkToolTip) {
  writeButton(s, page, indent, step, kBlink, "blinkBtn", blinkToolTip);
  writeButton(s, page, indent, step, kUnblink, "unblinkBtn", kUnblinkTip);
  KestTabLine(s, indent) << tdiv << absOffClass;
  indent += step;
  HiddenTexts(s, indent, step, kBlinkTexts);
  HiddenTexts(s, indent, step, kUnblinkTexts);
  indent -= step;
  KestTabLine(s, indent) << -tdiv;
}

bool ClusterEnabled(const KestDevice_C* drive) {
  const KestController_C* controller = drive != nullptr ? drive->Controller_P() : nullptr;
  return controller != nullptr && controller->IsClusterCapable();
}

void ClusterContent(VStream_C& s, unsigned long& indent, unsigned long step, const KestDiskset_C* diskset) {
  Cells(KestTabLine(s, indent) << table, 2, 0, 0);
  indent += step;
  clusterRow(s, indent, kDisksetLabel);
  if (diskset != nullptr) {
    s << htmltext(diskset->Name_P());
  } else {
    s << ResourceID_C(kNoDiskset);
  }
  EndRow(s);
  clusterRow(s, indent, kOwnedLabel) << ResourceID_C(diskset == nullptr ? kNoOwner : diskset->IsOwned() ? kYes : kNo);
  EndRow(s);
  indent -= step;
  KestTabLine(s, indent) << -table;
}

}  // namespace KestTwinTabs_NS
