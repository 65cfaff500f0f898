// The create-array wizard: the level (with the volumes and the cache as
// advanced choices), the members and the size, and the name (with the
// initialization as advanced choices). The form "createForm" starts the
// same on every main view; createwiz.js fills it from the user's choices
// and the members picked in the system view and posts it into the data
// frame.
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
    {"requestType", "createArray"}, {"ctlrObj", "0"}, {"expandObj", "0"}, {"comps", ""}, {"spares", ""},
};

constexpr unsigned kTitle = 65;
constexpr unsigned kLevelStep = 68;
constexpr unsigned kMemberStep = 69;
constexpr unsigned kNameStep = 70;

// The icons beside the caption: the array's, then one per level and the
// mark of the levels that survive a failure, shown by the script.
constexpr KestWizIcon_S kIcons[] = {{&imgIconArray, true}, {&imgIcon0, false},  {&imgIcon1, false},
                                    {&imgIcon5, false},    {&imgIcon10, false}, {&imgIcon50, false},
                                    {&imgIconV, false},    {&imgIconProtected, false}};

// A choice of level: its index in the script's order, the posted word, its
// label and the hint box it shows (null for the advanced choices).
struct Level_S {
  unsigned index;
  const char* word;
  unsigned label;
  const W::HintHandlers_S* hint;
};
constexpr Level_S kR0 = {0, "r0", 36, &W::kR0Hint};
constexpr Level_S kR1 = {1, "r1", 37, &W::kR1Hint};
constexpr Level_S kR10 = {2, "r10", 39, &W::kR10Hint};
constexpr Level_S kR5 = {3, "r5", 38, &W::kR5Hint};
constexpr Level_S kR50 = {4, "r50", 40, &W::kR50Hint};
constexpr Level_S kSv = {5, "sv", 42, &W::kSvHint};
constexpr Level_S kSpv = {6, "spv", 43, nullptr};
constexpr Level_S kRv = {7, "rv", 44, nullptr};
// The rows of the basic levels: one level, or two with the word between
// them and the ids of the second's three cells; the row's note.
struct LevelRow_S {
  const char* rowId;
  const Level_S* first;
  const Level_S* second;
  const char* cellIds[3];
  unsigned note;
};
constexpr LevelRow_S kLevelRows[] = {
    {"cwr0_row", &kR0, nullptr, {}, 71},
    {"cwr1_row", &kR1, &kR10, {"cwr10_1", "cwr10_2", "cwr10_3"}, 72},
    {"cwr5_row", &kR5, &kR50, {"cwr50_1", "cwr50_2", "cwr50_3"}, 73},
    {"cwsv_row", &kSv, nullptr, {}, 74},
};
constexpr unsigned kOr = 162;  // between the two levels of a row
constexpr const char kOrStyle[] = "padding-left: 6px; padding-right: 3px;";
constexpr const char kNoteStyle[] = "padding-left: 6px";

constexpr unsigned kVolumesTitle = 75;
constexpr unsigned kCacheTitle = 77;
constexpr unsigned kReadCache = 82;

// The write-cache choices; two carry "ena" and one label id, of which the
// script shows the one that fits the controller's battery.
struct WriteCache_S {
  const char* tableId;
  const char* tableStyle;
  const char* word;
  bool checked;
  const char* labelId;
  unsigned label;
};
constexpr WriteCache_S kWriteCaches[] = {
    {nullptr, nullptr, "dis", false, nullptr, 78},
    {"cwBat1", "display: none;", "ena", true, "cwWrCacheStr", 79},
    {"cwBat2", nullptr, "ena", true, "cwWrCacheStr", 80},
    {"cwBat3", nullptr, "enb", false, nullptr, 81},
};

// The member instructions of step 2 by level index; RAID 50 (index 4) has
// a block of its own.
constexpr unsigned kMemberTexts[] = {83, 84, 85, 86, 0, 87, 92, 93};
constexpr unsigned kR10Extra = 679;
constexpr unsigned kR50Index = 4;
constexpr unsigned kR50Lead = 88;
constexpr unsigned kR50Members = 89;
constexpr const char kR50MinMembers[] = "6";  // two legs of three
constexpr unsigned kR50Legs = 90;
constexpr unsigned kR50LegsAfter = 91;
constexpr KestWizOption_S kLegCounts[] = {{"2", " 2 ", 0}, {"3", " 3 ", 0}, {"4", " 4 ", 0},
                                          {"5", " 5 ", 0}, {"6", " 6 ", 0}, {"7", " 7 ", 0},
                                          {"8", " 8 ", 0}, {"9", " 9 ", 0}, {"10", " 10 ", 0}};

