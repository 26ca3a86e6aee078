// Smooth shading of every face of the large quad database (crease angle 180), and its
// undo, against Blender's shade smooth with split normals on a grid of as many quads in
// the same run: its welded grid (each vertex shared by up to four quads) and the same
// quads unwelded (four vertices each, as our file holds them).
//
//   shade_bench [faces] [folder] [rounds] [small|large]
//               262144 faces, 3 rounds, the small layout unless given (see QuadLayout)
//
// Ours runs two ways, every face selected: as the editor runs `zelk.shade(false, false)`
// (the command recorded with its undo lists, the display and the selection brought in
// step), then undone; and as a command-line script runs it (nothing recorded), each
// round on the database opened afresh, since that run is not undone. The first round
// of each is given apart from the median of the later ones. Exits non-zero when a
// measurement failed or when the editor's run or its undo (later rounds) is not at
// least twice as fast as Blender's on either grid.
// ZELKON_BENCH_NO_BLENDER=1 leaves Blender out (as when it is not installed).
// ZELKON_BENCH_PERF_CTL and ZELKON_BENCH_PERF_ACK (perf's control and ack fifos) with
// ZELKON_BENCH_PERF_WHAT=editor|undo|headless profile only that part of the later rounds:
// `perf record -g -D -1 --control=fifo:CTL,ACK shade_bench ...`
#include "PeerRuns.h"
#include "QuadDatabase.h"

#include <app/Gui.h>
#include <app/Model.h>

#include <selection/Selection.h>
#include <selection/SelectionSet.h>

#include <framework/CommandHistory.h>

#include <fltapi/FltFile.h>
#include <fltapi/PrimaryRecords.h>
#include <fltapi/VertexRecords.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <map>
#include <string>
#include <vector>

using namespace bench;

#ifndef ZELKON_BLENDER_SCRIPT
#define ZELKON_BLENDER_SCRIPT "bench/blender/shade_bench.py"
#endif

