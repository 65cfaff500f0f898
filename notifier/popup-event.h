// The pop-up channel: one record per event written into the pipe that an
// outside pop-up program reads and shows as a window, optionally with a
// sound.
//
// The pipe is "<start directory>/../tmp/popups". It is opened for writing
// only, never created, never followed through a link, and only when it is a
// FIFO; it stays open once opened (one descriptor for the process) and never
// blocks: a full pipe drops the record, a reader that went away closes it
// for a new open at the next event.
//
// Record (host byte order, texts without terminator):
//   off size
//     0  7   "bAlLoOn"
//     7  1   sound: 1 when the recipient's audible alarm is "enable"
//     8  4   severity (int: 1 critical, 2 warning, 3 informational)
//    12  4   title length T
//    16  T   title
//  16+T  4   text length N
//  20+T  N   message text
// A record is at most PIPE_BUF bytes, so that it is written in one piece
// and two writers never interleave: a longer text is cut.
#pragma once

#include <climits>
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "notification-records.h"

#pragma pack(push, 1)
struct PopUpRecordHead_S {
  char magic[7];
  uint8_t sound;
  int32_t severity;
  uint32_t titleLength;
};
#pragma pack(pop)

static_assert(sizeof(PopUpRecordHead_S) == 16, "pop-up record head is 16 bytes");
static_assert(offsetof(PopUpRecordHead_S, sound) == 7, "pop-up record layout");
static_assert(offsetof(PopUpRecordHead_S, severity) == 8, "pop-up record layout");
static_assert(offsetof(PopUpRecordHead_S, titleLength) == 12, "pop-up record layout");

constexpr char kPopUpMagic[] = "bAlLoOn";
constexpr size_t kPopUpTextLengthBytes = 4;  // the u32 after the title
constexpr size_t kPopUpRecordMaxBytes = PIPE_BUF;
// The pipe, after the start directory.
constexpr char kPopUpPipeSuffix[] = "/../tmp/popups";

class PopUpEvent_C {
 public:
  // A new Unix pop-up channel; the caller deletes it.
  static PopUpEvent_C* Alloc();
  virtual ~PopUpEvent_C() = default;
  // Writes one record for the recipients set with setPopUpInfo (nothing
  // when there are none). True.
  virtual bool popUpHandler(POPUP_DATA& data) = 0;

  // The channel's recipients become the list's; the list is left empty.
  void setPopUpInfo(std::vector<POPUP_INFO>& list);
  // The system error of the last record that was not written (0: written,
  // or nothing to write).
  int LastError() const { return m_lastError; }

 protected:
  PopUpEvent_C() = default;

  std::vector<POPUP_INFO> m_recipients;
  POPUP_DATA* m_pData = nullptr;  // the implementation's own
  int m_lastError = 0;
};

class UnixPopUpEvent_C : public PopUpEvent_C {
 public:
  UnixPopUpEvent_C();
  ~UnixPopUpEvent_C() override;
  bool popUpHandler(POPUP_DATA& data) override;

  // Writes one record: 0, or the system error when the pipe cannot be had
  // or the record did not go out (it is then dropped).
  int popupMessageWithSound(std::string title, std::string text, bool sound, int severity);

  // The whole record, the text (then the title) cut so that it fits in
  // kPopUpRecordMaxBytes.
  static std::string BuildRecord(const std::string& title, const std::string& text, bool sound, int severity);
  // The pipe's path for the start directory the program recorded.
  static std::string PipePath();
  // Closes the process's pipe descriptor (the next record opens it again).
  static void ClosePipe();
};
