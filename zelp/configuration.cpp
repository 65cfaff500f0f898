#include "configuration.h"

#include <algorithm>
#include <cstring>
#include <new>

std::recursive_mutex& ConfigurationLock() {
  static std::recursive_mutex* lock = new std::recursive_mutex();  // lives for the process
  return *lock;
}

bool ConfigurationTextAllowed(const char* text) {
  if (text == nullptr) return true;
  for (const unsigned char* p = reinterpret_cast<const unsigned char*>(text); *p != 0; ++p) {
    if (*p < 0x20 || *p == 0x7f) return false;
  }
  return true;
}

namespace {

char* copyText(const std::string& text) {
  char* copy = new (std::nothrow) char[text.size() + 1];
  if (copy != nullptr) std::memcpy(copy, text.c_str(), text.size() + 1);
  return copy;
}

bool sameKey(Configuration_C* node, const char* key) {
  char* k = node->GetKey();
  bool same = k != nullptr && key != nullptr && std::strcmp(k, key) == 0;
  node->ReturnText(k);
  return same;
}

}  // namespace

Configuration_C::Configuration_C(const char* key, const char* content)
    : hasKey_(key != nullptr),
      key_(key != nullptr ? key : ""),
      hasContent_(content != nullptr),
      content_(content != nullptr ? content : "") {}

Configuration_C::~Configuration_C() {
  for (Configuration_C* child : children_) delete child;
}

Configuration_C* Configuration_C::GetChild() {
  ConfigurationGuard_C guard;
  return children_.empty() ? nullptr : children_.front();
}

Configuration_C* Configuration_C::GetNextSibling() {
  ConfigurationGuard_C guard;
  if (parent_ == nullptr) return nullptr;
  const std::vector<Configuration_C*>& siblings = parent_->children_;
  auto it = std::find(siblings.begin(), siblings.end(), this);
  if (it == siblings.end() || ++it == siblings.end()) return nullptr;
  return *it;
}

char* Configuration_C::GetKey() {
  ConfigurationGuard_C guard;
  return hasKey_ ? copyText(key_) : nullptr;
}

char* Configuration_C::GetContent() {
  ConfigurationGuard_C guard;
  return hasContent_ ? copyText(content_) : nullptr;
}

void Configuration_C::ReturnText(char* text) { delete[] text; }

bool Configuration_C::SetContent(const char* content) {
  if (!ConfigurationTextAllowed(content)) return false;
  ConfigurationGuard_C guard;
  hasContent_ = content != nullptr;
  content_ = content != nullptr ? content : "";
  return Changed();
}

Configuration_C* Configuration_C::AddChild(const char* key, const char* content) {
  if (!ConfigurationTextAllowed(key) || !ConfigurationTextAllowed(content)) return nullptr;
  ConfigurationGuard_C guard;
  Configuration_C* child = AppendLoaded(this, key, content);
  if (child != nullptr) Changed();
  return child;
}

Configuration_C* Configuration_C::AppendLoaded(Configuration_C* parent, const char* key, const char* content) {
  Configuration_C* child = new (std::nothrow) Configuration_C(key, content);
  if (child == nullptr) return nullptr;
  child->parent_ = parent;
  parent->children_.push_back(child);
  return child;
}

void Configuration_C::DropChildren() {
  for (Configuration_C* child : children_) delete child;
  children_.clear();
}

Configuration_C* Configuration_C::AddChild(Configuration_C* node) {
  if (node == nullptr) return nullptr;
  ConfigurationGuard_C guard;
  node->parent_ = this;
  children_.push_back(node);
  return node;
}

bool Configuration_C::RemoveChild(Configuration_C* child) {
  ConfigurationGuard_C guard;
  auto it = std::find(children_.begin(), children_.end(), child);
  if (it == children_.end()) return false;
  children_.erase(it);
  delete child;
  return Changed();
}

void Configuration_C::Release() { delete this; }

bool Configuration_C::Changed() {
  ConfigurationGuard_C guard;
  return parent_ == nullptr || parent_->Changed();
}

Configuration_C* Configuration_C::keyedChild(const char* key) {
  for (Configuration_C* c = GetChild(); c != nullptr; c = c->GetNextSibling()) {
    if (sameKey(c, key)) return c;
  }
  return nullptr;
}

Configuration_C* Configuration_C::keyedChildOrNew(const char* key) {
  Configuration_C* c = keyedChild(key);
  return c != nullptr ? c : AddChild(key, nullptr);
}

Configuration_C* Configuration_C::GetChildFromKey(const char* key) {
  if (key == nullptr) return nullptr;
  return keyedChild(key);
}

Configuration_C* Configuration_C::GetChildFromKey(const char* key1, const char* key2) {
  Configuration_C* first = GetChildFromKey(key1);
  return first != nullptr ? first->GetChildFromKey(key2) : nullptr;
}

char* Configuration_C::GetContentFromKey(const char* key) {
  Configuration_C* node = GetChildFromKey(key);
  if (node == nullptr) return nullptr;
  char* text = node->GetContent();
  if (text == nullptr) return nullptr;
  // The caller gives the text back to this node: hand out a copy of ours.
  std::string copy(text);
  node->ReturnText(text);
  return copyText(copy);
}

char* Configuration_C::GetContentFromKey(const char* key1, const char* key2) {
  Configuration_C* first = GetChildFromKey(key1);
  if (first == nullptr) return nullptr;
  char* text = first->GetContentFromKey(key2);
  if (text == nullptr) return nullptr;
  std::string copy(text);
  first->ReturnText(text);
  return copyText(copy);
}

bool Configuration_C::SetContentWithKey(const char* key, const char* content) {
  if (key == nullptr) return false;
  Configuration_C* node = keyedChildOrNew(key);
  return node != nullptr && node->SetContent(content);
}

bool Configuration_C::SetContentWithKey(const char* key1, const char* key2, const char* content) {
  if (key1 == nullptr) return false;
  Configuration_C* node = keyedChildOrNew(key1);
  return node != nullptr && node->SetContentWithKey(key2, content);
}

bool Configuration_C::SetContentWithKey(const char* key1, const char* key2, const char* key3,
                                        const char* content) {
  if (key1 == nullptr) return false;
  Configuration_C* node = keyedChildOrNew(key1);
  return node != nullptr && node->SetContentWithKey(key2, key3, content);
}

std::string Configuration_C::KeyString() {
  char* text = GetKey();
  std::string s = text != nullptr ? text : "";
  ReturnText(text);
  return s;
}

std::string Configuration_C::ContentString() {
  char* text = GetContent();
  std::string s = text != nullptr ? text : "";
  ReturnText(text);
  return s;
}

RootConfiguration_C* RootConfiguration_C::Alloc(const char*, const char*) {
  return new (std::nothrow) RootConfiguration_C();
}
