// The status updates of the data frame in process: what each change of a
// hand-built model writes at the next poll, that it is written once, and
// that the detail pane's fields are written only while the pane shows the
// object.
#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "data_fields.h"
#include "kest_fixture.h"
#include "page_models.h"

namespace {

using pagestest::KestPageTest;
using pagestest::Script;

// The model of these tests: a controller with an array of two disks, a
// disk of its own and a device that exposes an enclosure with a sensor.
struct Model {
  KestController_C* controller = nullptr;
  KestDevice_C* array = nullptr;
  KestDevice_C* disk = nullptr;
  KestDevice_C* member = nullptr;
  KestDevice_C* enclosure = nullptr;
};

class StatusUpdateTest : public KestPageTest {
 protected:
  void SetUp() override {
    KestPageTest::SetUp();
    std::lock_guard<std::mutex> lock(Script().mutex);
    Script().build = [this](KestSystem_C* system) {
      system_ = system;
      m_.controller = system->NewController();
      KestChannel_C* channel = m_.controller->NewChannel(KEST_CHANNEL_SCSI);
      m_.member = pagestest::AddDisk(channel);
      m_.array = pagestest::AddArray(m_.controller, KEST_RAID1, 0, {m_.member, pagestest::AddDisk(channel)});
      m_.disk = pagestest::AddDisk(channel);
      m_.enclosure = channel->NewDevice(KEST_DEVICE_PROCESSOR, 1);
      m_.enclosure->Enclosure_P()->NewTempSensor(25, KEST_TEMP_NORMAL);
    };
  }
  void TearDown() override {
    std::lock_guard<std::mutex> lock(Script().mutex);
    Script().build = nullptr;
  }
  // A session looking at its main view, whose first polls reported what
  // the new model had to say.
  std::string session() {
    const std::string key = loggedIn();
    get("frame=main2", key);
    for (int i = 0; i < 2; ++i) get("frame=data", key);
    return key;
  }
  KestSession_C* kestSession(const std::string& key) {
    for (uint32_t i = 0; i < app_->NumSessions(); ++i) {
      auto* s = dynamic_cast<KestSession_C*>(app_->Session_P(i));
      if (s != nullptr && key == s->SessionKey_P()) return s;
    }
    return nullptr;
  }
  std::vector<std::string> poll(const std::string& key) { return pagestest::Fields(get("frame=data", key).body); }
  static std::string id(const KestManagedObject_C* object) { return "i" + std::to_string(object->ObjectId()); }
  static std::string image(const KestImage_C* img) { return std::string("kest/images/") + img->FileName_P(); }

  KestSystem_C* system_ = nullptr;
  Model m_;

 public:
  KestFullContent_C page_;  // for the images the records carry
};

// Each change, what the next poll writes for it (by the leading words of
// each record and whole image sources), and that the poll after writes
// nothing.
TEST_F(StatusUpdateTest, EachChangeIsWrittenOnceByTheNextPoll) {
  struct Case {
    const char* what;
    std::function<void(Model&)> change;
    std::function<std::vector<std::string>(StatusUpdateTest&, Model&)> expected;
  } cases[] = {
      {"nothing", [](Model&) {}, [](StatusUpdateTest&, Model&) { return std::vector<std::string>{}; }},
      {"a blink change alone: the description and the main icon",
       [](Model& m) { m.disk->SetBlinking(); },
       [](StatusUpdateTest& t, Model& m) {
         return std::vector<std::string>{"status^description^" + id(m.disk) + "^",
                                         "status^mainicon^" + id(m.disk) + "^" +
                                             image(&t.page_.GetObjMainImg(m.disk))};
       }},
      {"a failed array: the description and the status icon",
       [](Model& m) { m.array->SetStatus(KEST_STATUS_FAILED); },
       [](StatusUpdateTest& t, Model& m) {
         return std::vector<std::string>{"status^description^" + id(m.array) + "^",
                                         "status^statusicon^" + id(m.array) + "^" +
                                             image(&t.page_.GetObjPrimaryStatusImg(m.array))};
       }},
      {"a task started on an array: every record of a task change",
       [](Model& m) { m.array->SetTaskStarted(); },
       [](StatusUpdateTest& t, Model& m) {
         const std::string i = id(m.array);
         return std::vector<std::string>{
             "status^description^" + i + "^", "status^statusicon^" + i + "^" + image(&t.page_.GetObjPrimaryStatusImg(m.array)),
             "status^taskicon^" + i + "^" + image(&t.page_.GetObjActiveTaskImg(m.array)), "status^taskstop^" + i + "^",
             "status^mainicon^" + i + "^" + image(&t.page_.GetObjMainImg(m.array))};
       }},
      {"an impacted segment",
       [](Model& m) { m.member->Segments()[0]->SetImpacted(); },
       [](StatusUpdateTest&, Model& m) {
         return std::vector<std::string>{"status^segobj^" + id(m.member->Segments()[0]) +
                                         "^kest/images/cyl-impacted-left.gif^kest/images/cyl-isel-impacted-left.gif"
                                         "^kest/images/cyl-sel-impacted-left.gif^"};
       }},
      {"a temperature of an enclosure the pane does not show",
       [](Model& m) { m.enclosure->Enclosure_P()->TempSensors()[0]->SetTemp(31); },
       [](StatusUpdateTest&, Model&) { return std::vector<std::string>{}; }},
  };
  const std::string key = session();
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    c.change(m_);
    const std::vector<std::string> expected = c.expected(*this, m_);
    std::vector<std::string> records = poll(key);
    // An expected record ending in '^' is followed by a text of the
    // widgets; the others are whole.
    ASSERT_EQ(records.size(), expected.size()) << (records.empty() ? "" : records[0]);
    for (size_t i = 0; i < records.size(); ++i) {
      if (expected[i].back() == '^') {
        EXPECT_EQ(records[i].substr(0, expected[i].size()), expected[i]);
      } else {
        EXPECT_EQ(records[i], expected[i]);
      }
    }
    EXPECT_TRUE(poll(key).empty());
  }
}

