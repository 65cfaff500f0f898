// Why a configuration action refuses its request: one row per reason, with
// the text it writes into the request's message and the words of the
// actions that give it. Every refusal of the actions goes through this
// table, so the texts a user can be shown are listed in one place.
#pragma once

#include <cstdint>

enum KEST_REFUSAL : uint32_t {
  // Arrays: create, modify (and the member lists of both).
  KEST_REFUSE_UNKNOWN_LEVEL,
  KEST_REFUSE_NO_CONTROLLER,
  KEST_REFUSE_TOO_FEW_MEMBERS,
  KEST_REFUSE_NO_MEMBERS,
  KEST_REFUSE_NO_MEMBER_ARRAY,
  KEST_REFUSE_NO_MEMBER_DEVICE,
  KEST_REFUSE_ENTRY_INCOMPLETE,
  KEST_REFUSE_ODD_MEMBERS,
  KEST_REFUSE_TOO_MANY_MEMBERS,
  KEST_REFUSE_UNEVEN_LEGS,
  KEST_REFUSE_NAME_EMPTY,
  KEST_REFUSE_NAME_USED,
  KEST_REFUSE_NO_ARRAY,
  KEST_REFUSE_ARRAY_IS_MEMBER,
  KEST_REFUSE_NO_SEGMENT,
  KEST_REFUSE_NO_MEMBER_SIZE,
  KEST_REFUSE_MEMBER_TOO_SMALL,
  KEST_REFUSE_NEW_LEVEL,
  KEST_REFUSE_STRIPE_RANGE,
  KEST_REFUSE_LIST_NUMBER,
  KEST_REFUSE_LISTED_TWICE,
  KEST_REFUSE_EXTENT_OUTSIDE,
  KEST_REFUSE_EXTENT_IN_USE,
  KEST_REFUSE_EXTENT_TOO_SMALL,
  KEST_REFUSE_NO_LEGS,
  KEST_REFUSE_LIMIT_NUMBER,
  KEST_REFUSE_LIMIT_UNIT,
  KEST_REFUSE_NAME_NOT_ASCII,
  // Spares, deletion, properties.
  KEST_REFUSE_NO_ASSIGNED_ARRAY,
  KEST_REFUSE_UNPROTECTABLE,
  KEST_REFUSE_NO_SPARE_DEVICE,
  KEST_REFUSE_SPARE_NOT_DISK,
  KEST_REFUSE_SPARE_MEDIA,
  KEST_REFUSE_ALREADY_SPARE,
  KEST_REFUSE_SPARE_NO_ROOM,
  KEST_REFUSE_SPARE_TOO_SMALL,
  KEST_REFUSE_NO_OLD_SPARE,
  KEST_REFUSE_NOT_SPARE,
  KEST_REFUSE_NO_SPARES,
  KEST_REFUSE_NOTHING_TO_DELETE,
  KEST_REFUSE_SOME_NOT_DELETABLE,
  KEST_REFUSE_NOT_LOGICAL,
  // Devices, alarms, tasks, notification.
  KEST_REFUSE_NOT_CHANNEL,
  KEST_REFUSE_ALREADY_PAUSED,
  KEST_REFUSE_NOT_PAUSED,
  KEST_REFUSE_ALARM_ENABLED,
  KEST_REFUSE_ALARM_DISABLED,
  KEST_REFUSE_NO_BATTERY,
  KEST_REFUSE_NO_TASK_OBJECT,
  KEST_REFUSE_TASK_KIND,
  KEST_REFUSE_TASK_OBJECT_KIND,
  KEST_REFUSE_NO_ABORT_TASK,
  KEST_REFUSE_NO_PRIORITY_TASK,
  KEST_REFUSE_PRIORITY_RANGE,
  KEST_REFUSE_NO_ENCLOSURE,
  KEST_REFUSE_NO_OBJECT,
  KEST_REFUSE_CANNOT_BLINK,
  KEST_REFUSE_ADDRESS,
  KEST_REFUSE_PORT,
  KEST_REFUSAL_COUNT,
};

struct KestRefusal_S {
  KEST_REFUSAL reason;
  unsigned resource;    // the text written into the request's message
  const char* actions;  // the requestType words that give it
  const char* when;
};

