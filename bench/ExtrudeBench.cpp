// Extrusion of 10 000 faces of the large quad database along their normals, and its
// undo, as `zelk.extrude` runs it in the program (a document without a display; with
// the small layout the faces' group selected first, with the large one the first
// 10 000 faces of the first group), against Blender's bmesh extrusion of as many
// separate faces of a grid of as many faces as ours in the same run, on its welded grid
// and on the same quads unwelded.
// First as a script of the editor runs it (the display kept in step), then as a
// command-line run does. The first extrusion of a fresh process (with its undo) is
// measured in a process of its own and reported apart from the median of the later
// rounds. Exits non-zero when a measurement failed or when an extrusion in the editor
// or an undo is not at least twice as fast as Blender's on the welded grid.
//
//   extrude_bench [faces] [folder] [rounds] [small|large]
//                 262144 faces, 3 rounds, the small layout unless given
//
// ZELKON_BENCH_NO_BLENDER=1 leaves Blender out (as when it is not installed);
// ZELKON_BENCH_HEADLESS_ONLY=1 leaves out the rounds with the display (for profiles);
// ZELKON_BENCH_WALL_RECORDS=1 gives the walls' corners vertex records of their own, as
// before they were kept in the extrusion's vertex store (to compare the two).
// ZELKON_BENCH_PERF_CTL and ZELKON_BENCH_PERF_ACK (perf's control and ack fifos) with
// ZELKON_BENCH_PERF_WHAT=editor-first|editor-later|headless-first|headless-later profile
// those extrusions alone (the script run, without its undo), under
// `perf record -g --call-graph=dwarf -D -1 --control=fifo:CTL,ACK extrude_bench ...`
// (bench/README.md, extrude_bench).
#include "PeerRuns.h"
#include "QuadDatabase.h"

#include <app/Gui.h>
#include <app/Model.h>

#include <scripting/ScriptRunner.h>

#include <tools/ExtrudeTool.h>

#include <selection/FaceSelection.h>
#include <selection/NodeSelections.h>
#include <selection/Selection.h>
#include <selection/SelectionSet.h>

#include <framework/CommandHistory.h>

#include <fltapi/FltFile.h>
#include <fltapi/PrimaryRecords.h>
#include <fltapi/RecordVisitor.h>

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
#define ZELKON_BLENDER_SCRIPT "bench/blender/extrude_bench.py"
#endif

namespace {

/// The faces of the extrusion: one group of the database (40 objects of 250 quads).
const long extrudedFaces = facesPerObject * objectsPerGroup;

size_t facesBelow(fltapi::PrimNodeRecord* node)
{
    size_t n = 0;
    for (const auto& child : node->getChildren())
    {
        if (child->getOpcode() == fltapi::FaceRecord::OPCODE) ++n;
        else if (fltapi::PrimNodeRecord* sub = child->asPrimNode()) n += facesBelow(sub);
    }
    return n;
}

/// The first `count` faces below `node`, in order.
class FirstFaces : public fltapi::RecordVisitor
{
public:
    explicit FirstFaces(size_t count) : RecordVisitor(TRAVERSE_ALL), _count(count) {}
    void apply(fltapi::FaceRecord& face) override
    {
        if (faces.size() < _count) faces.insert(faces.end(), &face);
    }
    using fltapi::RecordVisitor::apply;
    FaceSelection::Records faces;

private:
    size_t _count;
};

/// The seconds of one extrusion and its undo, in wall time and in the thread's CPU
/// time (which the other processes of a shared host move less).
struct Times
{
    double done = -1.0, undone = -1.0;
    double doneCpu = -1.0, undoneCpu = -1.0;
};

const char* perfWhat = "";

double threadCpuSeconds()
{
    timespec now{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &now);
    return static_cast<double>(now.tv_sec) + 1e-9 * static_cast<double>(now.tv_nsec);
}

/// A document of the bench's file with the extruded faces selected.
struct Document
{
    Model* model = nullptr;
    fltapi::GroupRecord* group = nullptr;
    size_t before = 0;

    bool open(const std::string& path, QuadLayout layout)
    {
        Gui* gui = Gui::instance();
        gui->getScriptSession().setConsoleScript(true);
        gui->getDocuments().openCB(path, false);
        model = gui->getCurrentModel();
        if (!model)
        {
            std::printf("the database did not open\n");
            return false;
        }
        group = dynamic_cast<fltapi::GroupRecord*>(model->getFltFile()->getHeader()->getFirstChildWithOpcode(2));
        if (!group)
        {
            std::printf("the database has no group\n");
            return false;
        }
        if (layout == QuadLayout::SmallObjects)
        {
            GroupSelection::Records records;
            records.insert(group);
            GroupSelection selection(model->getSync(), records);
            model->getSelectionSet()->setSelection(&selection, false);
        }
        else
        {
            FirstFaces first(static_cast<size_t>(extrudedFaces));
            group->accept(first);
            FaceSelection selection(model->getSync(), first.faces);
            model->getSelectionSet()->setSelection(&selection, false);
        }
        before = facesBelow(group);
        return true;
    }

