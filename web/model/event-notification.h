// KestEventNotificationMgr_C: the notification settings of a system, read
// from and written back to the notifier's configuration and shown on the
// notification pages. Every setter marks its change bit only when the value
// really changes, so the notification action writes the settings back only
// when the user changed something.
#pragma once

#include <cstdint>

#include "kest-types.h"
#include "string-array.h"

class KestEventNotificationMgr_C {
 public:
  static constexpr uint32_t kRecipients = 3;
  static constexpr uint32_t kMaxSmtpPort = 65534;  // a larger port is refused
  static constexpr uint32_t kDefaultSmtpPort = 25;

  // Change bits, one per setting.
  enum ChangeBits : uint32_t {
    kServiceStatusChange = 0x1,
    kSystemLogFilterChange = 0x2,
    kPopupFilterChange = 0x4,
    kPopupSoundChange = 0x8,
    kSmtpServerAddrChange = 0x10,
    kSmtpServerPortChange = 0x20,
    kBounceMailChange = 0x40,
    kRecipient0Change = 0x100,  // recipient i: kRecipient0Change << i
  };

  KestEventNotificationMgr_C();
  KestEventNotificationMgr_C(const KestEventNotificationMgr_C&) = delete;
  KestEventNotificationMgr_C& operator=(const KestEventNotificationMgr_C&) = delete;

  void SetServiceStatus(KEST_EVENT_NOTIFICATION_STATUS_T status);
  void SetSystemLogFilter(KEST_EVENT_NOTIFICATION_FILTER_T filter);
  void SetPopupFilter(KEST_EVENT_NOTIFICATION_FILTER_T filter);
  void SetPopupSoundOn() { setPopupSound(true); }
  void ClrPopupSoundOn() { setPopupSound(false); }
  void SetPopupSupported(bool supported) { popupSupported_ = supported; }
  void SetSmtpServerAddr(const char* address) { setText(kSmtpServerText, address, kSmtpServerAddrChange); }
  // Ports above 65534 are ignored.
  void SetSmtpServerPort(uint32_t port);
  void SetBounceMail(const char* address) { setText(kBounceMailText, address, kBounceMailChange); }
  // Recipients 0-2; a larger index is ignored.
  void SetEmailFilter(uint32_t recipient, KEST_EVENT_NOTIFICATION_FILTER_T filter);
  void SetEmailAddr(uint32_t recipient, const char* address);

  KEST_EVENT_NOTIFICATION_STATUS_T ServiceStatus() const { return serviceStatus_; }
  KEST_EVENT_NOTIFICATION_FILTER_T SystemLogFilter() const { return systemLogFilter_; }
  KEST_EVENT_NOTIFICATION_FILTER_T PopupFilter() const { return popupFilter_; }
  bool IsPopupSoundOn() const { return popupSoundOn_; }
  bool IsPopupSupported() const { return popupSupported_; }
  const char* SmtpServerAddr() const { return text(kSmtpServerText); }
  uint32_t SmtpServerPort() const { return smtpPort_; }
  const char* BounceMail() const { return text(kBounceMailText); }
  // 0 and null for an index above 2.
  KEST_EVENT_NOTIFICATION_FILTER_T EmailFilter(uint32_t recipient) const;
  const char* EmailAddr(uint32_t recipient) const;

  uint32_t ChangeFlags() const { return changeFlags_; }
  void ClrChangeFlags() { changeFlags_ = 0; }

 private:
  // Slots of the text list.
  enum TextIndex : long { kSmtpServerText = 0, kBounceMailText = 1, kFirstRecipientText = 2 };

  const char* text(long index) const;
  void setText(long index, const char* value, uint32_t changeBit);
  void setPopupSound(bool on);
  // Stores the value and marks its change bit when it differs.
  template <typename T>
  void change(T& field, T value, uint32_t changeBit);

  KEST_EVENT_NOTIFICATION_STATUS_T serviceStatus_ = KEST_NOTIFICATION_STATUS_NONE;
  KEST_EVENT_NOTIFICATION_FILTER_T systemLogFilter_ = KEST_NOTIFY_ALL;
  KEST_EVENT_NOTIFICATION_FILTER_T popupFilter_ = KEST_NOTIFY_CRITICAL;
  bool popupSoundOn_ = true;
  bool popupSupported_ = true;
  // Mutable: the list's element access is not const, reading changes nothing.
  mutable IndexedStringArray_C texts_;
  KEST_EVENT_NOTIFICATION_FILTER_T emailFilters_[kRecipients] = {KEST_NOTIFY_NONE, KEST_NOTIFY_NONE,
                                                                 KEST_NOTIFY_NONE};
  uint32_t smtpPort_ = kDefaultSmtpPort;
  uint32_t changeFlags_ = 0;
};
