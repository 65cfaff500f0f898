// The built kest-strings.db against the browser interface's sources: every
// resource number the sources name (as the argument of ResourceID_C or of a
// resource lookup, directly or through a named constant) has its text in
// American English and in German, and so has every status word the error
// map knows. The walk reads the sources as they are, so texts that pages and
// tabs start to name are checked as soon as they are named.
#include <gtest/gtest.h>

#include <cctype>
#include <filesystem>
#include <fstream>
#include <map>
#include <regex>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "language.h"
#include "language_db.h"
#include "resource_db.h"
#include "tvm-error-map.h"

namespace {

namespace fs = std::filesystem;

// The text with its comments, string and character literals replaced by
// blanks (line breaks kept), so that nothing in them is taken for code.
std::string Blanked(const std::string& text) {
  std::string out = text;
  enum { kCode, kLine, kBlock, kString, kChar } state = kCode;
  for (size_t i = 0; i < out.size(); ++i) {
    const char c = text[i], next = i + 1 < text.size() ? text[i + 1] : '\0';
    switch (state) {
      case kCode:
        if (c == '/' && next == '/') state = kLine;
        else if (c == '/' && next == '*') state = kBlock;
        else if (c == '"') state = kString;
        else if (c == '\'' && !(i > 0 && std::isalnum(static_cast<unsigned char>(text[i - 1])))) state = kChar;
        else continue;
        out[i] = ' ';
        break;
      case kLine:
        if (c == '\n') state = kCode;
        else out[i] = ' ';
        break;
      case kBlock:
        if (c == '*' && next == '/') {
          out[i] = out[i + 1] = ' ';
          ++i;
          state = kCode;
        } else if (c != '\n') {
          out[i] = ' ';
        }
        break;
      case kString:
      case kChar:
        if (c == '\\') {
          out[i] = ' ';
          if (i + 1 < out.size()) out[++i] = ' ';
        } else {
          if (c == (state == kString ? '"' : '\'')) state = kCode;
          if (c != '\n') out[i] = ' ';
        }
        break;
    }
  }
  return out;
}

// The text between the parenthesis or brace at `open` and its match.
std::string Inside(const std::string& text, size_t open) {
  int depth = 0;
  for (size_t i = open; i < text.size(); ++i) {
    if (text[i] == '(' || text[i] == '{' || text[i] == '[') ++depth;
    if (text[i] == ')' || text[i] == '}' || text[i] == ']') {
      if (--depth == 0) return text.substr(open + 1, i - open - 1);
    }
  }
  return "";
}

// The arguments of a call, split at the commas of its own level.
std::vector<std::string> Arguments(const std::string& inside) {
  std::vector<std::string> out(1);
  int depth = 0;
  for (char c : inside) {
    if (c == '(' || c == '{' || c == '[' || c == '<') ++depth;
    if (c == ')' || c == '}' || c == ']' || c == '>') --depth;
    if (c == ',' && depth == 0) out.emplace_back();
    else out.back() += c;
  }
  return out;
}

std::vector<uint32_t> NumbersIn(const std::string& list) {
  std::vector<uint32_t> out;
  std::regex number(R"(\b[0-9]+\b)");
  for (auto m = std::sregex_iterator(list.begin(), list.end(), number); m != std::sregex_iterator(); ++m)
    out.push_back(static_cast<uint32_t>(std::stoul(m->str())));
  return out;
}

struct Source {
  std::string path;
  std::string code;  // blanked
  size_t LineOf(size_t at) const { return 1 + static_cast<size_t>(std::count(code.begin(), code.begin() + at, '\n')); }
};

std::vector<Source> ReadSources(const std::string& folder) {
  std::vector<Source> out;
  for (const auto& entry : fs::recursive_directory_iterator(folder)) {
    const std::string ext = entry.path().extension().string();
    if (!entry.is_regular_file() || (ext != ".cpp" && ext != ".h")) continue;
    std::ifstream in(entry.path());
    std::stringstream text;
    text << in.rdbuf();
    out.push_back({entry.path().string(), Blanked(text.str())});
  }
  return out;
}

// Named integer constants: "constexpr unsigned kName = 12;" and
// "constexpr unsigned kNames[] = {1, 2};", every definition of a name.
std::multimap<std::string, std::vector<uint32_t>> Constants(const std::vector<Source>& sources) {
  std::multimap<std::string, std::vector<uint32_t>> out;
  const std::regex definition(
      R"(\b(?:constexpr|const)\b[^;{}()=]*?\b([A-Za-z_]\w*)\s*(?:\[\s*\w*\s*\])?\s*=\s*(\{[^{}]*\}|[0-9]+[uUlL]*)\s*[;,])");
  for (const Source& s : sources) {
    for (auto m = std::sregex_iterator(s.code.begin(), s.code.end(), definition); m != std::sregex_iterator(); ++m)
      out.emplace((*m)[1].str(), NumbersIn((*m)[2].str()));
  }
  return out;
}

// Where a resource number is named.
using Uses = std::map<uint32_t, std::set<std::string>>;

// The resource expression of one use: a literal, or named constants (an
// index into a named list names the whole list); what is only known at run
// time names nothing here.
void Resolve(const std::string& expression, const std::multimap<std::string, std::vector<uint32_t>>& constants,
             const std::string& where, Uses& uses) {
  static const std::regex literal(R"(^\s*([0-9]+)[uUlL]*\s*$)");
  static const std::regex name(R"(\b([A-Za-z_]\w*)\b(\s*\()?)");
  std::smatch m;
  if (std::regex_match(expression, m, literal)) {
    const uint32_t n = static_cast<uint32_t>(std::stoul(m[1].str()));
    if (n != 0) uses[n].insert(where);
    return;
  }
  for (auto t = std::sregex_iterator(expression.begin(), expression.end(), name); t != std::sregex_iterator(); ++t) {
    if ((*t)[2].matched) continue;  // a function or a type's conversion
    const auto range = constants.equal_range((*t)[1].str());
    for (auto c = range.first; c != range.second; ++c)
      for (uint32_t n : c->second)
        if (n != 0) uses[n].insert(where + " (" + c->first + ")");
  }
}

Uses NamedResources(const std::vector<Source>& sources) {
  const auto constants = Constants(sources);
  Uses uses;
  // ResourceID_C(x), ResourceID_C{x}, ResourceID_C id(x); and the text
  // lookups of the database, whose second argument is the resource.
  const std::regex construction(R"(\bResourceID_C\s*(?:[A-Za-z_]\w*\s*)?([({]))");
  const std::regex lookup(R"(\bGet(?:Global)?Resource\s*\()");
  for (const Source& s : sources) {
    for (auto m = std::sregex_iterator(s.code.begin(), s.code.end(), construction); m != std::sregex_iterator(); ++m) {
      const size_t open = static_cast<size_t>(m->position(1));
      const std::vector<std::string> args = Arguments(Inside(s.code, open));
      if (args.size() == 1) Resolve(args[0], constants, s.path + ":" + std::to_string(s.LineOf(open)), uses);
    }
    for (auto m = std::sregex_iterator(s.code.begin(), s.code.end(), lookup); m != std::sregex_iterator(); ++m) {
      const size_t open = static_cast<size_t>(m->position() + m->length() - 1);
      const std::vector<std::string> args = Arguments(Inside(s.code, open));
      if (args.size() == 2) Resolve(args[1], constants, s.path + ":" + std::to_string(s.LineOf(open)), uses);
    }
  }
  return uses;
}

// Every text the error map gives a status word it knows, and its general
// text.
Uses ErrorMapResources() {
  Uses uses;
  const uint32_t highs[] = {0x0, 0x20000, 0x30000, 0x40000, 0x70000, 0x80000, 0x90000, 0xa0000, 0xc0000, 0xe0000,
                            0xff000, 0x10001000};
  for (uint32_t high : highs)
    for (uint32_t low = 0; low < 0x100; ++low)
      uses[KestTVMErrorMap_C::ResourceOf(high | low)].insert("the error map");
  return uses;
}

class KestStrings : public ::testing::Test {
 protected:
  void SetUp() override { ASSERT_TRUE(db.Load(KEST_WEB_ROOT "/etc/kest-strings.db")); }