    /// One extrusion as a script of the editor runs it, then its undo; with `quiet` as a
    /// command-line run does (the display is not kept in step). False, with the reason
    /// printed, when the faces did not come out as they should.
    bool extrudeAndUndo(bool quiet, const std::string& script, Times& times)
    {
        Gui* gui = Gui::instance();
        CommandHistory& history = model->getCommandHistory();
        const size_t commands = history.getUndoList().size();
        std::string error;
        if (quiet) gui->getScriptSession().begin(true);
        perfControl(perfWhat, true);
        const double cpu = threadCpuSeconds();
        const double took = runScript(script, "assert(zelk.extrude(0, 1))\n", error);
        const double tookCpu = threadCpuSeconds() - cpu;
        perfControl(perfWhat, false);
        const size_t after = facesBelow(group);
        if (took < 0.0 || history.getUndoList().size() != commands + 1 ||
            after != before + 4 * static_cast<size_t>(extrudedFaces))
        {
            if (quiet) gui->getScriptSession().end();
            std::printf("extrude: FAILED (%s; %zu faces after)\n", took < 0.0 ? error.c_str() : "ran", after);
            return false;
        }
        const Clock::time_point start = Clock::now();
        const double undoCpu = threadCpuSeconds();
        history.undo();
        const double back = seconds(start);
        const double backCpu = threadCpuSeconds() - undoCpu;
        if (quiet) gui->getScriptSession().end();
        if (facesBelow(group) != before)
        {
            std::printf("undo: FAILED\n");
            return false;
        }
        times.done = took;
        times.undone = back;
        times.doneCpu = tookCpu;
        times.undoneCpu = backCpu;
        return true;
    }
};

} // namespace

