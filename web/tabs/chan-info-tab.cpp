// A channel's tab: its type, its highest transfer rate (in bits on a serial
// bus) and, on a controller that can cluster, whether it is clustered.
#include "channel.h"
#include "controller.h"
#include "html-markup.h"
#include "kest-content.h"
#include "property-texts.h"
#include "tab-classes.h"
#include "tab-rows.h"
#include "vstream.h"

namespace {

using namespace HtmlMarkup_NS;
using namespace KestTabRows_NS;

constexpr unsigned kTypeLabel = 250;
constexpr unsigned kRateLabel = 257;
constexpr unsigned kClusteredLabel = 258;
constexpr unsigned kPerSecond = 10;

}  // namespace

TabChanInfo_C::TabChanInfo_C() : KestTab_C(ResourceID_C(248), defJSInit_P) {}

void TabChanInfo_C::RtnContent(VStream_C& s, KestFullContent_C& page, KestManagedObject_C* object,
                               unsigned long& indent, unsigned long& step) {
  KestChannel_C* channel = ChannelOf(object);
  if (channel == nullptr) return;
  Cells(KestTabLine(s, indent) << table, 0, 0, 0);
  indent += step;
  RtnChanType(StartRow(s, indent, kTypeLabel), channel);
  EndRow(s);
  StartRow(s, indent, kRateLabel);
  if (channel->IsSerial()) {
    page.RtnBitPower1024(s, KestContent_C::ByteRateToBitRate(channel->MaxTransferRate()));
  } else {
    page.RtnPower1024(s, channel->MaxTransferRate());
  }
  EndRow(s << ResourceID_C(kPerSecond));
  const KestController_C* controller = channel->Controller_P();
  if (controller != nullptr && controller->IsClusterCapable()) {
    TextRow(s, indent, kClusteredLabel, channel->IsClustered() ? kYes : kNo);
  }
  indent -= step;
  KestTabLine(s, indent) << -table;
}
