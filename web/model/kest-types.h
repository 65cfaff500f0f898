// The vocabularies of the managed-object model. Each is a 32-bit word; the
// values named here are the ones the model sets or tests itself, and the
// handler and the pages may store others (a fixed underlying type keeps any
// 32-bit value).
#pragma once

#include <cstdint>

// Kind of a managed object, fixed by the constructor of each class.
enum KEST_OBJECT_T : uint32_t {
  KEST_OBJ_SYSGROUP = 0x2000,
  KEST_OBJ_SYSTEM = 0x3000,
  KEST_OBJ_CONTROLLER = 0x4000,
  KEST_OBJ_DISKSET = 0x5000,
  KEST_OBJ_CHANNEL = 0x6000,
  KEST_OBJ_PHYSICAL = 0x7000,
  KEST_OBJ_LOGICAL = 0x7100,
  KEST_OBJ_SEGMENT = 0x8000,
};

// The state of an object as the pages show it.
enum KEST_PRIMARY_STATUS : uint32_t {
  KEST_STATUS_OPTIMAL = 0,
  KEST_STATUS_FAILED = 1,  // gives no spare coverage
  KEST_STATUS_WARNING = 2,
  KEST_STATUS_MISSING = 3,  // gives no spare coverage
  KEST_STATUS_SMART_WARNING = 0x101,
  KEST_STATUS_UNINITIALIZED = 0x201,
  KEST_STATUS_QUICK_BUILT = 0x202,
  KEST_STATUS_OFFLINE = 0x203,
  KEST_STATUS_DEGRADED = 0x204,
  KEST_STATUS_IMPACTED = 0x401,
  KEST_STATUS_FLASH = 0x8004,
};

// A configuration change pending on one object.
enum KEST_REQUEST_STATUS : uint32_t {
  KEST_REQ_NONE = 0,
  KEST_REQ_CREATE = 1,
  KEST_REQ_CREATE_FAILED = 2,
  KEST_REQ_DELETE = 3,
  KEST_REQ_DELETE_FAILED = 4,
  KEST_REQ_SPARE = 5,
  KEST_REQ_SPARE_FAILED = 6,
  KEST_REQ_MODIFY = 7,
  KEST_REQ_MODIFY_FAILED = 8,
};

// The one configuration request of a system.
enum KEST_REQUEST_STATE : uint32_t {
  KEST_REQUEST_IDLE = 0,
  KEST_REQUEST_PENDING = 1,
  KEST_REQUEST_ACCEPTED = 2,
  KEST_REQUEST_REJECTED = 3,
  KEST_REQUEST_SUCCESS = 4,
  KEST_REQUEST_PARTIAL_SUCCESS = 5,
  KEST_REQUEST_FAILED = 6,
};

// What a configuration request does; the pages' action table gives the
// values.
enum KEST_REQUEST_TYPE : uint32_t {
  KEST_REQUEST_TYPE_NONE = 0,
  KEST_REQUEST_CREATE_ARRAY = 1,
  KEST_REQUEST_DELETE_LOGICALS = 2,
  KEST_REQUEST_MODIFY_LOGICAL = 3,
  KEST_REQUEST_MANAGE_SPARE = 6,
  KEST_REQUEST_RESCAN_HW = 7,
  // The success of a request of a type above this one is followed by the
  // status updates, so that its change shows at once.
  KEST_REQUEST_LAST_LONG = 8,
  KEST_REQUEST_PAUSE_IO = 100,
  KEST_REQUEST_RESUME_IO = 101,
  KEST_REQUEST_ALARM_ENABLE = 102,
  KEST_REQUEST_ALARM_DISABLE = 103,
  KEST_REQUEST_ALARM_SILENCE = 104,
  KEST_REQUEST_ALARM_TEST = 105,
  KEST_REQUEST_ENC_SILENCE = 106,
  KEST_REQUEST_BATTERY_RECAL = 107,
  KEST_REQUEST_SET_LOGICAL_PROPS = 108,
  KEST_REQUEST_BLINK_LED = 109,
  KEST_REQUEST_INV_BLINK_LED = 110,
  KEST_REQUEST_UNBLINK_ALL = 111,
  KEST_REQUEST_EN_CONFIG = 112,
  KEST_REQUEST_TASK_REQ = 114,
};

// Access granted by a connection: full access is needed to change anything.
enum KEST_ACCESS_MODE : uint32_t {
  KEST_ACCESS_DEFAULT = 0,  // asks for the manager's default
  KEST_ACCESS_GUEST = 2,    // read only
  KEST_ACCESS_FULL = 3,
};

enum KEST_TRANSPORT_MODE : uint32_t {
  KEST_TRANSPORT_DEFAULT = 0,  // asks for the manager's default
  KEST_TRANSPORT_REMOTE = 2,   // the remote-management daemon over TCP
};

// Results of the handler's connection, build and refresh operations.
enum KEST_HANDLER_STATUS : uint32_t {
  KEST_HANDLER_OK = 0,
  KEST_HANDLER_FAILED = 3,
};

// Results of KestManager_C::Connect.
enum KEST_CONNECT_STATUS : int {
  KEST_CONNECT_OK = 0,
  KEST_CONNECT_NO_HANDLER = 1,
  KEST_CONNECT_REFUSED = 2,
  KEST_CONNECT_FAILED = 3,
  KEST_CONNECT_NO_CONFIG = 4,
};

