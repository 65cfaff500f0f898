#include <fstream>
#include <string>
#include <vector>

#include "byte_fields.h"
#include "service_status.h"
#include "state_fixture.h"

namespace {

using statetest::StateTest;

class Catalogs : public StateTest {
 protected:
  std::string write(const std::string& name, const std::string& text) {
    root_.writeFile("/srv/" + name, text);
    return file(name);
  }
};

TEST_F(Catalogs, LoadsLinesAndLooksUpByNumber) {
  int c = LoadMessageCatalog(write("A.MSG", "1 first\n\n2 second text\n300 third\n"));
  ASSERT_EQ(c, 1);
  EXPECT_STREQ(LookupCatalogText(c, 2), "second text");
  EXPECT_STREQ(LookupCatalogText(c, 300), "third");
  EXPECT_STREQ(LookupCatalogText(c, 4), "");  // an absent number is an empty text
  EXPECT_STREQ(LookupCatalogText(7, 1), "");
  EXPECT_EQ(FindMessageCatalog(file("a.msg")), c);  // found again without case
}

TEST_F(Catalogs, RefusalsAndDuplicates) {
  const std::string path = write("A.MSG", "1 x\n");
  EXPECT_EQ(LoadMessageCatalog(path), 1);
  EXPECT_EQ(LoadMessageCatalog(path), 0);  // one copy only
  EXPECT_EQ(LoadedCatalogCount(), 1);
  EXPECT_EQ(LoadMessageCatalog(file("MISSING.MSG")), -1);
  EXPECT_EQ(LoadMessageCatalog(write("EMPTY.MSG", "\n\n\n")), -1);
  EXPECT_EQ(LoadMessageCatalog(write("BAD.MSG", "1 fine\nnot a number\n")), -1);
  for (int i = 2; i <= 10; ++i) EXPECT_EQ(LoadMessageCatalog(write("C" + std::to_string(i) + ".MSG", "1 y\n")), i);
  EXPECT_EQ(LoadMessageCatalog(write("C11.MSG", "1 z\n")), -1);  // an eleventh is refused
  FreeMessageCatalog(3);
  EXPECT_EQ(LoadMessageCatalog(write("C11.MSG", "1 z\n")), 3);
}

TEST_F(Catalogs, LineLongerThanAReadPieceStaysWhole) {
  const std::string text(5000, 'L');
  int c = LoadMessageCatalog(write("LONG.MSG", "7 " + text + "\n8 after\n"));
  ASSERT_GT(c, 0);
  EXPECT_EQ(std::string(LookupCatalogText(c, 7)), text);
  EXPECT_STREQ(LookupCatalogText(c, 8), "after");
}

TEST_F(Catalogs, ExpansionTable) {
  struct Case {
    const char* text;
    std::vector<std::string> params;
    const char* expected;
  } cases[] = {
      {"plain", {}, "plain"},
      {"%1 and %2", {"a", "b"}, "a and b"},
      {"third %3.", {"a", "b"}, "third ."},  // missing parameter: nothing
      {"%9%1", {"x"}, "x"},
      {"100%", {}, "100%"},
      {"%0 stays", {"a"}, "%0 stays"},
      {"line\rnext", {}, "line\r\nnext"},
      {"", {}, ""},
  };
  for (const Case& c : cases) {
    char out[64];
    size_t length = 0;
    ExpandMessageText(c.text, out, sizeof out, &length, c.params);
    EXPECT_STREQ(out, c.expected) << c.text;
    EXPECT_EQ(length, std::string(c.expected).size() + 1) << c.text;
  }
  char small[4];
  size_t length = 0;
  ExpandMessageText("%1", small, sizeof small, &length, {"abcdef"});
  EXPECT_STREQ(small, "abc");  // cut short, never overrun
}

TEST_F(Catalogs, EventTextUsesParameterKinds) {
  ASSERT_GT(LoadMessageCatalog(write("T.MSG", "5 %1/%2/%3/%4\n")), 0);
  EVMSG e{};
  bytes::putText(e.catalog, sizeof e.catalog, "T.MSG");
  e.messageNumber = 5;
  e.parameterCount = 4;
  const uint32_t pairs[][2] = {{kParamText, 40}, {kParamCharacter, 'Q'}, {kParamUnsigned, 4000000000u},
                               {kParamSigned, static_cast<uint32_t>(-7)}};
  for (size_t i = 0; i < 4; ++i) {
    bytes::putU32(e.parameters, 8 * i, pairs[i][0]);
    bytes::putU32(e.parameters, 8 * i + 4, pairs[i][1]);
  }
  bytes::putText(reinterpret_cast<char*>(e.parameters) + 40, 20, "disk");
  EXPECT_EQ(ServiceEventText(dir(), e), "disk/Q/4000000000/-7");
}

TEST_F(Catalogs, ServiceAndFamilyCatalogsLoadOnce) {
  std::ifstream in(TORVN_MSG_SOURCE);
  std::string shipped((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  write("TORVN.MSG", shipped);
  write("GKM.MSG", "1 g\n");
  ASSERT_EQ(LoadMessageCatalogs(dir(), "TORVN.MSG", {"TORVN.MSG", "GKM.MSG", "TORVN.MSG"}), 0u);
  EXPECT_EQ(LoadedCatalogCount(), 2);
  // Every message the service writes itself has a text.
  for (int n : {32, 34, 35, 57, 64, 65, 72, 73, 74, 75, 80, 81, 87, 88, 125, 137, 163, 174})
    EXPECT_STRNE(LookupCatalogText(FindMessageCatalog(file("TORVN.MSG")), n), "") << n;
  FreeMessageCatalogs();
  EXPECT_EQ(LoadMessageCatalogs(dir(), "TORVN.MSG", {"KYRRIN.MSG"}), svcstatus::kLogOpen);
}

}  // namespace
