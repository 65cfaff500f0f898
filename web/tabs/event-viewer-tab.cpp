// The event viewer (set 11): the server event-log view, with its paging
// command and severity filter carried between requests in the tab's flags
// (bits 24-31 the command, 16-23 the filter). The command acts once; the
// filter stays for the next rendering.
#include <cstdint>

#include "kest-content.h"
#include "page-indent.h"
#include "tab-classes.h"

namespace {

constexpr uint32_t kCommandShift = 24;
constexpr uint32_t kFilterShift = 16;
constexpr uint32_t kFieldMask = 0xff;

// A value the browser could not have offered counts as the first one.
KEST_EVENT_CMD commandOf(uint32_t flags) {
  const uint32_t command = (flags >> kCommandShift) & kFieldMask;
  return command <= KEST_EVENT_CMD_CLEAR ? KEST_EVENT_CMD(command) : KEST_EVENT_CMD_FIRST;
}
KEST_EVENT_FILTER filterOf(uint32_t flags) {
  const uint32_t filter = (flags >> kFilterShift) & kFieldMask;
  return filter <= KEST_EVENT_FILTER_CRITICAL ? KEST_EVENT_FILTER(filter) : KEST_EVENT_FILTER_ALL;
}

}  // namespace

TabEventViewer_C::TabEventViewer_C() : KestTab_C(ResourceID_C(233), "InitEvView") {}

void TabEventViewer_C::RtnContent(VStream_C& s, KestFullContent_C& page, KestManagedObject_C*, unsigned long& indent,
                                  unsigned long&) {
  // 1. What the browser asked for.
  const KEST_EVENT_CMD command = commandOf(Flags());
  const KEST_EVENT_FILTER filter = filterOf(Flags());
  // 2. The view, at the tab's indentation.
  {
    KestPageIndent_C at(page, indent);
    page.RtnServerLog(s, command, filter);
  }
  // 3. The command is spent; the filter stays.
  SetFlags(uint32_t(filter) << kFilterShift);
}
