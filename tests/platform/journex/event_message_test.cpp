// The event texts of torvnDB: the database built from the service's
// catalogs and the German translation, the two forms of sprintf_event, the
// bounds of a message part from outside, and the failures by kind.
#include <gtest/gtest.h>

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <string>
#include <vector>

#include "byte_fields.h"
#include "event_message.h"
#include "install-base.h"
#include "private_root.h"

namespace {

const Language_C kEnglish("en", "US");
const Language_C kGerman("de", "DE");

// A message part: catalog, number and parameters; a text parameter's text
// goes after the pairs.
class Message {
 public:
  Message(const char* catalog, uint32_t number) {
    bytes::putText(part_.catalog, sizeof part_.catalog, catalog);
    part_.messageNumber = number;
  }
  // The pair holds the text's offset in the parameter area, not a pointer. The first text "A" lies
  // at 80 with its zero at 81, so the next one starts at 82. Nothing checks the room left, so
  // texts have to stay short.
  Message& text(const std::string& value) {
    add(kParamText, static_cast<uint32_t>(textAt_));
    std::memcpy(part_.parameters + textAt_, value.c_str(), value.size() + 1);
    textAt_ += value.size() + 1;
    return *this;
  }
  Message& number(EventParameterKind kind, uint32_t value) {
    add(kind, value);
    return *this;
  }
  // Changes the count alone and adds no pairs. It has to be the last call, because add() places
  // the next pair by this count.
  Message& count(uint32_t n) {
    part_.parameterCount = n;
    return *this;
  }
  // Points into this object. With a temporary, as in Message(...).part(), it holds until the end
  // of the full expression, which is long enough for one call.
  _LMSG_* part() { return &part_; }

