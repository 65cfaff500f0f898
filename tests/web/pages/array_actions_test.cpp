// The array actions in process, posted to the data frame of a session on
// the action machine: what create refuses (and that a refusal leaves the
// model and the back end untouched), the sizes an accepted create asks
// for, the capacity functions, the modification's refusals that undo
// every change, a modification to four members, and the rescan.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "action_fixture.h"
#include "language_db.h"
#include "resource_db.h"
#include "model-lists.h"

namespace {

using pagestest::ActionTest;
using pagestest::Actions;
using pagestest::kActionDisk;
using pagestest::kActionHalf;
using pagestest::Refused;
using pagestest::Script;

using Form = pagestest::ActionForm;

// Checks what the array requests do from the posted form to the back-end call. A test builds a new
// machine with freshSession, posts a form with act, which waits for the final outcome, and then
// compares the back end's log line and the model's segments with what it expects. The machine is
// replaced with every session, so object ids and pointers must be taken after freshSession and not
// kept across it. Two further tests need no session: one looks up the refusal texts, the other
// calls the capacity functions directly.
class ArrayActionsTest : public ActionTest {
 public:
  // A member entry: the disk's id, offset and size.
  std::string entry(int disk, uint64_t offset, uint64_t size) const {
    // The leading # opens an entry, so entries are joined by simply adding the strings. The id is
    // the disk's object id, not its address: the log's "d7" is a different number from the one
    // posted here.
    return "#" + machine.Disk(disk) + "," + std::to_string(offset) + "," + std::to_string(size);
  }
  // Whole free disks 7..7+n-1.
  std::string freeDisks(int n) const {
    std::string out;
    // At most four disks are free: disk 11, the next one, is a pool spare.
    for (int i = 0; i < n; ++i) out += entry(7 + i, 0, kActionDisk);
    return out;
  }
  // A valid request unless the case spoils it: Merged replaces a field of the same name and adds
  // the others, so each case states just its difference. Fields left out, such as the stripe or
  // the caches, take the page's defaults.
  Form create(const std::string& rtype, const std::string& comps, Form more = {}) const {
    Form form = {{"requestType", "createArray"}, {"ctlrObj", machine.Id(machine.controller)},
                 {"rtype", rtype},               {"comps", comps},
                 {"aname", "new"}};
    return pagestest::Merged(form, more);
  }
};

// Every refusal of create, each on a session of its own: the answer's
// text, no back-end call, the disks' segments and the arrays as they were.
TEST_F(ArrayActionsTest, CreateRefusalsLeaveTheModelAndTheServiceAlone) {
  // The form is a function and not a value because the ids it contains exist only once
  // freshSession has built that case's machine.
  struct Case {
    const char* what;
    std::function<Form(const ArrayActionsTest&)> form;
    KEST_REFUSAL reason;
  } cases[] = {
      {"no controller", [](const ArrayActionsTest& t) { return t.create("r0", t.freeDisks(2), {{"ctlrObj", "0"}}); },
       KEST_REFUSE_NO_CONTROLLER},
      {"list without #", [](const ArrayActionsTest& t) { return t.create("r0", t.freeDisks(2).substr(1)); },
       KEST_REFUSE_NO_MEMBERS},
      {"id and offset only", [](const ArrayActionsTest& t) { return t.create("r0", "#" + t.machine.Disk(7) + ",0"); },
       KEST_REFUSE_ENTRY_INCOMPLETE},
      {"unknown device", [](const ArrayActionsTest& t) { return t.create("r0", "#99999,0,4096" + t.freeDisks(1)); },
       KEST_REFUSE_NO_MEMBER_DEVICE},
      {"an array as a disk", [](const ArrayActionsTest& t) {
         // The id is that of a live object, but of an array, which this level does not take as a
         // member. The RAID volume case below is the reverse.
         return t.create("r0", "#" + t.machine.Id(t.machine.raid5) + ",0,4096" + t.freeDisks(1));
       }, KEST_REFUSE_NO_MEMBER_DEVICE},
      {"a disk in a RAID volume", [](const ArrayActionsTest& t) { return t.create("rv", t.freeDisks(2)); },
       KEST_REFUSE_NO_MEMBER_ARRAY},
      {"id beyond 32 bits", [](const ArrayActionsTest& t) {
         // With its upper 32 bits dropped this number would be disk 7's id, and the request would
         // quietly use that disk.
         return t.create("r0", "#" + std::to_string((1ull << 32) + t.machine.disks[7]->ObjectId()) + ",0,4096" +
                                   t.freeDisks(1));
       }, KEST_REFUSE_NO_MEMBER_DEVICE},
      {"id of letters", [](const ArrayActionsTest& t) { return t.create("r0", "#x,0,4096" + t.freeDisks(1)); },
       KEST_REFUSE_LIST_NUMBER},
      {"offset with an exponent", [](const ArrayActionsTest& t) {
         // Read as a floating-point number, 1e3 would be a valid offset of 1000; list numbers have
         // to be plain digits.
         return t.create("r0", "#" + t.machine.Disk(7) + ",1e3,4096" + t.entry(8, 0, 4096));
       }, KEST_REFUSE_LIST_NUMBER},
      {"a list past 8192 bytes whose last entry is bad", [](const ArrayActionsTest& t) {
         // Cut short, the first entry would lack its size.
         return t.create("r0", "#" + t.machine.Disk(7) + "," + std::string(9000, '0') + ",4096" + t.entry(8, 0, 4096) +
                                   "#x,0,4096");
       }, KEST_REFUSE_LIST_NUMBER},
      {"size past 64 bits", [](const ArrayActionsTest& t) {
         // This is 2^64, one more than 64 bits hold; wrapped, it would become 0.
         return t.create("r0", "#" + t.machine.Disk(7) + ",0,18446744073709551616" + t.entry(8, 0, 4096));
       }, KEST_REFUSE_LIST_NUMBER},
      {"offset 2^64-1", [](const ArrayActionsTest& t) {
         // The sum of offset and size wraps to 127, so comparing just the end with the disk's size
         // would let the entry through.
         return t.create("r0", t.entry(7, 18446744073709551615ull, 128) + t.entry(8, 0, 4096));
       }, KEST_REFUSE_EXTENT_OUTSIDE},
      {"offset and size wrap", [](const ArrayActionsTest& t) {
         // The same sum with the large number in the size: 128 + 2^64 - 1 wraps to 127 as well.
         return t.create("r0", t.entry(7, 128, 18446744073709551615ull) + t.entry(8, 0, 4096));
       }, KEST_REFUSE_EXTENT_OUTSIDE},
      {"over a member", [](const ArrayActionsTest& t) {
         // The entry starts inside the disk but ends at block 3,000,000 of 2,000,000.
         return t.create("r0", t.entry(7, kActionHalf, kActionDisk) + t.entry(8, 0, 4096));
       }, KEST_REFUSE_EXTENT_OUTSIDE},
      {"over the RAID-5's member", [](const ArrayActionsTest& t) {
         // The entry starts at 999,872 and the RAID-5 holds the blocks up to 1,000,000. Rounding
         // the start up to the 128-block granule gives 999,936, still 64 blocks inside the member,
         // so alignment does not hide the overlap.
         return t.create("r0", t.entry(0, kActionHalf - 128, 4096) + t.entry(8, 0, 4096));
       }, KEST_REFUSE_EXTENT_IN_USE},
      {"on a mirrored disk", [](const ArrayActionsTest& t) { return t.create("r0", t.entry(3, 0, 4096) + t.entry(8, 0, 4096)); },
       KEST_REFUSE_EXTENT_IN_USE},
      {"less than a granule once aligned", [](const ArrayActionsTest& t) {
         // Blocks 100 to 200: the start moves up to 128, which leaves 72 blocks, less than one
         // granule of 128.
         return t.create("r0", t.entry(7, 100, 100) + t.entry(8, 0, 4096));
       }, KEST_REFUSE_EXTENT_TOO_SMALL},
      {"a disk twice", [](const ArrayActionsTest& t) {
         // The two halves do not overlap; the refusal is for the same disk serving as two members.
         // A spanned volume may do this, as the table of sizes shows.
         return t.create("r0", t.entry(7, 0, kActionHalf) + t.entry(7, kActionHalf, kActionHalf));
       }, KEST_REFUSE_LISTED_TWICE},
      {"overlapping pieces of a spanned volume", [](const ArrayActionsTest& t) {
         // The second piece starts at 999,872, before the first ends at 1,000,000. Neither is on
         // the disk yet, so entries of one list must be checked against each other too.
         return t.create("spv", t.entry(7, 0, kActionHalf) + t.entry(7, kActionHalf - 128, kActionHalf));
       }, KEST_REFUSE_EXTENT_IN_USE},
      {"unknown level", [](const ArrayActionsTest& t) { return t.create("r3", t.freeDisks(3)); }, KEST_REFUSE_UNKNOWN_LEVEL},
      {"blank name", [](const ArrayActionsTest& t) { return t.create("r0", t.freeDisks(2), {{"aname", "  \t "}}); },
       KEST_REFUSE_NAME_EMPTY},
      {"used name", [](const ArrayActionsTest& t) { return t.create("r0", t.freeDisks(2), {{"aname", "data10-2"}}); },
       KEST_REFUSE_NAME_USED},
      {"name beyond ASCII", [](const ArrayActionsTest& t) { return t.create("r0", t.freeDisks(2), {{"aname", "caf\xc3\xa9"}}); },
       KEST_REFUSE_NAME_NOT_ASCII},
      {"a character cut at the field's end", [](const ArrayActionsTest& t) {
         // Thirty letters and a two-byte character make 32 bytes. A cut after 31 would leave the
         // byte C3 at the end, which is not ASCII either.
         return t.create("r0", t.freeDisks(2), {{"aname", std::string(30, 'a') + "\xc3\xa9"}});
       }, KEST_REFUSE_NAME_NOT_ASCII},
      {"a tab inside the name", [](const ArrayActionsTest& t) { return t.create("r0", t.freeDisks(2), {{"aname", "a\tb"}}); },
       KEST_REFUSE_NAME_NOT_ASCII},
      {"r0 of one", [](const ArrayActionsTest& t) { return t.create("r0", t.freeDisks(1)); }, KEST_REFUSE_TOO_FEW_MEMBERS},
      {"r1 of one", [](const ArrayActionsTest& t) { return t.create("r1", t.freeDisks(1)); }, KEST_REFUSE_ODD_MEMBERS},
      {"r1 of four", [](const ArrayActionsTest& t) { return t.create("r1", t.freeDisks(4)); }, KEST_REFUSE_TOO_MANY_MEMBERS},
      {"r5 of two", [](const ArrayActionsTest& t) { return t.create("r5", t.freeDisks(2)); }, KEST_REFUSE_TOO_FEW_MEMBERS},
      {"r10 of three", [](const ArrayActionsTest& t) { return t.create("r10", t.freeDisks(3)); }, KEST_REFUSE_TOO_FEW_MEMBERS},
      {"sv of two", [](const ArrayActionsTest& t) { return t.create("sv", t.freeDisks(2)); }, KEST_REFUSE_TOO_MANY_MEMBERS},
      {"spv over its capability", [](const ArrayActionsTest& t) {
         // Four free disks and the free upper halves of disks 0 to 2 make seven members, against
         // the 4 that the fixture sets for spanned volumes.
         std::string list = t.freeDisks(4);
         for (int i = 0; i < 3; ++i) list += t.entry(i, kActionHalf, 4096);
         return t.create("spv", list);
       }, KEST_REFUSE_TOO_MANY_MEMBERS},
      {"r50 without legs", [](const ArrayActionsTest& t) { return t.create("r50", t.freeDisks(4)); }, KEST_REFUSE_NO_LEGS},
      {"r50 with 0 legs", [](const ArrayActionsTest& t) { return t.create("r50", t.freeDisks(4), {{"numr5", "0"}}); },
       KEST_REFUSE_NO_LEGS},
      {"r50 with legs beyond a third", [](const ArrayActionsTest& t) {
         // A RAID-5 leg needs three members, so four disks make one leg at most. The largest
         // 32-bit count makes sure the check does not depend on a small number.
         return t.create("r50", t.freeDisks(4), {{"numr5", "4294967295"}});
       }, KEST_REFUSE_TOO_FEW_MEMBERS},
      {"r50 of seven in two legs on a controller of equal legs", [](const ArrayActionsTest& t) {
         // This session's controller, unlike the machine's, takes no legs of unequal counts.
         t.machine.controller->ClrR50UnequalComps();
         // Seven members in two legs make one of three and one of four. The changed controller
         // setting does not reach the next case, whose session builds a new controller.
         std::string list = t.freeDisks(4);
         for (int i = 0; i < 3; ++i) list += t.entry(i, kActionHalf, kActionHalf);
         return t.create("r50", list, {{"numr5", "2"}});
       }, KEST_REFUSE_UNEVEN_LEGS},
      {"stripe 64", [](const ArrayActionsTest& t) { return t.create("r0", t.freeDisks(2), {{"stripesize", "64"}}); },
       KEST_REFUSE_STRIPE_RANGE},
      {"stripe of 8 blocks", [](const ArrayActionsTest& t) { return t.create("r0", t.freeDisks(2), {{"stripesize", "3"}}); },
       KEST_REFUSE_STRIPE_RANGE},
      {"limit 1e400", [](const ArrayActionsTest& t) {
         // The form of the number is refused, not its size: a limit of 400 nines, smaller by just
         // one, is accepted in the table of sizes.
         return t.create("r0", t.freeDisks(2), {{"captype", "limit"}, {"caplimit", "1e400"}});
       }, KEST_REFUSE_LIMIT_NUMBER},
      {"negative limit", [](const ArrayActionsTest& t) {
         return t.create("r0", t.freeDisks(2), {{"captype", "limit"}, {"caplimit", "-5"}});
       }, KEST_REFUSE_LIMIT_NUMBER},
      {"empty limit", [](const ArrayActionsTest& t) {
         // Once captype asks for a limit, an empty field does not pass for zero or for no limit.
         return t.create("r0", t.freeDisks(2), {{"captype", "limit"}, {"caplimit", ""}});
       }, KEST_REFUSE_LIMIT_NUMBER},
      {"limit unit 31", [](const ArrayActionsTest& t) {
         // The unit is an exponent of two; the table of sizes has 0, 20 and 30 accepted.
         return t.create("r0", t.freeDisks(2), {{"captype", "limit"}, {"caplimit", "1"}, {"caplimitunits", "31"}});
       }, KEST_REFUSE_LIMIT_UNIT},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // Each case gets a new machine and an empty log, so that nothing a case leaves behind can
    // decide the next one.
    const std::string key = freshSession();
    const std::string segments = diskSegments();
    const uint32_t arrays = machine.controller->LogDevices().NumEntries();
    // The form is made here, after the state to compare with was taken. Refused uses the reason as
    // an index into kKestRefusals, so that table must stay in the order of the enumeration.
    EXPECT_EQ(act(key, c.form(*this)), Refused(c.reason));
    EXPECT_TRUE(Actions().Calls().empty());
    EXPECT_EQ(diskSegments(), segments);
    // An array made for the request and left behind when it was refused would show in this count,
    // even with no segment on any disk.
    EXPECT_EQ(machine.controller->LogDevices().NumEntries(), arrays);
  }
}

// The sizes an accepted create asks for: the capacity rules' cases as one
// table, with the array's settings and the legs of two-level arrays.
TEST_F(ArrayActionsTest, CreateSizesTheMembersByTheCapacityRules) {
  // The expected value is the back end's whole log line, so a change of the line's format in
  // ActionHandler_C has to be repeated here.
  struct Case {
    const char* what;
    std::function<Form(const ArrayActionsTest&)> form;
    std::string call;
  } cases[] = {
      {"r0 of unequal extents", [](const ArrayActionsTest& t) {
         // The smaller extent sets the size of both: 1,000,000 rounded down to a multiple of 128
         // is 999,936, and twice that is 1,999,872. The zeros and method=1 are the settings when
         // the form posts none.
         return t.create("r0", t.entry(7, 0, 1000000) + t.entry(8, 0, 1500000));
       }, "create 0x1 size=1999872 stripe=128 write=0 read=0 method=1 priority=0 new [d7@0+999936,d8@0+999936]"},
      {"a list past 8192 bytes, read whole", [](const ArrayActionsTest& t) {
         // Leading zeros change neither the id nor the offset, so the result must equal that of
         // the case before; a list cut at 8192 bytes would lose both entries' ends.
         return t.create("r0", "#" + std::string(9000, '0') + t.machine.Disk(7) + ",0,1000000#" + t.machine.Disk(8) + "," +
                                   std::string(9000, '0') + ",1500000");
       }, "create 0x1 size=1999872 stripe=128 write=0 read=0 method=1 priority=0 new [d7@0+999936,d8@0+999936]"},
      {"limited to half of 2^21 blocks", [](const ArrayActionsTest& t) {
         // Unit 20 stands for 2^21 blocks, half of which is 1,048,576, or 524,288 for each of the
         // two members.
         return t.create("r0", t.entry(7, 0, 1000000) + t.entry(8, 0, 1500000),
                         {{"captype", "limit"}, {"caplimit", "0.5"}, {"caplimitunits", "20"}});
       }, "create 0x1 size=1048576 stripe=128 write=0 read=0 method=1 priority=0 new [d7@0+524288,d8@0+524288]"},
      {"limited below the minimum size", [](const ArrayActionsTest& t) {
         // So small a limit does not give a tiny array: each member still gets 10,240 blocks,
         // which makes 20,480.
         return t.create("r0", t.entry(7, 0, 1000000) + t.entry(8, 0, 1500000), {{"captype", "limit"}, {"caplimit", "1"}});
       }, "create 0x1 size=20480 stripe=128 write=0 read=0 method=1 priority=0 new [d7@0+10240,d8@0+10240]"},
      {"a limit beyond every count", [](const ArrayActionsTest& t) {
         // The number is too large for a double and counts as a limit that never applies, so the
         // members get their full 999,936 blocks.
         return t.create("r0", t.entry(7, 0, 1000000) + t.entry(8, 0, 1500000),
                         {{"captype", "limit"}, {"caplimit", std::string(400, '9')}, {"caplimitunits", "30"}});
       }, "create 0x1 size=1999872 stripe=128 write=0 read=0 method=1 priority=0 new [d7@0+999936,d8@0+999936]"},
      {"a member at offset 100", [](const ArrayActionsTest& t) { return t.create("sv", t.entry(7, 100, 1000100)); },
       "create 0x1000 size=1000064 stripe=128 write=0 read=0 method=1 priority=0 new [d7@128+1000064]"},
      {"r5 in the RAID-5's free halves, with its settings", [](const ArrayActionsTest& t) {
         // The free half starts at 1,000,000, which is no multiple of 128. The start moves up to
         // 1,000,064, and the 999,936 blocks from there to the disk's end are a whole number of
         // granules. Two of the three members hold data: 1,999,872.
         std::string list;
         for (int i = 0; i < 3; ++i) list += t.entry(i, kActionHalf, kActionHalf);
         // The stripe is posted as an exponent: 5 gives 32 blocks. The blanks and the tab after
         // the name are to be trimmed.
         return t.create("r5", list, {{"stripesize", "5"}, {"wrcache", "enb"}, {"rdcache", "yes"}, {"inittype", "quick"},
                                      {"initpriority", "high"}, {"aname", "data5b \t "}});
       }, "create 0x20 size=1999872 stripe=32 write=2 read=1 method=4 priority=2 data5b "
          "[d0@1000064+999936,d1@1000064+999936,d2@1000064+999936]"},
      {"a spanned volume limited by shares", [](const ArrayActionsTest& t) {
         // The limit is 1,000,000 blocks. The aligned pieces of 999,936 and 499,968 blocks share
         // it two to one, 666,667 and 333,333, and each share is rounded up to the granule:
         // 666,752 and 333,440. The total of 1,000,192 is therefore slightly above the limit.
         return t.create("spv", t.entry(7, 0, 1000000) + t.entry(7, 1000064, 500000),
                         {{"captype", "limit"}, {"caplimit", "500000"}, {"caplimitunits", "0"}});
       }, "create 0x2000 size=1000192 stripe=128 write=0 read=0 method=1 priority=0 new [d7@0+666752,d7@1000064+333440]"},
      {"r10 pairs the members in posted order", [](const ArrayActionsTest& t) { return t.create("r10", t.freeDisks(4)); },
       "create 0x200 size=4000000 stripe=128 write=0 read=0 method=1 priority=0 new "
       "[leg(2000000/128:d7@0+2000000,d8@0+2000000),leg(2000000/128:d9@0+2000000,d10@0+2000000)]"},
      {"r50 of 7 in two unequal legs", [](const ArrayActionsTest& t) {
         // The halves limit every member to 999,936 blocks, the whole disks included. The legs
         // take the members in posted order, with the odd one in the last leg: two data members
         // give 1,999,872, three give 2,999,808, together 4,999,680.
         std::string list = t.freeDisks(4);
         for (int i = 0; i < 3; ++i) list += t.entry(i, kActionHalf, kActionHalf);
         return t.create("r50", list, {{"numr5", "2"}});
       }, "create 0x400 size=4999680 stripe=128 write=0 read=0 method=1 priority=0 new "
          "[leg(1999872/128:d7@0+999936,d8@0+999936,d9@0+999936),"
          "leg(2999808/128:d10@0+999936,d0@1000064+999936,d1@1000064+999936,d2@1000064+999936)]"},
      {"a RAID volume of two arrays", [](const ArrayActionsTest& t) {
         // The members here are arrays, and the RAID-10 has legs of its own, so the expected line
         // nests two deep. Both sizes are multiples of 128 and simply add up to 6,000,000.
         return t.create("rv", "#" + t.machine.Id(t.machine.raid5) + ",0,2000000#" + t.machine.Id(t.machine.raid10) +
                                   ",0,4000000");
       }, "create 0x4000 size=6000000 stripe=128 write=0 read=0 method=1 priority=0 new "
       "[leg(2000000/128:d0@0+1000000,d1@0+1000000,d2@0+1000000),"
       "leg(4000000/128:leg(2000000/128:d3@0+2000000,d4@0+2000000),leg(2000000/128:d5@0+2000000,d6@0+2000000))]"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const std::string key = freshSession();
    EXPECT_EQ(act(key, c.form(*this)), "request^success");
    // The whole list is compared, so a second call to the back end would fail the case as well.
    EXPECT_EQ(Actions().Calls(), std::vector<std::string>{c.call});
  }
}

// A controller whose stripe range reads 0 publishes none: any stripe of
// 64 bits is its own to take, on create and on modify.
TEST_F(ArrayActionsTest, AControllerWithoutAStripeRangeTakesAnyStripe) {
  const std::string key = freshSession();
  // The range is cleared after freshSession, because the session's new controller would replace
  // one changed earlier.
  machine.controller->SetMinStripe(0);
  machine.controller->SetMaxStripe(0);
  EXPECT_EQ(act(key, create("r0", freeDisks(2), {{"stripesize", "10"}})), "request^success");
  // The next line reads the first entry, so the test must stop here when there is none.
  ASSERT_EQ(Actions().Calls().size(), 1u);
  EXPECT_NE(Actions().Calls()[0].find("stripe=1024 "), std::string::npos) << Actions().Calls()[0];
  // Even without a range an exponent of 64 is refused, since 2^64 does not fit in 64 bits. Other
  // extents and another name leave the stripe as the one thing to object to.
  EXPECT_EQ(act(key, create("r0", entry(0, kActionHalf, kActionHalf) + entry(1, kActionHalf, kActionHalf),
                            {{"stripesize", "64"}, {"aname", "other"}})),
            Refused(KEST_REFUSE_STRIPE_RANGE));
}

// Every refusal has its text in both languages the application ships.
TEST(ActionRefusals, EveryRefusalHasItsTexts) {
  // The database is loaded from the shipped file into an object of its own, so this test needs
  // neither a session nor the installed global database.
  LanguageDB_C db;
  ASSERT_TRUE(db.Load(KEST_WEB_ROOT "/etc/kest-strings.db"));
  // Walking the table itself means that a refusal added later without a text in either language
  // fails here.
  for (const KestRefusal_S& r : kKestRefusals) {
    for (const Language_C& language : {Language_C("en", "US"), Language_C("de", "DE")}) {
      const ResourceDB_C* table = nullptr;
      // A language missing altogether has to stop the test, as the table pointer would still be
      // null in the next line.
      ASSERT_TRUE(db.GetResourceDB(language, table));
      EXPECT_NE(table->Find(ResourceID_C(r.resource)), nullptr) << r.resource << " " << r.when;
    }
  }
}

// A class of its own that reaches the page's component list.
class CapacityPage : public KestFullContent_C {
 public:
  void Members(uint32_t n) {
    // The list is rebuilt for each case so that no size from the case before remains. The entries
    // have no device: the capacity functions are given just the count, the total and the exponent.
    componentList.RemoveAll();
    for (uint32_t i = 0; i < n; ++i) componentList.InsertBack(KestComponent_S{nullptr, i, 0, 0, 0.0});
  }
  // The index must be below the count last given to Members.
  uint64_t Size(long i) { return componentList[i].size; }
};

// The capacity functions: per member rounded down to the granule (at least
// a block), and what that gives for each level.
TEST(CapacityFunctions, PerMemberAndTheCapacity) {
  // The granule is 2^exponent. 1000 blocks over two RAID-0 members are 500 each, rounded down to
  // 384, which gives 768; three RAID-5 members give the same, as one of them holds parity. 100
  // over three is 33, less than a granule, and becomes 1 block each. An exponent of 64, too large
  // for a 64-bit shift, also ends at 1.
  struct Case {
    const char* level;
    uint32_t members;
    uint64_t total;
    uint32_t exponent;
    uint64_t per;
    uint64_t capacity;
  } cases[] = {
      {"r0", 2, 1000, 7, 384, 768},   {"r0", 0, 1000, 7, 0, 0},       {"r0", 3, 100, 7, 1, 3},
      {"r5", 3, 1000, 7, 384, 768},   {"r5", 1, 1000, 7, 896, 896},   {"r5", 0, 1000, 7, 896, 896},
      {"r1", 2, 1000, 7, 896, 896},   {"r1", 2, 1000, 64, 1, 1},      {"r0", 2, 1ull << 40, 0, 1ull << 39, 1ull << 40},
  };
  CapacityPage page;
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.level) + " " + std::to_string(c.members) + " " + std::to_string(c.total));
    page.Members(c.members);
    const std::string level = c.level;
    // A level other than r0 and r5 is taken as a RAID-1, so a new level in the table needs a
    // branch here.
    const uint64_t capacity = level == "r0"   ? page.SetRaid0Capacity(c.total, c.exponent)
                              : level == "r5" ? page.SetRaid5Capacity(c.total, c.exponent)
                                              : page.SetRaid1Capacity(c.total, c.exponent);
    EXPECT_EQ(capacity, c.capacity);
    // With no members the loop does not run, and just the returned capacity is compared.
    for (uint32_t i = 0; i < c.members; ++i) EXPECT_EQ(page.Size(i), c.per);
  }
}