constexpr unsigned kCapacityTitle = 96;
constexpr unsigned kCapacityMax = 97;
constexpr unsigned kCapacityLimit = 98;
constexpr const char kCapLimitChange[] = "gWizObj.curWiz.CapLimitClick(1, true)";
constexpr KestWizOption_S kCapacityUnits[] = {{"10", "MB", 0}, {"20", "GB", 0}, {"30", "TB", 0}};
constexpr unsigned kStripeTitle = 76;

constexpr unsigned kNameLabel = 95;
constexpr unsigned kNameNote = 94;
constexpr unsigned kInitTitle = 99;
constexpr unsigned kNoAdvancedName = 107;
constexpr int kNameFieldSize = 25;
constexpr int kNameMaxLength = 15;
constexpr int kCapacityFieldSize = 5;
constexpr int kCapacityMaxLength = 8;
constexpr const char kCancelSelect[] = "return event.cancelBubble=true";

constexpr size_t kScriptBytes = 64;  // one generated handler

// onClick of a level's radio button (label false) or label.
void selRType(char (&out)[kScriptBytes], unsigned index, bool label) {
  std::snprintf(out, sizeof out, "gWizObj.curWiz.SelRType(%u, %s)", index, label ? "true" : "false");
}

}  // namespace

void KestFullContent_C::RtnWizCreate(VStream_C& s) {
  // 1. The container and the title row with the caption place and icons.
  RtnWizTitleRow(s, ResourceID_C(kTitle), kIcons, sizeof kIcons / sizeof kIcons[0]);
  // 2. The form: hidden fields and the three steps.
  RtnWizFormStart(s, "createForm", kFields, sizeof kFields / sizeof kFields[0]);
  RtnWizCreateStep1(s);
  RtnWizCreateStep2(s);
  RtnWizCreateStep3(s);
  CloseLevel(s, form);
  CloseLevel(s, tdiv);
}

namespace {

// The cells of one level choice: its radio button and its label, with the
// hint's handlers on both for the basic levels.
void radioCell(VStream_C& s, const Level_S& level, const char* cellId) {
  char click[kScriptBytes];
  selRType(click, level.index, false);
  s << td;
  if (cellId != nullptr) s << id(cellId);
  if (level.hint != nullptr) s << onmouseover(level.hint->over) << onmouseout(level.hint->out);
  s << inputRadio << name("rtype") << value(level.word) << onclick(click) << -td;
}

void labelCell(VStream_C& s, const Level_S& level, const char* cellId, int span) {
  char click[kScriptBytes];
  selRType(click, level.index, true);
  s << td;
  if (cellId != nullptr) s << id(cellId);
  if (span > 1) s << colspan(span);
  s << C::wizRadioText;
  if (level.hint != nullptr) s << onmouseover(level.hint->over) << onmouseout(level.hint->out);
  s << onclick(click);
  if (level.hint != nullptr) {
    s << nobr << ResourceID_C(level.label) << -nobr;
  } else {
    s << ResourceID_C(level.label);
  }
  s << -td;
}

void orCell(VStream_C& s, const char* cellId) {
  s << td << id(cellId) << C::wizFieldTitle << astyle(kOrStyle) << bold << ResourceID_C(kOr) << -bold << -td;
}

void noteCell(VStream_C& s, unsigned note) {
  s << td << C::wizRadioText << astyle(kNoteStyle) << '(' << ResourceID_C(note) << ')' << -td;
}

}  // namespace

