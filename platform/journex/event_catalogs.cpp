/*
 * Maps a catalog name to its fixed number by a linear search of a small table, and turns that
 * number plus a message number into one database resource.
 */
#include "event_catalogs.h"

#include <strings.h>

namespace journex {

const EventCatalog_S kEventCatalogs[] = {
    {"TORVN.MSG", 1},
    {"GKM.MSG", 2},
    {"KYRRIN.MSG", 3},
};
const size_t kEventCatalogCount = sizeof kEventCatalogs / sizeof kEventCatalogs[0];

uint32_t CatalogNumber(const char* name) {
  if (name == nullptr) return 0;
  for (const EventCatalog_S& catalog : kEventCatalogs)
    if (strcasecmp(catalog.name, name) == 0) return catalog.number;
  return 0;
}

bool ResourceOfMessage(uint32_t catalog, int64_t message, uint32_t& resource) {
  if (catalog == 0 || message < 0 || message >= kCatalogSpan) return false;
  // Message 512 of catalog 3 becomes resource 3000512.
  resource = catalog * kCatalogSpan + static_cast<uint32_t>(message);
  return true;
}

}  // namespace journex
