// The capacity tab of a disk drive: how its blocks are used, as a summary
// of reserved, used and free space and as the drive's list of pieces in
// decimal blocks, hexadecimal blocks or bytes. All four views are written
// at once, one shown; the page script switches them, and the view last
// shown comes back in the tab's page state.
#include "detail-mgr.h"
#include "device.h"
#include "html-markup.h"
#include "images.h"
#include "kest-content.h"
#include "kest.h"
#include "segment.h"
#include "tab-classes.h"
#include "tab-rows.h"
#include "vstream.h"

namespace {

using namespace HtmlMarkup_NS;
using namespace KestTabRows_NS;
namespace C = KestTabClass_NS;

enum View : unsigned long { kSummary = 0, kDecimal = 1, kHexadecimal = 2, kBytes = 3 };

constexpr unsigned kShowLabel = 17;
constexpr unsigned kSummaryChoice = 276;
constexpr unsigned kSegmentsChoice = 277;
constexpr unsigned kUnitTexts[] = {279, 280, 157};  // views 1 to 3
constexpr unsigned kSummaryHeads[] = {284, 285, 157};
constexpr unsigned kSegmentHeads[] = {291, 283, 282, 286, 374};
constexpr unsigned kReserved = 287;
constexpr unsigned kUsed = 288;
constexpr unsigned kFree = 289;
constexpr unsigned kCapacity = 290;
constexpr unsigned kFreeOnSpare = 153;
// A longer list scrolls in a container of this height.
constexpr long kUnscrolledEntries = 8;
constexpr char kHighlight[] = "background-color: #fadaa9;";

View viewOf(uint32_t flags) {
  const unsigned long view = flags >> 1;
  return view > kBytes ? kSummary : View(view);
}

// The valid display segments, in order: the first invalid entry ends them.
long validPieces(const KestDevice_C* drive) {
  const PtrArray_TC<KestComputedSegment_C>& pieces = drive->DisplaySegments();
  long n = 0;
  while (n < long(pieces.NumEntries()) && pieces[n]->IsValid()) ++n;
  return n;
}

// The piece to highlight, from 1; 0 for none. A pane opened for a segment
// highlights that segment's piece; otherwise the posted number counts.
unsigned long selectedPiece(KestFullContent_C& page, const KestDevice_C* drive) {
  const uint32_t segmentId =
      page.Session_P() != nullptr ? page.Session_P()->DetailMgr().ShownSegmentId() : 0;
  if (segmentId == 0) return page.GetFormNum("segIndex", 0);
  for (long i = 0; i < validPieces(drive); ++i) {
    if (drive->DisplaySegments()[i]->SegmentId() == segmentId) return (unsigned long)i + 1;
  }
  return 0;
}

VStream_C& startCell(VStream_C& s, const MarkupStringAttribute_MC& align, const MarkupStringAttribute_MC& cls) {
  return s << td << align << cls << nobr << "&nbsp;";
}

VStream_C& endCell(VStream_C& s) { return s << "&nbsp;" << -nobr << -td; }

// One number of a piece or of the summary in the form of a view.
void writeBlocks(VStream_C& s, KestFullContent_C& page, View view, uint64_t blocks) {
  switch (view) {
    case kHexadecimal:
      Hex8(s, blocks);
      return;
    case kBytes:
      page.RtnPower1024(s, blocks * KestDevice_C::kBlockBytes);
      return;
    default:
      Grouped(s, blocks);
      return;
  }
}

void writeSelector(VStream_C& s, unsigned long indent, View view) {
  Cells(KestTabLine(s, indent) << table << astyle("margin-bottom: 8px"), 0, 0, 0)
      << tr << td << C::selTitle << nobr << ResourceID_C(kShowLabel) << kLabelEnd << -nobr << -td;
  s << td << inputRadio << name("capview") << value("sum") << onclick("return SetCapView(0);");
  if (view == kSummary) s << checked;
  s << -td << td << C::selClick << onclick("return SetCapView(0);") << nobr << ResourceID_C(kSummaryChoice)
    << "&nbsp;" << -nobr << -td;
  s << td << inputRadio << name("capview") << value("cap") << onclick("return SetCapView(1);");
  if (view != kSummary) s << checked;
  s << -td << td << C::selClick << onclick("return SetCapView(1);") << nobr << ResourceID_C(kSegmentsChoice)
    << "&nbsp;" << -nobr << -td;
  s << td << id("detSelect") << C::selTitle;
  if (view == kSummary) s << astyle("visibility: hidden;");
  s << tselect << name("detunits") << onchange("return SetCapView(1);")
    << onmousedown("return CancelBubble(event)");
  for (unsigned long v = kDecimal; v <= kBytes; ++v) {
    const char number[2] = {char('0' + v), '\0'};
    s << option << value(number);
    if (v == view) s << selected;
    s << ResourceID_C(kUnitTexts[v - 1]) << -option;
  }
  s << -tselect << -td << -tr << -table;
}

void writeSummary(VStream_C& s, KestFullContent_C& page, unsigned long& indent, unsigned long step,
                  const KestDevice_C* drive, View view) {
  // Free and deleted pieces both count as free.
  uint64_t reserved = 0, used = 0;
  for (long i = 0; i < validPieces(drive); ++i) {
    const KestComputedSegment_C* piece = drive->DisplaySegments()[i];
    if (piece->SegmentType() == KEST_SEG_RESERVED) reserved += piece->BlockCount();
    if (piece->SegmentType() == KEST_SEG_MEMBER) used += piece->BlockCount();
  }
  // Pieces that claim more than the drive holds leave nothing free.
  const uint64_t taken = reserved + used;
  const uint64_t free = taken < drive->Size() ? drive->Size() - taken : 0;
  Cells(KestTabLine(s, indent) << table, 1, 0, 0) << (view == kSummary ? absClass : absOffClass);
  indent += step;
  KestTabLine(s, indent) << tr << td << alignCenter << "&nbsp;" << -td;
  for (unsigned head : kSummaryHeads) endCell(startCell(s, alignCenter, C::selTitle) << ResourceID_C(head));
  s << -tr;
  const struct {
    unsigned label;
    uint64_t blocks;
  } rows[] = {{kReserved, reserved}, {kUsed, used}, {kFree, free}, {kCapacity, drive->Size()}};
  for (const auto& row : rows) {
    KestTabLine(s, indent) << tr;
    startCell(s, alignRight, C::selText2);
    if (row.label == kCapacity) {
      s << bold << ResourceID_C(row.label) << -bold;
    } else {
      s << ResourceID_C(row.label);
    }
    endCell(s);
    for (View form : {kDecimal, kHexadecimal, kBytes}) {
      writeBlocks(startCell(s, alignRight, C::selText), page, form, row.blocks);
      endCell(s);
    }
    s << -tr;
  }
  indent -= step;
  KestTabLine(s, indent) << -table;
}

void writeKind(VStream_C& s, KestFullContent_C& page, KestComputedSegment_C* piece) {
  switch (piece->SegmentType()) {
    case KEST_SEG_RESERVED:
      s << ResourceID_C(kReserved);
      return;
    case KEST_SEG_FREE:
      s << ResourceID_C(piece->Host_P()->IsSpare() ? kFreeOnSpare : kFree);
      return;
    default:
      page.RtnSegLogicalType(s, piece);
      return;
  }
}

void writePieces(VStream_C& s, KestFullContent_C& page, unsigned long& indent, unsigned long step,
                 const KestDevice_C* drive, View shown, View form, unsigned long selected) {
  Cells(KestTabLine(s, indent) << table, 1, 0, 1) << (form == shown ? absClass : absOffClass);
  indent += step;
  KestTabLine(s, indent) << tr;
  for (unsigned head : kSegmentHeads) endCell(startCell(s, alignCenter, C::selTitle) << ResourceID_C(head));
  s << -tr;
  for (long i = 0; i < validPieces(drive); ++i) {
    KestComputedSegment_C* piece = drive->DisplaySegments()[i];
    const uint64_t start = piece->StartBlock(), count = piece->BlockCount();
    KestTabLine(s, indent) << tr;
    if (selected != 0 && selected == (unsigned long)i + 1) s << astyle(kHighlight);
    endCell(startCell(s, alignRight, C::selText) << VStream_NS::base10 << (unsigned long)i);
    for (uint64_t blocks : {start, count != 0 ? start + count - 1 : start, count}) {
      writeBlocks(startCell(s, alignRight, C::selText), page, form, blocks);
      endCell(s);
    }
    s << td << C::selText << nobr << "&nbsp;";
    writeKind(s, page, piece);
    endCell(s);
    s << -tr;
  }
  indent -= step;
  KestTabLine(s, indent) << -table;
}

}  // namespace

