// The wizard area at the end of the system view: the hint column, the
// wizard frame with its background, the four wizards one after the other,
// the button row and the texts createwiz.js takes by position, and the box
// that shows why a request of a wizard was refused. Everything is written
// hidden on every main view; nothing here chooses a wizard or a step. Also
// the pieces of markup every wizard shares and the default name of a new
// array.
#include <cstring>

#include "controller.h"
#include "device.h"
#include "html-markup.h"
#include "images.h"
#include "kest-content.h"
#include "kest-system.h"
#include "kest.h"

namespace {

using namespace HtmlMarkup_NS;
namespace C = KestClass_NS;

// The hint boxes, in the order the script addresses them: the six basic
// RAID levels of the create wizard, then the hint of the member choice.
struct Hint_S {
  unsigned title;
  unsigned text;
};
constexpr Hint_S kHints[] = {{36, 50}, {37, 51}, {38, 52}, {39, 53}, {40, 54}, {42, 55}, {192, 193}};

// Texts the script takes by position: the advanced button's tooltip first.
constexpr unsigned kScriptTexts[] = {160, 161, 163, 164, 165, 166, 167};
// Texts of the name checks.
constexpr unsigned kNameTexts[] = {707, 708};

// The button row: captions and the method of the running wizard each calls.
struct WizButton_S {
  unsigned caption;
  const char* onClick;
};
constexpr WizButton_S kStepButtons[] = {
    {61, "return this.myObj.curWiz.ePrev();"},
    {62, "return this.myObj.curWiz.eCancel();"},
    {63, "return this.myObj.curWiz.eNext();"},
    {64, "return this.myObj.curWiz.eFinish();"},
};
constexpr unsigned kNextButton = 2;  // carries the gray tooltip the script fills
constexpr unsigned kAdvancedCaption = 172;
constexpr unsigned kAdvancedTip = 160;
constexpr const char kAdvancedClick[] = "return this.myObj.eAdvBtnClick(event)";

// The background is this much wider than the view, and more in Internet
// Explorer, whose boxes count their borders in.
constexpr unsigned long kBackgroundExtra = 2;
constexpr unsigned long kMsieBackgroundExtra = 4;

constexpr const char kNoAdvancedStyle[] = "width: 300px;";

// Half of a - b, rounded down also when it is negative.
long halfDown(long a, long b) {
  const long d = a - b;
  return d >= 0 ? d / 2 : -((-d + 1) / 2);
}

bool isTopArrayName(KestSystem_C* system, const char* name) {
  const PtrArray_TC<KestController_C>& controllers = system->Controllers();
  for (long c = 0; c < long(controllers.NumEntries()); ++c) {
    const PtrArray_TC<KestDevice_C>& arrays = controllers[c]->TopArrays();
    for (long a = 0; a < long(arrays.NumEntries()); ++a) {
      if (std::strcmp(arrays[a]->Name_P(), name) == 0) return true;
    }
  }
  return false;
}

}  // namespace

void KestFullContent_C::CloseLevel(VStream_C& s, const MarkupTag_C& tag) {
  indent -= indentStep;
  NewLine(s) << -tag;
}

