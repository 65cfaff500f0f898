// The new-task tab (set 12): the kinds of task a drive or an array can run
// now (verify, verify with fix, rebuild, clear), its priority and when it
// starts. A drive or array whose channel or controller is not known counts
// as of no controller family.
#include <cstdint>

#include "channel.h"
#include "controller.h"
#include "device.h"
#include "html-markup.h"
#include "images.h"
#include "kest-content.h"
#include "kest-system.h"
#include "managed-object.h"
#include "tab-classes.h"
#include "task-schedule.h"
#include "vstream.h"

namespace {

using namespace HtmlMarkup_NS;
namespace C = KestTabClass_NS;

constexpr unsigned kTaskLabel = 437;
constexpr unsigned kNoTaskChoice = 457;
constexpr unsigned kPriorityLabel = 434;
constexpr unsigned kClearWarning = 460;

// The controller families of a device, by the controller it answers to:
// its own for an array, its channel's for a drive.
const KestController_C* controllerOf(const KestDevice_C* device) {
  if (device->IsLogical()) return device->Controller_P();
  return device->Channel_P() != nullptr ? device->Channel_P()->Controller_P() : nullptr;
}
bool isKyrrin(const KestController_C* c) { return c != nullptr && c->IsKyrrin(); }
bool isVentrail(const KestController_C* c) { return c != nullptr && c->IsVentrail(); }
bool isContainer(const KestController_C* c) { return c != nullptr && c->IsContainer(); }

// A disk drive as constructed: device kind and the word after it both 0.
bool isPlainDrive(const KestDevice_C* device) {
  return device->IsPhysical() && device->DeviceKind() == KEST_DEVICE_DISK && device->TypeQualifier() == 0;
}

// A redundant array in one of the states a verify with fix repairs.
bool fixable(const KestDevice_C* device, const KestController_C* controller) {
  const KEST_PRIMARY_STATUS status = device->Status();
  return status == KEST_STATUS_OPTIMAL || status == KEST_STATUS_QUICK_BUILT ||
         (status == KEST_STATUS_UNINITIALIZED && isContainer(controller));
}

// The kinds of task, each offered when its rule holds for the device.
struct TaskChoice_S {
  const char* value;
  unsigned text;
  bool (*offered)(const KestDevice_C* device, const KestController_C* controller);
};
constexpr TaskChoice_S kTaskChoices[] = {
    {"verify", 431,
     [](const KestDevice_C* d, const KestController_C*) {
       return d->ProtectionSize() != 0 ? d->Status() == KEST_STATUS_OPTIMAL : isPlainDrive(d);
     }},
    {"verifyfix", 432,
     [](const KestDevice_C* d, const KestController_C* c) {
       return d->ProtectionSize() != 0 ? fixable(d, c) : isPlainDrive(d) && !d->IsUsed();
     }},
    {"rebuild", 433,
     [](const KestDevice_C* d, const KestController_C* c) {
       return d->ProtectionSize() != 0 && d->Status() == KEST_STATUS_DEGRADED && isVentrail(c);
     }},
    {"clear", 459,
     [](const KestDevice_C* d, const KestController_C*) {
       // The drive's channel's controller and the device's own controller.
       const KestController_C* ofChannel = d->Channel_P() != nullptr ? d->Channel_P()->Controller_P() : nullptr;
       return !d->IsUsed() && !isKyrrin(ofChannel) && !isKyrrin(d->Controller_P());
     }},
};

// The object kinds that only have a text of their own.
struct TaskText_S {
  KEST_OBJECT_T kind;
  const char* text;
};
constexpr TaskText_S kTaskTexts[] = {
    {KEST_OBJ_CONTROLLER, "Start a controller task"},
    {KEST_OBJ_CHANNEL, "Start a channel task"},
    {KEST_OBJ_SEGMENT, "Start a physical drive task, segment selected"},
};

}  // namespace

TabNewTask_C::TabNewTask_C() : KestTab_C(ResourceID_C(156), "InitNewTask") {}

