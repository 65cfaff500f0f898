// The tables that turn a state of the model into an image of the image table
// and a text of the text database: one row per value, each table closed by
// the row that stands for any other value.
#pragma once

#include <cstddef>
#include <cstdint>

#include "images.h"

namespace KestObjectTables_NS {

// The key of the closing row; it matches every value the rows above do not.
inline constexpr uint32_t kAnyOther = 0xFFFFFFFFu;

// The row of key in a table closed by its any-other row.
template <typename ROW, size_t N>
constexpr const ROW& FindRow(const ROW (&rows)[N], uint32_t key) {
  static_assert(N > 0, "a table has at least its closing row");
  for (size_t i = 0; i + 1 < N; ++i) {
    if (rows[i].key == key) return rows[i];
  }
  return rows[N - 1];
}

// Primary status: the status overlay, the status text and how bad it is
// when the worst member of a controller is picked.
struct StatusRow_S {
  uint32_t key;  // KEST_PRIMARY_STATUS
  const KestImage_C* image;
  unsigned text;
  uint32_t priority;
};
inline constexpr StatusRow_S kStatusRows[] = {
    {0x0, &imgIconOptimal, 308, 0},          // optimal
    {0x1, &imgIconFailed, 309, 10},          // failed
    {0x2, &imgIconWarning, 310, 8},          // warning
    {0x3, &imgIconPhantom, 311, 1},          // missing
    {0x8004, &imgIconFlash, 312, 0},         // flash
    {0x101, &imgIconSmartWarn, 313, 8},      // SMART warning
    {0x201, &imgIconUninitialized, 500, 0},  // uninitialized
    {0x202, &imgIconEmpty, 501, 0},
    {0x203, &imgIconOffline, 316, 1},   // offline
    {0x204, &imgIconDegraded, 317, 9},  // degraded
    {kAnyOther, &imgIconEmpty, 237, 0},
};

// RAID type of a logical device: its badge and its text.
struct LogicalRow_S {
  uint32_t key;  // KEST_LOGICAL_T
  const KestImage_C* badge;
  unsigned text;
};
inline constexpr LogicalRow_S kLogicalRows[] = {
    {0x1, &imgIcon0, 36},      // RAID-0
    {0x2, &imgIcon1, 37},      // RAID-1
    {0x20, &imgIcon5, 38},     // RAID-5
    {0x200, &imgIcon10, 39},   // RAID-10
    {0x400, &imgIcon50, 40},   // RAID-50
    {0x800, &imgIconV, 41},    // a volume of its own kind
    {0x1000, &imgIconV, 42},   // simple volume
    {0x2000, &imgIconV, 43},   // spanned volume
    {0x4000, &imgIconV, 44},   // RAID volume
    {kAnyOther, &imgIconEmpty, 45},
};

// Task type: its text, its overlay on the object it runs on, and the image
// that stands for an array while the task runs on it (null: the array's
// own).
struct TaskRow_S {
  uint32_t key;  // KEST_TASK_T
  unsigned text;
  const KestImage_C* overlay;
  const KestImage_C* arrayImage;
};
inline constexpr TaskRow_S kTaskRows[] = {
    {1, 483, &imgIconEmpty, nullptr},
    {100, 484, &imgIconEmpty, nullptr},
    {400, 431, &imgIconVerify, nullptr},
    {401, 432, &imgIconVerifyFix, nullptr},
    {402, 433, &imgIconEmpty, &imgIconRebuild},
    {403, 459, &imgIconClear, nullptr},
    {404, 485, &imgIconEmpty, &imgIconBuild},
    {405, 486, &imgIconEmpty, &imgIconBuild},
    {406, 25, &imgIconEmpty, &imgIconModify},
    {500, 431, &imgIconVerify, nullptr},
    {501, 432, &imgIconVerifyFix, nullptr},
    {502, 459, &imgIconClear, nullptr},
    {503, 487, &imgIconFormat, nullptr},
    {kAnyOther, 237, &imgIconEmpty, nullptr},
};

// Main images. A row's image stands for its key; the disk and processor
// rows are refined by the device's own state where they are used.
struct ImageRow_S {
  uint32_t key;
  const KestImage_C* image;
};
// By object kind (KEST_OBJECT_T); channels and devices have tables of their
// own.
inline constexpr ImageRow_S kObjectImageRows[] = {
    {0x3000, &imgSysIcon},      // system
    {0x4000, &imgIconCtlr},     // controller
    {0x5000, &imgIconDiskset},  // disk set
    {0x7100, &imgIconArray},    // logical device
    {kAnyOther, &imgIconUnknown},
};
// By channel type (KEST_CHANNEL_T).
inline constexpr ImageRow_S kChannelImageRows[] = {
    {0x11, &imgIconU160},       {0x21, &imgIconU320},  {0x10001, &imgIconAta100},
    {0x10002, &imgIconAta133},  {0x30001, &imgIconSata}, {0x30002, &imgIconSata},
    {kAnyOther, &imgIconChannel},
};
// By SCSI peripheral type (KEST_DEVICE_T).
inline constexpr ImageRow_S kDeviceImageRows[] = {
    {0, &imgIconDrive},      // disk: removable, blinking or not
    {1, &imgIconTape},       // tape
    {3, &imgIconProcessor},  // processor: an enclosure when it exposes one
    {5, &imgIconCDROM},      // CD-ROM
    {6, &imgIconScanner},    // scanner
    {kAnyOther, &imgIconUnknown},
};

}  // namespace KestObjectTables_NS
