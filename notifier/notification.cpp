#include "notification.h"

#include <string>

#include "debug-stream.h"
#include "notifier-log.h"

Notification_C::Notification_C(EventMessage_C& texts, Configuration_C* root, DebugStream_C& log,
                               LanguageDB_C& setupDB)
    : texts_(texts), root_(root), log_(log), setupDB_(setupDB) {}

void Notification_C::send(EVMSG& event) {
  ++sends_;
  log_.printf(kNotifyLogEvent, "notification: send() - event %d, severity %s", static_cast<int>(event.sequence),
              std::to_string(event.severity).c_str());
}
