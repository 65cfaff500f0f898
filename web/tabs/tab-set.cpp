// Tabs and tab sets: numbering, the enabled bit and the page state a tab
// keeps, and the set's list with its active tab.
#include "tabs.h"

#include "vstream.h"

const char* defJSInit_P = "StdCInit";

std::atomic<uint32_t> KestTab_C::tabNumCntr{0};

KestTab_C::KestTab_C(ResourceID_C caption, const char* jsInit)
    : jsInit_P(jsInit), tabNum(++tabNumCntr), caption(caption) {}

VStream_C& KestTabLine(VStream_C& s, unsigned long indent) {
  return s << Markup_NS::nl << Markup_NS::sp(uint32_t(indent));
}

void KestTab_C::CheckEnable(KestFullContent_C&, KestManagedObject_C*) { SetEnabled(); }

namespace {
constexpr unsigned long kTabEntryBytes = sizeof(KestTab_C*);
}  // namespace

KestTabSet_C::KestTabSet_C(KestDetailMgr_C& manager, KEST_TAB_SET_T number, unsigned long tabCount)
    : tabs(tabCount * kTabEntryBytes, kTabEntryBytes), number(number), manager(manager) {}

KestTabSet_C::~KestTabSet_C() {
  for (long i = 0; i < long(tabs.NumEntries()); ++i) delete tabs[i];
  tabs.RemoveAll();
}

void KestTabSet_C::Append(KestTab_C* tab) {
  tabs.InsertBack(tab);
  if (active_P == nullptr) active_P = tabs[0];
}

void KestTabSet_C::SetActiveTab(unsigned long tabNum, unsigned long flags) {
  for (long i = 0; i < long(tabs.NumEntries()); ++i) {
    KestTab_C* tab = tabs[i];
    if (tab == nullptr || tab->TabNum() != tabNum) continue;
    active_P = tab;
    tab->SetFlags(flags);
  }
}
