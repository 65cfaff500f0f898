// The segment bars of the physical-device view: every disk is a bar of
// pieces (free space, array members, reserved areas, deleted pieces), once
// spanning the whole bar and once scaled against the system's largest
// disk; each piece is a stack of images with its icons, tooltip and click
// area. Also the framed background and the labelled tab that the device
// rows share, and the roll-up controls of a row.
#include <algorithm>
#include <cmath>
#include <cstdio>

#include "channel.h"
#include "device.h"
#include "html-markup.h"
#include "icons.h"
#include "images.h"
#include "kest-content.h"
#include "object-tables.h"
#include "segment.h"

namespace {

using namespace KestObjectTables_NS;

constexpr int64_t kBarWidth = 300;        // pixels
constexpr int64_t kMinPieceWidth = 5;     // pixels of a piece in the full bar
constexpr unsigned long kStretched = 400;  // pixels of a stretched left image outside Gecko browsers
constexpr uint32_t kDevTextColor = 0x333366;
constexpr int64_t kToolTipMinLeft = -6;   // pixels

// Texts of a piece.
constexpr unsigned kImpactedText = 713;
constexpr unsigned kFreeText = 723;
constexpr unsigned kFreeOnSpareText = 724;
constexpr unsigned kReservedText = 725;
constexpr unsigned kDeletedText = 726;

// Array type of a piece to its text.
struct SegTypeRow_S {
  uint32_t key;  // KEST_LOGICAL_T
  unsigned text;
};
constexpr SegTypeRow_S kSegTypeRows[] = {
    {0x1, 727},   {0x2, 728},    {0x20, 729},   {0x200, 730},  {0x400, 731},
    {0x800, 732}, {0x1000, 733}, {0x2000, 734}, {0x4000, 735}, {kAnyOther, 736},
};

// The images of a piece by its kind: the stretched left part, the right
// cap and the left and right selection overlays.
struct PieceLook_S {
  const KestImage_C* left;
  const KestImage_C* right;
  const KestImage_C* iSelLeft;
  const KestImage_C* selLeft;
  const KestImage_C* iSelRight;
  const KestImage_C* selRight;
};
constexpr PieceLook_S kFreeLook = {&imgCylAvailableLeft, &imgCylAvailableRight, &imgCylISelLeft,
                                   &imgCylSelLeft,       &imgCylISelRight,      &imgCylSelRight};
constexpr PieceLook_S kMemberLook = {&imgCylNotAvailableLeft, &imgCylNotAvailableRight, &imgCylISelLeft,
                                     &imgCylSelLeft,          &imgCylISelRight,         &imgCylSelRight};
constexpr PieceLook_S kImpactedLook = {&imgCylImpactedLeft,     &imgCylNotAvailableRight, &imgCylISelImpactedLeft,
                                       &imgCylSelImpactedLeft,  &imgCylISelRight,         &imgCylSelRight};
constexpr PieceLook_S kReservedLook = {&imgCylReservedLeft, &imgCylReservedRight, &imgCylISelLeft,
                                       &imgCylSelLeft,      &imgCylISelRight,     &imgCylSelRight};
constexpr PieceLook_S kDeletedLook = {&imgCylDeletedLeft, &imgCylDeletedRight, &imgCylISelDelLeft,
                                      &imgCylSelDelLeft,  &imgCylISelDelRight, &imgCylSelDelRight};

bool isImpacted(const KestComputedSegment_C* piece) {
  return piece->Source_P() != nullptr && piece->Source_P()->IsImpacted();
}

const PieceLook_S& lookOf(const KestComputedSegment_C* piece) {
  switch (piece->SegmentType()) {
    case KEST_SEG_MEMBER:
      return isImpacted(piece) ? kImpactedLook : kMemberLook;
    case KEST_SEG_DELETED:
      return kDeletedLook;
    case KEST_SEG_RESERVED:
      return kReservedLook;
    default:
      return kFreeLook;
  }
}

// The valid pieces of a device come first; the first invalid one ends them.
long validPieces(const KestDevice_C* device) {
  const PtrArray_TC<KestComputedSegment_C>& pieces = device->DisplaySegments();
  long n = 0;
  while (n < long(pieces.NumEntries()) && pieces[n]->IsValid()) ++n;
  return n;
}

// A share of a bar: 0 for what is not a number, at most the whole bar.
int64_t shareOfBar(double fraction) {
  if (!std::isfinite(fraction) || fraction <= 0) return 0;
  if (fraction >= 1) return kBarWidth;
  return int64_t(fraction * double(kBarWidth));
}

// Signed division rounded toward minus infinity.
long floorDiv(long value, long by) {
  const long q = value / by;
  return (value % by != 0 && value < 0) ? q - 1 : q;
}

void putNumber(VStream_C& s, long value) { MarkupPutPlainInteger(s, value); }

}  // namespace

