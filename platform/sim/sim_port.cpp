#include "sim_port.h"

#include <fcntl.h>
#include <sys/stat.h>

#include <cerrno>
#include <cstring>
#include <fstream>
#include <sstream>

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

size_t SimPort::openDescriptors() {
  std::lock_guard<std::mutex> guard(machine_.lock());
  return descriptors_.size();
}

int SimPort::open(const std::string& systemPath, int flags) {
  (void)flags;
  std::lock_guard<std::mutex> guard(machine_.lock());
  ArrayAdapter* a = machine_.adapterByNode(systemPath);
  if (a == nullptr) return -ENOENT;
  if (a->accessDenied()) return -EACCES;
  int fd = nextDescriptor_++;
  descriptors_[fd] = a->name();
  return fd;
}

int SimPort::close(int fd) {
  std::lock_guard<std::mutex> guard(machine_.lock());
  return descriptors_.erase(fd) == 1 ? 0 : -EBADF;
}

int SimPort::ioctl(int fd, uint32_t code, void* arg, void* data) {
  std::lock_guard<std::mutex> guard(machine_.lock());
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
int SimPort::readFile(const std::string& systemPath, std::string& content) {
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

int SimPort::listDirectory(const std::string& systemPath, std::vector<std::string>& names) {
  names.clear();
  if (systemPath != "/dev" && systemPath != "/dev/") return -ENOENT;
  std::lock_guard<std::mutex> guard(machine_.lock());
  for (const auto& a : machine_.adapters()) names.push_back(a->name());
  return static_cast<int>(names.size());
}

int SimPort::makeNode(const std::string&, uint32_t, uint64_t) { return -ENOSYS; }

int SimPort::stat(const std::string& systemPath, drvport::NodeStatus& status) {
  std::lock_guard<std::mutex> guard(machine_.lock());
  if (machine_.adapterByNode(systemPath) == nullptr) return -ENOENT;
  status = drvport::NodeStatus{S_IFCHR | 0660, 0, 0};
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
