// The service-backed handler against a scripted service behind the
// stand-in daemon: construction and connection, the model built from the
// service's lists (the traced example, records that do not fit, builds the
// service's changes interrupt), the status refresh and the operations that
// send one request each.
#include <gtest/gtest.h>

#include <atomic>
#include <cstring>
#include <functional>
#include <string>
#include <thread>
#include <vector>

#include "byte_fields.h"
#include "clock.h"
#include "child_process.h"
#include "fake_zelpd.h"
#include "kest-model.h"
#include "kest_log.h"
#include "language_db.h"
#include "scripted_service.h"
#include "stream-properties.h"
#include "tvm-handler.h"
#include "zelp_calls.h"

namespace {

using testsupport::FakeZelpd;
using testsupport::ScriptedService;
using namespace zelp;

constexpr uint32_t kStale = 0xa0008;

// A session: the manager owning a handler, connected to the stand-in.
class TvmHandlerTest : public ::testing::Test {
 protected:
  TvmHandlerTest() { manager.Attach(handler); }

  int connect() { return manager.Connect("127.0.0.1", "admin", "pw", daemon.Port(), KEST_TRANSPORT_DEFAULT, KEST_ACCESS_DEFAULT); }
  KestSystem_C* system() { return manager.CurrentSystem_P(); }
  KestController_C* controller(uint32_t i = 0) { return system()->Controllers()[i]; }
  KestChannel_C* channel(uint32_t c = 0, uint32_t i = 0) { return controller(c)->Channels()[i]; }

  // The traced example: one controller, channel 7 with disks 20 and 21,
  // a RAID-5 (index 40) over both.
  void tracedExample() {
    std::lock_guard<std::mutex> lock(service.Lock());
    service.System("host1");
    service.Controller(2, 0, 131072);
    service.Channel(7, 6);
    service.Disk(20, 0, 1000);
    service.Disk(21, 1, 1000);
    service.physicalRelations = {{2, 7}, {7, 20}, {7, 21}};
    service.Array(40, 8, 2, 0, 900);
    service.Segment(41, 20, 64, 1843200);
    service.Segment(42, 21, 64, 1843200);
    service.logicalRelations = {{40, 41}, {40, 42}};
  }

