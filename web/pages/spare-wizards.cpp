// The two one-step wizards: delete, in which the user marks arrays and hot
// spares in the system view, and spares, in which the user marks disks to
// become hot spares (of the whole controller, or dedicated to an array) or
// hot spares to be released. Both forms start the same on every main view.
#include "html-markup.h"
#include "images.h"
#include "kest-content.h"
#include "wizard-lists.h"

namespace {

using namespace HtmlMarkup_NS;
namespace C = KestClass_NS;
namespace W = KestWizard_NS;

constexpr KestWizField_S kDeleteFields[] = {
    {"requestType", "deleteLogicals"}, {"ctlrObj", "0"}, {"logicals", ""}, {"spares", ""},
};
constexpr unsigned kDeleteTitle = 174;
constexpr unsigned kDeleteStep = 176;
constexpr unsigned kDeleteNote = 177;
constexpr unsigned kDeleteScriptText = 672;

constexpr KestWizField_S kSpareFields[] = {
    {"requestType", "manageSpare"}, {"ctlrObj", "0"}, {"assignTo", ""}, {"newSpares", ""}, {"delSpares", ""},
};
constexpr unsigned kSpareTitle = 186;
constexpr KestWizIcon_S kSpareIcons[] = {{&imgIconDrive, true}, {&imgIconHotSpare, true}};
constexpr unsigned kSpareStep = 187;
constexpr unsigned kSpareNote = 188;
constexpr unsigned kDedicatedTitle = 189;
constexpr unsigned kDedicatedNote = 190;
constexpr unsigned kDedicatedWarning = 191;

constexpr const char kGap4[] = "margin-bottom: 4px;";

}  // namespace

void KestFullContent_C::RtnWizDelete(VStream_C& s) {
  RtnWizTitleRow(s, ResourceID_C(kDeleteTitle), nullptr, 0);
  RtnWizFormStart(s, "deleteForm", kDeleteFields, sizeof kDeleteFields / sizeof kDeleteFields[0]);
  RtnWizDeleteStep1(s);
  CloseLevel(s, form);
  CloseLevel(s, tdiv);
}

void KestFullContent_C::RtnWizDeleteStep1(VStream_C& s) {
  // A basic area only: nothing about a deletion is advanced.
  RtnWizStepStart(s);
  RtnWizStepHeading(s, ResourceID_C(W::kSingleStepLabel), ResourceID_C(kDeleteStep), kGap4);
  NewLine(s) << tdiv << C::wizRadioText << astyle("margin-bottom: 8px;") << ResourceID_C(kDeleteNote) << -tdiv;
  NewLine(s) << tdiv << absOffClass << ResourceID_C(kDeleteScriptText) << -tdiv;
  CloseLevel(s, tdiv);
  CloseLevel(s, tdiv);
}

void KestFullContent_C::RtnWizSpare(VStream_C& s) {
  RtnWizTitleRow(s, ResourceID_C(kSpareTitle), kSpareIcons, sizeof kSpareIcons / sizeof kSpareIcons[0]);
  RtnWizFormStart(s, "spareForm", kSpareFields, sizeof kSpareFields / sizeof kSpareFields[0]);
  RtnWizSpareStep1(s);
  CloseLevel(s, form);
  CloseLevel(s, tdiv);
}

void KestFullContent_C::RtnWizSpareStep1(VStream_C& s) {
  RtnWizStepStart(s);
  RtnWizStepHeading(s, ResourceID_C(W::kSingleStepLabel), ResourceID_C(kSpareStep), kGap4);
  NewLine(s) << tdiv << C::wizRadioText << astyle(kGap4) << ResourceID_C(kSpareNote) << -tdiv;
  CloseLevel(s, tdiv);
  // The advanced area: spares dedicated to one array.
  NewLine(s) << tdiv << C::wizAdvDiv;
  indent += indentStep;
  NewLine(s) << tdiv << C::wizFieldTitle << astyle(kGap4) << ResourceID_C(kDedicatedTitle) << -tdiv;
  NewLine(s) << tdiv << C::wizRadioText << astyle(kGap4) << ResourceID_C(kDedicatedNote) << -tdiv;
  NewLine(s) << table << cellspacing(0, "") << cellpadding(2, "px") << tr << td << valignTop << C::wizRadioText
             << astyle("padding-top: 4px; padding-right: 4px;") << imgSmallWarning << -td << td << C::wizRadioText
             << ResourceID_C(kDedicatedWarning) << -td << -tr << -table;
  CloseLevel(s, tdiv);
  RtnWizAdvancedText(s, ResourceID_C(W::kNoAdvancedHere), true);
  CloseLevel(s, tdiv);
}
