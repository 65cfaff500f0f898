/*
 * Builds and tears down physical and logical devices, keeps their texts and flags, and spreads
 * task events to the objects that show them. A logical device holds its controller directly, while
 * a physical one reaches it through its channel. Listing a task goes up to the channel or
 * controller and to the diskset, and from a logical device also to the arrays built on it. Start,
 * stop and progress events go from a logical device to those arrays only. The segments lying on a
 * device provide the link to the arrays that use it.
 */
#include "device.h"

#include "channel.h"
#include "controller.h"
#include "diskset.h"
#include "enclosure.h"
#include "model-lists.h"
#include "segment.h"
#include "text-field.h"

namespace {

// The product text a logical device shows for its level.
struct LogicalProduct {
  KEST_LOGICAL_T type;
  const char* product;
};

constexpr LogicalProduct kLogicalProducts[] = {
    {KEST_RAID0, "RAID-0"},   {KEST_RAID1, "RAID-1"},   {KEST_RAID1E, "RAID-1E"},
    {KEST_RAID3, "RAID-3"},   {KEST_RAID4, "RAID-4"},   {KEST_RAID5, "RAID-5"},
    {KEST_RAID5E, "RAID-5E"}, {KEST_RAID6, "RAID-6"},   {KEST_RAID10, "RAID-10"},
    {KEST_RAID50, "RAID-50"}, {KEST_SIMPLE_VOLUME, "Simple Volume"}, {KEST_SPANNED_VOLUME, "Spanned Volume"},
    {KEST_RAID_VOLUME, "RAID Volume"},
};

constexpr uint32_t kPhysicalInitialFlags = KestDevice_C::kSmartCapable;
constexpr unsigned long kPhysicalSegmentGrowth = 32;  // bytes
constexpr unsigned long kLogicalSegmentGrowth = 4;

// Runs while the base class is being constructed, before controller_P is set, so it works on the
// constructor's argument. A device without a controller gets a null manager.
KestManager_C* ManagerOf(KestController_C* controller) {
  return controller != nullptr ? controller->Manager_P() : nullptr;
}

}  // namespace

KestDevice_C::KestDevice_C(KestController_C* controller, KEST_LOGICAL_T type, KEST_DEVICE_T kind)
    : KestManagedObject_C(ManagerOf(controller), KEST_OBJ_LOGICAL),
      deviceFlags(0),
      segments(0, kLogicalSegmentGrowth),
      controller_P(controller),
      deviceKind(kind) {
  KestCopyText(vendor, kLogicalVendor);
  // Works here because the base constructor has already set the object type that IsLogical()
  // tests; the product text is filled from it.
  SetLogicalType(type);
}

KestDevice_C::KestDevice_C(KestChannel_C* channel, KEST_DEVICE_T kind)
    : KestManagedObject_C(ManagerOf(channel != nullptr ? channel->Controller_P() : nullptr), KEST_OBJ_PHYSICAL),
      deviceFlags(kPhysicalInitialFlags),
      segments(0, kPhysicalSegmentGrowth),
      channel_P(channel),
      deviceKind(kind) {}

// Segments go before the display segments: each forgets the display
// segment made from it.
KestDevice_C::~KestDevice_C() {
  KestDeleteAll(segments);
  KestDeleteAll(displaySegments);
  delete ownEnclosure_P;
}

KestController_C* KestDevice_C::Controller_P() const {
  if (controller_P != nullptr) return controller_P;
  return channel_P != nullptr ? channel_P->Controller_P() : nullptr;
}

void KestDevice_C::ExposeEnclosure(int kind) {
  // The pointer is dropped before the delete so that it never refers to the deleted enclosure. If
  // enclosure_P names another device's enclosure, it survives a call with kind 0.
  if (enclosure_P == ownEnclosure_P) enclosure_P = nullptr;
  delete ownEnclosure_P;
  enclosureKind = kind;
  ownEnclosure_P = kind != 0 ? new KestDevEnclosure_C(this, kind) : nullptr;
  if (ownEnclosure_P != nullptr) enclosure_P = ownEnclosure_P;
}

void KestDevice_C::SetLogicalType(KEST_LOGICAL_T type) {
  logicalType = type;
  // A physical device keeps the product text given to SetProduct().
  if (!IsLogical()) return;
  // A level without a table entry gets an empty product, not the text of the level before.
  const char* text = "";
  for (const LogicalProduct& entry : kLogicalProducts) {
    if (entry.type == type) text = entry.product;
  }
  KestCopyText(product, text);
}