// Inline, as the table below: one object in the whole program that every
// copy of the table points at.
namespace KestRefusalWords_NS {

inline constexpr char kArrays[] = "createArray modifyLogical";
inline constexpr char kControllerActions[] =
    "createArray modifyLogical manageSpare deleteLogicals alarmEnable alarmDisable alarmSilence alarmTest "
    "batteryRecal";
inline constexpr char kAddress[] = "enConfig";

}  // namespace KestRefusalWords_NS

inline constexpr KestRefusal_S kKestRefusals[] = {
    {KEST_REFUSE_UNKNOWN_LEVEL, 114, "createArray", "the RAID level word is not known"},
    {KEST_REFUSE_NO_CONTROLLER, 115, KestRefusalWords_NS::kControllerActions, "the controller object does not exist"},
    {KEST_REFUSE_TOO_FEW_MEMBERS, 116, KestRefusalWords_NS::kArrays, "too few members for the level, or more RAID-5 legs than a third of them"},
    {KEST_REFUSE_NO_MEMBERS, 117, "createArray", "the member list is empty"},
    {KEST_REFUSE_NO_MEMBER_ARRAY, 118, "createArray", "a listed array does not exist (RAID volume members)"},
    {KEST_REFUSE_NO_MEMBER_DEVICE, 119, KestRefusalWords_NS::kArrays, "a listed physical device does not exist"},
    {KEST_REFUSE_ENTRY_INCOMPLETE, 120, KestRefusalWords_NS::kArrays, "a member entry lacks its offset or size"},
    {KEST_REFUSE_ODD_MEMBERS, 121, KestRefusalWords_NS::kArrays, "an odd member count for a mirrored level"},
    {KEST_REFUSE_TOO_MANY_MEMBERS, 122, KestRefusalWords_NS::kArrays, "more members than the level allows"},
    {KEST_REFUSE_UNEVEN_LEGS, 123, "createArray", "the RAID-50 member count is not a multiple of the leg count"},
    {KEST_REFUSE_NAME_EMPTY, 422, "createArray setLogicalProps", "the name is empty after trimming"},
    {KEST_REFUSE_NAME_USED, 423, "createArray setLogicalProps", "another array has the name"},
    {KEST_REFUSE_NO_ARRAY, 576, "modifyLogical", "the array to modify does not exist"},
    {KEST_REFUSE_ARRAY_IS_MEMBER, 577, "modifyLogical", "the array to modify is a member of another array"},
    {KEST_REFUSE_NO_SEGMENT, 589, "modifyLogical", "a segment to remove does not exist"},
    {KEST_REFUSE_NO_MEMBER_SIZE, 590, "modifyLogical", "the array has no member left to measure"},
    {KEST_REFUSE_MEMBER_TOO_SMALL, 591, "modifyLogical", "an added member has less room than the existing members"},
    {KEST_REFUSE_NEW_LEVEL, 592, "modifyLogical", "the new level word is not r0, r10 or r5"},
    {KEST_REFUSE_STRIPE_RANGE, 593, KestRefusalWords_NS::kArrays, "the stripe lies outside the controller's stripe range"},
    {KEST_REFUSE_LIST_NUMBER, 10050, KestRefusalWords_NS::kArrays, "a number of the member list is not a decimal number of 64 bits"},
    {KEST_REFUSE_LISTED_TWICE, 10051, KestRefusalWords_NS::kArrays, "a device is listed twice (but for a spanned volume)"},
    {KEST_REFUSE_EXTENT_OUTSIDE, 10052, KestRefusalWords_NS::kArrays, "an extent does not lie inside its member"},
    {KEST_REFUSE_EXTENT_IN_USE, 10053, KestRefusalWords_NS::kArrays, "an extent overlaps space in use"},
    {KEST_REFUSE_EXTENT_TOO_SMALL, 10054, KestRefusalWords_NS::kArrays, "an extent keeps less than one granule after alignment"},
    {KEST_REFUSE_NO_LEGS, 10055, "createArray", "the RAID-50 leg count is 0"},
    {KEST_REFUSE_LIMIT_NUMBER, 10056, "createArray", "the capacity limit is not a plain non-negative decimal"},
    {KEST_REFUSE_LIMIT_UNIT, 10057, "createArray", "the unit of the capacity limit is above 30"},
    {KEST_REFUSE_NAME_NOT_ASCII, 10058, "createArray setLogicalProps", "the name holds more than printable ASCII"},
    {KEST_REFUSE_NO_ASSIGNED_ARRAY, 201, "manageSpare", "the array named in assignTo does not exist"},
    {KEST_REFUSE_UNPROTECTABLE, 202, "manageSpare", "that array cannot be protected by a spare"},
    {KEST_REFUSE_NO_SPARE_DEVICE, 203, "manageSpare", "a new spare's device does not exist"},
    {KEST_REFUSE_SPARE_NOT_DISK, 204, "manageSpare", "a new spare is not a disk"},
    {KEST_REFUSE_SPARE_MEDIA, 205, "manageSpare", "a new spare's media kind is not the ordinary one"},
    {KEST_REFUSE_ALREADY_SPARE, 206, "manageSpare", "a new spare is a spare already"},
    {KEST_REFUSE_SPARE_NO_ROOM, 207, "manageSpare", "a new spare has less free room than the minimum spare size"},
    {KEST_REFUSE_SPARE_TOO_SMALL, 208, "manageSpare", "a dedicated spare is smaller than the array's protection size"},
    {KEST_REFUSE_NO_OLD_SPARE, 209, "manageSpare", "a spare to remove does not exist"},
    {KEST_REFUSE_NOT_SPARE, 210, "manageSpare", "a device to remove is not a spare"},
    {KEST_REFUSE_NO_SPARES, 211, "manageSpare", "the request names no spare at all"},
    {KEST_REFUSE_NOTHING_TO_DELETE, 184, "deleteLogicals", "nothing valid to delete"},
    {KEST_REFUSE_SOME_NOT_DELETABLE, 185, "deleteLogicals", "some listed arrays or spares are missing or not deletable"},
    {KEST_REFUSE_NOT_LOGICAL, 421, "setLogicalProps", "the object is not a logical device"},
    {KEST_REFUSE_NOT_CHANNEL, 392, "pauseIO resumeIO", "the object is not a channel"},
    {KEST_REFUSE_ALREADY_PAUSED, 393, "pauseIO", "the channel's I/O is already paused"},
    {KEST_REFUSE_NOT_PAUSED, 394, "resumeIO", "the channel's I/O is not paused"},
    {KEST_REFUSE_ALARM_ENABLED, 408, "alarmEnable", "the alarm is already enabled"},
    {KEST_REFUSE_ALARM_DISABLED, 409, "alarmDisable", "the alarm is not enabled"},
    {KEST_REFUSE_NO_BATTERY, 413, "batteryRecal", "the controller has no installed battery"},
    {KEST_REFUSE_NO_TASK_OBJECT, 493, "taskReq", "the object of a new task does not exist"},
    {KEST_REFUSE_TASK_KIND, 494, "taskReq", "the task word does not fit the object"},
    {KEST_REFUSE_TASK_OBJECT_KIND, 495, "taskReq", "tasks cannot run on this kind of object"},
    {KEST_REFUSE_NO_ABORT_TASK, 496, "taskReq", "a task to abort does not exist"},
    {KEST_REFUSE_NO_PRIORITY_TASK, 497, "taskReq", "a task whose priority is to change does not exist"},
    {KEST_REFUSE_PRIORITY_RANGE, 498, "taskReq", "a priority above 2"},
    {KEST_REFUSE_NO_ENCLOSURE, 503, "encSilence", "the device exposes no enclosure"},
    {KEST_REFUSE_NO_OBJECT, 576, "encSilence blinkLED invBlinkLED unblinkAll",
     "the object does not exist (or is not a physical device, enclosure alarm)"},
    {KEST_REFUSE_CANNOT_BLINK, 626, "blinkLED invBlinkLED unblinkAll", "blinking is not possible for this object"},
    {KEST_REFUSE_ADDRESS, 10059, KestRefusalWords_NS::kAddress,
     "a mail server or address holds a line break or control character, or is longer than its field"},
    {KEST_REFUSE_PORT, 10060, KestRefusalWords_NS::kAddress, "the mail server port is 0 or above 65534"},
};


// Row i is the row of reason i.
constexpr bool KestRefusalsInOrder() {
  for (uint32_t i = 0; i < KEST_REFUSAL_COUNT; ++i) {
    if (kKestRefusals[i].reason != i) return false;
  }
  return true;
}
static_assert(sizeof kKestRefusals / sizeof kKestRefusals[0] == KEST_REFUSAL_COUNT, "one row per reason");
static_assert(KestRefusalsInOrder(), "the rows follow the reasons");
