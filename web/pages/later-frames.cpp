// The rows of the event document, which the event-log view writes. Until
// it does, the event document holds its header and an empty table.
#include "kest-content.h"

void KestFullContent_C::RtnEventHeaderTable(VStream_C&) {}

void KestFullContent_C::RtnCurrentEvents(VStream_C&, Language_C&) {}
