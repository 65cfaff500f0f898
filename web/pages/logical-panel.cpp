// The logical-device panel of a controller block: a tab, a framed
// background and the create, expand and delete buttons above two groups of
// array cells, the top-level arrays and the second-level arrays (arrays of
// arrays), each in rows with roll controls; every cell holds the data the
// page scripts read, the array's icon line and its display segments. Also
// the short array-type codes the scripts use and the diskset names of the
// cells, which both panels write.
#include <algorithm>

#include "buttons.h"
#include "controller.h"
#include "device.h"
#include "diskset.h"
#include "html-markup.h"
#include "images.h"
#include "kest-content.h"
#include "kest-system.h"
#include "kest.h"
#include "segment.h"

namespace {

using namespace HtmlMarkup_NS;
namespace C = KestClass_NS;

constexpr unsigned kPanelTab = 16;
constexpr unsigned kTopTitle = 32, kTopEmpty = 33, kSecTitle = 34, kSecEmpty = 35;
constexpr unsigned kLimitReached = 709;
constexpr uint32_t kMaxStripeExponent = 20;
constexpr double kOldBrowser = 5.0;  // below it, second-level groups carry ids

// The three buttons above the arrays.
struct PanelButton_S {
  unsigned caption;
  unsigned toolTip;
  const KestImage_C* icon;
};
constexpr PanelButton_S kArrayButtons[] = {
    {23, 24, &imgSmallCreate},
    {25, 26, &imgSmallExpand},
    {27, 28, &imgSmallDelete},
};

struct TypeCode_S {
  KEST_LOGICAL_T type;
  const char* code;
};
constexpr TypeCode_S kTypeCodes[] = {
    {KEST_LOGICAL_NONE, "none"},       {KEST_RAID0, "r0"},          {KEST_RAID1, "r1"},   {KEST_RAID1E, "r1e"},
    {KEST_RAID3, "r3"},                {KEST_RAID4, "r4"},          {KEST_RAID5, "r5"},   {KEST_RAID5E, "r5e"},
    {KEST_RAID6, "r6"},                {KEST_RAID10, "r10"},        {KEST_RAID50, "r50"}, {KEST_LOGICAL_T(0x800), "av"},
    {KEST_SIMPLE_VOLUME, "sv"},        {KEST_SPANNED_VOLUME, "spv"}, {KEST_RAID_VOLUME, "rv"},
};
constexpr const char kUnknownType[] = "unknown";

// Halvings that bring the stripe to one block, at most 20; 20 for none.
uint32_t stripeExponent(uint64_t stripe) {
  if (stripe == 0) return kMaxStripeExponent;
  uint32_t exponent = 0;
  while (stripe > 1 && exponent < kMaxStripeExponent) {
    stripe >>= 1;
    ++exponent;
  }
  return exponent;
}

// Diskset names go into the cells percent-encoded: they may hold the '^'
// that separates the values, and markup.
bool isPlainNameChar(char c) {
  return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '.' || c == '_' ||
         c == '-';
}

}  // namespace

unsigned long KestFullContent_C::RowsOf(unsigned long count) const {
  const unsigned long perRow = session_P->cellsPerRow != 0 ? session_P->cellsPerRow : 1;
  return (count + perRow - 1) / perRow;
}

void KestFullContent_C::RtnJSLogType(VStream_C& s, KestDevice_C* device) {
  for (const TypeCode_S& row : kTypeCodes) {
    if (row.type == device->LogicalType()) {
      s << row.code;
      return;
    }
  }
  s << kUnknownType;
}

void KestFullContent_C::RtnDisksetName(VStream_C& s, KestDiskset_C* diskset) {
  if (diskset == nullptr) {
    s << "nodx";
    return;
  }
  static constexpr char kHex[] = "0123456789ABCDEF";
  for (const char* p = diskset->Name_P(); *p != '\0'; ++p) {
    if (isPlainNameChar(*p)) {
      s << *p;
    } else {
      const unsigned char byte = static_cast<unsigned char>(*p);
      s << '%' << kHex[byte >> 4] << kHex[byte & 0xF];
    }
  }
}

