// The task viewer (set 12): the running and scheduled tasks of an object,
// or of the whole system, with a box to abort each and a list to change its
// priority. The progress cell of each task carries "tstat" and the task's
// id, so that the status updates move it on in place.
#include <cstdint>

#include "channel.h"
#include "controller.h"
#include "device.h"
#include "html-markup.h"
#include "kest-content.h"
#include "kest-system.h"
#include "managed-object.h"
#include "tab-classes.h"
#include "vstream.h"

namespace {

using namespace HtmlMarkup_NS;
using VStream_NS::htmltext;
namespace C = KestTabClass_NS;

constexpr uint32_t kScrollingTasks = 7;  // more active tasks than this scroll in a box
constexpr unsigned kHeaders[] = {466, 467, 437, 343, 434};
constexpr unsigned kCannotAbort = 468;
constexpr unsigned kUnknownOwner = 237;
constexpr const char kLabelEnd[] = ":&nbsp;";

// The text of an object without active tasks, by its kind.
struct NoTaskText_S {
  KEST_OBJECT_T kind;
  unsigned text;
};
constexpr NoTaskText_S kNoTaskTexts[] = {
    {KEST_OBJ_SYSTEM, 462},   {KEST_OBJ_CONTROLLER, 463}, {KEST_OBJ_CHANNEL, 464},
    {KEST_OBJ_PHYSICAL, 461}, {KEST_OBJ_LOGICAL, 461},
};
constexpr unsigned kNoTaskOther = 465;

// The owner's kind, by its text.
constexpr unsigned kSystemOwner = 469;
constexpr unsigned kControllerOwner = 470;
constexpr unsigned kChannelOwner = 29;
constexpr unsigned kDriveOwner = 472;
constexpr unsigned kTargetLabel = 475;

// A priority's text; a value above 1 reads as high.
constexpr unsigned kPriorityTexts[] = {111, 110, 109};
unsigned priorityText(uint32_t priority) { return kPriorityTexts[priority < 2 ? priority : 2]; }

// The list of a task's priority: the current one first, then the two it
// can change to.
struct PriorityChoice_S {
  const char* value;
  uint32_t priority;
  bool starred;
};
constexpr PriorityChoice_S kPriorityChoices[3][3] = {
    {{"0", 0, false}, {"11", 1, true}, {"12", 2, true}},
    {{"1", 1, false}, {"10", 0, true}, {"12", 2, true}},
    {{"2", 2, false}, {"10", 0, true}, {"11", 1, true}},
};

// At least two digits.
void putTwoDigits(VStream_C& s, uint32_t value) {
  if (value < 10) s << '0';
  s << (unsigned long)value;
}

void putOwner(VStream_C& s, KestManagedObject_C* owner) {
  switch (owner != nullptr ? owner->ObjectType() : KEST_OBJECT_T(0)) {
    case KEST_OBJ_SYSTEM:
      s << ResourceID_C(kSystemOwner);
      return;
    case KEST_OBJ_CONTROLLER:
      s << ResourceID_C(kControllerOwner) << kLabelEnd
        << (unsigned long)static_cast<KestController_C*>(owner)->ControllerNum();
      return;
    case KEST_OBJ_CHANNEL: {
      const KestChannel_C* channel = static_cast<KestChannel_C*>(owner);
      s << ResourceID_C(kChannelOwner) << kLabelEnd;
      if (channel->Controller_P() != nullptr) s << (unsigned long)channel->Controller_P()->ControllerNum() << '-';
      s << (unsigned long)channel->ChannelNum();
      return;
    }
    case KEST_OBJ_PHYSICAL: {
      const KestDevice_C* device = static_cast<KestDevice_C*>(owner);
      const KestChannel_C* channel = device->Channel_P();
      s << ResourceID_C(kDriveOwner) << kLabelEnd;
      if (channel != nullptr && channel->Controller_P() != nullptr) {
        s << (unsigned long)channel->Controller_P()->ControllerNum() << '-';
      }
      if (channel != nullptr) s << (unsigned long)channel->ChannelNum();
      s << ", " << ResourceID_C(kTargetLabel) << kLabelEnd;
      putTwoDigits(s, device->DeviceAddress());
      if (device->Lun() != 0) {
        s << ':';
        putTwoDigits(s, device->Lun());
      }
      return;
    }
    case KEST_OBJ_LOGICAL:
      s << htmltext(static_cast<KestDevice_C*>(owner)->Name_P());
      return;
    default:
      s << ResourceID_C(kUnknownOwner);
      return;
  }
}

void putPriority(VStream_C& s, const KestTask_C* task, bool canChange) {
  const uint32_t current = task->Priority() < 2 ? uint32_t(task->Priority()) : 2;
  if (!canChange) {
    s << ResourceID_C(priorityText(current));
    return;
  }
  s << tselect << Markup_NS::attr(" name='prior") << Markup_NS::attr((unsigned long)task->TaskId())
    << Markup_NS::attr("'") << onchange("return TPChange(this)") << onmousedown("return CancelBubble(event)");
  for (const PriorityChoice_S& choice : kPriorityChoices[current]) {
    s << option << value(choice.value);
    if (choice.starred) s << '*';
    s << ResourceID_C(priorityText(choice.priority));
    if (choice.starred) s << '*';
    s << -option;
  }
  s << -tselect;
}

}  // namespace

