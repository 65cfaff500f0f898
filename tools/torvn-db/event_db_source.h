// The sources of the event text database "torvnDB": the service's message
// catalogs, which give the English (United States) texts, and one
// translation source per further language:
//
//   # German texts of the service's events.
//   language de-DE
//   TORVN.MSG 74 Der Dienst wurde gestartet.
//   KYRRIN.MSG 2 Controller %1 wurde gestartet.
//
// After its one "language" line a translation source holds one text a
// line: the catalog's file name, the message number and the text up to the
// end of the line, separated by one blank each; '#' lines and blank lines
// are ignored, a CR before the line end is dropped. A catalog is a file of
// "<number> <text>" lines, read as the service reads it; its file name is
// the catalog's name. Every text becomes the database's resource of its
// catalog and number (platform/journex/event_catalogs.h).
#pragma once

#include <cstdint>
#include <iosfwd>
#include <string>
#include <vector>

#include "language_db.h"

namespace eventdb {

struct EventText {
  Language_C language;
  uint32_t resource = 0;
  std::string text;
  std::string where;  // "file:line"
};

// Appends the catalog's texts in English (United States); false with
// "name:line: why" on the first line that cannot be used.
bool parseCatalog(std::istream& in, const std::string& name, std::vector<EventText>& texts, std::string& error);
// Appends a translation source's texts.
bool parseTranslation(std::istream& in, const std::string& name, std::vector<EventText>& texts, std::string& error);
// Adds the texts to the database; false on a text given twice. A
// translation of a message that no catalog holds (left behind when the
// catalog changed) is left out, with a line in warnings.
bool addTexts(const std::vector<EventText>& texts, LanguageDB_C& db, std::string& error,
              std::vector<std::string>& warnings);

}  // namespace eventdb
