// The texts the property tabs show in their value cells, and that the data
// frame sends again when a value changes, so both look the same: a device's
// status line and type, a channel's type, the state of an enclosure's fans,
// power supplies and sensors, the battery's state, charge and run time, and
// the list of notification filters.
#include <string>

#include "channel.h"
#include "controller.h"
#include "device.h"
#include "enclosure.h"
#include "html-markup.h"
#include "images.h"
#include "kest-content.h"
#include "kest-system.h"
#include "object-tables.h"
#include "object-texts.h"
#include "property-texts.h"

namespace {

using KestObjectTables_NS::FindRow;
using KestObjectTables_NS::kAnyOther;

// The caret marks where the count goes; RtnPropertyPageStatus splits the text there.
constexpr unsigned kMissingMembersText = 673;  // "^" members missing
constexpr unsigned kBlinkingText = 608;
constexpr unsigned kSpareText = 153;
constexpr unsigned kExposedEnclosureText = 296;
constexpr unsigned kExposedSesText = 297;
constexpr unsigned kProcessorText = 298;
constexpr unsigned kHoursText = 676;  // after a run time

// Enclosure states.
constexpr unsigned kNoPartsText = 562;
constexpr unsigned kPartsGoodText = 560;
constexpr unsigned kMalfunctionText = 561;
constexpr unsigned kWarningText = 513;
constexpr unsigned kCriticalText = 514;
constexpr unsigned kTempNormalText = 512;
constexpr unsigned kFanGoodText = 520;
constexpr unsigned kNotInstalledText = 522;
constexpr unsigned kUnknownText = 237;

// Serves both as the scale of the charge and as its upper limit.
constexpr unsigned kCountPercent = 100;
constexpr unsigned kMinutesPerHour = 60;

// A text of a table row, shown red or as it is.
struct TextRow_S {
  // The value FindRow matches. The closing kAnyOther row of each table supplies the text for
  // values that no other row lists.
  uint32_t key;
  // A resource number. The channel table uses 0 for "write nothing", which RtnChanType tests
  // before it writes.
  unsigned text;
  bool red;
};

// Device type (KEST_DEVICE_T) to its text; disks, processors and the
// enclosure kinds are refined where they are used.
constexpr TextRow_S kDeviceTypeRows[] = {
    {1, 294, false},  {2, 295, false},  {4, 299, false},  {5, 300, false},  {6, 301, false},
    {7, 302, false},  {8, 303, false},  {9, 304, false},  {10, 305, false}, {11, 305, false},
    {12, 306, false}, {13, 297, false}, {kAnyOther, 307, false},
};
// Chosen when the device's type qualifier is 0; any other qualifier takes the next text.
constexpr unsigned kDiskText = 292;
constexpr unsigned kOtherDiskText = 293;

// Channel type (KEST_CHANNEL_T) to its text; 0: none.
constexpr TextRow_S kChannelTypeRows[] = {
    {0x0, 251, false},     {0x2, 251, false},     {0x3, 251, false},     {0x4, 251, false},
    {0x5, 251, false},     {0x8, 251, false},     {0x9, 251, false},     {0x11, 251, false},
    {0x21, 251, false},    {0x41, 251, false},    {0x10001, 252, false}, {0x10002, 252, false},
    {0x20000, 253, false}, {0x20002, 253, false}, {0x30001, 254, false}, {0x30002, 254, false},
    {0x40001, 255, false}, {0x40002, 255, false}, {0x50001, 256, false}, {kAnyOther, 0, false},
};

// Power-supply state (0 to 4) to its text.
constexpr TextRow_S kPsuRows[] = {
    {0, 563, false}, {1, 564, true}, {2, 565, true}, {3, 566, true}, {4, kNotInstalledText, true},
    {kAnyOther, kUnknownText, true},
};

// Battery state (KEST_BATTERY_STATUS_T) to its text.
constexpr TextRow_S kBatteryRows[] = {
    {0, 349, false}, {1, 350, false}, {2, 309, true},  {3, 352, false}, {4, 355, false},
    {5, 351, false}, {6, 677, false}, {7, 78, false},  {kAnyOther, kUnknownText, false},
};

// The notification filters of the list, in order: value and text.
constexpr unsigned kFilterTexts[] = {689, 690, 691, 692};

// The summaries, states and table rows write through here, so the red markup is the same for all
// of them.
void putText(VStream_C& s, unsigned text, bool red) {
  using namespace HtmlMarkup_NS;
  if (red) {
    s << span << detRedClass << ResourceID_C(text) << -span;
  } else {
    s << ResourceID_C(text);
  }
}

void putRow(VStream_C& s, const TextRow_S& row) { putText(s, row.text, row.red); }

void putNumber(VStream_C& s, unsigned long value) { MarkupPutPlainInteger(s, long(value)); }

// A device without an enclosure object gets the general enclosure text, so callers need no null
// check of their own.
unsigned enclosureText(const KestDevice_C* device) {
  const KestDevEnclosure_C* enclosure = device->Enclosure_P();
  return enclosure != nullptr && enclosure->IsSES() ? kExposedSesText : kExposedEnclosureText;
}

// The summary of a kind of enclosure part: none, all good, a malfunction or
// a warning.
void putSummary(VStream_C& s, bool empty, bool warning, bool malfunction) {
  // The order decides: an empty list wins over both flags, and the malfunction flag only picks the
  // wording once the warning flag is set. Warning and malfunction together show the malfunction
  // text, warning alone the warning text, both in red.
  if (empty) return putText(s, kNoPartsText, false);
  if (!warning) return putText(s, kPartsGoodText, false);
  putText(s, malfunction ? kMalfunctionText : kWarningText, true);
}

}  // namespace

