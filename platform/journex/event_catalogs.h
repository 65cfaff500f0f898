// The service's message catalogs as the event text database knows them: each
// catalog has a fixed number, and the text of message m of catalog c is the
// database's resource c x 1000000 + m. The database builder and the event
// texts use this one table, so a database built from the catalogs and the
// events that name them always meet.
#pragma once

#include <cstddef>
#include <cstdint>

namespace journex {

// Resource numbers of one catalog: base = number x kCatalogSpan.
constexpr uint32_t kCatalogSpan = 1000000;

struct EventCatalog_S {
  const char* name;  // as events carry it ("TORVN.MSG")
  uint32_t number;
};

// Every catalog the database holds, in the order of their numbers.
extern const EventCatalog_S kEventCatalogs[];
extern const size_t kEventCatalogCount;

// The catalog's number (names compare without regard to case), or 0 when
// the catalog is not one of the table's.
uint32_t CatalogNumber(const char* name);
// The resource of message m of the catalog numbered c; false when c is 0 or
// m lies outside the catalog's span.
bool ResourceOfMessage(uint32_t catalog, int64_t message, uint32_t& resource);

}  // namespace journex
