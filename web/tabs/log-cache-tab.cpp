// An array's cache settings: the write cache as three choices (the third,
// on while a battery protects it, only with a battery) and, except on a
// Kyrrin controller, the read cache as a check box. The inputs carry the
// names the array's property request reads.
#include "controller.h"
#include "device.h"
#include "html-markup.h"
#include "kest-content.h"
#include "kest-system.h"
#include "tab-classes.h"
#include "tab-rows.h"
#include "vstream.h"

namespace {

using namespace HtmlMarkup_NS;
using namespace KestTabRows_NS;
namespace C = KestTabClass_NS;

constexpr unsigned kWriteCacheLabel = 77;
constexpr unsigned kOff = 78;
constexpr unsigned kOn = 79;
constexpr unsigned kOnUnprotected = 80;  // on, with a battery that could protect it
constexpr unsigned kOnBattery = 81;
constexpr unsigned kActive = 747;
constexpr unsigned kInactive = 748;
constexpr unsigned kReadCacheLabel = 82;

constexpr char kShowButtons[] = "return gDetDiv.ShowCA();";

// One choice of the write cache: the radio and its clickable label cell,
// whose content write gives.
template <class LABEL>
void writeChoice(VStream_C& s, unsigned long indent, const char* choice, bool on, bool readOnly,
                 const char* labelClick, LABEL label) {
  KestTabLine(s, indent) << tr << td << valignMiddle << inputRadio << name("wrcache") << value(choice)
                         << onclick(kShowButtons);
  if (on) s << checked;
  if (readOnly) s << disabled;
  s << -td << td << valignMiddle << C::selClick << onclick(labelClick);
  label();
  s << -td << -tr;
}

}  // namespace

TabLogCache_C::TabLogCache_C() : KestTab_C(ResourceID_C(152), defJSInit_P) {}

void TabLogCache_C::CheckEnable(KestFullContent_C&, KestManagedObject_C* object) {
  KestDevice_C* array = LogicalOf(object);
  const KestController_C* controller = array != nullptr ? array->Controller_P() : nullptr;
  if (controller != nullptr && controller->IsCacheSupport()) {
    SetEnabled();
  } else {
    SetDisabled();
  }
}

void TabLogCache_C::RtnContent(VStream_C& s, KestFullContent_C& page, KestManagedObject_C* object,
                               unsigned long& indent, unsigned long& step) {
  KestDevice_C* array = LogicalOf(object);
  if (array == nullptr) return;
  const KestController_C* controller = array->Controller_P();
  const bool battery = controller != nullptr && controller->Battery().IsInstalled();
  const bool kyrrin = controller != nullptr && controller->IsKyrrin();
  const bool readOnly = page.System_P() != nullptr && page.System_P()->IsReadOnly();
  const KEST_WRITE_CACHE setting = array->WriteCache();
  // 1-2. The write cache's heading.
  Cells(KestTabLine(s, indent) << table, 0, 0, 0);
  indent += step;
  KestTabLine(s, indent) << tr << td << colspan(2) << C::selTitle << nobr << ResourceID_C(kWriteCacheLabel) << ':'
                         << -nobr << -td << -tr;
  // 3. Its choices. Without a battery a setting that needs one reads as off.
  writeChoice(s, indent, "dis", setting == KEST_WRITE_CACHE_OFF || (setting == KEST_WRITE_CACHE_ON_BATTERY && !battery),
              readOnly, "return SetWrCache(0);", [&] { s << ResourceID_C(kOff); });
  writeChoice(s, indent, "ena", setting == KEST_WRITE_CACHE_ON, readOnly, "return SetWrCache(1);",
              [&] { s << ResourceID_C(battery ? kOnUnprotected : kOn); });
  if (battery) {
    writeChoice(s, indent, "enb", setting == KEST_WRITE_CACHE_ON_BATTERY, readOnly, "return SetWrCache(2);", [&] {
      s << nobr << ResourceID_C(kOnBattery);
      if (setting == KEST_WRITE_CACHE_ON_BATTERY) {
        s << " (<span id='cacheStatus" << VStream_NS::base10 << (unsigned long)array->ObjectId() << "'>"
          << ResourceID_C(array->IsWrCacheEnabled() ? kActive : kInactive) << "</span>)";
      }
      s << -nobr;
    });
  }
  indent -= step;
  KestTabLine(s, indent) << -table;
  // 5. The read cache.
  if (kyrrin) return;
  Cells(KestTabLine(s, indent) << table, 0, 0, 0) << astyle("margin-top: 8px");
  indent += step;
  KestTabLine(s, indent) << tr << td << valignMiddle << inputCheckbox << name("rdcache") << value("yes")
                         << onclick(kShowButtons);
  if (array->IsReadCacheOn()) s << checked;
  if (readOnly) s << disabled;
  s << -td << td << valignMiddle << C::selClick << onclick("return ToggleReadCache()")
    << ResourceID_C(kReadCacheLabel) << -td << -tr;
  indent -= step;
  KestTabLine(s, indent) << -table;
}
