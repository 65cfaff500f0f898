#include "setup-console.h"

#include <termios.h>
#include <unistd.h>

#include <cctype>
#include <cerrno>
#include <cstdio>
#include <cstring>

char g_chPositiveResponse = 'y';
char g_chNegativeResponse = 'n';

namespace {

constexpr size_t kMaxDisplayChars = 1023;

bool gInputEnded = false;

// One byte of standard input; -1 at its end.
int readByte() {
  unsigned char c;
  for (;;) {
    ssize_t n = read(STDIN_FILENO, &c, 1);
    if (n == 1) return c;
    if (n < 0 && errno == EINTR) continue;
    gInputEnded = true;
    return -1;
  }
}

// Keys typed before the prompt showed are not meant for it.
void purgeInput() {
  if (isatty(STDIN_FILENO)) tcflush(STDIN_FILENO, TCIFLUSH);
}

void put(const char* text) {
  std::fputs(text, stdout);
  std::fflush(stdout);
}

bool isWhite(char c) { return c == ' ' || (c >= 9 && c <= 13); }

}  // namespace

void DisplayResource(LanguageDB_C& db, const Language_C& language, const char* format, const ResourceID_C& id,
                     const char* a, const char* b) {
  // Discarded before the text shows, never after: an answer typed once the
  // prompt is there is kept.
  purgeInput();
  const std::string text = db.GetResource(language, id).c_str();
  char out[kMaxDisplayChars + 1];
  std::snprintf(out, sizeof out, format, text.c_str(), a != nullptr ? a : "", b != nullptr ? b : "");
  put(out);
}

bool GetYNWithPrompt(LanguageDB_C& db, const Language_C& language, const ResourceID_C& id) {
  const char yes[2] = {g_chPositiveResponse, 0};
  const char no[2] = {g_chNegativeResponse, 0};
  for (;;) {
    DisplayResource(db, language, "\n%s (%s/%s) ", id, yes, no);
    const int c = std::tolower(GetCharWithStreamPurge());
    if (c == g_chPositiveResponse || c == g_chNegativeResponse) {
      put("\n");
      return c == g_chPositiveResponse;
    }
  }
}

int GetCharWithStreamPurge() {
  const int c = readByte();
  if (c < 0) throw SetupInputClosed{};
  if (c != '\n' && readByte() < 0) throw SetupInputClosed{};
  return c;
}

bool GetStringFromUser(char* buffer, int size) {
  std::memset(buffer, 0, static_cast<size_t>(size));
  int n = 0;
  int c;
  while ((c = readByte()) >= 0 && c != '\n') {
    if (n < size - 2) buffer[n++] = static_cast<char>(c);
  }
  int start = 0;
  while (start < n && isWhite(buffer[start])) ++start;
  while (n > start && isWhite(buffer[n - 1])) --n;
  std::memmove(buffer, buffer + start, static_cast<size_t>(n - start));
  buffer[n - start] = '\0';
  return n > start;
}

bool StandardInputEnded() { return gInputEnded; }

void PrintResourceError(const Language_C&) { put("\n\nUnable to access language database.\n\n"); }
