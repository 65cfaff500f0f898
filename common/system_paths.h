// Fixed system paths ("/etc/...", "/tmp/...", "/dev/...", "/proc/scsi/...",
// installation directories) are always resolved here. When the environment
// variable TORVANE_ROOT names a directory, every fixed path is placed below
// it, so tests and the demo never touch the machine's real files; unset, the
// paths are the real ones.
#pragma once

#include <string>

namespace syspath {

// Name of the environment variable that holds the private root.
constexpr const char kRootVariable[] = "TORVANE_ROOT";

// The private root without a trailing '/', or "" when none is set.
std::string root();

// Maps an absolute system path such as "/etc/TORVN.SHM" to the path to use.
// A relative path is returned unchanged.
std::string resolve(const std::string& systemPath);

}  // namespace syspath
