// Selecting every face of a large database and clearing the selection again, each
// against building the database's display graph in the same run; then the select
// all, invert and convert-to-vertices operations, each against select all.
//
//   selection_bench [faces] [folder] [small|large]     262144 faces, the small layout unless given
#include "BenchModel.h"
#include "BenchHooks.h"
#include "BenchPaneModel.h"
#include "QuadDatabase.h"

#include <selection/FaceSelection.h>
#include <selection/SelectionSet.h>

#include <display/DisplaySync.h>

#include <framework/CommandHistory.h>
#include <framework/CurrentEntriesBase.h>
#include <framework/ModelBase.h>

#include <support/TestDocument.h>

#include <fltapi/FltFile.h>
#include <fltapi/RecordVisitor.h>

#include <osg/Group>
#include <osgDB/WriteFile>

#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <string>

using namespace bench;

namespace {

/// CPU time of the whole process (the threads that bring pages in included): the
/// wall time of these steps swings with the load of a shared host.
double processCpu()
{
    timespec now{};
    clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &now);
    return static_cast<double>(now.tv_sec) + static_cast<double>(now.tv_nsec) * 1e-9;
}

} // namespace

int main(int argc, char** argv)
{
    long faces = 0;
    std::string dir;
    if (!readArguments(argc > 3 ? 3 : argc, argv, faces, dir)) return 2;
    QuadLayout layout = QuadLayout::SmallObjects;
    if (!layoutNamed(argc > 3 ? argv[3] : "", layout))
    {
        std::fprintf(stderr, "the layout is small or large\n");
        return 2;
    }
    installQuietHooks();
    installBenchSelectionHooks();
    const std::string path = dir + "/selection-bench.flt";
    if (!inChild([&] { return writeQuadDatabase(path, faces, QuadUvs::WholeTexture, layout); })) return 1;
    const std::string texture = dir + "/bench.rgb";
    if (!osgDB::writeImageFile(*quadTexture(), texture)) return 1;

    Clock::time_point t = Clock::now();
    osg::ref_ptr<fltapi::FltFile> db = new fltapi::FltFile;
    if (!db->read(path)) return 1;
    const double read = seconds(t);
    BenchModel model(db.get());
    osg::ref_ptr<osg::Group> root = new osg::Group;

    t = Clock::now();
    model.sync.setRootNode(root.get());
    model.sync.setRootRecord(db->getHeader());
    model.sync.updateRecord(db->getHeader(), true, true);
    db->setLoading(false);
    const double build = seconds(t);
    model.selection.attachHighlightGroup(root.get());

    // As the menu's select-all does: every face, one recorded command, the highlight shown.
    const double before = residentMb();
    resetPeak();
    t = Clock::now();
    CollectFaces collect;
    db->getHeader()->accept(collect);
    {
        FaceSelection all(&model.sync, collect.faces);
        model.selection.select(&all, true);
    }
    const double select = seconds(t);
    const double selectPeak = peakMb() - before, selectKept = residentMb() - before;
    const unsigned selected = model.selection.getNumPrimitives();

    t = Clock::now();
    model.selection.clear(true, true);
    const double clear = seconds(t);

    // The operations as the menu and scripts run them, each one recorded step.
    double cpu = processCpu();
    t = Clock::now();
    model.selection.selectAll(POLYGON_MODE, true, true);
    const double selectAll = seconds(t);
    const double selectAllCpu = processCpu() - cpu;
    const unsigned all = model.selection.getNumPrimitives();
    cpu = processCpu();
    t = Clock::now();
    model.selection.invertSelection(POLYGON_MODE, true);
    const double invert = seconds(t);
    const double invertCpu = processCpu() - cpu;
    const unsigned inverted = model.selection.getNumPrimitives();
    model.selection.selectAll(POLYGON_MODE, true, true);
    cpu = processCpu();
    t = Clock::now();
    model.selection.convertSelection(VERTEX_MODE, true);
    const double convert = seconds(t);
    const double convertCpu = processCpu() - cpu;
    const unsigned vertices = model.selection.getNumPrimitives();
    model.selection.clear(false, false);

    std::printf("faces: %ld (%s layout), selected %u\n", faces, layoutName(layout), selected);
    std::printf("read:               %7.2f s\n", read);
    std::printf("display graph:      %7.2f s\n", build);
    std::printf("select all faces:   %7.2f s  (%.2f x the read; peak %.0f, kept %.0f bytes a face)\n", select,
                select / read, selectPeak * 1048576.0 / faces, selectKept * 1048576.0 / faces);
    std::printf("clear selection:    %7.2f s\n", clear);
    std::printf("selectAll POLYGON:  %7.2f s  (%u faces)\n", selectAll, all);
    std::printf("invertSelection:    %7.2f s  (%u left)\n", invert, inverted);
    std::printf("convert to VERTEX:  %7.2f s  (%u vertices)\n", convert, vertices);
    std::printf("CPU time:           selectAll %.3f s, invert %.3f s (%.2f x), convert %.3f s (%.2f x)\n",
                selectAllCpu, invertCpu, invertCpu / selectAllCpu, convertCpu, convertCpu / selectAllCpu);
    std::remove(path.c_str());
    std::remove(texture.c_str());
    const bool ok = selected == static_cast<unsigned>(faces) && select < build && clear < build;
    std::printf("%s\n", ok ? "both below the display graph" : "SLOWER than the display graph");
    const bool linear = all == static_cast<unsigned>(faces) && inverted == 0 &&
                        vertices == 4u * static_cast<unsigned>(faces) && invert <= selectAll && convert <= selectAll;
    std::printf("invert %.2fx, convert %.2fx select all: %s\n", invert / selectAll, convert / selectAll,
                linear ? "each at most select all" : "SLOWER than select all");
    return ok && linear ? 0 : 1;
}
