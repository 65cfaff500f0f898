#include "message_catalog.h"

#include <strings.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>

#include "byte_fields.h"
#include "service_status.h"

namespace {

constexpr size_t kReadPieceBytes = 256;
constexpr size_t kMaxLineBytes = 64 * 1024;  // a longer line is refused

struct MessageCatalogEntry {
  int32_t number;
  std::string text;
};

struct Catalog {
  bool used = false;
  std::string path;
  std::vector<MessageCatalogEntry> rows;
};

Catalog gCatalogs[kMaxCatalogs];
int gLoaded = 0;
const char kEmpty[] = "";

// Reads a whole line of any length in pieces, so that a line longer than a
// piece is kept whole instead of running over the piece.
bool readLine(std::FILE* f, std::string* line, bool* tooLong) {
  line->clear();
  char piece[kReadPieceBytes];
  bool any = false;
  while (std::fgets(piece, sizeof piece, f) != nullptr) {
    any = true;
    size_t n = std::strlen(piece);
    if (line->size() + n > kMaxLineBytes) *tooLong = true;
    else line->append(piece, n);
    if (n > 0 && piece[n - 1] == '\n') break;
  }
  return any;
}

// "<decimal number> <text>"; a line without a blank after the number has an
// empty text. False when the line does not begin with a number.
bool parseLine(std::string line, MessageCatalogEntry* row) {
  while (!line.empty() && (line.back() == '\n' || line.back() == '\r')) line.pop_back();
  const char* s = line.c_str();
  char* end = nullptr;
  errno = 0;
  long n = std::strtol(s, &end, 10);
  if (end == s || errno != 0 || n < INT32_MIN || n > INT32_MAX) return false;
  row->number = static_cast<int32_t>(n);
  if (*end == ' ') ++end;
  row->text = end;
  return true;
}

Catalog* catalogOf(int number) {
  if (number < 1 || number > kMaxCatalogs || !gCatalogs[number - 1].used) return nullptr;
  return &gCatalogs[number - 1];
}

std::string parameterText(const EVMSG& e, uint32_t i) {
  const size_t pairAt = i * 8;
  if (pairAt + 8 > sizeof e.parameters) return "";
  uint32_t kind = bytes::getU32(e.parameters, pairAt);
  uint32_t value = bytes::getU32(e.parameters, pairAt + 4);
  char buf[32];
  switch (kind) {
    case kParamCharacter:
      std::snprintf(buf, sizeof buf, "%c", static_cast<char>(value));
      return buf;
    case kParamUnsigned:
      std::snprintf(buf, sizeof buf, "%u", value);
      return buf;
    case kParamSigned:
      std::snprintf(buf, sizeof buf, "%d", static_cast<int32_t>(value));
      return buf;
    default: {
      if (value >= sizeof e.parameters) return "";
      const char* t = reinterpret_cast<const char*>(e.parameters) + value;
      return std::string(t, strnlen(t, sizeof e.parameters - value));
    }
  }
}

}  // namespace

int LoadMessageCatalog(const std::string& path) {
  if (FindMessageCatalog(path) > 0) return 0;
  if (gLoaded >= kMaxCatalogs) return -1;
  std::FILE* f = std::fopen(path.c_str(), "r");
  if (f == nullptr) return -1;
  std::vector<MessageCatalogEntry> rows;
  std::string line;
  bool tooLong = false;
  bool bad = false;
  while (readLine(f, &line, &tooLong)) {
    if (line.empty() || line[0] == '\n') continue;  // a lone line feed is no message
    MessageCatalogEntry row;
    if (tooLong || !parseLine(line, &row)) {
      bad = true;
      break;
    }
    rows.push_back(std::move(row));
  }
  std::fclose(f);
  if (bad || rows.empty()) return -1;
  for (int i = 0; i < kMaxCatalogs; ++i) {
    if (gCatalogs[i].used) continue;
    gCatalogs[i].used = true;
    gCatalogs[i].path = path;
    gCatalogs[i].rows = std::move(rows);
    ++gLoaded;
    return i + 1;
  }
  return -1;
}

uint32_t LoadMessageCatalogs(const std::string& directory, const std::string& serviceCatalog,
                             const std::vector<std::string>& familyCatalogs) {
  const std::string servicePath = directory + serviceCatalog;
  bool serviceLoaded = false;
  for (const std::string& name : familyCatalogs) {
    const std::string path = directory + name;
    if (LoadMessageCatalog(path) < 0) return svcstatus::kLogOpen;
    if (strcasecmp(path.c_str(), servicePath.c_str()) == 0) serviceLoaded = true;
  }
  if (!serviceLoaded && LoadMessageCatalog(servicePath) < 0) return svcstatus::kLogOpen;
  return svcstatus::kOk;
}

int FindMessageCatalog(const std::string& path) {
  for (int i = 0; i < kMaxCatalogs; ++i)
    if (gCatalogs[i].used && strcasecmp(gCatalogs[i].path.c_str(), path.c_str()) == 0) return i + 1;
  return -1;
}

const char* LookupCatalogText(int catalog, int32_t messageNumber) {
  const Catalog* c = catalogOf(catalog);
  if (c == nullptr) return kEmpty;
  for (const MessageCatalogEntry& row : c->rows)
    if (row.number == messageNumber) return row.text.c_str();
  return kEmpty;
}

void FreeMessageCatalog(int catalog) {
  Catalog* c = catalogOf(catalog);
  if (c == nullptr) return;
  *c = Catalog{};
  --gLoaded;
}

void FreeMessageCatalogs() {
  for (int i = 1; i <= kMaxCatalogs; ++i) FreeMessageCatalog(i);
}

int LoadedCatalogCount() { return gLoaded; }

void ExpandMessageText(const char* text, char* out, size_t outSize, size_t* outLength,
                       const std::vector<std::string>& parameters) {
  if (outSize == 0) {
    *outLength = 0;
    return;
  }
  size_t n = 0;
  auto put = [&](char c) {
    if (n + 1 < outSize) out[n++] = c;
  };
  for (const char* p = text; *p != '\0'; ++p) {
    if (*p == '%' && p[1] >= '1' && p[1] <= '9') {
      size_t i = static_cast<size_t>(p[1] - '1');
      if (i < parameters.size())
        for (char c : parameters[i]) put(c);
      ++p;
    } else if (*p == '\r') {
      put('\r');
      put('\n');
    } else {
      put(*p);
    }
  }
  out[n] = '\0';
  *outLength = n + 1;
}

std::vector<std::string> EventParameterTexts(const EVMSG& event) {
  std::vector<std::string> texts;
  const uint32_t count = event.parameterCount < 9 ? event.parameterCount : 9;
  for (uint32_t i = 0; i < count; ++i) texts.push_back(parameterText(event, i));
  return texts;
}

std::string ServiceEventText(const std::string& directory, const EVMSG& event) {
  char name[17];
  std::memcpy(name, event.catalog, 16);
  name[16] = '\0';
  int catalog = FindMessageCatalog(directory + name);
  char out[1024];
  size_t length = 0;
  ExpandMessageText(LookupCatalogText(catalog, static_cast<int32_t>(event.messageNumber)), out, sizeof out, &length,
                    EventParameterTexts(event));
  return out;
}
