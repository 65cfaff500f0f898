// A small module for testing the host: its content handler answers by the
// path below /kest with what it was given, so tests see the request record
// and the body as the host delivered them.
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <cstring>
#include <string>

#include "module_api.h"

namespace {

int initCalls = 0;

void answer(request_rec* r, const std::string& body, bool withLength = true) {
  r->content_type = "text/plain";
  if (withLength) ap_set_content_length(r, long(body.size()));
  ap_send_http_header(r);
  ap_rwrite(body.data(), int(body.size()), r);
}

const char* orEmpty(const char* s) { return s != nullptr ? s : "(null)"; }

int echoRequest(request_rec* r) {
  std::string b;
  b += "method=" + std::string(r->method) + "\n";
  b += "uri=" + std::string(r->uri) + "\n";
  b += "args=" + std::string(orEmpty(r->args)) + "\n";
  b += "protocol=" + std::string(r->protocol) + "\n";
  b += "hostname=" + std::string(r->hostname) + "\n";
  b += "port=" + std::to_string(r->server->port) + "\n";
  b += "script=" + std::string(orEmpty(ap_table_get(r->subprocess_env, "SCRIPT_NAME"))) + "\n";
  b += "pathinfo=" + std::string(orEmpty(ap_table_get(r->subprocess_env, "PATH_INFO"))) + "\n";
  b += "cookie=" + std::string(orEmpty(ap_table_get(r->headers_in, "cookie"))) + "\n";
  b += "init=" + std::to_string(initCalls) + "\n";
  answer(r, b);
  return OK;
}

// Reads the body in pieces of at most 64 KiB and answers its length and an
// FNV-1a digest of its bytes.
int readBody(request_rec* r) {
  if (ap_setup_client_block(r, REQUEST_CHUNKED_ERROR) != OK) return 102;
  uint64_t length = 0;
  uint32_t digest = 2166136261u;
  if (ap_should_client_block(r)) {
    static thread_local char buf[65536];
    long n;
    while ((n = ap_get_client_block(r, buf, int(sizeof buf))) > 0) {
      for (long i = 0; i < n; ++i) digest = (digest ^ uint8_t(buf[i])) * 16777619u;
      length += uint64_t(n);
    }
    if (n < 0) return 102;
  }
  char text[64];
  std::snprintf(text, sizeof text, "length=%llu digest=%08x\n", (unsigned long long)length, digest);
  answer(r, text);
  return OK;
}

int handler(request_rec* r) {
  const std::string path = r->uri;
  if (path == "/kest/body") return readBody(r);
  if (path == "/kest/stream") {
    // No length: the host must close the connection to end the answer.
    answer(r, std::string(100000, 'x'), false);
    return OK;
  }
  if (path == "/kest/fail") return 102;
  if (path == "/kest/throw") throw 42;
  if (path == "/kest/cookies") {
    ap_table_add(r->headers_out, "Set-Cookie", "a=1");
    ap_table_add(r->headers_out, "Set-Cookie", "b=2");
    ap_table_add(r->headers_out, "X-Broken", "v\r\nInjected: yes");
    answer(r, "two\n");
    return OK;
  }
  if (path == "/kest/slow") {
    usleep(300 * 1000);
    answer(r, "slow\n");
    return OK;
  }
  if (path == "/kest/status") {
    r->status = 404;
    r->status_line = "404 Not Found";
    answer(r, "none\n");
    return OK;
  }
  return echoRequest(r);
}

void init(server_rec*, ap_pool*) { ++initCalls; }

const handler_rec handlers[] = {{"kest-handler", handler}, {nullptr, nullptr}};

}  // namespace

extern "C" {
extern module echo_module;
}

module echo_module = {
    MODULE_MAGIC_NUMBER_MAJOR, MODULE_MAGIC_NUMBER_MINOR, -1, "echo_module", nullptr, nullptr,
    MODULE_MAGIC_COOKIE, init, nullptr, nullptr, nullptr, nullptr, nullptr, handlers,
    nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr,
    nullptr,
};
