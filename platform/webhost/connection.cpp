// One client connection: its socket I/O with time-outs, the host's own
// answers, and the request cycle that builds a request record from a parsed
// head and runs the module's handler on it.
#include <poll.h>
#include <sys/socket.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <mutex>
#include <string>

#include "clock.h"
#include "host_internal.h"
#include "http_parse.h"

namespace webhost {

namespace {

constexpr int64_t kPollSliceMs = 100;  // longest single wait, so a stop is seen soon
constexpr int64_t kLingerMs = 2000;          // longest drain of unread input before closing
constexpr size_t kMaxLingerBytes = 4 << 20;  // most unread input drained before closing, bytes

struct StatusText {
  int status;
  const char* text;
};
constexpr StatusText kStatusTexts[] = {
    {100, "Continue"},        {200, "OK"},
    {201, "Created"},         {202, "Accepted"},
    {204, "No Content"},      {301, "Moved Permanently"},
    {302, "Found"},           {304, "Not Modified"},
    {400, "Bad Request"},     {401, "Unauthorized"},
    {403, "Forbidden"},       {404, "Not Found"},
    {405, "Method Not Allowed"}, {408, "Request Timeout"},
    {411, "Length Required"}, {413, "Payload Too Large"},
    {500, "Internal Server Error"}, {501, "Not Implemented"},
    {502, "Bad Gateway"},     {503, "Service Unavailable"},
};

// Waits until the socket is ready for events, at most the I/O time-out.
bool waitReady(conn_rec& c, short events) {
  const int64_t deadline = clk::monotonicMilliseconds() + c.config->ioTimeoutMs;
  for (;;) {
    const int64_t left = deadline - clk::monotonicMilliseconds();
    if (left <= 0) return false;
    pollfd p{c.fd, events, 0};
    const int n = ::poll(&p, 1, int(left < kPollSliceMs ? left : kPollSliceMs));
    if (n > 0) return (p.revents & (events | POLLHUP | POLLERR)) != 0;
    if (n < 0 && errno != EINTR) return false;
  }
}

std::mutex logMutex;

// The decoded path may hold any byte a client sent as %XX: control bytes,
// spaces and '%' go back to that form, so that a path can neither end the
// log line nor pass for another request's fields.
std::string loggablePath(const char* uri) {
  static const char kHex[] = "0123456789ABCDEF";
  std::string out;
  for (const char* p = uri; *p != '\0'; ++p) {
    const unsigned char b = static_cast<unsigned char>(*p);
    if (b > 0x20 && b < 0x7f && b != '%') {
      out += char(b);
    } else {
      out += '%';
      out += kHex[b >> 4];
      out += kHex[b & 15];
    }
  }
  return out;
}

// Method, path and status only: the query and the header fields may hold
// passwords and session keys.
void logAccess(const conn_rec& c, const request_rec& r) {
  if (!c.config->accessLog) return;
  const std::string path = loggablePath(r.uri);
  std::lock_guard<std::mutex> lock(logMutex);
  std::fprintf(stderr, "%s %s %d %ld\n", r.method, path.c_str(), r.status, r.bytes_sent);
}

void logRefusal(const conn_rec& c, int status, const char* why) {
  if (!c.config->accessLog) return;
  std::lock_guard<std::mutex> lock(logMutex);
  std::fprintf(stderr, "refused %d: %s\n", status, why);
}

// Everything the module sees of one request, released when it ends.
struct RequestContext {
  ap_pool pool;
  ap_table headersIn{&pool};
  ap_table headersOut{&pool};
  ap_table env{&pool};
  request_rec rec{};
};

const char* poolCopy(ap_pool& p, std::string_view s) { return p.copy(s.data(), s.size()); }

bool isBelowScriptPath(const std::string& uri, const std::string& script) {
  if (uri.compare(0, script.size(), script) != 0) return false;
  return uri.size() == script.size() || uri[script.size()] == '/';
}

// Fills the record for a parsed head; false when the path cannot be decoded.
bool buildRecord(conn_rec& c, const RequestHead& head, RequestContext& ctx, std::string& uri) {
  if (!decodePath(head.path, uri)) return false;
  request_rec& r = ctx.rec;
  r.pool = &ctx.pool;
  r.connection = &c;
  r.server = c.server;
  r.hostname = head.host.empty() ? c.server->server_hostname : poolCopy(ctx.pool, head.host);
  r.protocol = poolCopy(ctx.pool, head.protocol);
  r.proto_num = head.protoNum;
  r.method = poolCopy(ctx.pool, head.method);
  r.header_only = head.method == "HEAD";
  r.uri = poolCopy(ctx.pool, uri);
  r.args = head.hasQuery ? const_cast<char*>(poolCopy(ctx.pool, head.query)) : nullptr;
  r.headers_in = &ctx.headersIn;
  r.headers_out = &ctx.headersOut;
  r.subprocess_env = &ctx.env;
  r.status = 200;
  r.clength = -1;
  r.remaining = head.contentLength > 0 ? long(head.contentLength) : 0;
  for (size_t i = 0; i < head.fieldCount; ++i) {
    const HeaderField& f = head.fields[i];
    ctx.headersIn.add(f.name.data(), f.name.size(), f.value.data(), f.value.size());
  }
  return true;
}

void resetRequestState(conn_rec& c, const RequestHead& head) {
  c.bodyOffset = head.headBytes;
  c.chunked = head.chunked;
  c.expectContinue = head.expectContinue && head.protoNum >= 1001;
  c.continueSent = false;
  c.clientKeepAlive = head.keepAlive;
  c.keepAlive = false;
  c.refusal = 0;
}

// Runs the handler; false when it failed (an error status or an exception
// that a module let escape).
bool runHandler(int (*handler)(request_rec*), request_rec& r) {
  try {
    return handler(&r) == OK;
  } catch (...) {
    return false;
  }
}

// Reads and drops what the module left of the body, when it is small enough
// to keep the connection; false when the connection must close instead.
bool discardRestOfBody(conn_rec& c, request_rec& r) {
  if (c.chunked) return false;  // its end cannot be found without reading it
  if (r.remaining <= 0) return true;
  if (r.remaining > kMaxDrainBytes) return false;
  char scratch[4096];
  while (r.remaining > 0) {
    const long n = ap_get_client_block(&r, scratch, int(sizeof scratch));
    if (n <= 0) return false;
  }
  return true;
}

enum class RequestEnd { Keep, Close };

RequestEnd serveRequest(conn_rec& c, const RequestHead& head, int (*handler)(request_rec*)) {
  c.stats->requests++;
  resetRequestState(c, head);
  RequestContext ctx;
  std::string uri;
  if (!buildRecord(c, head, ctx, uri)) {
    c.stats->refused++;
    logRefusal(c, 400, "malformed path");
    sendHostAnswer(c, 400);
    return RequestEnd::Close;
  }
  request_rec& r = ctx.rec;
  const std::string& script = c.config->scriptPath;
  if (!isBelowScriptPath(uri, script)) {
    r.status = 404;
  } else if (head.contentLength > c.config->maxBodyBytes) {
    r.status = 413;
  }
  if (r.status != 200) {
    sendHostAnswer(c, r.status);
    logAccess(c, r);
    return RequestEnd::Close;
  }
  r.handler = c.config->handlerName.c_str();
  ctx.env.add("SCRIPT_NAME", 11, script.data(), script.size());
  ctx.env.add("PATH_INFO", 9, uri.data() + script.size(), uri.size() - script.size());
  const bool ok = runHandler(handler, r);
  if (!ok && !r.sent_bodyct) {
    r.status = c.refusal != 0 ? c.refusal : 500;
    sendHostAnswer(c, r.status);
    logAccess(c, r);
    return RequestEnd::Close;
  }
  if (!r.sent_bodyct) ap_send_http_header(&r);
  c.lingerOnClose = r.remaining > 0 || c.chunked;
  const bool framed = r.clength < 0 || r.header_only || r.bytes_sent == r.clength;
  const bool keep = ok && framed && c.keepAlive && flushOut(c) && discardRestOfBody(c, r);
  flushOut(c);
  logAccess(c, r);
  return keep && !c.broken ? RequestEnd::Keep : RequestEnd::Close;
}

}  // namespace

const char* reasonPhrase(int status) {
  for (const StatusText& s : kStatusTexts) {
    if (s.status == status) return s.text;
  }
  return "";
}

bool flushOut(conn_rec& c) {
  size_t sent = 0;
  while (sent < c.out.size() && !c.broken) {
    const ssize_t n = ::send(c.fd, c.out.data() + sent, c.out.size() - sent, MSG_NOSIGNAL);
    if (n > 0) {
      sent += size_t(n);
    } else if (n < 0 && errno == EINTR) {
      continue;
    } else if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) {
      if (!waitReady(c, POLLOUT)) c.broken = true;
    } else {
      c.broken = true;
    }
  }
  c.out.clear();
  return !c.broken;
}