int main(int argc, char** argv)
{
    long faces = 0;
    std::string dir;
    if (!readArguments(argc > 3 ? 3 : argc, argv, faces, dir)) return 2;
    const int rounds = argc > 3 ? std::atoi(argv[3]) : 3;
    QuadLayout layout = QuadLayout::SmallObjects;
    if (rounds < 1 || faces < extrudedFaces || !layoutNamed(argc > 4 ? argv[4] : "", layout))
    {
        std::fprintf(stderr, "rounds must be at least 1, faces at least %ld and the layout small or large\n",
                     extrudedFaces);
        return 2;
    }
    unsetenv("DISPLAY");
    if (std::getenv("ZELKON_BENCH_WALL_RECORDS")) extruding::keepWallsInStore(false);
    const bool headlessOnly = std::getenv("ZELKON_BENCH_HEADLESS_ONLY") != nullptr;
    const std::string path = dir + "/extrude-bench.flt";
    const std::string texture = dir + "/bench.rgb";
    const std::string script = dir + "/extrude-bench.lua";
    // The writer runs before the Gui installs its hooks: the child answers them quietly.
    if (!inChild([&] {
            installQuietHooks();
            return writeQuadDatabase(path, faces, QuadUvs::WholeTexture, layout);
        }))
        return 1;
    if (!osgDB::writeImageFile(*quadTexture(), texture)) return 1;

    // Blender in processes of its own, one round more than ours: its first is reported apart.
    bool blenderAbsent = false;
    const std::map<std::string, std::vector<double>> welded =
        runBlender(ZELKON_BLENDER_SCRIPT, faces, rounds + 1, blenderAbsent, "welded", std::to_string(extrudedFaces));
    const std::map<std::string, std::vector<double>> unwelded =
        blenderAbsent ? welded : runBlender(ZELKON_BLENDER_SCRIPT, faces, rounds + 1, blenderAbsent, "unwelded",
                                                  std::to_string(extrudedFaces));

    // The first extrusion of a fresh process, just after the file opened, in a child each way.
    Times firstShown, firstHeadless;
    auto firstIn = [&](bool quiet, Times& times) {
        return measureInChild(
            [&](Times& out) {
                Document document;
                perfWhat = quiet ? "headless-first" : "editor-first";
                return document.open(path, layout) && document.extrudeAndUndo(quiet, script + ".first", out);
            },
            times);
    };
    bool measured = (headlessOnly || firstIn(false, firstShown)) && firstIn(true, firstHeadless);

    Document document;
    if (!document.open(path, layout)) return 1;
    std::printf("faces: %ld (%s layout), extruded %ld, the first round and the median of %d more\n", faces,
                layoutName(layout), extrudedFaces, rounds);
    if (blenderAbsent) std::printf("blender: not found, its column is left out\n");
    else if (welded.empty() || unwelded.empty()) std::printf("blender: its run FAILED\n");

    measured = measured && document.before >= static_cast<size_t>(extrudedFaces) &&
               (blenderAbsent || (!welded.empty() && !unwelded.empty()));
    // This process's first round opens it as the child's did; only the later ones count.
    auto measure = [&](bool quiet, std::vector<double>& done, std::vector<double>& undone, std::vector<double>& doneCpu,
                       std::vector<double>& undoneCpu) {
        for (int round = 0; round <= rounds && measured; ++round)
        {
            Times times;
            perfWhat = round == 0 ? "" : quiet ? "headless-later" : "editor-later";
            measured = document.extrudeAndUndo(quiet, script, times);
            if (measured && round > 0)
            {
                done.push_back(times.done);
                undone.push_back(times.undone);
                doneCpu.push_back(times.doneCpu);
                undoneCpu.push_back(times.undoneCpu);
            }
        }
    };
    std::vector<double> shown, shownUndo, headless, headlessUndo;
    std::vector<double> shownCpu, shownUndoCpu, headlessCpu, headlessUndoCpu;
    if (!headlessOnly) measure(false, shown, shownUndo, shownCpu, shownUndoCpu);
    measure(true, headless, headlessUndo, headlessCpu, headlessUndoCpu);
    bool met = true;
    if (measured)
    {
        auto theirs = [](const std::map<std::string, std::vector<double>>& runs, const std::string& name, bool firstOne) {
            auto found = runs.find(name);
            if (found == runs.end() || found->second.empty()) return -1.0;
            if (firstOne) return found->second.front();
            return median(std::vector<double>(found->second.begin() + 1, found->second.end()));
        };
        std::printf("%-17s %9s %9s %10s %9s %10s %9s %8s %8s\n", "", "ours s", "undo s", "welded s", "undo s",
                    "unwelded s", "undo s", "x welded", "undo x");
        // bmesh keeps no display: the verdict holds the editor's run (display kept in step) against it.
        auto row = [&](const char* name, double ours, double oursUndo, bool firstOne, bool verdict) {
            if (welded.empty())
            {
                std::printf("%-17s %9.4f %9.4f %10s %9s %10s %9s\n", name, ours, oursUndo, "-", "-", "-", "-");
                return;
            }
            const double peer = theirs(welded, "extrude", firstOne), peerUndo = theirs(welded, "extrude-undo", firstOne);
            const double loose = theirs(unwelded, "extrude", firstOne),
                         looseUndo = theirs(unwelded, "extrude-undo", firstOne);
            if (peer <= 0.0 || peerUndo <= 0.0 || loose <= 0.0 || looseUndo <= 0.0)
            {
                std::printf("%s: Blender gave no figure\n", name);
                measured = false;
                return;
            }
            const double faster = peer / ours, fasterUndo = peerUndo / oursUndo;
            const bool held = faster >= 2.0 && fasterUndo >= 2.0;
            if (verdict) met = met && held;
            std::printf("%-17s %9.4f %9.4f %10.4f %9.4f %10.4f %9.4f %7.2fx %7.2fx%s\n", name, ours, oursUndo, peer,
                        peerUndo, loose, looseUndo, faster, fasterUndo,
                        held || !verdict ? "" : "  (TARGET 2x MISSED)");
            std::printf("%-17s %9s %9s %10s %9s %9.2fx %8.2fx  (against unwelded)\n", "", "", "", "", "", loose / ours,
                        looseUndo / oursUndo);
        };
        if (!headlessOnly)
        {
            row("editor, first", firstShown.done, firstShown.undone, true, true);
            row("editor, later", median(shown), median(shownUndo), false, true);
        }
        row("headless, first", firstHeadless.done, firstHeadless.undone, true, headlessOnly);
        row("headless, later", median(headless), median(headlessUndo), false, headlessOnly);
        // Ours in the thread's CPU time, for comparing builds on a loaded host.
        std::printf("thread CPU s      %9s %9s\n", "ours", "undo");
        if (!headlessOnly)
        {
            std::printf("  editor, first   %9.4f %9.4f\n", firstShown.doneCpu, firstShown.undoneCpu);
            std::printf("  editor, later   %9.4f %9.4f\n", median(shownCpu), median(shownUndoCpu));
        }
        std::printf("  headless, first %9.4f %9.4f\n", firstHeadless.doneCpu, firstHeadless.undoneCpu);
        std::printf("  headless, later %9.4f %9.4f\n", median(headlessCpu), median(headlessUndoCpu));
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
