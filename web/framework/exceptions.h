// The exception family of the class libraries. Exceptions are thrown and
// caught by value (or by reference) and matched by class; each one carries
// the reason, the operating-system error of the moment, and where it was
// thrown from, so the error pages can show all of it.
#pragma once

#include <cerrno>

class BaseException_C {
 public:
  BaseException_C(const char* reason, unsigned long osError, const char* file, unsigned long line,
                  const char* function)
      : reason_(reason), osError_(osError), file_(file), line_(line), addr_(function) {}

  const char* Reason_P() const { return reason_ != nullptr ? reason_ : ""; }
  unsigned long OsErrorCode() const { return osError_; }
  const char* SourceFile_P() const { return file_ != nullptr ? file_ : "?"; }
  unsigned long SourceLineNum() const { return line_; }
  const char* SourceAddr_P() const { return addr_ != nullptr ? addr_ : ""; }

 protected:
  const char* reason_;     // constant text, never copied
  unsigned long osError_;  // errno at the throw, or the signal number
  const char* file_;       // source file of the throw
  unsigned long line_;
  const char* addr_;       // signature of the throwing function, or a symbol text
};

// A failed allocation.
class MemAllocException_C : public BaseException_C {
 public:
  using BaseException_C::BaseException_C;
};

// A bad argument.
class InvalidParamException_C : public BaseException_C {
 public:
  using BaseException_C::BaseException_C;
};

// A failure of the web-server interface or a missing server variable.
class HttpException_C : public BaseException_C {
 public:
  using BaseException_C::BaseException_C;
};

// A file failure; file errors carry no function text.
class FileAccessException_C : public BaseException_C {
 public:
  FileAccessException_C(const char* reason, unsigned long osError, const char* file, unsigned long line)
      : BaseException_C(reason, osError, file, line, nullptr) {}
};

// The current errno, as every throw site records it.
inline unsigned long GetOsError() { return static_cast<unsigned long>(errno); }

// The file part of a source path, so that thrown positions do not carry the
// build machine's directories.
constexpr const char* KestSourceName(const char* path) {
  const char* name = path;
  for (const char* p = path; *p != '\0'; ++p) {
    if (*p == '/') name = p + 1;
  }
  return name;
}

// Throws CLASS with the reason, the current OS error and the throw position.
#define KEST_THROW(CLASS, REASON) \
  throw CLASS((REASON), GetOsError(), KestSourceName(__FILE__), __LINE__, __PRETTY_FUNCTION__)