// Adds the requests that change the machine's RAID-5 of three members, each 1,000,000 blocks long
// on disks 0 to 2.
class ModifyActionsTest : public ArrayActionsTest {
 public:
  // The newcomps field lists the added members alone, in the entry format of create. Members to
  // remove go into delcomps by the id of their segment, not of their disk.
  Form modify(const std::string& rtype, const std::string& newcomps, Form more = {}) const {
    Form form = {{"requestType", "modifyLogical"}, {"ctlrObj", machine.Id(machine.controller)},
                 {"expandObj", machine.Id(machine.raid5)}, {"rtype", rtype}, {"newcomps", newcomps}};
    return pagestest::Merged(form, more);
  }
  // The member segments of the RAID-5, by kind and request.
  std::string raid5Members() const {
    std::string out;
    KestForEach(machine.raid5->Components(), [&](KestSegment_C* s) {
      // The kind and the request mark are what diskSegments does not write, so a segment marked
      // for removal and not restored shows up here and nowhere there.
      out += std::to_string(s->SegmentType()) + "/" + std::to_string(s->ReqStatus()) + " ";
    });
    return out;
  }
};

// A refused modification leaves no new segment on any disk, gives the
// segments it was to remove their kind back, and plans nothing.
TEST_F(ModifyActionsTest, RefusalsUndoEveryChange) {
  struct Case {
    const char* what;
    std::function<Form(const ModifyActionsTest&)> form;
    KEST_REFUSAL reason;
  } cases[] = {
      {"no controller", [](const ModifyActionsTest& t) { return t.modify("r5", t.freeDisks(1), {{"ctlrObj", "99999"}}); },
       KEST_REFUSE_NO_CONTROLLER},
      {"no array", [](const ModifyActionsTest& t) { return t.modify("r5", t.freeDisks(1), {{"expandObj", "99999"}}); },
       KEST_REFUSE_NO_ARRAY},
      {"a leg", [](const ModifyActionsTest& t) {
         // The leg is itself a member of the RAID-10 and cannot be changed on its own.
         return t.modify("r5", t.freeDisks(1), {{"expandObj", t.machine.Id(t.machine.legs[0])}});
       }, KEST_REFUSE_ARRAY_IS_MEMBER},
      {"no such segment to remove", [](const ModifyActionsTest& t) {
         // The first id is valid and is processed before the unknown one, so the refusal has
         // something to undo.
         return t.modify("r5", t.freeDisks(1),
                         {{"delcomps", "#" + t.machine.Id(t.machine.raid5->Components()[0]) + "#99999"}});
       }, KEST_REFUSE_NO_SEGMENT},
      {"less room than the members", [](const ModifyActionsTest& t) {
         // Disk 7 has room enough, disk 8 has not: its extent ends at 1,000,100, and from the
         // aligned start of 128 that leaves 999,972 blocks, 28 fewer than a member needs. By then
         // a removal and a good new member have to be taken back.
         return t.modify("r5", t.entry(7, 0, 2000000) + t.entry(8, 100, kActionHalf),
                         {{"delcomps", "#" + t.machine.Id(t.machine.raid5->Components()[1])}});
       }, KEST_REFUSE_MEMBER_TOO_SMALL},
      {"an array without members", [](const ModifyActionsTest& t) {
         // A segment of the RAID-5 named for removal gets its kind back.
         const KestDevice_C* empty = t.machine.controller->NewLogDevice(KEST_RAID5, 128, KEST_DEVICE_DISK);
         // An array without members offers no size for the new member to take.
         return t.modify("r5", t.freeDisks(1), {{"expandObj", t.machine.Id(empty)},
                                                {"delcomps", "#" + t.machine.Id(t.machine.raid5->Components()[0])}});
       }, KEST_REFUSE_NO_MEMBER_SIZE},
      {"a removal list past 8192 bytes", [](const ModifyActionsTest& t) {
         // Read whole it names a member, and the new one is too small; cut short it names none.
         return t.modify("r5", t.entry(7, 0, 2000000) + t.entry(8, 100, kActionHalf),
                         {{"delcomps", "#" + std::string(9000, '0') + t.machine.Id(t.machine.raid5->Components()[1])}});
       }, KEST_REFUSE_MEMBER_TOO_SMALL},
      {"a number of letters", [](const ModifyActionsTest& t) { return t.modify("r5", t.freeDisks(1) + "#x,0,1"); },
       KEST_REFUSE_LIST_NUMBER},
      {"a member list past 8192 bytes whose last entry is bad", [](const ModifyActionsTest& t) {
         // The zeros are simply offset 0, so the first entry is good and the refusal must come
         // from the entry at the very end.
         return t.modify("r5", "#" + t.machine.Disk(7) + "," + std::string(9000, '0') + ",2000000#x,0,1");
       }, KEST_REFUSE_LIST_NUMBER},
      {"a disk of the array", [](const ModifyActionsTest& t) { return t.modify("r5", t.entry(1, kActionHalf, kActionHalf)); },
       KEST_REFUSE_LISTED_TWICE},
      {"a disk twice", [](const ModifyActionsTest& t) {
         // Neither half overlaps the other; one disk may not supply two members of the new layout.
         return t.modify("r5", t.entry(7, 0, kActionHalf) + t.entry(7, kActionHalf, kActionHalf));
       }, KEST_REFUSE_LISTED_TWICE},
      {"offset 2^64-1", [](const ModifyActionsTest& t) { return t.modify("r5", t.entry(7, 18446744073709551615ull, 1)); },
       KEST_REFUSE_EXTENT_OUTSIDE},
      {"over a used segment", [](const ModifyActionsTest& t) { return t.modify("r5", t.entry(3, kActionHalf, kActionHalf)); },
       KEST_REFUSE_EXTENT_IN_USE},
      {"new level r1", [](const ModifyActionsTest& t) { return t.modify("r1", t.freeDisks(1)); }, KEST_REFUSE_NEW_LEVEL},
      {"r10 of five", [](const ModifyActionsTest& t) { return t.modify("r10", t.freeDisks(2)); }, KEST_REFUSE_ODD_MEMBERS},
      {"stripe of 8 blocks", [](const ModifyActionsTest& t) { return t.modify("r5", t.freeDisks(1), {{"stripesize", "3"}}); },
       KEST_REFUSE_STRIPE_RANGE},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const std::string key = freshSession();
    // Both pictures are taken before the request, one of what lies on the disks and one of the
    // array's own segments.
    const std::string segments = diskSegments();
    const std::string members = raid5Members();
    EXPECT_EQ(act(key, c.form(*this)), Refused(c.reason));
    EXPECT_TRUE(Actions().Calls().empty());
    EXPECT_EQ(diskSegments(), segments);
    EXPECT_EQ(raid5Members(), members);
    // The plan is kept on the array apart from its members, so unchanged members alone would not
    // prove that nothing is left of it.
    EXPECT_TRUE(machine.raid5->NewMembers().IsEmpty());
    EXPECT_TRUE(machine.raid5->RemovedMembers().IsEmpty());
    EXPECT_EQ(machine.raid5->NewRaidType(), KEST_LOGICAL_NONE);
    // A request mark left on a disk or an array could be taken up by a later request.
    EXPECT_EQ(marks(), "");
  }
}

