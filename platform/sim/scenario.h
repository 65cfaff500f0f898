// Scenario files: the readable description of a simulated machine. The
// parser knows only the grammar (objects, names, attributes, nesting by
// indentation); each model checks the keywords and attributes it accepts.
// README.md beside this file describes the format.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace sim {

constexpr size_t kMaxLineBytes = 4096;     // longer lines are refused
constexpr size_t kMaxObjects = 10000;      // objects in one scenario
constexpr size_t kMaxDepth = 16;           // nesting levels

struct Attribute {
  std::string key;
  std::string value;
  int line = 0;
};

struct Node {
  std::string keyword;  // "" for the root
  std::string name;     // optional name after the keyword
  int line = 0;
  int indent = -1;
  std::vector<Attribute> attributes;
  std::vector<Node> children;

  const Attribute* find(const std::string& key) const;
};

// One line split into words: a bare word, a quoted word, or key=value
// (the value bare or quoted). A '#' outside quotes ends the line.
struct Token {
  std::string key;    // "" for a bare word
  std::string value;  // the word itself, or the value of key=value
};
bool tokenizeLine(const std::string& line, std::vector<Token>& tokens, std::string& error);

// Parses a whole scenario into a tree below 'root'. On failure 'error'
// reads "line N: what is wrong".
bool parseScenario(const std::string& text, Node& root, std::string& error);

// Value forms shared by every model.
// Numbers: decimal or 0x hex, optionally followed by K, M, G or T (powers
// of 1024).
bool parseNumber(const std::string& text, uint64_t& value);
// yes/no, true/false, on/off, 1/0.
bool parseFlag(const std::string& text, bool& value);
// Device address "bus:target:lun".
bool parseAddress(const std::string& text, uint32_t& bus, uint32_t& target, uint32_t& lun);

// The same forms with the error text every model gives for a bad value.
bool valueNumber(const std::string& text, uint64_t& value, std::string& error);
bool valueWord32(const std::string& text, uint32_t& value, std::string& error);
bool valueByte(const std::string& text, uint8_t& value, std::string& error);
bool valueFlag(const std::string& text, bool& value, std::string& error);

}  // namespace sim
