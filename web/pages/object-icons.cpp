// Object icons: the main image of each kind of object, the overlays of its
// status, task and selection states, and the icon block of the main view
// that stacks them with the object's description. Page scripts show or hide
// the overlays by their class.
#include <cstdio>

#include "channel.h"
#include "controller.h"
#include "device.h"
#include "enclosure.h"
#include "html-markup.h"
#include "icons.h"
#include "images.h"
#include "kest-content.h"
#include "kest.h"
#include "object-tables.h"

namespace {

using namespace KestObjectTables_NS;

constexpr uint32_t kFirstWarningPriority = 8;  // a logical member this bad hides the disks' SMART warnings

// Class codes of the block's hidden first element, read by the page scripts.
constexpr unsigned long kCtlrOrChannelCode = 1;
constexpr unsigned long kPhysicalCode = 2;
constexpr unsigned long kLogicalCode = 3;

constexpr uint32_t kCtlrTextColor = 0x000000;
constexpr uint32_t kDevTextColor = 0x333366;
constexpr const char kCtlrBackground[] = "#ffffff";
constexpr const char kDevBackground[] = "#e6edfa";

bool isDevice(const KestManagedObject_C* object) {
  return object->ObjectType() == KEST_OBJ_PHYSICAL || object->ObjectType() == KEST_OBJ_LOGICAL;
}

// An image of a stack: shown or hidden until a page script shows it.
void putImage(VStream_C& s, const KestImage_C& image, bool shown) {
  s << image << (shown ? absClass : absOffClass);
}

void putNumber(VStream_C& s, long value) { MarkupPutPlainInteger(s, value); }

// "#" and at least six lower-case hexadecimal digits.
void putColor(VStream_C& s, uint32_t color) {
  char text[16];
  std::snprintf(text, sizeof text, "%06x", color);
  s << text;
}

}  // namespace

bool KestFullContent_C::IsGeckoBrowser() const { return response_P != nullptr && response_P->IsGecko(); }

const KestImage_C& KestFullContent_C::GetObjPrimaryStatusImg(KestManagedObject_C* object) {
  return *FindRow(kStatusRows, object->Status()).image;
}

uint32_t KestFullContent_C::GetStatusPriority(KestManagedObject_C* object) {
  return FindRow(kStatusRows, object->Status()).priority;
}

const KestImage_C& KestFullContent_C::GetObjActiveTaskImg(KestManagedObject_C* object) {
  const KestTask_C* task = object->GetMyActiveTask();
  if (task == nullptr) return imgIconEmpty;
  return *FindRow(kTaskRows, task->TaskType()).overlay;
}

const KestImage_C& KestFullContent_C::GetObjMainImg(KestManagedObject_C* object) {
  switch (object->ObjectType()) {
    case KEST_OBJ_CHANNEL:
      return *FindRow(kChannelImageRows, static_cast<KestChannel_C*>(object)->ChannelType()).image;
    case KEST_OBJ_PHYSICAL: {
      const auto* device = static_cast<KestDevice_C*>(object);
      if (device->DeviceKind() == KEST_DEVICE_DISK) {
        // Any media kind but the ordinary one is removable media.
        if (device->MediaKind() != KEST_MEDIA_FIXED) return imgIconRemovable;
        if (device->IsBlinking()) return imgIconDriveBlink;
      }
      if (device->DeviceKind() == KEST_DEVICE_PROCESSOR && device->ExposesEnclosure()) return imgIconEnclosure;
      return *FindRow(kDeviceImageRows, device->DeviceKind()).image;
    }
    case KEST_OBJ_LOGICAL: {
      const KestTask_C* task = object->GetMyActiveTask();
      const KestImage_C* during = task != nullptr ? FindRow(kTaskRows, task->TaskType()).arrayImage : nullptr;
      return during != nullptr ? *during : imgIconArray;
    }
    default:
      return *FindRow(kObjectImageRows, object->ObjectType()).image;
  }
}

const KestImage_C& KestFullContent_C::GetLogicalImg(KestDevice_C* device) {
  return *FindRow(kLogicalRows, device->LogicalType()).badge;
}

