// The system view of the main view: the system block with the hidden data
// the page scripts lay the view out by, one block per controller with its
// own data, controls and icon line and its two panels, and the wizard
// area. The scripts read the data blocks by position, so the order of
// their values is fixed.
#include "controller.h"
#include "html-markup.h"
#include "images.h"
#include "kest-content.h"
#include "kest-system.h"
#include "kest.h"

namespace {

using namespace HtmlMarkup_NS;
namespace C = KestClass_NS;

constexpr unsigned kNoControllers = 159;
constexpr unsigned kSystemTexts[] = {3, 4, 5, 6, 7, 8, 9};  // the size units
constexpr unsigned kSystemText1 = 670;
constexpr unsigned kSystemText2 = 740;
constexpr uint32_t kForcedLimitCapacity = 0x100;  // flag added by the ForceLimitCapacityOn option

// Where the controller's icon line and panels sit in its block.
constexpr unsigned long kIconLeft = 16;
constexpr unsigned long kIconLineWidth = 700;

}  // namespace

void KestFullContent_C::RtnSystem(VStream_C& s) {
  // 1. The page's running counters.
  rowCounters = KestRowCounters_S();
  // 2-6. The system block and its data.
  s << Markup_NS::sp(indent) << tdiv << id("sys0");
  indent += indentStep;
  NewLine(s) << tdiv << C::data;
  indent += indentStep;
  s << VStream_NS::base10 << VStream_NS::no1000sep;
  const PtrArray_TC<KestController_C>& controllers = system_P->Controllers();
  NewLine(s) << tdiv << streamProperties.PageName_P() << '^' << (unsigned long)streamProperties.IconWidth() << '^'
             << (unsigned long)streamProperties.IconHeight();
  for (uint32_t spacing : geometry.spacing) s << '^' << (unsigned long)spacing;
  s << '^' << (unsigned long)geometry.viewWidth << '^' << (unsigned long)controllers.NumEntries() << '^'
    << ResourceID_C(kSystemText1) << '^' << ResourceID_C(kSystemText2) << -tdiv;
  NewLine(s) << tdiv;
  for (size_t i = 0; i < sizeof kSystemTexts / sizeof kSystemTexts[0]; ++i) {
    if (i != 0) s << '^';
    s << ResourceID_C(kSystemTexts[i]);
  }
  s << -tdiv;
  indent -= indentStep;
  NewLine(s) << -tdiv;
  // 7-9. The controllers.
  NewLine(s) << tdiv << absClass;
  indent += indentStep;
  if (controllers.IsEmpty()) {
    s << span << C::stdText << nobr << bold << ResourceID_C(kNoControllers) << -bold << -nobr << -span;
  } else {
    for (long i = 0; i < long(controllers.NumEntries()); ++i) RtnController(s, controllers[i], (unsigned long)i);
  }
  indent -= indentStep;
  NewLine(s) << -tdiv;
  // 10. The wizard area, inside the system view of every main view.
  RtnWizard(s);
  // 11. The end of the system block.
  indent -= indentStep;
  NewLine(s) << -tdiv << Markup_NS::nl;
}

void KestFullContent_C::RtnController(VStream_C& s, KestController_C* controller, unsigned long index) {
  // 1-2. The block and the first values of its data.
  s << VStream_NS::base10 << VStream_NS::no1000sep;
  NewLine(s) << "<div id='i" << (unsigned long)controller->ObjectId() << "' class='absS'>";
  indent += indentStep;
  NewLine(s) << tdiv << C::data;
  indent += indentStep;
  NewLine(s) << tdiv << (unsigned long)controller->ObjectId() << '^' << (unsigned long long)controller->MinSpareSize()
             << '^' << (unsigned long long)controller->MinArraySize() << '^' << (unsigned long)controller->CountLimit()
             << '^' << (unsigned long)controller->SecondCountLimit();
  // 3. The capability bits the scripts read.
  controller->ClrSupportsModify();
  uint32_t raidTypes = 0;
  const PtrArray_TC<KestRaidCapability_S>& capabilities = controller->RaidCapabilities();
  for (long i = 0; i < long(capabilities.NumEntries()); ++i) {
    raidTypes |= uint32_t(capabilities[i]->raidLevel);
    if (capabilities[i]->secondCount != 0) controller->SetSupportsModify();
  }
  const KestRaidCapability_S* raid10 = controller->GetRaidCapability(KEST_RAID10);
  if (raid10 != nullptr && raid10->firstCount == 4) {
    controller->SetAltRaid10Text();
  } else {
    controller->ClrAltRaid10Text();
  }
  if (controller->TopArrays().NumEntries() >= controller->MaxTopArrays()) {
    controller->SetTopLevelLimit();
  } else {
    controller->ClrTopLevelLimit();
  }
  // 4. The rest of the data, with the session's two view states of this
  //    controller's place.
  uint32_t flags = controller->CtlrFlags();
  if (session_P->Options().forceLimitCapacityOn != 0) flags |= kForcedLimitCapacity;
  ByValArray_TC<unsigned long>& viewState = session_P->ViewState();
  while (viewState.NumEntries() < 2 * index + 2) viewState.InsertBack(0);
  s << '^' << (unsigned long)flags << '^' << (unsigned long)controller->CtlrFamily() << '^'
    << (controller->Battery().IsInstalled() ? "1" : "0") << '^' << (unsigned long)raidTypes << '^'
    << (unsigned long)controller->AlignmentExponent() << '^' << viewState[long(2 * index)] << '^'
    << viewState[long(2 * index + 1)] << -tdiv;
  indent -= indentStep;
  NewLine(s) << -tdiv;
  // 5. The expand and collapse controls.
  NewLine(s) << imgExpand << aclass("expandS") << onclick("return this.myOwner.Expand()");
  NewLine(s) << imgCollapse << aclass("collapseS") << onclick("return this.myOwner.Collapse()");
  // 6. The icon line.
  NewLine(s);
  RtnIcon(s, controller, kIconLeft, 0, kIconLineWidth);
  // 7-8. The panels.
  NewLine(s) << tdiv << absClass << astyle("left: 16px; top: 24px;");
  indent += indentStep;
  RtnLogMgr(s, controller);
  RtnPhyMgr(s, controller);
  // 9. The end.
  indent -= indentStep;
  NewLine(s) << -tdiv;
  indent -= indentStep;
  NewLine(s) << -tdiv;
}
