// The small file interface of the system: code opens, reads, writes and
// seeks files through File_C without naming the operating system.
// UnixFile_C is the one implementation, on POSIX file descriptors.
#pragma once


class File_C {
 public:
  // What Open does when the file is missing.
  enum IF_DOESNT_EXIST {
    DOESNT_EXIST_CREATE = 0,
    DOESNT_EXIST_FAIL = 1,
  };
  // What Open does when the file is present.
  enum IF_EXISTS {
    EXISTS_OPEN = 0,
    EXISTS_TRUNCATE = 1,
    EXISTS_FAIL = 2,
  };
  // 0 is read only; any other value is read and write.
  enum ACCESS_MODE {
    ACCESS_READ = 0,
    ACCESS_READWRITE = 1,
  };
  // Accepted for callers that pass one; files are never locked.
  enum SHARE_MODE {
    SHARE_EXCLUSIVE = 0,
    SHARE_SHARED = 1,
  };
  enum SEEK_MODE {
    SEEK_FROM_BEGIN = 0,
    SEEK_FROM_CURRENT = 1,
    SEEK_FROM_END = 2,
  };

  // The current directory, "./".
  static const char* const curDir_P;
  // The path separator.
  static constexpr char pathChar = '/';

  // A new closed file object of this platform, owned by the caller; null
  // when out of memory.
  static File_C* Alloc();
  // The same, for files that hold one user's data: those it creates are
  // readable and writable by their owner only (0600) from the moment they
  // exist, so no change of mode by name is needed afterwards.
  static File_C* AllocPrivate();

  virtual bool Open(const char* path, IF_DOESNT_EXIST ifMissing, IF_EXISTS ifPresent, ACCESS_MODE access,
                    SHARE_MODE share) = 0;
  virtual bool IsOpen() const = 0;
  virtual bool Close() = 0;
  // One transfer; 0 on a closed file or an error. Callers compare the
  // count with what they asked for.
  virtual unsigned long Read(void* buffer, unsigned long count) = 0;
  virtual unsigned long Write(const void* buffer, unsigned long count) = 0;
  // The new position; 0 on a closed file or an error.
  virtual unsigned long long Seek(unsigned long long offset, SEEK_MODE mode) = 0;
  // The current position without moving.
  virtual unsigned long long Peek() = 0;
  virtual ~File_C();

  // Openers by custom: OpenRead(path, DOESNT_EXIST_FAIL, EXISTS_OPEN,
  // ACCESS_READ) reads an existing file, OpenTrunc(path, DOESNT_EXIST_CREATE,
  // EXISTS_TRUNCATE, ACCESS_READWRITE) writes a file from empty. Each passes
  // its arguments to Open unchanged; an open file is closed first.
  bool OpenRead(const char* path, IF_DOESNT_EXIST ifMissing = DOESNT_EXIST_FAIL, IF_EXISTS ifPresent = EXISTS_OPEN,
                ACCESS_MODE access = ACCESS_READ, SHARE_MODE share = SHARE_SHARED);
  bool OpenWrite(const char* path, IF_DOESNT_EXIST ifMissing = DOESNT_EXIST_CREATE, IF_EXISTS ifPresent = EXISTS_OPEN,
                 ACCESS_MODE access = ACCESS_READWRITE, SHARE_MODE share = SHARE_EXCLUSIVE);
  bool OpenTrunc(const char* path, IF_DOESNT_EXIST ifMissing = DOESNT_EXIST_CREATE,
                 IF_EXISTS ifPresent = EXISTS_TRUNCATE, ACCESS_MODE access = ACCESS_READWRITE,
                 SHARE_MODE share = SHARE_EXCLUSIVE);
  bool OpenNew(const char* path, IF_DOESNT_EXIST ifMissing = DOESNT_EXIST_CREATE, IF_EXISTS ifPresent = EXISTS_FAIL,
               ACCESS_MODE access = ACCESS_READWRITE, SHARE_MODE share = SHARE_EXCLUSIVE);

  unsigned long long SeekBegin(unsigned long long offset) { return Seek(offset, SEEK_FROM_BEGIN); }
  unsigned long long SeekCurrent(unsigned long long offset) { return Seek(offset, SEEK_FROM_CURRENT); }
  unsigned long long SeekEnd(unsigned long long offset) { return Seek(offset, SEEK_FROM_END); }

  static bool Exists(const char* path);
  // 0 when the path cannot be examined.
  static unsigned long long Size(const char* path);
  static bool Delete(const char* path);
};

class UnixFile_C : public File_C {
 public:
  // Permission bits of the files that Open creates.
  static constexpr unsigned kCreateMode = 0700;
  static constexpr unsigned kPrivateCreateMode = 0600;

  explicit UnixFile_C(unsigned createMode = kCreateMode) : createMode_(createMode) {}
  ~UnixFile_C() override;
  UnixFile_C(const UnixFile_C&) = delete;
  UnixFile_C& operator=(const UnixFile_C&) = delete;

  bool Open(const char* path, IF_DOESNT_EXIST ifMissing, IF_EXISTS ifPresent, ACCESS_MODE access,
            SHARE_MODE share) override;
  bool IsOpen() const override { return fd_ != -1; }
  bool Close() override;
  unsigned long Read(void* buffer, unsigned long count) override;
  unsigned long Write(const void* buffer, unsigned long count) override;
  unsigned long long Seek(unsigned long long offset, SEEK_MODE mode) override;
  unsigned long long Peek() override { return Seek(0, SEEK_FROM_CURRENT); }

 private:
  int fd_ = -1;
  unsigned createMode_;
};
