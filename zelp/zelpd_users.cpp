#include "zelpd_users.h"

#include <crypt.h>
#include <fcntl.h>
#include <sys/random.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <memory>
#include <sstream>
#include <vector>

namespace zelpd {

namespace {

constexpr size_t kMaxUserName = 64;
constexpr size_t kMaxPassword = 256;
constexpr size_t kMaxFileBytes = 1024 * 1024;
constexpr mode_t kFileMode = 0600;
// SHA-512 crypt with a 16-character salt.
constexpr const char kHashPrefix[] = "$6$";
constexpr size_t kSaltChars = 16;
constexpr const char kDummySetting[] = "$6$zelpdunknownusr$";
constexpr const char kSaltAlphabet[] = "./0123456789ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz";

struct Entry {
  std::string name;
  std::string access;
  std::string hash;
};

enum class FileRead { kRead, kMissing, kFailed };

// The whole file, never through a link; kMissing only when there is no file.
FileRead readFile(const std::string& path, std::string& text) {
  int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW);
  if (fd < 0) return errno == ENOENT ? FileRead::kMissing : FileRead::kFailed;
  char buf[4096];
  ssize_t n;
  while ((n = read(fd, buf, sizeof buf)) > 0 && text.size() <= kMaxFileBytes) text.append(buf, n);
  const int error = n > 0 ? EFBIG : errno;  // n > 0: more than a user file holds
  close(fd);
  errno = error;
  return n == 0 ? FileRead::kRead : FileRead::kFailed;
}

std::vector<Entry> parse(const std::string& text) {
  std::vector<Entry> entries;
  std::istringstream in(text);
  std::string line;
  while (std::getline(in, line)) {
    size_t a = line.find(':');
    size_t b = a == std::string::npos ? a : line.find(':', a + 1);
    if (b == std::string::npos) continue;  // not a user line
    entries.push_back({line.substr(0, a), line.substr(a + 1, b - a - 1), line.substr(b + 1)});
  }
  return entries;
}

// The hash of a password with the salt (or the settings of a stored hash);
// empty when crypt refuses. crypt_r keeps concurrent log-ins apart.
std::string hashOf(const std::string& password, const std::string& setting) {
  auto data = std::make_unique<crypt_data>();
  std::memset(data.get(), 0, sizeof *data);
  const char* h = crypt_r(password.c_str(), setting.c_str(), data.get());
  std::string out = h != nullptr && h[0] != '*' ? h : "";
  std::memset(data.get(), 0, sizeof *data);
  return out;
}

// Compares in time independent of where the texts differ.
bool sameText(const std::string& a, const std::string& b) {
  if (a.size() != b.size()) return false;
  unsigned char diff = 0;
  for (size_t i = 0; i < a.size(); ++i) diff |= static_cast<unsigned char>(a[i] ^ b[i]);
  return diff == 0;
}

bool newSalt(std::string& salt) {
  unsigned char random[kSaltChars];
  if (getrandom(random, sizeof random, 0) != static_cast<ssize_t>(sizeof random)) return false;
  salt = kHashPrefix;
  for (unsigned char r : random) salt += kSaltAlphabet[r % (sizeof kSaltAlphabet - 1)];
  salt += '$';
  return true;
}

bool writeFile(const std::string& path, const std::string& text) {
  const std::string temporary = path + ".new";
  unlink(temporary.c_str());
  int fd = open(temporary.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, kFileMode);
  if (fd < 0) return false;
  bool ok = fchmod(fd, kFileMode) == 0;
  size_t done = 0;
  while (ok && done < text.size()) {
    ssize_t n = write(fd, text.data() + done, text.size() - done);
    if (n < 0 && errno == EINTR) continue;
    ok = n > 0;
    if (ok) done += static_cast<size_t>(n);
  }
  ok = ok && fsync(fd) == 0;
  ok = close(fd) == 0 && ok;
  if (!ok || rename(temporary.c_str(), path.c_str()) != 0) {
    unlink(temporary.c_str());
    return false;
  }
  return true;
}

const char* accessName(Access a) { return a == Access::Full ? "full" : "guest"; }

}  // namespace

bool UserNameAllowed(const std::string& user) {
  if (user.empty() || user.size() > kMaxUserName) return false;
  for (char c : user) {
    bool ok = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '.' || c == '-' ||
              c == '_' || c == '@';
    if (!ok) return false;
  }
  return true;
}

Access CheckUser(const std::string& file, const std::string& user, const std::string& password) {
  std::string text;
  if (!UserNameAllowed(user) || password.size() > kMaxPassword || readFile(file, text) != FileRead::kRead)
    return Access::Refused;
  for (const Entry& e : parse(text)) {
    if (e.name != user) continue;
    if (e.hash.empty() || !sameText(hashOf(password, e.hash), e.hash)) return Access::Refused;
    if (e.access == "full") return Access::Full;
    if (e.access == "guest") return Access::Guest;
    return Access::Refused;
  }
  // An unknown name costs as much as a wrong password, so that answer times
  // do not tell which names exist.
  hashOf(password, kDummySetting);
  return Access::Refused;
}

bool AddUser(const std::string& file, const std::string& user, const std::string& password, Access access,
             std::string& reason) {
  if (!UserNameAllowed(user)) {
    reason = "user names are 1-64 letters, digits and .-_@";
    return false;
  }
  if (password.empty() || password.size() > kMaxPassword) {
    reason = "the password must have 1-256 characters";
    return false;
  }
  std::string salt;
  if (!newSalt(salt)) {
    reason = "no random source";
    return false;
  }
  std::string hash = hashOf(password, salt);
  if (hash.empty()) {
    reason = "the password cannot be hashed";
    return false;
  }
  std::string text;
  // A missing file starts empty; one that cannot be read (a link among
  // others) is left as it is, or its users would be lost.
  if (readFile(file, text) == FileRead::kFailed) {
    reason = "the user file cannot be read: " + std::string(errno == ELOOP ? "it is a link" : std::strerror(errno));
    return false;
  }
  std::string out;
  for (const Entry& e : parse(text)) {
    if (e.name != user) out += e.name + ":" + e.access + ":" + e.hash + "\n";
  }
  out += user + ":" + accessName(access) + ":" + hash + "\n";
  if (!writeFile(file, out)) {
    reason = std::string("the user file cannot be written: ") + std::strerror(errno);
    return false;
  }
  return true;
}

}  // namespace zelpd
