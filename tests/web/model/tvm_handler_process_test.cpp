// The service-backed handler in this process against torvn (on the fixture
// family, and on a simulated host-RAID controller) and zelpd under a private
// root: a full connect builds the machine, guests and wrong passwords are refused, arrays are
// created and deleted with the service's events, the status refresh sees
// changes made in the simulation, and the event log pages in two
// languages.
#include <gtest/gtest.h>

#include <atomic>
#include <cstring>
#include <fstream>
#include <functional>
#include <map>
#include <set>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "byte_fields.h"
#include "child_process.h"
#include "client_objects.h"
#include "clock.h"
#include "component_record.h"
#include "control_client.h"
#include "engine_operation_block.h"
#include "ipc_operations.h"
#include "kest-model.h"
#include "language_db.h"
#include "model-lists.h"
#include "service_log_record.h"
#include "stream-properties.h"
#include "tvm-handler.h"
#include "zelp_stack.h"

namespace {

// Two controllers of the fixture family: four disks in a RAID-5 with a pool
// spare on the first, three free disks (one of 3 TiB) and an enclosure
// processor on the second.
constexpr char kMachine[] =
    "adapter Fixture0 channels=1 model=\"Array Adapter\" cache=128M\n"
    "  drive 0:0:0 size=36G vendor=ACME product=\"Disk 36\" revision=A1 state=1\n"
    "  drive 0:1:0 size=36G state=1\n"
    "  drive 0:2:0 size=36G state=1\n"
    "  drive 0:3:0 size=36G state=1\n"
    "  drive 0:4:0 size=36G state=1\n"
    "  array 0 name=data raid=raid5 members=0:0:0,0:1:0,0:2:0,0:3:0\n"
    "  spare 0:4:0\n"
    "adapter Fixture1 channels=2 model=\"Host RAID\"\n"
    "  drive 0:0:0 size=18G state=1\n"
    "  drive 0:1:0 size=18G state=1\n"
    "  drive 0:2:0 size=3T state=1\n"
    "  drive 1:6:0 type=3 state=1\n";
// The array the simulation makes when asked to.
constexpr char kNewArray[] = "  array 1 name=fresh raid=raid5 members=0:0:0,0:1:0,0:2:0\n";
// Family command codes the tests watch or refuse.
constexpr uint16_t kAddArray = 9;
constexpr uint16_t kDeleteArray = 8;
constexpr uint16_t kPoolSpare12 = 12, kPoolSpare13 = 13;

// The access level of this process's requests to torvn.
constexpr uint32_t kFullAccess = 3;

const Language_C kEnglish("en", "US");
const Language_C kGerman("de", "DE");

// Texts of the application's database the handler writes.
const char kGuestRefused[] = "Your access does not allow changes.";
const char kUnknownEvent[] = "Event without a text";

// A service log of n records; record 7 names a message no catalog has.
std::string LogOf(uint32_t records) {
  std::string text;
  for (uint32_t n = 1; n <= records; ++n) {
    UISERVERLOG r{};
    r.magic = kLogMagic;
    r.number = n;
    r.severity = n % 10 == 0 ? 1 : 3;
    r.writtenAt = 1700000000 + n;
    bytes::putText(r.source, sizeof r.source, "Server");
    bytes::putText(r.catalog, sizeof r.catalog, "TORVN.MSG");
    r.messageNumber = n == 7 ? 999 : 74;
    text.append(reinterpret_cast<const char*>(&r), sizeof r);
  }
  return text;
}

// A session's handler in this process, against torvn and zelpd below the
// test's private root: what every fixture here shares.
class HandlerSession : public ::testing::Test {
 protected:
  HandlerSession() {
    manager.Attach(handler);
    english.SetLanguage("en");
    english.SetCountry("US");
  }
  void TearDown() override { LanguageDB_C::UnloadGlobalDatabase(); }

  // Connects and shows the fresh tree once, as the first main view does.
  int connect(const char* user = zelptest::kFullUser, const char* password = zelptest::kFullPassword) {
    const int result =
        manager.Connect("127.0.0.1", user, password, stack.Port(), KEST_TRANSPORT_DEFAULT, KEST_ACCESS_DEFAULT);
    if (result == KEST_CONNECT_OK) system()->UpdateConfig();
    return result;
  }
  KestSystem_C* system() { return manager.CurrentSystem_P(); }
  KestSysConfigMgr_C& request() { return system()->ConfigMgr(); }
  void startRequest() { request().StartRequest(KEST_REQUEST_TYPE_NONE, &english); }
  std::string message() { return std::string(request().Message().Buffer_P(), request().Message().PutOffset()); }
  // The page's rebuild after a change.
  void rebuild() {
    request().SetConfigChanged();
    system()->UpdateConfig();
  }