const KestImage_C& KestFullContent_C::GetChildTaskImg(KestController_C* controller) {
  const PtrArray_TC<KestTask_C>& tasks = controller->TaskList();
  for (long i = 0; i < long(tasks.NumEntries()); ++i) {
    const KestTask_C* task = tasks[i];
    const KestManagedObject_C* owner = task->Owner_P();
    if (owner != nullptr && owner->ObjectId() != controller->ObjectId() && task->Progress() <= KestTask_C::kFinished)
      return imgIconActiveTask;
  }
  return imgIconEmpty;
}

const KestImage_C& KestFullContent_C::GetChildStatusImg(KestController_C* controller) {
  // 1. The worst logical device; the first of equally bad ones.
  KestManagedObject_C* worst = nullptr;
  uint32_t best = 0;
  const PtrArray_TC<KestDevice_C>& arrays = controller->LogDevices();
  for (long i = 0; i < long(arrays.NumEntries()); ++i) {
    if (arrays[i]->Status() == KEST_STATUS_OPTIMAL) continue;
    const uint32_t priority = GetStatusPriority(arrays[i]);
    if (priority > best) {
      best = priority;
      worst = arrays[i];
    }
  }
  // 2. Below a warning, a disk's SMART warning shows instead.
  if (best < kFirstWarningPriority) {
    const PtrArray_TC<KestChannel_C>& channels = controller->Channels();
    bool found = false;
    for (long c = 0; c < long(channels.NumEntries()) && !found; ++c) {
      const PtrArray_TC<KestDevice_C>& devices = channels[c]->Devices();
      for (long d = 0; d < long(devices.NumEntries()); ++d) {
        if (devices[d]->Status() != KEST_STATUS_SMART_WARNING) continue;
        worst = devices[d];
        found = true;
        break;
      }
    }
  }
  // 3. Its status image.
  return worst == nullptr ? imgIconEmpty : GetObjPrimaryStatusImg(worst);
}

void KestFullContent_C::RtnIconImages(VStream_C& s, KestController_C* controller) {
  putImage(s, imgIconCtlr, true);
  putImage(s, GetChildTaskImg(controller), false);
  putImage(s, GetChildStatusImg(controller), false);
  putImage(s, GetObjPrimaryStatusImg(controller), true);
}

void KestFullContent_C::RtnIconImages(VStream_C& s, KestChannel_C* channel) {
  putImage(s, GetObjMainImg(channel), true);
  putImage(s, imgIconEmpty, false);
  putImage(s, imgIconEmpty, false);
  putImage(s, GetObjPrimaryStatusImg(channel), true);
}

void KestFullContent_C::RtnPhyIconImages(VStream_C& s, KestDevice_C* device) {
  // The enclosure's warnings and status as of its last reading.
  if (device->ExposesEnclosure() && device->Enclosure_P() != nullptr) device->Enclosure_P()->SyncStatus();
  putImage(s, GetObjMainImg(device), true);
  putImage(s, imgIconHotSpare, device->IsSpare());
  putImage(s, imgIconPhySpareSel, false);
  putImage(s, imgIconPhyDelete, false);
  putImage(s, imgIconPhyRSel, false);
  putImage(s, imgIconNotAvailable, false);
  putImage(s, GetObjActiveTaskImg(device), true);
  putImage(s, GetObjPrimaryStatusImg(device), true);
}

void KestFullContent_C::RtnLogIconImages(VStream_C& s, KestDevice_C* device) {
  putImage(s, GetObjMainImg(device), true);
  putImage(s, GetLogicalImg(device), true);
  putImage(s, imgIconProtected, device->IsProtected());
  putImage(s, imgIconLogDelete, false);
  putImage(s, imgIconLogRSel, false);
  putImage(s, imgIconNotAvailable, false);
  putImage(s, GetObjActiveTaskImg(device), true);
  putImage(s, GetObjPrimaryStatusImg(device), true);
}

