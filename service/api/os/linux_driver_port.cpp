#include "os/linux_driver_port.h"

#include <dirent.h>
#include <endian.h>
#include <fcntl.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <cstring>

#include "os/driver_records.h"
#include "os/hostraid_records.h"
#include "system_paths.h"

namespace drvport {
namespace {

// The failure value of every port call: the negated error number.
int failure() { return errno > 0 ? -errno : -EIO; }

}  // namespace

int LinuxDriverPort::open(const std::string& systemPath, int flags) {
  int fd = ::open(syspath::resolve(systemPath).c_str(), flags | O_CLOEXEC);
  return fd >= 0 ? fd : failure();
}

int LinuxDriverPort::close(int fd) { return ::close(fd) == 0 ? 0 : failure(); }

int LinuxDriverPort::ioctl(int fd, uint32_t code, void* arg, void* data) {
  if (data != nullptr) {
    // The driver's records hold buffers as 32-bit addresses; a buffer above
    // 4 GiB cannot be named to it.
    auto address = reinterpret_cast<uintptr_t>(data);
    if (address > UINT32_MAX || arg == nullptr) return -EOVERFLOW;
    if (code == qbx::QBXCTL_SENDFIB) {
      const uint32_t word = htole32(static_cast<uint32_t>(address));
      std::memcpy(static_cast<uint8_t*>(arg) + qbx::kFibSidePageAddress, &word, sizeof word);
    }
    if (code == qbx::QBXCTL_GET_NEXT_ADAPTER_FIB) {
      static_cast<qbx::QbxGetNextAifRequest*>(arg)->buffer = static_cast<uint32_t>(address);
    }
    if (code == hostraid::kDriverIoctl) {
      const uint32_t word = static_cast<uint32_t>(address);
      std::memcpy(static_cast<uint8_t*>(arg) + hostraid::kDataAddress, &word, sizeof word);
    }
  }
  int rc = ::ioctl(fd, static_cast<unsigned long>(code), arg);
  return rc >= 0 ? rc : failure();
}

int LinuxDriverPort::readFile(const std::string& systemPath, std::string& content) {
  int fd = ::open(syspath::resolve(systemPath).c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return failure();
  content.clear();
  char buffer[4096];
  for (;;) {
    ssize_t n = ::read(fd, buffer, sizeof buffer);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) {
      int rc = failure();
      ::close(fd);
      return rc;
    }
    if (n == 0) break;
    content.append(buffer, static_cast<size_t>(n));
  }
  ::close(fd);
  return static_cast<int>(std::min<size_t>(content.size(), INT32_MAX));
}

int LinuxDriverPort::writeFile(const std::string& systemPath, const std::string& content) {
  // Pseudo files take one command per write; never follow a link planted at
  // the path.
  int fd = ::open(syspath::resolve(systemPath).c_str(), O_WRONLY | O_NOFOLLOW | O_CLOEXEC);
  if (fd < 0) return failure();
  ssize_t n = ::write(fd, content.data(), content.size());
  int rc = n < 0 ? failure() : static_cast<int>(n);
  ::close(fd);
  return rc;
}

int LinuxDriverPort::listDirectory(const std::string& systemPath, std::vector<std::string>& names) {
  names.clear();
  DIR* dir = ::opendir(syspath::resolve(systemPath).c_str());
  if (dir == nullptr) return failure();
  while (struct dirent* entry = ::readdir(dir)) {
    std::string name(entry->d_name);
    if (name != "." && name != "..") names.push_back(name);
  }
  ::closedir(dir);
  std::sort(names.begin(), names.end());
  return static_cast<int>(names.size());
}

int LinuxDriverPort::makeNode(const std::string& systemPath, uint32_t mode, uint64_t device) {
  return ::mknod(syspath::resolve(systemPath).c_str(), mode, static_cast<dev_t>(device)) == 0 ? 0 : failure();
}

int LinuxDriverPort::stat(const std::string& systemPath, NodeStatus& status) {
  struct stat st {};
  if (::stat(syspath::resolve(systemPath).c_str(), &st) != 0) return failure();
  status.mode = st.st_mode;
  status.device = st.st_rdev;
  status.size = static_cast<uint64_t>(st.st_size);
  return 0;
}

int LinuxDriverPort::unlink(const std::string& systemPath) {
  return ::unlink(syspath::resolve(systemPath).c_str()) == 0 ? 0 : failure();
}

}  // namespace drvport