void KestFullContent_C::ComputeSegmentSizes(KestDevice_C* device) {
  // 1. Only disks on a channel have bars.
  const PtrArray_TC<KestComputedSegment_C>& pieces = device->DisplaySegments();
  if (device->DeviceKind() != KEST_DEVICE_DISK || pieces.IsEmpty() || device->Channel_P() == nullptr) return;
  const long n = validPieces(device);
  if (n == 0) return;
  // Over 60 pieces the minimums alone would pass the bar: the minimum
  // shrinks so that they fit, to no less than one pixel.
  const int64_t minimum = std::max<int64_t>(1, std::min<int64_t>(kMinPieceWidth, kBarWidth / n));
  // 2. Widths by share, the full ones at least the minimum.
  int64_t total = 0;
  int64_t excess = 0;
  for (long i = 0; i < n; ++i) {
    KestComputedSegment_C* piece = pieces[i];
    int64_t full = shareOfBar(piece->FullFraction());
    if (full < minimum) {
      full = minimum;
    } else {
      excess += full - minimum;
    }
    piece->SetFullWidth(uint32_t(full));
    piece->SetRelativeWidth(uint32_t(shareOfBar(piece->RelativeFraction())));
    total += full;
  }
  // 3. Too wide: the pieces above the minimum give back in proportion to
  //    what they have above it, then a pixel each while still too wide.
  //    What is over never exceeds the excess, so no piece drops below the
  //    minimum.
  if (total > kBarWidth && excess > 0) {
    const int64_t over = total - kBarWidth;
    total = 0;
    for (long i = 0; i < n; ++i) {
      KestComputedSegment_C* piece = pieces[i];
      int64_t full = piece->FullWidth();
      if (full > minimum) full -= over * (full - minimum) / excess;
      piece->SetFullWidth(uint32_t(full));
      total += full;
    }
    for (long i = 0; i < n && total > kBarWidth; ++i) {
      KestComputedSegment_C* piece = pieces[i];
      if (piece->FullWidth() <= minimum) continue;
      piece->SetFullWidth(piece->FullWidth() - 1);
      --total;
    }
  }
  // 4. Too narrow by what the truncations lost: a pixel each. With a
  //    lowered minimum the pieces at it fill what is left too, so the bar
  //    stays whole.
  for (long i = 0; i < n && total < kBarWidth; ++i) {
    KestComputedSegment_C* piece = pieces[i];
    if (piece->FullWidth() <= minimum) continue;
    piece->SetFullWidth(piece->FullWidth() + 1);
    ++total;
  }
  for (long i = 0; i < n && total < kBarWidth && minimum < kMinPieceWidth; ++i) {
    KestComputedSegment_C* piece = pieces[i];
    piece->SetFullWidth(piece->FullWidth() + 1);
    ++total;
  }
}

void KestFullContent_C::RtnFullSegs(VStream_C& s, KestDevice_C* device) { RtnSegs(s, device, false); }

void KestFullContent_C::RtnRelativeSegs(VStream_C& s, KestDevice_C* device) { RtnSegs(s, device, true); }

