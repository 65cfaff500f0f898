// The service error map: status words to texts, and how a status streams.
#include <gtest/gtest.h>

#include <string>

#include "language.h"
#include "language_db.h"
#include "stream-properties.h"
#include "tvm-error-map.h"
#include "vstream.h"

namespace {

class ErrorMapTest : public ::testing::Test {
 protected:
  void SetUp() override {
    for (unsigned id : {1000u, 1006u, 1130u}) {
      // Only the ids that the streaming test reaches get a text; ResourceOf works without any.
      LanguageDB_C::AddGlobalString(Language_C("en", "US"), ResourceID_C(id), "text " + std::to_string(id));
    }
    properties.SetLanguage("en");
    properties.SetCountry("US");
    stream.SetStreamProperties(&properties);
  }
  // The string database is global, so without this the texts would stay loaded for later tests in
  // the process.
  void TearDown() override { LanguageDB_C::UnloadGlobalDatabase(); }

  std::string streamed(uint32_t status) {
    // Discard drops the text of the call before, and Terminate must come before the buffer is read
    // as a C string.
    stream.Discard();
    KestTVMErrorMap_C map;
    map = status;
    stream << map;
    stream.Terminate();
    return stream.Buffer_P();
  }

  BasicStreamProperties_C properties;
  VStream_C stream{256};
};

TEST_F(ErrorMapTest, StatusWordsGiveTheirTexts) {
  struct Case {
    uint32_t status;
    unsigned int resource;
  } cases[] = {
      {0x40001, 1001}, {0x40006, 1006}, {0x4001a, 1026}, {0x40005, 1000}, {0xa0001, 1027}, {0xa0008, 1034},
      {0xa0010, 1042}, {0xa0002, 1000}, {0xc0001, 1043}, {0xc0048, 1114}, {0xc0006, 1000}, {0x80006, 1120},
      {0x90008, 1128}, {0x70001, 1129}, {0xe0001, 1130}, {0xe0003, 1132}, {0xe0002, 1000}, {0xff001, 1133},
      {0xff040, 1141}, {0xff013, 1148}, {0x1, 1149},     {0x10001003, 1150}, {0x20008, 1153}, {0x3000c, 1154},
      {0, 1000},
  };
  // Gaps between known words fall back to 1000: 0x40006 gives 1006, but 0x40005 has no entry.
  for (const Case& c : cases) EXPECT_EQ(KestTVMErrorMap_C::ResourceOf(c.status), c.resource) << std::hex << c.status;
  // The table knows 122 status words.
  int known = 0;
  // Each hit adds 1 over the 1048576 words up to 0xfffff. 0x10001003 lies above that range and is
  // counted on its own.
  for (uint32_t s = 0; s <= 0xfffff; ++s) known += KestTVMErrorMap_C::ResourceOf(s) != KestTVMErrorMap_C::kGeneralText;
  known += KestTVMErrorMap_C::ResourceOf(0x10001003) != KestTVMErrorMap_C::kGeneralText;
  EXPECT_EQ(known, 122);
}

TEST_F(ErrorMapTest, StreamedTexts) {
  // The general text cannot tell one status from another, so the number follows it in eight hex
  // digits.
  EXPECT_EQ(streamed(0x40005), "text 1000 (0x00040005)");
  EXPECT_EQ(streamed(0x40006), "text 1006");
  EXPECT_EQ(streamed(0xe0001), "text 1130");
  EXPECT_EQ(streamed(0), "");
  // The stream is back to plain decimal afterwards.
  streamed(0x40005);
  // Nothing is discarded before this, so the number lands behind the old text; "ff" or leading
  // zeros would show that the hex format had stuck.
  stream << 255u;
  stream.Terminate();
  EXPECT_EQ(std::string(stream.Buffer_P()), "text 1000 (0x00040005)255");
  KestTVMErrorMap_C map;
  EXPECT_FALSE(map.IsError());
  map = 0xa0008;
  EXPECT_TRUE(map.IsError());
  EXPECT_EQ(static_cast<unsigned long>(map), 0xa0008u);
  map.Clear();
  EXPECT_FALSE(map.IsError());
}

}  // namespace
