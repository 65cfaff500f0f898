#include "os/qbux_opensup.h"

#include <endian.h>
#include <fcntl.h>
#include <unistd.h>

#include <atomic>
#include <cctype>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <new>

#include "os/driver_port.h"
#include "os/driver_records.h"
#include "os/qbos_trace.h"
#include "os/qbux_adapterlock.h"
#include "qbx_adapter_open.h"
#include "qbx_context.h"
#include "qbx_msg_catalog.h"

static_assert(__BYTE_ORDER == __LITTLE_ENDIAN, "driver records are copied as they are on a little-endian host");

namespace {

// The OEM identifier of this build; nothing changes it.
constexpr uint32_t kBuildOem = QBX_OEM_GENERIC;

struct OemPrefix {
  uint32_t oem;
  const char* prefix;
};
constexpr OemPrefix kOemPrefixes[] = {
    {QBX_OEM_GENERIC, "mxe"},
    {QBX_OEM_RUSK, "koj"},
    {QBX_OEM_ZN, "tzr"},
};

const char* devicePrefix() {
  for (const auto& row : kOemPrefixes) {
    if (row.oem == kBuildOem) return row.prefix;
  }
  return "";
}

std::atomic<uint32_t> slotSerial{0};

uint32_t nextSlotId() {
  uint32_t id = slotSerial.load();
  while (!slotSerial.compare_exchange_weak(id, id + 1 >= 10000 ? 0 : id + 1)) {
  }
  return id;
}

// A FIB of the discovery path, sent straight on a descriptor.
void prepareDiscoveryFib(qbx::QbxFib& fib, uint16_t command) {
  qbx::fibPrepare(fib, qbx::kFibTransferStateDiscovery, command, 4);
  fib.header.senderSize = htole16(qbx::kFibSenderSize);
}

void lowerCase(char* text) {
  for (; *text != '\0'; ++text) *text = static_cast<char>(std::tolower(static_cast<unsigned char>(*text)));
}

}  // namespace

QbxOsChannel::QbxOsChannel() {
  mutex = qbos_CreateMutex("aif");
  for (auto& slot : slots) {
    slot.slotId = nextSlotId();
    slot.wake = qbos_CreateSemaphore();
    slot.acknowledge = qbos_CreateSemaphore();
  }
}

QbxOsChannel::~QbxOsChannel() {
  try {
    for (auto& slot : slots) {
      qbos_DestroySemaphore(slot.wake);
      qbos_DestroySemaphore(slot.acknowledge);
    }
    qbos_DestroyMutex(mutex);
  } catch (QBX_STATUS) {
    // Nothing is left to undo when the system refuses to destroy.
  }
}

void qbux_RecordIoctlFailure(uint32_t request, int error) {
  const char* name = qbx::driverRequestName(request);
  qbos_Trace(QBX_TRC_IOCTL, 1, "-- ioctl %s failed: %d=%s\n", name, error, std::strerror(error));
  QbxMsgFormatDynamic(kQbxMsgIoctlFormat, kQbxMsgIoctlSlot, name, error, std::strerror(error));
}

QBX_STATUS qbos_SendReceiveFIB(QBXAPI_CONTEXT* context, QbxFib* fib) {
  return qbos_SendReceiveFIBWithPage(context, fib, nullptr);
}

QBX_STATUS qbos_SendReceiveFIBWithPage(QBXAPI_CONTEXT* context, QbxFib* fib, void* page) {
  qbos_Trace(QBX_TRC_FIB, 3, "-> qbos_SendReceiveFIB %s\n", qbos_FibCommandName(qbx::fibCommand(*fib)));
  fib->header.transferState = htole32(qbx::kFibTransferStateDriver);
  fib->header.structType = qbx::TFib;
  fib->header.senderSize = htole16(qbx::kFibSenderSize);
  fib->header.reserved = 0;
  int descriptor = context->driverChannel != nullptr ? context->driverChannel->descriptor : -1;
  qbos_TraceFib(QBX_TRC_FIB, 4, "qbos_SendReceiveFIB", *fib);
  int rc = drvport::port().ioctl(descriptor, qbx::QBXCTL_SENDFIB, fib, page);
  if (rc < 0) {
    qbux_RecordIoctlFailure(qbx::QBXCTL_SENDFIB, -rc);
    qbos_Trace(QBX_TRC_FIB, 3, "<- qbos_SendReceiveFIB 479\n");
    return QBX_STS_UX_IOCTL_FAILED;
  }
  qbos_Trace(QBX_TRC_FIB, 3, "<- qbos_SendReceiveFIB\n");
  return QBX_STS_OK;
}