void TabNewTask_C::CheckEnable(KestFullContent_C& page, KestManagedObject_C* object) {
  const KestSystem_C* system = page.System_P();
  bool enabled = false;
  // 1. Nothing to start a task on, no full access, or a missing object.
  if (object == nullptr || system == nullptr || system->IsReadOnly() || object->Status() == KEST_STATUS_MISSING) {
    enabled = false;
  } else if (object->ObjectType() == KEST_OBJ_PHYSICAL) {
    // 2. A disk drive on a channel of a controller of neither engine
    //    family; a drive without channel has none.
    const KestDevice_C* drive = static_cast<const KestDevice_C*>(object);
    const KestController_C* controller = controllerOf(drive);
    enabled = isPlainDrive(drive) && controller != nullptr && !isVentrail(controller) && !isKyrrin(controller);
  } else if (object->ObjectType() == KEST_OBJ_LOGICAL) {
    // 3-4. An array, by its redundancy, its state and its family.
    const KestDevice_C* array = static_cast<const KestDevice_C*>(object);
    const KestController_C* controller = controllerOf(array);
    const KEST_PRIMARY_STATUS status = array->Status();
    if (array->ProtectionSize() == 0 && isKyrrin(controller)) {
      enabled = false;
    } else {
      enabled = controller == nullptr || status == KEST_STATUS_OPTIMAL ||
                (status == KEST_STATUS_DEGRADED && isVentrail(controller)) || status == KEST_STATUS_QUICK_BUILT ||
                (status == KEST_STATUS_UNINITIALIZED && isContainer(controller));
    }
  }
  // 5. Any other kind has no tasks of its own.
  if (enabled) {
    SetEnabled();
  } else {
    SetDisabled();
  }
}

void TabNewTask_C::RtnContent(VStream_C& s, KestFullContent_C&, KestManagedObject_C* object, unsigned long& indent,
                              unsigned long& step) {
  if (object == nullptr) return;
  const KEST_OBJECT_T kind = object->ObjectType();
  for (const TaskText_S& row : kTaskTexts) {
    if (row.kind == kind) {
      KestTabLine(s, indent) << row.text;
      return;
    }
  }
  if (kind != KEST_OBJ_PHYSICAL && kind != KEST_OBJ_LOGICAL) return;
  const KestDevice_C* device = static_cast<const KestDevice_C*>(object);
  const KestController_C* controller = controllerOf(device);
  // 1-2. The kind of task.
  KestTabLine(s, indent) << table << border(0, "px") << cellpadding(0, "px") << cellspacing(0, "px");
  indent += step;
  KestTabLine(s, indent) << tr;
  indent += step;
  KestTabLine(s, indent) << td << C::selText << ResourceID_C(kTaskLabel) << nbsp << -td;
  KestTabLine(s, indent) << td << C::selText << tselect << name("taskType") << onchange("return TaskChange();")
                         << onmousedown("return CancelBubble(event)");
  indent += step;
  KestTabLine(s, indent) << option << value("0") << "&lt;" << ResourceID_C(kNoTaskChoice) << "&gt;" << -option;
  for (const TaskChoice_S& choice : kTaskChoices) {
    if (!choice.offered(device, controller)) continue;
    KestTabLine(s, indent) << option << value(choice.value) << ResourceID_C(choice.text) << -option;
  }
  indent -= step;
  KestTabLine(s, indent) << -tselect << -td;
  // 3. A spacer.
  KestTabLine(s, indent) << td << imgEmpty1 << width(15, "px") << height(1, "px") << -td;
  // 4. The priority: a drive's task runs at high priority, an array's is
  //    chosen.
  if (device->IsPhysical()) {
    KestTabLine(s, indent) << td << nbsp << -td;
    KestTabLine(s, indent) << td << inputHidden << name("taskPriority") << value("2") << -td;
  } else {
    KestTabLine(s, indent) << td << C::selText << ResourceID_C(kPriorityLabel) << nbsp << -td;
    KestTabLine(s, indent) << td << tselect << name("taskPriority") << onmousedown("return CancelBubble(event)")
                           << option << value("2") << ResourceID_C(109) << -option << option << value("1")
                           << ResourceID_C(110) << -option << option << value("0") << ResourceID_C(111) << -option
                           << -tselect << -td;
  }
  // 5. The ends of the row and table.
  indent -= step;
  KestTabLine(s, indent) << -tr;
  indent -= step;
  KestTabLine(s, indent) << -table;
  // 6. The warning a clear shows, and the schedule.
  KestTabLine(s, indent) << tdiv << id("taskSchedule") << astyle("visibility: hidden;");
  indent += step;
  KestTabLine(s, indent) << table << id("clrWarn") << border(0, "px") << cellpadding(2, "px") << cellspacing(0, "px")
                         << tr << td << valignTop << imgSmallWarning << nbsp << -td << td << id("clrWarnText")
                         << width(325, "px") << C::red << ResourceID_C(kClearWarning) << -td << -tr << -table;
  // 7. When it starts.
  RtnTaskSchedule(s, indent, step);
  // 8. The end.
  indent -= step;
  KestTabLine(s, indent) << -tdiv;
}
