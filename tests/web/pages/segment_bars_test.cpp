// Segment bars over hand-built disks: the pixel widths of the pieces as one
// table (the bar's own examples, many pieces, a piece larger than its
// disk), a piece's images byte for byte at two widths in two browsers, the
// text line of a missing device, the descriptions and array types, and the
// row background and tab.
#include <gtest/gtest.h>

#include <numeric>
#include <string>
#include <vector>

#include "object_page.h"
#include "segment.h"

namespace pagestest {
namespace {

using Bars = ObjectPageTest;

// A disk of capacity blocks whose leading pieces are members of arrays of
// the given sizes; what they leave is one free piece.
KestDevice_C* diskOf(KestController_C* controller, KestDevice_C* disk, const std::vector<uint64_t>& members) {
  // The next free block. Sizes {500, 5} put members at blocks 0 and 500, and on a disk of 1000 the
  // free piece is the remaining 495. Sizes aren't checked against the capacity, which one of the
  // width cases makes use of.
  uint64_t start = 0;
  for (uint64_t size : members) {
    // Every member gets a logical device of its own, so neighbouring pieces belong to different
    // arrays and stay separate pieces.
    KestDevice_C* a = controller->NewLogDevice(KEST_RAID1, 128, KEST_DEVICE_DISK);
    a->NewComponent(disk, start, size, 0);
    a->SetSize(size);
    start += size;
  }
  // The pieces are not ready yet: callers run UpdateConfig next, and then ComputeSegmentSizes if
  // they need widths.
  return disk;
}

// Gathers the widths last computed for the disk, of the full bar or of the relative one. It
// computes nothing itself, so ComputeSegmentSizes has to come first.
std::vector<uint32_t> widths(const KestDevice_C* disk, bool relative) {
  std::vector<uint32_t> out;
  const auto& pieces = disk->DisplaySegments();
  // Stops at the first invalid entry, since the array may go on beyond the pieces in use.
  for (long i = 0; i < long(pieces.NumEntries()) && pieces[i]->IsValid(); ++i)
    out.push_back(relative ? pieces[i]->RelativeWidth() : pieces[i]->FullWidth());
  return out;
}

// Relative widths are plain shares of 300 pixels, cut to whole ones: 500, 5 and 495 of 1000 blocks
// give 150, 1 and 148. In the full bar the small piece is raised to 5 and the others give way, 148
// + 5 + 147, so that the sum is 300 again. With 61 pieces, 5 pixels apiece would need 305, so
// there the minimum has to yield.
TEST_F(Bars, PieceWidths) {
  struct Case {
    const char* what;
    uint64_t capacity;
    std::vector<uint64_t> members;
    std::vector<uint32_t> full;      // empty: checked by the rules below
    std::vector<uint32_t> relative;  // empty: not checked
  } cases[] = {
      {"500/5/495", 1000, {500, 5}, {148, 5, 147}, {150, 1, 148}},
      {"one piece", 1000, {}, {300}, {300}},
      {"truncations sum to 298", 1000, {333, 333}, {100, 100, 100}, {99, 99, 100}},
      {"61 pieces", 610, std::vector<uint64_t>(60, 10), {}, {}},
      {"400 pieces", 400, std::vector<uint64_t>(399, 1), {}, {}},
      {"a piece larger than its disk", 100, {500}, {300}, {300}},
      // No capacity: no share of anything, the piece keeps its minimum.
      {"capacity 0", 0, {100}, {5}, {0}},
  };
  // Expected lists are compared where the table has them; the rules at the end of the loop apply
  // to all the cases, including those too long to write out.
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // A machine of its own: the disk is the system's largest.
    KestManager_C machine;
    KestSystem_C* sys = machine.NewSystem("host");
    KestController_C* ctlr = sys->NewController();
    KestDevice_C* disk = ctlr->NewChannel(KEST_CHANNEL_SCSI)->NewDevice(KEST_DEVICE_DISK, 0);
    // The capacity is set before the members are laid out, and the configuration is updated after
    // both, so that the free piece comes from the final figures.
    disk->SetSize(c.capacity);
    diskOf(ctlr, disk, c.members);
    sys->UpdateConfig();
    page_.ComputeSegmentSizes(disk);
    const std::vector<uint32_t> full = widths(disk, false);
    if (!c.full.empty()) EXPECT_EQ(full, c.full);
    if (!c.relative.empty()) EXPECT_EQ(widths(disk, true), c.relative);
    // The sum tells whether the bar has gaps or overflows. For 400 pieces it must be 400, and as
    // no piece may be below 1, that means exactly one pixel each.
    const uint32_t total = std::accumulate(full.begin(), full.end(), 0u);
    for (uint32_t w : full) EXPECT_GE(w, 1u);
    // Holds for a piece larger than its disk too: 500 of 100 blocks would be 1500 pixels, but the
    // width is held at 300.
    for (uint32_t w : widths(disk, true)) EXPECT_LE(w, 300u);
    // A bar of at most 300 pieces is whole.
    if (c.capacity != 0) EXPECT_EQ(total, full.size() <= 300 ? 300u : uint32_t(full.size()));
  }
}

// Two devices that get no widths: a tape, which is on a channel but is no disk, and an array,
// which is a disk but is on no channel.
TEST_F(Bars, NoWidthsWithoutADiskOnAChannel) {
  KestDevice_C* tape = channel()->NewDevice(KEST_DEVICE_T(1), 0);
  tape->SetSize(1000);
  KestDevice_C* a = array(KEST_RAID1, {drive(1000), drive(1000)});
  system->UpdateConfig();
  // A device without pieces passes this loop without a check, since widths returns an empty list
  // for it.
  for (KestDevice_C* d : {tape, a}) {
    page_.ComputeSegmentSizes(d);
    for (uint32_t w : widths(d, false)) EXPECT_EQ(w, 0u);
  }
  // The logical device's bar: empty boxes at 0.
  if (!a->DisplaySegments().IsEmpty()) {
    // A piece of width 0 still has its box, but none of the images inside it.
    const std::string bar = Out([&](VStream_C& s) { page_.RtnFullSegs(s, a); });
    EXPECT_EQ(bar.find("<img"), std::string::npos) << bar;
  }
}

// What a piece of width w writes: stretched is the left images' width, ix
// the icons' left, tip the tooltip's.
std::string pieceImages(const std::string& left, const std::string& right, long w, long stretched, long ix,
                        long tip, const std::string& description, bool spareIcon = false) {
  // W is the piece's real width, S that of the left images, which may be stretched beyond it, and
  // X the left edge of the icons. Two more edges follow from the width: the clip is 2 pixels wider
  // and the click area 4, so a piece of 5 has 7 and 9.
  const std::string W = std::to_string(w), S = std::to_string(stretched), X = std::to_string(ix);
  // Leaves the tag open, so that each use can add its own class, width or style before closing it.
  // The size must end in a space because src follows directly.
  auto cyl = [](const std::string& file, const std::string& size) {
    return "<img border='0px' " + size + "src='kest/images/" + file + "'";
  };
  // The left images have no width here because most get it as a separate attribute; the right caps
  // have a fixed 5 pixels.
  const std::string left20 = "height='20px' ", right20 = "width='5px' height='20px' ";
  // The order is part of what is checked: the left images, the right caps at the piece's edge, the
  // icons, the tooltip, and last the click area over the whole piece. Most layers are written
  // hidden, with class absOffS. A spare's icon differs in its class alone, which is why spareIcon
  // switches just that.
  return "<div class='absS' style='clip: rect(0," + std::to_string(w + 2) + ",20,0);'>" + cyl(left, left20) +
         " width=\"" + S + "px\"/>" + "<div class='absOffS'><nobr>" + cyl("cyl-rsel-left.gif", "width='2px' height='20px' ") +
         "/>" + cyl("cyl-rsel-mid.gif", left20) + " width=\"" + W + "px\"/>" + cyl("cyl-rsel-right.gif", right20) +
         " class=\"rselEndCapS\"/></nobr></div>" + cyl("cyl-protects-left.gif", left20) + " class=\"absOffS\"/>" +
         cyl("cyl-isel-left.gif", left20) + " class=\"absOffS\" width=\"" + S + "px\"/>" +
         cyl("cyl-sel-left.gif", left20) + " class=\"absOffS\" width=\"" + S + "px\"/>" +
         cyl("cyl-hi-left.gif", left20) + " class=\"absOffS\" width=\"" + S + "px\"/></div>" +
         "<div class='absS' style='left: " + W + "px;'>" + cyl(right, right20) + "/>" +
         cyl("cyl-rsel-right.gif", right20) + " class=\"absOffS\"/>" + cyl("cyl-protects-right.gif", right20) +
         " class=\"absOffS\"/>" + cyl("cyl-isel-right.gif", right20) + " class=\"absOffS\"/>" +
         cyl("cyl-sel-right.gif", right20) + " class=\"absOffS\"/>" + cyl("cyl-hi-right.gif", right20) +
         " class=\"absOffS\"/></div>" + "<div class='absS' style='left: " + X + "px;'>" +
         cyl("icon-cyl-hotspare.gif", "width='28px' height='20px' ") + (spareIcon ? " class=\"absS\"/>" : " class=\"absOffS\"/>") +
         cyl("icon-cyl-delete.gif", "width='28px' height='20px' ") + " class=\"absOffS\"/>" +
         cyl("icon-cyl-spare-sel.gif", "width='28px' height='20px' ") + " class=\"absOffS\"/></div>" +
         cyl("icon-cyl-rsel.gif", "width='28px' height='20px' ") + " class=\"absOffS\" style='left: " + X + "px;'/>" +
         "<div class='tipS' style='left: " + std::to_string(tip) + "px;'><nobr>" + description +
         "</nobr><img border='0px' width='11px' height='10px' src='kest/images/tooltip-bubble.gif' "
         "class='tipBubbleS'/></div>" +
         "<img border='0px' src='kest/images/empty1.gif' class=\"absClickS\" width=\"" + std::to_string(w + 4) +
         "px\" height=\"20px\" onClick=\"return this.myOwner.eClick(event)\" onMouseOver=\"return "
         "this.myOwner.eMouseOver(event)\" onMouseOut=\"return this.myOwner.eMouseOut(event)\" "
         "onContextMenu=\"return false\"/>";
}

// The pieces are 500, 5 and 495 blocks. The expected sizes take a block as half a KB: 5 blocks are
// 2.50 KB, 500 are 250 KB, and 495 are 247.5, shown as 248 KB.
TEST_F(Bars, PieceImagesByteForByte) {
  KestDevice_C* disk = drive(1000);
  diskOf(controller, disk, {500, 5});
  system->UpdateConfig();
  page_.ComputeSegmentSizes(disk);
  const auto& pieces = disk->DisplaySegments();
  // The stretched width depends on the browser: 400 whatever the piece in the one, the piece's
  // width plus 2 in the Gecko one. The edges don't: the icons start at half the width less 12, so
  // 148 gives 62 and 5 gives -10, and the tooltip at half the width less 48, 26 for 148, but no
  // further left than -6.
  struct Case {
    const char* agent;
    long piece, width, stretched, ix, tip;
    std::string description;
  } cases[] = {
      // The 5-pixel piece: icons at -10, the tooltip held at -6, a click
      // area of 9.
      {kOtherAgent, 1, 5, 400, -10, -6, "2.50 KB&nbsp;<728>"},
      {kGeckoAgent, 1, 5, 7, -10, -6, "2.50 KB&nbsp;<728>"},
      {kOtherAgent, 0, 148, 400, 62, 26, "250 KB&nbsp;<728>"},
      {kGeckoAgent, 0, 148, 150, 62, 26, "250 KB&nbsp;<728>"},
  };
  for (const Case& c : cases) {
    // Opens the page anew for the row's browser; without this the rows would be written for
    // whichever browser was opened last.
    Open("en-US", c.agent);
    EXPECT_EQ(Out([&](VStream_C& s) { page_.RtnVisSegContent(s, pieces[c.piece], c.width); }),
              pieceImages("cyl-used-left.gif", "cyl-used-right.gif", c.width, c.stretched, c.ix, c.tip,
                          c.description))
        << c.agent << " " << c.width;
  }
  // The free piece of a spare shows its hot-spare icon and text 724; on
  // another disk the icon is hidden and the text is 723.
  Open("en-US", kOtherAgent);
  // An odd width, to show that its half is cut: 147 gives 73, so the icons are at 61 and the
  // tooltip at 25.
  EXPECT_EQ(Out([&](VStream_C& s) { page_.RtnVisSegContent(s, pieces[2], 147); }),
            pieceImages("cyl-unused-left.gif", "cyl-unused-right.gif", 147, 400, 61, 25, "248 KB&nbsp;<723>"));
  // Marked without another UpdateConfig: the writer reads the spare mark when it writes, so the
  // same piece changes its text and icon at once.
  disk->SetSpare();
  EXPECT_EQ(Out([&](VStream_C& s) { page_.RtnVisSegContent(s, pieces[2], 147); }),
            pieceImages("cyl-unused-left.gif", "cyl-unused-right.gif", 147, 400, 61, 25, "248 KB&nbsp;<724>", true));
}

// Covers how the boxes are placed in a bar, and the line of text that takes the bar's place when
// the disk is missing.
TEST_F(Bars, BarsAndTheTextLineOfAMissingDevice) {
  KestDevice_C* disk = drive(1000);
  diskOf(controller, disk, {500, 5});
  system->UpdateConfig();
  page_.ComputeSegmentSizes(disk);
  // Three boxes side by side at the pieces' widths; the relative bar at
  // the relative widths.
  const std::string full = Out([&](VStream_C& s) { page_.RtnFullSegs(s, disk); });
  // Each box starts where the one before ends: 0, then 148, then 148 + 5 = 153. The clip is the
  // width plus 2, so 150, 7 and 149 show the widths 148, 5 and 147.
  for (const char* box : {"\r\n<div class='absS' style='left: 0px;'><div class='absS' style='clip: rect(0,150,",
                          "\r\n<div class='absS' style='left: 148px;'><div class='absS' style='clip: rect(0,7,",
                          "\r\n<div class='absS' style='left: 153px;'><div class='absS' style='clip: rect(0,149,"})
    EXPECT_NE(full.find(box), std::string::npos) << box << "\n" << full;
  const std::string relative = Out([&](VStream_C& s) { page_.RtnRelativeSegs(s, disk); });
  // The third box of the relative bar starts at 150 + 1 = 151, and its clip of 150 belongs to a
  // width of 148.
  EXPECT_NE(relative.find("\r\n<div class='absS' style='left: 151px;'><div class='absS' style='clip: rect(0,150,"),
            std::string::npos)
      << relative;

  // From here both bars write the same line; the computed pieces are still there but aren't drawn.
  disk->SetStatus(KEST_STATUS_MISSING);
  const std::string id = std::to_string(disk->ObjectId());
  // Shared by both bars. The ids differ in their prefix, fc for the full and rc for the relative
  // one, so the two lines can stand in one document.
  const std::string line = "' class='stdTextS' style='position: absolute; left: 0px; top: 2px; color: #333366;'>"
                           "<311> <475>=00</nobr>";
  EXPECT_EQ(Out([&](VStream_C& s) { page_.RtnFullSegs(s, disk); }), "\r\n<nobr id='fc" + id + line);
  EXPECT_EQ(Out([&](VStream_C& s) { page_.RtnRelativeSegs(s, disk); }), "\r\n<nobr id='rc" + id + line);
}

// Nests one array in another, with the drives in the inner one, to see which of the two types a
// drive's piece shows.
TEST_F(Bars, ArrayTypeOfAPiece) {
  KestDevice_C* d1 = drive(1000);
  KestDevice_C* d2 = drive(1000);
  KestDevice_C* leg = array(KEST_RAID1, {d1, d2});
  KestDevice_C* outer = controller->NewLogDevice(KEST_RAID10, 128, KEST_DEVICE_DISK);
  // Makes the inner array a component of the outer one over its whole size, so the drive's piece
  // leads up through two levels.
  outer->NewComponent(leg, 0, leg->Size(), 0);
  KestDevice_C* d3 = drive(1000);
  KestDevice_C* r5 = array(KEST_RAID5, {d3});
  system->UpdateConfig();
  EXPECT_EQ(Out([&](VStream_C& s) { page_.RtnSegLogicalType(s, d1->DisplaySegments()[0]); }), "<730>")
      << "a leg of an outer array shows the outer type";
  // An array that is in no other shows its own type.
  EXPECT_EQ(Out([&](VStream_C& s) { page_.RtnSegLogicalType(s, d3->DisplaySegments()[0]); }), "<729>");
  // A type outside the known ones gets text 736 and not an empty string. It shows without updating
  // the configuration, so the type is looked up when the text is written.
  r5->SetLogicalType(KEST_LOGICAL_T(0x100));
  EXPECT_EQ(Out([&](VStream_C& s) { page_.RtnSegLogicalType(s, d3->DisplaySegments()[0]); }), "<736>");
}

TEST_F(Bars, RowBackgroundTabAndRowControls) {
  // Indent gives access to the writer's own counter. Starting from 4 and not 0 shows that the
  // blocks add to the indentation they find.
  page_.Indent() = 4;
  // The block opens at the 4 spaces set above and its rows are 8 in. It has three rows, top edge,
  // colored middle and bottom edge; the middle images of the rows have no width, while the corners
  // are fixed at 2 pixels.
  EXPECT_EQ(Out([&](VStream_C& s) { page_.RtnDevBkgd(s); }),
            "\r\n    <div class=\"absS\">"
            "\r\n        <div><nobr><img border='0px' width='2px' height='2px' src='kest/images/dev-bkgd1.gif'/>"
            "<img border='0px' height='2px' src='kest/images/dev-bkgd2.gif'/>"
            "<img border='0px' width='2px' height='2px' src='kest/images/dev-bkgd4.gif'/></nobr></div>"
            "\r\n        <div style=\"background-color: #e6edfa\"><nobr>"
            "<img border='0px' width='2px' src='kest/images/dev-bkgd10.gif'/>"
            "<img border='0px' src='kest/images/empty1.gif' height=\"1px\"/>"
            "<img border='0px' width='2px' src='kest/images/dev-bkgd5.gif'/></nobr></div>"
            "\r\n        <div><nobr><img border='0px' width='2px' height='2px' src='kest/images/dev-bkgd9.gif'/>"
            "<img border='0px' height='2px' src='kest/images/dev-bkgd7.gif'/>"
            "<img border='0px' width='2px' height='2px' src='kest/images/dev-bkgd6.gif'/></nobr></div>"
            "\r\n    </div>");
  // The text starts at 19 pixels, the width of the tab's left image, so that it begins over the
  // middle part.
  EXPECT_EQ(Out([&](VStream_C& s) { page_.RtnDevTab(s, ResourceID_C(42)); }),
            "\r\n    <div class=\"absS\">"
            "\r\n        <div><nobr><img border='0px' width='19px' src='kest/images/tab-dev-bkgd-left.gif' "
            "height=\"18px\"/><img border='0px' src='kest/images/tab-dev-bkgd-mid.gif' height=\"18px\"/>"
            "<img border='0px' width='19px' src='kest/images/tab-dev-bkgd-right.gif' height=\"18px\"/></nobr></div>"
            "\r\n        <div class=\"devTabTextS\" style='left: 19px; top: 2px;'><nobr><42></nobr></div>"
            "\r\n    </div>");
  // The line breaks are placed differently here: this block ends with one, while the two above
  // begin with one and end without. A caller joining them has to allow for that.
  EXPECT_EQ(Out([&](VStream_C& s) { page_.RtnRowObj(s); }),
            "    <div class=\"devrowS\">\r\n"
            "        <img border='0px' width='16px' height='20px' src='kest/images/rollup.gif' class=\"rollupS\" "
            "onClick=\"this.myOwner.RollUp()\"/>\r\n"
            "        <img border='0px' width='16px' height='20px' src='kest/images/rolldown.gif' class=\"rolldnS\" "
            "onClick=\"this.myOwner.RollDown()\"/>\r\n"
            "        <img border='0px' width='18px' height='20px' src='kest/images/yellow-arrow.gif' "
            "class=\"absOffS\"/>\r\n"
            "    </div>\r\n");
  // Checked once after all three writers, so an indentation left behind by any of them would show,
  // unless two of them cancelled out.
  EXPECT_EQ(page_.Indent(), 4u);
}

}  // namespace
}  // namespace pagestest