TabPhyCapacity_C::TabPhyCapacity_C() : KestTab_C(ResourceID_C(157), "InitPhyCap") {}

void TabPhyCapacity_C::CheckEnable(KestFullContent_C&, KestManagedObject_C* object) {
  if (object != nullptr && object->Status() == KEST_STATUS_MISSING) {
    SetDisabled();
  } else {
    SetEnabled();
  }
}

void TabPhyCapacity_C::RtnContent(VStream_C& s, KestFullContent_C& page, KestManagedObject_C* object,
                                  unsigned long& indent, unsigned long& step) {
  KestDevice_C* drive = PhysicalOf(object);
  if (drive == nullptr) return;
  const View view = viewOf(Flags());
  const unsigned long selected = selectedPiece(page, drive);
  writeSelector(s, indent, view);
  KestTabLine(s, indent) << tdiv << id("capViews") << aclass("relS");
  if (long(drive->DisplaySegments().NumEntries()) > kUnscrolledEntries) {
    s << astyle("height: 200px; overflow: scroll;") << Markup_NS::attr(" capHeight='200'");
  }
  indent += step;
  writeSummary(s, page, indent, step, drive, view);
  for (View form : {kDecimal, kHexadecimal, kBytes}) writePieces(s, page, indent, step, drive, view, form, selected);
  indent -= step;
  KestTabLine(s, indent) << -tdiv;
}
