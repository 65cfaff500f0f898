// The client side of a simulation's control channel.
#pragma once

#include <sys/un.h>

#include <string>

namespace sim {

// System path of the control socket.
constexpr const char kControlPath[] = "/tmp/torvane-sim.ctl";
// System path of the control socket of the engine program qvreng.
constexpr const char kEngineControlPath[] = "/tmp/qvreng.ctl";

// Sends one command to the control channel at 'path' and returns the whole
// answer; false when the channel cannot be reached or the answer ends in
// an error line.
bool sendControlCommand(const std::string& path, const std::string& command, std::string& answer);

// Shared by both ends of the channel.
bool socketAddress(const std::string& path, sockaddr_un& address);
bool writeAll(int fd, const std::string& text);

}  // namespace sim