// Severity filter and paging command of the server event-log view.
enum KEST_EVENT_FILTER : uint32_t {
  KEST_EVENT_FILTER_ALL = 0,
  KEST_EVENT_FILTER_WARNING = 1,   // critical and warning
  KEST_EVENT_FILTER_CRITICAL = 2,  // critical only
};

enum KEST_EVENT_CMD : uint32_t {
  KEST_EVENT_CMD_FIRST = 0,
  KEST_EVENT_CMD_PREVIOUS = 1,
  KEST_EVENT_CMD_NEXT = 2,
  KEST_EVENT_CMD_CLEAR = 3,
};

// Service task numbers and priorities, stored as the service gives them.
enum KEST_TASK_T : uint32_t {
  KEST_TASK_NONE = 0,
};

enum KEST_TASK_PRIORITY : uint32_t {
  KEST_PRIORITY_LOW = 0,
  KEST_PRIORITY_MEDIUM = 1,
  KEST_PRIORITY_HIGH = 2,
};

enum KEST_READ_CACHE : uint32_t {
  KEST_READ_CACHE_OFF = 0,
  KEST_READ_CACHE_ON = 1,
};

enum KEST_WRITE_CACHE : uint32_t {
  KEST_WRITE_CACHE_OFF = 0,
  KEST_WRITE_CACHE_ON = 1,
  KEST_WRITE_CACHE_ON_BATTERY = 2,
};

// RAID level of a logical device (bits, one per level); 0 for a physical
// device.
enum KEST_LOGICAL_T : uint32_t {
  KEST_LOGICAL_NONE = 0,
  KEST_RAID0 = 0x1,
  KEST_RAID1 = 0x2,
  KEST_RAID1E = 0x4,
  KEST_RAID3 = 0x8,
  KEST_RAID4 = 0x10,
  KEST_RAID5 = 0x20,
  KEST_RAID5E = 0x40,
  KEST_RAID6 = 0x100,
  KEST_RAID10 = 0x200,
  KEST_RAID50 = 0x400,
  KEST_SIMPLE_VOLUME = 0x1000,
  KEST_SPANNED_VOLUME = 0x2000,
  KEST_RAID_VOLUME = 0x4000,
};

// Peripheral kind of a device (0 disk, 1-13 the other SCSI kinds).
enum KEST_DEVICE_T : uint32_t {
  KEST_DEVICE_DISK = 0,
  KEST_DEVICE_PROCESSOR = 3,
};

// Media kind of a device; the handler and the pages give the values.
enum KEST_MEDIA_T : uint32_t {
  KEST_MEDIA_FIXED = 0,
};

// Channel type: bus kind in the low bits, class in bits 16-19.
enum KEST_CHANNEL_T : uint32_t {
  KEST_CHANNEL_SCSI = 0x0,
};

enum KEST_SEGMENT_T : uint32_t {
  KEST_SEG_FREE = 0,  // display segments only
  KEST_SEG_MEMBER = 1,
  KEST_SEG_RESERVED = 2,
  KEST_SEG_DELETED = 3,  // a member whose array is being deleted
};

enum KEST_BATTERY_STATUS_T : uint32_t {
  KEST_BATTERY_NOT_SUPPORTED = 0,
  KEST_BATTERY_NOT_INSTALLED = 1,
  KEST_BATTERY_FAILED = 2,
  KEST_BATTERY_INACTIVE = 3,
  KEST_BATTERY_CHARGING = 4,
  KEST_BATTERY_DEPLETED = 5,
  KEST_BATTERY_RECONDITIONING = 6,
  KEST_BATTERY_DISABLED = 7,
};

enum KEST_BATTERY_CHANGE_T : uint32_t {
  KEST_BATTERY_STATUS_CHANGE = 0x1,
  KEST_BATTERY_FULL_CAPACITY_CHANGE = 0x2,
  KEST_BATTERY_REMAINING_CAPACITY_CHANGE = 0x4,
  KEST_BATTERY_CURRENT_DRAW_CHANGE = 0x8,
};

enum KEST_TEMP_SENSOR_STATUS : uint32_t {
  KEST_TEMP_NORMAL = 0,
  KEST_TEMP_WARNING = 1,
  KEST_TEMP_CRITICAL = 2,
};

enum KEST_FAN_STATUS : uint32_t {
  KEST_FAN_OPERATIONAL = 0,
  KEST_FAN_MALFUNCTION = 1,
  KEST_FAN_NOT_INSTALLED = 2,
  KEST_FAN_UNKNOWN = 0x80,
};

enum KEST_PSU_STATUS : uint32_t {
  KEST_PSU_OPERATIONAL_ON = 0,
  KEST_PSU_OPERATIONAL_OFF = 1,
  KEST_PSU_MALFUNCTION_ON = 2,
  KEST_PSU_MALFUNCTION_OFF = 3,
  KEST_PSU_NOT_INSTALLED = 4,
  KEST_PSU_UNKNOWN = 5,
};

enum KEST_EVENT_NOTIFICATION_STATUS_T : uint32_t {
  KEST_NOTIFICATION_STATUS_NONE = 0,
};

// Which severities a notification recipient receives.
enum KEST_EVENT_NOTIFICATION_FILTER_T : uint32_t {
  KEST_NOTIFY_NONE = 0,
  KEST_NOTIFY_CRITICAL = 1,
  KEST_NOTIFY_WARNING = 2,  // critical and warning
  KEST_NOTIFY_ALL = 3,
};
