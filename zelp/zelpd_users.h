// The users zelpd lets in: one file of lines "name:access:hash", where
// access is "full" or "guest" and hash is a salted crypt(3) hash of the
// password. The file is written only by `zelpd -adduser`, owner-only, as a
// new file renamed over the old one; no password is built in, and a client
// that brings no credentials gets guest access.
#pragma once

#include <cstdint>
#include <string>

namespace zelpd {

// The default user file (a system path).
constexpr const char kUsersFile[] = "/etc/zelpd.users";

enum class Access : uint8_t { Refused = 0, Guest = 1, Full = 2 };

// The access of a user whose password checks against the file; Refused for
// an unknown user, a wrong password or an unreadable file.
Access CheckUser(const std::string& file, const std::string& user, const std::string& password);

// Adds the user or replaces its line. False (with a reason), the file left
// as it is, when the name or password is refused or the file exists but
// cannot be read (a link among others) or cannot be written.
bool AddUser(const std::string& file, const std::string& user, const std::string& password, Access access,
             std::string& reason);

// True for a name that can stand in the file: 1-64 letters, digits and
// ".-_@".
bool UserNameAllowed(const std::string& user);

}  // namespace zelpd
