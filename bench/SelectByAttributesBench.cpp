// Selecting the faces of a large database by one attribute condition, as the Select
// By Attributes dialog and zelk.selectByAttributes do it (one recorded step, the
// highlight shown), against selecting all the faces in the same run: a condition
// that holds for one face in 64, and one that holds for every face.
//
//   selectattr_bench [faces] [folder]     faces 262144 unless given
#include "BenchModel.h"
#include "BenchHooks.h"
#include "QuadDatabase.h"

#include <attributes/AttributeConditions.h>

#include <selection/Selection.h>
#include <selection/SelectionSet.h>

#include <display/DisplaySync.h>

#include <fltapi/FltFile.h>

#include <osg/Group>

#include <cstdio>
#include <string>

using namespace bench;

int main(int argc, char** argv)
{
    long faces = 0;
    std::string dir;
    if (!readArguments(argc, argv, faces, dir)) return 2;
    installQuietHooks();
    installBenchSelectionHooks();
    const std::string path = dir + "/selectattr-bench.flt";
    if (!inChild([&] { return writeQuadDatabase(path, faces); })) return 1;

    osg::ref_ptr<fltapi::FltFile> db = new fltapi::FltFile;
    if (!db->read(path)) return 1;
    BenchModel model(db.get());
    osg::ref_ptr<osg::Group> root = new osg::Group;
    model.sync.setRootNode(root.get());
    model.sync.setRootRecord(db->getHeader());
    model.sync.updateRecord(db->getHeader(), true, true);
    db->setLoading(false);
    model.selection.attachHighlightGroup(root.get());

    // As the menu's select-all does: every face, one recorded command, the highlight shown.
    Clock::time_point t = Clock::now();
    model.selection.selectAll(POLYGON_MODE, true, true);
    const double select = seconds(t);
    const unsigned all = model.selection.getNumPrimitives();
    model.selection.clear(false, false);

    // The faces of one object in 64 have palette colour 5.
    t = Clock::now();
    const auto some =
        attributes::selectByAttributes(&model, POLYGON_MODE, "Primary Color Index = 5", false, false, true);
    const double selective = seconds(t);
    const unsigned someSelected = model.selection.getNumPrimitives();
    model.selection.clear(false, false);

    t = Clock::now();
    const auto every = attributes::selectByAttributes(&model, POLYGON_MODE, "Texture Index = 0", false, false, true);
    const double everyTime = seconds(t);
    const unsigned everySelected = model.selection.getNumPrimitives();
    model.selection.clear(false, false);
    std::remove(path.c_str());

    std::printf("faces: %ld\n", faces);
    std::printf("select all faces:             %7.3f s  (%u faces)\n", select, all);
    std::printf("Primary Color Index = 5:      %7.3f s  (%.2f x select all; %u faces)\n", selective,
                selective / select, someSelected);
    std::printf("Texture Index = 0 (all):      %7.3f s  (%.2f x select all; %u faces)\n", everyTime,
                everyTime / select, everySelected);
    const bool right = all == static_cast<unsigned>(faces) && some.ran && every.ran &&
                       someSelected > 0 && someSelected < all && everySelected == all;
    const bool fast = selective < select;
    std::printf("%s\n", !right ? "WRONG result" : fast ? "one condition below select all" : "SLOWER than select all");
    return right && fast ? 0 : 1;
}