void KestFullContent_C::RtnSegs(VStream_C& s, KestDevice_C* device, bool relative) {
  // 1. A device without pieces, or missing, shows its description instead.
  const PtrArray_TC<KestComputedSegment_C>& pieces = device->DisplaySegments();
  if (pieces.IsEmpty() || device->Status() == KEST_STATUS_MISSING) {
    const long top = (long(streamProperties.IconHeight()) - long(streamProperties.StandardFont().values[1])) / 2;
    char color[16];
    std::snprintf(color, sizeof color, "%06x", kDevTextColor);
    NewLine(s) << (relative ? "<nobr id='rc" : "<nobr id='fc");
    putNumber(s, long(device->ObjectId()));
    s << "' class='stdTextS' style='position: absolute; left: 0px; top: ";
    putNumber(s, top);
    s << "px; color: #" << color << ";'>";
    RtnObjDescription(s, device);
    s << "</nobr>";
    return;
  }
  // 2. One placed box per piece, side by side.
  long x = 0;
  const long n = validPieces(device);
  for (long i = 0; i < n; ++i) {
    KestComputedSegment_C* piece = pieces[i];
    const unsigned long width = relative ? piece->RelativeWidth() : piece->FullWidth();
    NewLine(s) << "<div class='absS' style='left: ";
    putNumber(s, x);
    s << "px;'>";
    if (width != 0) RtnVisSegContent(s, piece, width);
    s << "</div>";
    x += long(width);
  }
}

void KestFullContent_C::RtnVisSegContent(VStream_C& s, KestComputedSegment_C* segment, unsigned long width) {
  using namespace HtmlMarkup_NS;
  const PieceLook_S& look = lookOf(segment);
  const long w = long(width);
  const long rowHeight = long(streamProperties.IconHeight());
  // Gecko browsers stretch the left images to the piece; others get wide
  // ones that the box clips.
  const int stretched = int(IsGeckoBrowser() ? width + 2 : kStretched);
  // 1. The left part in its clipping box.
  s << "<div class='absS' style='clip: rect(0,";
  putNumber(s, w + 2);
  s << ',';
  putNumber(s, rowHeight);
  s << ",0);'>" << *look.left << HtmlMarkup_NS::width(stretched, "px");
  // 2. The range-selection overlay.
  s << "<div class='absOffS'><nobr>" << imgCylRSelLeft << imgCylRSelMid << HtmlMarkup_NS::width(int(w), "px")
    << imgCylRSelRight << aclass("rselEndCapS") << "</nobr></div>";
  // 3. The hidden protection, selection and highlight overlays.
  s << imgCylProtectsLeft << absOffClass;
  s << *look.iSelLeft << absOffClass << HtmlMarkup_NS::width(stretched, "px");
  s << *look.selLeft << absOffClass << HtmlMarkup_NS::width(stretched, "px");
  s << imgCylHiLeft << absOffClass << HtmlMarkup_NS::width(stretched, "px") << "</div>";
  // 4. The right cap with its overlays.
  s << "<div class='absS' style='left: ";
  putNumber(s, w);
  s << "px;'>" << *look.right;
  for (const KestImage_C* overlay : {&imgCylRSelRight, &imgCylProtectsRight, look.iSelRight, look.selRight,
                                     &imgCylHiRight}) {
    s << *overlay << absOffClass;
  }
  s << "</div>";
  // 5. The icons, centred on the piece.
  const long ix = floorDiv(w - long(streamProperties.IconWidth()) + 4, 2);
  const KestDevice_C* host = segment->Host_P();
  const bool spareSpace = segment->SegmentType() == KEST_SEG_FREE && host != nullptr && host->IsSpare();
  s << "<div class='absS' style='left: ";
  putNumber(s, ix);
  s << "px;'>" << imgIconCylHotSpare << (spareSpace ? absClass : absOffClass) << imgIconCylDelete << absOffClass
    << imgIconCylSpareSel << absOffClass << "</div>";
  s << imgIconCylRSel << absOffClass << Markup_NS::attr(" style='left: ") << Markup_NS::attr(ix)
    << Markup_NS::attr("px;'");
  // 6. The tooltip, never far left of the piece.
  RtnVisSegToolTip(s, segment, std::max<long>((w + 4) / 4 - 12, kToolTipMinLeft));
  // 7. The click area over it all.
  s << imgEmpty1 << absClickClass << HtmlMarkup_NS::width(int(w + 4), "px")
    << HtmlMarkup_NS::height(int(rowHeight), "px") << onclick("return this.myOwner.eClick(event)")
    << onmouseover("return this.myOwner.eMouseOver(event)") << onmouseout("return this.myOwner.eMouseOut(event)")
    << oncontextmenu("return false");
}

