#include "popup-event.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <new>

#include "notify-daemon.h"
#include "system_paths.h"

namespace {

// The pipe of the process: -1 until it has been opened.
int pipeDescriptor = -1;

constexpr size_t kHeadBytes = sizeof(PopUpRecordHead_S);
constexpr char kSoundWord[] = "enable";

void appendU32(std::string& out, uint32_t value) { out.append(reinterpret_cast<const char*>(&value), sizeof value); }

// Opens the pipe when it is a FIFO; -1 with errno set otherwise. A link or a
// regular file in its place is left as it is.
int openPipe(const std::string& path) {
  struct stat info;
  if (lstat(path.c_str(), &info) != 0) return -1;
  if (!S_ISFIFO(info.st_mode)) {
    errno = S_ISLNK(info.st_mode) ? ELOOP : EINVAL;
    return -1;
  }
  // Without a reader the open fails (ENXIO) instead of waiting for one.
  const int fd = open(path.c_str(), O_WRONLY | O_NONBLOCK | O_NOFOLLOW | O_CLOEXEC);
  if (fd < 0) return -1;
  if (fstat(fd, &info) != 0 || !S_ISFIFO(info.st_mode)) {
    close(fd);
    errno = EINVAL;
    return -1;
  }
  return fd;
}

}  // namespace

PopUpEvent_C* PopUpEvent_C::Alloc() { return new (std::nothrow) UnixPopUpEvent_C(); }

void PopUpEvent_C::setPopUpInfo(std::vector<POPUP_INFO>& list) {
  m_recipients.clear();
  m_recipients.swap(list);
}

UnixPopUpEvent_C::UnixPopUpEvent_C() { m_pData = new POPUP_DATA(); }

UnixPopUpEvent_C::~UnixPopUpEvent_C() { delete m_pData; }

bool UnixPopUpEvent_C::popUpHandler(POPUP_DATA& data) {
  m_pData->text.clear();
  m_pData->title.clear();
  m_pData->audibleAlarm.clear();
  m_lastError = 0;
  if (m_recipients.empty()) return true;
  // The pipe is local: the first recipient's settings decide title and sound.
  m_pData->text = data.text;
  m_pData->title = m_recipients.front().title;
  m_pData->audibleAlarm = m_recipients.front().audibleAlarm;
  m_pData->severity = data.severity;
  m_pData->owner = this;
  m_lastError = popupMessageWithSound(m_pData->title, m_pData->text, m_pData->audibleAlarm == kSoundWord,
                                      m_pData->severity);
  return true;
}

std::string UnixPopUpEvent_C::BuildRecord(const std::string& title, const std::string& text, bool sound,
                                          int severity) {
  constexpr size_t kRoom = kPopUpRecordMaxBytes - kHeadBytes - kPopUpTextLengthBytes;
  const size_t titleBytes = std::min(title.size(), kRoom);
  const size_t textBytes = std::min(text.size(), kRoom - titleBytes);
  PopUpRecordHead_S head{};
  std::memcpy(head.magic, kPopUpMagic, sizeof head.magic);
  head.sound = sound ? 1 : 0;
  head.severity = severity;
  head.titleLength = static_cast<uint32_t>(titleBytes);
  std::string record(reinterpret_cast<const char*>(&head), sizeof head);
  record.append(title, 0, titleBytes);
  appendU32(record, static_cast<uint32_t>(textBytes));
  record.append(text, 0, textBytes);
  return record;
}

std::string UnixPopUpEvent_C::PipePath() {
  // Without a start directory the pipe is the system's own /tmp one.
  if (currentWorkingDirectory[0] == '\0') return syspath::resolve("/tmp/popups");
  return std::string(currentWorkingDirectory) + kPopUpPipeSuffix;
}

void UnixPopUpEvent_C::ClosePipe() {
  if (pipeDescriptor >= 0) close(pipeDescriptor);
  pipeDescriptor = -1;
}

int UnixPopUpEvent_C::popupMessageWithSound(std::string title, std::string text, bool sound, int severity) {
  if (pipeDescriptor < 0) pipeDescriptor = openPipe(PipePath());
  if (pipeDescriptor < 0) return errno;
  const std::string record = BuildRecord(title, text, sound, severity);
  // At most PIPE_BUF bytes: the write is whole or not at all.
  const ssize_t n = write(pipeDescriptor, record.data(), record.size());
  if (n == static_cast<ssize_t>(record.size())) return 0;
  const int error = n < 0 ? errno : EIO;
  // A full pipe keeps its reader; anything else opens it anew next time.
  if (error != EAGAIN) ClosePipe();
  return error;
}
