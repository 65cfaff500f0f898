// The texts of the mail channel from outside: a mail server's replies taken
// line by line, and event texts and configured values made into mail lines.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>

#include "notification.h"
#include "smtp-email.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string input(reinterpret_cast<const char*>(data), size);

  // Replies: each is whole, bad or waits for more, and takes what it reads.
  std::string inbox = input;
  for (int guard = 0; guard < 10000; ++guard) {
    SmtpEmail_C::SmtpReply_S reply;
    const size_t before = inbox.size();
    const SmtpEmail_C::REPLY_STATE state = SmtpEmail_C::TakeReply(inbox, reply);
    if (state != SmtpEmail_C::kReplyWhole) break;
    if (reply.code < 0 || reply.code > 999 || reply.lines < 1 || inbox.size() >= before) std::abort();
  }

  // Mail lines: CR LF only, and no line that is a lone "." or starts one
  // that the server would unstuff into another.
  const std::string lines = SmtpEmail_C::DataLines(input);
  bool lineStart = true;
  for (size_t i = 0; i < lines.size(); ++i) {
    const char c = lines[i];
    if (c == '\n' && (i == 0 || lines[i - 1] != '\r')) std::abort();
    if (c == '\r' && (i + 1 >= lines.size() || lines[i + 1] != '\n')) std::abort();
    if (lineStart && c == '.' && (i + 1 >= lines.size() || lines[i + 1] != '.')) std::abort();
    if (lineStart && c == '.') {
      // The stuffed dot and the text's own.
      ++i;
      lineStart = false;
      continue;
    }
    lineStart = c == '\n';
  }

  // Addresses that pass may stand in a command line as they are.
  if (SmtpEmail_C::AddressAllowed(input) && input.find_first_of("\r\n<> ") != std::string::npos) std::abort();

  int flags[kSeverityFlagCount] = {};
  Notification_C::setSeverities(input, flags);
  for (int f : flags) {
    if (f != 0 && f != 1) std::abort();
  }
  return 0;
}