void KestFullContent_C::RtnWizCreateStep1(VStream_C& s) {
  RtnWizStepStart(s);
  RtnWizStepHeading(s, ResourceID_C(W::kStepLabels[0]), ResourceID_C(kLevelStep), "margin-bottom: 0px;");
  // The basic levels, two of the rows holding two each.
  NewLine(s) << table;
  indent += indentStep;
  for (const LevelRow_S& row : kLevelRows) {
    NewLine(s) << tr << id(row.rowId);
    radioCell(s, *row.first, nullptr);
    labelCell(s, *row.first, nullptr, row.second != nullptr ? 1 : 4);
    if (row.second != nullptr) {
      orCell(s, row.cellIds[0]);
      radioCell(s, *row.second, row.cellIds[1]);
      labelCell(s, *row.second, row.cellIds[2], 1);
    }
    noteCell(s, row.note);
    s << -tr;
  }
  CloseLevel(s, table);
  CloseLevel(s, tdiv);
  // The advanced area: the volumes, the cache settings, and the text shown
  // instead when the controller offers none of them.
  NewLine(s) << tdiv << C::wizAdvDiv;
  indent += indentStep;
  NewLine(s) << table << id("cwspv_title") << tr << td << C::wizFieldTitle << ResourceID_C(kVolumesTitle) << ':'
             << -td << -tr << -table;
  NewLine(s) << table << id("cwspv_row") << astyle("margin-bottom: 10px;") << tr;
  radioCell(s, kSpv, nullptr);
  labelCell(s, kSpv, nullptr, 1);
  s << td << C::wizStdText << imgSpaceH20 << -td;
  radioCell(s, kRv, "cwrv_1");
  labelCell(s, kRv, "cwrv_2", 1);
  s << -tr << -table;
  NewLine(s) << table << id("cw_cache") << tr << td;
  indent += indentStep;
  NewLine(s) << table << tr << td << C::wizFieldTitle << colspan(2) << ResourceID_C(kCacheTitle) << ':' << -td << td
             << imgSpaceH60 << -td << td << span << id("cwRdCache1") << C::wizClickFieldTitle
             << onclick("gWizObj.curWiz.ToggleReadCache()") << ResourceID_C(kReadCache) << ":&nbsp;" << -span << -td
             << td << span << id("cwRdCache2") << inputCheckbox << name("rdcache") << value("yes") << checked << -span
             << -td << -tr << -table;
  for (unsigned i = 0; i < sizeof kWriteCaches / sizeof kWriteCaches[0]; ++i) {
    const WriteCache_S& choice = kWriteCaches[i];
    char click[kScriptBytes];
    std::snprintf(click, sizeof click, "gWizObj.curWiz.myForm.wrcache[%u].checked = true", i);
    NewLine(s) << table;
    if (choice.tableId != nullptr) s << id(choice.tableId);
    if (choice.tableStyle != nullptr) s << astyle(choice.tableStyle);
    s << tr << td << inputRadio << name("wrcache") << value(choice.word);
    if (choice.checked) s << checked;
    s << -td << td;
    if (choice.labelId != nullptr) s << id(choice.labelId);
    s << C::wizRadioText << onclick(click) << ResourceID_C(choice.label) << -td << -tr << -table;
  }
  indent -= indentStep;
  NewLine(s) << -td << -tr << -table;
  NewLine(s) << table << id("cw_noadv1") << astyle("display: none;") << tr << td << C::stdText
             << ResourceID_C(W::kNoAdvancedHere) << -td << -tr << -table;
  CloseLevel(s, tdiv);
  CloseLevel(s, tdiv);
}

void KestFullContent_C::RtnWizCreateStep2(VStream_C& s) {
  RtnWizStepStart(s);
  RtnWizStepHeading(s, ResourceID_C(W::kStepLabels[1]), ResourceID_C(kMemberStep), nullptr);
  // What to pick, one block per level in the order of step 1.
  for (unsigned index = 0; index < sizeof kMemberTexts / sizeof kMemberTexts[0]; ++index) {
    NewLine(s) << tdiv << astyle("display: none");
    indent += indentStep;
    if (index == kR50Index) {
      NewLine(s) << tdiv << C::wizRadioText << astyle("margin-bottom: 10px") << ResourceID_C(kR50Lead) << nbsp
                 << span << id("cwR50Min") << kR50MinMembers << -span << nbsp << ResourceID_C(kR50Members) << -tdiv;
      NewLine(s) << table << tr << td << C::wizFieldTitle << ResourceID_C(kR50Legs) << nbsp << -td << td
                 << C::wizRadioText;
      RtnWizSelect(s, "numr5", "gWizObj.curWiz.NumR5Change()", kLegCounts, sizeof kLegCounts / sizeof kLegCounts[0],
                   "2");
      s << -td << td << C::wizFieldTitle << nbsp << ResourceID_C(kR50LegsAfter) << -td << -tr << -table;
    } else {
      NewLine(s) << tdiv << C::wizRadioText << ResourceID_C(kMemberTexts[index]) << -tdiv;
      if (index == kR10.index) {
        NewLine(s) << tdiv << C::wizRadioText << astyle("display: none;") << ResourceID_C(kR10Extra) << -tdiv;
      }
    }
    CloseLevel(s, tdiv);
  }
  CloseLevel(s, tdiv);
  // The advanced area: a capacity limit and the stripe size.
  NewLine(s) << tdiv << C::wizAdvDiv;
  indent += indentStep;
  NewLine(s) << tdiv << id("cw_limit") << astyle("margin-bottom: 15px;");
  indent += indentStep;
  NewLine(s) << tdiv << C::wizFieldTitle << ResourceID_C(kCapacityTitle) << ':' << -tdiv;
  NewLine(s) << table;
  indent += indentStep;
  NewLine(s) << tr << td << inputRadio << name("captype") << value("max") << checked
             << onclick("gWizObj.curWiz.CapLimitClick(0, false)") << -td << td << C::wizRadioText
             << onclick("gWizObj.curWiz.CapLimitClick(0, true)") << ResourceID_C(kCapacityMax) << -td << -tr;
  NewLine(s) << tr << td << inputRadio << name("captype") << value("limit")
             << onclick("gWizObj.curWiz.CapLimitClick(1, false)") << -td << td << C::wizRadioText
             << onclick(kCapLimitChange) << ResourceID_C(kCapacityLimit) << nbsp << inputText << name("caplimit")
             << maxlength(kCapacityMaxLength) << size(kCapacityFieldSize) << onselectstart(kCancelSelect)
             << onchange(kCapLimitChange) << nbsp;
  RtnWizSelect(s, "caplimitunits", kCapLimitChange, kCapacityUnits, sizeof kCapacityUnits / sizeof kCapacityUnits[0],
               "20");
  s << -td << -tr;
  CloseLevel(s, table);
  CloseLevel(s, tdiv);
  NewLine(s) << table << id("cwSSDiv") << tr << td << C::wizFieldTitle << ResourceID_C(kStripeTitle) << ":&nbsp;"
             << -td << td << C::wizStdText;
  RtnWizSelect(s, "stripesize", nullptr, W::kStripeSizes, sizeof W::kStripeSizes / sizeof W::kStripeSizes[0],
               W::kDefaultStripe);
  s << -td << -tr << -table;
  NewLine(s) << table << id("cw_noadv2") << astyle("display: none;") << tr << td << C::stdText
             << ResourceID_C(W::kNoAdvancedLevel) << -td << -tr << -table;
  CloseLevel(s, tdiv);
  CloseLevel(s, tdiv);
}