void KestFullContent_C::RtnSegmentData(VStream_C& s, const KestComputedSegment_C* segment) {
  const KestDevice_C* owner = segment->User_P();
  s << (unsigned long)segment->SegmentId() << '^' << (unsigned long)segment->SegmentType() << '^'
    << (unsigned long long)segment->StartBlock() << '^' << (unsigned long long)segment->BlockCount() << '^'
    << (unsigned long)segment->Word() << "^i" << (unsigned long)(owner != nullptr ? owner->ObjectId() : 0);
}

void KestFullContent_C::RtnCellData(VStream_C& s, KestDevice_C* device, const KestCellData_S& cell) {
  s << (unsigned long)device->ObjectId() << "^opt^";
  RtnJSLogType(s, device);
  s << '^' << cell.spare << '^' << cell.plainDisk << '^' << cell.hasSegments << '^'
    << (unsigned long long)device->ProtectionSize() << '^' << (unsigned long long)device->Size() << '^'
    << cell.stripeExponent << '^' << cell.kind << "^i" << cell.enclosureOwner << '^'
    << (device->GetMyActiveTask() != nullptr ? "1" : "0") << '^';
  RtnDisksetName(s, cell.diskset);
  s << '^' << (device->IsOnClusteredChan() ? "1" : "0") << '^' << (unsigned long)device->NumUsedSegs() << '^'
    << (device->HasPartition() ? "1" : "0");
}

void KestFullContent_C::RtnLogMgr(VStream_C& s, KestController_C* controller) {
  const uint32_t iconWidth = streamProperties.IconWidth();
  // 1. The panel, right of the physical panel's labels.
  s << VStream_NS::base10 << VStream_NS::no1000sep;
  NewLine(s) << "<div class='absS' style='left: "
             << (unsigned long)(2 * geometry.columnMargin + geometry.iconColumn + iconWidth + geometry.labelWidth + 3)
             << "px;'>";
  indent += indentStep;
  // 2. Its decoration.
  NewLine(s) << tdiv << absClass;
  indent += indentStep;
  RtnDevBkgd(s);
  RtnDevTab(s, ResourceID_C(kPanelTab));
  // 3. The buttons, greyed out of sight for a read-only system.
  NewLine(s) << tdiv << absClass;
  indent += indentStep;
  const bool readOnly = system_P->IsReadOnly();
  buttonParams.Reset(ResourceID_C(0), ResourceID_C(0));
  for (const PanelButton_S& button : kArrayButtons) {
    buttonParams.caption = ResourceID_C(button.caption);
    buttonParams.toolTip = ResourceID_C(button.toolTip);
    buttonParams.icon = button.icon;
    if (readOnly) buttonParams.cls = "absOffS";
    NewLine(s) << btnStdSquare(&buttonParams);
  }
  // 4. The end of the decoration.
  indent -= indentStep;
  NewLine(s) << -tdiv;
  indent -= indentStep;
  NewLine(s) << -tdiv;
  // 5-7. The two groups.
  NewLine(s) << "<div class='absS' style='left: " << (unsigned long)geometry.columnMargin << "px;'>";
  indent += indentStep;
  unsigned long top = 0;
  RtnLogRowMgr(s, top, 0, controller->TopArrays(), ResourceID_C(kTopTitle), ResourceID_C(kTopEmpty), controller);
  top += geometry.groupGap;
  RtnLogRowMgr(s, top, geometry.groupGap, controller->SecArrays(), ResourceID_C(kSecTitle), ResourceID_C(kSecEmpty),
               controller);
  // 8. The end.
  indent -= indentStep;
  NewLine(s) << -tdiv;
  indent -= indentStep;
  NewLine(s) << -tdiv;
}

