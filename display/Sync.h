// -*- c++ -*-
#ifndef ZELK_DISPLAY_SYNC
#define ZELK_DISPLAY_SYNC 1

// The display synchroniser with its parts, as the display's own files see it.
#include <display/SyncParts.h>

#endif
