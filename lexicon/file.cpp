/*
 * Implements file access on POSIX descriptors. The four named openers forward to the virtual Open,
 * which closes any descriptor already held, turns the two policy arguments into open(2) flags
 * through a table and keeps the new descriptor in fd_. Reads, writes and seeks then work on that
 * descriptor until Close or the destructor releases it. A value of -1 in fd_ means closed, and
 * transfers and seeks then return 0.
 */
#include "file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <new>

const char* const File_C::curDir_P = "./";

namespace {

struct CreateFlags {
  File_C::IF_DOESNT_EXIST ifMissing;
  File_C::IF_EXISTS ifPresent;
  int flags;
};

// Open flags added for each (if missing, if present) pair; a pair not listed
// adds nothing.
constexpr CreateFlags kCreateFlags[] = {
    {File_C::DOESNT_EXIST_CREATE, File_C::EXISTS_FAIL, O_CREAT | O_EXCL},
    {File_C::DOESNT_EXIST_CREATE, File_C::EXISTS_TRUNCATE, O_CREAT | O_TRUNC},
    {File_C::DOESNT_EXIST_CREATE, File_C::EXISTS_OPEN, O_CREAT},
    {File_C::DOESNT_EXIST_FAIL, File_C::EXISTS_TRUNCATE, O_TRUNC},
    {File_C::DOESNT_EXIST_FAIL, File_C::EXISTS_OPEN, 0},
};

// Creating when missing and failing when present gives O_CREAT | O_EXCL, so the existence test and
// the creation are one atomic step.
int createFlags(File_C::IF_DOESNT_EXIST ifMissing, File_C::IF_EXISTS ifPresent) {
  for (const CreateFlags& row : kCreateFlags) {
    if (row.ifMissing == ifMissing && row.ifPresent == ifPresent) return row.flags;
  }
  return 0;
}

// Indexed by SEEK_MODE, so the order must follow that enum's values 0, 1 and 2.
constexpr int kWhence[] = {SEEK_SET, SEEK_CUR, SEEK_END};

}  // namespace

File_C::~File_C() = default;

File_C* File_C::Alloc() { return new (std::nothrow) UnixFile_C; }
File_C* File_C::AllocPrivate() { return new (std::nothrow) UnixFile_C(UnixFile_C::kPrivateCreateMode); }

bool File_C::OpenRead(const char* path, IF_DOESNT_EXIST ifMissing, IF_EXISTS ifPresent, ACCESS_MODE access,
                      SHARE_MODE share) {
  return Open(path, ifMissing, ifPresent, access, share);
}

bool File_C::OpenWrite(const char* path, IF_DOESNT_EXIST ifMissing, IF_EXISTS ifPresent, ACCESS_MODE access,
                       SHARE_MODE share) {
  return Open(path, ifMissing, ifPresent, access, share);
}

bool File_C::OpenTrunc(const char* path, IF_DOESNT_EXIST ifMissing, IF_EXISTS ifPresent, ACCESS_MODE access,
                       SHARE_MODE share) {
  return Open(path, ifMissing, ifPresent, access, share);
}

bool File_C::OpenNew(const char* path, IF_DOESNT_EXIST ifMissing, IF_EXISTS ifPresent, ACCESS_MODE access,
                     SHARE_MODE share) {
  return Open(path, ifMissing, ifPresent, access, share);
}

bool File_C::Exists(const char* path) {
  struct stat st{};
  return path != nullptr && ::stat(path, &st) == 0;
}

unsigned long long File_C::Size(const char* path) {
  struct stat st{};
  if (path == nullptr || ::stat(path, &st) != 0) return 0;
  return static_cast<unsigned long long>(st.st_size);
}

bool File_C::Delete(const char* path) { return path != nullptr && ::unlink(path) == 0; }

UnixFile_C::~UnixFile_C() { Close(); }

bool UnixFile_C::Open(const char* path, IF_DOESNT_EXIST ifMissing, IF_EXISTS ifPresent, ACCESS_MODE access,
                      SHARE_MODE /*share*/) {
  Close();
  if (path == nullptr) return false;
  // O_CLOEXEC keeps the descriptor out of programs started by exec.
  int flags = (access != ACCESS_READ ? O_RDWR : O_RDONLY) | O_CLOEXEC | createFlags(ifMissing, ifPresent);
  do {
    // The mode counts only when this call creates the file, and the umask still narrows it.
    fd_ = ::open(path, flags, static_cast<mode_t>(createMode_));
  } while (fd_ == -1 && errno == EINTR);
  return fd_ != -1;
}

bool UnixFile_C::Close() {
  if (fd_ != -1) {
    ::close(fd_);
    fd_ = -1;
  }
  return true;
}

unsigned long UnixFile_C::Read(void* buffer, unsigned long count) {
  if (fd_ == -1) return 0;
  ssize_t got;
  // A signal that arrives before any byte has moved gives EINTR, and the call is repeated. A short
  // count is returned as it is, and 0 can mean end of file as well as an error.
  do {
    got = ::read(fd_, buffer, count);
  } while (got < 0 && errno == EINTR);
  return got < 0 ? 0 : static_cast<unsigned long>(got);
}

unsigned long UnixFile_C::Write(const void* buffer, unsigned long count) {
  if (fd_ == -1) return 0;
  ssize_t put;
  do {
    put = ::write(fd_, buffer, count);
  } while (put < 0 && errno == EINTR);
  return put < 0 ? 0 : static_cast<unsigned long>(put);
}

// Positions are 32-bit signed file offsets: the offset's low 32 bits are
// taken as such, so a position the format cannot express never lands where a
// caller asked for it.
unsigned long long UnixFile_C::Seek(unsigned long long offset, SEEK_MODE mode) {
  if (fd_ == -1 || mode < SEEK_FROM_BEGIN || mode > SEEK_FROM_END) return 0;
  // An offset of 0xFFFFFFFF becomes -1, which steps back one byte from the current position; from
  // the beginning it is refused by lseek and gives 0.
  off_t low = static_cast<off_t>(static_cast<int32_t>(static_cast<uint32_t>(offset)));
  off_t at = ::lseek(fd_, low, kWhence[mode]);
  return at < 0 ? 0 : static_cast<unsigned long long>(at);
}