void RtnObjectId(VStream_C& s, KestFullContent_C* page, KestManagedObject_C* object) {
  s << " (";
  putNumber(s, object->ObjectId());
  // The default 0 stands for "no segment posted", which is why posted numbers start at 1.
  const unsigned long segment = page->GetFormNum("segIndex", 0);
  if (segment != 0) {
    s << ", segment: ";
    // Back to counting from 0: a posted 3 is shown as segment 2. The test above keeps 0 out, so
    // the subtraction can't wrap.
    putNumber(s, segment - 1);
  }
  s << ')';
}

void RtnDeviceType(VStream_C& s, KestDevice_C* device) {
  const uint32_t type = device->DeviceKind();
  if (type == KEST_DEVICE_DISK) {
    s << ResourceID_C(device->TypeQualifier() == 0 ? kDiskText : kOtherDiskText);
    // The spare mark goes only to disks with qualifier 0; a spare with another qualifier shows its
    // type alone.
    if (device->TypeQualifier() == 0 && device->IsSpare())
      s << "&nbsp;(" << imgSmallSpare << ResourceID_C(kSpareText) << ')';
  } else if (type == KEST_DEVICE_PROCESSOR) {
    // A processor that exposes an enclosure is named as that enclosure, in place of the processor
    // text.
    s << ResourceID_C(device->ExposesEnclosure() ? enclosureText(device) : kProcessorText);
  } else {
    putRow(s, FindRow(kDeviceTypeRows, type));
  }
  // Another kind of device that also serves an enclosure says so.
  constexpr uint32_t kEnclosureServicesType = 13;
  // Processors are left out because the branch above has already named their enclosure, and type
  // 13 because its own row already carries the SES enclosure text. Without these tests the
  // enclosure would be named twice.
  if (type != KEST_DEVICE_PROCESSOR && type != kEnclosureServicesType && device->ExposesEnclosure())
    s << "(exposes " << ResourceID_C(enclosureText(device)) << ')';
}

void RtnChanType(VStream_C& s, KestChannel_C* channel) {
  const TextRow_S& row = FindRow(kChannelTypeRows, channel->ChannelType());
  // An unlisted type falls to the last row, whose text is 0, and so leaves the cell empty.
  if (row.text != 0) putRow(s, row);
}

void KestFullContent_C::RtnPropertyPageStatus(VStream_C& s, KestDevice_C* device) {
  // 1. Its status.
  RtnObjPrimaryStatus(s, device);
  // 2. How many members are missing.
  if (device->NumMissingComponents() != 0) {
    // Held as a string so that it can be searched and cut at the caret.
    const std::string text = KestResourceText(smallScratch, kMissingMembersText);
    s << " (";
    // Without a caret the count goes straight before the whole text, so it is never lost. With
    // one, a text such as "a ^ b" and 2 missing members gives "a 2 b".
    if (text.find('^') == std::string::npos) {
      putNumber(s, device->NumMissingComponents());
      s << text.c_str();
    } else {
      s << text.substr(0, text.find('^')).c_str();
      putNumber(s, device->NumMissingComponents());
      s << text.c_str() + text.find('^') + 1;
    }
    s << ')';
  }
  // 3. Its light blinks.
  if (device->IsBlinking()) s << " (" << ResourceID_C(kBlinkingText) << ')';
  // 4. What runs on it.
  if (KestTask_C* task = device->GetMyActiveTask()) {
    // The comma is written only when there is an active task, so an idle device's line ends
    // without one.
    s << ", ";
    RtnTaskStatus(s, task);
  }
}

void KestFullContent_C::RtnFanSummary(VStream_C& s, KestDevEnclosure_C* enclosure) {
  putSummary(s, enclosure->Fans().IsEmpty(), enclosure->IsFanWarning(), enclosure->IsFanMalfunction());
}

void KestFullContent_C::RtnPsuSummary(VStream_C& s, KestDevEnclosure_C* enclosure) {
  putSummary(s, enclosure->PowerSupplies().IsEmpty(), enclosure->IsPsuWarning(), enclosure->IsPsuMalfunction());
}