  testsupport::PrivateRoot root;
  testsupport::KestLog log{root};
  FakeZelpd daemon{2};
  ScriptedService service{daemon};
  KestManager_C manager;
  KestTvmHandler_C* handler = new KestTvmHandler_C(TORVN_EVENT_DB);
};

TEST(TvmHandlerConstruction, AMissingEventDatabaseFailsTheConstructionCleanly) {
  try {
    KestTvmHandler_C handler("/nowhere/torvnDB");
    FAIL() << "constructed";
  } catch (const EventMessageError_C& error) {
    EXPECT_EQ(error.kind, EventMessageError_C::NOT_FOUND);
  }
}

TEST_F(TvmHandlerTest, NothingIsBuiltWithoutAConnection) {
  tracedExample();
  KestSystem_C* offline = manager.NewSystem("offline");
  EXPECT_EQ(handler->Populate(offline), 0u);
  EXPECT_TRUE(offline->Controllers().IsEmpty());
  EXPECT_EQ(service.CallCount(kCallGetTimeStamp), 0u);
  // A refused connect leaves the handler unconnected.
  KEST_ACCESS_MODE mode = KEST_ACCESS_FULL;
  EXPECT_EQ(handler->Connect("127.0.0.1", "a", "b", mode, testsupport::FreeTcpPort(), KEST_TRANSPORT_REMOTE), 3u);
  EXPECT_FALSE(handler->IsConnected());
  EXPECT_EQ(handler->Populate(offline), 0u);
  EXPECT_NE(log.Text().find("FAILED TO CONNECT TO TORVANE!"), std::string::npos);
}

TEST_F(TvmHandlerTest, TheTracedExampleBuildsItsModel) {
  tracedExample();
  ASSERT_EQ(connect(), KEST_CONNECT_OK);
  EXPECT_STREQ(system()->Name_P(), "host1");
  ASSERT_EQ(system()->Controllers().NumEntries(), 1u);
  KestController_C* c = controller();
  EXPECT_TRUE(c->IsContainer());
  EXPECT_EQ(c->MemorySize(), 134217728u);
  ASSERT_NE(TVMCtrlInfo(c), nullptr);
  EXPECT_EQ(TVMCtrlInfo(c)->index, 2u);
  ASSERT_EQ(c->Channels().NumEntries(), 1u);
  EXPECT_EQ(channel()->ChannelType(), static_cast<KEST_CHANNEL_T>(2));
  EXPECT_EQ(TVMChanInfo(channel())->handle, 7u);
  ASSERT_EQ(channel()->Devices().NumEntries(), 2u);
  KestDevice_C* a = channel()->Devices()[0];
  KestDevice_C* b = channel()->Devices()[1];
  EXPECT_EQ(TVMDevInfo(a)->physicalHandle, 20u);
  EXPECT_EQ(TVMDevInfo(b)->physicalHandle, 21u);
  EXPECT_EQ(a->Size(), 1000u * 2048);
  ASSERT_EQ(c->LogDevices().NumEntries(), 1u);
  KestDevice_C* array = c->LogDevices()[0];
  EXPECT_EQ(array->LogicalType(), KEST_RAID5);
  EXPECT_EQ(TVMDevInfo(array)->logicalIndex, 40u);
  EXPECT_EQ(TVMDevInfo(array)->arrayNumber, 1040u);
  ASSERT_EQ(array->Components().NumEntries(), 2u);
  EXPECT_EQ(array->Components()[0]->Host_P(), a);
  EXPECT_EQ(array->Components()[1]->Host_P(), b);
  EXPECT_EQ(array->Components()[0]->StartBlock(), 64u);
  EXPECT_EQ(array->Components()[0]->BlockCount(), 1843200u);
  EXPECT_TRUE(array->IsReadCacheOn());
  EXPECT_TRUE(array->IsWriteCacheOn());
  EXPECT_EQ(array->Status(), KEST_STATUS_OPTIMAL);
  EXPECT_TRUE(system()->TaskList().IsEmpty());
  // The page's own passes run on the built tree.
  system()->UpdateConfig();
  EXPECT_EQ(a->NumUsedSegs(), 1u);
}

TEST_F(TvmHandlerTest, RecordsThatDoNotFitAreReadWithinTheirBytes) {
  {
    std::lock_guard<std::mutex> lock(service.Lock());
    service.Controller(2, 0, 0);
    service.Channel(7, 6);
    service.Disk(20, 0, 3 * 1024 * 1024);  // 3 TiB: beyond 32 bits once in blocks
    service.Disk(30, 5, 1000);              // on no channel
    std::vector<uint8_t>& e = service.Enclosure(50, 0, 6);
    e[165] = 200;  // fans: part bytes from 234 run past the record
    e[166] = 255;
    e[167] = 4;
    e[169] = 40;
    bytes::putU32(e.data(), 230, 0x7FFFFFFF);  // slot table far outside
    service.physicalRelations = {{2, 7}, {7, 20}, {7, 50}};
    service.Array(40, 77, 0, 0, 10);     // no drives: skipped
    service.Array(41, 77, 1, 0, 4096);   // an unknown RAID code
    service.Array(42, 8, 3, 1, 4096);    // a migration state that is no layout: skipped
  }
  ASSERT_EQ(connect(), KEST_CONNECT_OK);
  KestChannel_C* ch = channel();
  ASSERT_EQ(ch->Devices().NumEntries(), 2u);  // the disk on no channel is not shown
  KestDevice_C* disk = ch->Devices()[0];
  EXPECT_EQ(disk->Size() * 512, 3ull << 40);
  KestDevice_C* enclosure = ch->Devices()[1];
  ASSERT_TRUE(enclosure->ExposesEnclosure());
  EXPECT_STREQ(enclosure->Vendor_P(), "ENCLVEND");
  EXPECT_STREQ(enclosure->Product_P(), "SAFTE PROCESSOR ");
  EXPECT_STREQ(enclosure->Revision_P(), "0123");
  const KestDevEnclosure_C* parts = enclosure->Enclosure_P();
  // 635 - 234 bytes hold 200 fans and the first 201 power supplies at most.
  EXPECT_EQ(parts->Fans().NumEntries(), 200u);
  EXPECT_EQ(parts->PowerSupplies().NumEntries(), 635u - 234 - 200);
  EXPECT_TRUE(parts->TempSensors().IsEmpty());
  EXPECT_EQ(parts->Slots().NumEntries(), 4u);
  ASSERT_EQ(controller()->LogDevices().NumEntries(), 1u);
  EXPECT_EQ(controller()->LogDevices()[0]->LogicalType(), static_cast<KEST_LOGICAL_T>(0x80000000u));
  EXPECT_EQ(controller()->LogDevices()[0]->Size(), 4096u * 2048);
  const std::string text = log.Text();
  EXPECT_NE(text.find("Skipping Array, index=0x28 with driveCount=0 morphStatus=0"), std::string::npos);
  EXPECT_NE(text.find("Skipping Array, index=0x2a with driveCount=3 morphStatus=1"), std::string::npos);
  EXPECT_NE(text.find("tempList for numberOfTempSensors has index beyond the list size (i =. 0)"),
            std::string::npos);
  EXPECT_NE(text.find("slotList for numberOfSlots has index beyond the list size (i =. 3)"), std::string::npos);
}

// The service reports a sensor as degrees Celsius + 10; the model holds
// degrees Fahrenheit, the unit the temperature tab shows first, when the
// enclosure is read and when it is refreshed.
TEST_F(TvmHandlerTest, TemperaturesAreHeldInFahrenheit) {
  {
    std::lock_guard<std::mutex> lock(service.Lock());
    service.Controller(2, 0, 0);
    service.Channel(7, 6);
    std::vector<uint8_t>& e = service.Enclosure(50, 0, 6);
    e[169] = 4;     // sensors, after the door and speaker bytes
    e[236] = 35;    // 25 degrees
    e[237] = 0;     // -10
    e[238] = 11;    // 1: 33.8
    e[239] = 255;   // 245
    service.physicalRelations = {{2, 7}, {7, 50}};
  }
  ASSERT_EQ(connect(), KEST_CONNECT_OK);
  const KestDevEnclosure_C* parts = channel()->Devices()[0]->Enclosure_P();
  ASSERT_EQ(parts->TempSensors().NumEntries(), 4u);
  const int read[] = {77, 14, 34, 473};
  for (int i = 0; i < 4; ++i) EXPECT_EQ(parts->TempSensors()[i]->CurrentTemp(), read[i]) << i;
  {
    std::lock_guard<std::mutex> lock(service.Lock());
    service.physical.back().record[236] = 47;  // 37: 98.6
    service.physical.back().record[237] = 5;   // -5
  }
  EXPECT_EQ(system()->UpdateStatus(), 0u);
  EXPECT_EQ(parts->TempSensors()[0]->CurrentTemp(), 99);
  EXPECT_EQ(parts->TempSensors()[1]->CurrentTemp(), 23);
  EXPECT_TRUE(parts->TempSensors()[0]->IsTempChange());
}

TEST_F(TvmHandlerTest, ChangesDuringABuildStartOverFiveTimesAtMost) {
  struct Case {
    int staleAnswers;  // cache queries answered with a stale stamp
    uint32_t builds;
    int connectResult;
  };
  for (const Case& c : {Case{2, 3, KEST_CONNECT_OK}, Case{0, 5, KEST_CONNECT_NO_CONFIG}}) {
    SCOPED_TRACE(c.staleAnswers);
    {
      std::lock_guard<std::mutex> lock(service.Lock());
      service.physical.clear();
      service.logical.clear();
    }
    tracedExample();
    {
      std::lock_guard<std::mutex> lock(service.Lock());
      service.refuse[kCallGetCacheInfo] = {kStale, c.staleAnswers};
    }
    const uint32_t before = service.CallCount(kCallGetTimeStamp);
    EXPECT_EQ(connect(), c.connectResult);
    EXPECT_EQ(service.CallCount(kCallGetTimeStamp) - before, c.builds);
    {
      std::lock_guard<std::mutex> lock(service.Lock());
      service.refuse.clear();
    }
  }
  EXPECT_NE(log.Text().find("!!! A configuration change occurred during a Populate!"), std::string::npos);
  // The last attempt's tree stays.
  KestSystem_C* s = manager.NewSystem("kept");
  {
    std::lock_guard<std::mutex> lock(service.Lock());
    service.refuse[kCallGetCacheInfo] = {kStale, 0};
  }
  KEST_ACCESS_MODE mode = KEST_ACCESS_FULL;
  ASSERT_EQ(handler->Connect("127.0.0.1", "admin", "pw", mode, daemon.Port(), KEST_TRANSPORT_REMOTE), 0u);
  {
    MutexGrabber_C model(s->ModelLock());
    EXPECT_EQ(handler->Populate(s), 3u);
  }
  ASSERT_EQ(s->Controllers().NumEntries(), 1u);
  EXPECT_EQ(s->Controllers()[0]->LogDevices().NumEntries(), 1u);
}

TEST_F(TvmHandlerTest, RefreshSetsTheChangeFlagOnlyForWhatTheModelCannotShow) {
  tracedExample();
  {
    std::lock_guard<std::mutex> lock(service.Lock());
    // A verify running on the array, 40 % done.
    std::vector<uint8_t> job(kJobInfoBytes, 0);
    bytes::putU32(job.data(), 3, 77);  // tag
    job[7] = 6;                        // verify
    job[9] = 32;
    bytes::putU32(job.data(), 10, 0x800);
    job[77] = 5;  // running
    bytes::putU32(job.data(), 78, 40);
    service.jobs.push_back(job);
    service.percent[77] = 40;
    service.logical[0].record[69] = 1;  // the array is busy with it
    // An enclosure with two fans and a slot holding disk 20 (target 0).
    std::vector<uint8_t>& e = service.Enclosure(50, 0, 6);
    e[165] = 2;
    e[167] = 1;
    bytes::putU32(e.data(), 230, 100);
    e[237 + 100] = 0x3;  // inserted, ready
    service.physicalRelations.push_back({7, 50});
  }
  ASSERT_EQ(connect(), KEST_CONNECT_OK);
  KestSysConfigMgr_C& request = system()->ConfigMgr();
  ASSERT_EQ(system()->TaskList().NumEntries(), 1u);
  KestTask_C* verify = system()->TaskList()[0];
  EXPECT_EQ(verify->Progress(), 40u);

  KestDevice_C* enclosure = channel()->Devices()[2];
  ASSERT_TRUE(enclosure->ExposesEnclosure());
  const KestDevEnclosure_C* parts = enclosure->Enclosure_P();
  ASSERT_EQ(parts->Fans().NumEntries(), 2u);
  ASSERT_EQ(parts->Slots().NumEntries(), 1u);
  EXPECT_EQ(parts->Slots()[0]->Device_P(), channel()->Devices()[0]);
  EXPECT_TRUE(parts->Slots()[0]->IsDeviceInserted());

  // States the model can show: a failed disk and fan, and a job that reads
  // 0 for a while.
  {
    std::lock_guard<std::mutex> lock(service.Lock());
    bytes::putU32(service.physical[3].record.data(), 40, 0);  // disk 20 failed
    service.physical.back().record[235] = 1;                  // fan 1 malfunctions
    service.percent[77] = 0;
  }
  EXPECT_EQ(system()->UpdateStatus(), 0u);
  EXPECT_FALSE(request.IsConfigChanged());
  EXPECT_EQ(channel()->Devices()[0]->Status(), KEST_STATUS_FAILED);
  EXPECT_TRUE(parts->Fans()[1]->IsMalfunction());
  EXPECT_TRUE(parts->Fans()[1]->IsStatusChange());
  EXPECT_TRUE(parts->Fans()[0]->IsOperational());
  ASSERT_EQ(system()->TaskList().NumEntries(), 1u);
  EXPECT_EQ(system()->TaskList()[0], verify);
  EXPECT_EQ(verify->Progress(), 40u);

  // A disk the model does not have.
  {
    std::lock_guard<std::mutex> lock(service.Lock());
    service.Disk(22, 2, 1000);
    service.physicalRelations.push_back({7, 22});
  }
  system()->UpdateStatus();
  EXPECT_TRUE(request.IsConfigChanged());
  request.ClrConfigChanged();

  // A configuration-change event: the next refresh reads no list.
  std::vector<uint8_t> event(kEventRecordBytes, 0);
  event[21] = 5;
  daemon.PushEvent(event);
  clk::sleepMilliseconds(300);  // into the library's queue
  const uint32_t loads = service.CallCount(kCallGetNextPhysicalComponent);
  system()->UpdateStatus();
  EXPECT_TRUE(request.IsConfigChanged());
  EXPECT_EQ(service.CallCount(kCallGetNextPhysicalComponent), loads);
}

TEST_F(TvmHandlerTest, OneRequestOperationsReportTheirOutcome) {
  tracedExample();
  ASSERT_EQ(connect(), KEST_CONNECT_OK);
  LanguageDB_C::AddGlobalString(Language_C(), 395, "refused");
  LanguageDB_C::AddGlobalString(Language_C(), 1047, "the adapter said no");
  BasicStreamProperties_C english;
  english.SetLanguage("en");
  english.SetCountry("US");
  KestController_C* c = controller();
  KestDevice_C* disk = channel()->Devices()[0];
  KestDevice_C* array = c->LogDevices()[0];
  struct Case {
    const char* what;
    std::function<void()> run;
    uint16_t call;          // refused when refusal is set
    uint32_t refusal;
    KEST_REQUEST_STATE state;
    const char* message;
    std::function<bool()> model;  // what the model shows afterwards
  };
  const Case cases[] = {
      {"alarm on", [&] { handler->AlarmEnable(c, system()); }, kCallHostAdapterControl, 0, KEST_REQUEST_SUCCESS, "",
       [&] { return c->IsAlarmEnabled(); }},
      {"alarm off refused", [&] { handler->AlarmDisable(c, system()); }, kCallHostAdapterControl, 0xc0005,
       KEST_REQUEST_FAILED, "the adapter said no", [&] { return c->IsAlarmEnabled(); }},
      {"blink", [&] { handler->BlinkLED(disk, system()); }, kCallBlinkLight, 0, KEST_REQUEST_SUCCESS, "",
       [&] { return disk->IsBlinking(); }},
      {"unblink refused", [&] { handler->UnblinkAll(disk, c, system()); }, kCallBlinkLight, 0xc0005,
       KEST_REQUEST_FAILED, "", [&] { return disk->IsBlinking(); }},
      {"rename", [&] { handler->SetLogicalName(array, "data", system()); }, kCallChangeAlias, 0,
       KEST_REQUEST_SUCCESS, "", [&] { return std::string(array->Name_P()) == "data" && array->IsNameChange(); }},
      {"write cache", [&] { handler->SetWriteCache(array, KEST_WRITE_CACHE_OFF, system()); }, kCallSetCacheInfo, 0,
       KEST_REQUEST_SUCCESS, "", [&] { return array->IsWriteCacheOn(); }},  // the next refresh reads it back
      {"spares with none asked for", [&] { handler->ManageSpares(c, nullptr, system()); }, 0, 0,
       KEST_REQUEST_FAILED, "", [] { return true; }},
      {"modify without new members", [&] { handler->ModifyLogical(array, system()); }, kCallSubmitJob, 0,
       KEST_REQUEST_FAILED, "", [] { return true; }},
      {"inverted blink is refused", [&] { handler->InvertedBlinkLED(disk, system()); }, 0, 0, KEST_REQUEST_FAILED,
       "refused", [] { return true; }},
  };
  for (const Case& k : cases) {
    SCOPED_TRACE(k.what);
    KestSysConfigMgr_C& request = system()->ConfigMgr();
    request.StartRequest(KEST_REQUEST_TYPE_NONE, &english);
    {
      std::lock_guard<std::mutex> lock(service.Lock());
      service.refuse.clear();
      if (k.refusal != 0) service.refuse[k.call] = {k.refusal, 0};
    }
    const uint32_t calls = k.call != 0 ? service.CallCount(k.call) : 0;
    k.run();
    EXPECT_EQ(request.RequestState(), k.state);
    EXPECT_EQ(std::string(request.Message().Buffer_P(), request.Message().PutOffset()), k.message);
    EXPECT_TRUE(k.model());
    if (k.call == kCallSubmitJob) EXPECT_EQ(service.CallCount(k.call), calls);  // nothing was asked
    request.EndRequest();
  }
  LanguageDB_C::UnloadGlobalDatabase();
}

// Events of other kinds, every 50 ms while it lives; one of type 5 (a
// configuration change) once the time set in changeAt has come.
class EventStream {
 public:
  explicit EventStream(FakeZelpd& daemon)
      : thread_([this, &daemon] {
          std::vector<uint8_t> other(kEventRecordBytes, 0), change(kEventRecordBytes, 0);
          other[21] = 13;
          change[21] = 5;
          while (!stop_) {
            daemon.PushEvent(other);
            const int64_t at = changeAt;
            if (at != 0 && clk::monotonicMilliseconds() >= at) {
              daemon.PushEvent(change);
              changeAt = 0;
            }
            clk::sleepMilliseconds(50);
          }
        }) {}
  ~EventStream() {
    stop_ = true;
    thread_.join();
  }
  std::atomic<int64_t> changeAt{0};