void KestFullContent_C::RtnLogRowMgr(VStream_C& s, unsigned long& top, unsigned long offset,
                                     const PtrArray_TC<KestDevice_C>& arrays, ResourceID_C titleText,
                                     ResourceID_C emptyText, KestController_C* controller) {
  const unsigned long rowHeight = streamProperties.IconHeight();
  const unsigned long count = arrays.NumEntries();
  // 1-2. The group; second-level groups of old browsers carry an id.
  NewLine(s) << "<div ";
  const double version = response_P != nullptr ? response_P->MozillaVersion() : 0;
  if (offset != 0 && version < kOldBrowser) s << "id='aag" << (unsigned long)++rowCounters.groups << "' ";
  s << (offset != 0 && session_P->Options().showSecLevel == 0 ? "class='absOffS'" : "class='absS'")
    << " style='top: " << top << "px;'>";
  indent += indentStep;
  // 3. Its height, which moves the running top on.
  const unsigned long rows = RowsOf(count);
  const unsigned long height = (rows != 0 ? (rows + 1) * rowHeight : 2 * rowHeight) + geometry.spacing[2] + offset;
  top += height;
  // 4. Its data.
  NewLine(s) << tdiv << C::data;
  indent += indentStep;
  NewLine(s) << tdiv << count << '^' << height << -tdiv;
  indent -= indentStep;
  NewLine(s) << -tdiv;
  // 5. The heading, with the limit when the top level is full.
  const long headingTop = (long(rowHeight) - long(streamProperties.SmallFont().values[1])) / 2;
  NewLine(s) << "<div class='arrayHeadingS' style='top: " << headingTop << "px;'>" << nobr << titleText << " ("
             << count;
  if (offset == 0 && count >= controller->MaxTopArrays()) s << ", **" << ResourceID_C(kLimitReached) << "**";
  s << ")" << -nobr << -tdiv;
  // 6. The text of an empty group.
  RtnEmptyText(s, count == 0 ? emptyText : ResourceID_C(0), true);
  // 7-9. The rows.
  NewLine(s) << "<div id='aaj" << (unsigned long)++rowCounters.rowSets << "' class='absS' style='top: " << rowHeight
             << "px;'>";
  indent += indentStep;
  RtnRows(s, rows, [&](unsigned long first) { RtnLogRowContent(s, arrays, first); });
  indent -= indentStep;
  NewLine(s) << -tdiv;
  indent -= indentStep;
  NewLine(s) << -tdiv;
}

void KestFullContent_C::RtnRows(VStream_C& s, unsigned long rows, const std::function<void(unsigned long)>& writeRow) {
  const unsigned long rowHeight = streamProperties.IconHeight();
  for (unsigned long r = 0; r < rows; ++r) {
    NewLine(s) << "<div class='absS' style='top: " << r * rowHeight << "px;'>";
    indent += indentStep;
    writeRow(r * session_P->cellsPerRow);
    indent -= indentStep;
    NewLine(s) << -tdiv;
  }
}

void KestFullContent_C::RtnEmptyText(VStream_C& s, ResourceID_C text, bool withVisibility) {
  const unsigned long rowHeight = streamProperties.IconHeight();
  const long textTop = (long(rowHeight) - long(session_P->smallFont.values[2])) / 2 + long(rowHeight);
  NewLine(s) << "<div class='noDevTextS' style='top: " << textTop << "px; left: "
             << (unsigned long)geometry.iconColumn << "px;'>";
  const bool shown = unsigned(text) != 0;
  if (withVisibility) s << astyle(shown ? "visibility: inherit;" : "visibility: hidden;");
  if (shown) s << nobr << text << "." << -nobr;
  s << -tdiv;
}

void KestFullContent_C::RtnRollControls(VStream_C& s, unsigned long cells, bool withHint) {
  NewLine(s) << tdiv << C::data << (cells - 1) * streamProperties.IconHeight() << -tdiv;
  s << VStream_NS::base10 << VStream_NS::no1000sep;
  NewLine(s) << tdiv << absClass << imgRollup << absClickOffClass << onclick("return this.myOwner.eRollUp(event)")
             << imgRolldown << absClickClass << onclick("return this.myOwner.eRollDown(event)");
  if (withHint) s << imgRollHint << absOffClass << Markup_NS::attr(" style='left: -18px;'");
  s << -tdiv;
}

