// The action tests' machine and session: one controller whose first
// channel holds fourteen disks of 2,000,000 blocks (a RAID-5 "data5" over
// the first half of disks 0-2, a RAID-10 "data10" of two mirrored legs over
// disks 3-6, disks 7-10 free, disk 11 a pool spare, a RAID-0 "data0" over
// all but 1,000 blocks of disk 12 and 1,200,000 blocks of disk 13), a
// second channel with an enclosure's processor and a disk of another media
// kind, a battery and twelve verify tasks on the RAID-5;
// a session logged in on it through the action back end, and the posts of
// the data frame with their final answer.
#pragma once

#include <cctype>
#include <chrono>
#include <cstdio>
#include <functional>
#include <initializer_list>
#include <mutex>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "action_handler.h"
#include "action-refusals.h"
#include "data_fields.h"
#include "kest_fixture.h"
#include "language_db.h"
#include "page_models.h"

namespace pagestest {

constexpr uint64_t kActionDisk = 2'000'000;
constexpr uint64_t kActionHalf = 1'000'000;
constexpr int kActionDisks = 14;
constexpr int kActionTasks = 12;

struct ActionMachine_S {
  KestController_C* controller = nullptr;
  KestChannel_C* channel = nullptr;
  KestChannel_C* second = nullptr;
  KestDevice_C* disks[kActionDisks] = {};
  KestDevice_C* raid5 = nullptr;
  KestDevice_C* raid10 = nullptr;
  KestDevice_C* legs[2] = {};
  KestDevice_C* raid0 = nullptr;
  KestDevice_C* processor = nullptr;
  KestDevice_C* removable = nullptr;
  KestTask_C* tasks[kActionTasks] = {};

