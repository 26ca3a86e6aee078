// What a gizmo costs a frame: the quads of display_bench, every face selected (the
// highlight drawn), in an 800 x 600 viewport looking down on the whole database,
// with the move tool's gizmo shown and hidden in turn in the same process. Prints
// both frame times and their ratio; fails when a frame with the gizmo costs more
// than 1.05 times one without. Needs an X display (run under xvfb-run).
//
//   gizmo_bench [faces] [folder]     262144 faces unless given
#include "BenchHooks.h"
#include "BenchPaneModel.h"
#include "BenchViewportScene.h"
#include "QuadDatabase.h"

#include <gizmos/MoveGizmo.h>

#include <selection/FaceSelection.h>
#include <selection/SelectionSet.h>

#include <viewport/Viewport.h>

#include <display/DisplaySync.h>

#include <framework/CommandHistory.h>
#include <framework/CurrentEntriesBase.h>
#include <framework/ModelBase.h>
#include <framework/Tool.h>
#include <framework/base/Preferences.h>
#include <palettes/TexturePalette.h>

#include <fltapi/FltFile.h>
#include <fltapi/RecordVisitor.h>

#include <FL/Fl.H>
#include <FL/Fl_Group.H>
#include <FL/Fl_Window.H>
#include <FL/gl.h>

#include <osg/Group>
#include <osgDB/WriteFile>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <limits>
#include <string>
#include <vector>

using namespace bench;

namespace {

const int WIDTH = 800, HEIGHT = 600;

/// The move tool's stand-in: only its gizmo.
class GizmoTool : public Tool
{
public:
    GizmoTool() { gizmo = new MoveGizmo(this); }
    void apply() override {}
    Gizmo* getGizmo() const { return static_cast<Gizmo*>(gizmo.get()); }
};

} // namespace

int main(int argc, char** argv)
{
    long faces = 0;
    std::string dir;
    if (!readArguments(argc, argv, faces, dir)) return 2;
    if (!haveDisplay(argv[0])) return 2;
    installBenchSelectionHooks();
    const std::string path = dir + "/gizmo-bench.flt";
    const std::string texture = dir + "/bench.rgb";
    if (!inChild([&] { return writeQuadDatabase(path, faces); })) return 1;
    if (!osgDB::writeImageFile(*quadTexture(), texture)) return 1;

    osg::ref_ptr<fltapi::FltFile> db = new fltapi::FltFile;
    if (!db->read(path)) return 1;
    ViewportScene view(db.get(), WIDTH, HEIGHT, "gizmo_bench");
    PaneModel* model = view.model;
    Viewport* viewport = view.viewport;
    CollectFaces collect;
    const unsigned selected = view.selectEveryFace(collect);
    GizmoTool tool;
    tool.setModel(model);
    tool.setDecorationGroup(view.decorations.get());
    tool.selectionChanged();
    viewport->setTool(&tool);
    view.showFromAbove();

    Preferences* preferences = Preferences::instance();
    auto show = [&](bool on) {
        preferences->showGizmos = on;
        tool.getGizmo()->update();
    };
    auto frame = [&] { return frameOf(viewport); };
    // Shown and hidden in turn, in short batches, so that both meet the same busy
    // and quiet spells of a shared machine.
    const int WARM_UP = 10, ROUNDS = 30, BATCH = 4;
    for (bool on : {true, false})
    {
        show(on);
        for (int i = 0; i < WARM_UP; ++i) frame();
    }
    std::vector<double> with, without;
    for (int round = 0; round < ROUNDS; ++round)
        for (bool on : {round % 2 == 0, round % 2 != 0})
        {
            show(on);
            for (int i = 0; i < BATCH; ++i) (on ? with : without).push_back(frame());
        }
    show(true);
    const bool shown = tool.getGizmo()->getNodeMask() == 0xffffffu;

    const double ratio = median(with) / median(without);
    std::printf("faces: %ld, selected %u, %d frames of %d x %d each way\n", faces, selected, ROUNDS * BATCH,
                WIDTH, HEIGHT);
    std::printf("frame with the gizmo:     median %7.2f ms  mean %7.2f ms\n", median(with), mean(with));
    std::printf("frame without the gizmo:  median %7.2f ms  mean %7.2f ms\n", median(without), mean(without));
    std::printf("ratio (medians): %.3f x  %s\n", ratio, ratio <= 1.05 ? "(within 1.05 x)" : "(OVER 1.05 x)");

    viewport->setTool(nullptr);
    tool.getGizmo()->setSelectionList(nullptr);
    view.window.hide();
    view.dropViewport();
    std::remove(path.c_str());
    std::remove(texture.c_str());
    return shown && selected == static_cast<unsigned>(faces) && ratio <= 1.05 ? 0 : 1;
}
