// The whole managed-object model in one include, for the pages and tabs.
#pragma once

#include "app-links.h"
#include "authentication.h"
#include "channel.h"
#include "config-request.h"
#include "controller.h"
#include "device.h"
#include "diskset.h"
#include "enclosure.h"
#include "event-notification.h"
#include "kest-handler.h"
#include "kest-manager.h"
#include "kest-system.h"
#include "kest-types.h"
#include "managed-object.h"
#include "segment.h"
