// The short texts of managed objects: the one-line description beside an
// icon, the status, RAID-type and task texts. A description is markup: the
// model's texts (names, vendor and product identification) are escaped as
// element text where they go in; resource texts, tags and "&nbsp;" are not.
#include <cstring>
#include <ctime>
#include <string>

#include "channel.h"
#include "clock.h"
#include "controller.h"
#include "device.h"
#include "enclosure.h"
#include "html-markup.h"
#include "kest-content.h"
#include "object-tables.h"
#include "object-texts.h"

namespace {

using namespace KestObjectTables_NS;

// Texts of the descriptions.
constexpr unsigned kPortsText = 715;       // serial ports of a controller
constexpr unsigned kChannelText = 29;      // a numbered channel
constexpr unsigned kPausedText = 499;      // the channel's I/O is paused
constexpr unsigned kPerSecondText = 10;    // after a transfer rate
constexpr unsigned kOneDeviceText = 30;    // one device on a channel
constexpr unsigned kDevicesText = 31;      // "^1" devices on a channel
constexpr unsigned kGlobalSpareText = 125;
constexpr unsigned kAssignedSpareText = 126;
constexpr unsigned kPortText = 714;        // the port of a serial device
constexpr unsigned kTargetText = 475;      // the SCSI id of a device
constexpr unsigned kNoNameText = 10006;    // an array without a name
// Enclosure warnings, in the order they are listed.
constexpr unsigned kTempWarningText = 570;
constexpr unsigned kPsuWarningText = 571;
constexpr unsigned kFanWarningText = 572;
// Task progress and schedule.
constexpr unsigned kProgressText = 482;  // "^1" per cent done
constexpr unsigned kSundayText = 450;    // 450..456: Sunday..Saturday
constexpr unsigned kAmText = 429;
constexpr unsigned kPmText = 430;
constexpr unsigned kClockText = 2;       // after a 24-hour time

constexpr uint32_t kPortsPerChannel = 16;

void putNumber(VStream_C& s, unsigned long value) { MarkupPutPlainInteger(s, long(value)); }

// At least two digits.
void putTwoDigits(VStream_C& s, unsigned long value) {
  if (value < 10) s << '0';
  putNumber(s, value);
}

bool isEnglish(const VStream_C& s) {
  const BasicStreamProperties_C* properties = s.StreamProperties_P();
  return properties == nullptr || std::strcmp(properties->Language_P(), "en") == 0;
}

}  // namespace

std::string KestResourceText(VStream_C& scratch, unsigned text) {
  scratch.Discard();
  scratch << ResourceID_C(text);
  return std::string(scratch.Buffer_P(), scratch.PutOffset());
}

void KestPutWithCount(VStream_C& s, const std::string& text, unsigned long count) {
  const size_t at = text.find('^');
  if (at == std::string::npos) {
    s << text.c_str();
    return;
  }
  s << text.substr(0, at).c_str();
  putNumber(s, count);
  size_t rest = at + 1;
  if (rest < text.size() && text[rest] == '1') ++rest;
  s << text.c_str() + rest;
}

void KestFullContent_C::RtnObjPrimaryStatus(VStream_C& s, KestManagedObject_C* object) {
  s << ResourceID_C(FindRow(kStatusRows, object->Status()).text);
}

void KestFullContent_C::RtnLogicalType(VStream_C& s, KestDevice_C* device) {
  s << ResourceID_C(FindRow(kLogicalRows, device->LogicalType()).text);
}

void KestFullContent_C::RtnTaskType(VStream_C& s, KestTask_C* task) {
  s << ResourceID_C(FindRow(kTaskRows, task->TaskType()).text);
}

void KestFullContent_C::RtnTaskStatus(VStream_C& s, KestTask_C* task) {
  RtnTaskType(s, task);
  s << ' ';
  RtnTaskProgress(s, task);
}

void KestFullContent_C::RtnTaskProgress(VStream_C& s, KestTask_C* task) {
  // 1. A running task: its progress in per cent (100 is still running).
  if (task->Progress() <= KestTask_C::kFinished) {
    KestPutWithCount(s, KestResourceText(smallScratch, kProgressText), task->Progress());
    return;
  }
  // 2. A scheduled one: the weekday and local time it starts at.
  const std::tm start = clk::localTime(std::time_t(task->StartTime()));
  s << ResourceID_C(kSundayText + unsigned(start.tm_wday % 7)) << ' ';
  unsigned long hour = unsigned(start.tm_hour);
  unsigned suffix = kClockText;
  if (isEnglish(s)) {
    suffix = hour < 12 ? kAmText : kPmText;
    if (hour == 0) hour = 12;
    if (hour > 12) hour -= 12;
  }
  putNumber(s, hour);
  s << ':';
  putTwoDigits(s, unsigned(start.tm_min));
  s << ' ' << ResourceID_C(suffix);
}

