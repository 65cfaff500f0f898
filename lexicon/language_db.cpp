/*
 * Keeps one text table per language in memory and moves them to and from a single database file.
 * Load reads only the headers and leaves the file open; tableOf reads a table on first use and
 * takes its slot from UNREAD to LOADED or DAMAGED under a mutex. slots_ owns the data, and known_
 * is a sorted index into it that must be rebuilt when slots come or go. The fallback search walks
 * that index, and Store brings the tables into memory before it rewrites the file they came from.
 */
#include "language_db.h"

#include <algorithm>
#include <cstring>

#include "db_format.h"
#include "le_io.h"

// The one instance that the static Global functions at the end work on.
LanguageDB_C g_ldbResources;

namespace {

constexpr uint64_t kFirstHeaderOffset = sizeof(LexiconFileStart);

}  // namespace

// The first header is read at the current position, each later one at the offset its predecessor
// holds in next. The record does not contain its own offset, so it is noted here.
bool LanguageHeader_C::Load(File_C* file, const LanguageHeader_C* previous) {
  if (file == nullptr) return false;
  if (previous == nullptr) {
    offset = file->Peek();
  } else {
    offset = previous->next;
    // Seek returns the position reached, so comparing it with the request catches errors as well
    // as offsets beyond 32 bits: 0x100000010 would land at 0x10 and is refused.
    if (file->SeekBegin(offset) != offset) return false;
  }
  LexiconHeaderRecord record;
  if (!le::readBytes(file, &record, sizeof record)) return false;
  next = le::getU64(record.next);
  table = le::getU64(record.table);
  decodeLanguage(record.language, language);
  return true;
}

bool LanguageHeader_C::Store(File_C* file) const {
  LexiconHeaderRecord record;
  le::putU64(record.next, next);
  le::putU64(record.table, table);
  encodeLanguage(language, record.language);
  return le::writeBytes(file, &record, sizeof record);
}

LanguageDB_C::LanguageDB_C() = default;

LanguageDB_C::LanguageDB_C(const LanguageDB_C& other) { copyFrom(other); }

LanguageDB_C& LanguageDB_C::operator=(const LanguageDB_C& other) {
  if (this != &other) {
    Unload();
    copyFrom(other);
  }
  return *this;
}

LanguageDB_C::~LanguageDB_C() = default;

// Expects an empty object. The copy gets no file of its own, so tables the source has not read yet
// are read now through the source; one that cannot be had becomes DAMAGED in the copy.
void LanguageDB_C::copyFrom(const LanguageDB_C& other) {
  for (const auto& [language, theirs] : other.slots_) {
    Slot& mine = slots_[language];
    mine.hasHeader = theirs.hasHeader;
    mine.header = theirs.header;
    if (const ResourceDB_C* table = other.tableOf(theirs)) {
      mine.table = *table;
      mine.state.store(LOADED);
    } else {
      mine.state.store(DAMAGED);
    }
  }
  reindex();
}

// The key order of slots_ gives the ascending sequence that the binary search in searchSlot relies
// on. The entries point at the slots in place, so none may be used after its slot is erased.
void LanguageDB_C::reindex() {
  known_.clear();
  for (const auto& entry : slots_) known_.push_back(Known{entry.first, &entry.second});
}

const LanguageDB_C::Slot* LanguageDB_C::searchSlot(const Language_C& language) const {
  auto at = std::lower_bound(known_.begin(), known_.end(), language,
                             [](const Known& known, const Language_C& wanted) { return known.language < wanted; });
  return at != known_.end() && at->language == language ? at->slot : nullptr;
}

bool LanguageDB_C::closeFile(bool result) {
  file_.reset();
  return result;
}

bool LanguageDB_C::OpenForRead(const char* path) {
  file_.reset(File_C::Alloc());
  if (!file_) return false;
  if (!file_->OpenRead(path, File_C::DOESNT_EXIST_FAIL, File_C::EXISTS_OPEN, File_C::ACCESS_READ,
                       File_C::SHARE_SHARED)) {
    return closeFile(false);
  }
  return true;
}

