// Drawing a large database in a viewport: generates the quads of display_bench, then
// times frames of an 800 x 600 viewport showing its display graph, solid (the faces
// alone) and scribed (the pane's default: the faces, then their outlines), against
// OpenSceneGraph's own viewer drawing the scene its OpenFlight reader loads from the
// same file, all looking down on the whole database with the same camera. Needs an
// X display (run under xvfb-run).
//
//   viewport_bench [faces] [folder] [frames]     262144 faces and 200 frames unless given
#include "QuadDatabase"

#include <display/Sync>
#include <viewport/Viewport>

#include <framework/CommandHistory>
#include <framework/ModelBase>
#include <palettes/TexturePalette>

#include <fltapi/FltFile>

#include <FL/Fl.H>
#include <FL/Fl_Group.H>
#include <FL/Fl_Window.H>
#include <FL/gl.h>

#include <osg/Group>
#include <osgDB/ReadFile>
#include <osgDB/WriteFile>
#include <osgViewer/Viewer>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <string>
#include <vector>

using namespace bench;

namespace {

const int WIDTH = 800, HEIGHT = 600;

/// The document of the viewport: its database, history and pane.
class BenchModel : public Fl_Group, public ModelBase
{
public:
    BenchModel(fltapi::FltFile* db) : Fl_Group(0, 0, WIDTH, HEIGHT), file(db) { history.setOwner(this); }
    ~BenchModel() override { history.clear(); }
    CommandHistory& getCommandHistory() override { return history; }
    Tool* getTool() const override { return nullptr; }
    fltapi::FltFile* getFltFile() const override { return file.get(); }
    void redrawViewports() override
    {
        for (int i = 0; i < children(); ++i) child(i)->redraw();
    }

    osg::ref_ptr<fltapi::FltFile> file;
    CommandHistory history;
};

/// What a child process measured: the median and mean frame times (ms) and the
/// camera it used, for the other to use the same.
struct Figures
{
    double median = 0, mean = 0;
    /// CPU time of the whole process (every renderer thread) per counted frame, ms.
    double cpu = 0;
    double view[16] = {}, projection[16] = {};
};

double processCpuMs()
{
    timespec t{};
    clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &t);
    return t.tv_sec * 1000.0 + t.tv_nsec / 1e6;
}

void summarise(std::vector<double>& times, Figures& out)
{
    std::sort(times.begin(), times.end());
    out.median = times[times.size() / 2];
    double sum = 0;
    for (double t : times) sum += t;
    out.mean = sum / times.size();
}

/// Appearances of the pane (its menu's data): scribed draws the faces and then their
/// outlines over them; solid draws the faces alone, the picture of the other viewer.
const int SCRIBED = 1, SOLID = 2;

bool ours(const std::string& path, int frames, int appearance, Figures& out)
{
    osg::ref_ptr<fltapi::FltFile> db = new fltapi::FltFile;
    if (!db->read(path)) return false;
    db->readExternals();
    Fl_Window window(WIDTH, HEIGHT, "viewport_bench");
    auto* model = new BenchModel(db.get());
    auto* viewport = new Viewport(0, 0, WIDTH, HEIGHT);
    model->end();
    window.end();
    TexturePalette textures(model);
    Sync sync;
    sync.setModel(model);
    sync.setPalettes(&textures, nullptr);
    osg::ref_ptr<osg::Group> root = new osg::Group;
    sync.setRootNode(root.get());
    sync.setRootRecord(db->getHeader());
    sync.updateRecord(db->getHeader(), true, true);
    db->setLoading(false);
    osg::ref_ptr<osg::Group> scene = new osg::Group;
    viewport->setSceneData(scene.get());
    viewport->setModelNode(root.get());
    viewport->setSync(&sync);
    viewport->setNodeMask(1);
    osg::Vec3f down(0, 0, -1);
    viewport->setViewDirection(down, osg::Vec3f(0, 1, 0));
    viewport->fitInView();
    viewport->setAppearance(appearance);
    window.show();
    for (int i = 0; i < 50; ++i) Fl::wait(0.01);
    std::vector<double> times;
    double cpuStart = 0;
    for (int i = 0; i < frames + 10; ++i)
    {
        const Clock::time_point t = Clock::now();
        viewport->redraw();
        Fl::flush();
        viewport->make_current();
        glFinish();
        if (i >= 10) times.push_back(seconds(t) * 1000.0);
        if (i == 9) cpuStart = processCpuMs();
    }
    out.cpu = (processCpuMs() - cpuStart) / frames;
    summarise(times, out);
    const osg::Matrixd view = viewport->getManipulator()->getInverseMatrix();
    const osg::Matrixd projection = viewport->getSceneView()->getProjectionMatrix();
    std::copy(view.ptr(), view.ptr() + 16, out.view);
    std::copy(projection.ptr(), projection.ptr() + 16, out.projection);
    window.hide();
    // The viewport goes before the synchroniser it is registered with.
    model->remove(viewport);
    delete viewport;
    return true;
}

