// One subdivision iteration of every face of the large quad database, and its undo,
// as `zelk.subdivide(1)` runs it in the program (a document without a display, the
// header selected first): time and peak memory.
//
//   subdivide_bench [faces] [folder] [rounds]     262144 faces, 3 rounds unless given
#include "PeerRuns.h"
#include "QuadDatabase.h"

#include <app/Gui.h>
#include <app/Model.h>

#include <selection/NodeSelections.h>
#include <selection/SelectionSet.h>

#include <framework/CommandHistory.h>

#include <fltapi/FltFile.h>
#include <fltapi/PrimaryRecords.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

using namespace bench;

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
    std::printf("faces: %zu, one iteration, %d rounds (medians)\n", before, rounds);
    CommandHistory& history = model->getCommandHistory();
    std::vector<double> done, undone;
    double peak = 0.0;
    bool measured = before == static_cast<size_t>(faces);
    std::string error;
    for (int round = 0; round < rounds && measured; ++round)
    {
        gui->getScriptSession().begin(true);
        resetPeak();
        const double took = runScript(script, "assert(zelk.subdivide(1))\n", error);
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
    if (measured)
        std::printf("subdivide s %.4f, undo s %.4f, peak memory %.0f MB\n", median(done), median(undone), peak);
    std::printf("%s\n", measured ? "measured" : "MEASUREMENT FAILED");

    for (Model* open : std::vector<Model*>(gui->getModels())) delete open;
    Gui::destroy();
    std::remove(path.c_str());
    std::remove(script.c_str());
    return measured ? 0 : 1;
}
