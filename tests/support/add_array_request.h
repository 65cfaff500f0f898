// The client's create request for an array made at once from free devices
// (an add-array job), for the process tests that make arrays through IPC.
#pragma once

#include <cstdio>
#include <cstring>
#include <vector>

#include "ipc_operations.h"

namespace testsupport {

inline IpcCreateArrayRequest AddArrayRequest(uint8_t raidKind, const char* name, uint32_t stamp,
                                             const std::vector<uint32_t>& devices) {
  IpcCreateArrayRequest request{};
  uint8_t* head = reinterpret_cast<uint8_t*>(request.settingsHead);
  head[0] = 32;                                   // priority
  const uint32_t atOnce = 0x840;
  std::memcpy(head + 1, &atOnce, sizeof atOnce);  // schedule flags
  request.kind = 9;
  IpcAddArraySettings settings{};
  settings.raidKind = raidKind;
  std::snprintf(settings.name, sizeof settings.name, "%s", name);
  std::memcpy(request.settingsTail, &settings, sizeof settings);
  request.stamp = stamp;
  for (size_t i = 0; i < devices.size() && i < kCreateMembersMax; ++i) request.members[i] = devices[i];
  request.memberCount = static_cast<uint16_t>(devices.size());
  return request;
}

}  // namespace testsupport