  // The numbers of the uses that the language's own table lacks.
  std::string Missing(const Uses& uses, const Language_C& language) {
    const ResourceDB_C* table = nullptr;
    if (!db.GetResourceDB(language, table)) return "the database has no table for the language";
    std::string missing;
    for (const auto& [number, where] : uses) {
      if (table->Find(ResourceID_C(number)) != nullptr) continue;
      missing += std::to_string(number) + " named at " + *where.begin() + "\n";
    }
    return missing;
  }

  LanguageDB_C db;
};

TEST_F(KestStrings, EveryResourceTheSourcesNameHasItsTextInEveryShippedLanguage) {
  const Uses named = NamedResources(ReadSources(KEST_SOURCES));
  // The walk finds what the sources are known to name: the refusal of the
  // handler interface, the event log's lead-in, the login button, the
  // header buttons (a named list).
  for (uint32_t known : {395u, 244u, 598u, 139u, 143u, 10000u}) EXPECT_EQ(named.count(known), 1u) << known;
  const Uses mapped = ErrorMapResources();
  EXPECT_EQ(mapped.size(), 123u);  // 122 status words and the general text
  const struct {
    const char* tag;
    Language_C language;
  } shipped[] = {{"en-US", Language_C("en", "US")}, {"de-DE", Language_C("de", "DE")}};
  for (const auto& l : shipped) {
    SCOPED_TRACE(l.tag);
    EXPECT_EQ(Missing(named, l.language), "");
    EXPECT_EQ(Missing(mapped, l.language), "");
  }
}

// The walk itself: what comments and strings hold is not code, a constant
// names its value, a list all of its values, a run-time value nothing.
TEST(KestStringsWalk, ItReadsCodeAndConstantsOnly) {
  const std::string code =
      "inline constexpr unsigned kOne = 11;\n"
      "inline constexpr unsigned kList[] = {21, 22};\n"
      "// ResourceID_C(31)\n"
      "const char* text = \"ResourceID_C(32)\";\n"
      "void f(unsigned at) {\n"
      "  s << ResourceID_C(kOne) << ResourceID_C(T::kList[at]) << ResourceID_C(41) << ResourceID_C(at + 1);\n"
      "  LanguageDB_C::GetGlobalResource(language, 51);\n"
      "  /* ResourceID_C(33) */ ResourceID_C later{61};\n"
      "}\n";
  const Uses uses = NamedResources({{"x.cpp", Blanked(code)}});
  std::set<uint32_t> numbers;
  for (const auto& [n, where] : uses) numbers.insert(n);
  EXPECT_EQ(numbers, (std::set<uint32_t>{11, 21, 22, 41, 51, 61}));
  EXPECT_EQ(*uses.at(41).begin(), "x.cpp:6");
}

}  // namespace
