// Reading the notifier's settings from the configuration tree.
#pragma once

#include <string>

#include "configuration.h"

// The content at the key path below the node, "" when the path or the
// content is missing; the text the node hands out goes back to it.
inline std::string ContentOf(Configuration_C* node, const char* key1, const char* key2 = nullptr) {
  char* text = key2 != nullptr ? node->GetContentFromKey(key1, key2) : node->GetContentFromKey(key1);
  std::string s = text != nullptr ? text : "";
  node->ReturnText(text);
  return s;
}