bool LanguageDB_C::Load(const char* path) {
  Unload();
  if (!OpenForRead(path) || !readHeaders()) {
    // Also discards slots filled before a bad header turned up, so a failed Load leaves the
    // database empty.
    Unload();
    return false;
  }
  return true;
}

// Reads the file start and every header; no table.
bool LanguageDB_C::readHeaders() {
  File_C* file = file_.get();
  LexiconFileStart start;
  if (!le::readBytes(file, &start, sizeof start)) return false;
  if (std::memcmp(start.marker, kLexiconMarker, sizeof kLexiconMarker) != 0) return false;
  uint32_t count = le::getU32(start.count);
  // More headers than the file can hold means damage; the bound also ends a
  // chain of headers that loops back on itself.
  uint64_t end = file->SeekEnd(0);
  if (end < kFirstHeaderOffset || file->SeekBegin(kFirstHeaderOffset) != kFirstHeaderOffset) return false;
  // Headers of 32 bytes follow the 8-byte start: a 100-byte file has room for (100 - 8) / 32 = 2,
  // so a count of 3 is refused.
  if (count > (end - kFirstHeaderOffset) / sizeof(LexiconHeaderRecord)) return false;
  LanguageHeader_C previous;
  for (uint32_t i = 0; i < count; ++i) {
    LanguageHeader_C header;
    if (!header.Load(file, i == 0 ? nullptr : &previous)) return false;
    // A chain that ends before the count is cut short.
    if (i + 1 < count && header.next == 0) return false;
    // A language that occurs twice keeps its last header, since both land in the same slot.
    Slot& slot = slots_[header.language];
    slot.hasHeader = true;
    slot.header = header;
    slot.state.store(UNREAD);
    slot.table.Unload();
    previous = header;
  }
  reindex();
  return true;
}

// tableOf calls this with fileMutex_ held, because the seek and the load share one file position.
bool LanguageDB_C::readTable(const Slot& slot, ResourceDB_C& into) const {
  if (!file_ || !file_->IsOpen()) return false;
  uint64_t at = slot.header.table;
  return file_->SeekBegin(at) == at && into.Load(file_.get());
}

const ResourceDB_C* LanguageDB_C::tableOf(const Slot& slot) const {
  // The acquire load pairs with the release store below: a thread that sees LOADED here also sees
  // the finished table and needs no lock.
  int state = slot.state.load(std::memory_order_acquire);
  if (state == LOADED) return &slot.table;
  if (state == DAMAGED || !slot.hasHeader) return nullptr;
  std::lock_guard<std::mutex> lock(fileMutex_);
  // Another thread may have read the table while this one waited for the lock.
  state = slot.state.load(std::memory_order_relaxed);
  if (state != UNREAD) return state == LOADED ? &slot.table : nullptr;
  // Without a file the table cannot be had now, but may be after a Load.
  if (!file_ || !file_->IsOpen()) return nullptr;
  bool read = readTable(slot, slot.table);
  // DAMAGED is remembered so that later look-ups do not read the same bad table again.
  slot.state.store(read ? LOADED : DAMAGED, std::memory_order_release);
  return read ? &slot.table : nullptr;
}

bool LanguageDB_C::GetResourceDB(const Language_C& language, const ResourceDB_C*& table) const {
  const Slot* slot = slotOf(language);
  if (slot == nullptr) return false;
  table = tableOf(*slot);
  return table != nullptr;
}

const ResourceDB_C& LanguageDB_C::operator[](const Language_C& language) const {
  const ResourceDB_C* table = nullptr;
  if (!GetResourceDB(language, table)) throw ResourceError{ResourceError::NO_LANGUAGE};
  return *table;
}

const LangRes_C* LanguageDB_C::findText(const Language_C& language, const ResourceID_C& id, int& error) const {
  const ResourceDB_C* table = nullptr;
  if (!GetResourceDB(language, table)) {
    error = ResourceError::NO_LANGUAGE;
    return nullptr;
  }
  const LangRes_C* text = table->Find(id);
  if (text == nullptr) error = ResourceError::NO_TEXT;
  return text;
}