  testsupport::PrivateRoot root;
  zelptest::ZelpStack stack{root};
  KestManager_C manager;
  KestTvmHandler_C* handler = new KestTvmHandler_C(TORVN_EVENT_DB);
  BasicStreamProperties_C english;
};

class TvmHandlerProcessTest : public HandlerSession {
 protected:
  void SetUp() override {
    root.writeFile("/torvn.log", LogOf(250));
    ASSERT_TRUE(stack.StartTorvn(kMachine));
    ASSERT_TRUE(stack.StartZelpd());
    LanguageDB_C::AddGlobalString(kEnglish, 1042, kGuestRefused);
    LanguageDB_C::AddGlobalString(kEnglish, KestTvmHandler_C::kUnknownEventText, kUnknownEvent);
  }

  KestController_C* controller(uint32_t i) { return system()->Controllers()[i]; }
  KestDevice_C* disk(uint32_t c, uint32_t channel, uint32_t i) {
    return controller(c)->Channels()[channel]->Devices()[i];
  }

  // A RAID-5 planned on the second controller's three free disks, as the
  // create action plans it.
  KestDevice_C* plannedRaid5() {
    MutexGrabber_C model(system()->ModelLock());
    KestController_C* c = controller(1);
    KestDevice_C* array = c->NewLogDevice(KEST_RAID5, 128, KEST_DEVICE_DISK);
    array->SetCreateRequest();
    array->SetName("fresh");
    for (uint32_t i = 0; i < 3; ++i) array->NewComponent(disk(1, 0, i), 0, 18ull << 21, 128);
    return array;
  }