bool theirs(const std::string& path, int frames, Figures& out)
{
    osg::ref_ptr<osg::Node> node = osgDB::readNodeFile(path);
    if (!node.valid()) return false;
    osgViewer::Viewer viewer;
    viewer.setThreadingModel(osgViewer::Viewer::SingleThreaded);
    viewer.setUpViewInWindow(0, 0, WIDTH, HEIGHT);
    viewer.setSceneData(node.get());
    viewer.getCamera()->setProjectionMatrix(osg::Matrixd(out.projection));
    viewer.getCamera()->setViewMatrix(osg::Matrixd(out.view));
    viewer.getCamera()->setComputeNearFarMode(osg::CullSettings::COMPUTE_NEAR_FAR_USING_BOUNDING_VOLUMES);
    viewer.realize();
    std::vector<osg::GraphicsContext*> contexts;
    viewer.getContexts(contexts);
    if (contexts.empty()) return false;
    std::vector<double> times;
    double cpuStart = 0;
    for (int i = 0; i < frames + 10; ++i)
    {
        const Clock::time_point t = Clock::now();
        viewer.frame();
        contexts[0]->makeCurrent();
        glFinish();
        if (i >= 10) times.push_back(seconds(t) * 1000.0);
        if (i == 9) cpuStart = processCpuMs();
    }
    out.cpu = (processCpuMs() - cpuStart) / frames;
    summarise(times, out);
    return true;
}

} // namespace

int main(int argc, char** argv)
{
    const long faces = argc > 1 ? std::atol(argv[1]) : 262144;
    const std::string dir = argc > 2 ? argv[2] : ".";
    const int frames = argc > 3 ? std::atoi(argv[3]) : 200;
    if (faces <= 0 || faces > 8000000 || frames <= 0 || frames > 100000)
    {
        std::fprintf(stderr, "usage: %s [faces 1..8000000] [folder] [frames 1..100000]\n", argv[0]);
        return 2;
    }
    const char* display = std::getenv("DISPLAY");
    if (!display || !*display)
    {
        std::fprintf(stderr, "%s needs an X display (run it under xvfb-run)\n", argv[0]);
        return 2;
    }
    installQuietHooks();
    const std::string path = dir + "/viewport-bench.flt";
    std::printf("faces: %ld, %d frames of %d x %d\n", faces, frames, WIDTH, HEIGHT);
    const char* reuse = std::getenv("ZELKON_BENCH_REUSE");
    if (!(reuse && *reuse == '1' && fileMb(path) > 0))
    {
        if (!inChild([&] { return writeQuadDatabase(path, faces); })) return 1;
        if (!osgDB::writeImageFile(*quadTexture(), dir + "/bench.rgb")) return 1;
    }
    Figures figures;
    auto print = [](const char* what, const Figures& f) {
        std::printf("%-34s median %7.2f ms  mean %7.2f ms  cpu %7.2f ms\n", what, f.median, f.mean, f.cpu);
    };
    if (!measureInChild([&](Figures& f) { return ours(path, frames, SOLID, f); }, figures)) return 1;
    const Figures solid = figures;
    print("viewport, solid:", solid);
    if (!measureInChild([&](Figures& f) { return theirs(path, frames, f); }, figures)) return 1;
    const Figures viewer = figures;
    print("OpenSceneGraph's viewer:", viewer);
    if (!measureInChild([&](Figures& f) { return ours(path, frames, SCRIBED, f); }, figures)) return 1;
    print("viewport, scribed (pane's default):", figures);
    std::printf("solid viewport median %.2f x OpenSceneGraph's (scribed %.2f x)\n", solid.median / viewer.median,
                figures.median / viewer.median);
    return 0;
}
