#include "sim_port.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <fstream>
#include <sstream>

#include "os/hostraid_records.h"
#include "system_paths.h"

namespace sim {

SimPort::~SimPort() { control_.reset(); }

bool SimPort::start(const std::string& scenarioText, bool withControl, std::string& error) {
  if (!machine_.load(scenarioText, error)) return false;
  if (withControl) {
    control_ = std::make_unique<ControlChannel>(machine_);
    if (!control_->start(error)) {
      control_.reset();
      return false;
    }
  }
  return true;
}

void SimPort::beforeFork() {
  if (control_) control_->pause();
}

void SimPort::afterFork() {
  if (control_) control_->resume();
}

size_t SimPort::openDescriptors() {
  std::lock_guard<std::mutex> guard(machine_.lock());
  return descriptors_.size();
}

int SimPort::open(const std::string& systemPath, int flags) {
  (void)flags;
  std::lock_guard<std::mutex> guard(machine_.lock());
  if (HostRaidController* c = machine_.hostRaidByNode(systemPath); c != nullptr && c->nodeMade()) {
    const int fd = nextDescriptor_++;
    hostRaidDescriptors_[fd] = c->name();
    return fd;
  }
  ArrayAdapter* a = machine_.adapterByNode(systemPath);
  if (a == nullptr) return -ENOENT;
  if (a->accessDenied()) return -EACCES;
  int fd = nextDescriptor_++;
  descriptors_[fd] = a->name();
  return fd;
}

int SimPort::close(int fd) {
  std::lock_guard<std::mutex> guard(machine_.lock());
  return descriptors_.erase(fd) == 1 || hostRaidDescriptors_.erase(fd) == 1 ? 0 : -EBADF;
}

int SimPort::ioctl(int fd, uint32_t code, void* arg, void* data) {
  std::lock_guard<std::mutex> guard(machine_.lock());
  if (auto h = hostRaidDescriptors_.find(fd); h != hostRaidDescriptors_.end()) {
    HostRaidController* c = machine_.hostRaidByName(h->second);
    if (c == nullptr) return -ENODEV;
    return code == hostraid::kDriverIoctl ? c->request(static_cast<uint8_t*>(arg), data) : -ENOTTY;
  }
  auto it = descriptors_.find(fd);
  if (it == descriptors_.end()) return -EBADF;
  ArrayAdapter* a = machine_.adapterByName(it->second);
  // An adapter that left the machine answers like a vanished device.
  if (a == nullptr) return -ENODEV;
  return a->request(code, arg, data);
}

// Pseudo files are not modelled by the array adapters; they are answered
// by the real files below the private root, so that a test can look at what
// was written.
namespace {
constexpr char kProcScsi[] = "/proc/scsi";

// "/proc/scsi/DRIVER/HOST" split, or false for any other path.
bool procEntry(const std::string& path, std::string& driver, std::string& host) {
  const std::string prefix = std::string(kProcScsi) + "/";
  if (path.compare(0, prefix.size(), prefix) != 0) return false;
  const std::string rest = path.substr(prefix.size());
  const size_t slash = rest.find('/');
  driver = rest.substr(0, slash);
  host = slash == std::string::npos ? "" : rest.substr(slash + 1);
  return !driver.empty();
}

std::string withoutTrailingSlash(std::string path) {
  while (path.size() > 1 && path.back() == '/') path.pop_back();
  return path;
}

// The real entries of a folder below the private root.
void realEntries(const std::string& systemPath, std::vector<std::string>& names) {
  if (syspath::root().empty()) return;
  DIR* dir = ::opendir(syspath::resolve(systemPath).c_str());
  if (dir == nullptr) return;
  while (struct dirent* e = ::readdir(dir)) {
    const std::string name = e->d_name;
    if (name != "." && name != "..") names.push_back(name);
  }
  ::closedir(dir);
}

bool realStat(const std::string& systemPath, drvport::NodeStatus& status) {
  if (syspath::root().empty()) return false;
  struct ::stat st {};
  if (::lstat(syspath::resolve(systemPath).c_str(), &st) != 0) return false;
  status = drvport::NodeStatus{static_cast<uint32_t>(st.st_mode), static_cast<uint64_t>(st.st_rdev),
                               static_cast<uint64_t>(st.st_size)};
  return true;
}
}  // namespace

int SimPort::readFile(const std::string& systemPath, std::string& content) {
  {
    std::lock_guard<std::mutex> guard(machine_.lock());
    std::string driver, host;
    if (procEntry(systemPath, driver, host)) {
      for (const auto& c : machine_.hostRaid()) {
        if (c->driver() == driver && c->host() == host) {
          content = c->procText();
          return static_cast<int>(content.size());
        }
      }
    }
  }
  std::ifstream in(syspath::resolve(systemPath), std::ios::binary);
  if (!in) return -ENOENT;
  std::ostringstream text;
  text << in.rdbuf();
  content = text.str();
  return static_cast<int>(content.size());
}

int SimPort::writeFile(const std::string& systemPath, const std::string& content) {
  // A simulation never writes the machine's real pseudo files.
  if (syspath::root().empty()) return -EROFS;
  // The capture of a pseudo file is a plain file below the private root.
  std::string path = syspath::resolve(systemPath);
  std::string folder = path.substr(0, path.find_last_of('/'));
  for (size_t at = syspath::root().size() + 1; at != std::string::npos && at <= folder.size();) {
    size_t next = folder.find('/', at);
    ::mkdir(folder.substr(0, next).c_str(), 0755);
    at = next == std::string::npos ? next : next + 1;
  }
  std::ofstream out(syspath::resolve(systemPath), std::ios::binary | std::ios::app);
  if (!out) return -ENOENT;
  out << content;
  return out ? static_cast<int>(content.size()) : -EIO;
}

// /dev lists the adapters' nodes and the nodes the host made; /proc/scsi
// the host-RAID drivers and, below each, its controllers' entries; real
// files below the private root are listed too.
int SimPort::listDirectory(const std::string& systemPath, std::vector<std::string>& names) {
  names.clear();
  const std::string path = withoutTrailingSlash(systemPath);
  std::lock_guard<std::mutex> guard(machine_.lock());
  std::string driver, host;
  if (path == "/dev") {
    for (const auto& a : machine_.adapters()) names.push_back(a->name());
    for (const auto& c : machine_.hostRaid())
      if (c->nodeMade()) names.push_back(c->nodePath().substr(5));
  } else if (path == kProcScsi) {
    for (const auto& c : machine_.hostRaid()) names.push_back(c->driver());
    realEntries(path, names);
    if (names.empty() && syspath::root().empty()) return -ENOENT;
  } else if (procEntry(path, driver, host) && host.empty()) {
    for (const auto& c : machine_.hostRaid())
      if (c->driver() == driver) names.push_back(c->host());
    realEntries(path, names);
    if (names.empty()) return -ENOENT;
  } else {
    return -ENOENT;
  }
  std::sort(names.begin(), names.end());
  names.erase(std::unique(names.begin(), names.end()), names.end());
  return static_cast<int>(names.size());
}

// The host makes a host-RAID controller's node with its major and minor; a
// real file at the path is in the way, as it would be for mknod.
int SimPort::makeNode(const std::string& systemPath, uint32_t mode, uint64_t device) {
  std::lock_guard<std::mutex> guard(machine_.lock());
  drvport::NodeStatus real;
  if (realStat(systemPath, real)) return -EEXIST;
  HostRaidController* c = machine_.hostRaidByNode(systemPath);
  if (c == nullptr || (mode & S_IFMT) != S_IFCHR || device != c->nodeDevice()) return -ENODEV;
  if (c->nodeMade()) return -EEXIST;
  c->setNodeMade(true);
  return 0;
}

int SimPort::stat(const std::string& systemPath, drvport::NodeStatus& status) {
  std::lock_guard<std::mutex> guard(machine_.lock());
  if (HostRaidController* c = machine_.hostRaidByNode(systemPath); c != nullptr && c->nodeMade()) {
    status = drvport::NodeStatus{S_IFCHR | 0600, c->nodeDevice(), 0};
    return 0;
  }
  if (machine_.adapterByNode(systemPath) != nullptr) {
    status = drvport::NodeStatus{S_IFCHR | 0660, 0, 0};
    return 0;
  }
  return realStat(systemPath, status) ? 0 : -ENOENT;
}

int SimPort::unlink(const std::string& systemPath) {
  std::lock_guard<std::mutex> guard(machine_.lock());
  HostRaidController* c = machine_.hostRaidByNode(systemPath);
  if (c == nullptr || !c->nodeMade()) return -ENOENT;
  c->setNodeMade(false);
  return 0;
}

}  // namespace sim

// Entry points the daemon finds with dlsym.
extern "C" __attribute__((visibility("default"))) drvport::DriverPort* torvane_sim_create(const char* scenarioPath,
                                                                                           char* error,
                                                                                           size_t errorSize) {
  auto fail = [&](const std::string& why) -> drvport::DriverPort* {
    if (error != nullptr && errorSize > 0) {
      std::strncpy(error, why.c_str(), errorSize - 1);
      error[errorSize - 1] = '\0';
    }
    return nullptr;
  };
  std::ifstream in(scenarioPath != nullptr ? scenarioPath : "", std::ios::binary);
  if (!in) return fail(std::string("cannot read scenario ") + (scenarioPath != nullptr ? scenarioPath : ""));
  std::ostringstream text;
  text << in.rdbuf();
  auto port = std::make_unique<sim::SimPort>();
  std::string why;
  if (!port->start(text.str(), true, why)) return fail(why);
  return port.release();
}

extern "C" __attribute__((visibility("default"))) void torvane_sim_destroy(drvport::DriverPort* port) {
  delete port;
}