 private:
  // A pair takes eight bytes, the kind first and the value four bytes later: the second pair has
  // them at 8 and 12. Ten pairs end at byte 80, where the texts begin.
  void add(uint32_t kind, uint32_t value) {
    const size_t at = part_.parameterCount * 8;
    bytes::putU32(part_.parameters, at, kind);
    bytes::putU32(part_.parameters, at + 4, value);
    ++part_.parameterCount;
  }
  _LMSG_ part_{};
  size_t textAt_ = 80;  // after nine pairs and a tenth that stays unread
};

class EventTexts : public testing::Test {
 protected:
  // The starting text makes a call that returns without writing anything visible in the
  // comparison.
  std::string textOf(_LMSG_* message, const Language_C& language) {
    std::string out = "unchanged";
    db.sprintf_event(out, message, language);
    return out;
  }
  EventMessage_C db{TORVN_EVENT_DB};
};

TEST_F(EventTexts, EveryCatalogLineIsTheEnglishTextOfItsMessage) {
  std::ifstream catalog(TORVN_CATALOG);
  ASSERT_TRUE(catalog.good());
  int lines = 0;
  for (std::string line; std::getline(catalog, line);) {
    if (line.empty()) continue;
    // A catalog line is the number, one blank and the text: "35 The priority..." is split into 35
    // and everything after the blank, further blanks included.
    const size_t blank = line.find(' ');
    // Parameters that read "%1" to "%9" give the catalog's text back.
    Message m("torvn.msg", static_cast<uint32_t>(std::stoul(line.substr(0, blank))));
    for (int i = 1; i <= 9; ++i) m.text("%" + std::to_string(i));
    EXPECT_EQ(textOf(m.part(), kEnglish), line.substr(blank + 1)) << line;
    ++lines;
  }
  // An empty catalog would pass the loop without a single comparison.
  EXPECT_GT(lines, 10);
}

TEST_F(EventTexts, ParametersFillTheTextInEitherLanguage) {
  Message m("TORVN.MSG", 125);  // "Adapter %1 has %2 channels and %3 devices. ..."
  // 4000000000 does not fit a signed 32-bit value and would come out as -294967296 if the kind
  // were ignored. The -7 travels as the unsigned 4294967289 and has to be turned back.
  m.text("mxe0").number(kParamUnsigned, 4000000000u).number(kParamSigned, static_cast<uint32_t>(-7));
  EXPECT_EQ(textOf(m.part(), kEnglish), "Adapter mxe0 has 4000000000 channels and -7 devices. "
                                         "New arrays are limited to 50 MB.");
  EXPECT_EQ(textOf(m.part(), kGerman), "Adapter mxe0 hat 4000000000 Kanäle und -7 Geräte. "
                                        "Neue Arrays sind auf 50 MB begrenzt.");
  // A language without its own texts falls back to English; Austria to Germany.
  EXPECT_EQ(textOf(m.part(), Language_C("fr", "FR")).substr(0, 12), "Adapter mxe0");
  // Sixteen characters reach to the end of "hat", the first word that tells the German text from
  // the English "has".
  EXPECT_EQ(textOf(m.part(), Language_C("de", "AT")).substr(0, 16), "Adapter mxe0 hat");
}

TEST_F(EventTexts, APartFromOutsideNeverReadsBeyondItself) {
  struct Case {
    const char* what;
    std::function<void(Message&)> build;
    const char* text;  // of message 35: "... for %1 has been changed to %2."
  };
  // Message 35 uses only %1 and %2. In the second row the bad offset empties %1 but must not
  // disturb %2. In the third the count claims far more pairs than the area holds, while the two
  // real ones still have to be read.
  const Case cases[] = {
      {"one parameter: %2 expands to nothing", [](Message& m) { m.text("A"); },
       "The priority of the task for A has been changed to ."},
      {"a text offset beyond the area", [](Message& m) { m.number(kParamText, 163).text("B"); },
       "The priority of the task for  has been changed to B."},
      {"a huge count reads nine pairs at most", [](Message& m) { m.text("C").text("D").count(0xFFFFFFFFu); },
       "The priority of the task for C has been changed to D."},
      {"a character", [](Message& m) { m.number(kParamCharacter, 'x').number(kParamCharacter, 'y'); },
       "The priority of the task for x has been changed to y."},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    Message m("TORVN.MSG", 35);
    c.build(m);
    EXPECT_EQ(textOf(m.part(), kEnglish), c.text);
  }
  // A text without its zero ends at the end of the area.
  Message open("TORVN.MSG", 35);
  // The pair is added without text(), so no zero is written. The 13 bytes from 150 fill the area
  // up to 163, the offset that the case above uses as the first one outside.
  open.number(kParamText, 150);
  std::memset(open.part()->parameters + 150, 'z', 13);
  EXPECT_EQ(textOf(open.part(), kEnglish), "The priority of the task for zzzzzzzzzzzzz has been changed to .");
}

TEST_F(EventTexts, FailuresByKindAndTheNotifierFormAgrees) {
  Language_C garbage;
  garbage.SetCodes(0x0101, 0, 0, 0);
  struct Case {
    const char* what;
    Message message;
    Language_C language;
    EventMessageError_C::Kind kind;
    int number;
    int resourceError;  // what the notifier's form throws
  };
  // Message numbers are looked up within their catalog. The database ids join both, as 1000001
  // does for message 1 of catalog 1, so a number as large as 1000074 could reach into another
  // catalog's ids if it were simply added. It has to fail like a missing text.
  const Case cases[] = {
      {"message without a text", Message("TORVN.MSG", 999), kGerman, EventMessageError_C::RESOURCE, 999,
       ResourceError::NO_TEXT},
      {"catalog the database does not know", Message("OTHER.MSG", 74), kEnglish, EventMessageError_C::RESOURCE, 74,
       ResourceError::NO_TEXT},
      {"number beyond a catalog's span", Message("TORVN.MSG", 1000074), kEnglish, EventMessageError_C::RESOURCE,
       1000074, ResourceError::NO_TEXT},
      {"invalid language", Message("TORVN.MSG", 74), garbage, EventMessageError_C::LANGUAGE, ResourceError::BAD_CODE,
       ResourceError::BAD_CODE},
  };
  // Taken by value because part() is not const; the copy carries its own parameter area.
  for (Case c : cases) {
    SCOPED_TRACE(c.what);
    std::string out = "unchanged";
    try {
      db.sprintf_event(out, c.message.part(), c.language);
      ADD_FAILURE() << "no failure";
    } catch (const EventMessageError_C& error) {
      EXPECT_EQ(error.kind, c.kind);
      EXPECT_EQ(error.number, c.number);
    }
    // The same failure in the notifier's form is a ResourceError, and its number is the kind of
    // failure: NO_TEXT where the first form gives the message number, such as 999.
    try {
      db(out, c.message.part(), &c.language);
      ADD_FAILURE() << "no failure";
    } catch (const ResourceError& error) {
      EXPECT_EQ(error.number, c.resourceError);
    }
    // Neither form may touch the caller's string when it fails.
    EXPECT_EQ(out, "unchanged");
  }
  // The notifier's form gives the same texts, and refuses a missing language.
  Message m("TORVN.MSG", 74);
  std::string viaPointer;
  db(viaPointer, m.part(), &kGerman);
  EXPECT_EQ(viaPointer, textOf(m.part(), kGerman));
  // The cast picks the overload that takes a pointer, so that the null gets into the call.
  EXPECT_THROW(db.sprintf_event(viaPointer, m.part(), static_cast<const Language_C*>(nullptr)), ResourceError);
}

TEST_F(EventTexts, DecodeResNumNamesCatalogAndMessage) {
  // Neither result below is -1, so both have to be written. An unknown catalog is no failure here:
  // it gives 0, and the message number still comes through.
  int catalog = -1, number = -1;
  db.DecodeResNum(Message("KYRRIN.MSG", 42).part(), catalog, number);
  EXPECT_EQ(catalog, 3);
  EXPECT_EQ(number, 42);
  db.DecodeResNum(Message("ELSEWHERE.MSG", 7).part(), catalog, number);
  EXPECT_EQ(catalog, 0);
  EXPECT_EQ(number, 7);
}

TEST(EventDatabase, FailsToLoadByKind) {
  testsupport::PrivateRoot root;
  root.writeFile("/junk", "not a resource database");
  struct Case {
    const char* what;
    std::string name;
    EventMessageError_C::Kind kind;
    int number;
  };
  const Case cases[] = {
      {"no name", "", EventMessageError_C::DATABASE, 0},
      {"missing file", root.path("/missing/torvnDB"), EventMessageError_C::NOT_FOUND, ENOENT},
      {"not a database", root.path("/junk"), EventMessageError_C::LOAD, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    try {
      EventMessage_C db(c.name.c_str());
      ADD_FAILURE() << "loaded";
    } catch (const EventMessageError_C& error) {
      EXPECT_EQ(error.kind, c.kind);
      // Only the kind is fixed for a file that cannot be loaded; the 0 in that row is not
      // compared.
      if (c.kind != EventMessageError_C::LOAD) {
        EXPECT_EQ(error.number, c.number);
      }
    }
  }
}

TEST(EventDatabase, ABareNameIsFoundInTheDataDirectory) {
  testsupport::PrivateRoot root;
  // The install root is static and outlives a test. It is cleared here so that the search starts
  // afresh, and again at the end so that no later test gets a path in this private root.
  InstallBase_C::installRoot.clear();
  std::filesystem::create_directories(root.path("/opt/raid/sbin"));
  std::filesystem::create_directories(root.path("/opt/raid/etc"));
  std::filesystem::create_directories(root.path("/usr/sbin"));
  // The link is all that leads from /usr/sbin to /opt/raid. Its target is written without the
  // private root and does not exist as a file.
  std::filesystem::create_symlink("/opt/raid/sbin/zelpd", root.path("/usr/sbin/zelpd"));
  // The directory is there but the database is not, so the constructor throws. The same name must
  // load once the file is copied, so the first failure may not stick.
  EXPECT_THROW(EventMessage_C db(EventMessage_C::kDatabaseName), EventMessageError_C);
  std::filesystem::copy_file(TORVN_EVENT_DB, root.path("/opt/raid/etc/torvnDB"));
  EventMessage_C db(EventMessage_C::kDatabaseName);
  EXPECT_EQ(db.Path(), root.path("/opt/raid/etc/torvnDB"));
  InstallBase_C::installRoot.clear();
}

}  // namespace
