// Move, rotate and scale of every vertex of a large database, and their undo, as
// `zelk.move`, `zelk.rotate` and `zelk.scale` run them in the program (a document
// without a display, every face selected first), against Blender's bmesh operators
// on a grid of as many quads, in the same run: its welded grid (each vertex shared by
// up to four quads) and the same quads unwelded (four vertices each, as our file holds
// them). Each operation and its undo is timed first as the first operation of a fresh
// process after opening the file (a child process each), then as the median of the
// later rounds (after a move and its undo that none of them times). An operation
// whose script function the program does not have is reported as not built and left
// out of the verdict. Exits non-zero when a
// measurement failed or when an operation or its undo, first or later, is not at
// least twice as fast as Blender's on its welded grid.
//
//   transform_bench [faces] [folder] [rounds] [small|large]
//       262144 faces, 3 rounds, small objects unless given (see QuadLayout)
//
// ZELKON_BENCH_NO_BLENDER=1 leaves Blender out (as when it is not installed).
#include "PeerRuns.h"
#include "QuadDatabase.h"

#include <app/Gui.h>
#include <app/Model.h>

#include <scripting/ScriptRunner.h>

#include <selection/Selection.h>
#include <selection/SelectionSet.h>

#include <framework/CommandHistory.h>

#include <fltapi/FltFile.h>
#include <fltapi/PrimaryRecords.h>
#include <fltapi/RecordVisitor.h>
#include <fltapi/VertexRecords.h>

#include <osgDB/WriteFile>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <map>
#include <string>
#include <vector>

using namespace bench;

#ifndef ZELKON_BLENDER_SCRIPT
#define ZELKON_BLENDER_SCRIPT "bench/blender/transform_bench.py"
#endif

namespace {

class CollectLists : public fltapi::RecordVisitor
{
public:
    CollectLists() : RecordVisitor(TRAVERSE_ALL) {}
    void apply(fltapi::VertexListRecord& list) override { lists.push_back(&list); }
    using fltapi::RecordVisitor::apply;
    std::vector<fltapi::VertexListRecord*> lists;
};

std::vector<osg::Vec3d> coordinates(const std::vector<fltapi::VertexListRecord*>& lists)
{
    std::vector<osg::Vec3d> out;
    for (fltapi::VertexListRecord* list : lists)
        for (int32_t i = 0; i < list->getNumVertices(); ++i) out.push_back(list->getVertexCoordinates(i));
    return out;
}

/// The largest difference of a coordinate between the two, relative to its size.
double largestChange(const std::vector<osg::Vec3d>& a, const std::vector<osg::Vec3d>& b)
{
    if (a.size() != b.size()) return HUGE_VAL;
    double largest = 0.0;
    for (size_t i = 0; i < a.size(); ++i)
        for (int k = 0; k < 3; ++k)
            largest = std::max(largest, std::fabs(a[i][k] - b[i][k]) / (1.0 + std::fabs(a[i][k])));
    return largest;
}

struct Operation
{
    const char* name;
    const char* function;
    const char* call;
};

/// One timing of an operation and its undo; negative when it failed.
struct Timing
{
    double took = -1.0;
    double back = -1.0;
    double grewMb = 0.0; ///< resident memory the operation added
};

/// Runs `op` on `model` (every face selected) and undoes it, checking both against
/// `original`; false, with the failure printed, when either went wrong.
bool timeOnce(Model* model, const std::string& script, const Operation& op, const CollectLists& collect,
              const std::vector<osg::Vec3d>& original, Timing& timing)
{
    std::string error;
    CommandHistory& history = model->getCommandHistory();
    const size_t commands = history.getUndoList().size();
    const double before = residentMb();
    const double took = runScript(script, op.call, error);
    timing.grewMb = residentMb() - before;
    const double changed = largestChange(original, coordinates(collect.lists));
    if (took < 0.0 || history.getUndoList().size() != commands + 1 || changed < 1e-3)
    {
        std::printf("%s: FAILED (%s; %zu commands recorded; largest change %g)\n", op.name,
                    took < 0.0 ? error.c_str() : "ran", history.getUndoList().size() - commands, changed);
        return false;
    }
    const Clock::time_point start = Clock::now();
    history.undo();
    const double back = seconds(start);
    const double left = largestChange(original, coordinates(collect.lists));
    if (left > 1e-9)
    {
        std::printf("%s: undo FAILED (a coordinate is %g off)\n", op.name, left);
        return false;
    }
    timing.took = took;
    timing.back = back;
    return true;
}

/// Opens `path` as the current document without a display and selects every face.
Model* openAndSelect(const std::string& path)
{
    Gui* gui = Gui::instance();
    gui->getScriptSession().setConsoleScript(true);
    gui->getDocuments().openCB(path, false);
    Model* model = gui->getCurrentModel();
    if (model) model->getSelectionSet()->selectAll(POLYGON_MODE, true, false);
    return model;
}

/// Blender's median for `name`, -1 when it gave none.
double peerFigure(const std::map<std::string, std::vector<double>>& blender, const std::string& name)
{
    auto found = blender.find(name);
    return found == blender.end() ? -1.0 : median(found->second);
}

} // namespace

