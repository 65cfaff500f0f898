// The module interface of the web-server host: the records and calls that a
// content-handler module (the web application) sees. The host loads the
// module's shared library, finds its module record by name, calls its init
// hook once and its content handler for every request mapped to it.
//
// Only what a content-handler module needs is here: the module record, the
// request record, header tables, the request pool and the calls that read
// the request body and send the answer. Everything else a full server would
// offer is absent; the unused hooks of the module record must be null.
#pragma once

#include <cstddef>

extern "C" {

// Values a module record carries so the host can tell it was built for this
// interface.
enum : int {
  MODULE_MAGIC_NUMBER_MAJOR = 19990320,  // interface version
  MODULE_MAGIC_NUMBER_MINOR = 7,
};
enum : unsigned long { MODULE_MAGIC_COOKIE = 0x41503133UL };  // "AP13"

// Results of a content handler and of the body calls.
enum : int {
  OK = 0,
  DECLINED = -1,
};

// Body-reading policies of ap_setup_client_block. The host reads bodies
// framed by Content-Length only, so a chunked body is refused.
enum : int {
  REQUEST_NO_BODY = 0,        // any body is refused (413)
  REQUEST_CHUNKED_ERROR = 1,  // a chunked body is refused (411)
};

// Opaque to modules: an arena freed when the request ends (ap_pool), and a
// list of name/value pairs whose look-ups ignore letter case (ap_table).
struct ap_pool;
struct ap_table;
struct conn_rec;

struct server_rec {
  const char* server_hostname;  // "127.0.0.1"
  unsigned short port;          // the listening port
};

struct request_rec {
  ap_pool* pool;             // freed with the request
  conn_rec* connection;      // the host's connection (opaque)
  server_rec* server;
  const char* hostname;      // from the Host header (without port), or the server's
  const char* protocol;      // "HTTP/1.1"
  int proto_num;             // 1000 * major + minor
  const char* method;        // "GET", "POST", ...
  int header_only;           // HEAD: the body written is dropped
  const char* uri;           // decoded path, without the query
  char* args;                // the query string after '?', or null
  const char* handler;       // name of the handler the path maps to
  ap_table* headers_in;
  ap_table* headers_out;
  ap_table* subprocess_env;  // SCRIPT_NAME, PATH_INFO
  int status;                // status code of the answer (200 by default)
  const char* status_line;   // "200 OK"; null: the host writes it from status
  const char* content_type;  // of the answer; null: none is sent
  long clength;              // of the answer as set by ap_set_content_length; -1 when unset
  int sent_bodyct;           // set once the header block is out
  long bytes_sent;           // body bytes written
  long remaining;            // body bytes still to be read
  long read_length;          // body bytes read so far
  int read_body;             // the policy given to ap_setup_client_block
  int read_chunked;          // the body is chunked (refused)
};

struct handler_rec {
  const char* content_type;  // the handler name requests are mapped to
  int (*handler)(request_rec*);
};

struct command_rec;

struct module {
  int version;
  int minor_version;
  int module_index;
  const char* name;
  void* dynamic_load_handle;
  module* next;
  unsigned long magic;
  void (*init)(server_rec*, ap_pool*);
  void* (*create_dir_config)(ap_pool*, char*);
  void* (*merge_dir_config)(ap_pool*, void*, void*);
  void* (*create_server_config)(ap_pool*, server_rec*);
  void* (*merge_server_config)(ap_pool*, void*, void*);
  const command_rec* cmds;
  const handler_rec* handlers;
  int (*translate_handler)(request_rec*);
  int (*check_user_id)(request_rec*);
  int (*auth_checker)(request_rec*);
  int (*access_checker)(request_rec*);
  int (*type_checker)(request_rec*);
  int (*fixer_upper)(request_rec*);
  int (*logger)(request_rec*);
  int (*header_parser)(request_rec*);
  void (*child_init)(server_rec*, ap_pool*);
  void (*child_exit)(server_rec*, ap_pool*);
  int (*post_read_request)(request_rec*);
};

// Header tables. ap_table_get returns the first value whose name matches
// without regard to case, or null; ap_table_add appends a pair (copies of
// both texts, made in the table's pool) even when the name is present.
const char* ap_table_get(const ap_table* t, const char* name);
void ap_table_add(ap_table* t, const char* name, const char* value);

// Zeroed bytes from the request pool, freed when the request ends; null only
// when memory is exhausted.
void* ap_pcalloc(ap_pool* p, int size);

// Request body. ap_setup_client_block checks the framing under a policy and
// answers OK or the status that refuses the body; ap_should_client_block
// answers 1 when a body may be read (sending "100 Continue" when asked);
// ap_get_client_block reads at most bufsiz bytes of it and answers the count,
// 0 at its end, -1 when the peer failed or timed out.
int ap_setup_client_block(request_rec* r, int read_policy);
int ap_should_client_block(request_rec* r);
long ap_get_client_block(request_rec* r, char* buffer, int bufsiz);

// Answer. ap_set_content_length fixes the length of the body;
// ap_send_http_header sends the status line and headers (once);
// ap_rwrite sends body bytes and answers how many were taken, -1 when the
// connection failed.
void ap_set_content_length(request_rec* r, long length);
void ap_send_http_header(request_rec* r);
int ap_rwrite(const void* buf, int nbyte, request_rec* r);

}  // extern "C"
