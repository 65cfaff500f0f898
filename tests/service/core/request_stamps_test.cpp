// The configuration stamp an engine operation runs under: the client's,
// where its request carries one, else the current one.
#include <cstring>

#include "byte_fields.h"
#include "request_handlers.h"
#include "state_fixture.h"
#include "test_family.h"

namespace {

using bytes::putU32;

class RequestStamps : public statetest::StateTest {
 protected:
  RequestStamps() {
    ObjManagerStart();
    SchedOpenTaskDatabase(dir(), nullptr);
    p_ = testfamily::Install();
    testfamily::InstallOperations();
  }
  testfamily::Published p_;
};

TEST_F(RequestStamps, TheClientsStampWhereItsRequestCarriesOne) {
  constexpr uint32_t kOld = 0x1234;
  struct Case {
    uint32_t code;
    size_t stampAt;  // 0: the request carries none
    size_t objectAt;
    bool array;      // the object is the array, else the first device
  } cases[] = {
      {32, 40, 36, true},  {34, 40, 36, true}, {29, 73, 36, true},  {41, 40, 36, false},
      {37, 44, 36, false}, {38, 44, 36, false}, {58, 36, 40, false}, {40, 0, 36, true},
  };
  for (const Case& c : cases) {
    uint8_t rec[kRequestRecordBytes] = {};
    putU32(rec, 24, c.code);
    putU32(rec, c.objectAt, c.array ? p_.array : p_.devices[0]);
    if (c.stampAt != 0) putU32(rec, c.stampAt, kOld);
    testfamily::calls().clear();
    ASSERT_EQ(FindStateRequestHandler(c.code)(rec), 0u) << c.code;
    ASSERT_FALSE(testfamily::calls().empty()) << c.code;
    EXPECT_EQ(testfamily::calls().back().block.stamp, c.stampAt != 0 ? kOld : ObjGenerationStamp()) << c.code;
  }
}

}  // namespace
