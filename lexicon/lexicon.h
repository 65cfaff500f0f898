// The whole public interface of liblexicon.
#pragma once

#include "file.h"
#include "language.h"
#include "language_db.h"
#include "resource_db.h"
