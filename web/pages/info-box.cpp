// The information box at the end of the main view: a framed panel in
// which infobox.js shows the progress and outcome of configuration
// requests, with a Close and a Reload button, over a covering image. It is
// one fixed template: every block and text the script may need, hidden, in
// a fixed order, found by the script by position. Only the language of its
// texts varies.
#include "buttons.h"
#include "html-markup.h"
#include "images.h"
#include "kest-content.h"
#include "page-texts.h"

namespace {

using namespace HtmlMarkup_NS;
namespace C = KestClass_NS;

constexpr const char kHidden[] = "display: none;";
constexpr const char kHiddenBlock[] = "display: none; width: 348px;";
constexpr const char kHiddenRedBlock[] = "display: none; width: 348px; font-weight: bold;";
constexpr const char kHiddenLabelBlock[] = "display: none; width: 348px; margin-top: 4px;";

// The six text groups after the message blocks: the texts of a first list
// (plain entries) and of a second list (hidden entries), 0-terminated.
struct TextGroup_S {
  unsigned first[19];
  unsigned second[7];
};
constexpr TextGroup_S kTextGroups[] = {
    {{629, 630, 631, 632, 633, 634, 635, 636, 637, 638, 639, 640, 641, 642, 684, 712, 0},
     {127, 128, 129, 132, 130, 131, 0}},
    {{643, 644, 645, 750, 0}, {178, 179, 180, 181, 182, 0}},
    {{646, 647, 648, 649, 650, 651, 685, 751, 0}, {194, 195, 196, 197, 198, 0}},
    {{652, 653, 654, 655, 656, 657, 658, 659, 660, 661, 662, 663, 664, 665, 666, 686, 710, 711, 0},
     {578, 579, 580, 581, 581, 0}},
    {{0}, {582, 583, 584, 585, 585, 0}},
    {{0}, {743, 744, 745, 745, 745, 0}},
};
// The last list, after the groups.
constexpr unsigned kTailTexts[] = {627, 628};

// Texts of the message blocks.
constexpr unsigned kRequestTime = 133;
constexpr unsigned kSeconds = 134;
constexpr unsigned kStillWaiting = 131;
constexpr unsigned kCloseHint = 171;
constexpr unsigned kNoteLabel = 124;
constexpr unsigned kNote = 173;
constexpr unsigned kClose = 137;
constexpr unsigned kReload = 135;

}  // namespace

void KestFullContent_C::RtnInfoBox(VStream_C& s) {
  const ResourceID_C wait(KestText_NS::kPleaseWait);
  auto open = [&] { indent += indentStep; };
  auto close = [&] {
    indent -= indentStep;
    NewLine(s) << -tdiv;
  };
  // 1-3. The box and its covering images.
  NewLine(s) << tdiv << id("infoBoxDiv");
  open();
  NewLine(s) << imgEmpty1 << absClass << astyle(kHidden) << width(800, "px") << height(1200, "px");
  NewLine(s) << imgInfoGrayOut << absClass << astyle(kHidden);
  // 4. The panel.
  NewLine(s) << tdiv << id("infoBox");
  open();
  RtnInfoBoxFrame(s);
  NewLine(s) << tdiv << id("infoBoxContent");
  open();
  NewLine(s) << tdiv << absClass;
  open();
  // The eight message blocks.
  NewLine(s) << tdiv << absClass;
  open();
  for (int block = 1; block <= 2; ++block) {
    NewLine(s) << tdiv << astyle(kHiddenBlock);
    open();
    s << tdiv << C::infoBlue << astyle("font-weight: bold;") << -tdiv << tdiv << C::infoStd << wait << "..."
      << -tdiv;
    if (block == 2) {
      s << tdiv << C::infoStd << astyle(kHidden) << ResourceID_C(kStillWaiting) << -tdiv;
      s << tdiv << C::infoStd << ResourceID_C(kRequestTime) << ":&nbsp;" << span << id("reqTime") << C::infoBlue
        << -span << "&nbsp;(" << ResourceID_C(kSeconds) << ")" << -tdiv;
    }
    close();
  }
  for (int block = 3; block <= 5; ++block) NewLine(s) << tdiv << C::infoRed << astyle(kHiddenRedBlock) << -tdiv;
  NewLine(s) << tdiv << C::infoStd << astyle(kHiddenBlock) << -tdiv;
  NewLine(s) << tdiv << C::infoStd << astyle(kHiddenBlock) << "(" << ResourceID_C(kCloseHint) << ")" << -tdiv;
  NewLine(s) << tdiv << C::infoStd << astyle(kHiddenLabelBlock) << bold << ResourceID_C(kNoteLabel) << ":&nbsp;"
             << -bold << ResourceID_C(kNote) << -tdiv;
  close();
  // The text groups.
  for (const TextGroup_S& group : kTextGroups) {
    NewLine(s) << tdiv << absClass;
    open();
    for (const unsigned* list : {group.first, group.second}) {
      NewLine(s) << tdiv << absOffClass;
      open();
      for (const unsigned* text = list; *text != 0; ++text) {
        NewLine(s) << tdiv;
        if (list == group.second) s << absOffClass;
        s << ResourceID_C(*text) << -tdiv;
      }
      close();
    }
    close();
  }
  close();  // the text area
  NewLine(s) << tdiv << absOffClass;
  open();
  for (unsigned text : kTailTexts) NewLine(s) << tdiv << absOffClass << ResourceID_C(text) << -tdiv;
  close();
  close();  // infoBoxContent
  // The buttons.
  NewLine(s) << tdiv << absClass;
  open();
  buttonParams.Reset(ResourceID_C(kClose), ResourceID_C(0));
  buttonParams.onClick = "return this.myBox.eClose();";
  NewLine(s) << btnInfo(&buttonParams);
  buttonParams.Reset(ResourceID_C(kReload), ResourceID_C(0));
  buttonParams.onClick = "return this.myBox.eReload();";
  NewLine(s) << btnInfo(&buttonParams);
  close();
  close();  // infoBox
  close();  // infoBoxDiv
}

void KestFullContent_C::RtnInfoBoxFrame(VStream_C& s) {
  NewLine(s) << tdiv << absClass;
  indent += indentStep;
  NewLine(s) << tdiv << nobr << imgInfoFrame1 << imgInfoFrame2 << imgInfoFrame3 << -nobr << -tdiv;
  NewLine(s) << tdiv << astyle("background-color: #ffffcc") << nobr << imgInfoFrame8 << imgEmpty1 << width(368, "px")
             << height(1, "px") << imgInfoFrame4 << -nobr << -tdiv;
  NewLine(s) << tdiv << nobr << imgInfoFrame7 << imgInfoFrame6 << imgInfoFrame5 << -nobr << -tdiv;
  indent -= indentStep;
  NewLine(s) << -tdiv;
}
