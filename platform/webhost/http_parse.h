// Parsing of an HTTP/1.x request head (request line and header fields) as a
// pure function from a buffer to a parsed record. Nothing here reads a socket,
// so every framing rule is tested on plain byte strings.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

namespace webhost {

constexpr size_t kMaxHeadBytes = 8192;   // request line + header fields + blank line, bytes
constexpr size_t kMaxHeaderFields = 64;  // header fields of one request
constexpr size_t kMaxLeadingBlankLines = 4;  // empty lines tolerated before a request line

enum class ParseStatus { Complete, Incomplete, Invalid };

struct HeaderField {
  std::string_view name;
  std::string_view value;  // without surrounding white space
};

// Views into the parsed buffer; valid while the buffer is unchanged.
struct RequestHead {
  std::string_view method;
  std::string_view target;   // as sent, with the query
  std::string_view path;     // target before '?', still percent-encoded
  std::string_view query;    // after '?'
  bool hasQuery = false;
  std::string_view protocol;  // "HTTP/1.0" or "HTTP/1.1"
  int protoNum = 0;           // 1000 or 1001
  HeaderField fields[kMaxHeaderFields];
  size_t fieldCount = 0;
  size_t headBytes = 0;       // bytes of the head, blank line included
  int64_t contentLength = -1; // -1: no Content-Length
  bool chunked = false;       // Transfer-Encoding: chunked
  bool keepAlive = false;     // what the client asked for, by version and Connection
  bool expectContinue = false;
  std::string_view host;      // Host field without a port
  const char* error = "";     // why the head is invalid (no request data in it)

  // First field of that name, compared without regard to case; null if none.
  const HeaderField* find(std::string_view name) const;
};

// Parses the head at the start of buf. Complete: the record is filled and
// headBytes tells where the body starts. Incomplete: more bytes are needed
// (never answered for a buffer of kMaxHeadBytes or more). Invalid: the bytes
// can never form a valid head; error names the rule broken.
ParseStatus parseRequestHead(const char* buf, size_t len, RequestHead& out);

// Decodes the percent escapes of a path. False for a malformed escape or an
// escape that gives a zero byte.
bool decodePath(std::string_view path, std::string& out);

// True when a and b are equal without regard to ASCII letter case.
bool equalsNoCase(std::string_view a, std::string_view b);

}  // namespace webhost
