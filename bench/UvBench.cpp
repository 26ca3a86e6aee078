// The UV editor on the quads of display_bench, every face selected, their texture
// coordinates laid out as an unwrap lays them (each quad its own cell of a grid over
// the texture, not every quad over the whole of it): its frame while
// it shows all their texture coordinates, against a frame of an 800 x 600 viewport
// showing the same faces, in the same process; then frames while 10 000 of the
// coordinates are dragged, against the editor's still frames. Prints the medians and
// the ratios; fails when the editor's frame is slower than the viewport's, or a drag
// frame costs more than 1.2 times a still one. Needs an X display (xvfb-run).
//
//   uv_bench [faces] [folder]     262144 faces unless given
#include "BenchHooks.h"
#include "BenchPaneModel.h"
#include "BenchViewportScene.h"
#include "QuadDatabase.h"

#include <tools/ModifyUvTool.h>
#include <tools/ModifyUvViewport.h>

#include <selection/FaceSelection.h>
#include <selection/SelectionSet.h>

#include <viewport/Viewport.h>

#include <display/DisplaySync.h>

#include <palettes/TexturePalette.h>

#include <framework/ImageReader.h>
#include <framework/ToolHost.h>

#include <fltapi/FltFile.h>
#include <fltapi/PrimaryRecords.h>
#include <fltapi/RecordVisitor.h>

#include <FL/Fl.H>
#include <FL/Fl_Window.H>
#include <FL/gl.h>

#include <osg/Group>
#include <osgDB/WriteFile>

#include <cstdio>
#include <limits>
#include <string>
#include <vector>

using namespace bench;

namespace {

const int WIDTH = 800, HEIGHT = 600;
const size_t DRAGGED = 10000;

} // namespace

int main(int argc, char** argv)
{
    long faces = 0;
    std::string dir;
    if (!readArguments(argc, argv, faces, dir)) return 2;
    if (!haveDisplay(argv[0])) return 2;
    installBenchSelectionHooks();
    static zelktest::TestToolHost toolHost;
    zelk::installToolHost(&toolHost);
    const std::string self = argv[0];
    zelk::setForeignReaderProgram(self.substr(0, self.rfind('/') + 1) + "../app/zelkon-reader");
    const std::string path = dir + "/uv-bench.flt";
    const std::string texture = dir + "/bench.rgb";
    if (!inChild([&] { return writeQuadDatabase(path, faces, QuadUvs::GridCells); })) return 1;
    if (!osgDB::writeImageFile(*quadTexture(), texture)) return 1;

    osg::ref_ptr<fltapi::FltFile> db = new fltapi::FltFile;
    if (!db->read(path)) return 1;
    ViewportScene scene(db.get(), WIDTH, HEIGHT, "uv_bench");
    PaneModel* model = scene.model;
    Viewport* viewport = scene.viewport;
    CollectFaces collect;
    const unsigned selected = scene.selectEveryFace(collect);
    scene.showFromAbove();

    const int WARM_UP = 10, ROUNDS = 20, BATCH = 4;
    // The 3D viewport's frames of the selected faces.
    for (int i = 0; i < WARM_UP; ++i) frameOf(viewport);
    std::vector<double> frames3D;
    for (int i = 0; i < ROUNDS * BATCH; ++i) frames3D.push_back(frameOf(viewport));

    // The editor over the same faces, at the texture's size (8 x 8: 450 x 450).
    ModifyUvTool tool;
    tool.setModel(model);
    tool.setDecorationGroup(scene.decorations.get());
    if (!tool.canApply())
    {
        std::fprintf(stderr, "uv_bench: the editor refuses the selection\n");
        return 1;
    }
    tool.recordOnNextApply = true;
    tool.apply();
    ModifyUvViewport* view = tool.getView();
    if (!view)
    {
        std::fprintf(stderr, "uv_bench: the editor did not open\n");
        return 1;
    }
    // The bench's hooks answer as a script run: the window is shown here.
    if (!tool.getWindow()->shown()) tool.getWindow()->show();
    // The editor's frame alone: the 3D window waits behind it.
    scene.window.hide();
    for (int i = 0; i < 50; ++i) Fl::wait(0.01);
    for (int i = 0; i < WARM_UP; ++i) frameOf(view);
    std::vector<double> still;
    for (int i = 0; i < ROUNDS * BATCH; ++i) still.push_back(frameOf(view));

    // 10 000 coordinates selected in the view: the corners of the first 2 500 quads.
    UvSelection& uvs = view->getSelection();
    for (fltapi::FaceRecord* face : collect.list)
    {
        for (int i = 0; i < face->getNumVertices() && uvs.size() < DRAGGED; ++i)
        {
            osg::ref_ptr<FltVertex> v = new FltVertex;
            v->set(face->getVertexList(), i);
            uvs.insert(v);
        }
        if (uvs.size() >= DRAGGED) break;
    }
    view->updateSelectionBounds();
    tool.updateDisplay();
    for (int i = 0; i < WARM_UP; ++i) frameOf(view);
    // Still frames with the selection shown, then drag steps, in turns.
    std::vector<double> stillSelected, dragged;
    for (int round = 0; round < ROUNDS; ++round)
    {
        for (int i = 0; i < BATCH; ++i) stillSelected.push_back(frameOf(view));
        for (int i = 0; i < BATCH; ++i)
        {
            const Clock::time_point t = Clock::now();
            const float step = (round * BATCH + i) % 2 == 0 ? 0.001f : -0.001f;
            view->applyTransform(osg::Vec2f(step, step), osg::Vec2f(1, 1), 0);
            Fl::flush();
            view->make_current();
            glFinish();
            dragged.push_back(seconds(t) * 1000.0);
        }
    }
    const size_t dragCount = uvs.size();
    tool.closeWindow();
    view = nullptr;
    for (int i = 0; i < 5; ++i) Fl::wait(0.01);

    const double editorRatio = median(still) / median(frames3D);
    const double dragRatio = median(dragged) / median(stillSelected);
    std::printf("faces: %ld, selected %u, %d frames each\n", faces, selected, ROUNDS * BATCH);
    std::printf("3D viewport frame (%d x %d):   median %8.2f ms  mean %8.2f ms\n", WIDTH, HEIGHT, median(frames3D),
                mean(frames3D));
    std::printf("UV editor frame (450 x 450):   median %8.2f ms  mean %8.2f ms\n", median(still), mean(still));
    std::printf("ratio editor / viewport: %.3f x  %s\n", editorRatio,
                editorRatio <= 1.0 ? "(no slower)" : "(SLOWER)");
    std::printf("UV editor still frame, %zu selected: median %8.2f ms\n", dragCount, median(stillSelected));
    std::printf("UV editor drag step + frame:          median %8.2f ms  mean %8.2f ms\n", median(dragged),
                mean(dragged));
    std::printf("ratio drag / still: %.3f x  %s\n", dragRatio, dragRatio <= 1.2 ? "(within 1.2 x)" : "(OVER 1.2 x)");

    scene.dropViewport();
    std::remove(path.c_str());
    std::remove(texture.c_str());
    return selected == static_cast<unsigned>(faces) && dragCount == DRAGGED && editorRatio <= 1.0 && dragRatio <= 1.2
               ? 0
               : 1;
}