int main(int argc, char** argv)
{
    long faces = 0;
    std::string dir;
    if (!readArguments(argc > 3 ? 3 : argc, argv, faces, dir)) return 2;
    const int rounds = argc > 3 ? std::atoi(argv[3]) : 3;
    if (rounds < 1)
    {
        std::fprintf(stderr, "rounds must be at least 1\n");
        return 2;
    }
    QuadLayout layout = QuadLayout::SmallObjects;
    if (argc > 4 && !layoutNamed(argv[4], layout))
    {
        std::fprintf(stderr, "the layout is small or large, not %s\n", argv[4]);
        return 2;
    }
    unsetenv("DISPLAY");
    const std::string path = dir + "/transform-bench.flt";
    const std::string texture = dir + "/bench.rgb";
    const std::string script = dir + "/transform-bench.lua";
    // The writer needs the library's hooks; the child's own, so that the documents
    // opened below get the program's.
    if (!inChild([&] {
            installQuietHooks();
            return writeQuadDatabase(path, faces, QuadUvs::WholeTexture, layout);
        }))
        return 1;
    if (!osgDB::writeImageFile(*quadTexture(), texture)) return 1;

    // Blender first, in processes of its own, before this one holds the document.
    bool blenderAbsent = false;
    const std::map<std::string, std::vector<double>> welded =
        runBlender(ZELKON_BLENDER_SCRIPT, faces, rounds, blenderAbsent, "welded");
    const std::map<std::string, std::vector<double>> unwelded =
        blenderAbsent ? welded : runBlender(ZELKON_BLENDER_SCRIPT, faces, rounds, blenderAbsent, "unwelded");
    const bool blenderRan = !blenderAbsent && !welded.empty() && !unwelded.empty();

    const Operation operations[] = {
        {"move", "move", "zelk.move(1, 2, 3)\n"},
        {"rotate", "rotate", "zelk.rotate(30, 0, 0, 1, false)\n"},
        {"scale", "scale", "zelk.scale(2, 2, 2)\n"},
    };
    const size_t count = sizeof operations / sizeof operations[0];

    // The first of each operation: a fresh process opens the file and runs it once.
    Timing first[count];
    bool built[count];
    for (size_t i = 0; i < count; ++i)
    {
        const Operation& op = operations[i];
        struct Figures
        {
            Timing timing;
            bool built = false;
        } figures;
        const bool ran = measureInChild(
            [&](Figures& out) {
                Model* model = openAndSelect(path);
                if (!model) return false;
                std::string error;
                const std::string probe = std::string("assert(type(zelk.") + op.function + ") == 'function')\n";
                out.built = runScript(script, probe, error) >= 0.0;
                if (!out.built) return true;
                CollectLists collect;
                model->getFltFile()->getHeader()->accept(collect);
                const std::vector<osg::Vec3d> original = coordinates(collect.lists);
                return timeOnce(model, script, op, collect, original, out.timing);
            },
            figures);
        built[i] = ran && figures.built;
        first[i] = ran ? figures.timing : Timing();
        if (!ran) built[i] = true; // a failure, not an absence: it fails the measurement below
    }

    Model* model = openAndSelect(path);
    if (!model)
    {
        std::printf("the database did not open\n");
        return 1;
    }
    Gui* gui = Gui::instance();
    CollectLists collect;
    model->getFltFile()->getHeader()->accept(collect);
    const std::vector<osg::Vec3d> original = coordinates(collect.lists);
    const unsigned selected = model->getSelectionSet()->getNumPrimitives();

    std::string error;
    const double overhead = runScript(script, "local x = 1\n", error);
    // This process's own first operation is timed by none of the rounds below.
    Timing warmUp;
    const bool warmed = !built[0] || timeOnce(model, script, operations[0], collect, original, warmUp);

    std::printf("faces: %ld (%s), selected %u, vertices %zu, %d rounds (medians)\n", faces, layoutName(layout),
                selected, original.size(), rounds);
    if (blenderAbsent) std::printf("blender: not found, its columns are left out\n");
    else if (!blenderRan) std::printf("blender: its run FAILED\n");
    std::printf("script run without a call: %.2f ms\n", overhead * 1000.0);
    std::printf("Blender's welded grid (w) and its unwelded quads (u); x: Blender / ours\n");
    std::printf("%-14s %9s %9s %9s %9s %9s %9s %8s %8s %8s %8s %8s\n", "", "ours s", "undo s", "w s", "w undo",
                "u s", "u undo", "x w", "undo x w", "x u", "undo x u", "grew MB");

    bool measured = warmed && selected == static_cast<unsigned>(faces) && overhead >= 0.0 &&
                    original.size() == 4u * static_cast<size_t>(faces) && (blenderAbsent || blenderRan);
    bool met = true;
    int timed = 0;
    std::vector<std::string> notBuilt;
    // One row: ours against both of Blender's; false when the target (2x the welded
    // grid) is missed.
    auto row = [&](const std::string& label, const std::string& peerName, const Timing& ours) {
        if (!blenderRan)
        {
            std::printf("%-14s %9.4f %9.4f %9s %9s %9s %9s %8s %8s %8s %8s %8.1f\n", label.c_str(), ours.took,
                        ours.back, "-", "-", "-", "-", "", "", "", "", ours.grewMb);
            return true;
        }
        const double w = peerFigure(welded, peerName), wu = peerFigure(welded, peerName + "-undo");
        const double u = peerFigure(unwelded, peerName), uu = peerFigure(unwelded, peerName + "-undo");
        if (w <= 0.0 || wu <= 0.0 || u <= 0.0 || uu <= 0.0)
        {
            std::printf("%-14s %9.4f %9.4f   Blender gave no figure\n", label.c_str(), ours.took, ours.back);
            measured = false;
            return false;
        }
        const bool ok = w / ours.took >= 2.0 && wu / ours.back >= 2.0;
        std::printf("%-14s %9.4f %9.4f %9.4f %9.4f %9.4f %9.4f %7.2fx %7.2fx %7.2fx %7.2fx %8.1f%s\n", label.c_str(),
                    ours.took, ours.back, w, wu, u, uu, w / ours.took, wu / ours.back, u / ours.took, uu / ours.back,
                    ours.grewMb, ok ? "" : "  (TARGET 2x MISSED)");
        return ok;
    };
    for (size_t i = 0; i < count; ++i)
    {
        const Operation& op = operations[i];
        if (!built[i])
        {
            std::printf("%s: not built\n", op.name);
            notBuilt.push_back(op.name);
            continue;
        }
        std::vector<double> done, undone, grew;
        bool ok = first[i].took >= 0.0;
        if (!ok) std::printf("%s: the first run FAILED\n", op.name);
        for (int round = 0; round < rounds && ok; ++round)
        {
            Timing timing;
            ok = timeOnce(model, script, op, collect, original, timing);
            done.push_back(timing.took);
            undone.push_back(timing.back);
            grew.push_back(timing.grewMb);
        }
        if (!ok)
        {
            measured = false;
            continue;
        }
        ++timed;
        Timing later;
        later.took = median(done);
        later.back = median(undone);
        later.grewMb = median(grew);
        met = row(std::string(op.name) + " first", std::string("first-") + op.name, first[i]) && met;
        met = row(std::string(op.name) + " later", op.name, later) && met;
    }
    if (!notBuilt.empty())
    {
        std::printf("left out of the verdict (not built):");
        for (const std::string& name : notBuilt) std::printf(" %s", name.c_str());
        std::printf("\n");
    }
    // Nothing timed is no measurement either.
    measured = measured && timed > 0;
    std::printf("%s\n", !measured        ? "MEASUREMENT FAILED"
                        : blenderAbsent ? "measured; no verdict without Blender"
                        : met           ? "target met (2x Blender's welded grid)"
                                        : "target missed");

    for (Model* open : std::vector<Model*>(gui->getModels())) delete open;
    Gui::destroy();
    std::remove(path.c_str());
    std::remove(texture.c_str());
    return measured && met ? 0 : 1;
}