// The fields of the detail pane go out only while the pane shows the
// object, with the SMART-warning state of a drive in its "smart" field.
TEST_F(StatusUpdateTest, TheDetailPaneFieldsFollowTheShownObject) {
  const std::string key = session();
  KestDetailMgr_C& detail = kestSession(key)->DetailMgr();
  detail.SetShown(nullptr, 5, m_.disk, m_.disk->ObjectId());
  m_.disk->SetSmartWarning();
  std::vector<std::string> records = poll(key);
  ASSERT_EQ(records.size(), 4u);
  EXPECT_EQ(records[2].rfind("propfield^phyStatus" + std::to_string(m_.disk->ObjectId()) + "^", 0), 0u);
  EXPECT_EQ(records[3], "propfield^smart" + std::to_string(m_.disk->ObjectId()) + "^Yes");
  // Another object shown: the drive's change writes no pane fields.
  detail.SetShown(nullptr, 5, m_.member, m_.member->ObjectId());
  m_.disk->ClrSmartWarning();
  EXPECT_EQ(poll(key).size(), 2u);
  // The enclosure's pane: the sensor's reading, written as the enclosure's
  // records are.
  detail.SetShown(nullptr, 10, m_.enclosure, m_.enclosure->ObjectId());
  m_.enclosure->Enclosure_P()->TempSensors()[0]->SetTemp(-3);
  const std::string body = get("frame=data", key).body;
  EXPECT_NE(body.find("<input type='hidden' value='tempval^tempval0^-3'>"), std::string::npos) << body;
  // A controller whose battery is not installed: no battery field, and
  // the battery's changes are cleared all the same.
  detail.SetShown(nullptr, 9, m_.controller, m_.controller->ObjectId());
  m_.controller->Battery().SetFullCapacity(1000);
  records = poll(key);
  ASSERT_EQ(records.size(), 1u);
  EXPECT_EQ(records[0].rfind("status^description^i" + std::to_string(m_.controller->ObjectId()) + "^", 0), 0u);
  EXPECT_EQ(m_.controller->Battery().ChangeFlags(), 0u);
  // A task view shows the progress of the system's tasks.
  detail.SetShown(nullptr, 12, nullptr, 0);
  KestTask_C* task = new KestTask_C(system_, KEST_TASK_T(0x190), KEST_PRIORITY_MEDIUM, 0);
  system_->AddTask(task, false);
  task->SetProgress(40);
  records = poll(key);
  ASSERT_FALSE(records.empty());
  EXPECT_EQ(records.back().rfind("propfield^tstat" + std::to_string(task->TaskId()) + "^", 0), 0u);
  EXPECT_TRUE(poll(key).empty());
}

// A configuration change is told once, whatever number of polls follow.
TEST_F(StatusUpdateTest, AConfigurationChangeIsToldOnce) {
  const std::string key = session();
  system_->ConfigMgr().SetConfigChanged();
  EXPECT_EQ(poll(key), std::vector<std::string>{"configchg"});
  EXPECT_TRUE(poll(key).empty());
  EXPECT_TRUE(poll(key).empty());
}

}  // namespace
