#include <expat.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <new>
#include <string>
#include <vector>

#include "configuration.h"
#include "stored_file.h"

namespace {

constexpr const char kDocumentElement[] = "configuration";
constexpr const char kNodeElement[] = "node";
constexpr const char kKeyAttribute[] = "key";
constexpr const char kValueAttribute[] = "value";
// Largest configuration file read (bytes); a larger one is refused whole.
constexpr size_t kMaxFileBytes = 4 * 1024 * 1024;
// Deepest nesting of nodes read.
constexpr size_t kMaxDepth = 64;
constexpr mode_t kFileMode = 0600;

#define XML_THROW(REASON) KEST_THROW(XML_Exceptions_C, REASON)

// Escapes a text for a double-quoted attribute. Tab, CR and LF become
// character references, so that reading the file gives them back unchanged
// (a parser turns them into blanks otherwise).
void appendEscaped(std::string& out, const std::string& text) {
  for (char c : text) {
    switch (c) {
      case '&': out += "&amp;"; break;
      case '<': out += "&lt;"; break;
      case '>': out += "&gt;"; break;
      case '"': out += "&quot;"; break;
      case '\'': out += "&apos;"; break;
      case '\t': out += "&#9;"; break;
      case '\n': out += "&#10;"; break;
      case '\r': out += "&#13;"; break;
      default: out += c;
    }
  }
}

struct LoadState {
  // Adds a loaded node below a parent (the node's own loader).
  Configuration_C* (*append)(Configuration_C* parent, const char* key, const char* value) = nullptr;
  std::vector<Configuration_C*> stack;  // the node each open element fills
  bool seenDocument = false;
  bool failed = false;
  XML_Parser parser = nullptr;
};

void stop(LoadState* s) {
  s->failed = true;
  XML_StopParser(s->parser, XML_FALSE);
}

void XMLCALL startElement(void* data, const XML_Char* name, const XML_Char** attributes) {
  LoadState* s = static_cast<LoadState*>(data);
  if (!s->seenDocument) {
    if (std::strcmp(name, kDocumentElement) != 0) return stop(s);
    s->seenDocument = true;
    return;
  }
  if (std::strcmp(name, kNodeElement) != 0 || s->stack.size() > kMaxDepth) return stop(s);
  const char* key = nullptr;
  const char* value = nullptr;
  for (const XML_Char** a = attributes; *a != nullptr; a += 2) {
    if (std::strcmp(a[0], kKeyAttribute) == 0) key = a[1];
    else if (std::strcmp(a[0], kValueAttribute) == 0) value = a[1];
    else return stop(s);
  }
  Configuration_C* node = s->append(s->stack.back(), key, value);
  if (node == nullptr) return stop(s);
  s->stack.push_back(node);
}

void XMLCALL endElement(void* data, const XML_Char* name) {
  LoadState* s = static_cast<LoadState*>(data);
  if (std::strcmp(name, kNodeElement) == 0 && s->stack.size() > 1) s->stack.pop_back();
}

// Only white space may stand between elements.
void XMLCALL characterData(void* data, const XML_Char* text, int length) {
  LoadState* s = static_cast<LoadState*>(data);
  for (int i = 0; i < length; ++i) {
    char c = text[i];
    if (c != ' ' && c != '\t' && c != '\r' && c != '\n') return stop(s);
  }
}

// The whole file; false with missing set when there is none, with
// notRegular set when something else lies there (a FIFO would hold the open
// for ever).
bool readWhole(const std::string& path, std::string& out, bool* missing, bool* notRegular) {
  *missing = false;
  *notRegular = false;
  int fd = storedfile::open(path, O_RDONLY);
  if (fd < 0) {
    *missing = errno == ENOENT;
    *notRegular = errno == EINVAL;
    return false;
  }
  char buf[8192];
  ssize_t n;
  while ((n = read(fd, buf, sizeof buf)) > 0) {
    out.append(buf, static_cast<size_t>(n));
    if (out.size() > kMaxFileBytes) break;
  }
  close(fd);
  return n == 0 && out.size() <= kMaxFileBytes;
}

bool writeAll(int fd, const std::string& text) {
  size_t done = 0;
  while (done < text.size()) {
    ssize_t n = write(fd, text.data() + done, text.size() - done);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return false;
    done += static_cast<size_t>(n);
  }
  return true;
}

// The directory part of a path, "." when it has none.
std::string directoryOf(const std::string& path) {
  size_t slash = path.rfind('/');
  if (slash == std::string::npos) return ".";
  return slash == 0 ? "/" : path.substr(0, slash);
}

}  // namespace

