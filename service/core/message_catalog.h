// Numbered message catalogs: text files of lines "<number> <text>" in the
// start directory, at most 10 loaded at once, found again by path (without
// regard to case) and looked up by number.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "message_text.h"
#include "service_event_record.h"

constexpr int kMaxCatalogs = 10;

// 0, or 0x90007 when a catalog fails to load. Loads every family catalog
// (directory + name) and then the service catalog unless it was among them.
uint32_t LoadMessageCatalogs(const std::string& directory, const std::string& serviceCatalog,
                             const std::vector<std::string>& familyCatalogs);
// Catalog number 1..10; 0 when already loaded; -1 when 10 are loaded, the
// file cannot be opened, holds no counted line or a line does not parse.
int LoadMessageCatalog(const std::string& path);
int FindMessageCatalog(const std::string& path);
// The text, or "" when the number is absent.
const char* LookupCatalogText(int catalog, int32_t messageNumber);
void FreeMessageCatalog(int catalog);
void FreeMessageCatalogs();
int LoadedCatalogCount();

// The parameters of a service event as texts, in order.
std::vector<std::string> EventParameterTexts(const EVMSG& event);
// The expanded text of a service event from the loaded catalogs.
std::string ServiceEventText(const std::string& directory, const EVMSG& event);
