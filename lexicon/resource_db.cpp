#include "resource_db.h"

#include <algorithm>

#include "file.h"
#include "language.h"
#include "le_io.h"

namespace {

// Texts are read in pieces of at most this many bytes, so that a damaged
// length costs no more memory than the file really holds.
constexpr uint32_t kReadPiece = 64 * 1024;
// Smallest index: 2^kMinIndexBits slots.
constexpr uint32_t kMinIndexBits = 4;

bool readText(File_C* file, uint32_t length, std::string& text) {
  text.clear();
  while (text.size() < length) {
    size_t have = text.size();
    uint32_t piece = std::min<uint32_t>(kReadPiece, length - static_cast<uint32_t>(have));
    text.resize(have + piece);
    if (!le::readBytes(file, &text[have], piece)) return false;
  }
  return true;
}

bool byId(const ResourceDB_C::Entry& a, const ResourceDB_C::Entry& b) {
  return static_cast<unsigned>(a.first) < static_cast<unsigned>(b.first);
}

}  // namespace

bool ResourceID_C::Load(File_C* file) { return le::readU32(file, id_); }

bool ResourceID_C::Store(File_C* file) const { return le::writeU32(file, id_); }

bool LangRes_C::Load(File_C* file) {
  uint32_t length = 0;
  if (!le::readU32(file, length)) {
    text_.clear();
    return false;
  }
  if (!readText(file, length, text_)) {
    text_.clear();
    return false;
  }
  return true;
}

bool LangRes_C::Store(File_C* file) const {
  if (text_.size() > 0xFFFFFFFFu) return false;
  return le::writeU32(file, static_cast<uint32_t>(text_.size())) &&
         (text_.empty() || le::writeBytes(file, text_.data(), text_.size()));
}

bool ResourceDB_C::Load(File_C* file) {
  Unload();
  uint32_t count = 0;
  if (!le::readU32(file, count)) return false;
  std::vector<Entry> read;
  for (uint32_t i = 0; i < count; ++i) {
    Entry entry;
    if (!entry.first.Load(file) || !entry.second.Load(file)) return false;
    read.push_back(std::move(entry));
  }
  // Files are written ascending; anything else is sorted, and of a repeated
  // identifier the one read last is kept.
  std::stable_sort(read.begin(), read.end(), byId);
  for (size_t i = 0; i < read.size(); ++i) {
    bool repeatedLater = i + 1 < read.size() && !byId(read[i], read[i + 1]);
    if (!repeatedLater) entries_.push_back(std::move(read[i]));
  }
  rebuildIndex();
  return true;
}

bool ResourceDB_C::Store(File_C* file) const {
  if (!le::writeU32(file, static_cast<uint32_t>(entries_.size()))) return false;
  for (const Entry& entry : entries_) {
    if (!entry.first.Store(file) || !entry.second.Store(file)) return false;
  }
  return true;
}

void ResourceDB_C::Unload() {
  entries_.clear();
  index_.clear();
  indexShift_ = 32;
}

const LangRes_C& ResourceDB_C::operator[](const ResourceID_C& id) const {
  const LangRes_C* text = Find(id);
  if (text == nullptr) throw ResourceError{ResourceError::NO_TEXT};
  return *text;
}

bool ResourceDB_C::AddResource(const ResourceID_C& id, const LangRes_C& text) {
  auto at = std::lower_bound(entries_.begin(), entries_.end(), Entry(id, LangRes_C()), byId);
  if (at != entries_.end() && static_cast<unsigned>(at->first) == static_cast<unsigned>(id)) {
    at->second = text;
    return true;
  }
  bool appended = at == entries_.end();
  entries_.insert(at, Entry(id, text));
  // An index at most half full keeps probe runs short.
  if (appended && entries_.size() * 2 <= index_.size()) {
    indexEntry(static_cast<uint32_t>(entries_.size() - 1));
  } else {
    rebuildIndex();
  }
  return true;
}

void ResourceDB_C::rebuildIndex() {
  uint32_t slots = 1u << kMinIndexBits;
  uint32_t shift = 32 - kMinIndexBits;
  while (slots < entries_.size() * 2) {
    slots *= 2;
    shift -= 1;
  }
  index_.assign(slots, Slot{0, kEmptySlot});
  indexShift_ = shift;
  for (uint32_t i = 0; i < entries_.size(); ++i) indexEntry(i);
}

void ResourceDB_C::indexEntry(uint32_t position) {
  uint32_t key = entries_[position].first;
  uint32_t mask = static_cast<uint32_t>(index_.size() - 1);
  uint32_t at = (key * kHashMultiplier) >> indexShift_;
  while (index_[at].position != kEmptySlot) at = (at + 1) & mask;
  index_[at] = Slot{key, position};
}
