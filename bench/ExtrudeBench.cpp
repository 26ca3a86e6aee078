// Extrusion of 10 000 faces of the large quad database along their normals, and its
// undo, as `zelk.extrude` runs it in the program (a document without a display, the
// faces' group selected first), against Blender's bmesh extrusion of as many
// separate faces in the same run. Exits non-zero when a measurement failed or when
// the extrusion is not at least twice as fast as Blender's.
//
//   extrude_bench [faces] [folder] [rounds]     262144 faces, 3 rounds unless given
//
// ZELKON_BENCH_NO_BLENDER=1 leaves Blender out (as when it is not installed);
// ZELKON_BENCH_HEADLESS_ONLY=1 leaves out the rounds with the display (for profiles);
// ZELKON_BENCH_WALL_RECORDS=1 gives the walls' corners vertex records of their own, as
// before they were kept in the extrusion's vertex store (to compare the two).
#include "PeerRuns.h"
#include "QuadDatabase.h"

#include <app/Gui.h>
#include <app/Model.h>

#include <scripting/ScriptRunner.h>

#include <tools/ExtrudeTool.h>

#include <selection/NodeSelections.h>
#include <selection/Selection.h>
#include <selection/SelectionSet.h>

#include <framework/CommandHistory.h>

#include <fltapi/FltFile.h>
#include <fltapi/PrimaryRecords.h>

#include <osgDB/WriteFile>

#include <cstdio>
#include <cstdlib>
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

} // namespace

int main(int argc, char** argv)
{
    long faces = 0;
    std::string dir;
    if (!readArguments(argc > 3 ? 3 : argc, argv, faces, dir)) return 2;
    const int rounds = argc > 3 ? std::atoi(argv[3]) : 3;
    if (rounds < 1 || faces < extrudedFaces)
    {
        std::fprintf(stderr, "rounds must be at least 1 and faces at least %ld\n", extrudedFaces);
        return 2;
    }
    unsetenv("DISPLAY");
    if (std::getenv("ZELKON_BENCH_WALL_RECORDS")) extruding::keepWallsInStore(false);
    const std::string path = dir + "/extrude-bench.flt";
    const std::string texture = dir + "/bench.rgb";
    const std::string script = dir + "/extrude-bench.lua";
    if (!inChild([&] { return writeQuadDatabase(path, faces); })) return 1;
    if (!osgDB::writeImageFile(*quadTexture(), texture)) return 1;

    bool blenderAbsent = false;
    const std::map<std::string, std::vector<double>> blender = runBlender(ZELKON_BLENDER_SCRIPT, extrudedFaces, rounds, blenderAbsent);

    Gui* gui = Gui::instance();
    gui->getScriptSession().setConsoleScript(true);
    gui->getDocuments().openCB(path, false);
    Model* model = gui->getCurrentModel();
    if (!model)
    {
        std::printf("the database did not open\n");
        return 1;
    }
    fltapi::Record* first = model->getFltFile()->getHeader()->getFirstChildWithOpcode(2);
    auto* group = dynamic_cast<fltapi::GroupRecord*>(first);
    if (!group)
    {
        std::printf("the database has no group\n");
        return 1;
    }
    {
        GroupSelection::Records records;
        records.insert(group);
        GroupSelection selection(model->getSync(), records);
        model->getSelectionSet()->setSelection(&selection, false);
    }
    std::string error;
    const size_t before = facesBelow(group);

    std::printf("faces: %ld, extruded %ld (one group), %d rounds (medians)\n", faces, extrudedFaces, rounds);
    if (blenderAbsent) std::printf("blender: not found, its column is left out\n");
    else if (blender.empty()) std::printf("blender: its run FAILED\n");

    bool measured = before == static_cast<size_t>(extrudedFaces) && (blenderAbsent || !blender.empty());
    CommandHistory& history = model->getCommandHistory();
    // One round: the extrusion as a script of the editor runs it, then its undo; with
    // `quiet` as a command-line run does (the display is not kept in step).
    auto measure = [&](bool quiet, std::vector<double>& done, std::vector<double>& undone) {
        for (int round = 0; round < rounds && measured; ++round)
        {
            const size_t commands = history.getUndoList().size();
            if (quiet) gui->getScriptSession().begin(true);
            const double took = runScript(script, "assert(zelk.extrude(0, 1))\n", error);
            const size_t after = facesBelow(group);
            if (took < 0.0 || history.getUndoList().size() != commands + 1 || after != 5 * before)
            {
                if (quiet) gui->getScriptSession().end();
                std::printf("extrude: FAILED (%s; %zu faces after)\n", took < 0.0 ? error.c_str() : "ran", after);
                measured = false;
                break;
            }
            const Clock::time_point start = Clock::now();
            history.undo();
            const double back = seconds(start);
            if (quiet) gui->getScriptSession().end();
            if (facesBelow(group) != before)
            {
                std::printf("undo: FAILED\n");
                measured = false;
                break;
            }
            done.push_back(took);
            undone.push_back(back);
        }
    };
    std::vector<double> shown, shownUndo, headless, headlessUndo;
    if (!std::getenv("ZELKON_BENCH_HEADLESS_ONLY")) measure(false, shown, shownUndo);
    measure(true, headless, headlessUndo);
    bool met = true;
    if (measured)
    {
        auto theirs = [&](const std::string& name) {
            auto found = blender.find(name);
            return found == blender.end() ? -1.0 : median(found->second);
        };
        const double peer = theirs("extrude");
        std::printf("%-18s %10s %10s %10s %9s\n", "", "ours s", "undo s", "blender s", "x faster");
        auto row = [&](const char* name, const std::vector<double>& done, const std::vector<double>& undone,
                       bool verdict) {
            const double ours = median(done), oursUndo = median(undone);
            if (blender.empty())
            {
                std::printf("%-18s %10.4f %10.4f %10s\n", name, ours, oursUndo, "-");
                return;
            }
            if (peer <= 0.0)
            {
                std::printf("%s: Blender gave no figure\n", name);
                measured = false;
                return;
            }
            const double faster = peer / ours;
            if (verdict) met = faster >= 2.0;
            std::printf("%-18s %10.4f %10.4f %10.4f %8.2fx%s\n", name, ours, oursUndo, peer, faster,
                        !verdict ? "  (display kept in step: not in Blender's figure)"
                        : met    ? ""
                                 : "  (TARGET 2x MISSED)");
        };
        if (!shown.empty()) row("extrude, editor", shown, shownUndo, false);
        // bmesh keeps no display either: the verdict holds the headless run against it.
        row("extrude, headless", headless, headlessUndo, true);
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
