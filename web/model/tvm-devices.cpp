// Controller alarms, identify lights, rescans, channel pauses, enclosure
// alarm silencing and the logical-drive cache settings: one request each.
#include <cstring>

#include "byte_fields.h"
#include "tvm-connection.h"

namespace {

using bytes::putU32;

// Record of a cache request: +0 object, +4 stamp, +8 third value, +25 the
// setting of a write.
constexpr size_t kCacheSettingAt = 25;
// Modes of the cache switch.
constexpr uint32_t kCacheOn = 2;
constexpr uint32_t kCacheOff = 3;
constexpr uint32_t kLastAlarmAction = 3;

}  // namespace

bool TVMConnection::HbaAlarm(uint32_t controllerId, uint32_t action) {
  uint8_t record[12] = {};
  putU32(record, 0, m_timestamp.stamp);
  putU32(record, 4, controllerId);
  // The service counts the actions from 1; an action outside 0-3 stays 0.
  if (action <= kLastAlarmAction) putU32(record, 8, action + 1);
  return traced("amHostAdapterControl", [&] { return amHostAdapterControl(m_socket, kTvmService, record); });
}

bool TVMConnection::BlinkLight(uint32_t objectId, uint32_t kind, uint32_t state) {
  uint8_t record[12] = {};
  if (state == 0) record[0] = 0xff;
  std::memcpy(record + 1, &objectId, 4);
  if (kind >= 1 && kind <= 3) record[7] = static_cast<uint8_t>(kind);
  putU32(record, 8, m_timestamp.stamp);
  return traced("amBlinkLight", [&] { return amBlinkLight(m_socket, kTvmService, record); });
}

bool TVMConnection::PauseIO(uint32_t channelId) {
  uint8_t record[11] = {};
  putU32(record, 0, channelId);
  record[4] = 0xff;
  record[5] = 0;
  record[6] = 5;
  putU32(record, 7, m_timestamp.stamp);
  return traced("tvmPauseChannelIO", [&] { return tvmPauseChannelIO(m_socket, kTvmService, record); });
}

bool TVMConnection::EnclosureControl(uint32_t enclosureId) {
  uint8_t record[12] = {};
  putU32(record, 0, m_timestamp.stamp);
  putU32(record, 4, enclosureId);
  putU32(record, 8, 1);
  return traced("enclEnclosureControl", [&] { return enclEnclosureControl(m_socket, kTvmService, record); });
}

bool TVMConnection::RescanSCSI() {
  return traced("tvmRescanSCSI", [&] { return tvmRescanSCSI(m_socket, kTvmService); });
}

bool TVMConnection::GetCacheInfo(uint32_t objectId, uint32_t third) {
  std::memset(m_cacheInfo, 0, sizeof m_cacheInfo);
  putU32(m_cacheInfo, 0, objectId);
  putU32(m_cacheInfo, 4, m_timestamp.stamp);
  putU32(m_cacheInfo, 8, third);
  return traced("tvmGetCacheInfo", [&] { return tvmGetCacheInfo(m_socket, kTvmService, m_cacheInfo); });
}

bool TVMConnection::SetCacheInfo(uint32_t objectId, uint8_t setting, uint32_t third) {
  putU32(m_cacheInfo, 0, objectId);
  putU32(m_cacheInfo, 4, m_timestamp.stamp);
  putU32(m_cacheInfo, 8, third);
  m_cacheInfo[kCacheSettingAt] = setting;
  return traced("tvmSetCacheInfo", [&] { return tvmSetCacheInfo(m_socket, kTvmService, m_cacheInfo); });
}

bool TVMConnection::EnableDisableCache(uint32_t objectId, uint32_t enable) {
  // The object's kind as the last read of its record gave it.
  uint32_t lastObject = 0, third = 0;
  std::memcpy(&lastObject, m_cacheInfo, 4);
  if (lastObject == objectId) std::memcpy(&third, m_cacheInfo + 8, 4);
  if (!GetCacheInfo(objectId, third)) return false;
  const uint32_t mode = enable == 0 ? kCacheOff : kCacheOn;
  return traced("tvmEnableDisableCache",
                [&] { return tvmEnableDisableCache(m_socket, kTvmService, m_cacheInfo, mode); });
}
