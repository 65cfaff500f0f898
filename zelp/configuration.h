// The configuration tree: nodes with a key, a text content and children.
//
// Every text a node hands out (key, content) is a new copy that the caller
// gives back to the same node with ReturnText. A root owns its children and
// deletes them with itself; RemoveChild deletes the child it removes.
//
// Local trees (root and file-backed nodes, and every node below them) are
// guarded by one process-wide lock that each node operation takes, because
// the protocol library answers remote reads and writes of a served tree on
// its own thread. Code that keeps node pointers across several operations of
// a served tree holds a ConfigurationGuard_C for the whole walk; it must not
// hold it around operations on a remote node (ZELPConfiguration_C), whose
// answer may need the same lock in this process.
#pragma once

#include <mutex>
#include <string>
#include <vector>

#include "exceptions.h"

// A failure of the file behind an XML-backed node (unreadable or damaged
// file, a save that could not be completed).
class XML_Exceptions_C : public BaseException_C {
 public:
  using BaseException_C::BaseException_C;
};

// The lock of every local tree of the process (recursive: node operations
// call one another).
std::recursive_mutex& ConfigurationLock();
class ConfigurationGuard_C {
 public:
  ConfigurationGuard_C() : lock_(ConfigurationLock()) {}

 private:
  std::lock_guard<std::recursive_mutex> lock_;
};

// True when a key or content may enter a tree: no control character (CR,
// LF, tab and the rest below 0x20, and DEL), since keys and values become
// mail addresses and header fields.
bool ConfigurationTextAllowed(const char* text);

class Configuration_C {
 public:
  virtual ~Configuration_C();
  Configuration_C(const Configuration_C&) = delete;
  Configuration_C& operator=(const Configuration_C&) = delete;

  // ---- node operations --------------------------------------------------
  virtual Configuration_C* GetChild();        // first child, null when none
  virtual Configuration_C* GetNextSibling();  // null at the last child
  virtual char* GetKey();                     // new text or null
  virtual char* GetContent();                 // new text or null
  virtual void ReturnText(char* text);        // gives back a text handed out
  // False when the text is refused or the change could not be stored.
  virtual bool SetContent(const char* content);
  // A new child, appended after the last one; null when refused.
  virtual Configuration_C* AddChild(const char* key, const char* content);
  // Unlinks and deletes the child; false when it is not a child of this node.
  virtual bool RemoveChild(Configuration_C* child);
  // Releases a root and everything below it.
  virtual void Release();

  // Attaches a node made elsewhere as the last child; the node becomes this
  // node's to delete. Returns it (null for a null node).
  Configuration_C* AddChild(Configuration_C* node);

  // ---- look-ups built on the operations ---------------------------------
  Configuration_C* GetChild(const char* key) { return GetChildFromKey(key); }
  Configuration_C* GetChildFromKey(const char* key);
  Configuration_C* GetChildFromKey(const char* key1, const char* key2);
  // The content at the path as a new text (give it back to this node), or
  // null when the path or the content is missing.
  char* GetContentFromKey(const char* key);
  char* GetContentFromKey(const char* key1, const char* key2);
  // Sets the content at the path, creating the missing nodes on the way.
  bool SetContentWithKey(const char* key, const char* content);
  bool SetContentWithKey(const char* key1, const char* key2, const char* content);
  bool SetContentWithKey(const char* key1, const char* key2, const char* key3, const char* content);

  // The key and content as strings (given back at once); "" when missing.
  std::string KeyString();
  std::string ContentString();

  Configuration_C* Parent() const { return parent_; }

 protected:
  Configuration_C() = default;
  Configuration_C(const char* key, const char* content);

  // Called after this node or one below it changed; a file-backed node
  // stores its file. False when the change could not be stored.
  virtual bool Changed();
  // Adds a child to parent without the text check and without storing (file
  // load); DropChildren deletes every child without storing.
  static Configuration_C* AppendLoaded(Configuration_C* parent, const char* key, const char* content);
  void DropChildren();
  const std::vector<Configuration_C*>& Children() const { return children_; }
  bool HasKey() const { return hasKey_; }
  const std::string& Key() const { return key_; }
  bool HasContent() const { return hasContent_; }
  const std::string& Content() const { return content_; }

 private:
  Configuration_C* keyedChild(const char* key);
  Configuration_C* keyedChildOrNew(const char* key);

  Configuration_C* parent_ = nullptr;
  std::vector<Configuration_C*> children_;  // owned
  bool hasKey_ = false;
  std::string key_;
  bool hasContent_ = false;
  std::string content_;
};

// The root of a tree: no key, no content; deleted with Release.
class RootConfiguration_C : public Configuration_C {
 public:
  // Both texts are accepted for the interface and may be null.
  static RootConfiguration_C* Alloc(const char* name, const char* content);

 private:
  RootConfiguration_C() = default;
};

// A node backed by an XML file: the tree below it is read from the file
// when it is made, and every change below it is stored in the file (a new
// file written and synced beside it, then renamed over it, owner-only).
//
// File form:
//   <?xml version="1.0" encoding="UTF-8"?>
//   <configuration>
//     <node key="localhost">
//       <node key="notification">
//         <node key="smtp">
//           <node key="server-name" value="mail.example.com"/>
// Each node is a "node" element; "key" and "value" attributes hold the key
// and the content (absent when the node has none); children are nested.
class XMLConfiguration_C : public Configuration_C {
 public:
  // Reads the file (a missing file gives an empty node). Throws
  // XML_Exceptions_C when the file exists but cannot be read or is damaged;
  // such a file is left as it is.
  static XMLConfiguration_C* Alloc(const char* path);

  const std::string& Path() const { return path_; }
  // Writes the whole tree below this node to the file.
  bool Save();

 protected:
  bool Changed() override;

 private:
  explicit XMLConfiguration_C(const char* path);
  void load();

  std::string path_;
  bool loading_ = false;
};
