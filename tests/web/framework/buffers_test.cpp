#include <gtest/gtest.h>

#include <cerrno>
#include <cstring>
#include <string>
#include <vector>

#include "container-alloc.h"
#include "dynbuff.h"
#include "exceptions.h"
#include "indexed-var-array.h"
#include "string-array.h"

namespace {

constexpr unsigned long kWhole = IndexedStringArray_C::kWholeText;

std::vector<std::string> strings(IndexedStringArray_C& list) {
  std::vector<std::string> out;
  for (long i = 0; i < list.NumEntries(); ++i) out.emplace_back(list[i]);
  return out;
}

void fill(IndexedStringArray_C& list, std::initializer_list<const char*> texts) {
  for (const char* text : texts) list.InsertBack(text);
}

TEST(IndexedStringArray, BlockHoldsDataUpwardAndIndexDownward) {
  IndexedStringArray_C list(0, 1, 1);
  EXPECT_EQ(list.BufferSize(), 4u);  // slot 0 only; the step became 4
  list.InsertBack("ab");
  EXPECT_EQ(list.BufferSize(), 12u);  // 3 data bytes + two 4-byte slots
  EXPECT_EQ(list.EndOffset(), 3u);
  EXPECT_EQ(list.IndexSize(), 8u);
  EXPECT_EQ(list.BytesUsed(), 11u);
  EXPECT_EQ(list.Size(0), 3u);
  EXPECT_EQ(*list.offset(0), 0u);
  EXPECT_EQ(*list.offset(1), 3u);
}

TEST(IndexedStringArray, InsertionAndRemovalAtBothEndsAndTheMiddle) {
  struct Case {
    const char* what;
    bool insert;
    long index;
    std::vector<std::string> expected;
    bool returnsElement;
  };
  const Case cases[] = {
      {"insert front", true, 0, {"new", "one", "two", "three"}, true},
      {"insert middle", true, 1, {"one", "new", "two", "three"}, true},
      {"insert at count", true, 3, {"one", "two", "three", "new"}, true},
      {"insert past count", true, 9, {"one", "two", "three", "new"}, true},
      {"insert negative", true, -4, {"one", "two", "three", "new"}, true},
      {"remove front", false, 0, {"two", "three"}, true},
      {"remove middle", false, 1, {"one", "three"}, true},
      {"remove back", false, 2, {"one", "two"}, false},
      {"remove at count", false, 3, {"one", "two", "three"}, false},
      {"remove negative", false, -1, {"one", "two", "three"}, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    IndexedStringArray_C list(0, 8, 1);
    fill(list, {"one", "two", "three"});
    uint32_t end = list.EndOffset();
    char* result = c.insert ? list.Insert(c.index, "new", 4) : list.Remove(c.index);
    EXPECT_EQ(strings(list), c.expected);
    EXPECT_EQ(result != nullptr, c.returnsElement);
    if (c.insert) {
      EXPECT_STREQ(result, "new");
      EXPECT_EQ(list.EndOffset(), end + 4);
    } else if (result != nullptr) {
      EXPECT_STREQ(result, c.expected[c.index].c_str());  // the element that moved into the index
    }
  }
  IndexedStringArray_C list(0, 8, 1);
  fill(list, {"one", "two", "three"});
  list.Remove(1);
  EXPECT_EQ(list.EndOffset(), 10u);  // dropped by the removed element's 4 bytes
  EXPECT_EQ(list.RemoveBack(), nullptr);
  EXPECT_EQ(strings(list), (std::vector<std::string>{"one"}));
}

TEST(IndexedStringArray, ReplaceGrowsOrShrinksOneElementInPlace) {
  struct Case {
    const char* what;
    long index;
    const char* text;
    std::vector<std::string> expected;
  };
  const Case cases[] = {
      {"longer in the middle", 1, "second!", {"one", "second!", "three"}},
      {"shorter in the middle", 1, "2", {"one", "2", "three"}},
      {"same size at the front", 0, "ONE", {"ONE", "two", "three"}},
      {"longer at the back", 2, "the third", {"one", "two", "the third"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    IndexedStringArray_C list(0, 4, 1);
    fill(list, {"one", "two", "three"});
    EXPECT_STREQ(list.Replace(c.index, c.text), c.text);
    EXPECT_EQ(strings(list), c.expected);
  }
  IndexedStringArray_C list(0, 4, 1);
  fill(list, {"one"});
  EXPECT_EQ(list.Replace(1, "x"), nullptr);
  EXPECT_EQ(list.Replace(-1, "x"), nullptr);
  EXPECT_EQ(list.IndexedVarArray_C::Replace(0, "x", 0), nullptr);
  EXPECT_EQ(strings(list), (std::vector<std::string>{"one"}));
}

TEST(IndexedStringArray, InPlaceEditsOfTheLastString) {
  IndexedStringArray_C list(0, 4, 1);
  list.InsertBack("abc");
  list.StrCatBack("de", kWhole);
  EXPECT_STREQ(list[0], "abcde");
  list.CharCatBack('f');
  EXPECT_STREQ(list[0], "abcdef");
  EXPECT_STREQ(list.StrInsert(0, "X", 99, 1), "abcdefX");  // position limited to the length
  list.StrCatBack("yz", 1);
  EXPECT_STREQ(list[0], "abcdefXy");
  EXPECT_EQ(list.Size(0), 9u);

  IndexedStringArray_C empty(0, 4, 1);
  empty.StrCatBack("x", kWhole);
  empty.CharCatBack('x');
  EXPECT_EQ(empty.NumEntries(), 0);
}

TEST(IndexedStringArray, StrInsertAndStrRemoveCases) {
  struct Case {
    const char* what;
    bool insert;
    unsigned long position;
    const char* text;
    unsigned long length;  // insert length or remove count
    const char* expected;
  };
  const Case cases[] = {
      {"insert at the front", true, 0, "XY", kWhole, "XYabcd"},
      {"insert part of a text", true, 2, "XY", 1, "abXcd"},
      {"insert nothing", true, 1, "XY", 0, "abcd"},
      {"insert at the end", true, 4, "!", kWhole, "abcd!"},
      {"remove all but the first", false, 1, nullptr, 100, "a"},
      {"remove at the length", false, 4, nullptr, 1, "abcd"},
      {"remove nothing", false, 0, nullptr, 0, "abcd"},
      {"remove the middle", false, 1, nullptr, 2, "ad"},
      {"remove the front", false, 0, nullptr, 1, "bcd"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    IndexedStringArray_C list(0, 4, 1);
    fill(list, {"abcd", "next"});
    char* s = c.insert ? list.StrInsert(0, c.text, c.position, c.length) : list.StrRemove(0, c.position, c.length);
    EXPECT_STREQ(s, c.expected);
    EXPECT_EQ(list.Size(0), std::strlen(c.expected) + 1);
    EXPECT_STREQ(list[1], "next");  // the neighbour is untouched
  }
  IndexedStringArray_C list(0, 4, 1);
  fill(list, {"abcd"});
  EXPECT_EQ(list.StrInsert(1, "x", 0, 1), nullptr);
  EXPECT_EQ(list.StrInsert(0, nullptr, 0, 1), nullptr);
  EXPECT_EQ(list.StrRemove(-1, 0, 1), nullptr);
}

TEST(IndexedStringArray, EditsWithTextsFromTheSameBlock) {
  IndexedStringArray_C list(0, 4, 1);
  fill(list, {"abc", "de"});
  list.InsertBack(list[0]);  // the block grows while copying
  list.StrInsert(1, list[0], 1, kWhole);
  list.Replace(0, list[2]);
  EXPECT_EQ(strings(list), (std::vector<std::string>{"abc", "dabce", "abc"}));
}

TEST(IndexedVarArray, NullDataReservesAndAlignmentRoundsTheElement) {
  IndexedVarArray_TC<char> bytes(0, 16, 1);
  char* reserved = bytes.InsertBack(nullptr, 5);
  ASSERT_NE(reserved, nullptr);
  std::memcpy(reserved, "hello", 5);
  EXPECT_EQ(std::string(bytes[0], 5), "hello");
  EXPECT_EQ(bytes.InsertBack("x", 0), nullptr);

  IndexedVarArray_C words(0, 4, 4);
  words.InsertBack("abc", 3);  // 3 + 4 index bytes rounded up to 8
  EXPECT_EQ(words.Size(0), 4u);
  words.Replace(0, "abcdef", 6);  // 6 rounded up to 8
  EXPECT_EQ(words.Size(0), 8u);
}

TEST(IndexedVarArray, IndexOutsideTheElementsThrows) {
  IndexedStringArray_C list(0, 4, 1);
  fill(list, {"a", "b"});
  for (long index : {-1L, 2L, 3L, 0x100000000L}) {
    SCOPED_TRACE(index);
    EXPECT_THROW(list[index], InvalidParamException_C);
    EXPECT_THROW(list.Size(index), InvalidParamException_C);
  }
  EXPECT_THROW(list.offset(3), InvalidParamException_C);
  EXPECT_NO_THROW(list.offset(2));  // the end slot
}

TEST(IndexedVarArray, AllocationFailureThrowsAndKeepsTheElements) {
  IndexedStringArray_C list(0, 4, 1);
  fill(list, {"one", "two"});
  KestFailNextAllocations(1);
  try {
    list.InsertBack("three, which needs a larger block");
    ADD_FAILURE() << "nothing thrown";
  } catch (const MemAllocException_C& e) {
    EXPECT_STREQ(e.Reason_P(), "Dynamic buffer allocation error: 4");
    EXPECT_STREQ(e.SourceFile_P(), "indexed-var-array");
    EXPECT_EQ(e.SourceLineNum(), 110u);
    EXPECT_EQ(e.OsErrorCode(), static_cast<unsigned long>(ENOMEM));
  }
  EXPECT_EQ(strings(list), (std::vector<std::string>{"one", "two"}));
  list.InsertBack("three");
  EXPECT_EQ(strings(list), (std::vector<std::string>{"one", "two", "three"}));
  EXPECT_THROW(list.IndexedVarArray_C::InsertBack("x", 0x100000000UL), MemAllocException_C);
  EXPECT_THROW(list.IndexedVarArray_C::InsertBack("x", UINT32_MAX - 1), MemAllocException_C);
  EXPECT_EQ(list.NumEntries(), 3);
}

TEST(StringPairArray, ColumnsStayInStep) {
  StringPairArray_C headers(0, 64);
  headers.InsertBack("Content-Type", "text/html");
  std::string value = "sessionkey=abc";
  headers.InsertBack("Set-Cookie", value.c_str());
  value[0] = 'X';  // the list holds its own copy
  EXPECT_EQ(headers.NumEntries(), 2);
  EXPECT_STREQ(headers.names[1], "Set-Cookie");
  EXPECT_STREQ(headers.values[1], "sessionkey=abc");

  // The value column needs a new block, which fails: the name is taken back.
  StringPairArray_C pairs(0, 4);
  pairs.InsertBack("a", "b");
  uint32_t namesSize = pairs.names.BufferSize();
  try {
    pairs.names.GrowBy(64);  // room for the name without allocating
    KestFailNextAllocations(1);
    pairs.InsertBack("name", "a value that does not fit");
    ADD_FAILURE() << "nothing thrown";
  } catch (const MemAllocException_C&) {
  }
  EXPECT_GT(pairs.names.BufferSize(), namesSize);
  EXPECT_EQ(pairs.NumEntries(), 1);
  EXPECT_EQ(pairs.values.NumEntries(), 1);
  pairs.RemoveBack();
  EXPECT_EQ(pairs.values.NumEntries(), 0);
}

TEST(DynamicBuffer, OwnedAndAttachedBlocks) {
  DynamicBuffer_C buffer(16);
  EXPECT_EQ(buffer.Size(), 16u);
  std::memcpy(buffer.Buffer_P(), "0123456789abcdef", 16);
  char* grown = buffer.AllocAndPreserve(32, 10);
  ASSERT_NE(grown, nullptr);
  EXPECT_EQ(std::string(grown, 10), "0123456789");
  EXPECT_EQ(buffer.AllocAndPreserve(8, 10), nullptr);  // keep exceeds the new size
  EXPECT_EQ(buffer.AllocAndPreserve(0, 0), nullptr);
  EXPECT_EQ(buffer.Size(), 32u);
  EXPECT_NE(buffer.AllocAndPreserve(64, 1000), nullptr);  // keep limited to the old size
  EXPECT_EQ(std::string(buffer.Buffer_P(), 10), "0123456789");

  char outside[8] = "abcdefg";
  EXPECT_EQ(buffer.AttachAndPreserve(outside, 8, 3), outside);  // the owned block is released
  EXPECT_EQ(std::string(outside, 7), "012defg");
  EXPECT_EQ(buffer.Size(), 8u);
  EXPECT_EQ(buffer.Attach(nullptr, 8), nullptr);
  EXPECT_EQ(buffer.Size(), 0u);
  EXPECT_EQ(buffer.Buffer_P(), nullptr);
  {
    DynamicBuffer_C attached(outside, sizeof outside);
    EXPECT_EQ(attached.Buffer_P(), outside);
  }  // an attached block is never released
  EXPECT_EQ(outside[0], '0');
  EXPECT_EQ(buffer.Alloc(0), nullptr);
}

TEST(DynamicBuffer, FailuresThrowWithTheirSite) {
  struct Case {
    const char* what;
    bool preserve;
    const char* message;
    unsigned long line;
    uint32_t sizeAfter;
  };
  const Case cases[] = {
      {"alloc", false, "Dynamic buffer allocation error: 5", 78, 0},
      {"alloc and preserve", true, "Dynamic buffer allocation error: 6", 121, 16},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    DynamicBuffer_C buffer(16);
    KestFailNextAllocations(1);
    try {
      if (c.preserve) {
        buffer.AllocAndPreserve(64, 16);
      } else {
        buffer.Alloc(64);
      }
      ADD_FAILURE() << "nothing thrown";
    } catch (const MemAllocException_C& e) {
      EXPECT_STREQ(e.Reason_P(), c.message);
      EXPECT_STREQ(e.SourceFile_P(), "dynbuff");
      EXPECT_EQ(e.SourceLineNum(), c.line);
      EXPECT_NE(std::string(e.SourceAddr_P()).find("DynamicBuffer_C::Alloc"), std::string::npos);
    }
    EXPECT_EQ(buffer.Size(), c.sizeAfter);
    EXPECT_EQ(buffer.Buffer_P() != nullptr, c.sizeAfter != 0);
  }
  DynamicBuffer_C buffer;
  EXPECT_THROW(buffer.Alloc(0x100000000UL), MemAllocException_C);
}

}  // namespace
