#include "mail-text.h"

#include <cstdint>
#include <cstring>

namespace mailtext {

namespace {

constexpr char kAddressSpecials[] = "()<>[]:;@\\,.\"";
constexpr char kBase64[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
constexpr char kHex[] = "0123456789ABCDEF";

bool isAscii(const std::string& text) {
  for (unsigned char c : text) {
    if (c >= 0x80) return false;
  }
  return true;
}

// The length of the UTF-8 character that starts at text[at], 0 when the
// bytes there are none (a stray continuation byte, a cut or overlong form,
// a surrogate or a value above U+10FFFF).
size_t utf8Length(const std::string& text, size_t at) {
  const unsigned char c = static_cast<unsigned char>(text[at]);
  if (c < 0x80) return 1;
  size_t n;
  uint32_t value;
  if ((c & 0xe0) == 0xc0) {
    n = 2;
    value = c & 0x1f;
  } else if ((c & 0xf0) == 0xe0) {
    n = 3;
    value = c & 0x0f;
  } else if ((c & 0xf8) == 0xf0) {
    n = 4;
    value = c & 0x07;
  } else {
    return 0;
  }
  if (at + n > text.size()) return 0;
  for (size_t i = 1; i < n; ++i) {
    const unsigned char d = static_cast<unsigned char>(text[at + i]);
    if ((d & 0xc0) != 0x80) return 0;
    value = (value << 6) | (d & 0x3f);
  }
  static const uint32_t kLeast[] = {0, 0, 0x80, 0x800, 0x10000};
  if (value < kLeast[n] || value > 0x10ffff || (value >= 0xd800 && value <= 0xdfff)) return 0;
  return n;
}

bool isUtf8(const std::string& text) {
  for (size_t at = 0; at < text.size();) {
    const size_t n = utf8Length(text, at);
    if (n == 0) return false;
    at += n;
  }
  return true;
}

std::string base64(const std::string& bytes) {
  std::string out;
  for (size_t i = 0; i < bytes.size(); i += 3) {
    uint32_t v = static_cast<uint32_t>(static_cast<unsigned char>(bytes[i])) << 16;
    if (i + 1 < bytes.size()) v |= static_cast<uint32_t>(static_cast<unsigned char>(bytes[i + 1])) << 8;
    if (i + 2 < bytes.size()) v |= static_cast<unsigned char>(bytes[i + 2]);
    out += kBase64[(v >> 18) & 63];
    out += kBase64[(v >> 12) & 63];
    out += i + 1 < bytes.size() ? kBase64[(v >> 6) & 63] : '=';
    out += i + 2 < bytes.size() ? kBase64[v & 63] : '=';
  }
  return out;
}

std::vector<std::string> blankSeparated(const std::string& text) {
  std::vector<std::string> words;
  size_t at = 0;
  for (;;) {
    const size_t blank = text.find(' ', at);
    words.push_back(text.substr(at, blank == std::string::npos ? std::string::npos : blank - at));
    if (blank == std::string::npos) return words;
    at = blank + 1;
  }
}

std::string quoted(const std::string& text) {
  std::string out = "\"";
  for (char c : text) {
    if (c == '"' || c == '\\') out += '\\';
    out += c;
  }
  return out + "\"";
}

}  // namespace

const char* Charset(const std::string& text) {
  if (isAscii(text)) return "us-ascii";
  return isUtf8(text) ? "UTF-8" : "ISO-8859-1";
}

std::vector<std::string> EncodedWords(const std::string& text) {
  const std::string charset = isUtf8(text) ? "UTF-8" : "ISO-8859-1";
  const bool utf8 = charset == "UTF-8";
  const std::string head = "=?" + charset + "?B?";
  // Whole groups of three bytes fill the room left by "=?...?B?" and "?=".
  const size_t room = (kEncodedWordRoom - head.size() - 2) / 4 * 3;
  std::vector<std::string> words;
  size_t at = 0;
  while (at < text.size()) {
    size_t end = at;
    while (end < text.size()) {
      const size_t n = utf8 ? utf8Length(text, end) : 1;
      if (end + n - at > room) break;
      end += n;
    }
    words.push_back(head + base64(text.substr(at, end - at)) + "?=");
    at = end;
  }
  return words;
}

std::vector<std::string> PhraseWords(const std::string& display) {
  if (!isAscii(display)) return EncodedWords(display);
  if (display.find_first_of(kAddressSpecials) != std::string::npos) return {quoted(display)};
  return blankSeparated(display);
}

std::string Field(const std::string& name, const std::vector<std::string>& words) {
  std::string out;
  std::string line = name + ":";
  for (const std::string& word : words) {
    // A fold is a line end put before the blank: the next line starts with it.
    if (line.size() + 1 + word.size() > kFoldBytes && line != name + ":") {
      out += line + "\r\n";
      line.clear();
    }
    line += " " + word;
  }
  return out + line;
}

std::string UnstructuredField(const std::string& name, const std::string& value) {
  std::vector<std::string> words = blankSeparated(value);
  bool plain = isAscii(value);
  for (const std::string& w : words) plain = plain && w.size() + 1 + name.size() + 2 <= kLineLimitBytes;
  return Field(name, plain ? words : EncodedWords(value));
}

std::string FromField(const std::string& display, const std::string& address) {
  std::vector<std::string> words = display.empty() ? std::vector<std::string>() : PhraseWords(display);
  words.push_back("<" + address + ">");
  return Field("From", words);
}

std::string ToField(const std::string& display, const std::vector<std::string>& addresses) {
  std::vector<std::string> words = display.empty() ? std::vector<std::string>() : PhraseWords(display);
  if (!words.empty()) words.back() += ":";
  for (size_t i = 0; i < addresses.size(); ++i) {
    words.push_back("<" + addresses[i] + ">" + (i + 1 < addresses.size() ? "," : ""));
  }
  if (!display.empty()) words.back() += ";";
  return Field("To", words);
}

std::vector<std::string> Lines(const std::string& text) {
  std::vector<std::string> lines(1);
  for (size_t i = 0; i < text.size(); ++i) {
    const char c = text[i];
    if (c == '\r' || c == '\n') {
      if (c == '\r' && i + 1 < text.size() && text[i + 1] == '\n') ++i;
      lines.emplace_back();
      continue;
    }
    lines.back() += c;
  }
  return lines;
}

std::string QuotedPrintable(const std::string& line) {
  std::string out;
  size_t width = 0;  // of the current output line
  for (size_t i = 0; i < line.size(); ++i) {
    const unsigned char c = static_cast<unsigned char>(line[i]);
    const bool last = i + 1 == line.size();
    // A blank at the line's end would be lost on the way.
    const bool literal = (c >= 33 && c <= 126 && c != '=') || ((c == ' ' || c == '\t') && !last);
    std::string piece;
    if (literal) {
      piece = static_cast<char>(c);
    } else {
      piece = {'=', kHex[c >> 4], kHex[c & 15]};
    }
    // Room for the piece and, unless it ends the line, a soft break's "=".
    if (width + piece.size() + (last ? 0 : 1) > kQuotedLineBytes) {
      out += "=\r\n";
      width = 0;
    }
    out += piece;
    width += piece.size();
  }
  return out;
}

Body_S Body(const std::string& text) {
  const std::vector<std::string> lines = Lines(text);
  bool fits = isAscii(text);
  for (const std::string& l : lines) fits = fits && l.size() <= kLineLimitBytes;
  Body_S body;
  body.fields = std::string("MIME-Version: 1.0\r\nContent-Type: text/plain; charset=") + Charset(text) +
                "\r\nContent-Transfer-Encoding: " + (fits ? "7bit" : "quoted-printable") + "\r\n";
  for (size_t i = 0; i < lines.size(); ++i) {
    if (i != 0) body.text += "\r\n";
    body.text += fits ? lines[i] : QuotedPrintable(lines[i]);
  }
  return body;
}

}  // namespace mailtext