int qbux_FillAdapterInfoStruct(int descriptor, const char* deviceName, QbxAdapterInfo* record) {
  qbos_Trace(QBX_TRC_DRIVER, 3, "-> qbux_FillAdapterInfoStruct %s\n", deviceName);
  std::memset(record, 0, sizeof *record);
  for (uint32_t i = 0; i + 1 < qbx::kDeviceNameChars && deviceName[i] != '\0'; ++i) {
    record->deviceName[i] = static_cast<unsigned char>(deviceName[i]);
  }
  qbx::QbxFib info;
  prepareDiscoveryFib(info, qbx::RequestAdapterInfo);
  int rc = drvport::port().ioctl(descriptor, qbx::QBXCTL_SENDFIB, &info, nullptr);
  if (rc < 0) {
    QbxFillAdapterInfo(record, nullptr, nullptr);
    qbux_RecordIoctlFailure(qbx::QBXCTL_SENDFIB, -rc);
    QbxThrow("qbux_FillAdapterInfoStruct", QBX_STS_UX_IOCTL_FAILED);
  }
  qbos_TraceFib(QBX_TRC_DRIVER, 4, "qbux_FillAdapterInfoStruct", info);
  qbos_TraceHook();
  qbx::QbxFib supplement;
  bool haveSupplement = false;
  if ((qbx::fibWord(info, 20) & qbx::kCapSupplement) != 0) {
    prepareDiscoveryFib(supplement, qbx::RequestSupplementInfo);
    // Without an answer the supplement is simply absent.
    haveSupplement = drvport::port().ioctl(descriptor, qbx::QBXCTL_SENDFIB, &supplement, nullptr) >= 0;
  }
  QbxFillAdapterInfo(record, reinterpret_cast<const qbx::QbxAdapterInfoReply*>(info.payload),
                     haveSupplement ? reinterpret_cast<const qbx::QbxSupplementReply*>(supplement.payload) : nullptr);
  record->availability = QbxAdapterLocks().QuerryAdapter(deviceName);
  uint32_t count = qbx::kHostNameChars;
  qbos_GetHostName(record->hostName, &count);
  qbos_Trace(QBX_TRC_DRIVER, 3, "<- qbux_FillAdapterInfoStruct %s\n", qbos_AvailabilityName(record->availability));
  return 1;
}

int qbos_GetAdapterInfo(int index, QbxAdapterInfo* record) {
  for (int n = index < 0 ? 0 : index; n < static_cast<int>(kQbxDeviceIndexLimit); ++n) {
    char name[kQbxDeviceNameChars];
    char path[kQbxDevicePathChars];
    std::snprintf(name, sizeof name, "%s%d", devicePrefix(), n);
    qbos_GetDevicePath(name, path, sizeof path);
    std::memset(record, 0, sizeof *record);
    int fd = drvport::port().open(path, O_RDONLY);
    if (fd < 0) {
      if (fd != -ENOENT) qbos_Trace(QBX_TRC_DRIVER, 2, "-- qbos_GetAdapterInfo: open %s: %s\n", path, std::strerror(-fd));
      continue;
    }
    int filled;
    try {
      filled = qbux_FillAdapterInfoStruct(fd, name, record);
    } catch (QBX_STATUS) {
      drvport::port().close(fd);
      throw;
    }
    drvport::port().close(fd);
    return filled == 1 ? n : -1;
  }
  return -1;
}

