#include "message_catalog.h"

#include <fcntl.h>
#include <strings.h>
#include <unistd.h>

#include <cstdio>
#include <cstring>
#include <fstream>

#include "service_status.h"
#include "stored_file.h"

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

Catalog* catalogOf(int number) {
  if (number < 1 || number > kMaxCatalogs || !gCatalogs[number - 1].used) return nullptr;
  return &gCatalogs[number - 1];
}

}  // namespace

int LoadMessageCatalog(const std::string& path) {
  if (FindMessageCatalog(path) > 0) return 0;
  if (gLoaded >= kMaxCatalogs) return -1;
  const int fd = storedfile::open(path, O_RDONLY);
  std::FILE* f = fd >= 0 ? ::fdopen(fd, "r") : nullptr;
  if (f == nullptr) {
    if (fd >= 0) ::close(fd);
    return -1;
  }
  std::vector<MessageCatalogEntry> rows;
  std::string line;
  bool tooLong = false;
  bool bad = false;
  while (readLine(f, &line, &tooLong)) {
    if (line.empty() || line[0] == '\n') continue;  // a lone line feed is no message
    MessageCatalogEntry row;
    if (tooLong || !ParseCatalogLine(line, &row.number, &row.text)) {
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

std::vector<std::string> EventParameterTexts(const EVMSG& event) {
  return MessageParameterTexts(event.parameters, sizeof event.parameters, event.parameterCount);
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
