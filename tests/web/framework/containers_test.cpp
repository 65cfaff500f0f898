#include <gtest/gtest.h>

#include <cerrno>
#include <climits>
#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "byref-array.h"
#include "byval-array.h"
#include "container-alloc.h"
#include "exceptions.h"
#include "ptr-array.h"

namespace {

// A 20-byte record, the size of a request's form-variable entry.
struct Record20 {
  uint32_t words[5];
};
static_assert(sizeof(Record20) == 20, "record of 20 bytes");

template <typename ARRAY_T>
std::vector<uint32_t> contents(ARRAY_T& array) {
  std::vector<uint32_t> out;
  for (long i = 0; i < static_cast<long>(array.NumEntries()); ++i) out.push_back(array[i]);
  return out;
}

ByValArray_TC<uint32_t> arrayOf(std::vector<uint32_t> values) {
  ByValArray_TC<uint32_t> array(0, 4);
  for (uint32_t v : values) array.InsertBack(v);
  return array;
}

// Expects fn to throw MemAllocException_C with the site's texts.
template <typename FN>
void expectAllocFailure(FN fn, const char* message, const char* source, unsigned long line, int osError) {
  try {
    fn();
    ADD_FAILURE() << "nothing thrown";
  } catch (const MemAllocException_C& e) {
    EXPECT_STREQ(e.Reason_P(), message);
    EXPECT_STREQ(e.SourceFile_P(), source);
    EXPECT_EQ(e.SourceLineNum(), line);
    EXPECT_EQ(e.OsErrorCode(), static_cast<unsigned long>(osError));
    if (osError == ENOMEM) {
      EXPECT_NE(std::string(e.SourceAddr_P()).find("AllocTo"), std::string::npos) << e.SourceAddr_P();
    }
  }
}

TEST(ElementArrays, GrowthStepIsWholeElementsAndAtLeastOne) {
  struct Case {
    const char* what;
    unsigned long requested;
    uint32_t elementBytes;
    uint32_t expected;
  };
  const uint32_t ptr = sizeof(void*);
  const Case cases[] = {
      {"pointer, 0 bytes", 0, ptr, ptr},     {"pointer, 5 bytes", 5, ptr, 2 * ptr > 8 ? ptr : 8},
      {"record, 160 bytes", 160, 20, 160},   {"record, 161 bytes", 161, 20, 180},
      {"record, 0 bytes", 0, 20, 20},        {"record, 1 byte", 1, 20, 20},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    if (c.elementBytes == 20) {
      ByRefArray_TC<Record20> array(0, 0);
      EXPECT_EQ(array.SetGrowBy(c.requested), c.expected);
    } else {
      PtrArray_C array(0, 0);
      EXPECT_EQ(array.SetGrowBy(c.requested), c.expected);
    }
  }
}

TEST(ElementArrays, EmptyArrayAllocatesOneStepAtFirstInsertion) {
  const uint32_t ptr = sizeof(void*);
  PtrArray_C array(0, 4);
  EXPECT_EQ(array.BufferSize(), 0u);
  int a = 0;
  int b = 0;
  EXPECT_EQ(array.InsertBack(&a), 1);
  EXPECT_EQ(array.BufferSize(), ptr);
  EXPECT_EQ(array.InsertBack(&b), 1);
  EXPECT_EQ(array.BufferSize(), 2 * ptr);
  EXPECT_EQ(array.BytesUsed(), 2 * ptr);
  EXPECT_EQ(array.BytesAvailable(), 0u);

  ByValArray_TC<uint32_t> session(32, 32);  // a holder's initial block
  EXPECT_EQ(session.BufferSize(), 32u);
}

TEST(ElementArrays, InsertionAtEveryPosition) {
  struct Case {
    const char* what;
    long index;
    std::vector<uint32_t> expected;
  };
  const Case cases[] = {
      {"front", 0, {9, 1, 2, 3}},      {"middle", 1, {1, 9, 2, 3}},      {"before last", 2, {1, 2, 9, 3}},
      {"at count", 3, {1, 2, 3, 9}},   {"count + 5", 8, {1, 2, 3, 9}},   {"negative", -1, {1, 2, 3, 9}},
      {"far negative", LONG_MIN, {1, 2, 3, 9}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    auto array = arrayOf({1, 2, 3});
    EXPECT_EQ(array.Insert(c.index, 9), 1);
    EXPECT_EQ(contents(array), c.expected);
  }
  auto array = arrayOf({1, 2});
  array.InsertFront(0);
  array.InsertBack(3);
  EXPECT_EQ(contents(array), (std::vector<uint32_t>{0, 1, 2, 3}));
}

TEST(ElementArrays, RemovalAndReplacement) {
  struct Case {
    const char* what;
    bool replace;
    long index;
    int result;
    std::vector<uint32_t> expected;
  };
  const Case cases[] = {
      {"remove front", false, 0, 1, {2, 3}},       {"remove middle", false, 1, 1, {1, 3}},
      {"remove back", false, 2, 1, {1, 2}},        {"remove at count", false, 3, 0, {1, 2, 3}},
      {"remove negative", false, -1, 0, {1, 2, 3}}, {"replace middle", true, 1, 1, {1, 7, 3}},
      {"replace at count", true, 3, 0, {1, 2, 3}},  {"replace negative", true, -1, 0, {1, 2, 3}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    auto array = arrayOf({1, 2, 3});
    EXPECT_EQ(c.replace ? array.Replace(c.index, 7) : array.Remove(c.index), c.result);
    EXPECT_EQ(contents(array), c.expected);
  }
  auto empty = arrayOf({});
  EXPECT_EQ(empty.RemoveBack(), 0);
  EXPECT_EQ(empty.LastIndex(), -1);
  EXPECT_TRUE(empty.IsEmpty());
}

TEST(ElementArrays, RemoveAllKeepsTheBlockForReuse) {
  auto array = arrayOf({1, 2, 3, 4});
  uint32_t size = array.BufferSize();
  array.RemoveAll();
  EXPECT_EQ(array.NumEntries(), 0u);
  EXPECT_EQ(array.BufferSize(), size);
  KestFailNextAllocations(1);  // any allocation now would throw
  EXPECT_EQ(array.InsertBack(5), 1);
  KestFailNextAllocations(0);
  EXPECT_EQ(contents(array), (std::vector<uint32_t>{5}));
}

TEST(ElementArrays, AllocToNeverDropsElements) {
  auto empty = arrayOf({1});
  empty.RemoveAll();
  EXPECT_EQ(empty.AllocTo(0), 0u);
  EXPECT_EQ(empty.BufferSize(), 0u);

  ByValArray_TC<uint32_t> array(64, 8);
  for (uint32_t v : {1, 2, 3}) array.InsertBack(v);
  EXPECT_EQ(array.AllocTo(0), 16u);  // 12 bytes used, rounded up to the step
  EXPECT_EQ(contents(array), (std::vector<uint32_t>{1, 2, 3}));
  EXPECT_EQ(array.GrowBy(8), 24u);
}

TEST(ElementArrays, IndexOutsideTheElementsThrows) {
  auto array = arrayOf({1, 2, 3});
  for (long index : {-1L, 3L, 4L, LONG_MAX, LONG_MIN, 0x100000001L}) {
    SCOPED_TRACE(index);
    EXPECT_THROW(array[index], InvalidParamException_C);
  }
  ByRefArray_TC<Record20> records(0, 20);
  EXPECT_EQ(records.Obj_P(0), nullptr);  // no block yet
  records.InsertBack(Record20{{1, 2, 3, 4, 5}});
  EXPECT_EQ(records.Obj_P(0)->words[4], 5u);
  EXPECT_THROW(records.Obj_P(1), InvalidParamException_C);
}

TEST(ElementArrays, AllocationFailureThrowsAndKeepsEveryElement) {
  auto array = arrayOf({1, 2, 3, 4});  // block full
  KestFailNextAllocations(1);
  expectAllocFailure([&] { array.InsertBack(5); }, "Dynamic buffer allocation error: 3", "byval-array", 219, ENOMEM);
  EXPECT_EQ(contents(array), (std::vector<uint32_t>{1, 2, 3, 4}));
  EXPECT_EQ(array.InsertBack(5), 1);

  ByRefArray_TC<Record20> records(0, 160);
  KestFailNextAllocations(1);
  expectAllocFailure([&] { records.InsertBack(Record20{}); }, "Dynamic buffer allocation error: 2", "byref-array",
                     217, ENOMEM);
  EXPECT_EQ(records.NumEntries(), 0u);
  EXPECT_EQ(records.BufferSize(), 0u);
}

TEST(ElementArrays, SizesBeyondThirtyTwoBitsAreRefused) {
  auto array = arrayOf({1});
  expectAllocFailure([&] { array.AllocTo(0x100000000UL); }, "Dynamic buffer allocation error: 3", "byval-array", 219,
                     EOVERFLOW);
  expectAllocFailure([&] { array.GrowBy(UINT32_MAX); }, "Dynamic buffer allocation error: 3", "byval-array", 219,
                     EOVERFLOW);
  ByRefArray_TC<Record20> records(0, 20);
  expectAllocFailure([&] { records.AllocTo(UINT32_MAX); }, "Dynamic buffer allocation error: 2", "byref-array", 217,
                     EOVERFLOW);
  EXPECT_EQ(contents(array), (std::vector<uint32_t>{1}));
}

TEST(ElementArrays, InsertingAnElementOfTheSameArrayWhileItGrows) {
  ByRefArray_TC<Record20> records(0, 20);
  records.InsertBack(Record20{{7, 7, 7, 7, 7}});
  records.InsertBack(records[0]);  // the block moves while copying
  records.Insert(0, records[1]);
  ASSERT_EQ(records.NumEntries(), 3u);
  for (long i = 0; i < 3; ++i) EXPECT_EQ(records[i].words[4], 7u);
}

TEST(PointerArrays, TypedAccessAndThePointeesAreNeverOwned) {
  struct Item {
    int value;
  };
  Item items[3] = {{10}, {20}, {30}};
  {
    PtrArray_TC<Item> list(0, 2 * sizeof(void*));
    for (Item& item : items) list.InsertBack(&item);
    list.InsertFront(&items[2]);
    EXPECT_EQ(list[0]->value, 30);
    EXPECT_EQ(list[1]->value, 10);
    list[1] = &items[1];
    EXPECT_EQ(list.Replace(2, &items[0]), 1);
    EXPECT_EQ(list[1]->value, 20);
    EXPECT_EQ(list[2]->value, 10);
    EXPECT_EQ(list.Remove(0), 1);
    EXPECT_EQ(list.NumEntries(), 3u);
  }  // the items live on the stack: releasing them would be caught
  EXPECT_EQ(items[0].value + items[1].value + items[2].value, 60);
}

}  // namespace
