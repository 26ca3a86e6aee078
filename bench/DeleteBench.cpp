// Deleting every face of a large database and the undo that brings them back, as
// `zelk.delete()` runs it in the program (a document without a display, every face
// selected first), against Blender's bmesh delete of as many quads in the same run, on
// its welded grid and on the same quads unwelded. The first delete of a fresh process
// (with its undo) is measured in a process of its own and reported apart from the
// median of the later rounds. Exits non-zero when a measurement failed or when a delete
// or an undo is not at least twice as fast as Blender's on the welded grid.
//
//   delete_bench [faces] [folder] [rounds] [small|large]
//                262144 faces, 3 rounds, the small layout unless given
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
#include <ctime>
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

/// The seconds of one delete and its undo, in wall time and in the thread's CPU time;
/// negative when they failed.
struct Times
{
    double done = -1.0, undone = -1.0;
    double doneCpu = -1.0, undoneCpu = -1.0;
};

double threadCpuSeconds()
{
    timespec now{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &now);
    return static_cast<double>(now.tv_sec) + 1e-9 * static_cast<double>(now.tv_nsec);
}

/// Selects every face of `model`, deletes them as a script does and undoes it; false,
/// with the reason printed, when something did not come out as it should.
bool deleteAndUndo(Model* model, const std::string& script, long faces, Times& times)
{
    const auto original = facesOf(model);
    model->getSelectionSet()->selectAll(POLYGON_MODE, true, false);
    if (model->getSelectionSet()->getNumPrimitives() != static_cast<unsigned>(faces))
    {
        std::printf("not every face is selected\n");
        return false;
    }
    CommandHistory& history = model->getCommandHistory();
    const size_t commands = history.getUndoList().size();
    std::string error;
    const double cpu = threadCpuSeconds();
    const double took = runScript(script, "zelk.delete()\n", error);
    const double tookCpu = threadCpuSeconds() - cpu;
    const size_t left = facesOf(model).size();
    if (took < 0.0 || history.getUndoList().size() != commands + 1 || left != 0)
    {
        std::printf("delete: FAILED (%s; %zu commands recorded; %zu faces left)\n", took < 0.0 ? error.c_str() : "ran",
                    history.getUndoList().size() - commands, left);
        return false;
    }
    const double undoCpu = threadCpuSeconds();
    const Clock::time_point start = Clock::now();
    history.undo();
    const double back = seconds(start);
    const double backCpu = threadCpuSeconds() - undoCpu;
    if (facesOf(model) != original)
    {
        std::printf("undo FAILED: the faces are not back at their places\n");
        return false;
    }
    times.done = took;
    times.undone = back;
    times.doneCpu = tookCpu;
    times.undoneCpu = backCpu;
    // The next round starts from a history without this step.
    history.clear();
    return true;
}

/// Opens `path` as a document without a display; null, with a message, when it did not open.
Model* openDocument(const std::string& path)
{
    Gui* gui = Gui::instance();
    gui->getScriptSession().setConsoleScript(true);
    gui->getDocuments().openCB(path, false);
    Model* model = gui->getCurrentModel();
    if (!model) std::printf("the database did not open\n");
    return model;
}

} // namespace