void KestFullContent_C::RtnVisSegDescription(VStream_C& s, KestComputedSegment_C* segment) {
  // 1. Its size.
  RtnPower1024(s, segment->BlockCount() * KestDevice_C::kBlockBytes);
  // 2. What it is.
  s << "&nbsp;";
  if (segment->User_P() != nullptr) {
    RtnSegLogicalType(s, segment);
  } else if (segment->SegmentType() == KEST_SEG_FREE) {
    const KestDevice_C* host = segment->Host_P();
    s << ResourceID_C(host != nullptr && host->IsSpare() ? kFreeOnSpareText : kFreeText);
  } else {
    s << ResourceID_C(kReservedText);
  }
  // 3. Whether a failure touches it.
  if (isImpacted(segment)) s << "&nbsp;(" << ResourceID_C(kImpactedText) << ')';
}

void KestFullContent_C::RtnVisSegToolTip(VStream_C& s, KestComputedSegment_C* segment, long left) {
  scratch.Discard();
  RtnVisSegDescription(scratch, segment);
  scratch.Terminate();
  // The description is markup: resource texts, "&nbsp;" and a size.
  s << KestToolTip_C(scratch.Buffer_P(), left, KestToolTip_C::kMarkup);
}

void KestFullContent_C::RtnSegLogicalType(VStream_C& s, KestComputedSegment_C* segment) {
  if (segment->SegmentType() == KEST_SEG_DELETED) {
    s << ResourceID_C(kDeletedText);
    return;
  }
  // An array that is a leg of an outer array shows the outer one's type.
  const KestDevice_C* owner = segment->User_P();
  uint32_t type = owner != nullptr ? owner->LogicalType() : KEST_LOGICAL_NONE;
  if (owner != nullptr && !owner->Segments().IsEmpty() && owner->Segments()[0]->User_P() != nullptr)
    type = owner->Segments()[0]->User_P()->LogicalType();
  s << ResourceID_C(FindRow(kSegTypeRows, type).text);
}

void KestFullContent_C::RtnDevBkgd(VStream_C& s) {
  using namespace HtmlMarkup_NS;
  NewLine(s) << tdiv << absClass;
  indent += indentStep;
  NewLine(s) << tdiv << nobr << imgDevBkgd1 << imgDevBkgd2 << imgDevBkgd3 << -nobr << -tdiv;
  NewLine(s) << tdiv << astyle("background-color: #e6edfa") << nobr << imgDevBkgd8 << imgEmpty1
             << HtmlMarkup_NS::height(1, "px") << imgDevBkgd4 << -nobr << -tdiv;
  NewLine(s) << tdiv << nobr << imgDevBkgd7 << imgDevBkgd6 << imgDevBkgd5 << -nobr << -tdiv;
  indent -= indentStep;
  NewLine(s) << -tdiv;
}

void KestFullContent_C::RtnDevTab(VStream_C& s, ResourceID_C caption) {
  using namespace HtmlMarkup_NS;
  const int tabHeight = int(streamProperties.ButtonFont().values[2] + 4);
  NewLine(s) << tdiv << absClass;
  indent += indentStep;
  NewLine(s) << tdiv << nobr;
  for (const KestImage_C* part : {&imgDevTabLeft, &imgDevTabMid, &imgDevTabRight}) {
    s << *part << HtmlMarkup_NS::height(tabHeight, "px");
  }
  s << -nobr << -tdiv;
  NewLine(s) << tdiv << aclass("devTabTextS") << Markup_NS::attr(" style='left: ")
             << Markup_NS::attr((unsigned long)imgDevTabLeft.Width()) << Markup_NS::attr("px; top: ")
             << Markup_NS::attr(2) << Markup_NS::attr("px;'") << nobr << caption << -nobr << -tdiv;
  indent -= indentStep;
  NewLine(s) << -tdiv;
}

void KestFullContent_C::RtnRowObj(VStream_C& s) {
  using namespace HtmlMarkup_NS;
  s << Markup_NS::sp(indent) << tdiv << aclass("devrowS") << Markup_NS::nl;
  indent += indentStep;
  s << Markup_NS::sp(indent) << imgRollup << aclass("rollupS") << onclick("this.myOwner.RollUp()") << Markup_NS::nl;
  s << Markup_NS::sp(indent) << imgRolldown << aclass("rolldnS") << onclick("this.myOwner.RollDown()")
    << Markup_NS::nl;
  s << Markup_NS::sp(indent) << imgRollHint << absOffClass << Markup_NS::nl;
  indent -= indentStep;
  s << Markup_NS::sp(indent) << -tdiv << Markup_NS::nl;
}
