// One subdivision iteration of every face of the large quad database, and its undo,
// as `zelk.subdivide(1)` runs it in the program (a document without a display, the
// header selected first): time and peak memory; against one level of Blender's
// Subdivision Surface modifier applied to the same quads in the same run.
//
//   subdivide_bench [faces] [folder] [rounds]     262144 faces, 3 rounds unless given
//
// The first round of each process is given apart from the median of the later ones.
// ZELKON_BENCH_NO_BLENDER=1 leaves Blender out (as when it is not installed);
// ZELKON_BENCH_CORNER_RECORDS=1 gives the new faces' corners vertex records of their
// own instead of the subdivision's vertex store.
// ZELKON_BENCH_PERF_CTL and ZELKON_BENCH_PERF_ACK (perf's control and ack fifos) with
// ZELKON_BENCH_PERF_WHAT=first|later profile those subdivisions alone (the script run,
// without its undo), under
// `perf record -g -D -1 --control=fifo:CTL,ACK subdivide_bench ...`.
#include "PeerRuns.h"
#include "QuadDatabase.h"

#include <app/Gui.h>
#include <app/Model.h>

#include <tools/mesh/SubdivideTool.h>

#include <selection/NodeSelections.h>
#include <selection/SelectionSet.h>

#include <framework/CommandHistory.h>

#include <fltapi/FltFile.h>
#include <fltapi/PrimaryRecords.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <map>
#include <string>
#include <vector>

using namespace bench;

#ifndef ZELKON_BLENDER_SCRIPT
#define ZELKON_BLENDER_SCRIPT "bench/blender/subdivide_bench.py"
#endif

namespace {

/// Switches `perf record --control=fifo:CTL,ACK -D -1` on for the rounds named by
/// ZELKON_BENCH_PERF_WHAT (see the header comment), off again after each.
void perfControl(const char* what, bool on)
{
    const char* ctl = std::getenv("ZELKON_BENCH_PERF_CTL");
    const char* ack = std::getenv("ZELKON_BENCH_PERF_ACK");
    const char* want = std::getenv("ZELKON_BENCH_PERF_WHAT");
    if (!ctl || !ack || !want || std::string(want) != what) return;
    FILE* c = std::fopen(ctl, "w");
    if (!c) return;
    std::fputs(on ? "enable\n" : "disable\n", c);
    std::fclose(c);
    FILE* a = std::fopen(ack, "r");
    if (!a) return;
    char buffer[16];
    if (!std::fgets(buffer, sizeof buffer, a)) buffer[0] = 0;
    std::fclose(a);
}

/// The median of the rounds after the first; the first when there is no other.
double laterMedian(const std::vector<double>& times)
{
    return times.size() > 1 ? median(std::vector<double>(times.begin() + 1, times.end())) : median(times);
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
    if (std::getenv("ZELKON_BENCH_CORNER_RECORDS")) subdivision::keepCornersInStore(false);
    // Blender first, in a process of its own, before this one holds the document.
    bool blenderAbsent = false;
    const std::map<std::string, std::vector<double>> blender =
        runBlender(ZELKON_BLENDER_SCRIPT, faces, rounds, blenderAbsent);
    const std::string path = dir + "/subdivide-bench.flt";
    const std::string script = dir + "/subdivide-bench.lua";
    // The program's hooks answer the writer too.
    Gui* gui = Gui::instance();
    gui->getScriptSession().setConsoleScript(true);
    if (!inChild([&] { return writeQuadDatabase(path, faces); })) return 1;
    gui->getDocuments().openCB(path, false);
    Model* model = gui->getCurrentModel();
    if (!model)
    {
        std::printf("the database did not open\n");
        return 1;
    }
    fltapi::HeaderRecord* header = model->getFltFile()->getHeader();
    {
        HeaderSelection::Records records;
        records.insert(header);
        HeaderSelection selection(model->getSync(), records);
        model->getSelectionSet()->setSelection(&selection, false);
    }
    const size_t before = header->findDescendants(5, false).size();
    std::printf("faces: %zu, one iteration, %d rounds (the first apart, medians of the others)\n", before, rounds);
    if (blenderAbsent) std::printf("blender: not found, its column is left out\n");
    else if (blender.count("subdivide") == 0) std::printf("blender: its run FAILED\n");
    CommandHistory& history = model->getCommandHistory();
    std::vector<double> done, undone;
    double peak = 0.0;
    bool measured = before == static_cast<size_t>(faces);
    std::string error;
    for (int round = 0; round < rounds && measured; ++round)
    {
        gui->getScriptSession().begin(true);
        resetPeak();
        const char* what = round == 0 ? "first" : "later";
        perfControl(what, true);
        const double took = runScript(script, "assert(zelk.subdivide(1))\n", error);
        perfControl(what, false);
        peak = std::max(peak, peakMb());
        const size_t after = header->findDescendants(5, false).size();
        if (took < 0.0 || after != 4 * before)
        {
            gui->getScriptSession().end();
            std::printf("subdivide: FAILED (%s; %zu faces after)\n", took < 0.0 ? error.c_str() : "ran", after);
            measured = false;
            break;
        }
        const Clock::time_point start = Clock::now();
        history.undo();
        const double back = seconds(start);
        gui->getScriptSession().end();
        if (header->findDescendants(5, false).size() != before)
        {
            std::printf("undo: FAILED\n");
            measured = false;
            break;
        }
        done.push_back(took);
        undone.push_back(back);
        // The selection comes back to the header for the next round.
        HeaderSelection::Records records;
        records.insert(header);
        HeaderSelection selection(model->getSync(), records);
        model->getSelectionSet()->setSelection(&selection, false);
    }
    bool met = true;
    if (measured)
    {
        std::printf("subdivide s %.4f (first %.4f), undo s %.4f (first %.4f), peak memory %.0f MB\n",
                    laterMedian(done), done.front(), laterMedian(undone), undone.front(), peak);
        if (!blenderAbsent && blender.count("subdivide"))
        {
            const std::vector<double>& theirs = blender.at("subdivide");
            const double ratio = laterMedian(theirs) / laterMedian(done);
            std::printf("blender: subdivision surface, one level, s %.4f (first %.4f)\n", laterMedian(theirs),
                        theirs.front());
            std::printf("ratio: Blender's time / ours %.2f (first rounds %.2f; target 2)\n", ratio,
                        theirs.front() / done.front());
            met = ratio >= 2.0;
        }
        else if (!blenderAbsent)
            measured = false;
    }
    std::printf("%s\n", !measured       ? "MEASUREMENT FAILED"
                         : blenderAbsent ? "measured"
                         : met           ? "measured, target met"
                                         : "measured, TARGET MISSED");

    for (Model* open : std::vector<Model*>(gui->getModels())) delete open;
    Gui::destroy();
    std::remove(path.c_str());
    std::remove(script.c_str());
    return measured ? (met ? 0 : 1) : 1;
}