int qbos_OpenChannelToAdapter(QBXAPI_CONTEXT* context, const wchar_t* adapterName) {
  qbos_Trace(QBX_TRC_DRIVER, 3, "-> qbos_OpenChannelToAdapter %ls %s\n", adapterName,
             qbos_AccessModeName(context->accessMode));
  // 1. the channel
  QbxOsChannel* channel = new (std::nothrow) QbxOsChannel;
  if (channel == nullptr) QbxThrow("qbos_OpenChannelToAdapter", QBX_STS_OUT_OF_MEMORY);
  // 2. the name must carry the device prefix
  char name[kQbxDeviceNameChars];
  qbux_mbAdapterNameFromWide(adapterName, name, sizeof name);
  if (qbux_IsAdapterNameValid(name) == 0) {
    delete channel;
    QbxThrow("qbos_OpenChannelToAdapter", QBX_STS_UX_INVALID_ADAPTER_TYPE);
  }
  // 3. the node
  char path[kQbxDevicePathChars];
  qbos_GetDevicePath(name, path, sizeof path);
  std::memcpy(channel->deviceName, name, sizeof name);
  // 4. the lock file, for read-write opens
  auto giveUp = [&]() {
    if (channel->lockTaken) QbxAdapterLocks().ReleaseAdapter(name);
    delete channel;
  };
  bool taken = false;
  try {
    taken = QbxAdapterLocks().TakeAdapter(name, context->accessMode);
  } catch (QBX_STATUS) {
    delete channel;
    throw;
  }
  if (!taken) {
    delete channel;
    QbxThrow("qbos_OpenChannelToAdapter", QBX_STS_OPENED_READ_WRITE);
  }
  channel->lockTaken = context->accessMode == QBX_ACC_READ_WRITE;
  // 5. open the node read-write
  int fd = drvport::port().open(path, O_RDWR);
  if (fd == -EACCES) {
    giveUp();
    QbxThrow("qbos_OpenChannelToAdapter", QBX_STS_UX_AUTH_REQUIRED);
  }
  if (fd < 0) {
    giveUp();
    qbos_Trace(QBX_TRC_DRIVER, 3, "<- qbos_OpenChannelToAdapter 0: %s\n", std::strerror(-fd));
    return 0;
  }
  // 6. it must answer as an adapter
  QbxAdapterInfo scratch;
  int filled = 0;
  try {
    filled = qbux_FillAdapterInfoStruct(fd, name, &scratch);
  } catch (QBX_STATUS) {
    drvport::port().close(fd);
    giveUp();
    throw;
  }
  if (filled != 1) {
    drvport::port().close(fd);
    giveUp();
    return 0;
  }
  // 7. keep it
  channel->descriptor = fd;
  context->driverChannel = channel;
  qbos_Trace(QBX_TRC_DRIVER, 3, "<- qbos_OpenChannelToAdapter 1\n");
  return 1;
}

void qbos_CloseChannelToAdapter(QBXAPI_CONTEXT* context) {
  QbxOsChannel* channel = context->driverChannel;
  if (channel == nullptr) return;
  qbos_Trace(QBX_TRC_DRIVER, 3, "-> qbos_CloseChannelToAdapter %s\n", channel->deviceName);
  context->driverChannel = nullptr;
  if (channel->descriptor >= 0) drvport::port().close(channel->descriptor);
  try {
    if (channel->lockTaken) QbxAdapterLocks().ReleaseAdapter(channel->deviceName);
  } catch (QBX_STATUS) {
    delete channel;
    throw;
  }
  delete channel;
  qbos_Trace(QBX_TRC_DRIVER, 3, "<- qbos_CloseChannelToAdapter\n");
}

QBX_STATUS qbos_CheckDriverCompatibility(QBXAPI_CONTEXT* context) {
  auto* request = new (std::nothrow) qbx::QbxRevCheck;
  if (request == nullptr) return QBX_STS_OUT_OF_MEMORY;
  *request = qbx::QbxRevCheck{htole32(kQbxComponentApi), htole32(kQbxLibraryVersion), htole32(kQbxLibraryBuild)};
  int descriptor = context->driverChannel != nullptr ? context->driverChannel->descriptor : -1;
  int rc = drvport::port().ioctl(descriptor, qbx::QBXCTL_MINIPORT_REV_CHECK, request, nullptr);
  qbx::QbxRevCheck reply = *request;
  delete request;
  if (rc < 0) {
    qbux_RecordIoctlFailure(qbx::QBXCTL_MINIPORT_REV_CHECK, -rc);
    QbxThrow("qbos_CheckDriverCompatibility", QBX_STS_UX_IOCTL_FAILED);
  }
  uint32_t build = le32toh(reply.build);
  qbos_Trace(QBX_TRC_DRIVER, 3, "<> qbos_CheckDriverCompatibility accepted=%u build=%u\n", le32toh(reply.word0),
             build);
  if (le32toh(reply.word0) == 0) return QBX_STS_MINIPORT_DRV_TOO_NEW;
  if (!QbxVersionCompatible(kQbxComponentApi, kQbxComponentDriver, build)) return QBX_STS_MINIPORT_DRV_TOO_OLD;
  QbxVersionRecord driver{le32toh(reply.version), build};
  context->driverChannel->miniportDriver = driver;
  context->driverChannel->fileSystemDriver = driver;
  return QBX_STS_OK;
}

