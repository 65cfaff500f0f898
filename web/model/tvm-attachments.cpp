/*
 * Gives the service data attached to a model object, or null for a null object or one without an
 * attachment; the cast is unchecked, so the handler must attach the matching class.
 */
#include "tvm-attachments.h"

#include "channel.h"
#include "controller.h"
#include "device.h"
#include "managed-object.h"

KestTVMCtrlInfo_C* TVMCtrlInfo(const KestController_C* c) {
  return c != nullptr ? static_cast<KestTVMCtrlInfo_C*>(c->Attachment_P()) : nullptr;
}
KestTVMChanInfo_C* TVMChanInfo(const KestChannel_C* c) {
  return c != nullptr ? static_cast<KestTVMChanInfo_C*>(c->Attachment_P()) : nullptr;
}
KestTVMDevInfo_C* TVMDevInfo(const KestDevice_C* d) {
  return d != nullptr ? static_cast<KestTVMDevInfo_C*>(d->Attachment_P()) : nullptr;
}
KestTVMTaskInfo_C* TVMTaskInfo(const KestTask_C* t) {
  return t != nullptr ? static_cast<KestTVMTaskInfo_C*>(t->Attachment_P()) : nullptr;
}