// The languages one look-up has tried; a short chain needs no allocation.
class LanguageDB_C::TriedLanguages {
 public:
  void add(const Language_C& language) {
    if (count_ < kInline) {
      inline_[count_++] = language;
    } else {
      more_.push_back(language);
    }
  }
  bool has(const Language_C& language) const {
    return std::find(inline_, inline_ + count_, language) != inline_ + count_ ||
           std::find(more_.begin(), more_.end(), language) != more_.end();
  }

 private:
  static constexpr size_t kInline = 8;
  Language_C inline_[kInline];
  size_t count_ = 0;
  std::vector<Language_C> more_;
};

// Each step moves to the closest language not yet tried, so the chain ends
// after each known language at most once, at the latest at en-US.
const LangRes_C& LanguageDB_C::GetFallbackResource(const Language_C& language, const ResourceID_C& id) const {
  const Language_C englishUS;
  TriedLanguages tried;
  Language_C current = language;
  current.Restore();
  for (;;) {
    int error = 0;
    if (const LangRes_C* text = findText(current, id, error)) return *text;
    tried.add(current);
    // The error thrown is the one from the last language tried, not from the language asked for.
    if (current == englishUS) throw ResourceError{error};
    Language_C next = closestUntried(current, tried);
    // closestUntried returns its argument when no candidate is left, so equality means the chain
    // is exhausted.
    if (next == current) throw ResourceError{error};
    current = next;
  }
}

// Goes from the strictest level to the loosest, so the nearest relative wins; within a level the
// order of known_ decides. With codes 3 and 4 all 0, de-AT first matches de-DE at level 4, where
// the country is ignored, and en-US only at level 12.
Language_C LanguageDB_C::closestUntried(const Language_C& language, const TriedLanguages& tried) const {
  Language_C level = language;
  level.Restore();
  while (level.Fallback()) {
    for (const Known& known : known_) {
      const Language_C& candidate = known.language;
      if (!level.DegradedMatch(candidate) || candidate == language) continue;
      if (tried.has(candidate)) continue;
      return candidate;
    }
  }
  return language;
}

Language_C LanguageDB_C::FindClosestLang(const Language_C& language) const { return closestUntried(language, TriedLanguages()); }

bool LanguageDB_C::AddResource(Language_C language, const ResourceID_C& id, const LangRes_C& text) {
  language.Restore();
  auto [it, added] = slots_.try_emplace(language);
  Slot& slot = it->second;
  if (added) reindex();
  // For a known language tableOf first brings in the stored table, so the new text joins the old
  // ones. If that table cannot be had, the slot starts again from an empty one.
  if (added || tableOf(slot) == nullptr) {
    slot.table.Unload();
    slot.state.store(LOADED);
  }
  return slot.table.AddResource(id, text);
}

bool LanguageDB_C::AddString(Language_C language, const ResourceID_C& id, const std::string& text) {
  return AddResource(language, id, LangRes_C(text));
}

bool LanguageDB_C::Store(const char* path) {
  // 1. Every table must be in memory before the file it comes from is closed.
  // One that cannot be read fails this Store, before anything is written;
  // every other table is read first, so nothing readable is lost when the
  // file is closed. A later Store then writes what could be read.
  if (file_) {
    bool whole = true;
    // tableOf stands before the && so that it runs for each slot even after one has failed.
    for (const auto& entry : slots_) whole = tableOf(entry.second) != nullptr && whole;
    if (!whole) return closeFile(false);
    file_->Close();
  } else {
    file_.reset(File_C::Alloc());
    if (!file_) return false;
  }
  // 2. Write from empty.
  if (!file_->OpenTrunc(path, File_C::DOESNT_EXIST_CREATE, File_C::EXISTS_TRUNCATE, File_C::ACCESS_READWRITE,
                        File_C::SHARE_EXCLUSIVE)) {
    return closeFile(false);
  }
  if (!writeAll()) return closeFile(false);
  // 3. Languages not written (tables that could not be had) are gone from
  // the new file, so their old headers must go too.
  for (auto it = slots_.begin(); it != slots_.end();) {
    it = it->second.state.load() == LOADED ? std::next(it) : slots_.erase(it);
  }
  reindex();
  closeFile(true);
  // Tables not yet used are in memory by now, but the result still depends on the finished file
  // opening for reading.
  return OpenForRead(path);
}

