// The first tab of a disk drive's set: its status, kind, identity texts,
// transfer rate and address. The identity texts come from the drive and
// are written as element text.
#include "channel.h"
#include "device.h"
#include "html-markup.h"
#include "kest-content.h"
#include "property-texts.h"
#include "tab-classes.h"
#include "tab-rows.h"
#include "vstream.h"

namespace {

using namespace HtmlMarkup_NS;
using namespace KestTabRows_NS;
using VStream_NS::htmltext;

constexpr unsigned kKind = 267;
constexpr unsigned kProduct = 268;
constexpr unsigned kVendor = 269;
constexpr unsigned kRevision = 270;
constexpr unsigned kRate = 271;
constexpr unsigned kAddress = 272;
constexpr unsigned kPort = 714;
constexpr unsigned kPerSecond = 10;
constexpr unsigned kSlowRate = 678;
// Rates below 5 MiB/s show as slow, without a number.
constexpr uint64_t kSlowestShownRate = 5242880;

bool onSerialPort(const KestDevice_C* drive) {
  return drive->Channel_P() != nullptr && drive->Channel_P()->IsSATAorSAS();
}

void writeRate(VStream_C& s, KestFullContent_C& page, const KestDevice_C* drive) {
  const uint64_t rate = drive->TransferRate();
  if (rate < kSlowestShownRate) {
    s << ResourceID_C(kSlowRate);
    return;
  }
  if (onSerialPort(drive)) {
    page.RtnBitPower1024(s, KestContent_C::ByteRateToBitRate(rate));
  } else {
    page.RtnPower1024(s, rate);
  }
  s << ResourceID_C(kPerSecond);
}

}  // namespace

TabDriveInfo_C::TabDriveInfo_C() : KestTab_C(ResourceID_C(265), defJSInit_P) {}

void TabDriveInfo_C::RtnContent(VStream_C& s, KestFullContent_C& page, KestManagedObject_C* object,
                                unsigned long& indent, unsigned long& step) {
  KestDevice_C* drive = PhysicalOf(object);
  if (drive == nullptr) return;
  Cells(KestTabLine(s, indent) << table, 0, 0, 0);
  indent += step;
  // 1. The status, in the cell the status updates replace.
  StatusRow(s, page, indent, "phyStatus", drive);
  // 2-5. Kind and identity.
  RtnDeviceType(StartRow(s, indent, kKind), drive);
  EndRow(s);
  EndRow(StartRow(s, indent, kProduct) << htmltext(drive->Product_P()));
  EndRow(StartRow(s, indent, kVendor) << htmltext(drive->Vendor_P()));
  EndRow(StartRow(s, indent, kRevision) << htmltext(drive->Revision_P()));
  // 6. The rate.
  writeRate(StartRow(s, indent, kRate), page, drive);
  EndRow(s);
  // 7. A serial port's number, else the SCSI address.
  if (onSerialPort(drive)) {
    TwoDigits(StartRow(s, indent, kPort), drive->Channel_P()->ChannelNum() * 16ul + drive->DeviceAddress());
  } else {
    Address(StartRow(s, indent, kAddress), drive);
  }
  EndRow(s);
  indent -= step;
  KestTabLine(s, indent) << -table;
}
