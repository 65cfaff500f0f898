// Host-RAID driver access: the /proc/scsi scan, the device nodes, and one
// request through the driver's ioctl, against the simulated controllers
// and against a port that answers each request as a test says.
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <cstring>
#include <functional>

#include "byte_fields.h"
#include "eng_driver.h"
#include "eng_support.h"
#include "engine_fixture.h"
#include "os/hostraid_records.h"
#include "sim_port.h"

namespace {

using bytes::getU16;
using bytes::getU32;

// Both controllers share one driver name and one major number and differ in their host number, so
// ordinals and minors have to tell them apart.
const char kTwoControllers[] =
    "hostraid-controller hr0 driver=RVK7100x host=0 major=241 channels=1\n"
    "  drive 0:0:0\n"
    "hostraid-controller hr1 driver=RVK7100x host=1 major=241 channels=1\n"
    "  drive 0:0:0\n";

class HostRaidDriver : public statetest::StateTest {
 protected:
  // The port is installed after the scenario has started; one that does not start leaves no port
  // behind.
  void load(const std::string& scenario) {
    std::string error;
    ASSERT_TRUE(port_.start(scenario, false, error)) << error;
    drvport::install(&port_);
  }
  // The nodes are closed while the port is still installed, because closing goes through it. The
  // port is uninstalled last, before the member it points to is destroyed.
  ~HostRaidDriver() override {
    CloseDeviceNodes();
    ResetControllerDevices();
    drvport::install(nullptr);
  }
  sim::SimPort port_;
};

// The table covers both accepted beginnings and the edge of the length: "Rvk7" is just long
// enough, "rvk" is one letter short, and "rvk8100" differs in the fourth letter.
TEST_F(HostRaidDriver, DriverNamesMatchByTheirFirstFourLettersIgnoringCase) {
  struct Case {
    const char* name;
    bool supported;
  } cases[] = {{"rvk7100", true}, {"RVK7xyz", true}, {"Rvk7", true}, {"vtrlX", true},
               {"rvk", false},    {"rvk8100", false}, {"", false},     {"scsi", false}};
  for (const Case& c : cases) EXPECT_EQ(IsSupportedDriver(c.name), c.supported) << c.name;
}

TEST_F(HostRaidDriver, TwoControllersGetOrdinalsNodesAndMinorsInOrder) {
  load(kTwoControllers);
  // The scan fills the controller table that CreateDeviceNodes then works through, so it has to
  // come first. It answers 0 when no controller is found.
  ASSERT_EQ(ScanProcScsi(), 1);
  ASSERT_EQ(DriverControllerCount(), 2);
  ASSERT_EQ(CreateDeviceNodes(), 1);
  for (int i = 0; i < 2; ++i) {
    const ControllerDeviceEntry* e = ControllerDevice(i);
    EXPECT_EQ(e->ordinal, i);
    EXPECT_EQ(e->major, 241u);
    EXPECT_STREQ(e->driverName, "RVK7100x");
    EXPECT_EQ(e->opened, 1u);
    drvport::NodeStatus st;
    // A node is named after the driver with the ordinal appended, which keeps two controllers of
    // one driver apart.
    const std::string node = "/dev/RVK7100x" + std::to_string(i);
    ASSERT_EQ(drvport::port().stat(node, st), 0) << node;
    // Major times 256 plus minor: 61696 for the first controller and 61697 for the second.
    EXPECT_EQ(st.device, 241u * 256 + i);
    EXPECT_NE(FindControllerFd(kControllerFromProc, static_cast<uint8_t>(i)), 0);
  }
}

// One controller that cannot be opened does not stop the other: the call still answers 1, and the
// opened flags show which of the two is usable.
TEST_F(HostRaidDriver, ARegularFileAtANodePathIsKeptAndItsControllerSkipped) {
  load(kTwoControllers);
  // Must be there before the nodes are made, so that the path is already taken.
  root_.writeFile("/dev/RVK7100x0", "not a node");
  ASSERT_EQ(ScanProcScsi(), 1);
  EXPECT_EQ(CreateDeviceNodes(), 1);
  EXPECT_EQ(ControllerDevice(0)->opened, 0u);
  EXPECT_EQ(ControllerDevice(1)->opened, 1u);
  EXPECT_EQ(root_.readFile("/dev/RVK7100x0"), "not a node");
}

TEST_F(HostRaidDriver, WithoutAnyControllerTheFamiliesAreAbsent) {
  load("");
  FamilyCommandPacket p{};
  EXPECT_EQ(ScanProcScsi(), 0);
  // 7 is what a probe answers when its family is absent.
  EXPECT_EQ(OstrelProbe(&p), 7u);
  EXPECT_EQ(LindorProbe(&p), 7u);  // this build has no global device
}

// A port whose ioctl answers as the test says and keeps what it was sent.
class ScriptedPort : public drvport::DriverPort {
 public:
  // Gets the packet itself and may write completion and sense into it; its result becomes the
  // ioctl's. A test must set it before sending, as calling an empty std::function throws.
  std::function<int(uint8_t*)> answer;
  // Copies, because the packet belongs to the caller and may be gone or changed by the time a test
  // looks.
  std::vector<std::vector<uint8_t>> sent;
  // The data pointers as passed, in step with `sent`; they are compared by address and not read
  // through.
  std::vector<void*> data;
  int open(const std::string&, int) override { return 7; }
  int close(int) override { return 0; }
  // The packet is copied before it is answered, since the answer may overwrite parts of it.
  int ioctl(int, uint32_t code, void* arg, void* d) override {
    EXPECT_EQ(code, hostraid::kDriverIoctl);
    auto* p = static_cast<uint8_t*>(arg);
    sent.emplace_back(p, p + hostraid::kPacketBytes);
    data.push_back(d);
    return answer(p);
  }
  // Any file below the driver's directory reads as the same text with a major number in it, which
  // is all the scan gets to see.
  int readFile(const std::string& path, std::string& content) override {
    content = "Ventrail driver\nMajor: 240\n";
    return path.find("/proc/scsi/rvk7100/") == 0 ? static_cast<int>(content.size()) : -ENOENT;
  }
  int writeFile(const std::string&, const std::string&) override { return -EROFS; }
  // One driver directory with one entry, "0", in it makes exactly one controller for the scan to
  // find.
  int listDirectory(const std::string& path, std::vector<std::string>& names) override {
    names = path == "/proc/scsi/" ? std::vector<std::string>{"rvk7100"}
                                  : std::vector<std::string>{"0"};
    return 1;
  }
  int makeNode(const std::string&, uint32_t, uint64_t) override { return 0; }
  // No node exists yet, so creation goes on to makeNode, which succeeds without making anything.
  int stat(const std::string&, drvport::NodeStatus&) override { return -ENOENT; }
};

// Requests against the scripted port. There is no simulated controller and no discovery here, so
// the fixture fills in slot 0 by hand.
class DriverRequests : public enginetest::EngineTest {
 protected:
  void SetUp() override {
    drvport::install(&port_);
    ASSERT_EQ(ScanProcScsi(), 1);
    ASSERT_EQ(CreateDeviceNodes(), 1);
    // OstrelSendToDriver refuses a slot of another family, so the slot has to be marked as an
    // Ostrel one before anything can be sent.
    FamilySlotRecord* s = CfgSlot(0);
    s->familyId = kOstrelFamilyId;
    s->state = kSlotPresent;
    // Collects events of all classes for the tests; the callback copies the event out of its slot.
    EventBusSubscriber sub;
    sub.classFilter = kEventClassAll;
    sub.tag = EvtNewTag();
    sub.callback = [](EventBusSubscriber* slot) {
      enginetest::events().push_back(slot->event);
      return 0u;
    };
    EventBusSubscribe(sub);
  }
  // Closing needs the port, so the port is uninstalled last, while port_ still exists.
  ~DriverRequests() override {
    CloseDeviceNodes();
    ResetControllerDevices();
    drvport::install(nullptr);
  }

