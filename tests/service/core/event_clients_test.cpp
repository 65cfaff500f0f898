// A client process registered for events is signalled when an event is
// posted and fetches it over the local IPC.
#include <fcntl.h>
#include <poll.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstring>
#include <thread>

#include <gtest/gtest.h>

#include "byte_fields.h"
#include "ipc_client.h"
#include "ipc_server.h"
#include "service_state.h"
#include "state_fixture.h"

namespace {

constexpr int kClientWaitMs = 10000;
constexpr uint32_t kPostedMessage = 74;

std::atomic<int> gSeen{0};
void onEvent(const uint8_t* event, void*) {
  if (bytes::getU32(event, 85) == kPostedMessage) gSeen = 1;
}

// The client side: connect, register from the newest event, tell the
// service side, then wait for the posted event to arrive.
[[noreturn]] void clientProcess(int readyFd) {
  uint16_t major = 0, minor = 0;
  if (IpcClientConnect(&major, &minor) != 0) _exit(10);
  if (IpcClientRegisterEvents(2, false, onEvent, nullptr) != 0) _exit(11);
  char one = 1;
  if (write(readyFd, &one, 1) != 1) _exit(12);
  for (int waited = 0; waited < kClientWaitMs && gSeen == 0; waited += 10)
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  IpcClientUnregisterEvents();
  IpcClientDisconnect();
  _exit(gSeen == 1 ? 0 : 13);
}

int gReadyFd = -1;
pid_t gChild = 0;
bool gReady = false;
bool gChildDone = false;
int gChildStatus = 0;

bool sliceEnds() {
  pollfd p{gReadyFd, POLLIN, 0};
  if (!gReady && poll(&p, 1, 0) == 1) {
    char c;
    gReady = read(gReadyFd, &c, 1) == 1;
    return true;
  }
  if (waitpid(gChild, &gChildStatus, WNOHANG) == gChild) gChildDone = true;
  return gChildDone;
}

class EventClients : public statetest::StateTest {};

TEST_F(EventClients, RegisteredClientIsSignalledAndFetchesTheEvent) {
  // The real clock: the client's waits and the serve slices are real.
  clk::install(nullptr);
  IpcSharedHeader* header = nullptr;
  ASSERT_EQ(IpcCreate(&header), 0);
  EventQueueSetClientSignal([] { return static_cast<uint32_t>(IpcSignalClients(IpcServerHeader())); });
  EventQueueStart(dir());
  OpenServiceLog();
  int fds[2];
  ASSERT_EQ(pipe(fds), 0);
  gChild = fork();
  if (gChild == 0) {
    close(fds[0]);
    clientProcess(fds[1]);
  }
  close(fds[1]);
  gReadyFd = fds[0];
  gReady = gChildDone = false;
  const auto start = std::chrono::steady_clock::now();
  bool posted = false;
  while (!gChildDone && std::chrono::steady_clock::now() - start < std::chrono::milliseconds(2 * kClientWaitMs)) {
    IpcServeRequests(header, 1, sliceEnds);
    if (gReady && !posted) {
      posted = true;
      EXPECT_EQ(SvcPostServerEvent(kPostedMessage, 3, 6, 0, false), 0u);
    }
  }
  if (!gChildDone) {
    kill(gChild, SIGKILL);
    waitpid(gChild, &gChildStatus, 0);
  }
  close(gReadyFd);
  IpcDestroy(header);
  clk::install(&clock());
  ASSERT_TRUE(posted);
  ASSERT_TRUE(WIFEXITED(gChildStatus));
  EXPECT_EQ(WEXITSTATUS(gChildStatus), 0);
  EXPECT_GE(EventsHandedToClients(), 1u);
}

}  // namespace
