// The adapter's side of the storage-device control (device-control
// command 40, data {mode, word}): it flashes a disk's light for the
// seconds asked for, reads a disk once for a test, and runs the scrub and
// format jobs of a disk. The protocol is in README.md.
#include "array_adapter.h"
#include "clock.h"
#include "storage/qbx_device_commands.h"

namespace sim {

namespace {

constexpr uint32_t kControlRefused = 1;
constexpr int64_t kMsPerSecond = 1000;
// Job descriptions of the disk jobs: scrub, scrub with repair, format.
constexpr uint32_t kScrubJob = 3, kScrubRepairJob = 5, kFormatJob = 2;
constexpr uint32_t kFirstDeviceJob = 1000;

}  // namespace

bool ArrayAdapter::identifying(uint32_t packedId) const {
  auto it = identifyUntil_.find(packedId);
  return it != identifyUntil_.end() && clk::monotonicMilliseconds() < it->second;
}

uint32_t ArrayAdapter::storageDeviceControl(const SimDisk* disk, uint32_t packedId, uint8_t* data) {
  if (disk == nullptr) return kControlRefused;
  const uint32_t mode = simWord(data), word = simWord(data + 4);
  switch (mode) {
    case QBX_DEVICE_IDENTIFY:
      ++identifyRequests_;
      if (word == 0) identifyUntil_.erase(packedId);
      else identifyUntil_[packedId] = clk::monotonicMilliseconds() + static_cast<int64_t>(word) * kMsPerSecond;
      return 0;
    case QBX_DEVICE_TEST:
      ++reads_[packedId];
      return disk->silent ? kControlRefused : 0;
    case QBX_DEVICE_SCRUB:
    case QBX_DEVICE_SCRUB_REPAIR:
    case QBX_DEVICE_FORMAT:
    case QBX_DEVICE_FORMAT_VERIFY: {
      SimJob job;
      job.id = kFirstDeviceJob;
      for (const SimJob& j : jobs_) job.id = j.id >= job.id ? j.id + 1 : job.id;
      job.description = mode == QBX_DEVICE_SCRUB ? kScrubJob : mode == QBX_DEVICE_SCRUB_REPAIR ? kScrubRepairJob : kFormatJob;
      job.object = packedId;
      job.announce = true;
      std::string error;
      if (!addJob(job, error)) return kControlRefused;
      simPutWord(data + 4, job.id);
      return 0;
    }
    default:
      return kControlRefused;
  }
}

}  // namespace sim
