#include "http_parse.h"

#include <cstring>

namespace webhost {

namespace {

constexpr int64_t kMaxContentLength = 1'000'000'000'000'000;  // bytes; more digits are refused

// Token characters of field names and methods: letters, digits and
// !#$%&'*+-.^_`|~.
bool isTokenChar(unsigned char c) {
  if ((c >= '0' && c <= '9') || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z')) return true;
  return c != 0 && std::strchr("!#$%&'*+-.^_`|~", c) != nullptr;
}

bool isToken(std::string_view s) {
  if (s.empty()) return false;
  for (unsigned char c : s) {
    if (!isTokenChar(c)) return false;
  }
  return true;
}

// Field values: visible characters, space, tab and bytes above 127; no other
// control character (a CR or LF never reaches here: they end the line).
bool isValueChar(unsigned char c) { return c == '\t' || (c >= 0x20 && c != 0x7f); }

bool isTargetChar(unsigned char c) { return c > 0x20 && c < 0x7f; }

int hexDigit(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

char lower(char c) { return (c >= 'A' && c <= 'Z') ? char(c - 'A' + 'a') : c; }

std::string_view trimSpace(std::string_view s) {
  while (!s.empty() && (s.front() == ' ' || s.front() == '\t')) s.remove_prefix(1);
  while (!s.empty() && (s.back() == ' ' || s.back() == '\t')) s.remove_suffix(1);
  return s;
}

enum class LineStatus { Line, Incomplete, Invalid };

// Takes the next CRLF-terminated line starting at pos. A lone CR or LF is
// invalid, and so is a line that would end beyond kMaxHeadBytes.
LineStatus nextLine(const char* buf, size_t len, size_t& pos, std::string_view& line,
                    const char*& error) {
  const size_t limit = len < kMaxHeadBytes ? len : kMaxHeadBytes;
  for (size_t i = pos; i < limit; ++i) {
    if (buf[i] == '\n') {
      error = "line feed without carriage return";
      return LineStatus::Invalid;
    }
    if (buf[i] != '\r') continue;
    if (i + 1 >= len) break;  // the LF may still come
    if (buf[i + 1] != '\n') {
      error = "carriage return without line feed";
      return LineStatus::Invalid;
    }
    if (i + 2 > kMaxHeadBytes) break;
    line = std::string_view(buf + pos, i - pos);
    pos = i + 2;
    return LineStatus::Line;
  }
  if (len >= kMaxHeadBytes) {
    error = "request head too large";
    return LineStatus::Invalid;
  }
  return LineStatus::Incomplete;
}

bool parseRequestLine(std::string_view line, RequestHead& out) {
  const size_t sp1 = line.find(' ');
  if (sp1 == std::string_view::npos) return false;
  const size_t sp2 = line.find(' ', sp1 + 1);
  if (sp2 == std::string_view::npos || line.find(' ', sp2 + 1) != std::string_view::npos) return false;
  out.method = line.substr(0, sp1);
  out.target = line.substr(sp1 + 1, sp2 - sp1 - 1);
  out.protocol = line.substr(sp2 + 1);
  if (!isToken(out.method) || out.target.empty() || out.target.front() != '/') return false;
  for (unsigned char c : out.target) {
    if (!isTargetChar(c)) return false;
  }
  if (out.protocol == "HTTP/1.1") {
    out.protoNum = 1001;
  } else if (out.protocol == "HTTP/1.0") {
    out.protoNum = 1000;
  } else {
    return false;
  }
  const size_t q = out.target.find('?');
  out.path = out.target.substr(0, q);
  out.hasQuery = q != std::string_view::npos;
  out.query = out.hasQuery ? out.target.substr(q + 1) : std::string_view();
  return true;
}

bool parseField(std::string_view line, HeaderField& field) {
  const size_t colon = line.find(':');
  if (colon == std::string_view::npos) return false;
  field.name = line.substr(0, colon);
  if (!isToken(field.name)) return false;  // also refuses space before the colon and folded lines
  field.value = trimSpace(line.substr(colon + 1));
  for (unsigned char c : field.value) {
    if (!isValueChar(c)) return false;
  }
  return true;
}

bool parseLength(std::string_view v, int64_t& n) {
  if (v.empty() || v.size() > 16) return false;
  n = 0;
  for (char c : v) {
    if (c < '0' || c > '9') return false;
    n = n * 10 + (c - '0');
  }
  return n <= kMaxContentLength;
}

std::string_view hostWithoutPort(std::string_view h) {
  if (!h.empty() && h.front() == '[') {
    const size_t end = h.find(']');
    return end == std::string_view::npos ? h : h.substr(0, end + 1);
  }
  return h.substr(0, h.find(':'));
}

// The Connection field is a comma-separated list of options.
void readConnectionOptions(std::string_view v, bool& close, bool& keepAlive) {
  while (!v.empty()) {
    const size_t comma = v.find(',');
    const std::string_view option = trimSpace(v.substr(0, comma));
    if (equalsNoCase(option, "close")) close = true;
    if (equalsNoCase(option, "keep-alive")) keepAlive = true;
    if (comma == std::string_view::npos) break;
    v.remove_prefix(comma + 1);
  }
}

// Framing and connection fields, once every field has been read.
bool interpretFields(RequestHead& out) {
  int hosts = 0;
  bool close = false;
  bool keepAlive = false;
  bool transferEncoding = false;
  for (size_t i = 0; i < out.fieldCount; ++i) {
    const HeaderField& f = out.fields[i];
    if (equalsNoCase(f.name, "Content-Length")) {
      int64_t n = 0;
      if (!parseLength(f.value, n) || (out.contentLength >= 0 && n != out.contentLength)) {
        out.error = "bad Content-Length";
        return false;
      }
      out.contentLength = n;
    } else if (equalsNoCase(f.name, "Transfer-Encoding")) {
      if (transferEncoding || !equalsNoCase(f.value, "chunked")) {
        out.error = "unsupported Transfer-Encoding";
        return false;
      }
      transferEncoding = true;
    } else if (equalsNoCase(f.name, "Host")) {
      ++hosts;
      out.host = hostWithoutPort(f.value);
    } else if (equalsNoCase(f.name, "Connection")) {
      readConnectionOptions(f.value, close, keepAlive);
    } else if (equalsNoCase(f.name, "Expect")) {
      out.expectContinue = equalsNoCase(f.value, "100-continue");
    }
  }
  if (transferEncoding && out.contentLength >= 0) {
    out.error = "both Content-Length and Transfer-Encoding";
    return false;
  }
  if (hosts > 1 || (out.protoNum >= 1001 && hosts == 0)) {
    out.error = "missing or repeated Host";
    return false;
  }
  out.chunked = transferEncoding;
  out.keepAlive = out.protoNum >= 1001 ? !close : (keepAlive && !close);
  return true;
}

}  // namespace

bool equalsNoCase(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (size_t i = 0; i < a.size(); ++i) {
    if (lower(a[i]) != lower(b[i])) return false;
  }
  return true;
}

const HeaderField* RequestHead::find(std::string_view name) const {
  for (size_t i = 0; i < fieldCount; ++i) {
    if (equalsNoCase(fields[i].name, name)) return &fields[i];
  }
  return nullptr;
}

ParseStatus parseRequestHead(const char* buf, size_t len, RequestHead& out) {
  out = RequestHead();
  size_t pos = 0;
  std::string_view line;
  const char* error = "";
  // 1. The request line, after at most a few stray empty lines.
  for (size_t blank = 0;; ++blank) {
    const LineStatus s = nextLine(buf, len, pos, line, error);
    if (s == LineStatus::Incomplete) return ParseStatus::Incomplete;
    if (s == LineStatus::Invalid) {
      out.error = error;
      return ParseStatus::Invalid;
    }
    if (!line.empty()) break;
    if (blank == kMaxLeadingBlankLines) {
      out.error = "empty lines instead of a request line";
      return ParseStatus::Invalid;
    }
  }
  if (!parseRequestLine(line, out)) {
    out.error = "malformed request line";
    return ParseStatus::Invalid;
  }
  // 2. Header fields up to the blank line; each one is checked as it comes,
  //    so a broken head is refused before it is complete.
  for (;;) {
    const LineStatus s = nextLine(buf, len, pos, line, error);
    if (s == LineStatus::Incomplete) return ParseStatus::Incomplete;
    if (s == LineStatus::Invalid) {
      out.error = error;
      return ParseStatus::Invalid;
    }
    if (line.empty()) break;
    if (out.fieldCount == kMaxHeaderFields) {
      out.error = "too many header fields";
      return ParseStatus::Invalid;
    }
    if (!parseField(line, out.fields[out.fieldCount])) {
      out.error = "malformed header field";
      return ParseStatus::Invalid;
    }
    ++out.fieldCount;
  }
  // 3. What the fields say about framing and the connection.
  if (!interpretFields(out)) return ParseStatus::Invalid;
  out.headBytes = pos;
  return ParseStatus::Complete;
}

bool decodePath(std::string_view path, std::string& out) {
  out.clear();
  out.reserve(path.size());
  for (size_t i = 0; i < path.size(); ++i) {
    if (path[i] != '%') {
      out += path[i];
      continue;
    }
    if (i + 2 >= path.size()) return false;
    const int hi = hexDigit(path[i + 1]);
    const int lo = hexDigit(path[i + 2]);
    if (hi < 0 || lo < 0 || (hi == 0 && lo == 0)) return false;
    out += char(hi * 16 + lo);
    i += 2;
  }
  return true;
}

}  // namespace webhost