void qbos_GetPCIBusAndSlotInfo(QBXAPI_CONTEXT* context, uint16_t* bus, uint16_t* slot) {
  if (context->localTransport == QBX_LOCAL_SIMULATOR) return;
  *bus = 0xFFFF;
  *slot = 0xFFFF;
  if (context->driverChannel == nullptr) return;
  qbx::QbxPciLocation location{};
  // A driver without the query leaves both at -1; that is no error.
  if (drvport::port().ioctl(context->driverChannel->descriptor, qbx::QBXCTL_PCI_LOCATION, &location, nullptr) < 0)
    return;
  *bus = static_cast<uint16_t>(le32toh(location.bus));
  *slot = static_cast<uint16_t>(le32toh(location.slot));
}

int qbux_IsAdapterNameValid(const char* name) {
  const char* prefix = devicePrefix();
  size_t n = std::strlen(prefix);
  if (n == 0 || name == nullptr) return 0;
  for (size_t i = 0; i < n; ++i) {
    if (std::tolower(static_cast<unsigned char>(name[i])) != prefix[i]) return 0;
  }
  // The name becomes a node path below /dev: it must not lead elsewhere.
  return std::strchr(name, '/') == nullptr ? 1 : 0;
}

void QbxUxGetDeviceNamePrefix(char* buffer) { std::strcpy(buffer, devicePrefix()); }

void qbux_mbAdapterNameFromWide(const wchar_t* name, char* buffer, uint32_t capacity) {
  if (capacity == 0) return;
  buffer[0] = '\0';
  if (capacity < kQbxDeviceNameChars || name == nullptr) return;
  uint32_t i = 0;
  for (; i + 1 < capacity && name[i] != 0; ++i) buffer[i] = static_cast<char>(name[i]);
  buffer[i] = '\0';
  lowerCase(buffer);
}

void qbos_GetDevicePath(const char* name, char* buffer, uint32_t capacity) {
  if (capacity == 0) return;
  buffer[0] = '\0';
  if (capacity < kQbxDevicePathChars) return;
  std::snprintf(buffer, capacity, "/dev/%s", name);
  lowerCase(buffer);
}

void qbux_GetDevicePath(const char* name, char* buffer, uint32_t capacity) {
  if (capacity == 0) return;
  buffer[0] = '\0';
  if (name == nullptr || name[0] == '\0') return;
  qbos_GetDevicePath(name, buffer, capacity);
}

uint32_t qbos_GetOEMWithNoContext() {
  qbos_Trace(QBX_TRC_MISC, 4, "<> qbos_GetOEMWithNoContext QBX_OEM_GENERIC\n");
  return kBuildOem;
}

uint32_t qbos_GetHostOsType() { return kQbxHostOsType; }

uint32_t qbos_GetHostName(wchar_t* buffer, uint32_t* count) {
  char host[kQbxHostNameBytes] = {0};
  if (::gethostname(host, sizeof host - 1) != 0) host[0] = '\0';
  uint32_t room = *count;
  uint32_t written = 0;
  if (room > 0) {
    while (written + 1 < room && host[written] != '\0') {
      buffer[written] = static_cast<unsigned char>(host[written]);
      ++written;
    }
    buffer[written] = 0;
  }
  *count = written;
  return 1;
}

uint32_t qbos_CheckAdapterAccess(QBXAPI_CONTEXT*, uint32_t) {
  qbos_Trace(QBX_TRC_MISC, 4, "%s:%s\n", "qbux_opensup", "qbos_CheckAdapterAccess");
  return 1;
}

uint32_t qbos_OpenClusterPartnerAdapter(QBXAPI_CONTEXT*) {
  qbos_Trace(QBX_TRC_MISC, 4, "%s:%s\n", "qbux_opensup", "qbos_OpenClusterPartnerAdapter");
  return 1;
}

uint32_t qbos_DisableAifThreadsAllowed() {
  qbos_Trace(QBX_TRC_MISC, 4, "%s:%s\n", "qbux_opensup", "qbos_DisableAifThreadsAllowed");
  return 1;
}

uint32_t qbos_GetPartnerAdapterInfo(QBXAPI_CONTEXT*) {
  qbos_Trace(QBX_TRC_MISC, 4, "%s:%s\n", "qbux_opensup", "qbos_GetPartnerAdapterInfo");
  return 0;
}