bool readAvailable(conn_rec& c, size_t limit) {
  bool gotAny = false;
  char buf[kReadChunkBytes];
  while (c.in.size() < limit) {
    const ssize_t n = ::recv(c.fd, buf, sizeof buf, 0);
    if (n > 0) {
      c.in.append(buf, size_t(n));
      gotAny = true;
      continue;
    }
    if (n < 0 && errno == EINTR) continue;
    if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) break;
    c.peerClosed = true;  // end of stream or a failure
    break;
  }
  return gotAny || !c.peerClosed;
}

long receive(conn_rec& c, char* buf, size_t n) {
  for (;;) {
    const ssize_t got = ::recv(c.fd, buf, n, 0);
    if (got >= 0) return long(got);
    if (errno == EINTR) continue;
    if ((errno != EAGAIN && errno != EWOULDBLOCK) || !waitReady(c, POLLIN)) return -1;
  }
}

void sendHostAnswer(conn_rec& c, int status) {
  const std::string reason = reasonPhrase(status);
  const std::string body = "<html><head><title>" + std::to_string(status) + " " + reason +
                           "</title></head><body><h1>" + reason + "</h1></body></html>\n";
  c.out += "HTTP/1.1 " + std::to_string(status) + " " + reason + "\r\n";
  c.out += "Content-Type: text/html\r\nContent-Length: " + std::to_string(body.size()) +
           "\r\nConnection: close\r\n\r\n";
  c.out += body;
  c.keepAlive = false;
  c.lingerOnClose = true;
  flushOut(c);
}