  // Sends a six-byte INQUIRY and returns the status. A length of zero passes 0 in place of a
  // buffer handle; the 36 inside the CDB stays the same either way.
  uint32_t send(uint16_t timeout, uint32_t dataLength) {
    FamilyCommandPacket p{};
    p.code = CMD_SEND_TO_DRIVER;
    EngPrepareDataRequest(&p, {0x12, 0, 0, 0, 36, 0}, dataLength != 0 ? EngBindDataBuffer(buffer_) : 0, dataLength,
                          timeout);
    // Reaches the driver packet as its location byte, where the first test looks for the 5.
    p.requestBlock[0] = 5;
    const uint32_t status = OstrelSendToDriver(&p);
    EngUnbindDataBuffer(bytes::getU32(&p, packetfield::kDataBuffer));
    return status;
  }
  // Makes the driver report a failure with sense data. The completion word has to say that sense
  // is there; a bare -EIO without it is the "no sense" case.
  static int fail(uint8_t* p, uint8_t key, uint8_t code) {
    bytes::putU16(p, hostraid::kCompletion, hostraid::kCompletionSense);
    p[hostraid::kSenseKey] = key;
    p[hostraid::kSenseCode] = code;
    return -EIO;
  }

  ScriptedPort port_;
  uint8_t buffer_[64] = {};
};

// A time-out of 6 is raised to 60 while 90 passes unchanged. Without data the phase and length are
// 0 and the pointer is null; with data the caller's own buffer is handed through, not a copy.
TEST_F(DriverRequests, ThePacketCarriesTheRequestAndTheTimeOutIsAtLeastSixty) {
  port_.answer = [](uint8_t*) { return 0; };
  ASSERT_EQ(send(6, 0), 0u);
  ASSERT_EQ(send(90, 36), 0u);
  const std::vector<uint8_t>& none = port_.sent[0];
  EXPECT_EQ(getU16(none.data(), hostraid::kTimeout), 60);
  EXPECT_EQ(getU16(none.data(), hostraid::kDataPhase), 0);
  EXPECT_EQ(getU32(none.data(), hostraid::kDataLength), 0u);
  EXPECT_EQ(port_.data[0], nullptr);
  EXPECT_EQ(none[hostraid::kKind], 3);
  EXPECT_EQ(none[hostraid::kLocation], 5);
  EXPECT_EQ(none[hostraid::kCdb], 0x12);
  EXPECT_EQ(getU16(none.data(), hostraid::kCdbLength), 6);
  const std::vector<uint8_t>& with = port_.sent[1];
  EXPECT_EQ(getU16(with.data(), hostraid::kTimeout), 90);
  EXPECT_EQ(getU16(with.data(), hostraid::kDataPhase), 1);
  EXPECT_EQ(getU32(with.data(), hostraid::kDataLength), 36u);
  EXPECT_EQ(port_.data[1], buffer_);
}

TEST_F(DriverRequests, FailuresAnswerAFailureStatus) {
  // The ioctl's result and the sense data decide together: a call that succeeds can still give
  // status 10, a general sense is tried once more, and a device check is not retried but raises
  // message 2.
  struct Case {
    const char* what;
    std::function<int(uint8_t*)> answer;
    // How many times the ioctl is called, retries included.
    size_t tries;
    uint32_t status;
    std::vector<uint32_t> messages;
  } cases[] = {
      {"done with sense: the status of the command", [](uint8_t* p) { bytes::putU16(p, hostraid::kCompletion, 0x80); p[hostraid::kSenseKey] = 2; return 0; },
       1, 10, {}},
      {"another sense twice", [](uint8_t* p) { return fail(p, 3, 0x11); }, 2, 1, {}},
      {"no sense", [](uint8_t*) { return -EIO; }, 1, 1, {}},
      {"a device check", [](uint8_t* p) { return fail(p, 4, 0x40); }, 1, 1, {2}},
  };
  for (const Case& c : cases) {
    // Requests and events are counted per case, so both lists start empty.
    port_.sent.clear();
    enginetest::events().clear();
    port_.answer = c.answer;
    EXPECT_EQ(send(60, 0), c.status) << c.what;
    EXPECT_EQ(port_.sent.size(), c.tries) << c.what;
    EXPECT_EQ(messages(), c.messages) << c.what;
  }
  // The device-check event names the command, the sense key and the code.
  const InternalEvent& e = enginetest::events().back();
  // The event was left by the last case of the loop, so the device check must stay last in the
  // table. Parameters lie eight bytes apart with the number in the upper four, hence offsets 4, 12
  // and 20.
  EXPECT_EQ(+e.eventType, 6);
  EXPECT_EQ(bytes::getU32(e.parameters, 4), 0x12u);
  EXPECT_EQ(bytes::getU32(e.parameters, 12), 4u);
  EXPECT_EQ(bytes::getU32(e.parameters, 20), 0x40u);
}

// The scripted answer would be a success, so the status 1 and the empty list show that the family
// is checked before the driver is called.
TEST_F(DriverRequests, ARequestOfAnotherFamilysSlotFails) {
  port_.answer = [](uint8_t*) { return 0; };
  CfgSlot(0)->familyId = kLindorFamilyId;
  EXPECT_EQ(send(60, 0), 1u);
  EXPECT_TRUE(port_.sent.empty());
}

}  // namespace