void KestFullContent_C::RtnWizard(VStream_C& s) {
  s << VStream_NS::base10 << VStream_NS::no1000sep;
  // 1. The area.
  NewLine(s) << tdiv << id("wizDiv") << aclass("wizDivClass");
  indent += indentStep;
  // 2. The hint column.
  NewLine(s) << tdiv << id("wizHints") << aclass("wizHintClass");
  indent += indentStep;
  for (const Hint_S& hint : kHints) RtnWizHint(s, ResourceID_C(hint.title), ResourceID_C(hint.text));
  CloseLevel(s, tdiv);
  // 3. The wizard frame: background, wizards, buttons, texts.
  NewLine(s) << tdiv << id("wiz") << aclass("wizObjS");
  indent += indentStep;
  const bool msie = response_P != nullptr && response_P->MsieVersion() > 0;
  NewLine(s) << "<div class='wizBkgdS' style='width: "
             << (unsigned long)geometry.viewWidth + (msie ? kMsieBackgroundExtra : kBackgroundExtra)
             << "px;'>&nbsp;</div>";
  NewLine(s) << tdiv << aclass("wizListDivS");
  indent += indentStep;
  RtnWizCreate(s);
  RtnWizDelete(s);
  RtnWizSpare(s);
  RtnWizModify(s);
  CloseLevel(s, tdiv);
  RtnWizButtons(s);
  NewLine(s) << tdiv << absOffClass;
  indent += indentStep;
  for (unsigned text : kScriptTexts) NewLine(s) << span << ResourceID_C(text) << -span;
  CloseLevel(s, tdiv);
  CloseLevel(s, tdiv);
  // 4. The failure box; the script puts the reason into its details.
  NewLine(s) << tdiv << id("createFailReason");
  indent += indentStep;
  NewLine(s) << tdiv << absClass << imgWizHintBkgdTop << -tdiv;
  NewLine(s) << imgWizHintBkgdBtm << absClass;
  NewLine(s) << tdiv << aclass("wizHintTextClass") << bold << "Error Details:" << -bold << tdiv
             << id("createFailDetails") << "No details provided." << -tdiv << -tdiv;
  CloseLevel(s, tdiv);
  // 5. The texts of the name checks.
  NewLine(s) << tdiv << absOffClass;
  indent += indentStep;
  for (unsigned text : kNameTexts) NewLine(s) << tdiv << absOffClass << ResourceID_C(text) << -tdiv;
  CloseLevel(s, tdiv);
  CloseLevel(s, tdiv);
}

void KestFullContent_C::RtnWizButtons(VStream_C& s) {
  NewLine(s) << tdiv << aclass("wizBtnDivS");
  indent += indentStep;
  // One reset: the hidden class of the first button stays for all five.
  buttonParams.Reset(ResourceID_C(kStepButtons[0].caption), static_cast<const char*>(nullptr));
  buttonParams.cls = "absOffS";
  for (unsigned i = 0; i < sizeof kStepButtons / sizeof kStepButtons[0]; ++i) {
    buttonParams.caption = ResourceID_C(kStepButtons[i].caption);
    buttonParams.onClick = kStepButtons[i].onClick;
    if (i == kNextButton) {
      buttonParams.toolTipText = "";
      buttonParams.toolTipStyle = KestStreamProperties_C::kGrayToolTip;
    }
    NewLine(s) << btnStdRound(&buttonParams);
    if (i == kNextButton) {
      buttonParams.toolTipText = nullptr;
      buttonParams.toolTipStyle = 0;
    }
  }
  buttonParams.caption = ResourceID_C(kAdvancedCaption);
  buttonParams.onClick = kAdvancedClick;
  buttonParams.icon = &imgAdvancedArrow;
  buttonParams.iconAtEdge = 1;
  buttonParams.toolTip = ResourceID_C(kAdvancedTip);
  NewLine(s) << btnInfo(&buttonParams);
  CloseLevel(s, tdiv);
}

void KestFullContent_C::RtnWizHint(VStream_C& s, ResourceID_C title, ResourceID_C text) {
  NewLine(s) << tdiv << absOffClass;
  indent += indentStep;
  NewLine(s) << tdiv << absClass << imgWizHintBkgdTop << -tdiv;
  NewLine(s) << imgWizHintBkgdBtm << absClass;
  NewLine(s) << tdiv << aclass("wizHintTextS") << bold << title << -bold << br << text << -tdiv;
  CloseLevel(s, tdiv);
}

void KestFullContent_C::GetUniqueArrayName(VStream_C& s) {
  // 1. Start at the number of top-level arrays of the whole system.
  unsigned long n = 0;
  const PtrArray_TC<KestController_C>& controllers = system_P->Controllers();
  for (long c = 0; c < long(controllers.NumEntries()); ++c) n += controllers[c]->TopArrays().NumEntries();
  // 2-3. The first of Array_n, Array_n+1, ... that no top-level array
  //      bears; at most one more than there are arrays.
  for (;;) {
    s.Discard();
    s << VStream_NS::base10 << VStream_NS::no1000sep << "Array_" << n;
    s.Terminate();
    ++n;
    if (!isTopArrayName(system_P, s.Buffer_P())) return;
  }
}

