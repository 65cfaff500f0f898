// The SAF-TE library against the simulated processor, through both paths:
// identification and its refusals, the library's own statuses, the page
// checks, the notifications of a poll, and the commands as the processor
// receives them.
#include "safte_library.h"

#include <gtest/gtest.h>

#include <vector>

#include "safte_model.h"
#include "safte_pages.h"

namespace {

using saftetest::Change;
using saftetest::kEnclosure;
using saftetest::Processor;

// Notifications sent to the device's own notify pointer. They are copied whole, so a test can
// still look at their arguments after the library call has returned.
std::vector<SafteNotification>& heard() {
  static std::vector<SafteNotification> n;
  return n;
}
void remember(EnclosureDevice*, const SafteNotification* n) { heard().push_back(*n); }
// Kept apart from heard(): this list fills through callbacks registered with operation 15, so a
// test can compare the two routes.
std::vector<SafteNotification>& called() {
  static std::vector<SafteNotification> n;
  return n;
}
uint32_t callback(void* n) {
  called().push_back(*static_cast<SafteNotification*>(n));
  return 0;
}

class SafteLibraryTest : public ::testing::Test {
 protected:
  // Registrations live in the library and not in a device, so operation 20 drops what an earlier
  // test may have left; the two lists are statics and need the same.
  void SetUp() override {
    heard().clear();
    called().clear();
    SafteCall drop;
    SafteExecuteLibraryCommand(&drop, 20);
  }
  // The device is released before the registrations go, and -1 turns the allocation failures off
  // again so that they don't reach the next test.
  void TearDown() override {
    release(device);
    SafteCall drop;
    SafteExecuteLibraryCommand(&drop, 20);
    SafteFailAllocationsAfter(-1);
  }

  // A device on the processor, through the SCSI path or the API's.
  void bind(sim::SafteProcessor& p, bool api = false) {
    saftetest::Bind(device, p, api);
    // The three numbers are told apart later: 77 comes back as the device in a notification, while
    // interface 2 and family 1 must match a registration for its callback to be called.
    device.handle = 77;
    device.interfaceId = 2;
    device.familyId = 1;
    device.notify = remember;
  }
  SafteLibraryFn library(bool api) const { return api ? ApiSafteExecuteLibraryCommand : SafteExecuteLibraryCommand; }
  uint32_t op(uint32_t operation, SafteCall c = SafteCall{}, bool api = false) {
    c.device = &device;
    return library(api)(&c, operation);
  }
  // With announce set, a successful identification also sends kIdentified, so tests that count
  // later notifications clear the lists after calling this.
  uint32_t identify(bool api = false) {
    SafteCall c;
    c.announce = true;
    return op(18, c, api);
  }
  // Goes through the SCSI entry point even for a device bound to the API path, and takes the
  // device as a parameter since it is static.
  static void release(EnclosureDevice& d) {
    SafteCall c;
    c.device = &d;
    SafteExecuteLibraryCommand(&c, 21);
  }
  std::vector<uint32_t> codes() const {
    std::vector<uint32_t> out;
    for (const SafteNotification& n : heard()) out.push_back(n.code);
    return out;
  }

