// The controller-API twin of the SAF-TE library through the API's
// enclosure pass-through to a simulated array adapter whose disk 0:6:0 is a
// SAF-TE processor.
#include <gtest/gtest.h>

#include "safte_library.h"
#include "safte_processor.h"
#include "storage/qbx_storage.h"
#include "storage_fixture.h"

namespace {

constexpr char kScenario[] =
    "array-adapter mxe0\n"
    "  disk 0:0:0 size=64M\n"
    "  disk 0:6:0 enclosure=encB\n"
    "enclosure encB vendor=ACME product=Shelf\n"
    "  fan 0\n"
    "  power-supply 0\n"
    "  slot 0 id=0\n"
    "  temperature 0 degrees=30\n";

// passThrough has no parameter for an adapter handle, so SetUp leaves the open one here before the
// first library call.
uint32_t gHandle = 0;

// Folds the API's status into two values: QBX_STS_OK becomes 0 and anything else 1, which the test
// then sees as kScsiFailed.
uint32_t passThrough(EnclosureDevice*, EnclosureMgtRequest* r, void* buffer, uint32_t bytes) {
  return QbxEnclosureManagement(gHandle, r, buffer, bytes) == QBX_STS_OK ? 0 : 1;
}

// The list is a function static and outlives a test, so SetUp empties it.
std::vector<uint32_t>& heard() {
  static std::vector<uint32_t> h;
  return h;
}
void remember(EnclosureDevice*, const SafteNotification* n) { heard().push_back(n->code); }

class SafteApiTest : public apitest::StorageTest {
 protected:
  void SetUp() override {
    open(kScenario);
    gHandle = handle_;
    heard().clear();
    device.passThrough = passThrough;
    device.notify = remember;
  }
  // Operation 21 releases the device first, while the storage opened by SetUp is still there; the
  // base class is torn down afterwards.
  void TearDown() override {
    SafteCall c;
    c.device = &device;
    ApiSafteExecuteLibraryCommand(&c, 21);
    StorageTest::TearDown();
  }
  // The call is taken by value, so filling in the device leaves the caller's copy unchanged.
  uint32_t op(uint32_t operation, SafteCall c = SafteCall{}) {
    c.device = &device;
    return ApiSafteExecuteLibraryCommand(&c, operation);
  }
  sim::SafteProcessor& model() { return *port_->machine().enclosureByName("encB"); }

  EnclosureDevice device;
};

TEST_F(SafteApiTest, IdentifiesPollsAndSilencesThroughThePassThrough) {
  // The adapter knows the processor as its processor 0, at 0:6:0.
  EnclosureMgtRequest where{};
  where.command = 2;
  where.subCommand = 576;
  ASSERT_EQ(QbxEnclosureManagement(handle_, &where, nullptr, 0), QBX_STS_OK);
  // The second address byte holds the target: 6 for disk 0:6:0.
  EXPECT_EQ(reinterpret_cast<uint8_t*>(&where)[kEnclosureAddressAt + 1], 6);
  device.targetHandle = 0;
  ASSERT_EQ(op(18), 0u);
  EXPECT_STREQ(device.vendor, "ACME");
  const std::vector<uint8_t> page = model().statusPage();
  ASSERT_EQ(device.statusLength, page.size());
  EXPECT_EQ(std::vector<uint8_t>(device.status, device.status + device.statusLength), page);

  std::string reply;
  ASSERT_TRUE(port_->machine().command("enclosure encB fan 0 status=failed", reply)) << reply;
  ASSERT_EQ(op(13), 0u);
  // Order counts: the failed fan is reported before the alarm it sets off.
  EXPECT_EQ(heard(), (std::vector<uint32_t>{saftecode::kFanFailed, saftecode::kAlarmOn}));
  SafteCall silence;
  silence.value = safte::kGlobalSilenceAlarm;
  ASSERT_EQ(op(7, silence), 0u);
  EXPECT_TRUE(model().alarmSilenced());
  // A processor index the adapter does not have: the pass-through fails.
  device.targetHandle = 3;
  EXPECT_EQ(op(13), safte::kScsiFailed);
  device.targetHandle = 0;
  // The index is valid again, so this failure comes from the enclosure that stopped answering; it
  // ends in the same status as a bad index.
  ASSERT_TRUE(port_->machine().command("enclosure encB set answers=no", reply)) << reply;
  EXPECT_EQ(op(13), safte::kScsiFailed);
}

}  // namespace