void KestFullContent_C::RtnIcon(VStream_C& s, KestManagedObject_C* object, unsigned long left, unsigned long top,
                                unsigned long width) {
  using namespace HtmlMarkup_NS;
  const KEST_OBJECT_T kind = object->ObjectType();
  const bool device = isDevice(object);
  const bool controller = kind == KEST_OBJ_CONTROLLER;
  const long iconWidth = long(streamProperties.IconWidth());
  const long iconHeight = long(streamProperties.IconHeight());
  // 1. The block.
  s << "<div style='position: absolute; left: ";
  putNumber(s, long(left));
  s << "px; top: ";
  putNumber(s, long(top));
  s << "px; width: ";
  putNumber(s, device ? iconWidth : long(width));
  s << "px; height: ";
  putNumber(s, iconHeight);
  s << "px;'>";
  indent += indentStep;
  // 2. The class code the scripts read.
  NewLine(s) << "<div class='absOffS' style='width: ";
  putNumber(s, long(width));
  s << "px;'>";
  putNumber(s, long(kind == KEST_OBJ_PHYSICAL ? kPhysicalCode : kind == KEST_OBJ_LOGICAL ? kLogicalCode
                                                                                     : kCtlrOrChannelCode));
  s << "</div>";
  // 3. The background a selection or highlight colours.
  const char* background = controller ? kCtlrBackground : kDevBackground;
  NewLine(s) << "<div class='iconBkgdS' style='border-color: " << background << "; height: ";
  putNumber(s, iconHeight + geometry.iconBkgdHeightAdjust);
  s << "px; width: ";
  putNumber(s, long(width) + geometry.iconBkgdWidthAdjust);
  if (IsGeckoBrowser()) {
    s << "px;' bkgdColor='" << background << "'></div>";
  } else {
    s << "px;'>" << imgEmpty1 << astyle("width: 1px; height: 1px;") << "</div>";
  }
  // 4. The image stack.
  NewLine(s) << "<div class='absS' style='width: ";
  putNumber(s, iconWidth);
  s << "px; height: ";
  putNumber(s, iconHeight);
  s << "px;'>";
  if (controller) {
    RtnIconImages(s, static_cast<KestController_C*>(object));
  } else if (kind == KEST_OBJ_CHANNEL) {
    RtnIconImages(s, static_cast<KestChannel_C*>(object));
  } else if (kind == KEST_OBJ_PHYSICAL) {
    RtnPhyIconImages(s, static_cast<KestDevice_C*>(object));
  } else if (kind == KEST_OBJ_LOGICAL) {
    RtnLogIconImages(s, static_cast<KestDevice_C*>(object));
  }
  s << "</div>";
  // 5. The description beside the icon, centred on it (a font taller than
  //    the icon puts it above).
  scratch.Discard();
  RtnObjDescription(scratch, object);
  scratch.Terminate();
  NewLine(s) << "<div class='stdTextS' style='position: absolute; left: ";
  putNumber(s, iconWidth);
  s << "px; top: ";
  putNumber(s, (iconHeight - long(streamProperties.StandardFont().values[1])) / 2);
  s << "px; visibility: " << (device ? "hidden" : "inherit") << "; color: #";
  putColor(s, controller ? kCtlrTextColor : kDevTextColor);
  s << ";'><span>&nbsp;</span><nobr>" << scratch.Buffer_P() << "</nobr></div>";
  // 6. The transparent top that takes the mouse.
  NewLine(s) << "<img class='iconTopS' border='0px' src='" << streamProperties.PageName_P()
             << "/images/icon-empty.gif'/>" << HtmlMarkup_NS::width(int(width), "px")
             << HtmlMarkup_NS::height(int(iconHeight), "px") << onclick("return this.myOwner.eClick(event);")
             << onmouseover("return this.myOwner.eMouseOver(event);")
             << onmouseout("return this.myOwner.eMouseOut(event);") << oncontextmenu("return false;");
  // 7. A device's description also as its tooltip; it is markup already.
  if (device) NewLine(s) << KestToolTip_C(scratch.Buffer_P(), 0, KestToolTip_C::kMarkup);
  // 8. The end of the block.
  indent -= indentStep;
  NewLine(s) << "</div>";
}