void KestDevice_C::SetVendor(const char* text) { KestCopyText(vendor, text); }
void KestDevice_C::SetProduct(const char* text) { KestCopyText(product, text); }
void KestDevice_C::SetRevision(const char* text) { KestCopyText(revision, text); }
void KestDevice_C::SetName(const char* text) { KestCopyText(name, text); }

void KestDevice_C::changeFlag(uint32_t bit, bool on, uint32_t changeBit) {
  // The old state is read before the write, so only a real flip marks a change: SetBlinking() on a
  // device that already blinks adds no kBlinkChange.
  const bool was = (deviceFlags & bit) != 0;
  if (on) {
    deviceFlags |= bit;
  } else {
    deviceFlags &= ~bit;
  }
  if (was != on) SetChangeFlags(changeBit);
}

void KestDevice_C::SetSmartWarning() {
  deviceFlags |= kSmartWarning;
  SetStatus(KEST_STATUS_SMART_WARNING);
}

void KestDevice_C::ClrSmartWarning() {
  deviceFlags &= ~static_cast<uint32_t>(kSmartWarning);
  SetStatus(KEST_STATUS_OPTIMAL);
}

void KestDevice_C::SetNumMissingComponents(uint32_t count) {
  numMissingComponents = count;
  SetChangeFlags(kMissingCompChange);
}

bool KestDevice_C::IsProtected() const { return !protection.IsEmpty(); }

// ---- tasks ------------------------------------------------------------------

template <typename OP>
void KestDevice_C::forEachUsingArray(OP op) {
  // op runs once per segment, not once per array: an array with two members on this device gets
  // two calls. Segments without a user, such as reserved ones, are skipped.
  for (long i = 0; i < static_cast<long>(segments.NumEntries()); ++i) {
    if (segments[i]->User_P() != nullptr) op(segments[i]->User_P());
  }
}

// The objects a task of this device is listed on: the channel or the
// controller and the diskset, each passing it further up, and the arrays
// built on a logical device, which keep it to themselves.
void KestDevice_C::forEachTaskParent(void (KestManagedObject_C::*listing)(KestTask_C*, bool), KestTask_C* task) {
  KestManagedObject_C* parent = IsPhysical() ? static_cast<KestManagedObject_C*>(channel_P) : controller_P;
  if (parent != nullptr) (parent->*listing)(task, true);
  KestDiskset_C* diskset = diskset_P;
  // An array without a stored diskset has it worked out by GetMyDiskset(); a physical device uses
  // only the one it was given.
  if (diskset == nullptr && IsLogical()) diskset = GetMyDiskset();
  if (diskset != nullptr) (diskset->*listing)(task, true);
  if (IsLogical()) forEachUsingArray([&](KestDevice_C* array) { (array->*listing)(task, false); });
}

void KestDevice_C::AddTaskToParent(KestTask_C* task) { forEachTaskParent(&KestManagedObject_C::AddTask, task); }
void KestDevice_C::RemTaskFromParent(KestTask_C* task) { forEachTaskParent(&KestManagedObject_C::RemTask, task); }

void KestDevice_C::SetTaskStarted() {
  KestManagedObject_C::SetTaskStarted();
  // The call is virtual and so repeats on each array: an event on a second-level array reaches the
  // top-level array built on it. The recursion ends at an array whose segments have no user, so an
  // array must never lie on itself.
  if (IsLogical()) forEachUsingArray([](KestDevice_C* array) { array->SetTaskStarted(); });
}

void KestDevice_C::SetTaskStopped() {
  KestManagedObject_C::SetTaskStopped();
  if (IsLogical()) forEachUsingArray([](KestDevice_C* array) { array->SetTaskStopped(); });
}

void KestDevice_C::SetTaskProgressChange() {
  KestManagedObject_C::SetTaskProgressChange();
  if (IsLogical()) forEachUsingArray([](KestDevice_C* array) { array->SetTaskProgressChange(); });
}

KestTask_C* KestDevice_C::GetMyActiveTask() {
  KestTask_C* active = nullptr;
  const PtrArray_TC<KestTask_C>& tasks = TaskList();
  for (long i = 0; i < static_cast<long>(tasks.NumEntries()); ++i) {
    KestTask_C* task = tasks[i];
    if (task->Progress() >= KestTask_C::kFinished) continue;
    // Tasks at 100, 40, 15 and 15 give the third: the finished one is skipped, 15 replaces 40, and
    // the strict comparison keeps the first of the equal ones.
    if (active == nullptr || task->Progress() < active->Progress()) active = task;
  }
  return active;
}
