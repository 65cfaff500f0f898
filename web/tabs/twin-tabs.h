// What the twin tabs of a disk drive's set and an array's set share: the
// LED tabs' rule, buttons and texts, and the cluster tabs' rule and table.
// The drive is the physical or the logical device of the set.
#pragma once

class KestDevice_C;
class KestDiskset_C;
class KestFullContent_C;
class VStream_C;

namespace KestTwinTabs_NS {

// Blinking is offered unless the system is held for reading only, the
// drive is missing or its controller is a Kyrrin controller.
bool LedEnabled(KestFullContent_C& page, const KestDevice_C* drive);
// The blink and unblink buttons (the blink button with that tooltip) and
// the texts the LED script reads.
void LedContent(VStream_C& s, KestFullContent_C& page, unsigned long& indent, unsigned long step,
                unsigned blinkToolTip);

// Offered on a controller that can cluster; a drive without a controller
// has none.
bool ClusterEnabled(const KestDevice_C* drive);
// The disk set's name and whether it is owned; diskset may be null.
void ClusterContent(VStream_C& s, unsigned long& indent, unsigned long step, const KestDiskset_C* diskset);

}  // namespace KestTwinTabs_NS