// The RAID-5 of three becomes one of four: the kept members and a new one
// on the next granule of a free disk, each as large as the others, the
// stripe kept; with a new stripe and a removed member the layout says so.
TEST_F(ModifyActionsTest, ARaid5OfThreeBecomesOneOfFour) {
  const std::string key = freshSession();
  // The offset of 5 moves up to the next granule, 128. The extent has room for far more, but the
  // new member gets the 1,000,000 blocks of the others.
  EXPECT_EQ(act(key, modify("r5", entry(7, 5, kActionDisk - 5), {{"initpriority", "low"}})), "request^success");
  EXPECT_EQ(Actions().Calls(),
            std::vector<std::string>{"modify data5 32 stripe=128 priority=0 "
                                     "[d0@0+1000000,d1@0+1000000,d2@0+1000000,d7@128+1000000] removed []"});
  // The back end just logs the modification, so the mark on the array is still there after
  // success.
  EXPECT_TRUE(machine.raid5->IsModifyRequest());

  // A new session brings back the RAID-5 of three, and machine.raid5 now points to the new array;
  // the ids below must come from that one.
  const std::string again = freshSession();
  // Level r0 is logged as 1 and the exponent 5 as a stripe of 32. The removed segment is disk 2's;
  // the kept members come first and the new ones follow in posted order.
  EXPECT_EQ(act(again, modify("r0", entry(7, 0, kActionHalf) + entry(8, 0, kActionHalf),
                              {{"stripesize", "5"}, {"delcomps", "#" + machine.Id(machine.raid5->Components()[2])}})),
            "request^success");
  EXPECT_EQ(Actions().Calls(),
            std::vector<std::string>{"modify data5 1 stripe=32 priority=0 "
                                     "[d0@0+1000000,d1@0+1000000,d7@0+1000000,d8@0+1000000] removed [d2@0+1000000]"});
}

// A rescan is accepted at once and runs as a job.
TEST_F(ArrayActionsTest, ARescanIsAcceptedAtOnce) {
  const std::string key = freshSession();
  Script().rescanMode = 3;
  // Posted directly and not through act, which passes over "accepted" and would wait for an
  // outcome that cannot come before Release.
  EXPECT_EQ(pagestest::Fields(post("requestType=rescanHW", key, "frame=data").body),
            std::vector<std::string>{"request^accepted"});
  Script().Release();
  // An empty form asks for nothing new; act is used here just to wait for the rescan's outcome.
  EXPECT_EQ(act(key, {}), "request^success");
  // A count of one shows that the empty post did not start a second rescan.
  EXPECT_EQ(Script().rescans.load(), 1);
}

}  // namespace
