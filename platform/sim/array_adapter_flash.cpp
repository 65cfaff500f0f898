// The flash of a simulated array adapter: a kernel image and a BIOS image,
// read and written through flash requests (device control 82 on object
// 0x10610299), and the controller's identification values. README.md
// describes the protocol.
#include <algorithm>

#include "array_adapter.h"
#include "storage/ufi_records.h"

namespace sim {
namespace {

constexpr uint32_t kStatusOk = 0, kStatusRefused = 1;
// Where the made-up kernel carries its flash directory and the component
// that holds the OEM id (from the start of the kernel).
constexpr uint32_t kDirectoryAt = 0x400;
constexpr uint32_t kOemComponentAt = 0x800;
constexpr uint32_t kNoOem = 256;

// Recognisable contents: no two neighbouring chunks are alike.
std::vector<uint8_t> pattern(uint32_t bytes, uint32_t seed) {
  std::vector<uint8_t> image(bytes);
  for (uint32_t i = 0; i < bytes; ++i) image[i] = static_cast<uint8_t>(i * 31u + (i >> 9) + seed);
  return image;
}

bool idList(const std::string& v, uint32_t ids[4], std::string& error) {
  std::vector<std::string> parts;
  size_t from = 0;
  for (size_t at; (at = v.find(',', from)) != std::string::npos; from = at + 1) parts.push_back(v.substr(from, at - from));
  parts.push_back(v.substr(from));
  if (parts.size() != 4) {
    error = "flash-ids gives four 16-bit values";
    return false;
  }
  for (size_t i = 0; i < 4; ++i) {
    if (!valueWord32(parts[i], ids[i], error)) return false;
    if (ids[i] > 0xFFFF) {
      error = "flash-ids gives four 16-bit values";
      return false;
    }
  }
  return true;
}

}  // namespace

bool ArrayAdapter::flashAttribute(AdapterSettings& s, const std::string& key, const std::string& value, bool* known,
                                  std::string& error) {
  *known = true;
  if (key == "flash-ids") return idList(value, s.flashIds, error);
  if (key == "flash-oem" && value == "none") {
    s.flashOem = kNoOem;
    return true;
  }
  uint32_t* word = key == "flash-size"    ? &s.flashBytes
                   : key == "bios-size"   ? &s.biosBytes
                   : key == "flash-build" ? &s.flashBuild
                   : key == "flash-oem"   ? &s.flashOem
                                          : nullptr;
  if (word == nullptr) {
    *known = false;
    return false;
  }
  uint64_t n;
  if (!valueNumber(value, n, error)) return false;
  if (n > UINT32_MAX || (key == "flash-oem" && n > 255)) {
    error = "'" + value + "' is too large for " + key;
    return false;
  }
  *word = static_cast<uint32_t>(n);
  return true;
}

void ArrayAdapter::makeFlash() {
  if (flashMade_) return;
  flashMade_ = true;
  bios_ = pattern(s_.biosBytes, 0x5A);
  kernel_ = pattern(s_.flashBytes, 0);
  if (s_.flashBuild == 0 || kernel_.size() < kOemComponentAt + qbx::kFlashOemByteAt + 1) return;
  uint8_t* directory = kernel_.data() + kDirectoryAt;
  std::memcpy(directory, qbx::kFlashDirectoryMarker, qbx::kFlashDirectoryMarkerBytes);
  simPutWord(directory + qbx::kFlashDirectoryBuildAt, s_.flashBuild);
  simPutWord(directory + qbx::kFlashDirectoryMaskAt, s_.flashOem != kNoOem ? 1 : 0);
  for (uint32_t i = 0; i < qbx::kFlashDirectoryEntries; ++i) {
    uint8_t* entry = directory + qbx::kFlashDirectoryEntryAt + qbx::kFlashDirectoryEntryBytes * i;
    simPutWord(entry, i == 0 ? qbx::kFlashOemKind : 0);
    simPutWord(entry + 4, i == 0 ? kOemComponentAt : 0);
  }
  if (s_.flashOem != kNoOem) kernel_[kOemComponentAt + qbx::kFlashOemByteAt] = static_cast<uint8_t>(s_.flashOem);
  // The directory records the image's checksum as the firmware computed it
  // with this word zero.
  uint32_t sum = 0;
  for (uint8_t b : kernel_) sum += b;
  simPutWord(directory + qbx::kFlashDirectoryChecksumAt, sum & 0xFFFF);
}

const std::vector<uint8_t>& ArrayAdapter::kernelImage() {
  makeFlash();
  return kernel_;
}

const std::vector<uint8_t>& ArrayAdapter::biosImage() {
  makeFlash();
  return bios_;
}

uint32_t ArrayAdapter::flashRequest(uint8_t* data) {
  makeFlash();
  ++flashRequests_;
  uint32_t offset = simWord(data), length = simWord(data + 4), sub = simWord(data + 8);
  uint8_t* chunk = data + offsetof(qbx::QbxFlashRequest, data);
  auto inside = [&](const std::vector<uint8_t>& image) {
    return length <= qbx::kFlashChunkBytes && offset <= image.size() && length <= image.size() - offset;
  };
  switch (sub) {
    case qbx::kFlashIdentify:
      simPutWord(data, s_.flashIds[1] << 16 | s_.flashIds[0]);
      simPutWord(data + 4, s_.flashIds[3] << 16 | s_.flashIds[2]);
      return kStatusOk;
    case qbx::kFlashReadBios:
    case qbx::kFlashReadKernel: {
      const std::vector<uint8_t>& image = sub == qbx::kFlashReadBios ? bios_ : kernel_;
      if (!inside(image)) return kStatusRefused;
      std::memcpy(chunk, image.data() + offset, length);
      return kStatusOk;
    }
    case qbx::kFlashStartKernel:
    case qbx::kFlashStartBios:
      incoming_.assign(length, 0xFF);
      incomingStart_ = sub;
      flashStarts_.push_back(sub);
      return kStatusOk;
    case qbx::kFlashWriteChunk:
      if (incomingStart_ == 0 || !inside(incoming_)) return kStatusRefused;
      std::memcpy(incoming_.data() + offset, chunk, length);
      return kStatusOk;
    case qbx::kFlashComplete:
      if (incomingStart_ == 0) return kStatusRefused;
      (incomingStart_ == qbx::kFlashStartBios ? bios_ : kernel_) = std::move(incoming_);
      incoming_.clear();
      incomingStart_ = 0;
      return kStatusOk;
    default:
      return kStatusRefused;
  }
}

}  // namespace sim
