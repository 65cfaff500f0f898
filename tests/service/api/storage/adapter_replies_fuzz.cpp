// Replies come from the adapter: whatever counts, totals, records and
// statuses it answers, the partition cache and walk, the missing-disk
// list, the device and container information, the element walk, the
// enclosure pass-through, the NVRAM query, the disk-set query and list
// and the cluster bus map must
// neither read nor write outside their buffers, and must end.
#include <cstddef>
#include <cstdint>
#include <cstring>

#include "clock.h"
#include "os/driver_port.h"
#include "os/driver_records.h"
#include "qbx_handles.h"
#include "storage/ct_storage.h"
#include "storage/ds_transport.h"

namespace {

// A driver whose every FIB reply is taken from the fuzz input: a container
// command keeps its echo (so that replies get past the first checks) and
// takes its parameters and data from the input; other FIBs take their
// payload from it. An exhausted input fails the request.
class ReplyPort : public drvport::DriverPort {
 public:
  ReplyPort(const uint8_t* data, size_t size) : data_(data), size_(size) {}
  int open(const std::string&, int) override { return 3; }
  int close(int) override { return 0; }
  int ioctl(int, uint32_t code, void* arg, void*) override {
    if (code != qbx::QBXCTL_SENDFIB || arg == nullptr || at_ >= size_) return -5;
    auto* fib = static_cast<qbx::QbxFib*>(arg);
    uint32_t code0 = qbx::fibWord(*fib, 1);
    bool container = qbx::fibWord(*fib, 0) == qbx::VM_ContainerConfig;
    take(fib->payload, sizeof fib->payload);
    if (container && (fib->payload[0] & 0x80) == 0) {
      qbx::fibSetWord(*fib, 0, 0);
      qbx::fibSetWord(*fib, 1, code0);
    }
    return 0;
  }
  int readFile(const std::string&, std::string&) override { return -2; }
  int writeFile(const std::string&, const std::string&) override { return -2; }
  int listDirectory(const std::string&, std::vector<std::string>&) override { return -2; }
  int makeNode(const std::string&, uint32_t, uint64_t) override { return -2; }
  int stat(const std::string&, drvport::NodeStatus&) override { return -2; }

 private:
  // The next bytes of the input; a short reply reads zero beyond them.
  void take(uint8_t* out, size_t bytes) {
    std::memset(out, 0, bytes);
    size_t n = std::min<size_t>(std::min<size_t>(bytes, 48), size_ - at_);
    std::memcpy(out, data_ + at_, n);
    at_ += n;
    if (n == 48 && at_ < size_ && data_[at_ - 1] == 0xFF) {
      // A reply that carries more: the rest of its bytes come next.
      size_t more = std::min(bytes - n, size_ - at_);
      std::memcpy(out + n, data_ + at_, more);
      at_ += more;
    }
  }

  const uint8_t* data_;
  size_t size_;
  size_t at_ = 0;
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static clk::FakeClock clock;
  clk::install(&clock);
  ReplyPort port(data, size);
  drvport::install(&port);
  auto* context = new QBXAPI_CONTEXT();
  context->adapterMutex = qbos_CreateMutex("KojWrapperMutexfuzz");
  context->accessMode = QBX_ACC_READ_WRITE;
  context->apiHandle = QbxAddHandle(context);
  context->adapterList[0] = {context->apiHandle, 0x100, 0};
  context->adapterListCount = 1;
  QbxCatchStatus([&] { return CT_RefreshPartitionCache(context); });
  QbxCatchStatus([&] { return CT_GetMissingDiskList(context); });
  QbxSmartInfo smart;
  QbxGetDeviceSmartInfo(context->apiHandle, 1, nullptr, &smart);
  qbx::DiskSetInfo set;
  DS_GetDeviceDiskSet(context, 1, &set, nullptr);
  qbx::DiskSetListEntry list[qbx::kDsListEntries];
  uint32_t sets = 0;
  DS_ListDiskSets(context, list, &sets);
  context->systemInfo.busCount = 4;
  DS_GetClusterBusId(context->apiHandle, 3);
  uint8_t record[kCtContainerInfoBytes];
  QbxCatchStatus([&]() -> QBX_STATUS {
    CT_GetContainerInfo(context, 1, record, nullptr);
    return QBX_STS_OK;
  });
  uint8_t info[kQbxContainerInfoBytes];
  QbxGetMostContainerInfo2(context->apiHandle, 1, nullptr, info, sizeof info);
  QbxPartitionInfo partition;
  QbxGetQbxPartitionInfo(context->apiHandle, 1, nullptr, &partition);
  StorageDeviceInfo device;
  QbxGetStorageDeviceInfo(context->apiHandle, 1, nullptr, &device);
  QbxContainerId id{1, 0, 0x100};
  QbxEnumerateContainerElements(
      context->apiHandle, 0, &id, [](uint32_t, uint32_t, const QbxContainerId*, const DeviceExtent*, void*) {
        return QBX_STS_OK;
      },
      nullptr);
  EnclosureMgtRequest enclosure{};
  enclosure.command = 2;
  enclosure.subCommand = 576;
  QbxEnclosureManagement(context->apiHandle, &enclosure, nullptr, 0);
  uint32_t nvram[5] = {};
  QbxNvram(context->apiHandle, 0, nvram);
  CT_FreeStorageCachesStep(*context);
  QbxRemoveHandle(context->apiHandle);
  delete context;
  drvport::install(nullptr);
  clk::install(nullptr);
  return 0;
}