void KestFullContent_C::RtnObjDescription(VStream_C& s, KestManagedObject_C* object) {
  using namespace HtmlMarkup_NS;
  switch (object->ObjectType()) {
    case KEST_OBJ_CONTROLLER: {
      auto* controller = static_cast<KestController_C*>(object);
      s << bold << VStream_NS::htmltext(controller->Model_P());
      if (controller->IsVendorSet()) s << ' ' << VStream_NS::htmltext(controller->Vendor_P());
      s << -bold;
      if (!controller->IsVentrail()) {
        s << ", ";
        RtnPower1024(s, controller->MemorySize());
      }
      return;
    }
    case KEST_OBJ_CHANNEL:
      return RtnChannelDescription(s, static_cast<KestChannel_C*>(object));
    case KEST_OBJ_PHYSICAL:
      return RtnPhysicalDescription(s, static_cast<KestDevice_C*>(object));
    case KEST_OBJ_LOGICAL: {
      auto* device = static_cast<KestDevice_C*>(object);
      RtnPower1024(s, device->Size() * KestDevice_C::kBlockBytes);
      s << ' ';
      if (device->Name_P()[0] == '\0') {
        s << ResourceID_C(kNoNameText);
      } else {
        s << VStream_NS::htmltext(device->Name_P());
      }
      s << ", ";
      if (KestTask_C* task = device->GetMyActiveTask()) {
        RtnTaskStatus(s, task);
      } else if (device->Status() != KEST_STATUS_OPTIMAL) {
        RtnObjPrimaryStatus(s, device);
      } else {
        RtnLogicalType(s, device);
      }
      return;
    }
    default:
      return;  // groups, systems, disk sets and segments have none
  }
}

void KestFullContent_C::RtnChannelDescription(VStream_C& s, KestChannel_C* channel) {
  using namespace HtmlMarkup_NS;
  // The channel's name: a controller's serial ports are shown as one list.
  s << bold;
  if (channel->IsSATAorSAS()) {
    const uint32_t reported = channel->Controller_P() != nullptr ? channel->Controller_P()->ReportedCount() : 0;
    s << ResourceID_C(kPortsText) << " 0...";
    putNumber(s, reported > 0 ? reported - 1 : 0);
  } else {
    s << ResourceID_C(kChannelText) << ' ';
    putNumber(s, channel->ChannelNum());
  }
  s << ": " << -bold;
  if (channel->IsIOPaused()) {
    s << ResourceID_C(kPausedText);
    return;
  }
  // Its highest rate and how many devices it has.
  if (channel->IsSerial()) {
    RtnBitPower1024(s, ByteRateToBitRate(channel->MaxTransferRate()));
  } else {
    RtnPower1024(s, channel->MaxTransferRate());
  }
  s << ResourceID_C(kPerSecondText) << " (";
  if (channel->NumDevices() == 1) {
    s << ResourceID_C(kOneDeviceText);
  } else {
    KestPutWithCount(s, KestResourceText(smallScratch, kDevicesText), channel->NumDevices());
  }
  s << ')';
}

void KestFullContent_C::RtnPhysicalDescription(VStream_C& s, KestDevice_C* device) {
  if (device->Status() != KEST_STATUS_OPTIMAL) {
    // Its status, and what an enclosure it exposes warns of.
    RtnObjPrimaryStatus(s, device);
    const KestDevEnclosure_C* enclosure = device->Enclosure_P();
    if (device->ExposesEnclosure() && enclosure != nullptr) {
      s << ": ";
      const struct {
        bool on;
        unsigned text;
      } warnings[] = {{enclosure->IsTempWarning(), kTempWarningText},
                      {enclosure->IsPsuWarning(), kPsuWarningText},
                      {enclosure->IsFanWarning(), kFanWarningText}};
      const char* separator = "";
      for (const auto& warning : warnings) {
        if (!warning.on) continue;
        s << separator << ResourceID_C(warning.text);
        separator = ", ";
      }
    }
  } else if (KestTask_C* task = device->GetMyActiveTask()) {
    RtnTaskStatus(s, task);
  } else if (device->DeviceKind() == KEST_DEVICE_DISK) {
    // A disk's size and what it is.
    RtnPower1024(s, device->Size() * KestDevice_C::kBlockBytes);
    s << ' ';
    if (device->IsGlobalSpare()) {
      s << ResourceID_C(kGlobalSpareText);
    } else if (device->IsSpare()) {
      s << ResourceID_C(kAssignedSpareText);
    } else {
      s << VStream_NS::htmltext(device->Vendor_P()) << ' ' << VStream_NS::htmltext(device->Product_P());
    }
  }
  // Its address: the port of a serial device, else its SCSI id and LUN.
  const KestChannel_C* channel = device->Channel_P();
  if (channel != nullptr && channel->IsSATAorSAS()) {
    s << ' ' << ResourceID_C(kPortText) << '=';
    putTwoDigits(s, channel->ChannelNum() * kPortsPerChannel + device->DeviceAddress());
    return;
  }
  s << ' ' << ResourceID_C(kTargetText) << '=';
  putTwoDigits(s, device->DeviceAddress());
  if (device->Lun() != 0) {
    s << ':';
    putTwoDigits(s, device->Lun());
  }
}
