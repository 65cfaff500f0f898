#include "zelp_configuration.h"

#include <cstring>
#include <new>

#include "zelp_protocol.h"
#include "zelp_socket.h"

ZELPConfiguration_C::ZELPConfiguration_C(ZELPTcpSocket_C* socket, ZELPConfiguration_C* top, uint32_t owner,
                                         uint32_t node)
    : socket_(socket), top_(top), owner_(owner), node_(node) {}

ZELPConfiguration_C* ZELPConfiguration_C::Alloc(ZELPTcpSocket_C* socket) {
  if (socket == nullptr) return nullptr;
  return new (std::nothrow) ZELPConfiguration_C(socket, nullptr, 0, 0);
}

ZELPConfiguration_C::~ZELPConfiguration_C() {
  for (auto& entry : proxies_) delete entry.second;
}

ZELPConfiguration_C* ZELPConfiguration_C::proxy(uint32_t owner, uint32_t node) {
  ZELPConfiguration_C* t = top();
  std::lock_guard<std::mutex> lock(t->proxiesMutex_);
  ZELPConfiguration_C*& slot = t->proxies_[{owner, node}];
  if (slot == nullptr) slot = new (std::nothrow) ZELPConfiguration_C(socket_, t, owner, node);
  return slot;
}

Configuration_C* ZELPConfiguration_C::nodeAnswer(uint8_t op, uint32_t node2, const char* first, const char* second) {
  ZELPTcpSocket_C::TreeAnswer a = socket_->TreeRequest(op, owner_, node_, node2, first, second);
  if (a.status != 0 || a.node == 0) return nullptr;
  return proxy(a.owner, a.node);
}

char* ZELPConfiguration_C::textAnswer(uint8_t op) {
  if (isTop()) return nullptr;
  ZELPTcpSocket_C::TreeAnswer a = socket_->TreeRequest(op, owner_, node_, 0, nullptr, nullptr);
  if (a.status != 0 || !a.hasText) return nullptr;
  char* text = new (std::nothrow) char[a.text.size() + 1];
  if (text != nullptr) std::memcpy(text, a.text.c_str(), a.text.size() + 1);
  return text;
}

Configuration_C* ZELPConfiguration_C::GetChild() { return nodeAnswer(zelp::kTreeFirstChild); }

Configuration_C* ZELPConfiguration_C::GetNextSibling() {
  // The remote node itself sits among local nodes.
  if (isTop()) return Configuration_C::GetNextSibling();
  return nodeAnswer(zelp::kTreeNextSibling);
}

char* ZELPConfiguration_C::GetKey() { return textAnswer(zelp::kTreeGetKey); }

char* ZELPConfiguration_C::GetContent() { return textAnswer(zelp::kTreeGetContent); }

bool ZELPConfiguration_C::SetContent(const char* content) {
  if (isTop()) return false;
  return socket_->TreeRequest(zelp::kTreeSetContent, owner_, node_, 0, content, nullptr).status == 0;
}

Configuration_C* ZELPConfiguration_C::AddChild(const char* key, const char* content) {
  // Stores are made by their owners, never from afar.
  if (isTop()) return nullptr;
  return nodeAnswer(zelp::kTreeAddChild, 0, key, content);
}

bool ZELPConfiguration_C::RemoveChild(Configuration_C* child) {
  ZELPConfiguration_C* c = dynamic_cast<ZELPConfiguration_C*>(child);
  if (isTop() || c == nullptr || c->top() != top() || c->owner_ != owner_) return false;
  return socket_->TreeRequest(zelp::kTreeRemoveChild, owner_, node_, c->node_, nullptr, nullptr).status == 0;
}
