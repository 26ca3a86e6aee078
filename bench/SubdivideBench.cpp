// One subdivision iteration of every face of the large quad database, and its undo,
// as the editor runs `zelk.subdivide(1)` (a document without a window, the header
// selected first, the command recorded with its snapshot, the selection and display
// brought in step), and as a command-line script runs it (nothing recorded; each round
// on the database opened afresh): time and peak memory (the process's resident
// high-water mark over the round); against one level of Blender's Subdivision Surface
// modifier applied to the same quads in the same run, its time and peak memory.
//
//   subdivide_bench [faces] [folder] [rounds] [small|large]
//                   262144 faces, 3 rounds, the small layout unless given
//
// Both layouts hold the same quads at the same places (Blender's mesh is the same for
// both): the small one in objects of 250 quads, the large one in 8 objects of an eighth
// of the quads each, every vertex with a normal.
// The first round of each process is given apart from the median of the later ones.
// ZELKON_BENCH_NO_BLENDER=1 leaves Blender out (as when it is not installed);
// ZELKON_BENCH_CORNER_RECORDS=1 gives the new faces' corners vertex records of their
// own instead of the subdivision's vertex store. ZELKON_BENCH_PAGES=1 tells each round's
// resident and huge-page memory, page faults and record arena bytes.
// ZELKON_BENCH_PERF_CTL and ZELKON_BENCH_PERF_ACK (perf's control and ack fifos) with
// ZELKON_BENCH_PERF_WHAT=first|later profile only the first round or the later ones:
// `perf record -g -D -1 --control=fifo:CTL,ACK subdivide_bench ...`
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
#include <fltapi/RecordArena.h>

#include <sys/resource.h>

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

/// The median of the rounds after the first; the first when there is no other.
double laterMedian(const std::vector<double>& times)
{
    return times.size() > 1 ? median(std::vector<double>(times.begin() + 1, times.end())) : median(times);
}


/// What the process's pages are at a moment: its resident and huge-page bytes, its
/// page faults so far and the record arena's mapped bytes (ZELKON_BENCH_PAGES=1).
struct Pages
{
    long rssKb = 0, hugeKb = 0, faults = 0;
    size_t arenaBytes = 0;

    static Pages now()
    {
        Pages pages;
        if (FILE* f = std::fopen("/proc/self/smaps_rollup", "r"))
        {
            char line[256];
            while (std::fgets(line, sizeof line, f))
            {
                long kb = 0;
                if (std::sscanf(line, "Rss: %ld kB", &kb) == 1) pages.rssKb = kb;
                else if (std::sscanf(line, "AnonHugePages: %ld kB", &kb) == 1) pages.hugeKb = kb;
            }
            std::fclose(f);
        }
        rusage usage{};
        getrusage(RUSAGE_SELF, &usage);
        pages.faults = usage.ru_minflt;
        pages.arenaBytes = fltapi::RecordArena::getMappedBytes();
        return pages;
    }
};

void reportPages(const std::string& what, const Pages& before, const Pages& after)
{
    std::printf("%s pages: resident %ld -> %ld MB, huge %ld -> %ld MB, faults %ld, arena %zu -> %zu MB\n",
                what.c_str(), before.rssKb >> 10, after.rssKb >> 10, before.hugeKb >> 10, after.hugeKb >> 10,
                after.faults - before.faults, before.arenaBytes >> 20, after.arenaBytes >> 20);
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
    if (!inChild([&] { return writeQuadDatabase(path, faces, QuadUvs::WholeTexture, layout); })) return 1;
    const bool showPages = std::getenv("ZELKON_BENCH_PAGES") != nullptr;
    const Pages beforeOpen = showPages ? Pages::now() : Pages();
    if (showPages) resetPeak();
    gui->getDocuments().openCB(path, false);
    if (showPages)
    {
        reportPages("open", beforeOpen, Pages::now());
        std::printf("open: peak memory %.0f MB\n", peakMb());
    }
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
    std::printf("faces: %zu (%s layout), one iteration, %d rounds (the first apart, medians of the others)\n", before,
                layoutName(layout), rounds);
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
        const Pages pagesBefore = showPages ? Pages::now() : Pages();
        perfControl(round == 0 ? "first" : "later", true);
        const double took = runScript(script, "assert(zelk.subdivide(1))\n", error);
        perfControl(round == 0 ? "first" : "later", false);
        if (showPages)
        {
            reportPages("round " + std::to_string(round + 1), pagesBefore, Pages::now());
            std::printf("round %d: peak memory %.0f MB\n", round + 1, peakMb());
        }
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
    const double heldMb = residentMb();
    // The command-line script's rounds, each on the database opened afresh.
    std::vector<double> headless;
    double headlessPeak = 0.0;
    for (int round = 0; round < rounds && measured; ++round)
    {
        for (Model* open : std::vector<Model*>(gui->getModels())) delete open;
        gui->getDocuments().openCB(path, false);
        Model* fresh = gui->getCurrentModel();
        if (!fresh) break;
        fltapi::HeaderRecord* top = fresh->getFltFile()->getHeader();
        HeaderSelection::Records records;
        records.insert(top);
        HeaderSelection selection(fresh->getSync(), records);
        fresh->getSelectionSet()->setSelection(&selection, false);
        resetPeak();
        const double took = runScript(script, "assert(zelk.subdivide(1))\n", error, true);
        headlessPeak = std::max(headlessPeak, peakMb());
        if (took < 0.0 || top->findDescendants(5, false).size() != 4 * before ||
            !fresh->getCommandHistory().getUndoList().empty())
        {
            std::printf("headless subdivide: FAILED (%s)\n", took < 0.0 ? error.c_str() : "ran");
            measured = false;
            break;
        }
        headless.push_back(took);
    }
    bool met = true;
    if (measured)
    {
        std::printf("%-10s %9s %9s %9s %9s %9s\n", "", "later s", "first s", "undo s", "first", "peak MB");
        std::printf("%-10s %9.4f %9.4f %9.4f %9.4f %9.0f  (%.0f MB held after the rounds)\n", "editor",
                    laterMedian(done), done.front(), laterMedian(undone), undone.front(), peak, heldMb);
        std::printf("%-10s %9.4f %9.4f %9s %9s %9.0f\n", "headless", laterMedian(headless), headless.front(), "",
                    "", headlessPeak);
        if (!blenderAbsent && blender.count("subdivide"))
        {
            const std::vector<double>& theirs = blender.at("subdivide");
            double theirPeak = 0.0;
            if (blender.count("peak-mb"))
                for (double mb : blender.at("peak-mb")) theirPeak = std::max(theirPeak, mb);
            std::printf("%-10s %9.4f %9.4f %9s %9s %9.0f\n", "blender", laterMedian(theirs), theirs.front(), "", "",
                        theirPeak);
            const double ratio = laterMedian(theirs) / laterMedian(done);
            const double undoRatio = laterMedian(theirs) / laterMedian(undone);
            std::printf("Blender / ours: editor %.2f (first rounds %.2f), undo %.2f, headless %.2f; peak ours / "
                        "Blender's: editor %.2f, headless %.2f (targets 2, 2, -, 1)\n",
                        ratio, theirs.front() / done.front(), undoRatio, laterMedian(theirs) / laterMedian(headless),
                        peak / theirPeak, headlessPeak / theirPeak);
            met = ratio >= 2.0 && undoRatio >= 2.0 && peak <= theirPeak;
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
