// torvn-db: builds the event text database "torvnDB" from the service's
// message catalogs and the translation sources (event_db_source.h).
#include <strings.h>

#include <fstream>
#include <iostream>
#include <string>
#include <vector>

#include "event_db_source.h"
#include "lexicon_text.h"

namespace {

constexpr int kExitOk = 0;
constexpr int kExitFailed = 1;
constexpr int kExitUsage = 2;

const char kUsage[] =
    "usage: torvn-db DATABASE SOURCE...\n"
    "  builds DATABASE from the sources: a file whose name ends in .MSG is a\n"
    "  message catalog (English texts), any other a translation source\n"
    "  beginning with 'language TAG'\n";

int fail(const std::string& message) {
  std::cerr << "torvn-db: " << message << "\n";
  return kExitFailed;
}

bool isCatalog(const std::string& path) {
  return path.size() > 4 && strcasecmp(path.c_str() + path.size() - 4, ".MSG") == 0;
}

bool readSource(const std::string& path, std::vector<eventdb::EventText>& texts, std::string& error) {
  std::ifstream in(path, std::ios::binary);
  if (!in) {
    error = path + ": cannot be read";
    return false;
  }
  return isCatalog(path) ? eventdb::parseCatalog(in, path, texts, error)
                         : eventdb::parseTranslation(in, path, texts, error);
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 3) {
    std::cerr << kUsage;
    return kExitUsage;
  }
  const std::string output = argv[1];
  std::vector<eventdb::EventText> texts;
  std::string error;
  for (int i = 2; i < argc; ++i)
    if (!readSource(argv[i], texts, error)) return fail(error);
  LanguageDB_C db;
  std::vector<std::string> warnings;
  if (!eventdb::addTexts(texts, db, error, warnings)) return fail(error);
  for (const std::string& warning : warnings) std::cerr << "torvn-db: " << warning << "\n";
  if (!lexicontext::storeReplacing(db, output, error)) return fail(error);
  std::cout << output << ": " << texts.size() << " texts\n";
  return kExitOk;
}