  // The simulation makes the array once the service asks its controller
  // for it, and reports the change.
  std::thread makeArrayWhenAsked() {
    return std::thread([this] {
      if (!testsupport::WaitFor([&] { return !stack.Torvn().commandsOf(kAddArray).empty(); }, 20000)) return;
      changeMachine(std::string(kMachine) + kNewArray);
    });
  }
  void changeMachine(const std::string& text) {
    stack.Torvn().rewriteFixture(text);
    EXPECT_EQ(IpcRescanAll(kFullAccess), 0u);
  }
};

TEST_F(TvmHandlerProcessTest, AFullConnectBuildsTheMachine) {
  ASSERT_EQ(connect(), KEST_CONNECT_OK);
  EXPECT_EQ(system()->AccessMode(), KEST_ACCESS_FULL);
  ASSERT_EQ(system()->Controllers().NumEntries(), 2u);
  KestController_C* adapter = controller(0);
  EXPECT_STREQ(adapter->Model_P(), "Array Adapter");
  EXPECT_EQ(adapter->MemorySize(), 128u << 20);
  ASSERT_EQ(adapter->Channels().NumEntries(), 1u);
  ASSERT_EQ(adapter->Channels()[0]->Devices().NumEntries(), 5u);
  for (uint32_t i = 0; i < 5; ++i) {
    KestDevice_C* d = disk(0, 0, i);
    EXPECT_EQ(d->DeviceAddress(), i);
    EXPECT_EQ(d->Size(), 36ull << 21);  // blocks of 36 GiB
    EXPECT_EQ(d->Status(), KEST_STATUS_OPTIMAL);
  }
  EXPECT_STREQ(disk(0, 0, 0)->Vendor_P(), "ACME    ");  // inquiry fields are blank-padded
  EXPECT_STREQ(disk(0, 0, 0)->Product_P(), "Disk 36         ");
  EXPECT_TRUE(disk(0, 0, 4)->IsGlobalSpare());
  ASSERT_EQ(adapter->LogDevices().NumEntries(), 1u);
  KestDevice_C* data = adapter->LogDevices()[0];
  EXPECT_STREQ(data->Name_P(), "data");
  EXPECT_EQ(data->LogicalType(), KEST_RAID5);
  ASSERT_EQ(data->Components().NumEntries(), 4u);
  for (uint32_t i = 0; i < 4; ++i) EXPECT_EQ(data->Components()[i]->Host_P(), disk(0, 0, i));
  EXPECT_EQ(data->Size(), 3 * (36ull << 21));

  KestController_C* host = controller(1);
  ASSERT_EQ(host->Channels().NumEntries(), 2u);
  EXPECT_EQ(disk(1, 0, 2)->Size() * KestDevice_C::kBlockBytes, 3ull << 40);  // 3 TiB
  ASSERT_EQ(host->Channels()[1]->Devices().NumEntries(), 1u);
  KestDevice_C* enclosure = disk(1, 1, 0);
  EXPECT_TRUE(enclosure->ExposesEnclosure());
  EXPECT_EQ(enclosure->DeviceAddress(), 6u);
  EXPECT_TRUE(host->LogDevices().IsEmpty());
}

TEST_F(TvmHandlerProcessTest, GuestsAndWrongPasswords) {
  EXPECT_EQ(connect(zelptest::kFullUser, "wrong"), KEST_CONNECT_FAILED);
  EXPECT_EQ(manager.CurrentSystem_P(), nullptr);
  ASSERT_EQ(connect(zelptest::kGuestUser, zelptest::kGuestPassword), KEST_CONNECT_OK);
  EXPECT_TRUE(system()->IsReadOnly());
  KestDevice_C* planned = plannedRaid5();
  startRequest();
  handler->CreateLogical(planned, controller(1), system());
  EXPECT_EQ(request().RequestState(), KEST_REQUEST_FAILED);
  EXPECT_EQ(message(), kGuestRefused);
  EXPECT_EQ(planned->Status(), KEST_STATUS_FAILED);
  EXPECT_TRUE(stack.Torvn().commandsOf(kAddArray).empty());
}

TEST_F(TvmHandlerProcessTest, ArraysAreCreatedAndDeletedWithTheServicesEvents) {
  ASSERT_EQ(connect(), KEST_CONNECT_OK);
  struct Case {
    const char* what;
    std::function<void()> prepare;
    std::function<void()> run;
    KEST_REQUEST_STATE state;
    std::function<void()> check;
  };
  KestDevice_C* planned = nullptr;
  std::thread simulation;
  const Case cases[] = {
      {"a RAID-5 over three free disks",
       [&] {
         planned = plannedRaid5();
         simulation = makeArrayWhenAsked();
       },
       [&] { handler->CreateLogical(planned, controller(1), system()); }, KEST_REQUEST_SUCCESS,
       [&] {
         simulation.join();
         EXPECT_EQ(planned->Status(), KEST_STATUS_UNINITIALIZED);
         const std::vector<std::string> asked = stack.Torvn().commandsOf(kAddArray);
         ASSERT_EQ(asked.size(), 1u);
         rebuild();
         ASSERT_EQ(controller(1)->LogDevices().NumEntries(), 1u);
         EXPECT_STREQ(controller(1)->LogDevices()[0]->Name_P(), "fresh");
       }},
      {"deleting an array with a spare whose deletion fails",
       [&] {
         stack.Torvn().rewriteFixture(std::string(kMachine) + kNewArray + "answer command=12 status=2\n" +
                                      "answer command=13 status=2\n");
         ASSERT_EQ(IpcRescanAll(kFullAccess), 0u);
         rebuild();
         MutexGrabber_C model(system()->ModelLock());
         controller(0)->LogDevices()[0]->SetDeleteRequest();
         disk(0, 0, 4)->SetDeleteRequest();
       },
       [&] { handler->DeleteLogicals(controller(0), system()); }, KEST_REQUEST_FAILED,
       [&] {
         EXPECT_FALSE(stack.Torvn().commandsOf(kPoolSpare12).empty() && stack.Torvn().commandsOf(kPoolSpare13).empty());
         EXPECT_TRUE(stack.Torvn().commandsOf(kDeleteArray).empty());
         rebuild();
         EXPECT_EQ(controller(0)->LogDevices().NumEntries(), 1u);
       }},
      {"deleting an array",
       [&] {
         MutexGrabber_C model(system()->ModelLock());
         controller(1)->LogDevices()[0]->SetDeleteRequest();
       },
       [&] { handler->DeleteLogicals(controller(1), system()); }, KEST_REQUEST_SUCCESS,
       [&] {
         EXPECT_EQ(stack.Torvn().commandsOf(kDeleteArray).size(), 1u);
         rebuild();
         EXPECT_TRUE(controller(1)->LogDevices().IsEmpty());
       }},
      {"a create the controller refuses",
       [&] {
         changeMachine(std::string(kMachine) + "answer command=9 status=2\n");
         rebuild();
         planned = plannedRaid5();
       },
       [&] { handler->CreateLogical(planned, controller(1), system()); }, KEST_REQUEST_FAILED,
       [&] {
         EXPECT_EQ(planned->Status(), KEST_STATUS_FAILED);
         rebuild();
         EXPECT_TRUE(controller(1)->LogDevices().IsEmpty());
       }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    c.prepare();
    startRequest();
    c.run();
    EXPECT_EQ(request().RequestState(), c.state) << message();
    c.check();
    request().EndRequest();
  }
}

TEST_F(TvmHandlerProcessTest, TheRefreshSeesADiskAddedInTheSimulation) {
  ASSERT_EQ(connect(), KEST_CONNECT_OK);
  EXPECT_EQ(system()->UpdateStatus(), 0u);
  EXPECT_FALSE(request().IsConfigChanged());
  // A disk added behind the model's back: its refresh finds the change.
  std::string machine = kMachine;
  machine.insert(machine.find("  array 0"), "  drive 0:5:0 size=36G state=1\n");
  stack.Torvn().rewriteFixture(machine);
  ASSERT_EQ(IpcRescanAll(kFullAccess), 0u);
  EXPECT_TRUE(testsupport::WaitFor(
      [&] {
        system()->UpdateStatus();
        return request().IsConfigChanged();
      },
      5000));
  rebuild();
  EXPECT_EQ(controller(0)->Channels()[0]->Devices().NumEntries(), 6u);
}

TEST_F(TvmHandlerProcessTest, TheEventLogPagesInTwoLanguages) {
  ASSERT_EQ(connect(), KEST_CONNECT_OK);
  KestEventLogPage_S& page = system()->EventLogPage();
  ASSERT_EQ(handler->GetEventLog(system(), kEnglish, KEST_EVENT_FILTER_ALL, KEST_EVENT_CMD_FIRST), 0u);
  const uint32_t total = page.total;
  ASSERT_GE(total, 250u);  // and what torvn logged when it started
  ASSERT_EQ(page.count, 100u);
  EXPECT_EQ(page.remaining, 100u);
  for (uint32_t i = 1; i < page.count; ++i) EXPECT_GE(page.events[i - 1].time, page.events[i].time) << i;

  // Paging on from five records short of the oldest: records 6 and up,
  // shown newest first.
  page.start = total - 5;
  ASSERT_EQ(handler->GetEventLog(system(), kGerman, KEST_EVENT_FILTER_ALL, KEST_EVENT_CMD_NEXT), 0u);
  ASSERT_GE(page.count, 8u);
  for (uint32_t i = 1; i < page.count; ++i) EXPECT_GT(page.events[i - 1].time, page.events[i].time) << i;
  EXPECT_LT(page.start, total);
  bool german = false, unknown = false;
  for (uint32_t i = 0; i < page.count; ++i) {
    german = german || page.events[i].text == "Der Torvane-Dienst wurde gestartet.";
    unknown = unknown || page.events[i].text == std::string(kUnknownEvent) + ": 1 , 999";
  }
  EXPECT_TRUE(german);
  EXPECT_TRUE(unknown);
  EXPECT_EQ(page.events[page.count - 1].time, 1700000006u);
  EXPECT_EQ(page.events[page.count - 1 - 4].severity, 1u);  // record 10
}

// A cleared log reads empty: no record of the new log's own making, and
// the page the viewer held before is not the log's any more.
TEST_F(TvmHandlerProcessTest, AClearedLogReadsEmpty) {
  ASSERT_EQ(connect(), KEST_CONNECT_OK);
  KestEventLogPage_S& page = system()->EventLogPage();
  ASSERT_EQ(handler->GetEventLog(system(), kEnglish, KEST_EVENT_FILTER_ALL, KEST_EVENT_CMD_FIRST), 0u);
  ASSERT_EQ(page.count, 100u);
  EXPECT_EQ(handler->ClrEventLog(system()), 0u);
  page.start = 0;
  ASSERT_EQ(handler->GetEventLog(system(), kEnglish, KEST_EVENT_FILTER_ALL, KEST_EVENT_CMD_FIRST), 0u);
  EXPECT_EQ(page.total, 0u);
  EXPECT_EQ(page.count, 0u);
}

TEST_F(TvmHandlerProcessTest, AWorkersCreateBesideAPollingRefresh) {
  ASSERT_EQ(connect(), KEST_CONNECT_OK);
  KestDevice_C* planned = plannedRaid5();
  const uint32_t plannedId = planned->ObjectId();
  std::thread simulation = makeArrayWhenAsked();
  startRequest();
  request().SetAccepted();
  std::atomic<bool> done{false};
  std::thread worker([&] {
    handler->CreateLogical(planned, controller(1), system());
    done = true;
  });
  // The data frame's polls: refresh, and rebuild when the service changed.
  while (!done) {
    system()->UpdateStatus();
    if (request().IsConfigChanged()) system()->UpdateConfig();
    clk::sleepMilliseconds(100);
  }
  worker.join();
  simulation.join();
  EXPECT_EQ(request().RequestState(), KEST_REQUEST_SUCCESS);
  system()->UpdateConfig();
  MutexGrabber_C model(system()->ModelLock());
  ASSERT_EQ(controller(1)->LogDevices().NumEntries(), 1u);
  EXPECT_STREQ(controller(1)->LogDevices()[0]->Name_P(), "fresh");
  (void)plannedId;
}

}  // namespace

namespace {

// torvn itself on a simulated host-RAID controller.
constexpr char kHostRaid[] =
    "hostraid-controller hr0 driver=rvk7100 host=0 channels=2\n"
    "  drive 0:0:0 size=36G vendor=ACME product=\"Disk 36\"\n"
    "  drive 0:1:0 size=36G\n"
    "  drive 0:2:0 size=36G\n"
    "  drive 0:3:0 size=36G\n"
    "  array 0 name=data raid=raid5 members=0:0:0,0:1:0,0:2:0,0:3:0\n"
    "  drive 1:0:0 size=18G\n"
    "  drive 1:1:0 size=18G\n"
    "  drive 1:2:0 size=18G\n";

class TvmHandlerHostRaidTest : public HandlerSession {
 protected:
  void SetUp() override {
    ASSERT_TRUE(stack.StartTorvnOnScenario(kHostRaid));
    ASSERT_TRUE(stack.StartZelpd());
  }
};

TEST_F(TvmHandlerHostRaidTest, AFullConnectBuildsTheController) {
  ASSERT_EQ(manager.Connect("127.0.0.1", zelptest::kFullUser, zelptest::kFullPassword, stack.Port(),
                            KEST_TRANSPORT_DEFAULT, KEST_ACCESS_DEFAULT),
            KEST_CONNECT_OK);
  KestSystem_C* s = manager.CurrentSystem_P();
  ASSERT_EQ(s->Controllers().NumEntries(), 1u);
  KestController_C* c = s->Controllers()[0];
  EXPECT_STREQ(c->Model_P(), "RVK7100");
  EXPECT_TRUE(c->IsVentrail());
  ASSERT_EQ(c->Channels().NumEntries(), 2u);
  ASSERT_EQ(c->Channels()[0]->Devices().NumEntries(), 4u);
  ASSERT_EQ(c->Channels()[1]->Devices().NumEntries(), 3u);
  for (uint32_t i = 0; i < 3; ++i) {
    EXPECT_EQ(c->Channels()[0]->Devices()[i]->Size(), 36ull << 21);
    EXPECT_EQ(c->Channels()[1]->Devices()[i]->Size(), 18ull << 21);
    EXPECT_EQ(c->Channels()[1]->Devices()[i]->DeviceAddress(), i);
  }
  EXPECT_STREQ(c->Channels()[0]->Devices()[0]->Vendor_P(), "ACME    ");
  ASSERT_EQ(c->LogDevices().NumEntries(), 1u);
  KestDevice_C* data = c->LogDevices()[0];
  EXPECT_STREQ(data->Name_P(), "data");
  EXPECT_EQ(data->LogicalType(), KEST_RAID5);
  ASSERT_EQ(data->Components().NumEntries(), 4u);
  for (uint32_t i = 0; i < 4; ++i) EXPECT_EQ(data->Components()[i]->Host_P(), c->Channels()[0]->Devices()[i]);
  EXPECT_EQ(data->Status(), KEST_STATUS_OPTIMAL);
  // Healthy drives read online.
  for (uint32_t ch = 0; ch < 2; ++ch)
    for (uint32_t i = 0; i < c->Channels()[ch]->Devices().NumEntries(); ++i)
      EXPECT_EQ(c->Channels()[ch]->Devices()[i]->Status(), KEST_STATUS_OPTIMAL) << ch << ":" << i;
}

// A drive's light goes on, and the controller's stop turns every light off.
TEST_F(TvmHandlerHostRaidTest, UnblinkAllTurnsTheLightsOff) {
  ASSERT_EQ(connect(), KEST_CONNECT_OK);
  KestSystem_C* s = system();
  KestController_C* c = s->Controllers()[0];
  KestDevice_C* drive = c->Channels()[1]->Devices()[0];
  // How often the controller was sent the light's vendor command, on or off.
  auto sent = [&](const char* command) {
    std::string log;
    EXPECT_TRUE(sim::sendControlCommand(root.path(sim::kControlPath), "hostraid-log hr0", log));
    size_t n = 0;
    for (size_t at = log.find(command); at != std::string::npos; at = log.find(command, at + 1)) ++n;
    return n;
  };
  for (const bool on : {true, false}) {
    SCOPED_TRACE(on ? "blink" : "unblink");
    const char* command = on ? "cdb=d201" : "cdb=d200";
    const size_t before = sent(command);
    startRequest();
    if (on) handler->BlinkLED(drive, s);
    else handler->UnblinkAll(drive, c, s);
    EXPECT_EQ(request().RequestState(), KEST_REQUEST_SUCCESS);
    request().EndRequest();
    EXPECT_EQ(drive->IsBlinking(), on);
    EXPECT_TRUE(testsupport::WaitFor([&] { return sent(command) > before; }, 5000));
  }
}

}  // namespace

namespace {

// The demo's machine: an array adapter, a host-RAID controller and the
// engine program's controller, whose arrays' numbers repeat (the array
// adapter's mirror and the engine's are both number 0).
class TvmHandlerDemoTest : public HandlerSession {
 protected:
  void SetUp() override {
    std::ifstream in(DEMO_SCENARIO);
    std::stringstream scenario;
    scenario << in.rdbuf();
    ASSERT_TRUE(stack.StartTorvnOnScenario(scenario.str(), QVRENG_FOLDER));
    // The engine's controller is published once the engine answered.
    ASSERT_TRUE(testsupport::WaitFor([] { return Walk().arrays.size() == 3; }, 20000));
    ASSERT_TRUE(stack.StartZelpd());
    ASSERT_EQ(connect(), KEST_CONNECT_OK);
  }