// ---- the common frame --------------------------------------------------------------

void KestFullContent_C::RtnWizTitleRow(VStream_C& s, ResourceID_C title, const KestWizIcon_S* icons, size_t count) {
  NewLine(s) << tdiv << absOffClass;
  indent += indentStep;
  NewLine(s) << tdiv << absClass;
  indent += indentStep;
  NewLine(s) << "<div class='wizTitleTextS'>" << nobr << title << ":&nbsp;" << -nobr << -tdiv;
  if (count != 0) {
    NewLine(s) << tdiv << absClass;
    indent += indentStep;
    RtnWizCaptionPlace(s);
    for (size_t i = 0; i < count; ++i) NewLine(s) << *icons[i].image << (icons[i].shown ? absClass : absOffClass);
    CloseLevel(s, tdiv);
  }
  CloseLevel(s, tdiv);
}

void KestFullContent_C::RtnWizCaptionPlace(VStream_C& s) {
  // Centred on the icons beside it: half the difference of the icon's
  // height and the text's, which may be negative.
  const long top = halfDown(long(streamProperties.IconHeight()), long(streamProperties.StandardFont().values[2]));
  NewLine(s) << "<div class='wizCapS' style='left: " << (unsigned long)streamProperties.IconWidth()
             << "px; top: " << top << "px;'><nobr></nobr></div>";
}

void KestFullContent_C::RtnWizFormStart(VStream_C& s, const char* formName, const KestWizField_S* fields,
                                        size_t count) {
  scratch.Discard();
  scratch << streamProperties.PageName_P() << "?frame=data";
  scratch.Terminate();
  NewLine(s) << form << name(formName) << action(scratch.Buffer_P()) << method("post") << target("dataFrame");
  indent += indentStep;
  NewLine(s) << tdiv << absOffClass;
  indent += indentStep;
  for (size_t i = 0; i < count; ++i) NewLine(s) << inputHidden << name(fields[i].name) << value(fields[i].value);
  CloseLevel(s, tdiv);
}

void KestFullContent_C::RtnWizStepStart(VStream_C& s) {
  NewLine(s) << tdiv << absOffClass;
  indent += indentStep;
  NewLine(s) << tdiv << C::wizBasicDiv;
  indent += indentStep;
}

void KestFullContent_C::RtnWizStepHeading(VStream_C& s, ResourceID_C label, ResourceID_C instruction,
                                          const char* headingStyle) {
  NewLine(s) << tdiv << C::wizStepText;
  if (headingStyle != nullptr) s << astyle(headingStyle);
  s << bold << label << ':' << -bold << nbsp << instruction << -tdiv;
}

void KestFullContent_C::RtnWizAdvancedText(VStream_C& s, ResourceID_C text, bool hidden) {
  NewLine(s) << tdiv << C::wizAdvDiv;
  if (hidden) s << astyle("display: none;");
  indent += indentStep;
  NewLine(s) << p << astyle(kNoAdvancedStyle) << C::wizStdText << text << -p;
  CloseLevel(s, tdiv);
}

void KestFullContent_C::RtnWizSelect(VStream_C& s, const char* fieldName, const char* onChange,
                                     const KestWizOption_S* options, size_t count, const char* selectedValue) {
  s << tselect << name(fieldName);
  if (onChange != nullptr) s << onchange(onChange);
  for (size_t i = 0; i < count; ++i) {
    s << option << value(options[i].value);
    if (std::strcmp(options[i].value, selectedValue) == 0) s << selected;
    if (options[i].text != nullptr) s << options[i].text;
    if (options[i].resource != 0) s << ResourceID_C(options[i].resource);
    s << -option;
  }
  s << -tselect;
}
