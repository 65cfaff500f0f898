// The physical-device panel of a controller block: a tab, a framed
// background, the view buttons and the spare button above one band per
// channel. Each band holds the channel's devices in rows, every row
// written three times: bars drawn to each device's own size (full view),
// bars scaled to the system's largest disk (relative view) and icon cells
// (text view, the one shown at first); the view buttons switch between
// them. A SATA or SAS controller shows all its devices in its first band.
#include <algorithm>
#include <vector>

#include "buttons.h"
#include "channel.h"
#include "controller.h"
#include "device.h"
#include "enclosure.h"
#include "html-markup.h"
#include "images.h"
#include "kest-content.h"
#include "kest-system.h"
#include "kest.h"

namespace {

using namespace HtmlMarkup_NS;
namespace C = KestClass_NS;

constexpr unsigned kPanelTab = 15;
constexpr unsigned kViewLabel = 17;
constexpr unsigned kNoDevices = 158;
constexpr uint32_t kRemovableKind = 32768;  // device kind written for a removable disk

// The buttons: the text, full and relative views, then the spares.
struct ViewButton_S {
  unsigned caption;
  unsigned toolTip;
  const KestImage_C* icon;
  uint8_t pressed;
};
constexpr ViewButton_S kViewButtons[] = {
    {0, 18, &imgSmallText, 1},
    {0, 19, &imgSmallFullCap, 0},
    {0, 20, &imgSmallRelCap, 0},
    {21, 22, &imgSmallSpare, 0},
};
constexpr size_t kSpareButton = 3;

// Device k of a channel: its own devices, then those of its second list.
KestDevice_C* channelDevice(const KestChannel_C* channel, unsigned long k) {
  const unsigned long own = channel->Devices().NumEntries();
  return k < own ? channel->Devices()[long(k)] : channel->SerialDevices()[long(k - own)];
}

}  // namespace

void KestFullContent_C::RtnPhyMgr(VStream_C& s, KestController_C* controller) {
  // 1. The panel, numbered over the page.
  s << VStream_NS::base10 << VStream_NS::no1000sep;
  NewLine(s) << "<div id='baa" << (unsigned long)++rowCounters.physicalPanels << "'>" << absClass;
  indent += indentStep;
  // 2-3. Its decoration and buttons.
  NewLine(s) << tdiv << absClass;
  indent += indentStep;
  RtnDevBkgd(s);
  RtnDevTab(s, ResourceID_C(kPanelTab));
  NewLine(s) << tdiv << absClass;
  indent += indentStep;
  NewLine(s) << tdiv << aclass("viewTextS") << nobr << ResourceID_C(kViewLabel) << -nobr << -tdiv;
  // 4. Only the spare button goes for a read-only system: the views stay.
  buttonParams.Reset(ResourceID_C(0), ResourceID_C(kViewButtons[0].toolTip));
  for (size_t i = 0; i < sizeof kViewButtons / sizeof kViewButtons[0]; ++i) {
    const ViewButton_S& button = kViewButtons[i];
    buttonParams.caption = ResourceID_C(button.caption);
    buttonParams.toolTip = ResourceID_C(button.toolTip);
    buttonParams.icon = button.icon;
    buttonParams.pressed = button.pressed;
    if (i == kSpareButton && system_P->IsReadOnly()) buttonParams.cls = "absOffS";
    NewLine(s) << btnStdSquare(&buttonParams);
  }
  // 5. The end of the decoration.
  indent -= indentStep;
  NewLine(s) << -tdiv;
  indent -= indentStep;
  NewLine(s) << -tdiv;
  // 6-7. The channel bands.
  NewLine(s) << tdiv << absClass << Markup_NS::attr(" style='left: ") << Markup_NS::attr((unsigned long)geometry.columnMargin)
             << Markup_NS::attr("px;'");
  indent += indentStep;
  unsigned long top = 0;
  const PtrArray_TC<KestChannel_C>& channels = controller->Channels();
  for (long i = 0; i < long(channels.NumEntries()); ++i) {
    RtnChannel(s, channels[i], top);
    if (channels[i]->IsSATAorSAS()) break;
  }
  // 8. The end.
  indent -= indentStep;
  NewLine(s) << -tdiv;
  indent -= indentStep;
  NewLine(s) << -tdiv;
}

