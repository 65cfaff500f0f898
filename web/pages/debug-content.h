// KestDebugContent_C: a plain diagnostic view beside the full page object.
// It logs in to a host and dumps the connected system's configuration as
// simple HTML, without frames or scripts. The response holds one but never
// selects it, so no address reaches it.
//
// DebugFnStart and DebugFnEnd trace function entry and exit on the module's
// debug log, indented by a depth that all threads share.
#pragma once

#include "kest-content.h"

class KestDebugContent_C : public KestContent_C {
 public:
  static constexpr unsigned long kDefaultPort = 3513;

  KestDebugContent_C() = default;
  void RtnContent(VStream_C& s) override;
  ~KestDebugContent_C() override;

  // Non-zero when it wrote the page's main part.
  int HandleLoginRequest(VStream_C& s);
  // The password is accepted for the form's shape and never written.
  void RtnLoginForm(VStream_C& s, unsigned long port, const char* system, const char* user, const char* password);
  void RtnSysConfig(VStream_C& s);
  void RtnDevice(VStream_C& s, KestDevice_C* device);
  void RtnDebugInfo(VStream_C& s);
};

void DebugFnStart(const char* name);
void DebugFnEnd(const char* name);
// The current trace depth, in blanks.
int DebugFnDepth();
