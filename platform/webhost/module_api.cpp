// The module calls: header tables, the request arena, body reading and the
// answer's header block and bytes.
#include <strings.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <string>

#include "clock.h"
#include "host_internal.h"

ap_pool::~ap_pool() {
  for (char* b : blocks_) std::free(b);
}

void* ap_pool::allocate(size_t size) {
  if (size == 0) size = 1;
  const size_t rounded = (size + 15) & ~size_t(15);
  if (rounded > kBlockBytes / 4) {
    // Large pieces (a request body) get a block of their own.
    char* b = static_cast<char*>(std::calloc(1, rounded));
    if (b != nullptr) blocks_.push_back(b);
    return b;
  }
  if (rounded > freeBytes_) {
    char* b = static_cast<char*>(std::calloc(1, kBlockBytes));
    if (b == nullptr) return nullptr;
    blocks_.push_back(b);
    free_ = b;
    freeBytes_ = kBlockBytes;
  }
  char* p = free_;
  free_ += rounded;
  freeBytes_ -= rounded;
  return p;
}

char* ap_pool::copy(const char* text, size_t length) {
  char* p = static_cast<char*>(allocate(length + 1));
  if (p != nullptr) std::memcpy(p, text, length);
  return p;
}

const char* ap_table::get(const char* name) const {
  for (const auto& e : entries_) {
    if (strcasecmp(e.first, name) == 0) return e.second;
  }
  return nullptr;
}

void ap_table::add(const char* name, size_t nameLength, const char* value, size_t valueLength) {
  const char* n = pool_->copy(name, nameLength);
  const char* v = pool_->copy(value, valueLength);
  if (n != nullptr && v != nullptr) entries_.emplace_back(n, v);
}

namespace {

bool hasLineBreak(const char* s) { return std::strpbrk(s, "\r\n") != nullptr; }

// Fields that frame the answer are written by the host alone.
bool isFramingField(const char* name) {
  return strcasecmp(name, "Content-Length") == 0 || strcasecmp(name, "Transfer-Encoding") == 0 ||
         strcasecmp(name, "Connection") == 0 || strcasecmp(name, "Date") == 0;
}

void appendDate(std::string& out) {
  const std::time_t now = clk::now();
  std::tm tm{};
  gmtime_r(&now, &tm);
  char text[64];
  std::strftime(text, sizeof text, "Date: %a, %d %b %Y %H:%M:%S GMT\r\n", &tm);
  out += text;
}

void appendStatusLine(std::string& out, const request_rec* r) {
  out += "HTTP/1.1 ";
  if (r->status_line != nullptr && !hasLineBreak(r->status_line) && r->status_line[0] != '\0') {
    out += r->status_line;
  } else {
    out += std::to_string(r->status);
    out += ' ';
    out += webhost::reasonPhrase(r->status);
  }
  out += "\r\n";
}

// A connection is kept only when the client asked for it and the answer's
// end can be found without closing.
bool answerIsFramed(const request_rec* r) {
  return r->clength >= 0 || r->header_only || r->status == 204 || r->status == 304;
}

}  // namespace

extern "C" {

const char* ap_table_get(const ap_table* t, const char* name) {
  if (t == nullptr || name == nullptr) return nullptr;
  return t->get(name);
}

void ap_table_add(ap_table* t, const char* name, const char* value) {
  if (t == nullptr || name == nullptr || value == nullptr) return;
  t->add(name, std::strlen(name), value, std::strlen(value));
}

void* ap_pcalloc(ap_pool* p, int size) {
  if (p == nullptr || size < 0) return nullptr;
  return p->allocate(size_t(size));
}

int ap_setup_client_block(request_rec* r, int read_policy) {
  conn_rec& c = *r->connection;
  r->read_body = read_policy;
  r->read_chunked = c.chunked ? 1 : 0;
  if (c.chunked) {
    c.refusal = 411;
  } else if (read_policy == REQUEST_NO_BODY && r->remaining > 0) {
    c.refusal = 413;
  }
  return c.refusal == 0 ? OK : c.refusal;
}

int ap_should_client_block(request_rec* r) {
  conn_rec& c = *r->connection;
  if (c.refusal != 0 || r->read_length > 0 || r->remaining <= 0) return 0;
  // A client that waits for leave to send its body gets it now, unless the
  // body has already begun to arrive.
  if (c.expectContinue && !c.continueSent && c.in.size() == c.bodyOffset) {
    c.continueSent = true;
    c.out += "HTTP/1.1 100 Continue\r\n\r\n";
    if (!webhost::flushOut(c)) return 0;
  }
  return 1;
}

long ap_get_client_block(request_rec* r, char* buffer, int bufsiz) {
  conn_rec& c = *r->connection;
  if (c.refusal != 0 || bufsiz <= 0 || r->remaining <= 0) return 0;
  const size_t want = size_t(bufsiz) < size_t(r->remaining) ? size_t(bufsiz) : size_t(r->remaining);
  size_t got = 0;
  // 1. Body bytes that came with the head.
  const size_t buffered = c.in.size() - c.bodyOffset;
  if (buffered > 0) {
    got = buffered < want ? buffered : want;
    std::memcpy(buffer, c.in.data() + c.bodyOffset, got);
    c.bodyOffset += got;
  }
  // 2. The rest from the socket, until the buffer or the body is full, so
  //    that one call delivers a whole body that fits.
  while (got < want) {
    const long n = webhost::receive(c, buffer + got, want - got);
    if (n <= 0) {
      c.broken = true;
      if (got == 0) return -1;
      break;
    }
    got += size_t(n);
  }
  r->remaining -= long(got);
  r->read_length += long(got);
  return long(got);
}

void ap_set_content_length(request_rec* r, long length) {
  if (r != nullptr && length >= 0) r->clength = length;
}

void ap_send_http_header(request_rec* r) {
  if (r == nullptr || r->sent_bodyct) return;
  conn_rec& c = *r->connection;
  r->sent_bodyct = 1;
  const bool stopping = c.stopping != nullptr && c.stopping->load();
  c.keepAlive = c.clientKeepAlive && answerIsFramed(r) && !stopping && !c.chunked;
  std::string& out = c.out;
  appendStatusLine(out, r);
  appendDate(out);
  if (r->content_type != nullptr && !hasLineBreak(r->content_type)) {
    out += "Content-Type: ";
    out += r->content_type;
    out += "\r\n";
  }
  if (r->clength >= 0) {
    out += "Content-Length: ";
    out += std::to_string(r->clength);
    out += "\r\n";
  }
  // A field with a line break in it would start a field or an answer of
  // its own, so it is never sent.
  for (const auto& e : r->headers_out->entries()) {
    if (isFramingField(e.first) || hasLineBreak(e.first) || hasLineBreak(e.second)) continue;
    out += e.first;
    out += ": ";
    out += e.second;
    out += "\r\n";
  }
  if (!c.keepAlive) {
    out += "Connection: close\r\n";
  } else if (r->proto_num < 1001) {
    out += "Connection: keep-alive\r\n";
  }
  out += "\r\n";
}

int ap_rwrite(const void* buf, int nbyte, request_rec* r) {
  if (r == nullptr || nbyte < 0) return -1;
  conn_rec& c = *r->connection;
  if (!r->sent_bodyct) ap_send_http_header(r);
  if (c.broken) return -1;
  r->bytes_sent += nbyte;
  if (r->header_only || nbyte == 0) return nbyte;
  c.out.append(static_cast<const char*>(buf), size_t(nbyte));
  if (c.out.size() >= webhost::kOutFlushBytes && !webhost::flushOut(c)) return -1;
  return nbyte;
}

}  // extern "C"
