// Feeds arbitrary bytes to LanguageDB_C::Load as a database file, then reads
// every table it names and looks texts up through the fallback chain.
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "language_db.h"

namespace {

std::string scratchPath() {
  const char* tmp = std::getenv("TMPDIR");
  return std::string(tmp != nullptr ? tmp : "/tmp") + "/lexicon-fuzz-" + std::to_string(getpid()) + ".db";
}

void writeFile(const std::string& path, const uint8_t* data, size_t size) {
  FILE* out = std::fopen(path.c_str(), "wb");
  if (out == nullptr) std::abort();
  if (size > 0 && std::fwrite(data, 1, size, out) != size) std::abort();
  std::fclose(out);
}

void lookUp(const LanguageDB_C& db, const Language_C& language, unsigned id) {
  try {
    const LangRes_C& text = db.GetResource(language, id);
    volatile size_t touched = 0;
    for (size_t i = 0; i < text.size(); ++i) touched = touched + static_cast<unsigned char>(text[i]);
  } catch (const ResourceError&) {
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static const std::string path = scratchPath();
  writeFile(path, data, size);
  LanguageDB_C db;
  if (db.Load(path.c_str())) {
    for (const Language_C& language : db.Languages()) {
      const ResourceDB_C* table = nullptr;
      if (!db.GetResourceDB(language, table)) continue;
      for (const auto& entry : *table) lookUp(db, language, entry.first);
      lookUp(db, language, 0xFFFFFFFFu);
    }
    lookUp(db, Language_C("de", "AT"), 1);
    lookUp(db, Language_C("fr", "CA"), 2);
    LanguageDB_C copy(db);
    lookUp(copy, Language_C(), 1);
  }
  unlink(path.c_str());
  return 0;
}