  void Build(KestSystem_C* system) {
    controller = system->NewController();
    controller->SetRaidCapability(KEST_RAID0, 0, 16);
    controller->SetRaidCapability(KEST_RAID5, 0, 16);
    controller->SetRaidCapability(KEST_RAID10, 0, 8);
    controller->SetRaidCapability(KEST_SPANNED_VOLUME, 0, 4);
    controller->SetR50UnequalComps();
    controller->Battery().SetCharging();
    channel = controller->NewChannel(KEST_CHANNEL_SCSI);
    for (KestDevice_C*& d : disks) d = AddDisk(channel, kActionDisk);
    raid5 = controller->NewLogDevice(KEST_RAID5, 128, KEST_DEVICE_DISK);
    for (int i = 0; i < 3; ++i) raid5->NewComponent(disks[i], 0, kActionHalf, 0);
    raid5->SetSize(2 * kActionHalf);
    raid5->SetName("data5");
    raid10 = controller->NewLogDevice(KEST_RAID10, 128, KEST_DEVICE_DISK);
    for (int k = 0; k < 2; ++k) {
      legs[k] = controller->NewLogDevice(KEST_RAID1, 128, KEST_DEVICE_DISK);
      legs[k]->NewComponent(disks[3 + 2 * k], 0, kActionDisk, 0);
      legs[k]->NewComponent(disks[4 + 2 * k], 0, kActionDisk, 0);
      legs[k]->SetSize(kActionDisk);
      legs[k]->SetName(k == 0 ? "data10-1" : "data10-2");
      raid10->NewComponent(legs[k], 0, kActionDisk, 0);
    }
    raid10->SetSize(2 * kActionDisk);
    raid10->SetName("data10");
    disks[11]->SetGlobalSpare();
    raid0 = controller->NewLogDevice(KEST_RAID0, 128, KEST_DEVICE_DISK);
    raid0->NewComponent(disks[12], 0, kActionDisk - 1000, 0);
    raid0->NewComponent(disks[13], 0, 1200000, 0);
    raid0->SetSize(2400000);
    raid0->SetName("data0");
    second = controller->NewChannel(KEST_CHANNEL_SCSI);
    processor = second->NewDevice(KEST_DEVICE_PROCESSOR, 1);
    processor->SetDeviceAddress(6);
    removable = second->NewDevice(KEST_DEVICE_DISK, 0);
    removable->SetDeviceAddress(1);
    removable->SetSize(kActionDisk);
    removable->SetMediaKind(static_cast<KEST_MEDIA_T>(1));
    for (KestTask_C*& t : tasks) {
      t = new KestTask_C(raid5, static_cast<KEST_TASK_T>(400), KEST_PRIORITY_MEDIUM, 0);
      raid5->AddTask(t, true);
    }
  }
  std::string Id(const KestManagedObject_C* object) const { return std::to_string(object->ObjectId()); }
  std::string Disk(int i) const { return Id(disks[i]); }
};

using ActionForm = std::vector<std::pair<std::string, std::string>>;

// The form with the fields of more: a field of the same name takes the
// new value, others are added.
inline ActionForm Merged(ActionForm form, const ActionForm& more) {
  for (const auto& m : more) {
    bool replaced = false;
    for (auto& f : form) {
      if (f.first == m.first) f.second = m.second, replaced = true;
    }
    if (!replaced) form.push_back(m);
  }
  return form;
}

// A form, URL-encoded.
inline std::string FormBody(const std::vector<std::pair<std::string, std::string>>& fields) {
  std::string out;
  for (const auto& f : fields) {
    if (!out.empty()) out += '&';
    for (const std::string* part : {&f.first, &f.second}) {
      for (unsigned char c : *part) {
        if (std::isalnum(c) || c == '-' || c == '_' || c == '.') {
          out += static_cast<char>(c);
        } else {
          char hex[4];
          std::snprintf(hex, sizeof hex, "%%%02X", c);
          out += hex;
        }
      }
      if (part == &f.first) out += '=';
    }
  }
  return out;
}

// The American English text of a resource in the installed database.
inline std::string TextOf(unsigned resource) {
  return LanguageDB_C::GetGlobalResource(Language_C("en", "US"), ResourceID_C(resource)).str();
}

inline std::string Refused(KEST_REFUSAL reason) { return "request^rejected^" + TextOf(kKestRefusals[reason].resource); }

class ActionTest : public KestPageTest {
 protected:
  void SetUp() override {
    KestPageTest::SetUp();
    KestSession_C::SetHandlerFactory(MakeActionHandler);
    Actions().Clear();
    std::lock_guard<std::mutex> lock(Script().mutex);
    Script().build = [this](KestSystem_C* system) {
      machine = ActionMachine_S();
      machine.Build(system);
      system_P = system;
    };
  }
  void TearDown() override {
    KestWaitForJobs(kJobWaitMs);
    KestPageTest::TearDown();
  }
  // A new session on a new model, shown once so that the model's passes
  // (free room, spare protection) have run.
  std::string freshSession() {
    const std::string key = loggedIn();
    get("frame=main2", key);
    Actions().Clear();
    return key;
  }
  // Posts the form to the data frame; the request field of its outcome,
  // once the request has one.
  std::string act(const std::string& key, const std::vector<std::pair<std::string, std::string>>& form) {
    std::vector<std::string> fields = Fields(post(FormBody(form), key, "frame=data").body);
    const auto until = std::chrono::steady_clock::now() + std::chrono::milliseconds(kJobWaitMs);
    for (;;) {
      for (const std::string& f : fields) {
        if (f.rfind("request^", 0) == 0 && f != "request^accepted" && f != "request^pending") return f;
      }
      if (std::chrono::steady_clock::now() > until) return "no outcome";
      std::this_thread::sleep_for(std::chrono::milliseconds(2));
      fields = Fields(get("frame=data", key).body);
    }
  }
  // The segments of every disk, in order, as the log names them.
  std::string diskSegments() const {
    std::string out;
    for (const KestDevice_C* d : machine.disks) out += NameOf(d) + ":" + SegmentsOf(d->Segments()) + " ";
    return out;
  }
  // The marks of requests left on the machine's objects.
  std::string marks() const {
    std::string out;
    auto note = [&](const KestManagedObject_C* o, const std::string& name) {
      if (o->ReqStatus() != KEST_REQ_NONE) out += name + "=" + std::to_string(o->ReqStatus()) + " ";
    };
    for (const KestDevice_C* d : machine.disks) note(d, NameOf(d));
    const PtrArray_TC<KestDevice_C>& arrays = machine.controller->LogDevices();
    for (long i = 0; i < static_cast<long>(arrays.NumEntries()); ++i) note(arrays[i], arrays[i]->Name_P());
    return out;
  }

  static constexpr int64_t kJobWaitMs = 20000;

 public:
  ActionMachine_S machine;
  KestSystem_C* system_P = nullptr;
};

}  // namespace pagestest
