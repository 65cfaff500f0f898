// The modify-array wizard: the array and the members it gains or loses, the
// new level and stripe size, and the confirmation with the priority of the
// change. Its title row shows the array's present and resulting size and
// level; the script fills it. The form "modifyForm" starts the same on
// every main view.
#include <cstdio>

#include "html-markup.h"
#include "images.h"
#include "kest-content.h"
#include "wizard-lists.h"

namespace {

using namespace HtmlMarkup_NS;
namespace C = KestClass_NS;
namespace W = KestWizard_NS;

constexpr KestWizField_S kFields[] = {
    {"requestType", "modifyLogical"}, {"ctlrObj", "0"}, {"expandObj", "0"}, {"newcomps", ""}, {"delcomps", ""},
};

constexpr unsigned kTitle = 573;
constexpr const char kSizePlaceholder[] = "10.0 GB";  // replaced by the script
constexpr const char kNewSizeStyle[] = "color: #00a000";
constexpr unsigned kPickStep = 574;
constexpr unsigned kPickNote = 575;
constexpr unsigned kLevelStep = 68;  // as in the create wizard
constexpr unsigned kStripeTitle = 76;
constexpr unsigned kCurrentStripe = 588;
constexpr unsigned kConfirmStep = 69;
constexpr unsigned kConfirmTexts[] = {586, 587};

// The levels an array can become; the indexes are this wizard's own.
struct Target_S {
  unsigned index;
  const char* rowId;
  const char* word;
  unsigned label;
  unsigned note;
  const W::HintHandlers_S* hint;
};
constexpr Target_S kTargets[] = {
    {0, "mwR0", "r0", 36, 71, &W::kR0Hint},
    {1, "mwR5", "r5", 38, 73, &W::kR5Hint},
    {2, "mwR10", "r10", 39, 72, &W::kR10Hint},
};

// The icons the script copies into the title row, by level.
constexpr const KestImage_C* kLevelIcons[] = {&imgIconArray0, &imgIconArray1,  &imgIconArray5,
                                              &imgIconArray10, &imgIconArray50, &imgIconArrayV};

constexpr size_t kScriptBytes = 64;

}  // namespace

void KestFullContent_C::RtnWizModify(VStream_C& s) {
  NewLine(s) << tdiv << absOffClass;
  indent += indentStep;
  // 1. The title row: the title, the present array, and the arrow to the
  //    array it becomes.
  NewLine(s) << table << border(0, "") << cellpadding(0, "") << cellspacing(0, "") << tr;
  indent += indentStep;
  NewLine(s) << td << valignTop << C::wizStdText << bold << nobr << ResourceID_C(kTitle) << ":&nbsp;" << -nobr
             << -bold << -td;
  NewLine(s) << td << valignTop << astyle("visibility: hidden;") << table << tr << td << imgIconArray << id("mwImg1")
             << -td << td << C::wizStdText << nobr << id("mwCap1") << kSizePlaceholder << -nobr << -td << -tr
             << -table << -td;
  NewLine(s) << td << valignTop << astyle("visibility: hidden;") << table << tr << td << imgEmpty1 << width(8, "px")
             << height(1, "px") << imgBlueArrow << imgEmpty1 << width(4, "px") << height(1, "px") << imgIconArray
             << id("mwImg2") << -td << td << C::wizStdText << bold << nobr << id("mwCap2") << astyle(kNewSizeStyle)
             << kSizePlaceholder << -nobr << -bold << -td << -tr << -table << -td;
  indent -= indentStep;
  NewLine(s) << -tr << -table;
  // 2. The form with its steps.
  RtnWizFormStart(s, "modifyForm", kFields, sizeof kFields / sizeof kFields[0]);
  RtnWizModifyStep1(s);
  RtnWizModifyStep2(s);
  RtnWizModifyStep3(s);
  CloseLevel(s, form);
  // 3. The level icons.
  NewLine(s) << tdiv << absOffClass;
  indent += indentStep;
  for (const KestImage_C* icon : kLevelIcons) NewLine(s) << *icon;
  CloseLevel(s, tdiv);
  CloseLevel(s, tdiv);
}