void KestFullContent_C::RtnLogRowContent(VStream_C& s, const PtrArray_TC<KestDevice_C>& arrays,
                                         unsigned long first) {
  const unsigned long last = std::min<unsigned long>(first + session_P->cellsPerRow, arrays.NumEntries());
  // 1-2. The row's data and roll controls.
  RtnRollControls(s, last - first, false);
  // 3-5. The cells.
  RtnCellRow(s, &arrays[long(first)], last - first, &KestFullContent_C::RtnLogDevContent);
}

void KestFullContent_C::RtnCellRow(VStream_C& s, KestDevice_C* const* devices, unsigned long count,
                                   void (KestFullContent_C::*writeCell)(VStream_C&, KestDevice_C*)) {
  NewLine(s) << "<div class='absS' style='left: " << (unsigned long)geometry.iconColumn << "px;'>";
  indent += indentStep;
  unsigned long left = 0;
  for (unsigned long i = 0; i < count; ++i) {
    s << VStream_NS::base10 << VStream_NS::no1000sep;
    NewLine(s) << "<div id='i" << (unsigned long)devices[i]->ObjectId() << "' class='absS' style='left: " << left
               << "px;'>";
    indent += indentStep;
    (this->*writeCell)(s, devices[i]);
    left += streamProperties.IconWidth();
    indent -= indentStep;
    NewLine(s) << -tdiv;
  }
  indent -= indentStep;
  NewLine(s) << -tdiv;
}

void KestFullContent_C::RtnLogDevContent(VStream_C& s, KestDevice_C* device) {
  // 1-2. The cell's data.
  s << VStream_NS::base10 << VStream_NS::no1000sep;
  NewLine(s) << tdiv << C::data;
  indent += indentStep;
  KestCellData_S cell;
  cell.spare = 0;
  cell.plainDisk = 1;
  cell.hasSegments = device->Segments().IsEmpty() ? 0 : 1;
  cell.stripeExponent = stripeExponent(device->StripeSize());
  cell.kind = device->DeviceKind();
  cell.enclosureOwner = 0;
  cell.diskset = device->GetMyDiskset();
  NewLine(s) << tdiv;
  RtnCellData(s, device, cell);
  s << -tdiv;
  indent -= indentStep;
  NewLine(s) << -tdiv;
  // 3. The icon line.
  RtnIcon(s, device, 0, 0, geometry.labelWidth + streamProperties.IconWidth());
  // 4-6. The display segments.
  RtnDisplaySegments(s, device, false);
}

void KestFullContent_C::RtnDisplaySegments(VStream_C& s, KestDevice_C* device, bool withProtected) {
  s << VStream_NS::base10 << VStream_NS::no1000sep;
  NewLine(s) << tdiv << absOffClass;
  indent += indentStep;
  const PtrArray_TC<KestComputedSegment_C>& segments = device->DisplaySegments();
  for (long i = 0; i < long(segments.NumEntries()) && segments[i]->IsValid(); ++i) {
    const KestComputedSegment_C* segment = segments[i];
    if (segment->SegmentId() != 0) {
      NewLine(s) << "<div id='i" << (unsigned long)segment->SegmentId() << "' class='absOffS'>";
    } else {
      NewLine(s) << tdiv << absOffClass;
    }
    indent += indentStep;
    NewLine(s) << tdiv << absOffClass;
    RtnSegmentData(s, segment);
    s << -tdiv;
    if (withProtected && !segment->ProtectedDevices().IsEmpty()) {
      NewLine(s) << tdiv << absOffClass;
      RtnObjectList(s, segment->ProtectedDevices());
      s << -tdiv;
    }
    indent -= indentStep;
    NewLine(s) << -tdiv;
  }
  indent -= indentStep;
  NewLine(s) << -tdiv;
}

void KestFullContent_C::RtnObjectList(VStream_C& s, const PtrArray_TC<KestDevice_C>& devices) {
  s << '0';
  for (long i = 0; i < long(devices.NumEntries()); ++i) s << "^i" << (unsigned long)devices[i]->ObjectId();
}
