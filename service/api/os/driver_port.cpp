#include "os/driver_port.h"

#include <dlfcn.h>

#include <atomic>
#include <mutex>

#include "os/linux_driver_port.h"

#ifndef TORVANE_SIM_LIBRARY
#define TORVANE_SIM_LIBRARY "libtorvane_sim.so"
#endif

namespace drvport {
namespace {

using CreateFn = DriverPort* (*)(const char*, char*, size_t);
using DestroyFn = void (*)(DriverPort*);

LinuxDriverPort& linuxPort() {
  static LinuxDriverPort instance;
  return instance;
}

std::atomic<DriverPort*> installed{nullptr};

// The loaded simulation, owned here.
struct Simulation {
  void* library = nullptr;
  DriverPort* port = nullptr;
  DestroyFn destroy = nullptr;
};
std::mutex simulationMutex;
Simulation simulation;

}  // namespace

DriverPort& port() {
  DriverPort* p = installed.load(std::memory_order_acquire);
  return p != nullptr ? *p : linuxPort();
}

void install(DriverPort* replacement) { installed.store(replacement, std::memory_order_release); }

bool loadSimulation(const std::string& scenarioPath, std::string& error) {
  std::lock_guard<std::mutex> lock(simulationMutex);
  if (simulation.port != nullptr) {
    error = "a simulation is already loaded";
    return false;
  }
  void* library = ::dlopen(TORVANE_SIM_LIBRARY, RTLD_NOW | RTLD_LOCAL);
  if (library == nullptr) {
    const char* why = ::dlerror();
    error = why != nullptr ? why : "cannot load the simulation library";
    return false;
  }
  auto create = reinterpret_cast<CreateFn>(::dlsym(library, kSimCreateSymbol));
  auto destroy = reinterpret_cast<DestroyFn>(::dlsym(library, kSimDestroySymbol));
  if (create == nullptr || destroy == nullptr) {
    error = "the simulation library lacks its entry points";
    ::dlclose(library);
    return false;
  }
  char text[512] = {0};
  DriverPort* simulated = create(scenarioPath.c_str(), text, sizeof text);
  if (simulated == nullptr) {
    error = text[0] != '\0' ? text : "the scenario could not be loaded";
    ::dlclose(library);
    return false;
  }
  simulation = Simulation{library, simulated, destroy};
  install(simulated);
  return true;
}

void unloadSimulation() {
  std::lock_guard<std::mutex> lock(simulationMutex);
  if (simulation.port == nullptr) return;
  if (installed.load() == simulation.port) install(nullptr);
  simulation.destroy(simulation.port);
  ::dlclose(simulation.library);
  simulation = Simulation{};
}

}  // namespace drvport