namespace {

const char* const CALL = "assert(zelk.shade(false, false))\n";

/// The median of the rounds after the first; the first when there is no other.
double laterMedian(const std::vector<double>& times)
{
    return times.size() > 1 ? median(std::vector<double>(times.begin() + 1, times.end())) : median(times);
}

/// Opens `path` as the current document without a display and selects every face.
Model* openAndSelect(const std::string& path)
{
    Gui* gui = Gui::instance();
    gui->getDocuments().openCB(path, false);
    Model* model = gui->getCurrentModel();
    if (model) model->getSelectionSet()->selectAll(POLYGON_MODE, true, false);
    return model;
}

void closeAll()
{
    for (Model* open : std::vector<Model*>(Gui::instance()->getModels())) delete open;
}

/// The editor's rounds: shade, then undo; false, with the failure printed, when a run
/// did not record its command or the undo did not take it back.
bool editorRounds(const std::string& path, const std::string& script, int rounds, std::vector<double>& done,
                  std::vector<double>& undone)
{
    Model* model = openAndSelect(path);
    if (!model) return false;
    CommandHistory& history = model->getCommandHistory();
    std::string error;
    for (int round = 0; round < rounds; ++round)
    {
        const size_t commands = history.getUndoList().size();
        if (round > 0) perfControl("editor", true);
        const double took = runScript(script, CALL, error);
        if (round > 0) perfControl("editor", false);
        if (took < 0.0 || history.getUndoList().size() != commands + 1)
        {
            std::printf("shade: FAILED (%s)\n", took < 0.0 ? error.c_str() : "no command recorded");
            return false;
        }
        if (round > 0) perfControl("undo", true);
        const Clock::time_point start = Clock::now();
        history.undo();
        const double back = seconds(start);
        if (round > 0) perfControl("undo", false);
        if (history.getUndoList().size() != commands)
        {
            std::printf("undo: FAILED\n");
            return false;
        }
        done.push_back(took);
        undone.push_back(back);
    }
    closeAll();
    return true;
}

/// The command-line script's rounds, each on the database opened afresh.
bool headlessRounds(const std::string& path, const std::string& script, int rounds, std::vector<double>& done)
{
    std::string error;
    for (int round = 0; round < rounds; ++round)
    {
        Model* model = openAndSelect(path);
        if (!model) return false;
        const size_t commands = model->getCommandHistory().getUndoList().size();
        if (round > 0) perfControl("headless", true);
        const double took = runScript(script, CALL, error, true);
        if (round > 0) perfControl("headless", false);
        const bool recorded = model->getCommandHistory().getUndoList().size() != commands;
        closeAll();
        if (took < 0.0 || recorded)
        {
            std::printf("headless shade: FAILED (%s)\n", took < 0.0 ? error.c_str() : "a command was recorded");
            return false;
        }
        done.push_back(took);
    }
    return true;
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
    const std::string path = dir + "/shade-bench.flt";
    const std::string script = dir + "/shade-bench.lua";
    // Blender first, in processes of its own, before this one holds the document.
    bool blenderAbsent = false;
    const std::map<std::string, std::vector<double>> welded =
        runBlender(ZELKON_BLENDER_SCRIPT, faces, rounds, blenderAbsent, "welded");
    const std::map<std::string, std::vector<double>> unwelded =
        blenderAbsent ? welded : runBlender(ZELKON_BLENDER_SCRIPT, faces, rounds, blenderAbsent, "unwelded");
    const bool blenderRan = !blenderAbsent && welded.count("shade") && unwelded.count("shade");

    Gui* gui = Gui::instance();
    gui->getScriptSession().setConsoleScript(true);
    if (!inChild([&] { return writeQuadDatabase(path, faces, QuadUvs::WholeTexture, layout); })) return 1;
    std::vector<double> done, undone, headless;
    bool measured = editorRounds(path, script, rounds, done, undone) && headlessRounds(path, script, rounds, headless);

    std::printf("faces: %ld (%s layout), smooth, crease angle 180, %d rounds (the first apart, medians of the others)\n",
                faces, layoutName(layout), rounds);
    if (blenderAbsent) std::printf("blender: not found, its columns are left out\n");
    else if (!blenderRan) std::printf("blender: its run FAILED\n");
    bool met = true;
    if (measured)
    {
        std::printf("%-10s %9s %9s\n", "", "later s", "first s");
        std::printf("%-10s %9.4f %9.4f\n", "editor", laterMedian(done), done.front());
        std::printf("%-10s %9.4f %9.4f\n", "undo", laterMedian(undone), undone.front());
        std::printf("%-10s %9.4f %9.4f\n", "headless", laterMedian(headless), headless.front());
        if (blenderRan)
        {
            const std::vector<double>& w = welded.at("shade");
            const std::vector<double>& u = unwelded.at("shade");
            std::printf("%-10s %9.4f %9.4f\n", "blender w", laterMedian(w), w.front());
            std::printf("%-10s %9.4f %9.4f\n", "blender u", laterMedian(u), u.front());
            const double slowest = std::min(laterMedian(w), laterMedian(u));
            std::printf("Blender / ours (welded, unwelded): editor %.2f %.2f, undo %.2f %.2f, headless %.2f %.2f "
                        "(target 2)\n",
                        laterMedian(w) / laterMedian(done), laterMedian(u) / laterMedian(done),
                        laterMedian(w) / laterMedian(undone), laterMedian(u) / laterMedian(undone),
                        laterMedian(w) / laterMedian(headless), laterMedian(u) / laterMedian(headless));
            met = slowest / laterMedian(done) >= 2.0 && slowest / laterMedian(undone) >= 2.0;
        }
        else if (!blenderAbsent)
            measured = false;
    }
    std::printf("%s\n", !measured       ? "MEASUREMENT FAILED"
                         : blenderAbsent ? "measured"
                         : met           ? "measured, target met"
                                         : "measured, TARGET MISSED");
    closeAll();
    Gui::destroy();
    std::remove(path.c_str());
    return measured ? (met ? 0 : 1) : 1;
}
