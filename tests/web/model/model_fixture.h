// Hand-built models: a manager without a handler (so UpdateConfig runs the
// model's own passes only), one system with one controller, and helpers
// that make drives, arrays and spares the way the handler would.
#pragma once

#include <gtest/gtest.h>

#include <functional>
#include <initializer_list>
#include <string>

#include "kest-model.h"

namespace modeltest {

// A back end that provides only what every back end must: connect,
// disconnect, build and synchronise. Each answer and the granted access
// mode can be set; build, when given, fills the system.
class TestHandler_C : public KestHandler_C {
 public:
  uint32_t Connect(const char*, const char*, const char*, KEST_ACCESS_MODE& access, uint32_t port,
                   KEST_TRANSPORT_MODE transport) override {
    ++connects;
    askedAccess = access;
    askedPort = port;
    askedTransport = transport;
    if (grant != KEST_ACCESS_DEFAULT) access = grant;
    return connectResult;
  }
  uint32_t Disconnect(KestSystem_C*) override {
    ++disconnects;
    return 0;
  }
  uint32_t Populate(KestSystem_C* system) override {
    ++populates;
    if (build) build(system);
    return populateResult;
  }
  uint32_t SyncConfig(KestSystem_C*) override {
    ++syncs;
    return 0;
  }

  uint32_t connectResult = 0;
  uint32_t populateResult = 0;
  KEST_ACCESS_MODE grant = KEST_ACCESS_DEFAULT;  // default: keep what was asked
  std::function<void(KestSystem_C*)> build;
  KEST_ACCESS_MODE askedAccess = KEST_ACCESS_DEFAULT;
  uint32_t askedPort = 0;
  KEST_TRANSPORT_MODE askedTransport = KEST_TRANSPORT_DEFAULT;
  int connects = 0;
  int disconnects = 0;
  int populates = 0;
  int syncs = 0;
};

// One controller with SCSI channels; drives of a given size; arrays over
// whole drives or parts of them.
class ModelTest : public ::testing::Test {
 protected:
  ModelTest() : system(manager.NewSystem("host")), controller(system->NewController()) {}

  KestChannel_C* channel(uint32_t index = 0) {
    while (controller->Channels().NumEntries() <= index) controller->NewChannel(KEST_CHANNEL_SCSI);
    return controller->Channels()[index];
  }
  KestDevice_C* drive(uint64_t blocks, KestChannel_C* on = nullptr) {
    KestChannel_C* c = on != nullptr ? on : channel();
    KestDevice_C* d = c->NewDevice(KEST_DEVICE_DISK, 0);
    d->SetSize(blocks);
    d->SetDeviceAddress(c->Devices().NumEntries() - 1);
    return d;
  }
  // An array whose members are the whole of each given device.
  KestDevice_C* array(KEST_LOGICAL_T type, std::initializer_list<KestDevice_C*> members) {
    KestDevice_C* a = controller->NewLogDevice(type, 128, KEST_DEVICE_DISK);
    uint64_t total = 0;
    for (KestDevice_C* m : members) {
      a->NewComponent(m, 0, m->Size(), 0);
      total += m->Size();
    }
    a->SetSize(total);
    return a;
  }
  // A spare drive assigned to one array (or a global one without).
  KestDevice_C* spare(uint64_t blocks, KestDevice_C* forArray, KestChannel_C* on = nullptr) {
    KestDevice_C* s = drive(blocks, on);
    if (forArray != nullptr) {
      s->AssignSpare(forArray);
    } else {
      s->SetGlobalSpare();
    }
    return s;
  }

  KestManager_C manager;
  KestSystem_C* system;
  KestController_C* controller;
};

// The bytes written into a stream.
inline std::string Written(const VStream_C& s) { return std::string(s.Buffer_P(), s.PutOffset()); }

}  // namespace modeltest
