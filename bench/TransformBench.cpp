// Move, rotate and scale of every vertex of a large database, and their undo, as
// `zelk.move`, `zelk.rotate` and `zelk.scale` run them in the program (a document
// without a display, every face selected first), against Blender's bmesh operators
// on a grid of as many quads, in the same run. One row per operation; an operation
// whose script function the program does not have is reported as not built and
// left out of the verdict. Exits non-zero when a measurement failed or when an
// operation or its undo is not at least twice as fast as Blender's.
//
//   transform_bench [faces] [folder] [rounds]     262144 faces, 3 rounds unless given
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
    unsetenv("DISPLAY");
    const std::string path = dir + "/transform-bench.flt";
    const std::string texture = dir + "/bench.rgb";
    const std::string script = dir + "/transform-bench.lua";
    if (!inChild([&] {
            installQuietHooks();
            return writeQuadDatabase(path, faces);
        }))
        return 1;
    if (!osgDB::writeImageFile(*quadTexture(), texture)) return 1;

    // Blender first, in a process of its own, before this one holds the document.
    bool blenderAbsent = false;
    const std::map<std::string, std::vector<double>> blender = runBlender(ZELKON_BLENDER_SCRIPT, faces, rounds, blenderAbsent);

    Gui* gui = Gui::instance();
    gui->getScriptSession().setConsoleScript(true);
    gui->getDocuments().openCB(path, false);
    Model* model = gui->getCurrentModel();
    if (!model)
    {
        std::printf("the database did not open\n");
        return 1;
    }
    CollectLists collect;
    model->getFltFile()->getHeader()->accept(collect);
    const std::vector<osg::Vec3d> original = coordinates(collect.lists);
    model->getSelectionSet()->selectAll(POLYGON_MODE, true, false);
    const unsigned selected = model->getSelectionSet()->getNumPrimitives();

    std::string error;
    const double overhead = runScript(script, "local x = 1\n", error);

    std::printf("faces: %ld, selected %u, vertices %zu, %d rounds (medians)\n", faces, selected, original.size(),
                rounds);
    if (blenderAbsent) std::printf("blender: not found, its column is left out\n");
    else if (blender.empty()) std::printf("blender: its run FAILED\n");
    std::printf("script run without a call: %.2f ms\n", overhead * 1000.0);
    std::printf("%-8s %12s %12s %12s %12s %9s %9s\n", "", "ours s", "undo s", "blender s", "undo s", "x faster",
                "undo x");

    const Operation operations[] = {
        {"move", "move", "zelk.move(1, 2, 3)\n"},
        {"rotate", "rotate", "zelk.rotate(30, 0, 0, 1, false)\n"},
        {"scale", "scale", "zelk.scale(2, 2, 2)\n"},
    };
    bool measured = selected == static_cast<unsigned>(faces) && overhead >= 0.0 &&
                    original.size() == 4u * static_cast<size_t>(faces) && (blenderAbsent || !blender.empty());
    bool met = true;
    int timed = 0;
    std::vector<std::string> notBuilt;
    for (const Operation& op : operations)
    {
        const std::string probe = std::string("assert(type(zelk.") + op.function + ") == 'function')\n";
        if (runScript(script, probe, error) < 0.0)
        {
            std::printf("%s: not built\n", op.name);
            notBuilt.push_back(op.name);
            continue;
        }
        std::vector<double> done, undone;
        bool ok = true;
        for (int round = 0; round < rounds && ok; ++round)
        {
            CommandHistory& history = model->getCommandHistory();
            const size_t commands = history.getUndoList().size();
            const double took = runScript(script, op.call, error);
            const double changed = largestChange(original, coordinates(collect.lists));
            if (took < 0.0 || history.getUndoList().size() != commands + 1 || changed < 1e-3)
            {
                std::printf("%s: FAILED (%s; %zu commands recorded; largest change %g)\n", op.name,
                            took < 0.0 ? error.c_str() : "ran", history.getUndoList().size() - commands, changed);
                ok = false;
                break;
            }
            const Clock::time_point start = Clock::now();
            history.undo();
            const double back = seconds(start);
            const double left = largestChange(original, coordinates(collect.lists));
            if (left > 1e-9)
            {
                std::printf("%s: undo FAILED (a coordinate is %g off)\n", op.name, left);
                ok = false;
                break;
            }
            done.push_back(took);
            undone.push_back(back);
        }
        if (ok) ++timed;
        if (!ok)
        {
            measured = false;
            continue;
        }
        const double ours = median(done), oursUndo = median(undone);
        auto theirs = [&](const std::string& name) {
            auto found = blender.find(name);
            return found == blender.end() ? -1.0 : median(found->second);
        };
        const double peer = theirs(op.name), peerUndo = theirs(std::string(op.name) + "-undo");
        if (blender.empty())
        {
            std::printf("%-8s %12.4f %12.4f %12s %12s\n", op.name, ours, oursUndo, "-", "-");
            continue;
        }
        if (peer <= 0.0 || peerUndo <= 0.0)
        {
            std::printf("%-8s %12.4f %12.4f   Blender gave no figure\n", op.name, ours, oursUndo);
            measured = false;
            continue;
        }
        const double faster = peer / ours, fasterUndo = peerUndo / oursUndo;
        std::printf("%-8s %12.4f %12.4f %12.4f %12.4f %8.2fx %8.2fx%s\n", op.name, ours, oursUndo, peer, peerUndo,
                    faster, fasterUndo, faster >= 2.0 && fasterUndo >= 2.0 ? "" : "  (TARGET 2x MISSED)");
        met = met && faster >= 2.0 && fasterUndo >= 2.0;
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
                        : met           ? "target met (2x Blender)"
                                        : "target missed");

    for (Model* open : std::vector<Model*>(gui->getModels())) delete open;
    Gui::destroy();
    std::remove(path.c_str());
    std::remove(texture.c_str());
    return measured && met ? 0 : 1;
}
