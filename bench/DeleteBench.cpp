// Deleting every face of a large database and the undo that brings them back, as
// `zelk.delete()` runs it in the program (a document without a display, every face
// selected first), against Blender's bmesh delete of as many quads in the same run.
// Exits non-zero when a measurement failed or when the delete or its undo is not at
// least twice as fast as Blender's.
//
//   delete_bench [faces] [folder] [rounds]     262144 faces, 3 rounds unless given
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

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <map>
#include <string>
#include <vector>

using namespace bench;

#ifndef ZELKON_BLENDER_SCRIPT
#define ZELKON_BLENDER_SCRIPT "bench/blender/delete_bench.py"
#endif

namespace {

/// The faces in the tree, in order, with their parents.
class CollectFaces : public fltapi::RecordVisitor
{
public:
    CollectFaces() : RecordVisitor(TRAVERSE_ALL) {}
    void apply(fltapi::FaceRecord& face) override { faces.emplace_back(face.getParent(), &face); }
    using fltapi::RecordVisitor::apply;
    std::vector<std::pair<fltapi::Record*, fltapi::Record*>> faces;
};

std::vector<std::pair<fltapi::Record*, fltapi::Record*>> facesOf(Model* model)
{
    CollectFaces collect;
    model->getFltFile()->getHeader()->accept(collect);
    return collect.faces;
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
    unsetenv("DISPLAY");
    const std::string path = dir + "/delete-bench.flt";
    const std::string texture = dir + "/bench.rgb";
    const std::string script = dir + "/delete-bench.lua";
    if (!inChild([&] { return writeQuadDatabase(path, faces); })) return 1;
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
    const auto original = facesOf(model);
    std::printf("faces: %ld, in the tree %zu, %d rounds (medians)\n", faces, original.size(), rounds);
    if (blenderAbsent) std::printf("blender: not found, its column is left out\n");
    else if (blender.empty()) std::printf("blender: its run FAILED\n");

    bool measured = original.size() == static_cast<size_t>(faces) && (blenderAbsent || !blender.empty());
    std::vector<double> done, undone;
    std::string error;
    for (int round = 0; round < rounds && measured; ++round)
    {
        model->getSelectionSet()->selectAll(POLYGON_MODE, true, false);
        if (model->getSelectionSet()->getNumPrimitives() != static_cast<unsigned>(faces))
        {
            std::printf("round %d: not every face is selected\n", round);
            measured = false;
            break;
        }
        CommandHistory& history = model->getCommandHistory();
        const size_t commands = history.getUndoList().size();
        const double took = runScript(script, "zelk.delete()\n", error);
        const size_t left = facesOf(model).size();
        if (took < 0.0 || history.getUndoList().size() != commands + 1 || left != 0)
        {
            std::printf("delete: FAILED (%s; %zu commands recorded; %zu faces left)\n",
                        took < 0.0 ? error.c_str() : "ran", history.getUndoList().size() - commands, left);
            measured = false;
            break;
        }
        const Clock::time_point start = Clock::now();
        history.undo();
        const double back = seconds(start);
        if (facesOf(model) != original)
        {
            std::printf("undo FAILED: the faces are not back at their places\n");
            measured = false;
            break;
        }
        done.push_back(took);
        undone.push_back(back);
        // The next round starts from a history without this step.
        model->getCommandHistory().clear();
    }

    bool met = true;
    if (measured)
    {
        const double ours = median(done), oursUndo = median(undone);
        std::printf("%-8s %12s %12s %12s %12s %9s %9s\n", "", "ours s", "undo s", "blender s", "undo s", "x faster",
                    "undo x");
        auto theirs = [&](const std::string& name) {
            auto found = blender.find(name);
            return found == blender.end() ? -1.0 : median(found->second);
        };
        const double peer = theirs("delete"), peerUndo = theirs("delete-undo");
        if (blender.empty())
            std::printf("%-8s %12.4f %12.4f %12s %12s\n", "delete", ours, oursUndo, "-", "-");
        else if (peer <= 0.0 || peerUndo <= 0.0)
        {
            std::printf("%-8s %12.4f %12.4f   Blender gave no figure\n", "delete", ours, oursUndo);
            measured = false;
        }
        else
        {
            const double faster = peer / ours, fasterUndo = peerUndo / oursUndo;
            met = faster >= 2.0 && fasterUndo >= 2.0;
            std::printf("%-8s %12.4f %12.4f %12.4f %12.4f %8.2fx %8.2fx%s\n", "delete", ours, oursUndo, peer, peerUndo,
                        faster, fasterUndo, met ? "" : "  (TARGET 2x MISSED)");
        }
    }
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