// Writes the file start, then each loaded language's header and table; a
// header's next offset is filled in once the following header's place is
// known, and the last header is rewritten with next 0.
bool LanguageDB_C::writeAll() {
  File_C* file = file_.get();
  uint32_t count = 0;
  for (const auto& entry : slots_) count += entry.second.state.load() == LOADED ? 1 : 0;
  LexiconFileStart start;
  std::memcpy(start.marker, kLexiconMarker, sizeof kLexiconMarker);
  le::putU32(start.count, count);
  if (!le::writeBytes(file, &start, sizeof start)) return false;
  LanguageHeader_C* previous = nullptr;
  for (auto& entry : slots_) {
    Slot& slot = entry.second;
    if (slot.state.load() != LOADED) continue;
    // With the first header at 8 its table starts at 40; holding one text of 5 bytes it takes 4 +
    // 8 + 5 = 17 bytes, so the second header lies at 57.
    uint64_t at = file->Peek();
    // Peek gives 0 on an error, and no header can lie before byte 8.
    if (at < kFirstHeaderOffset) return false;
    if (previous != nullptr) {
      previous->next = at;
      if (file->SeekBegin(previous->offset) != previous->offset || !previous->Store(file)) return false;
      if (file->SeekBegin(at) != at) return false;
    }
    LanguageHeader_C header;
    header.offset = at;
    header.language = entry.first;
    // This first write reserves the header's 32 bytes; the final content follows once the next
    // header's place is known, or after the loop.
    if (!header.Store(file)) return false;
    header.table = file->Peek();
    if (header.table != at + sizeof(LexiconHeaderRecord) || !slot.table.Store(file)) return false;
    slot.header = header;
    slot.hasHeader = true;
    // Points into the slot, because the local header ends with this round of the loop.
    previous = &slot.header;
  }
  if (previous != nullptr) {
    previous->next = 0;
    if (file->SeekBegin(previous->offset) != previous->offset || !previous->Store(file)) return false;
  }
  return true;
}

bool LanguageDB_C::Unload() {
  file_.reset();
  known_.clear();
  slots_.clear();
  return true;
}

std::vector<Language_C> LanguageDB_C::Languages() const {
  std::vector<Language_C> languages;
  for (const auto& entry : slots_) languages.push_back(entry.first);
  return languages;
}

std::vector<LanguageHeader_C> LanguageDB_C::Headers() const {
  std::vector<LanguageHeader_C> headers;
  // Languages added only in memory have no header and are left out until a Store writes them.
  for (const auto& entry : slots_) {
    if (entry.second.hasHeader) headers.push_back(entry.second.header);
  }
  return headers;
}

bool LanguageDB_C::LoadGlobalDatabase(const char* path) { return g_ldbResources.Load(path); }
bool LanguageDB_C::StoreGlobalDatabase(const char* path) { return g_ldbResources.Store(path); }
bool LanguageDB_C::UnloadGlobalDatabase() { return g_ldbResources.Unload(); }

const LangRes_C& LanguageDB_C::GetGlobalResource(const Language_C& language, const ResourceID_C& id) {
  return g_ldbResources.GetResource(language, id);
}

bool LanguageDB_C::AddGlobalResource(Language_C language, const ResourceID_C& id, const LangRes_C& text) {
  return g_ldbResources.AddResource(language, id, text);
}

bool LanguageDB_C::AddGlobalString(Language_C language, const ResourceID_C& id, const std::string& text) {
  return g_ldbResources.AddString(language, id, text);
}
