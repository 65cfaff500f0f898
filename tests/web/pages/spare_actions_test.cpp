// The spare, deletion and logical-drive property actions in process: what
// each refuses (with every mark of the controller taken off again), what
// an accepted request hands the back end, and the property action's calls
// and outcomes.
#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "action_fixture.h"

namespace {

using pagestest::ActionTest;
using pagestest::Actions;
using pagestest::Refused;
using pagestest::TextOf;

using Form = pagestest::ActionForm;

struct Case {
  const char* what;
  std::function<Form(const ActionTest&)> form;
  std::string answer;  // empty: the refusal's
  KEST_REFUSAL reason;
  std::vector<std::string> calls;
};

class SpareActionsTest : public ActionTest {
 public:
  std::string list(std::initializer_list<const KestManagedObject_C*> objects) const {
    std::string out;
    for (const KestManagedObject_C* o : objects) out += "#" + machine.Id(o);
    return out;
  }
  Form spares(const std::string& newSpares, const std::string& delSpares, const std::string& assignTo = "") const {
    return {{"requestType", "manageSpare"}, {"ctlrObj", machine.Id(machine.controller)},
            {"newSpares", newSpares},      {"delSpares", delSpares},
            {"assignTo", assignTo}};
  }
  Form deletion(const std::string& logicals, const std::string& spareList) const {
    return {{"requestType", "deleteLogicals"}, {"ctlrObj", machine.Id(machine.controller)},
            {"logicals", logicals},           {"spares", spareList}};
  }
  // Each case on a session of its own; a refusal leaves no mark.
  void run(const Case* cases, size_t n, const std::function<void(ActionTest&)>& before = nullptr) {
    for (size_t i = 0; i < n; ++i) {
      const Case& c = cases[i];
      SCOPED_TRACE(c.what);
      const std::string key = freshSession();
      if (before) before(*this);
      const std::string answer = act(key, c.form(*this));
      EXPECT_EQ(answer, c.answer.empty() ? Refused(c.reason) : c.answer);
      EXPECT_EQ(Actions().Calls(), c.calls);
      if (answer.rfind("request^rejected", 0) == 0) {
        EXPECT_EQ(marks(), "");
      }
    }
  }
};

TEST_F(SpareActionsTest, SparesAreCheckedAndEveryMarkTakenOffWhenRefused) {
  const Case cases[] = {
      {"no controller", [](const ActionTest& t) {
         Form f = static_cast<const SpareActionsTest&>(t).spares("#" + t.machine.Disk(7), "");
         f[1].second = "99999";
         return f;
       }, "", KEST_REFUSE_NO_CONTROLLER, {}},
      {"no such array", [](const ActionTest& t) {
         return static_cast<const SpareActionsTest&>(t).spares("#" + t.machine.Disk(7), "", "#99999");
       }, "", KEST_REFUSE_NO_ASSIGNED_ARRAY, {}},
      {"a RAID-0", [](const ActionTest& t) {
         return static_cast<const SpareActionsTest&>(t).spares("#" + t.machine.Disk(7), "", t.machine.Id(t.machine.raid0));
       }, "", KEST_REFUSE_UNPROTECTABLE, {}},
      {"no such device", [](const ActionTest& t) {
         return static_cast<const SpareActionsTest&>(t).spares("#" + t.machine.Disk(7) + "#99999", "");
       }, "", KEST_REFUSE_NO_SPARE_DEVICE, {}},
      {"a processor", [](const ActionTest& t) {
         return static_cast<const SpareActionsTest&>(t).spares("#" + t.machine.Id(t.machine.processor), "");
       }, "", KEST_REFUSE_SPARE_NOT_DISK, {}},
      {"another media kind", [](const ActionTest& t) {
         return static_cast<const SpareActionsTest&>(t).spares("#" + t.machine.Id(t.machine.removable), "");
       }, "", KEST_REFUSE_SPARE_MEDIA, {}},
      {"a good device and a spare", [](const ActionTest& t) {
         return static_cast<const SpareActionsTest&>(t).spares("#" + t.machine.Disk(7) + "#" + t.machine.Disk(11), "");
       }, "", KEST_REFUSE_ALREADY_SPARE, {}},
      {"a list past 8192 bytes naming a spare", [](const ActionTest& t) {
         // Cut short, the id would name no device.
         return static_cast<const SpareActionsTest&>(t).spares("#" + std::string(9000, '0') + t.machine.Disk(11), "");
       }, "", KEST_REFUSE_ALREADY_SPARE, {}},
      {"too little free room", [](const ActionTest& t) {
         return static_cast<const SpareActionsTest&>(t).spares("#" + t.machine.Disk(12), "");
       }, "", KEST_REFUSE_SPARE_NO_ROOM, {}},
      {"smaller than the array it protects", [](const ActionTest& t) {
         return static_cast<const SpareActionsTest&>(t).spares("#" + t.machine.Disk(13), "", "#" + t.machine.Id(t.machine.raid5));
       }, "", KEST_REFUSE_SPARE_TOO_SMALL, {}},
      {"no such spare to remove", [](const ActionTest& t) {
         return static_cast<const SpareActionsTest&>(t).spares("", "#99999");
       }, "", KEST_REFUSE_NO_OLD_SPARE, {}},
      {"a disk to remove", [](const ActionTest& t) {
         return static_cast<const SpareActionsTest&>(t).spares("", "#" + t.machine.Disk(7));
       }, "", KEST_REFUSE_NOT_SPARE, {}},
      {"no spare at all", [](const ActionTest& t) { return static_cast<const SpareActionsTest&>(t).spares("", ""); }, "",
       KEST_REFUSE_NO_SPARES, {}},
      {"both lists refused", [](const ActionTest& t) {
         return static_cast<const SpareActionsTest&>(t).spares("#" + t.machine.Disk(11), "#" + t.machine.Disk(7));
       }, "request^rejected^" + TextOf(206) + "<br/>" + TextOf(210), KEST_REFUSAL_COUNT, {}},
      {"a dedicated spare as large as the members", [](const ActionTest& t) {
         return static_cast<const SpareActionsTest&>(t).spares("#" + t.machine.Disk(7), "", "#" + t.machine.Id(t.machine.raid5));
       }, "request^success", KEST_REFUSAL_COUNT, {"spares for data5 add d7 remove"}},
      {"a pool spare out, one in", [](const ActionTest& t) {
         return static_cast<const SpareActionsTest&>(t).spares("#" + t.machine.Disk(8), "#" + t.machine.Disk(11));
       }, "request^success", KEST_REFUSAL_COUNT, {"spares for none add d8 remove d11"}},
  };
  run(cases, sizeof cases / sizeof cases[0]);
  // A refusal also takes off the marks an earlier request left.
  const Case leftOver[] = {{"an earlier mark", [](const ActionTest& t) {
                              return static_cast<const SpareActionsTest&>(t).spares("", "");
                            }, "", KEST_REFUSE_NO_SPARES, {}}};
  run(leftOver, 1, [](ActionTest& t) {
    t.machine.disks[9]->SetSpareRequest();
    t.machine.disks[11]->SetDeleteRequest();
  });
}

TEST_F(SpareActionsTest, DeletionNeedsEveryListedObjectDeletable) {
  const Case cases[] = {
      {"no controller", [](const ActionTest& t) {
         Form f = static_cast<const SpareActionsTest&>(t).deletion("#" + t.machine.Id(t.machine.raid5), "");
         f[1].second = "99999";
         return f;
       }, "", KEST_REFUSE_NO_CONTROLLER, {}},
      {"nothing", [](const ActionTest& t) { return static_cast<const SpareActionsTest&>(t).deletion("", ""); }, "",
       KEST_REFUSE_NOTHING_TO_DELETE, {}},
      {"nothing that exists", [](const ActionTest& t) {
         return static_cast<const SpareActionsTest&>(t).deletion("#99999", "#99998");
       }, "", KEST_REFUSE_NOTHING_TO_DELETE, {}},
      {"a leg with a deletable array", [](const ActionTest& t) {
         return static_cast<const SpareActionsTest&>(t).deletion(
             "#" + t.machine.Id(t.machine.legs[1]) + "#" + t.machine.Id(t.machine.raid5), "");
       }, "", KEST_REFUSE_SOME_NOT_DELETABLE, {}},
      {"a disk that is no spare", [](const ActionTest& t) {
         return static_cast<const SpareActionsTest&>(t).deletion("#" + t.machine.Id(t.machine.raid5),
                                                                 "#" + t.machine.Disk(11) + "#" + t.machine.Disk(7));
       }, "", KEST_REFUSE_SOME_NOT_DELETABLE, {}},
      {"a list past 8192 bytes", [](const ActionTest& t) {
         // Cut short, it would name nothing that exists.
         return static_cast<const SpareActionsTest&>(t).deletion(
             "#" + std::string(9000, '0') + t.machine.Id(t.machine.raid5) + "#99999", "");
       }, "", KEST_REFUSE_SOME_NOT_DELETABLE, {}},
      {"an id of letters", [](const ActionTest& t) {
         return static_cast<const SpareActionsTest&>(t).deletion("#" + t.machine.Id(t.machine.raid5) + "x", "");
       }, "", KEST_REFUSE_NOTHING_TO_DELETE, {}},
      {"arrays and a spare", [](const ActionTest& t) {
         return static_cast<const SpareActionsTest&>(t).deletion(
             "#" + t.machine.Id(t.machine.raid10) + "#" + t.machine.Id(t.machine.raid5), "#" + t.machine.Disk(11));
       }, "request^success", KEST_REFUSAL_COUNT, {"delete data5 data10 d11"}},
  };
  run(cases, sizeof cases / sizeof cases[0]);
}

class PropertiesTest : public ActionTest {
 public:
  Form props(const std::string& name, Form more = {}) const {
    Form f = {{"requestType", "setLogicalProps"}, {"kestId", machine.Id(machine.raid5)}, {"aname", name}};
    f.insert(f.end(), more.begin(), more.end());
    return f;
  }
};

// One handler call per changed setting; the outcome of them all.
TEST_F(PropertiesTest, EachChangedSettingIsOneCall) {
  struct PropCase {
    const char* what;
    std::function<Form(const PropertiesTest&)> form;
    std::vector<std::string> failing;
    int controller;  // 0: of the container kind, 1: of another kind, 2: container kind without cache support
    std::string answer;
    std::vector<std::string> calls;
  } cases[] = {
      {"not a logical device", [](const PropertiesTest& t) {
         Form f = t.props("x");
         f[1].second = t.machine.Disk(7);
         return f;
       }, {}, false, Refused(KEST_REFUSE_NOT_LOGICAL), {}},
      {"an empty name", [](const PropertiesTest& t) { return t.props(" "); }, {}, false, Refused(KEST_REFUSE_NAME_EMPTY), {}},
      {"a used name", [](const PropertiesTest& t) { return t.props("data10-1"); }, {}, false,
       Refused(KEST_REFUSE_NAME_USED), {}},
      {"a name beyond ASCII", [](const PropertiesTest& t) { return t.props("\xc3\xa9"); }, {}, false,
       Refused(KEST_REFUSE_NAME_NOT_ASCII), {}},
      {"the same name, the write cache on", [](const PropertiesTest& t) {
         return t.props("data5", {{"wrcache", "ena"}, {"rdcache", "yes"}});
       }, {}, false, "request^success", {"write data5 1"}},
      {"no read cache named on a container controller", [](const PropertiesTest& t) { return t.props("data5"); }, {},
       false, "request^success", {"read data5 0"}},
      {"no read cache named on a container controller without cache support",
       [](const PropertiesTest& t) { return t.props("data5"); }, {}, 2, "request^success", {}},
      {"no read cache named elsewhere", [](const PropertiesTest& t) { return t.props("data5"); }, {}, true,
       "request^success", {}},
      {"a name of markup, both caches", [](const PropertiesTest& t) {
         return t.props("<script>\"'&", {{"wrcache", "enb"}, {"rdcache", "no"}});
       }, {}, false, "request^success", {"rename data5 to <script>\"'&", "write <script>\"'& 2", "read <script>\"'& 0"}},
      {"a refused rename, a changed cache", [](const PropertiesTest& t) {
         return t.props("renamed", {{"wrcache", "ena"}, {"rdcache", "yes"}});
       }, {"rename"}, false, "request^partial^The service refused rename.<br/>", {"rename data5 to renamed", "write data5 1"}},
      {"every call refused", [](const PropertiesTest& t) { return t.props("renamed", {{"rdcache", "no"}}); },
       {"rename", "read"}, false, "request^failed^The service refused rename.<br/>The service refused read.<br/>",
       {"rename data5 to renamed", "read data5 0"}},
  };
  for (const PropCase& c : cases) {
    SCOPED_TRACE(c.what);
    const std::string key = freshSession();
    if (c.controller == 1) machine.controller->SetMarvost();
    if (c.controller == 2) machine.controller->ClrCacheSupport();
    for (const std::string& op : c.failing) Actions().failing.insert(op);
    EXPECT_EQ(act(key, c.form(*this)), c.answer);
    EXPECT_EQ(Actions().Calls(), c.calls);
    machine.controller->SetCacheSupport();
  }
  // The accepted name and caches are the device's, the name as written;
  // the answer's status updates show the new name as text.
  EXPECT_STREQ(machine.raid5->Name_P(), "data5");
  const std::string key = freshSession();
  const std::vector<std::string> fields =
      pagestest::Fields(post(pagestest::FormBody(props("<script>\"'&", {{"wrcache", "enb"}, {"rdcache", "no"}})), key,
                             "frame=data")
                            .body);
  ASSERT_FALSE(fields.empty());
  EXPECT_EQ(fields[0], "request^success");
  bool described = false;
  for (const std::string& f : fields) {
    described = described || (f.rfind("status^description^", 0) == 0 && f.find("&lt;script&gt;&quot;&#39;&amp;") != std::string::npos);
  }
  EXPECT_TRUE(described) << ::testing::PrintToString(fields);
  EXPECT_STREQ(machine.raid5->Name_P(), "<script>\"'&");
  EXPECT_TRUE(machine.raid5->IsWriteCacheOnBattery());
  EXPECT_FALSE(machine.raid5->IsReadCacheOn());
}

}  // namespace
