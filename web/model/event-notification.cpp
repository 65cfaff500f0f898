/*
 * Holds the notification settings in two ways: texts sit in one indexed list with a fixed slot
 * each, other values in plain members. Setters with a change bit end in setText or change, which
 * compare first, then store and add the bit to the shared changeFlags_. Bits pile up until
 * ClrChangeFlags, so putting an old value back does not take its bit away.
 */
#include "event-notification.h"

#include <cstring>

namespace {

constexpr unsigned long kTextBlockBytes = 512;  // initial size and growth of the text list
constexpr long kTexts = 5;                      // server, bounce address, three recipients

}  // namespace

KestEventNotificationMgr_C::KestEventNotificationMgr_C() : texts_(kTextBlockBytes, kTextBlockBytes, 1) {
  // All five slots must exist before the first setter runs, because text and Replace address them
  // by index.
  for (long i = 0; i < kTexts; ++i) texts_.InsertBack("");
}

const char* KestEventNotificationMgr_C::text(long index) const { return texts_.Obj_P(index); }

void KestEventNotificationMgr_C::setText(long index, const char* value, uint32_t changeBit) {
  // Null counts as empty text, since strcmp needs a real string; null on an empty slot therefore
  // marks nothing.
  if (value == nullptr) value = "";
  if (std::strcmp(text(index), value) == 0) return;
  texts_.Replace(index, value);
  changeFlags_ |= changeBit;
}

void KestEventNotificationMgr_C::setPopupSound(bool on) { change(popupSoundOn_, on, kPopupSoundChange); }

// The body is visible only in this file, so the setters that use it are defined here and not
// inline in the header. T is deduced from both arguments, so field and value must have exactly the
// same type.
template <typename T>
void KestEventNotificationMgr_C::change(T& field, T value, uint32_t changeBit) {
  if (field == value) return;
  field = value;
  changeFlags_ |= changeBit;
}

void KestEventNotificationMgr_C::SetServiceStatus(KEST_EVENT_NOTIFICATION_STATUS_T status) {
  change(serviceStatus_, status, kServiceStatusChange);
}

void KestEventNotificationMgr_C::SetSystemLogFilter(KEST_EVENT_NOTIFICATION_FILTER_T filter) {
  change(systemLogFilter_, filter, kSystemLogFilterChange);
}

void KestEventNotificationMgr_C::SetPopupFilter(KEST_EVENT_NOTIFICATION_FILTER_T filter) {
  change(popupFilter_, filter, kPopupFilterChange);
}

void KestEventNotificationMgr_C::SetSmtpServerPort(uint32_t port) {
  if (port <= kMaxSmtpPort) change(smtpPort_, port, kSmtpServerPortChange);
}

void KestEventNotificationMgr_C::SetEmailFilter(uint32_t recipient, KEST_EVENT_NOTIFICATION_FILTER_T filter) {
  // Filter and address of a recipient share one bit: recipient 2 marks 0x100 << 2 = 0x400 either
  // way, and its address lies in slot 2 + 2 = 4.
  if (recipient < kRecipients) change(emailFilters_[recipient], filter, kRecipient0Change << recipient);
}

void KestEventNotificationMgr_C::SetEmailAddr(uint32_t recipient, const char* address) {
  if (recipient >= kRecipients) return;
  setText(kFirstRecipientText + recipient, address, kRecipient0Change << recipient);
}

KEST_EVENT_NOTIFICATION_FILTER_T KestEventNotificationMgr_C::EmailFilter(uint32_t recipient) const {
  return recipient < kRecipients ? emailFilters_[recipient] : KEST_NOTIFY_NONE;
}

const char* KestEventNotificationMgr_C::EmailAddr(uint32_t recipient) const {
  // Null means a bad index only; a valid recipient without an address gives an empty string.
  return recipient < kRecipients ? text(kFirstRecipientText + recipient) : nullptr;
}
