// Texts of the property tabs' value cells that need no page object: an
// object's id, a device's type and a channel's type. The page object's
// members write the status, enclosure, battery and filter texts.
#pragma once

#include "markup.h"

class KestChannel_C;
class KestDevice_C;
class KestFullContent_C;
class KestManagedObject_C;
class VStream_C;

// The class of a value the tabs show in red.
inline constexpr MarkupStringAttribute_MC detRedClass{"class", "detRedS"};

// " (" id ")", with the segment the form posted ("segIndex", from 1) when
// there is one.
void RtnObjectId(VStream_C& s, KestFullContent_C* page, KestManagedObject_C* object);
void RtnDeviceType(VStream_C& s, KestDevice_C* device);
// Nothing for a channel type without a text.
void RtnChanType(VStream_C& s, KestChannel_C* channel);