  // The arrays and spares as the service's client list shows them, by
  // their controller (family slot and adapter).
  struct Logical {
    std::map<std::string, std::string> arrays;  // "slot:adapter:number" -> name, code, members
    std::set<std::string> spares;
    // Everything that does not belong to the controller of the key.
    Logical without(const std::string& controller) const {
      Logical rest;
      for (const auto& [key, array] : arrays)
        if (key.rfind(controller, 0) != 0) rest.arrays[key] = array;
      for (const std::string& spare : spares)
        if (spare.rfind(controller, 0) != 0) rest.spares.insert(spare);
      return rest;
    }
    bool operator==(const Logical& o) const { return arrays == o.arrays && spares == o.spares; }
  };
  static std::string controllerOf(const testsupport::ClientObject& o, size_t slot, size_t adapter) {
    return std::to_string(o.u8(slot)) + ":" + std::to_string(o.u8(adapter)) + ":";
  }
  static Logical Walk() {
    Logical out;
    for (const testsupport::ClientObject& o : testsupport::WalkObjects(false)) {
      if (o.type() == 6) {
        out.arrays[controllerOf(o, arrayinfo::kSlot, arrayinfo::kAdapter) + std::to_string(o.u32(arrayinfo::kArrayNumber))] =
            o.text(arrayinfo::kName) + " code " + std::to_string(o.u32(arrayinfo::kRaidCode)) + " members " +
            std::to_string(o.u32(arrayinfo::kMemberCount));
      } else if (o.type() == 10) {
        out.spares.insert(controllerOf(o, spareinfo::kSlot, spareinfo::kAdapter) + "device " +
                          std::to_string(o.u32(spareinfo::kDeviceHandle)) + " for " +
                          std::to_string(o.u32(spareinfo::kArrayNumber)) + " flags " +
                          std::to_string(o.u32(spareinfo::kFlags)));
      }
    }
    return out;
  }
  // The key prefix of the controller of the array with that name.
  static std::string ControllerOfArray(const Logical& l, const std::string& name) {
    for (const auto& [key, array] : l.arrays)
      if (array.rfind(name + " ", 0) == 0) return key.substr(0, key.rfind(':') + 1);
    return "";
  }