  EnclosureDevice device;
};

TEST_F(SafteLibraryTest, IdentifyKeepsInquiryConfigurationAndStatusOnBothPaths) {
  for (bool api : {false, true}) {
    auto p = Processor(kEnclosure);
    bind(*p, api);
    heard().clear();
    ASSERT_EQ(identify(api), 0u) << api;
    ASSERT_NE(device.inquiry, nullptr);
    EXPECT_EQ(device.inquiryLength, 54u);
    // The six characters at offsets 44 to 49 lie beyond a 36-byte inquiry, which is why the longer
    // 54-byte form has to be the one kept.
    EXPECT_EQ(std::string(reinterpret_cast<char*>(device.inquiry) + 44, 6), "SAF-TE");
    EXPECT_STREQ(device.vendor, "ACME");
    EXPECT_STREQ(device.product, "Bay 3");
    EXPECT_STREQ(device.revision, "2.1");
    const std::vector<uint8_t> config = p->configurationPage(), status = p->statusPage();
    ASSERT_EQ(device.configurationLength, 64u);
    EXPECT_EQ(std::vector<uint8_t>(device.configuration, device.configuration + 64), config);
    ASSERT_EQ(device.statusLength, status.size());
    EXPECT_EQ(std::vector<uint8_t>(device.status, device.status + device.statusLength), status);
    // 2 fans, 2 supplies, 3 slot ids, door, speaker, 2 sensors, 2 warning
    // bytes, then 4 bytes per slot.
    EXPECT_EQ(device.statusLength, 2u + 2 + 3 + 1 + 1 + 2 + 2 + 12);
    EXPECT_EQ(codes(), std::vector<uint32_t>{saftecode::kIdentified});
    // The processor lives for one pass of the loop, so the device is released before the next pass
    // binds it to a new one.
    release(device);
  }
}

TEST_F(SafteLibraryTest, IdentifyRefusalsLeaveTheDeviceWithoutBuffers) {
  // Types 0 and 13 have their upper three bits clear and give kWrongTypeLow. 0x23 is type 3 with 1
  // in those upper bits and gives kWrongTypeHigh, as does 0x7f.
  const struct {
    const char* attributes;
    // The SCSI path first asks for 36 bytes and goes on to 54 for a processor of version 2, format
    // 2. With ansi=1 or format=1 it therefore ends in kNotSafte, while the API path still accepts
    // the same processor.
    uint32_t scsi;
    uint32_t api;  // the API answers the whole inquiry data at once
  } cases[] = {
      {"type=0", safte::kWrongTypeLow, safte::kWrongTypeLow},
      {"type=13", safte::kWrongTypeLow, safte::kWrongTypeLow},
      {"type=0x23", safte::kWrongTypeHigh, safte::kWrongTypeHigh},
      {"type=0x7f", safte::kWrongTypeHigh, safte::kWrongTypeHigh},
      {"interface=SES", safte::kNotSafte, safte::kNotSafte},
      {"version=1.10", safte::kNotSafte, safte::kNotSafte},
      {"version=2.00", safte::kNotSafte, safte::kNotSafte},
      {"version=1.01", 0, 0},
      {"ansi=1", safte::kNotSafte, 0},
      {"format=1", safte::kNotSafte, 0},
      {"answers=no", safte::kScsiFailed, safte::kScsiFailed},
  };
  for (const auto& c : cases) {
    for (bool api : {false, true}) {
      auto p = Processor(std::string("enclosure e ") + c.attributes + "\n  fan 0\n");
      bind(*p, api);
      EXPECT_EQ(identify(api), api ? c.api : c.scsi) << c.attributes << " api=" << api;
      // A refusal may come after inquiry data was already read, so the pointers are checked for
      // null and not just the status.
      if ((api ? c.api : c.scsi) != 0) {
        EXPECT_EQ(device.inquiry, nullptr) << c.attributes;
        EXPECT_EQ(device.status, nullptr) << c.attributes;
      }
      // Needed for the accepted rows, version=1.01 on both paths and ansi=1 and format=1 on the
      // API's, where the device now holds buffers.
      release(device);
    }
  }
  // No path at all.
  device = EnclosureDevice{};
  EXPECT_EQ(identify(false), safte::kMissingArgument);
  EXPECT_EQ(identify(true), safte::kMissingArgument);
}

TEST_F(SafteLibraryTest, OwnStatusesAsATable) {
  auto p = Processor(kEnclosure);
  bind(*p);
  // Starts at 5 so that the 0 found after the loop shows that operation 12 wrote it.
  uint32_t word = 5;
  uint8_t small[10];
  SafteCall withWord;
  withWord.word = &word;
  SafteCall smallBuffer;
  // Ten bytes are too few for each page asked for with it: this processor's status page has 25,
  // its configuration page 64 and its inquiry data 54.
  smallBuffer.buffer = small;
  smallBuffer.length = sizeof small;
  smallBuffer.bufferId = safte::kBufferStatus;
  SafteCall reg;
  reg.interfaceId = 2;
  reg.familyId = 1;
  reg.callback = callback;
  SafteCall regNoCallback = reg;
  regNoCallback.callback = nullptr;
  // Shares the interface with reg but not the family. A registration is kept per pair, so (2, 9)
  // is accepted while (2, 1) is still registered.
  SafteCall otherFamily = reg;
  otherFamily.familyId = 9;
  // The rows share one device and one set of registrations and depend on their order: operation 14
  // finds no callback until the register row has run, and the last unregister fails because the
  // drop came before it. The device is never identified here, so the page check and the poll lack
  // their page.
  const struct {
    const char* what;
    uint32_t operation;
    SafteCall call;
    uint32_t status;
  } cases[] = {
      {"operation 24", 24, {}, safte::kNoOperation},
      {"operation 1000", 1000, {}, safte::kNoOperation},
      {"answer 0 into the word", 12, withWord, 0},
      {"no word", 12, {}, safte::kMissingArgument},
      {"nothing", 22, {}, 0},
      {"present", 5, {}, 0},
      {"a buffer shorter than the page", 0, smallBuffer, safte::kBufferTooSmall},
      {"configuration into 10 bytes", 4, smallBuffer, safte::kBufferTooSmall},
      {"inquiry into 10 bytes", 3, smallBuffer, safte::kBufferTooSmall},
      {"page check before identify", 1, smallBuffer, safte::kMissingArgument},
      {"poll before identify", 13, {}, safte::kMissingArgument},
      {"no registration for the device", 17, {}, safte::kMissingArgument},
      {"callback of no registration", 14, {}, safte::kNoCallback},
      {"register", 15, reg, 0},
      {"register again", 15, reg, safte::kNoRegistration},
      {"register without a callback", 15, regNoCallback, safte::kMissingArgument},
      {"register another family", 15, otherFamily, 0},
      {"callback of the registration", 14, {}, 0},
      {"unregister", 16, reg, 0},
      {"unregister again", 16, reg, safte::kNoRegistration},
      {"drop every registration", 20, {}, 0},
      {"unregister after the drop", 16, otherFamily, safte::kNoRegistration},
      {"work buffer", 23, {}, 0},
  };
  for (const auto& c : cases) EXPECT_EQ(op(c.operation, c.call), c.status) << c.what;
  EXPECT_EQ(word, 0u);
  EXPECT_NE(device.work, nullptr);
  // Operation 14 runs twice in the table, but the first time nothing was registered, so one call
  // arrives.
  ASSERT_EQ(called().size(), 1u);
  EXPECT_EQ(called()[0].code, saftecode::kStatusRead);
  EXPECT_EQ(called()[0].device, 77u);
  EXPECT_EQ(SafteExecuteLibraryCommand(nullptr, 22), safte::kMissingArgument);
  // Without a device or its path.
  EnclosureDevice none;
  // This device was never bound, so a call that carries a device is still refused when the device
  // has no path; operation 5 succeeded above on the bound one.
  SafteCall noPath;
  noPath.device = &none;
  EXPECT_EQ(SafteExecuteLibraryCommand(&noPath, 5), safte::kMissingArgument);
  EXPECT_EQ(ApiSafteExecuteLibraryCommand(&noPath, 5), safte::kMissingArgument);
}

TEST_F(SafteLibraryTest, AFailedAllocationFreesWhatTheOperationTook) {
  auto p = Processor(kEnclosure);
  bind(*p);
  // The number is how many allocations still succeed: with 0 the first fails, with 3 the fourth.
  // All four values end in kNoMemory, so identification allocates at least four times, and the
  // inquiry buffer must be gone whichever step failed.
  for (int after : {0, 1, 2, 3}) {
    SafteFailAllocationsAfter(after);
    EXPECT_EQ(identify(), safte::kNoMemory) << after;
    EXPECT_EQ(device.inquiry, nullptr) << after;
  }
  SafteFailAllocationsAfter(-1);
  ASSERT_EQ(identify(), 0u);
  // Taken from a good identification, to show that a poll or a work buffer request that runs out
  // of memory leaves the kept status page as it was.
  const std::vector<uint8_t> before(device.status, device.status + device.statusLength);
  SafteFailAllocationsAfter(0);
  EXPECT_EQ(op(13), safte::kNoMemory);
  EXPECT_EQ(op(23), safte::kNoMemory);
  EXPECT_EQ(std::vector<uint8_t>(device.status, device.status + device.statusLength), before);
}

TEST_F(SafteLibraryTest, PollNotifiesEachChangeOnceAndRegisteredCallbacksHearIt) {
  SafteCall reg;
  reg.interfaceId = 2;
  reg.familyId = 1;
  reg.callback = callback;
  // The registration names no device. It applies through the pair (2, 1), which bind gives to the
  // device of each case below.
  ASSERT_EQ(SafteExecuteLibraryCommand(&reg, 15), 0u);
  struct N {
    uint32_t code, a0, a1;
    // EXPECT_EQ on the two vectors needs this comparison.
    bool operator==(const N& o) const { return code == o.code && a0 == o.a0 && a1 == o.a1; }
  };
  // The order within a row is part of the check: the alarm follows a failed fan or supply but
  // comes before a sensor alert. Parts that are absent, off or unknown raise no alarm. Sensor 0
  // shows the steps of heat: 31 degrees give nothing, 65 give the alarm, the alert and kTooHot.
  const struct {
    const char* change;
    std::vector<N> notifications;
  } cases[] = {
      {"fan 1 status=failed", {{saftecode::kFanFailed, 1, 0}, {saftecode::kAlarmOn, 0, 0}}},
      {"fan 0 status=absent", {{saftecode::kFanNotInstalled, 0, 0}}},
      {"fan 0 status=unknown", {{saftecode::kFanUnknown, 0, 0}}},
      {"power-supply 1 status=failed-on", {{saftecode::kSupplyFailedOn, 1, 0}, {saftecode::kAlarmOn, 0, 0}}},
      {"power-supply 0 status=failed-off", {{saftecode::kSupplyFailedOff, 0, 0}, {saftecode::kAlarmOn, 0, 0}}},
      {"power-supply 0 status=off", {{saftecode::kSupplyOff, 0, 0}}},
      {"power-supply 1 status=absent", {{saftecode::kSupplyAbsent, 1, 0}}},
      {"power-supply 1 status=silent", {{saftecode::kSupplySilent, 1, 0}}},
      {"door status=unlocked", {{saftecode::kDoorUnlocked, 0, 0}}},
      {"door status=unknown", {{saftecode::kDoorUnknown, 0, 0}}},
      {"temperature 1 degrees=55", {{saftecode::kAlarmOn, 0, 0}, {saftecode::kSensorAlert, 1, 55}}},
      {"temperature 0 degrees=65",
       {{saftecode::kAlarmOn, 0, 0}, {saftecode::kSensorAlert, 0, 65}, {saftecode::kTooHot, 0, 0}}},
      {"temperature 0 degrees=31", {}},
      {"slot 2 device=no", {{saftecode::kSlotRemoved, 2, 2}}},
      {"slot 1 ready=yes", {{saftecode::kSlotChanged, 1, 0x07}}},
  };
  for (const auto& c : cases) {
    // A new processor and a new identification for each case give the poll an unchanged page to
    // compare with, so no row sees the change of another.
    auto p = Processor(kEnclosure);
    bind(*p);
    ASSERT_EQ(identify(), 0u);
    // Identification announced itself, and only what the poll sends should be counted.
    heard().clear();
    called().clear();
    Change(*p, c.change);
    EXPECT_EQ(op(13), 0u) << c.change;
    std::vector<N> got;
    for (const SafteNotification& n : heard()) got.push_back({n.code, n.argument[0], n.argument[1]});
    EXPECT_EQ(got, c.notifications) << c.change;
    // Every notification also reached the callback of the device's
    // (interface, family), and a second poll finds nothing new.
    EXPECT_EQ(called().size(), heard().size()) << c.change;
    heard().clear();
    EXPECT_EQ(op(13), 0u);
    EXPECT_TRUE(heard().empty()) << c.change;
    release(device);
  }
}

TEST_F(SafteLibraryTest, AFailedPollKeepsThePreviousPageAndSaysSoOnce) {
  for (bool api : {false, true}) {
    auto p = Processor(kEnclosure);
    bind(*p, api);
    ASSERT_EQ(identify(api), 0u);
    heard().clear();
    const std::vector<uint8_t> before(device.status, device.status + device.statusLength);
    Change(*p, "set answers=no");
    // The fan fails while the processor is silent, so the change can't be seen yet; it has to show
    // up in the first poll that gets an answer.
    Change(*p, "fan 0 status=failed");
    EXPECT_EQ(op(13, {}, api), safte::kScsiFailed);
    // The second failure returns the same status but sends nothing, since the device is already
    // known not to answer.
    EXPECT_EQ(op(13, {}, api), safte::kScsiFailed);
    EXPECT_EQ(std::vector<uint8_t>(device.status, device.status + device.statusLength), before);
    EXPECT_EQ(codes(), std::vector<uint32_t>{saftecode::kNotAnswering});
    heard().clear();
    Change(*p, "set answers=yes");
    EXPECT_EQ(op(13, {}, api), 0u);
    // The return of the processor is told first, then what changed against the page kept from
    // before the silence.
    EXPECT_EQ(codes(), (std::vector<uint32_t>{saftecode::kAnswering, saftecode::kFanFailed, saftecode::kAlarmOn}));
    // A value outside the lists: the page is refused and kept out.
    heard().clear();
    Change(*p, "fan 1 status=0x05");
    const std::vector<uint8_t> kept(device.status, device.status + device.statusLength);
    EXPECT_EQ(op(13, {}, api), safte::kBadStatusValue);
    EXPECT_EQ(std::vector<uint8_t>(device.status, device.status + device.statusLength), kept);
    EXPECT_EQ(codes(), std::vector<uint32_t>{saftecode::kPageRefused});
    release(device);
  }
}

TEST_F(SafteLibraryTest, CommandsReachTheProcessorInTheirForms) {
  auto p = Processor("enclosure e\n  fan 0\n  slot 0 id=4\n  slot 1 id=5\n");
  bind(*p);
  // The LUN goes into the top three bits of the second CDB byte: 1 shifted left by 5 is 0x20, so
  // the READ BUFFER commands below carry 0x21 or 0x23, with the mode in the low bits.
  device.lun = 1;
  ASSERT_EQ(identify(), 0u);
  SafteCall global;
  global.value = safte::kGlobalSilenceAlarm;
  SafteCall slot;
  // The slot number is in the low byte and its flags in the next one, so this sets the identify
  // flag on slot 1.
  slot.value = 1 | safte::kSlotIdentify << 8;
  SafteCall limits;
  // Two thresholds in one word, the first in the low byte: 40 + 45 * 256 = 11560. They come back
  // as bytes 6 and 7 of the configuration page.
  limits.value = 40 | 45 << 8;
  uint32_t result = 9;
  SafteCall diagnostic;
  diagnostic.word = &result;
  ASSERT_EQ(op(7, global), 0u);
  ASSERT_EQ(op(2, slot), 0u);
  ASSERT_EQ(op(9, limits), 0u);
  ASSERT_EQ(op(6, diagnostic), 0u);
  EXPECT_EQ(result, 0u);
  EXPECT_TRUE(p->alarmSilenced());
  EXPECT_EQ(p->slotHostFlags(1), safte::kSlotIdentify);
  EXPECT_EQ(p->configurationPage()[6], 40);
  EXPECT_EQ(p->configurationPage()[7], 45);
  // The lengths in the commands are hexadecimal: 24 is 36 bytes and 36 is 54. The status page's 0f
  // is 15 bytes: 1 fan, 2 slot ids, door, speaker, 2 warning bytes and 4 bytes for each of the 2
  // slots.
  const std::vector<std::string> expected = {
      "cdb=122000002400",                  // INQUIRY, 36 bytes, LUN 1
      "cdb=122000003600",                  // again with 54: a processor of version 2, format 2
      "cdb=3c210000000000004000",          // configuration page, 64 bytes
      "cdb=3c230100000000000400",          // status buffer: its size
      "cdb=3c210100000000000f00",          // then its 15 bytes
      "cdb=3c230100000000000400",          // the status page again, for the device to keep
      "cdb=3c210100000000000f00",
      "cdb=3b210000000000001000",          // global flags, a 16-byte list
      "cdb=3b210000000000001000",          // one slot's flags
      "cdb=3b210000000000004000",          // thresholds, a 64-byte list
      "cdb=1d2400000000",                  // SEND DIAGNOSTIC, self-test
      "cdb=1c2000001000",                  // its result, 16 bytes
  };
  // Compared before the commands that follow, because the log would grow with them.
  EXPECT_EQ(p->requestLog(), expected);
  Change(*p, "set diagnostic=fail");
  // A failed self-test is a result and not an error: the operation still returns 0, and the word
  // turns to 1.
  ASSERT_EQ(op(6, diagnostic), 0u);
  EXPECT_EQ(result, 1u);
  // Reading back what was written.
  uint8_t list[64];
  SafteCall read;
  read.buffer = list;
  read.length = sizeof list;
  ASSERT_EQ(op(10, read), 0u);
  // The flags come back as one byte per slot, so index 1 is the slot written above.
  EXPECT_EQ(list[1], safte::kSlotIdentify);
  ASSERT_EQ(op(11, read), 0u);
  EXPECT_EQ(list[0], 40);
  // One byte per slot again. Operation 8 sets both slots at once, so the 0 clears the identify
  // flag that slot 1 still has from operation 2.
  uint8_t flags[2] = {safte::kSlotFault, 0};
  SafteCall all;
  all.buffer = flags;
  all.length = 2;
  ASSERT_EQ(op(8, all), 0u);
  EXPECT_EQ(p->slotHostFlags(0), safte::kSlotFault);
  EXPECT_EQ(p->slotHostFlags(1), 0);
}

}  // namespace