void KestFullContent_C::RtnWizCreateStep3(VStream_C& s) {
  RtnWizStepStart(s);
  RtnWizStepHeading(s, ResourceID_C(W::kStepLabels[2]), ResourceID_C(kNameStep), nullptr);
  // The name, offered as the system's next free default name.
  GetUniqueArrayName(scratch);
  NewLine(s) << table << astyle("margin-bottom: 3px") << tr << td << C::wizStdText << ResourceID_C(kNameLabel)
             << ":&nbsp;" << -td << td << inputText << name("aname") << value(VStream_NS::attrtext(scratch.Buffer_P()))
             << size(kNameFieldSize) << maxlength(kNameMaxLength) << onselectstart(kCancelSelect)
             << onkeypress("return AsciiOnly(event)") << -td << -tr << -table;
  NewLine(s) << tdiv << C::wizStdText << astyle("position: relative;") << ResourceID_C(kNameNote) << -tdiv;
  CloseLevel(s, tdiv);
  // The advanced area: how the array is initialized, at which priority.
  NewLine(s) << tdiv << C::wizAdvDiv << astyle("display: none;");
  indent += indentStep;
  NewLine(s) << tdiv;
  indent += indentStep;
  NewLine(s) << tdiv << C::wizFieldTitle << ResourceID_C(kInitTitle) << ':' << -tdiv;
  struct Init_S {
    const char* tableId;
    const char* word;
    bool checked;
    unsigned label;
  };
  constexpr Init_S kInits[] = {{"cwBuild", "build", true, 100}, {"cwClear", "clear", false, 101},
                               {"cwQuick", "quick", false, 0}};
  for (unsigned i = 0; i < sizeof kInits / sizeof kInits[0]; ++i) {
    char click[kScriptBytes];
    std::snprintf(click, sizeof click, "gWizObj.curWiz.myForm.inittype[%u].checked = true", i);
    NewLine(s) << table << id(kInits[i].tableId) << tr << td << inputRadio << name("inittype")
               << value(kInits[i].word);
    if (kInits[i].checked) s << checked;
    s << -td << td << C::wizRadioText << onclick(click);
    if (kInits[i].label != 0) {
      s << ResourceID_C(kInits[i].label);
    } else {
      // Quick initialization reads differently for parity and mirrors.
      s << span << id("qinitr5") << astyle("display: none;") << ResourceID_C(102) << -span << span << id("qinitr1")
        << astyle("display: none;") << ResourceID_C(103) << -span;
    }
    s << -td << -tr << -table;
  }
  NewLine(s) << table << astyle("margin-top: 10px") << tr << td << C::wizFieldTitle << ResourceID_C(W::kPriorityTitle)
             << ':' << -td << td;
  RtnWizSelect(s, "initpriority", nullptr, W::kPriorities, sizeof W::kPriorities / sizeof W::kPriorities[0],
               W::kDefaultPriority);
  s << -td << -tr << -table;
  CloseLevel(s, tdiv);
  CloseLevel(s, tdiv);
  RtnWizAdvancedText(s, ResourceID_C(kNoAdvancedName), true);
  CloseLevel(s, tdiv);
}