XMLConfiguration_C::XMLConfiguration_C(const char* path) : path_(path != nullptr ? path : "") {}

XMLConfiguration_C* XMLConfiguration_C::Alloc(const char* path) {
  XMLConfiguration_C* node = new (std::nothrow) XMLConfiguration_C(path);
  if (node == nullptr) return nullptr;
  try {
    node->load();
  } catch (...) {
    delete node;
    throw;
  }
  return node;
}

void XMLConfiguration_C::load() {
  ConfigurationGuard_C guard;
  std::string text;
  bool missing = false, notRegular = false;
  if (!readWhole(path_, text, &missing, &notRegular)) {
    if (missing) return;
    if (notRegular) XML_THROW("configuration file is not a regular file");
    XML_THROW("configuration file cannot be read");
  }
  XML_Parser parser = XML_ParserCreate("UTF-8");
  if (parser == nullptr) KEST_THROW(MemAllocException_C, "XML parser allocation failed");
  LoadState state;
  state.append = [](Configuration_C* parent, const char* key, const char* value) {
    return AppendLoaded(parent, key, value);
  };
  state.parser = parser;
  state.stack.push_back(this);
  XML_SetUserData(parser, &state);
  XML_SetElementHandler(parser, startElement, endElement);
  XML_SetCharacterDataHandler(parser, characterData);
  loading_ = true;
  XML_Status status = XML_Parse(parser, text.data(), static_cast<int>(text.size()), XML_TRUE);
  loading_ = false;
  XML_ParserFree(parser);
  if (status != XML_STATUS_OK || state.failed || !state.seenDocument) {
    // Nothing of a damaged file is kept, so that no half tree is ever saved
    // over it.
    DropChildren();
    XML_THROW("configuration file is damaged");
  }
}

namespace {

void writeNode(std::string& out, Configuration_C* node, int depth) {
  out.append(static_cast<size_t>(2 * depth), ' ');
  out += "<node";
  char* key = node->GetKey();
  if (key != nullptr) {
    out += " key=\"";
    appendEscaped(out, key);
    out += '"';
  }
  node->ReturnText(key);
  char* value = node->GetContent();
  if (value != nullptr) {
    out += " value=\"";
    appendEscaped(out, value);
    out += '"';
  }
  node->ReturnText(value);
  Configuration_C* child = node->GetChild();
  if (child == nullptr) {
    out += "/>\n";
    return;
  }
  out += ">\n";
  for (; child != nullptr; child = child->GetNextSibling()) writeNode(out, child, depth + 1);
  out.append(static_cast<size_t>(2 * depth), ' ');
  out += "</node>\n";
}

}  // namespace

bool XMLConfiguration_C::Save() {
  ConfigurationGuard_C guard;
  std::string text = "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<configuration>\n";
  for (Configuration_C* child = GetChild(); child != nullptr; child = child->GetNextSibling()) {
    writeNode(text, child, 1);
  }
  text += "</configuration>\n";
  // A reader never sees a half-written file: the new text goes to a file of
  // its own, reaches the disk, and then replaces the old one in one step.
  const std::string temporary = path_ + ".new";
  unlink(temporary.c_str());
  int fd = open(temporary.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, kFileMode);
  if (fd < 0) return false;
  bool ok = fchmod(fd, kFileMode) == 0 && writeAll(fd, text) && fsync(fd) == 0;
  ok = close(fd) == 0 && ok;
  if (!ok || rename(temporary.c_str(), path_.c_str()) != 0) {
    unlink(temporary.c_str());
    return false;
  }
  int dir = open(directoryOf(path_).c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (dir >= 0) {
    fsync(dir);
    close(dir);
  }
  return true;
}

bool XMLConfiguration_C::Changed() {
  ConfigurationGuard_C guard;
  if (loading_) return true;
  return Save();
}