  // The model's array of that name and its controller.
  KestDevice_C* array(const char* name, KestController_C** controller) {
    for (uint32_t c = 0; c < system()->Controllers().NumEntries(); ++c) {
      KestController_C* ctlr = system()->Controllers()[c];
      for (uint32_t i = 0; i < ctlr->LogDevices().NumEntries(); ++i) {
        if (std::strcmp(ctlr->LogDevices()[i]->Name_P(), name) == 0) {
          *controller = ctlr;
          return ctlr->LogDevices()[i];
        }
      }
    }
    return nullptr;
  }
  // Runs the operation as a worker does. The array adapter announces no
  // change of its spares: rescans meanwhile do, as they would the next
  // time anything looks, so the operation's wait ends with their event.
  void runRequest(const std::function<void()>& operation) {
    startRequest();
    request().SetAccepted();
    std::atomic<bool> done{false};
    std::thread worker([&] {
      operation();
      done = true;
    });
    const int64_t until = clk::monotonicMilliseconds() + 60000;
    while (!done && clk::monotonicMilliseconds() < until) {
      clk::sleepMilliseconds(1000);
      IpcRescanAll(kFullAccess);
    }
    worker.join();
    IpcRescanAll(kFullAccess);
    EXPECT_EQ(request().RequestState(), KEST_REQUEST_SUCCESS) << message();
    request().EndRequest();
    rebuild();
  }
};

// A spare for the array adapter's mirror, then the mirror deleted with it,
// through the handler: the other controllers' arrays (one of them with the
// same number) and spares stay as they were.
TEST_F(TvmHandlerDemoTest, ASpareAndADeleteOnOneControllerLeaveTheOthersArraysAsTheyWere) {
  const Logical before = Walk();
  const std::string adapter = ControllerOfArray(before, "system");
  ASSERT_FALSE(adapter.empty());
  ASSERT_EQ(before.arrays.count(adapter + "0"), 1u);
  ASSERT_EQ(before.arrays.count(ControllerOfArray(before, "data") + "0"), 1u);  // the same number elsewhere

  KestController_C* controller = nullptr;
  KestDevice_C* mirror = array("system", &controller);
  ASSERT_NE(mirror, nullptr);
  // The adapter's free disk (channel 1, 73 GB) becomes the mirror's spare.
  KestDevice_C* disk = controller->Channels()[1]->Devices()[0];
  ASSERT_FALSE(disk->IsSpare());
  disk->SetSpareRequest();
  runRequest([&] { handler->ManageSpares(controller, mirror, system()); });
  const Logical spared = Walk();
  EXPECT_EQ(spared.without(adapter), before.without(adapter));
  EXPECT_EQ(spared.arrays, before.arrays);
  ASSERT_EQ(spared.spares.size(), before.spares.size() + 1);
  bool found = false;
  for (const std::string& spare : spared.spares)
    found = found || (spare.rfind(adapter, 0) == 0 && spare.find(" for 0 ") != std::string::npos);
  EXPECT_TRUE(found) << ::testing::PrintToString(spared.spares);

  mirror = array("system", &controller);
  ASSERT_NE(mirror, nullptr);
  mirror->SetDeleteRequest();
  for (uint32_t c = 0; c < controller->Channels().NumEntries(); ++c)
    for (uint32_t i = 0; i < controller->Channels()[c]->Devices().NumEntries(); ++i) {
      KestDevice_C* d = controller->Channels()[c]->Devices()[i];
      if (d->IsSpare() && !d->SpareRelation().IsEmpty()) d->SetDeleteRequest();
    }
  runRequest([&] { handler->DeleteLogicals(controller, system()); });
  const Logical after = Walk();
  EXPECT_EQ(after.without(adapter), before.without(adapter));
  EXPECT_EQ(after.arrays.count(adapter + "0"), 0u);
  EXPECT_EQ(array("system", &controller), nullptr);
}

// The parent of a logical object in the service's logical connections; 0
// when it has none.
uint32_t LogicalParentOf(uint32_t handle) {
  uint32_t cursor = 0;
  IpcRelationReply reply{0xffffffff, 0, 0};
  while (IpcGetNextLogicalConnection(testsupport::kClientLevel, &cursor, &reply) == 0) {
    if (reply.to == handle) return reply.from;
    reply.stamp = 0xffffffff;
  }
  return 0;
}

// A dedicated spare made for the array adapter's mirror is published under
// the mirror, so the model reads it as the mirror's spare (not a global
// one), and the same request releases it again through that relation.
TEST_F(TvmHandlerDemoTest, TheArrayAdaptersDedicatedSpareIsTheMirrorsAndIsReleased) {
  const Logical before = Walk();
  const std::string adapter = ControllerOfArray(before, "system");
  ASSERT_FALSE(adapter.empty());
  KestController_C* controller = nullptr;
  KestDevice_C* mirror = array("system", &controller);
  ASSERT_NE(mirror, nullptr);
  const uint32_t mirrorHandle = TVMDevInfo(mirror)->logicalIndex;
  KestDevice_C* disk = controller->Channels()[1]->Devices()[0];
  const uint32_t diskHandle = TVMDevInfo(disk)->physicalHandle;
  ASSERT_FALSE(disk->IsSpare());
  disk->SetSpareRequest();
  runRequest([&] { handler->ManageSpares(controller, mirror, system()); });

  uint32_t spareHandle = 0;
  for (const testsupport::ClientObject& o : testsupport::WalkObjects(false, 10))
    if (o.u32(spareinfo::kDeviceHandle) == diskHandle) spareHandle = o.handle;
  ASSERT_NE(spareHandle, 0u) << "published as a spare";
  EXPECT_EQ(LogicalParentOf(spareHandle), mirrorHandle) << "under its array, not the spare pool";

  mirror = array("system", &controller);
  ASSERT_NE(mirror, nullptr);
  disk = controller->Channels()[1]->Devices()[0];
  EXPECT_TRUE(disk->IsSpare());
  EXPECT_FALSE(disk->IsGlobalSpare());
  ASSERT_EQ(disk->SpareRelation().NumEntries(), 1u);
  EXPECT_EQ(disk->SpareRelation()[0], mirror);

  disk->SetDeleteRequest();
  runRequest([&] { handler->ManageSpares(controller, mirror, system()); });
  EXPECT_EQ(Walk(), before);
  ASSERT_NE(array("system", &controller), nullptr);
  disk = controller->Channels()[1]->Devices()[0];
  EXPECT_FALSE(disk->IsSpare());
  EXPECT_TRUE(disk->SpareRelation().IsEmpty());
}

}  // namespace

namespace {

// torvn on a simulated array adapter: a RAID-5 of three disks with a pool
// spare, and a free disk.
constexpr char kArrayAdapter[] =
    "array-adapter mxe0 channels=2\n"
    "  disk 0:0:0 size=36G vendor=ACME model=\"Disk 36\" serial=A0\n"
    "  disk 0:1:0 size=36G vendor=ACME serial=A1\n"
    "  disk 0:2:0 size=36G vendor=ACME serial=A2\n"
    "  disk 0:3:0 size=36G vendor=ACME serial=A3\n"
    "  disk 1:0:0 size=36G vendor=ACME serial=A4\n"
    "  container 0 type=raid5 members=0:0:0,0:1:0,0:2:0 size=72G label=data\n"
    "  spare 0:3:0\n";

class TvmHandlerArrayAdapterTest : public HandlerSession {
 protected:
  void SetUp() override {
    ASSERT_TRUE(stack.StartTorvnOnScenario(kArrayAdapter));
    ASSERT_TRUE(stack.StartZelpd());
    ASSERT_EQ(connect(), KEST_CONNECT_OK);
    LanguageDB_C::AddGlobalString(kEnglish, 1030, kRefusedArgument);
  }

