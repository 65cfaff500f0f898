/*
 * Turns indented scenario text into a tree of nodes and supplies the parsers for attribute values.
 * parseScenario takes one line at a time, lets tokenizeLine split it into bare words and key=value
 * tokens, and uses the indentation to find the object the line belongs to. Its errors name the
 * line. The value functions wrap the plain parsers and add a message without a line number, which
 * a caller such as SafteProcessor::configure puts in front.
 */
#include "scenario.h"

#include <cctype>

namespace sim {
namespace {

// Space, '=', '#' and '"' are left out because they end a bare word. The cast matters: isalnum is
// undefined for negative char values.
bool isWordChar(char c) {
  return std::isalnum(static_cast<unsigned char>(c)) != 0 || c == '-' || c == '_' || c == '.' || c == ':' ||
         c == '/' || c == ',' || c == '+' || c == '@';
}

std::string at(int line, const std::string& what) { return "line " + std::to_string(line) + ": " + what; }

// Reads a bare or quoted word starting at 'pos'; leaves 'pos' after it.
bool readWord(const std::string& s, size_t& pos, std::string& word, std::string& error) {
  word.clear();
  if (pos < s.size() && s[pos] == '"') {
    ++pos;
    while (pos < s.size() && s[pos] != '"') {
      char c = s[pos++];
      // A backslash takes the next character as it is, so \" gives a quote and \n gives the letter
      // n. At the end of the line it leads to the unterminated error below.
      if (c == '\\') {
        if (pos >= s.size()) break;
        c = s[pos++];
      }
      word.push_back(c);
    }
    if (pos >= s.size()) {
      error = "unterminated quoted value";
      return false;
    }
    ++pos;  // closing quote
    return true;
  }
  while (pos < s.size() && isWordChar(s[pos])) word.push_back(s[pos++]);
  // Reading s[pos] relies on the caller having checked that 'pos' is inside the line.
  if (word.empty()) {
    error = std::string("unexpected character '") + s[pos] + "'";
    return false;
  }
  return true;
}

// Leading spaces of a line; tabs are refused so that nesting is never
// ambiguous.
bool indentOf(const std::string& s, int& indent, std::string& error) {
  size_t i = 0;
  while (i < s.size() && s[i] == ' ') ++i;
  if (i < s.size() && s[i] == '\t') {
    error = "indent with spaces, not tabs";
    return false;
  }
  indent = static_cast<int>(i);
  return true;
}

// A letter first, then letters, digits or hyphens: "power-supply" passes, "2fan" and "my_fan" do
// not.
bool isKeyword(const std::string& word) {
  if (word.empty() || std::isalpha(static_cast<unsigned char>(word[0])) == 0) return false;
  for (char c : word) {
    if (std::isalnum(static_cast<unsigned char>(c)) == 0 && c != '-') return false;
  }
  return true;
}

// Looks through the whole node, so a key repeated on a continuation line is refused as well.
bool addAttribute(Node& node, const Token& t, int line, std::string& error) {
  if (node.find(t.key) != nullptr) {
    error = at(line, "attribute '" + t.key + "' given twice");
    return false;
  }
  node.attributes.push_back(Attribute{t.key, t.value, line});
  return true;
}

}  // namespace

// The result points into 'attributes' and is no longer valid once that vector grows.
const Attribute* Node::find(const std::string& key) const {
  for (const auto& a : attributes) {
    if (a.key == key) return &a;
  }
  return nullptr;
}

bool tokenizeLine(const std::string& line, std::vector<Token>& tokens, std::string& error) {
  tokens.clear();
  size_t pos = 0;
  while (pos < line.size()) {
    char c = line[pos];
    if (c == ' ' || c == '\t' || c == '\r') {
      ++pos;
      continue;
    }
    if (c == '#') break;
    Token t;
    std::string word;
    // A quoted word is never taken as a key: in "a"=b the '=' fails the check after the word.
    bool quoted = c == '"';
    if (!readWord(line, pos, word, error)) return false;
    if (!quoted && pos < line.size() && line[pos] == '=') {
      ++pos;
      if (!isKeyword(word)) {
        error = "'" + word + "' is not an attribute name";
        return false;
      }
      t.key = word;
      // The value must follow the '=' directly; an empty one is written key="".
      if (pos >= line.size() || line[pos] == ' ' || line[pos] == '\t' || line[pos] == '#') {
        error = "attribute '" + word + "' has no value";
        return false;
      }
      if (!readWord(line, pos, t.value, error)) return false;
    } else {
      t.value = word;
    }
    // Without this check, "a"b would pass as two separate words.
    if (pos < line.size() && line[pos] != ' ' && line[pos] != '\t' && line[pos] != '#' && line[pos] != '\r') {
      error = std::string("unexpected character '") + line[pos] + "'";
      return false;
    }
    tokens.push_back(std::move(t));
  }
  return true;
}

bool parseScenario(const std::string& text, Node& root, std::string& error) {
  root = Node{};
  // These pointers lead into 'children' vectors, which move their elements when they grow. That is
  // harmless here, because a line's siblings and everything below them leave the chain before a
  // new child is added to their parent.
  std::vector<Node*> open{&root};  // the chain of objects a deeper line may belong to
  size_t objects = 0;
  size_t start = 0;
  int line = 0;
  while (start <= text.size()) {
    size_t end = text.find('\n', start);
    if (end == std::string::npos) end = text.size();
    std::string s = text.substr(start, end - start);
    start = end + 1;
    ++line;
    if (s.size() > kMaxLineBytes) {
      error = at(line, "line longer than " + std::to_string(kMaxLineBytes) + " bytes");
      return false;
    }
    std::vector<Token> tokens;
    std::string why;
    if (!tokenizeLine(s, tokens, why)) {
      error = at(line, why);
      return false;
    }
    // Blank and comment lines are skipped before their indentation is looked at, so they close no
    // object and may start with a tab.
    if (tokens.empty()) {
      if (end == text.size()) break;
      continue;
    }
    int indent = 0;
    if (!indentOf(s, indent, why)) {
      error = at(line, why);
      return false;
    }
    while (open.back()->indent >= indent) open.pop_back();
    // The owner is the nearest open object with a smaller indent. With an enclosure at 2 and its
    // fan at 4, a key=value line at 4 goes to the enclosure and one at 6 to the fan.
    Node& owner = *open.back();
    size_t first = 0;
    if (tokens[0].key.empty()) {
      // An object line: keyword, optional name, attributes.
      if (!isKeyword(tokens[0].value)) {
        error = at(line, "'" + tokens[0].value + "' is not a keyword");
        return false;
      }
      // The chain includes the root, so its size equals the depth the new object would have.
      if (++objects > kMaxObjects || open.size() > kMaxDepth) {
        error = at(line, "too many objects or levels");
        return false;
      }
      Node child;
      child.keyword = tokens[0].value;
      child.line = line;
      child.indent = indent;
      first = 1;
      if (tokens.size() > 1 && tokens[1].key.empty()) {
        child.name = tokens[1].value;
        first = 2;
      }
      // The child is stored before it gets its attributes, so that 'added' refers to its final
      // place in the tree and can join the chain.
      owner.children.push_back(std::move(child));
      Node& added = owner.children.back();
      for (size_t i = first; i < tokens.size(); ++i) {
        if (tokens[i].key.empty()) {
          error = at(line, "'" + tokens[i].value + "' is neither a name nor key=value");
          return false;
        }
        if (!addAttribute(added, tokens[i], line, error)) return false;
      }
      open.push_back(&added);
    } else {
      // An attribute line continues the object it is indented below.
      if (&owner == &root) {
        error = at(line, "attributes outside an object");
        return false;
      }
      for (const auto& t : tokens) {
        if (t.key.empty()) {
          error = at(line, "'" + t.value + "' is not key=value");
          return false;
        }
        if (!addAttribute(owner, t, line, error)) return false;
      }
    }
    if (end == text.size()) break;
  }
  return true;
}

// Accepts decimal, 0x hexadecimal, and decimal with one suffix K, M, G or T in powers of 1024:
// "4K" is 4096. 'value' is written only on success.
bool parseNumber(const std::string& text, uint64_t& value) {
  if (text.empty()) return false;
  size_t pos = 0;
  int base = 10;
  if (text.size() > 2 && text[0] == '0' && (text[1] == 'x' || text[1] == 'X')) {
    base = 16;
    pos = 2;
  }
  uint64_t v = 0;
  size_t digits = 0;
  for (; pos < text.size(); ++pos, ++digits) {
    char c = static_cast<char>(std::tolower(static_cast<unsigned char>(text[pos])));
    int d;
    if (c >= '0' && c <= '9') {
      d = c - '0';
    } else if (base == 16 && c >= 'a' && c <= 'f') {
      d = c - 'a' + 10;
    } else {
      break;
    }
    // Tests for overflow before multiplying. The largest 64-bit value, ending in 5, passes; the
    // same digits ending in 6 are refused.
    if (v > (UINT64_MAX - static_cast<uint64_t>(d)) / static_cast<uint64_t>(base)) return false;
    v = v * static_cast<uint64_t>(base) + static_cast<uint64_t>(d);
  }
  if (digits == 0) return false;
  if (pos < text.size()) {
    // The suffix must be the last character and is not allowed after hexadecimal digits.
    if (base == 16 || pos + 1 != text.size()) return false;
    int shift;
    switch (std::toupper(static_cast<unsigned char>(text[pos]))) {
      case 'K': shift = 10; break;
      case 'M': shift = 20; break;
      case 'G': shift = 30; break;
      case 'T': shift = 40; break;
      default: return false;
    }
    // Refuses a shift that would lose high bits: "16777215T" still fits, "16777216T" does not.
    if (v > (UINT64_MAX >> shift)) return false;
    v <<= shift;
  }
  value = v;
  return true;
}

// The match is exact, so "Yes" is refused.
bool parseFlag(const std::string& text, bool& value) {
  static const struct {
    const char* word;
    bool value;
  } kWords[] = {{"yes", true}, {"no", false}, {"true", true}, {"false", false},
                {"on", true},  {"off", false}, {"1", true},   {"0", false}};
  for (const auto& w : kWords) {
    if (text == w.word) {
      value = w.value;
      return true;
    }
  }
  return false;
}

bool parseAddress(const std::string& text, uint32_t& bus, uint32_t& target, uint32_t& lun) {
  uint64_t parts[3];
  size_t start = 0;
  for (int i = 0; i < 3; ++i) {
    size_t colon = text.find(':', start);
    // The first two parts must be followed by a colon and the third must not, so both "0:1" and
    // "0:1:0:2" fail.
    if ((i < 2) != (colon != std::string::npos)) return false;
    std::string part = text.substr(start, colon == std::string::npos ? std::string::npos : colon - start);
    if (!parseNumber(part, parts[i]) || parts[i] > 255) return false;
    start = colon + 1;
  }
  // The results are written only after all three parts have passed, so a bad address changes none
  // of them.
  bus = static_cast<uint32_t>(parts[0]);
  target = static_cast<uint32_t>(parts[1]);
  lun = static_cast<uint32_t>(parts[2]);
  return true;
}

bool valueNumber(const std::string& text, uint64_t& value, std::string& error) {
  if (parseNumber(text, value)) return true;
  error = "'" + text + "' is not a number";
  return false;
}

bool valueWord32(const std::string& text, uint32_t& value, std::string& error) {
  // Parsed into a local first, so the caller's field keeps its old value when the text is refused.
  uint64_t n;
  if (!parseNumber(text, n) || n > UINT32_MAX) {
    error = "'" + text + "' is not a 32-bit number";
    return false;
  }
  value = static_cast<uint32_t>(n);
  return true;
}

bool valueByte(const std::string& text, uint8_t& value, std::string& error) {
  uint32_t n;
  if (!valueWord32(text, n, error)) return false;
  if (n > 255) {
    error = "'" + text + "' is larger than 255";
    return false;
  }
  value = static_cast<uint8_t>(n);
  return true;
}

bool valueFlag(const std::string& text, bool& value, std::string& error) {
  if (parseFlag(text, value)) return true;
  error = "'" + text + "' is not yes or no";
  return false;
}

}  // namespace sim
