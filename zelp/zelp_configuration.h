// The remote node of a connection: a node whose subtree is the set of trees
// that other clients serve through the daemon (see ZELPMessageRegister_C).
// Every operation below it is one exchange with the daemon; the owner of a
// tree answers it. Writes need full access. The node objects handed out
// stay valid until the remote node is deleted, also after the node they
// stand for is gone (their operations then find nothing).
#pragma once

#include <cstdint>
#include <map>
#include <mutex>
#include <utility>

#include "configuration.h"

class ZELPTcpSocket_C;

class ZELPConfiguration_C : public Configuration_C {
 public:
  // The socket must outlive the node.
  static ZELPConfiguration_C* Alloc(ZELPTcpSocket_C* socket);
  ~ZELPConfiguration_C() override;

  Configuration_C* GetChild() override;
  Configuration_C* GetNextSibling() override;
  char* GetKey() override;
  char* GetContent() override;
  bool SetContent(const char* content) override;
  Configuration_C* AddChild(const char* key, const char* content) override;
  bool RemoveChild(Configuration_C* child) override;
  using Configuration_C::AddChild;

 private:
  ZELPConfiguration_C(ZELPTcpSocket_C* socket, ZELPConfiguration_C* top, uint32_t owner, uint32_t node);
  bool isTop() const { return top_ == nullptr; }
  ZELPConfiguration_C* top() { return isTop() ? this : top_; }
  // The node object for a remote node, made on first use (held by the top).
  ZELPConfiguration_C* proxy(uint32_t owner, uint32_t node);
  Configuration_C* nodeAnswer(uint8_t op, uint32_t node2 = 0, const char* first = nullptr,
                              const char* second = nullptr);
  char* textAnswer(uint8_t op);

  ZELPTcpSocket_C* socket_;
  ZELPConfiguration_C* top_;
  uint32_t owner_;
  uint32_t node_;
  std::mutex proxiesMutex_;  // several threads may walk one remote tree
  std::map<std::pair<uint32_t, uint32_t>, ZELPConfiguration_C*> proxies_;  // top only; owned
};
