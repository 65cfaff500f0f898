// A UFI set comes from files anyone may have written: whatever its headers,
// counts, sizes and offsets say, a load must neither read nor write outside
// the files and the caller's buffer, and must end.
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "storage/ufi_files.h"

namespace {

// The input cut into up to four files f01.ufi ..: each but the last is
// preceded by its 16-bit length.
class MemoryFiles : public UfiFileSource {
 public:
  MemoryFiles(const uint8_t* data, size_t size) {
    size_t at = 0;
    while (files_.size() < 3 && at + 2 <= size) {
      size_t length = std::min<size_t>(data[at] | data[at + 1] << 8, size - at - 2);
      files_.emplace_back(data + at + 2, data + at + 2 + length);
      at += 2 + length;
    }
    files_.emplace_back(data + std::min(at, size), data + size);
  }
  bool exists(const std::string& name) override { return index(name) >= 0; }
  bool open(const std::string& name) override {
    open_ = index(name);
    at_ = 0;
    return open_ >= 0;
  }
  int64_t read(void* buffer, size_t size) override {
    if (open_ < 0) return -1;
    const std::vector<uint8_t>& file = files_[static_cast<size_t>(open_)];
    size_t n = std::min(size, file.size() - at_);
    if (n > 0) std::memcpy(buffer, file.data() + at_, n);  // an empty file has no data to copy from
    at_ += n;
    return static_cast<int64_t>(n);
  }
  void close() override { open_ = -1; }

 private:
  int index(const std::string& name) const {
    for (size_t k = 0; k < files_.size(); ++k) {
      if (name == QbxUfiFileName("f", static_cast<uint32_t>(k + 1), true)) return static_cast<int>(k);
    }
    return -1;
  }
  std::vector<std::vector<uint8_t>> files_;
  int open_ = -1;
  size_t at_ = 0;
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  MemoryFiles files(data, size);
  std::vector<uint8_t> out(70000);
  UfiSetState state;
  uint32_t setSize = 0;
  if (QbxUfiLoadSet(files, "f", out.data(), static_cast<uint32_t>(out.size()), &setSize, state) == QBX_STS_OK) {
    uint32_t start = static_cast<uint32_t>(sizeof(qbx::UfiHeader) + sizeof(qbx::UfiImageEntry) * state.imageCount);
    const uint8_t* directory = QbxFindFlashDirectory(out.data(), state.header.totalSize);
    if (directory != nullptr) QbxGetImageOemId(directory, out.data() + start, state.header.totalSize - start);
  }
  return 0;
}