void KestFullContent_C::RtnTempSummary(VStream_C& s, KestDevEnclosure_C* enclosure) {
  // Tested before the worst temperature is asked for, so an enclosure without sensors says it has
  // none and does not read as normal.
  if (enclosure->TempSensors().IsEmpty()) return putText(s, kNoPartsText, false);
  switch (enclosure->GetWorstTemp()) {
    case KEST_TEMP_CRITICAL:
      return putText(s, kCriticalText, true);
    case KEST_TEMP_WARNING:
      return putText(s, kWarningText, true);
    // Every value other than critical and warning reads as normal.
    default:
      return putText(s, kTempNormalText, false);
  }
}

void KestFullContent_C::RtnFanStatus(VStream_C& s, KestFan_C* fan) {
  // The first state that holds is shown, so a malfunction hides the other two. The good text is
  // what remains when none of the three holds.
  if (fan->IsMalfunction()) return putText(s, kMalfunctionText, true);
  if (fan->IsNotInstalled()) return putText(s, kNotInstalledText, true);
  if (fan->IsUnknown()) return putText(s, kUnknownText, true);
  putText(s, kFanGoodText, false);
}

void KestFullContent_C::RtnPsuStatus(VStream_C& s, KestPowerSupply_C* supply) {
  // A state above 4 takes the last row and shows as unknown, in red.
  putRow(s, FindRow(kPsuRows, supply->Status()));
}

void KestFullContent_C::RtnTempStatus(VStream_C& s, KestTempSensor_C* sensor) {
  if (sensor->IsCritical()) return putText(s, kCriticalText, true);
  if (sensor->IsWarning()) return putText(s, kWarningText, true);
  putText(s, kTempNormalText, false);
}

void KestFullContent_C::RtnBatteryStatus(VStream_C& s, KestBattery_C* battery) {
  // Only state 2 is red; an unlisted state reads as unknown in plain colour, unlike a power
  // supply's.
  putRow(s, FindRow(kBatteryRows, battery->Status()));
}

void KestFullContent_C::RtnBatteryChargePercent(VStream_C& s, KestBattery_C* battery) {
  const uint32_t full = battery->FullCapacity();
  // Stays 0 when the full capacity is 0, which also avoids the division.
  unsigned long level = 0;
  // Computed in double so that the product can't overflow an integer; adding 0.5 rounds to the
  // nearest percent. 2000 of 3000 gives 66.67, then 67.17, shown as 67.
  if (full != 0) level = (unsigned long)(double(battery->RemainingCapacity()) * kCountPercent / full + 0.5);
  // A remaining capacity above the full one still shows 100.
  if (level > kCountPercent) level = kCountPercent;
  putNumber(s, level);
  s << '%';
}

void KestFullContent_C::RtnBatteryTimeRemaining(VStream_C& s, KestBattery_C* battery) {
  const uint32_t draw = battery->CurrentDraw();
  // Remaining capacity over current draw, taken as hours. With no draw the time is 0:00.
  const double hours = draw != 0 ? double(battery->RemainingCapacity()) / draw : 0.0;
  const unsigned long whole = (unsigned long)hours;
  // The fraction of an hour is cut to whole minutes, not rounded: 4250 at a draw of 2000 is 2.125
  // hours, 7.5 minutes, shown as 2:07.
  unsigned long minutes = (unsigned long)((hours - double(whole)) * kMinutesPerHour);
  if (minutes >= kMinutesPerHour) minutes = kMinutesPerHour - 1;
  putNumber(s, whole);
  s << ':';
  // Keeps the minutes at two digits, so that seven minutes can't be read as seventy.
  if (minutes < 10) s << '0';
  putNumber(s, minutes);
  s << HtmlMarkup_NS::nbsp << ResourceID_C(kHoursText);
}

void KestFullContent_C::RtnEventNotificationFilter(VStream_C& s, KestFullContent_C* page, const char* fieldName,
                                                    KEST_EVENT_NOTIFICATION_FILTER_T filter) {
  using namespace HtmlMarkup_NS;
  s << tselect << name(fieldName) << onmousedown("return CancelBubble(event)");
  const KestSystem_C* system = page->System_P();
  // A page without a system counts as writable. On a read-only system the list is disabled and
  // gets no change handler, but still shows the current filter.
  if (system != nullptr && system->IsReadOnly()) {
    s << disabled;
  } else {
    s << onchange("return EnShowCA();");
  }
  // The indent is page state shared with the other writers, so it must be taken back by the same
  // step before the closing tag.
  indent += indentStep;
  for (uint32_t value = 0; value < sizeof kFilterTexts / sizeof kFilterTexts[0]; ++value) {
    // The value sent is a single character, which holds for up to ten filters. A value is its
    // place in kFilterTexts, so reordering the texts changes what each choice means.
    const char digit[2] = {char('0' + value), '\0'};
    NewLine(s) << option << HtmlMarkup_NS::value(digit);
    // A filter outside the table marks no option as selected.
    if (value == uint32_t(filter)) s << selected;
    s << ResourceID_C(kFilterTexts[value]) << -option;
  }
  indent -= indentStep;
  NewLine(s) << -tselect;
}