void lingeringClose(conn_rec& c) {
  ::shutdown(c.fd, SHUT_WR);
  const int64_t deadline = clk::monotonicMilliseconds() + kLingerMs;
  char scratch[kReadChunkBytes];
  size_t drained = 0;
  while (drained < kMaxLingerBytes) {
    const int64_t left = deadline - clk::monotonicMilliseconds();
    if (left <= 0) return;
    pollfd p{c.fd, POLLIN, 0};
    const int n = ::poll(&p, 1, int(left < kPollSliceMs ? left : kPollSliceMs));
    if (n < 0 && errno != EINTR) return;
    if (n <= 0) continue;
    const ssize_t got = ::recv(c.fd, scratch, sizeof scratch, 0);
    if (got == 0 || (got < 0 && errno != EINTR && errno != EAGAIN)) return;
    if (got > 0) drained += size_t(got);
  }
}

namespace {

// Bytes a request needs in the buffer before it is run: its head and a body
// framed by its length (within the limit; a longer one is refused unread).
size_t bytesNeeded(const conn_rec& c, const RequestHead& head) {
  if (head.chunked || head.contentLength <= 0 || head.contentLength > c.config->maxBodyBytes) {
    return head.headBytes;
  }
  return head.headBytes + size_t(head.contentLength);
}

}  // namespace

ConnNext serveConnection(conn_rec& c, int (*handler)(request_rec*)) {
  for (;;) {
    // A request's body is read here, as its bytes come, like its head: a
    // worker runs the request only once all of it is in, so a client that
    // stalls in its body holds no worker.
    const size_t limit = c.needBytes > 0 ? c.needBytes : kMaxHeadBytes + kReadChunkBytes;
    const bool alive = readAvailable(c, limit);
    if (c.in.empty()) return alive ? ConnNext::Wait : ConnNext::Close;
    const int64_t now = clk::monotonicMilliseconds();
    if (c.headStartMs == 0) c.headStartMs = now;
    c.lastActiveMs = now;
    RequestHead head;
    const ParseStatus status = parseRequestHead(c.in.data(), c.in.size(), head);
    if (status == ParseStatus::Incomplete) {
      // The time-out sweep ends a head that does not complete in time.
      return c.peerClosed ? ConnNext::Close : ConnNext::Wait;
    }
    if (status == ParseStatus::Invalid) {
      c.stats->refused++;
      logRefusal(c, 400, head.error);
      sendHostAnswer(c, 400);
      return ConnNext::Close;
    }
    c.needBytes = bytesNeeded(c, head);
    if (c.in.size() < c.needBytes) {
      // A client that waits for leave to send its body gets it now.
      if (head.expectContinue && head.protoNum >= 1001 && !c.continueSent) {
        c.continueSent = true;
        c.out += "HTTP/1.1 100 Continue\r\n\r\n";
        if (!flushOut(c)) return ConnNext::Close;
      }
      if (!c.bodyPending) c.bodyStartMs = now;
      c.bodyPending = true;
      return c.peerClosed ? ConnNext::Close : ConnNext::Wait;
    }
    c.needBytes = 0;
    c.bodyPending = false;
    if (serveRequest(c, head, handler) == RequestEnd::Close) return ConnNext::Close;
    c.continueSent = false;
    c.in.erase(0, c.bodyOffset);
    c.bodyOffset = 0;
    c.lastActiveMs = clk::monotonicMilliseconds();
    c.headStartMs = c.in.empty() ? 0 : c.lastActiveMs.load();
    if (c.stopping->load()) return ConnNext::Close;
    if (c.in.empty() && c.peerClosed) return ConnNext::Close;
    if (c.in.empty()) return ConnNext::Wait;
  }
}

}  // namespace webhost
