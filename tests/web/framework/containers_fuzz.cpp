// Random sequences of container operations, each checked against a plain
// model of what the container must hold, with allocation failures mixed in.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <vector>

#include "byval-array.h"
#include "container-alloc.h"
#include "exceptions.h"
#include "string-array.h"

namespace {

class Input {
 public:
  Input(const uint8_t* data, size_t size) : data_(data), size_(size) {}
  bool more() const { return pos_ < size_; }
  uint8_t byte() { return pos_ < size_ ? data_[pos_++] : 0; }
  long index() { return static_cast<long>(static_cast<int8_t>(byte())); }
  std::string text() {
    size_t length = byte() % 12;
    std::string out;
    for (size_t i = 0; i < length; ++i) out += static_cast<char>('a' + byte() % 26);
    return out;
  }

 private:
  const uint8_t* data_;
  size_t size_;
  size_t pos_ = 0;
};

void check(bool ok) {
  if (!ok) std::abort();
}

bool valid(long index, size_t count) { return index >= 0 && index < static_cast<long>(count); }

void stepStrings(Input& in, IndexedStringArray_C& list, std::vector<std::string>& model) {
  long i = in.index();
  switch (in.byte() % 7) {
    case 0: {
      std::string t = in.text();
      list.Insert(i, t.c_str(), t.size() + 1);
      model.insert(valid(i, model.size()) ? model.begin() + i : model.end(), t);
      break;
    }
    case 1:
      list.Remove(i);
      if (valid(i, model.size())) model.erase(model.begin() + i);
      break;
    case 2: {
      std::string t = in.text();
      list.Replace(i, t.c_str());
      if (valid(i, model.size())) model[i] = t;
      break;
    }
    case 3: {
      std::string t = in.text();
      unsigned long pos = in.byte() % 16;
      list.StrInsert(i, t.c_str(), pos, IndexedStringArray_C::kWholeText);
      if (valid(i, model.size())) model[i].insert(pos > model[i].size() ? model[i].size() : pos, t);
      break;
    }
    case 4: {
      unsigned long pos = in.byte() % 16;
      unsigned long n = in.byte() % 16;
      list.StrRemove(i, pos, n);
      if (valid(i, model.size()) && pos < model[i].size()) model[i].erase(pos, n);
      break;
    }
    case 5: {
      std::string t = in.text();
      list.StrCatBack(t.c_str(), IndexedStringArray_C::kWholeText);
      if (!model.empty()) model.back() += t;
      break;
    }
    default:
      if (valid(i, model.size())) list.InsertBack(list[i]);  // a copy of its own element
      if (valid(i, model.size())) model.push_back(model[i]);
      break;
  }
}

void stepValues(Input& in, ByValArray_TC<uint32_t>& array, std::vector<uint32_t>& model) {
  long i = in.index();
  uint32_t v = in.byte();
  switch (in.byte() % 4) {
    case 0:
      array.Insert(i, v);
      model.insert(valid(i, model.size()) ? model.begin() + i : model.end(), v);
      break;
    case 1:
      array.Remove(i);
      if (valid(i, model.size())) model.erase(model.begin() + i);
      break;
    case 2:
      array.Replace(i, v);
      if (valid(i, model.size())) model[i] = v;
      break;
    default:
      array.AllocTo(in.byte());
      break;
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  Input in(data, size);
  IndexedStringArray_C list(in.byte() % 32, in.byte() % 32, 1);
  ByValArray_TC<uint32_t> array(in.byte() % 32, in.byte() % 32);
  std::vector<std::string> strings;
  std::vector<uint32_t> values;
  while (in.more()) {
    // Each step makes one container call before its model changes, so a
    // failed allocation must leave container and model alike.
    KestFailNextAllocations(in.byte() % 8 == 0 ? 1 : 0);
    try {
      stepStrings(in, list, strings);
    } catch (const MemAllocException_C&) {
    }
    KestFailNextAllocations(in.byte() % 8 == 0 ? 1 : 0);
    try {
      stepValues(in, array, values);
    } catch (const MemAllocException_C&) {
    }
    KestFailNextAllocations(0);
    check(list.NumEntries() == static_cast<long>(strings.size()));
    for (long k = 0; k < list.NumEntries(); ++k) check(strings[k] == list[k] && list.Size(k) == strings[k].size() + 1);
    check(list.BytesUsed() <= list.BufferSize());
    check(array.NumEntries() == values.size());
    for (long k = 0; k < static_cast<long>(values.size()); ++k) check(array[k] == values[k]);
    check(array.BytesUsed() <= array.BufferSize());
  }
  return 0;
}
