// What the device model takes from the application object: two of the
// application's feature switches, which decide how enclosure parts count,
// and the debug stream the model traces to. The application sets them once
// while it starts; until then both switches are off and nothing is traced.
#pragma once

class DebugStream_C;

class KestAppLinks_C {
 public:
  // A not-installed fan counts as good.
  static bool IsNotInstalledFanOK();
  static void SetNotInstalledFanOK();
  static void ClrNotInstalledFanOK();
  // One good power supply is enough.
  static bool RequireOneGoodPsu();
  static void SetOneGoodPsu();
  static void ClrOneGoodPsu();

  // Message type of the model's trace lines.
  static constexpr unsigned long kTraceType = 25;
  // The stream, or null while none is set.
  static DebugStream_C* Debug_P();
  static void SetDebug(DebugStream_C* stream);
};