 private:
  std::atomic<bool> stop_{false};
  std::thread thread_;
};

TEST_F(TvmHandlerTest, APausedChannelResumesByItself) {
  tracedExample();
  ASSERT_EQ(connect(), KEST_CONNECT_OK);
  KestSysConfigMgr_C& request = system()->ConfigMgr();
  request.StartRequest(KEST_REQUEST_TYPE_NONE, nullptr);
  EventStream others(daemon);  // none of them cuts the pause short
  const int64_t start = clk::monotonicMilliseconds();
  handler->PauseChanIO(channel(), system());
  EXPECT_GE(clk::monotonicMilliseconds() - start, 4900);
  EXPECT_EQ(request.RequestState(), KEST_REQUEST_SUCCESS);
  EXPECT_FALSE(channel()->IsIOPaused());
  const std::vector<FakeZelpd::Call> calls = daemon.Calls();
  bool paused = false;
  for (const FakeZelpd::Call& call : calls)
    if (call.call == kCallPauseChannelIO) paused = bytes::getU32(call.record.data(), 0) == 7;
  EXPECT_TRUE(paused);
}

// The wait for a configuration change lasts until the change came (then
// the rounds that let its consequences arrive), however many events of
// other kinds come meanwhile.
TEST_F(TvmHandlerTest, AWaitForAChangeIsNotEndedByOtherEvents) {
  tracedExample();
  ASSERT_EQ(connect(), KEST_CONNECT_OK);
  EventStream events(daemon);
  const int64_t start = clk::monotonicMilliseconds();
  events.changeAt = start + 1600;  // after 32 events of another kind
  handler->WaitForConfigChange(5);
  EXPECT_EQ(events.changeAt.load(), 0);  // the change came before the wait ended
  EXPECT_GE(clk::monotonicMilliseconds() - start, 1600 + KestTvmHandler_C::kSettleRounds * 1000 - 100);
}

}  // namespace