void KestFullContent_C::RtnChannel(VStream_C& s, KestChannel_C* channel, unsigned long& top) {
  const unsigned long rowHeight = streamProperties.IconHeight();
  const unsigned long count = channel->NumDevices();
  // 1. The band.
  s << VStream_NS::base10 << VStream_NS::no1000sep;
  NewLine(s) << "<div id='i" << (unsigned long)channel->ObjectId() << "' class='absS' style='top: " << top << "px;'>";
  indent += indentStep;
  // 2-3. Its height and data.
  const unsigned long rows = count == 0 ? 1 : RowsOf(count);
  const unsigned long height = (rows + 1) * rowHeight + geometry.spacing[2];
  NewLine(s) << tdiv << C::data;
  indent += indentStep;
  NewLine(s) << tdiv << (unsigned long)channel->ObjectId() << '^' << count << '^' << height << '^'
             << (unsigned long)channel->Flags() << -tdiv;
  indent -= indentStep;
  NewLine(s) << -tdiv;
  // 4. The channel's icon line.
  RtnIcon(s, channel, 0, 0, geometry.labelWidth + streamProperties.IconWidth() + geometry.iconColumn);
  if (count != 0) {
    // 5. The rows.
    NewLine(s) << "<div class='absS' style='top: " << rowHeight << "px;'>";
    indent += indentStep;
    RtnRows(s, rows, [&](unsigned long first) { RtnPhyRowContent(s, channel, first); });
    indent -= indentStep;
    NewLine(s) << -tdiv;
  } else {
    // 6. A channel without devices says so.
    RtnEmptyText(s, ResourceID_C(kNoDevices), false);
  }
  // 7. The running top moves on.
  top += height;
  indent -= indentStep;
  NewLine(s) << -tdiv;
}

void KestFullContent_C::RtnPhyRowContent(VStream_C& s, KestChannel_C* channel, unsigned long first) {
  const unsigned long rowHeight = streamProperties.IconHeight();
  const unsigned long last = std::min<unsigned long>(first + session_P->cellsPerRow, channel->NumDevices());
  std::vector<KestDevice_C*> devices;
  for (unsigned long k = first; k < last; ++k) devices.push_back(channelDevice(channel, k));
  // 1-2. The row's data and roll controls.
  RtnRollControls(s, last - first, true);
  // 3-4. The full and the relative bars, the widths computed for the first
  //      serving the second.
  for (int relative = 0; relative <= 1; ++relative) {
    s << VStream_NS::base10 << VStream_NS::no1000sep;
    NewLine(s) << "<div class='absOffS' style='left: "
               << (unsigned long)(streamProperties.IconWidth() + geometry.iconColumn + geometry.barGap) << "px;'>";
    indent += indentStep;
    unsigned long top = 0;
    for (KestDevice_C* device : devices) {
      if (relative == 0) ComputeSegmentSizes(device);
      s << VStream_NS::base10 << VStream_NS::no1000sep;
      NewLine(s) << "<div class='absS' style='top: " << top << "px;'>";
      indent += indentStep;
      if (relative == 0) {
        RtnFullSegs(s, device);
      } else {
        RtnRelativeSegs(s, device);
      }
      top += rowHeight;
      indent -= indentStep;
      NewLine(s) << -tdiv;
    }
    indent -= indentStep;
    NewLine(s) << -tdiv;
  }
  // 5. The icon cells.
  RtnCellRow(s, devices.data(), devices.size(), &KestFullContent_C::RtnPhyDevContent);
}

void KestFullContent_C::RtnPhyDevContent(VStream_C& s, KestDevice_C* device) {
  // 1-2. The cell's data.
  s << VStream_NS::base10 << VStream_NS::no1000sep;
  NewLine(s) << tdiv << C::data;
  indent += indentStep;
  const bool plainDisk = device->MediaKind() == 0 && device->DeviceKind() == KEST_DEVICE_DISK;
  const KestDevEnclosure_C* enclosure = device->Enclosure_P();
  KestCellData_S cell;
  cell.spare = device->IsSpare() ? 1 : 0;
  cell.plainDisk = plainDisk ? 1 : 0;
  cell.hasSegments = 0;
  cell.stripeExponent = 0;
  cell.kind = device->DeviceKind() == KEST_DEVICE_DISK && device->MediaKind() != 0 ? kRemovableKind
                                                                                    : device->DeviceKind();
  cell.enclosureOwner = enclosure != nullptr && !device->ExposesEnclosure() && enclosure->Owner_P() != nullptr
                            ? enclosure->Owner_P()->ObjectId()
                            : 0;
  cell.diskset = device->Diskset_P();
  NewLine(s) << tdiv;
  RtnCellData(s, device, cell);
  s << -tdiv;
  // 3. A spare's relations: the devices it covers and the arrays it is
  //    assigned to.
  if (device->IsSpare()) {
    NewLine(s) << tdiv;
    RtnObjectList(s, device->ProtectingSpares());
    s << -tdiv;
    NewLine(s) << tdiv;
    RtnObjectList(s, device->SpareRelation());
    s << -tdiv;
  }
  // 4. The end of the data.
  indent -= indentStep;
  NewLine(s) << -tdiv;
  // 5. The icon line.
  RtnIcon(s, device, 0, 0, geometry.labelWidth + streamProperties.IconWidth());
  // 6. The display segments with the devices their free stretches protect.
  RtnDisplaySegments(s, device, true);
}