int main(int argc, char** argv)
{
    long faces = 0;
    std::string dir;
    int rounds = 0;
    QuadLayout layout = QuadLayout::SmallObjects;
    if (!readRoundsArguments(argc, argv, faces, dir, rounds, layout)) return 2;
    unsetenv("DISPLAY");
    const std::string path = dir + "/delete-bench.flt";
    const std::string texture = dir + "/bench.rgb";
    const std::string script = dir + "/delete-bench.lua";
    // The writer runs before the Gui installs its hooks: the child answers them quietly.
    if (!inChild([&] {
            installQuietHooks();
            return writeQuadDatabase(path, faces, QuadUvs::WholeTexture, layout);
        }))
        return 1;
    if (!osgDB::writeImageFile(*quadTexture(), texture)) return 1;

    // Blender first, in processes of its own, before this one holds the document; one
    // round more than ours, its first reported apart as ours is.
    bool blenderAbsent = false;
    const std::map<std::string, std::vector<double>> welded =
        runBlender(ZELKON_BLENDER_SCRIPT, faces, rounds + 1, blenderAbsent, "welded");
    const std::map<std::string, std::vector<double>> unwelded =
        blenderAbsent ? welded : runBlender(ZELKON_BLENDER_SCRIPT, faces, rounds + 1, blenderAbsent, "unwelded");

    // The first delete of a fresh process, just after the file opened, in a child.
    Times first;
    const bool firstMeasured = measureInChild(
        [&](Times& times) {
            Model* model = openDocument(path);
            return model && deleteAndUndo(model, script + ".first", faces, times);
        },
        first);

    Model* model = openDocument(path);
    if (!model) return 1;
    const size_t inTree = facesOf(model).size();
    std::printf("faces: %ld (%s layout), in the tree %zu, the first round and the median of %d more\n", faces,
                layoutName(layout), inTree, rounds);
    if (blenderAbsent) std::printf("blender: not found, its column is left out\n");
    else if (welded.empty() || unwelded.empty()) std::printf("blender: its run FAILED\n");

    bool measured = firstMeasured && inTree == static_cast<size_t>(faces) &&
                    (blenderAbsent || (!welded.empty() && !unwelded.empty()));
    // This process's own first round opens it as the child's did; only the later ones count.
    std::vector<double> done, undone, doneCpu, undoneCpu;
    for (int round = 0; round <= rounds && measured; ++round)
    {
        Times times;
        measured = deleteAndUndo(model, script, faces, times);
        if (measured && round > 0)
        {
            done.push_back(times.done);
            undone.push_back(times.undone);
            doneCpu.push_back(times.doneCpu);
            undoneCpu.push_back(times.undoneCpu);
        }
    }

    bool met = true;
    if (measured)
    {
        // Blender's first round, or the median of the later ones.
        auto theirs = [](const std::map<std::string, std::vector<double>>& runs, const std::string& name, bool firstOne) {
            auto found = runs.find(name);
            if (found == runs.end() || found->second.empty()) return -1.0;
            if (firstOne) return found->second.front();
            return median(std::vector<double>(found->second.begin() + 1, found->second.end()));
        };
        std::printf("%-14s %9s %9s %10s %9s %10s %9s %8s %8s\n", "", "ours s", "undo s", "welded s", "undo s",
                    "unwelded s", "undo s", "x welded", "undo x");
        auto row = [&](const char* name, double ours, double oursUndo, bool firstOne) {
            if (welded.empty())
            {
                std::printf("%-14s %9.4f %9.4f %10s %9s %10s %9s\n", name, ours, oursUndo, "-", "-", "-", "-");
                return;
            }
            const double peer = theirs(welded, "delete", firstOne), peerUndo = theirs(welded, "delete-undo", firstOne);
            const double loose = theirs(unwelded, "delete", firstOne),
                         looseUndo = theirs(unwelded, "delete-undo", firstOne);
            if (peer <= 0.0 || peerUndo <= 0.0 || loose <= 0.0 || looseUndo <= 0.0)
            {
                std::printf("%-14s %9.4f %9.4f   Blender gave no figure\n", name, ours, oursUndo);
                measured = false;
                return;
            }
            const double faster = peer / ours, fasterUndo = peerUndo / oursUndo;
            const bool held = faster >= 2.0 && fasterUndo >= 2.0;
            met = met && held;
            std::printf("%-14s %9.4f %9.4f %10.4f %9.4f %10.4f %9.4f %7.2fx %7.2fx%s\n", name, ours, oursUndo, peer,
                        peerUndo, loose, looseUndo, faster, fasterUndo, held ? "" : "  (TARGET 2x MISSED)");
            std::printf("%-14s %9s %9s %10s %9s %9.2fx %8.2fx  (against unwelded)\n", "", "", "", "", "", loose / ours,
                        looseUndo / oursUndo);
        };
        row("delete, first", first.done, first.undone, true);
        row("delete, later", median(done), median(undone), false);
        // Ours in the thread's CPU time, for comparing builds on a loaded host.
        std::printf("thread CPU s   %9s %9s\n", "ours", "undo");
        std::printf("  first        %9.4f %9.4f\n", first.doneCpu, first.undoneCpu);
        std::printf("  later        %9.4f %9.4f\n", median(doneCpu), median(undoneCpu));
    }
    std::printf("%s\n", !measured        ? "MEASUREMENT FAILED"
                        : blenderAbsent ? "measured; no verdict without Blender"
                        : met           ? "target met (2x Blender's welded grid)"
                                        : "target missed");

    Gui* gui = Gui::instance();
    for (Model* open : std::vector<Model*>(gui->getModels())) delete open;
    Gui::destroy();
    std::remove(path.c_str());
    std::remove(texture.c_str());
    return measured && met ? 0 : 1;
}