TabTaskViewer_C::TabTaskViewer_C() : KestTab_C(ResourceID_C(144), "InitViewTask") {}

void TabTaskViewer_C::RtnContent(VStream_C& s, KestFullContent_C& page, KestManagedObject_C* object,
                                 unsigned long& indent, unsigned long& step) {
  KestSystem_C* system = page.System_P();
  const bool ofSystem = object == nullptr;
  if (ofSystem) object = system;
  if (object == nullptr) return;
  const MarkupStringAttribute_MC& title = ofSystem ? C::stdTitle : C::selTitle;
  const MarkupStringAttribute_MC& text = ofSystem ? C::stdText : C::selText;
  const bool readOnly = system == nullptr || system->IsReadOnly();
  // 1. The active tasks: every one not finished.
  PtrArray_TC<KestTask_C>& tasks = object->TaskList();
  uint32_t active = 0;
  for (long i = 0; i < long(tasks.NumEntries()); ++i) {
    if (tasks[i]->Progress() != KestTask_C::kFinished) ++active;
  }
  // 2. None: the object's text.
  if (active == 0) {
    unsigned none = kNoTaskOther;
    for (const NoTaskText_S& row : kNoTaskTexts) {
      if (row.kind == object->ObjectType()) none = row.text;
    }
    KestTabLine(s, indent) << p << astyle("width: 325px;") << text << ResourceID_C(none) << -p;
    return;
  }
  // 3-4. The box, the table and its header.
  KestTabLine(s, indent) << tdiv;
  if (active > kScrollingTasks) s << astyle("height: 200px; overflow: scroll;") << Markup_NS::attr(" divHeight='200'");
  indent += step;
  KestTabLine(s, indent) << table << id("taskTable") << border(1, "px") << cellpadding(2, "px") << cellspacing(0, "px");
  indent += step;
  KestTabLine(s, indent) << tr;
  for (unsigned header : kHeaders) s << td << title << nobr << ResourceID_C(header) << -nobr << -td;
  s << -tr;
  // 5. A row per active task, in the list's order.
  for (long i = 0; i < long(tasks.NumEntries()); ++i) {
    KestTask_C* task = tasks[i];
    if (task->Progress() == KestTask_C::kFinished) continue;
    KestManagedObject_C* owner = task->Owner_P();
    const unsigned long ownerId =
        owner != nullptr && owner->ObjectType() != KEST_OBJ_SYSTEM ? (unsigned long)owner->ObjectId() : 0;
    KestTabLine(s, indent) << "<tr kestId='" << ownerId
                           << "' onmouseover='if (this.myIcon) this.myIcon.HiOn();' "
                              "onmouseout='if (this.myIcon) this.myIcon.HiOff();'>";
    // 5.1 Abort.
    s << td << text << nobr;
    if (task->CanAbort() && !readOnly) {
      s << inputCheckbox << Markup_NS::attr(" name='abort") << Markup_NS::attr((unsigned long)task->TaskId())
        << Markup_NS::attr("'") << value("yes") << onclick("return AbortClick(this);");
    } else {
      s << ResourceID_C(kCannotAbort);
    }
    s << -nobr << -td;
    // 5.2-5.4 Owner, kind and progress.
    s << td << text << nobr;
    putOwner(s, owner);
    s << -nobr << -td << td << text << nobr;
    page.RtnTaskType(s, task);
    s << -nobr << -td << td << text << "<nobr id='tstat" << (unsigned long)task->TaskId() << "'>";
    page.RtnTaskProgress(s, task);
    s << -nobr << -td;
    // 5.5 Priority.
    s << td << text;
    putPriority(s, task, task->CanChangePriority() && !readOnly);
    s << -td << -tr;
  }
  // 6. The ends.
  indent -= step;
  KestTabLine(s, indent) << -table;
  indent -= step;
  KestTabLine(s, indent) << -tdiv;
  // 7. The counts the script fills in before it posts.
  KestTabLine(s, indent) << inputHidden << name("abortCnt") << value("0");
  KestTabLine(s, indent) << inputHidden << name("priorCnt") << value("0");
}