void KestFullContent_C::RtnWizModifyStep1(VStream_C& s) {
  RtnWizStepStart(s);
  RtnWizStepHeading(s, ResourceID_C(W::kStepLabels[0]), ResourceID_C(kPickStep), "margin-bottom: 8px;");
  NewLine(s) << tdiv << C::wizRadioText << ResourceID_C(kPickNote) << -tdiv;
  CloseLevel(s, tdiv);
  RtnWizAdvancedText(s, ResourceID_C(W::kNoAdvancedHere), false);
  CloseLevel(s, tdiv);
}

void KestFullContent_C::RtnWizModifyStep2(VStream_C& s) {
  RtnWizStepStart(s);
  RtnWizStepHeading(s, ResourceID_C(W::kStepLabels[1]), ResourceID_C(kLevelStep), nullptr);
  NewLine(s) << table;
  indent += indentStep;
  for (const Target_S& target : kTargets) {
    char radioClick[kScriptBytes];
    char labelClick[kScriptBytes];
    std::snprintf(radioClick, sizeof radioClick, "gWizObj.curWiz.SelRType(%u, false)", target.index);
    std::snprintf(labelClick, sizeof labelClick, "gWizObj.curWiz.SelRType(%u, true)", target.index);
    NewLine(s) << tr << id(target.rowId) << td << onmouseover(target.hint->over) << onmouseout(target.hint->out)
               << inputRadio << name("rtype") << value(target.word) << onclick(radioClick) << -td << td << colspan(4)
               << C::wizRadioText << onmouseover(target.hint->over) << onmouseout(target.hint->out)
               << onclick(labelClick) << ResourceID_C(target.label) << -td << td << C::wizRadioText
               << astyle("padding-left: 6px") << onclick(labelClick) << '(' << ResourceID_C(target.note) << ')'
               << -td << -tr;
  }
  CloseLevel(s, table);
  CloseLevel(s, tdiv);
  NewLine(s) << tdiv << C::wizAdvDiv;
  indent += indentStep;
  NewLine(s) << table << id("mwSSDiv") << astyle("margin-bottom: 8px;") << tr << td << C::wizFieldTitle
             << ResourceID_C(kStripeTitle) << ":&nbsp;" << -td << td << C::wizStdText;
  RtnWizSelect(s, "stripesize", nullptr, W::kStripeSizes, sizeof W::kStripeSizes / sizeof W::kStripeSizes[0],
               W::kDefaultStripe);
  s << -td << -tr << -table;
  NewLine(s) << tdiv << C::wizStdText << nobr << '(' << ResourceID_C(kCurrentStripe) << " = " << span << id("mwCurSS")
             << nbsp << -span << ')' << -nobr << -tdiv;
  CloseLevel(s, tdiv);
  RtnWizAdvancedText(s, ResourceID_C(W::kNoAdvancedLevel), true);
  CloseLevel(s, tdiv);
}

void KestFullContent_C::RtnWizModifyStep3(VStream_C& s) {
  RtnWizStepStart(s);
  RtnWizStepHeading(s, ResourceID_C(W::kStepLabels[2]), ResourceID_C(kConfirmStep), nullptr);
  NewLine(s) << tdiv << C::wizStdText << nbsp << -tdiv;
  for (unsigned text : kConfirmTexts) NewLine(s) << tdiv << absOffClass << ResourceID_C(text) << -tdiv;
  CloseLevel(s, tdiv);
  NewLine(s) << tdiv << C::wizAdvDiv;
  indent += indentStep;
  NewLine(s) << tdiv << table << tr << td << C::wizFieldTitle << ResourceID_C(W::kPriorityTitle) << ':' << -td << td;
  RtnWizSelect(s, "initpriority", nullptr, W::kPriorities, sizeof W::kPriorities / sizeof W::kPriorities[0],
               W::kDefaultPriority);
  s << -td << -tr << -table << -tdiv;
  CloseLevel(s, tdiv);
  CloseLevel(s, tdiv);
}
