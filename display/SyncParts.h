// -*- c++ -*-
#ifndef ZELK_DISPLAY_SYNC_PARTS
#define ZELK_DISPLAY_SYNC_PARTS 1

// The display synchroniser with its parts: the maps, the shared resources, the LOD
// states, the display options and the update steps, for the display's own steps and
// visitors and for the tests of the display. The rest of the program includes
// display/DisplaySync.h.

#include <display/DisplayMaps.h>
#include <display/DisplayOptions.h>
#include <display/DisplaySync.h>
#include <display/FaceTable.h>
#include <display/LodStates.h>
#include <display/PolygonRemoval.h>
#include <display/SharedResources.h>
#include <display/UpdateSteps.h>

struct Sync::Parts
{
    explicit Parts(Sync& sync);

    ShapeChanges shapes;
    DisplayMaps maps;
    SharedResources resources;
    LodStates lodStates;
    DisplayOptions options;
    DisplayWarnings warnings;
    UpdateSteps steps;
    /// Counts the updates of the display (those that end in `finishUpdate`, and removals).
    uint64_t displayChanges = 0;
    DofGadgets dofGadgets;
};

inline DisplayMaps& Sync::maps() { return _parts->maps; }
inline const DisplayMaps& Sync::maps() const { return _parts->maps; }
inline SharedResources& Sync::resources() { return _parts->resources; }
inline const SharedResources& Sync::resources() const { return _parts->resources; }
inline LodStates& Sync::lodStates() { return _parts->lodStates; }
inline const LodStates& Sync::lodStates() const { return _parts->lodStates; }
inline UpdateSteps& Sync::steps() { return _parts->steps; }
inline DisplayOptions& Sync::options() { return _parts->options; }
inline const DisplayOptions& Sync::options() const { return _parts->options; }
inline DisplayWarnings& Sync::warnings() { return _parts->warnings; }

#endif