  KestController_C* controller() { return system()->Controllers()[0]; }
  KestDevice_C* array() { return controller()->LogDevices()[0]; }
  // The request's state and message after one operation.
  std::pair<KEST_REQUEST_STATE, std::string> run(const std::function<void()>& operation) {
    startRequest();
    operation();
    std::pair<KEST_REQUEST_STATE, std::string> out{request().RequestState(), message()};
    request().EndRequest();
    return out;
  }
  // The write cache the service holds for the array: on, and the mode.
  std::pair<uint32_t, uint32_t> serviceCache() {
    uint8_t settings[kCacheSettingsBytes] = {};
    const uint32_t handle = TVMDevInfo(array())->logicalIndex;
    EXPECT_EQ(IpcGetCacheInfo(kFullAccess, handle, 2, settings), 0u);
    return {bytes::getU32(settings, cachefield::kOn), bytes::getU32(settings, cachefield::kMode)};
  }

  static constexpr const char* kRefusedArgument = "The service refused a value of the request.";
};

// Healthy disks read online, so the pool spare protects the RAID-5.
TEST_F(TvmHandlerArrayAdapterTest, HealthyDisksReadOnlineAndThePoolSpareProtects) {
  ASSERT_EQ(controller()->Channels().NumEntries(), 2u);
  for (uint32_t c = 0; c < 2; ++c)
    for (uint32_t i = 0; i < controller()->Channels()[c]->Devices().NumEntries(); ++i)
      EXPECT_EQ(controller()->Channels()[c]->Devices()[i]->Status(), KEST_STATUS_OPTIMAL) << c << ":" << i;
  EXPECT_TRUE(controller()->Channels()[0]->Devices()[3]->IsGlobalSpare());
  EXPECT_GT(array()->IsProtected(), 0u);
}

// The write cache the handler sets is the one the service holds and the
// model reads back; what the service cannot hold is refused in words.
TEST_F(TvmHandlerArrayAdapterTest, TheCacheIsWhatTheHandlerAsksOrTheRequestFails) {
  struct Case {
    const char* what;
    std::function<void()> operation;
    KEST_REQUEST_STATE state;
    uint32_t serviceOn;
    KEST_WRITE_CACHE modelWrite;
  };
  const Case cases[] = {
      {"write cache on", [&] { handler->SetWriteCache(array(), KEST_WRITE_CACHE_ON, system()); },
       KEST_REQUEST_SUCCESS, 1, KEST_WRITE_CACHE_ON},
      {"on while a battery protects it: the service knows no such setting",
       [&] { handler->SetWriteCache(array(), KEST_WRITE_CACHE_ON_BATTERY, system()); }, KEST_REQUEST_FAILED, 1,
       KEST_WRITE_CACHE_ON},
      {"read cache off: the service always reads through its cache",
       [&] { handler->SetReadCache(array(), KEST_READ_CACHE_OFF, system()); }, KEST_REQUEST_FAILED, 1,
       KEST_WRITE_CACHE_ON},
      {"write cache off", [&] { handler->SetWriteCache(array(), KEST_WRITE_CACHE_OFF, system()); },
       KEST_REQUEST_SUCCESS, 0, KEST_WRITE_CACHE_OFF},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const auto [state, message] = run(c.operation);
    EXPECT_EQ(state, c.state);
    EXPECT_EQ(message, c.state == KEST_REQUEST_SUCCESS ? "" : kRefusedArgument);
    const auto [on, mode] = serviceCache();
    EXPECT_EQ(on, c.serviceOn);
    rebuild();
    EXPECT_EQ(array()->WriteCache(), c.modelWrite);
    EXPECT_EQ(array()->ReadCache(), KEST_READ_CACHE_ON);
  }
}

// A verify that starts in an hour is listed as scheduled for then, at its
// priority; one that runs at once runs.
TEST_F(TvmHandlerArrayAdapterTest, AScheduledVerifyReadsAsScheduledAtItsPriority) {
  const uint32_t target = TVMDevInfo(array())->logicalIndex;
  const uint32_t inAnHour = static_cast<uint32_t>(clk::now()) + 3600;
  {
    MutexGrabber_C lock(handler->Lock());
    ASSERT_TRUE(handler->Connection().Verify(target, 0, nullptr, 8, 0, inAnHour))
        << std::hex << static_cast<unsigned long>(handler->Connection().m_lastStatus);
  }
  rebuild();
  const PtrArray_TC<KestTask_C>& tasks = array()->OwnTasks();
  ASSERT_EQ(tasks.NumEntries(), 1u);
  EXPECT_EQ(tasks[0]->TaskType(), 400u);
  EXPECT_EQ(tasks[0]->StartTime(), inAnHour);
  EXPECT_EQ(tasks[0]->Progress(), KestTask_C::kScheduled);
  EXPECT_EQ(tasks[0]->Priority(), KEST_PRIORITY_HIGH);
  // The refresh leaves a task that is not due yet as it is.
  system()->UpdateStatus();
  EXPECT_EQ(array()->OwnTasks()[0]->StartTime(), inAnHour);
}

// A blinking disk stops blinking when the controller's blinking is stopped.
TEST_F(TvmHandlerArrayAdapterTest, UnblinkAllStopsTheBlink) {
  KestDevice_C* disk = controller()->Channels()[1]->Devices()[0];
  EXPECT_EQ(run([&] { handler->BlinkLED(disk, system()); }).first, KEST_REQUEST_SUCCESS);
  rebuild();
  disk = controller()->Channels()[1]->Devices()[0];
  EXPECT_TRUE(disk->IsBlinking());
  EXPECT_EQ(run([&] { handler->UnblinkAll(disk, controller(), system()); }).first, KEST_REQUEST_SUCCESS);
  rebuild();
  EXPECT_FALSE(controller()->Channels()[1]->Devices()[0]->IsBlinking());
}

}  // namespace

