// An enclosure's alarm speaker: whether it has one and, when it has, the
// button that silences it, to which the speaker script gives its request.
#include "buttons.h"
#include "enclosure-lists.h"
#include "enclosure.h"
#include "html-markup.h"
#include "kest-content.h"
#include "kest-system.h"
#include "tab-classes.h"
#include "tab-rows.h"
#include "vstream.h"

namespace {

using namespace HtmlMarkup_NS;
namespace C = KestTabClass_NS;

constexpr unsigned kSpeakerLabel = 552;
constexpr unsigned kPresent = 553;
constexpr unsigned kAbsent = 554;
constexpr unsigned kSilence = 555;
// The texts the speaker script reads, by position.
constexpr unsigned kSpeakerTexts[] = {557, 557, 558, 558, 558};

}  // namespace

TabEnclosureSpeaker_C::TabEnclosureSpeaker_C() : KestTab_C(ResourceID_C(551), "InitEncSpeaker") {}

void TabEnclosureSpeaker_C::RtnContent(VStream_C& s, KestFullContent_C& page, KestManagedObject_C* object,
                                       unsigned long& indent, unsigned long& step) {
  KestDevEnclosure_C* enclosure = KestEnclosureLists_NS::EnclosureOf(object);
  if (enclosure == nullptr) return;
  KestTabRows_NS::Cells(KestTabLine(s, indent) << table, 2, 0, 0);
  indent += step;
  KestTabLine(s, indent) << tr << td << colspan(4) << C::selTitle << nobr << ResourceID_C(kSpeakerLabel) << "&nbsp;"
                         << -nobr << -td << td << colspan(2) << C::selText
                         << ResourceID_C(enclosure->HasSpeaker() ? kPresent : kAbsent) << -td << -tr;
  if (enclosure->HasSpeaker()) {
    // Hidden from a session that may only look.
    KestButtonParams_C& params = page.ButtonParams();
    params.Reset(ResourceID_C(kSilence), static_cast<const char*>(nullptr));
    params.id = "speakerBtn";
    params.cls = page.System_P() != nullptr && page.System_P()->IsReadOnly() ? "relOffS" : "relS";
    KestTabLine(s, indent) << tr << td << colspan(2) << btnInfo(&params) << -td << -tr;
  }
  indent -= step;
  KestTabLine(s, indent) << -table;
  KestTabRows_NS::HiddenTexts(s, indent, step, kSpeakerTexts);
}
