// Drawing a large database in a viewport: generates the quads of display_bench, then
// times frames of an 800 x 600 viewport showing its display graph in each appearance
// (solid: the faces alone; scribed, the pane's default: the faces, then their
// outlines; wireframe: the outlines alone), each against OpenSceneGraph's own viewer
// drawing the same look of the scene its OpenFlight reader loads from the same file
// (plain, through osgFX::Scribe, and in polygon mode lines), all looking down on the
// whole database with the same camera. The two viewers of a pair draw in child
// processes of their own, five batches each in turn, three pairs for each look. Needs
// an X display (run under xvfb-run).
//
//   viewport_bench [faces] [folder] [frames]     262144 faces and 200 frames unless given
#include "BenchHooks.h"
#include "QuadDatabase.h"

#include <display/DisplaySync.h>
#include <viewport/Viewport.h>

#include <framework/CommandHistory.h>
#include <framework/CurrentEntriesBase.h>
#include <framework/ModelBase.h>

#include <support/TestDocument.h>
#include <palettes/TexturePalette.h>

#include <fltapi/FltFile.h>

#include <FL/Fl.H>
#include <FL/Fl_Group.H>
#include <FL/Fl_Window.H>
#include <FL/gl.h>

#include <osg/Group>
#include <osg/PolygonMode>
#include <osgDB/ReadFile>
#include <osgDB/WriteFile>
#include <osgFX/Scribe>
#include <osgViewer/Viewer>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <limits>
#include <string>
#include <vector>

using namespace bench;

namespace {

const int WIDTH = 800, HEIGHT = 600;

/// The document of the viewport: its database, history and pane.
class BenchModel : public Fl_Group, public zelktest::TestDocument
{
public:
    BenchModel(fltapi::FltFile* db) : Fl_Group(0, 0, WIDTH, HEIGHT), file(db) { history.setOwner(this); }
    ~BenchModel() override { history.clear(); }
    CommandHistory& getCommandHistory() override { return history; }
    Tool* getTool() const override { return nullptr; }
    CurrentEntriesBase& getCurrentEntries() override { return entries; }
    fltapi::FltFile* getFltFile() const override { return file.get(); }
    void redrawViewports() override
    {
        for (int i = 0; i < children(); ++i) child(i)->redraw();
    }

    osg::ref_ptr<fltapi::FltFile> file;
    CommandHistory history;
    zelktest::TestCurrentEntries entries;
};

/// The view and projection of the viewport, for the other viewer to use the same.
struct Camera
{
    double view[16] = {}, projection[16] = {};
};

double processCpuMs()
{
    timespec t{};
    clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &t);
    return t.tv_sec * 1000.0 + t.tv_nsec / 1e6;
}

bool readAll(int fd, void* data, size_t size)
{
    auto* bytes = static_cast<char*>(data);
    while (size > 0)
    {
        const ssize_t n = ::read(fd, bytes, size);
        if (n <= 0) return false;
        bytes += n;
        size -= static_cast<size_t>(n);
    }
    return true;
}

bool writeAll(int fd, const void* data, size_t size)
{
    return ::write(fd, data, size) == static_cast<ssize_t>(size);
}

/// A drawing child process and the pipes to it. The child sets up its viewer, sends
/// its camera, then draws the number of frames it is asked for at a time and sends
/// back each frame's time and the process's CPU time for the batch (every renderer
/// thread counted), until it is asked for none. Two such children, drawing batches in
/// turn, meet the same slow and quiet spells of a shared machine.
class Link
{
public:
    template <class F>
    bool start(F setUp)
    {
        int down[2], up[2];
        if (::pipe(down) != 0) return false;
        if (::pipe(up) != 0)
        {
            ::close(down[0]);
            ::close(down[1]);
            return false;
        }
        pid = startChild([&] {
            ::close(down[1]);
            ::close(up[0]);
            in = down[0];
            out = up[1];
            return setUp(*this);
        });
        if (pid < 0)
        {
            for (int fd : {down[0], down[1], up[0], up[1]}) ::close(fd);
            return false;
        }
        ::close(down[0]);
        ::close(up[1]);
        out = down[1];
        in = up[0];
        return true;
    }

    /// In the child: sends the camera, then draws batches until asked for none.
    template <class F>
    bool serve(const Camera& camera, F frame)
    {
        if (!writeAll(out, &camera, sizeof camera)) return false;
        int count = 0;
        std::vector<double> times;
        while (readAll(in, &count, sizeof count) && count > 0)
        {
            times.clear();
            const double cpuStart = processCpuMs();
            for (int i = 0; i < count; ++i)
            {
                const Clock::time_point t = Clock::now();
                frame();
                times.push_back(seconds(t) * 1000.0);
            }
            times.push_back(processCpuMs() - cpuStart);
            if (!writeAll(out, times.data(), times.size() * sizeof(double))) return false;
        }
        return count == 0;
    }

    /// In the parent: the child's camera, once it is set up.
    bool camera(Camera& camera) { return readAll(in, &camera, sizeof camera); }

    /// In the parent: draws `count` frames and adds their times and CPU time.
    bool batch(int count, std::vector<double>& times, double& cpu)
    {
        std::vector<double> got(static_cast<size_t>(count) + 1);
        if (!writeAll(out, &count, sizeof count) || !readAll(in, got.data(), got.size() * sizeof(double)))
            return false;
        times.insert(times.end(), got.begin(), got.end() - 1);
        cpu += got.back();
        return true;
    }

    /// In the parent: asks the child to end and waits for it.
    bool finish()
    {
        const int none = 0;
        writeAll(out, &none, sizeof none);
        ::close(out);
        ::close(in);
        return childSucceeded(pid);
    }

private:
    pid_t pid = -1;
    int in = -1, out = -1;
};

/// Frame figures: median and mean frame times and CPU time per frame, ms.
struct Figures
{
    double median = 0, mean = 0, cpu = 0;
};

Figures summarise(std::vector<double> times, double cpu)
{
    Figures out;
    std::sort(times.begin(), times.end());
    out.median = times[times.size() / 2];
    double sum = 0;
    for (double t : times) sum += t;
    out.mean = sum / times.size();
    out.cpu = cpu / times.size();
    return out;
}

/// Appearances of the pane (its menu's data): scribed draws the faces and then their
/// outlines over them; solid draws the faces alone; wireframe the outlines alone.
const int SCRIBED = 1, SOLID = 2, WIREFRAME = 3;

bool ours(const std::string& path, int appearance, Camera& camera, Link& link)
{
    osg::ref_ptr<fltapi::FltFile> db = new fltapi::FltFile;
    if (!db->read(path)) return false;
    db->externals().readAll();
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
    // Every frame timed here is drawn whole, as the frames of a drag are (a large
    // frame asked for apart from input is otherwise drawn in slices over turns).
    Viewport::setFrameSlicing(std::numeric_limits<size_t>::max(), std::numeric_limits<size_t>::max());
    window.show();
    for (int i = 0; i < 50; ++i) Fl::wait(0.01);
    const osg::Matrixd view = viewport->getManipulator()->getInverseMatrix();
    const osg::Matrixd projection = viewport->getSceneView()->getProjectionMatrix();
    std::copy(view.ptr(), view.ptr() + 16, camera.view);
    std::copy(projection.ptr(), projection.ptr() + 16, camera.projection);
    const bool served = link.serve(camera, [&] {
        viewport->redraw();
        Fl::flush();
        viewport->make_current();
        glFinish();
    });
    window.hide();
    // The viewport goes before the synchroniser it is registered with.
    model->remove(viewport);
    delete viewport;
    return served;
}

/// The other viewer draws the same look: the faces alone, the faces under OpenSceneGraph's
/// own scribe effect (black outlines, as the pane's), or the faces in polygon mode lines,
/// as its wireframe key sets.
bool theirs(const std::string& path, int appearance, Camera camera, Link& link)
{
    osg::ref_ptr<osg::Node> node = osgDB::readNodeFile(path);
    if (!node.valid()) return false;
    if (appearance == SCRIBED)
    {
        osg::ref_ptr<osgFX::Scribe> scribe = new osgFX::Scribe;
        scribe->setWireframeColor(osg::Vec4(0.0f, 0.0f, 0.0f, 1.0f));
        scribe->addChild(node.get());
        node = scribe;
    }
    else if (appearance == WIREFRAME)
        node->getOrCreateStateSet()->setAttributeAndModes(
            new osg::PolygonMode(osg::PolygonMode::FRONT_AND_BACK, osg::PolygonMode::LINE));
    osgViewer::Viewer viewer;
    viewer.setThreadingModel(osgViewer::Viewer::SingleThreaded);
    viewer.setUpViewInWindow(0, 0, WIDTH, HEIGHT);
    viewer.setSceneData(node.get());
    viewer.getCamera()->setProjectionMatrix(osg::Matrixd(camera.projection));
    viewer.getCamera()->setViewMatrix(osg::Matrixd(camera.view));
    viewer.getCamera()->setComputeNearFarMode(osg::CullSettings::COMPUTE_NEAR_FAR_USING_BOUNDING_VOLUMES);
    viewer.realize();
    std::vector<osg::GraphicsContext*> contexts;
    viewer.getContexts(contexts);
    if (contexts.empty()) return false;
    return link.serve(camera, [&] {
        viewer.frame();
        contexts[0]->makeCurrent();
        glFinish();
    });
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
    if (!haveDisplay(argv[0])) return 2;
    installQuietHooks();
    installBenchViewportHooks();
    const std::string path = dir + "/viewport-bench.flt";
    std::printf("faces: %ld, %d frames of %d x %d\n", faces, frames, WIDTH, HEIGHT);
    const char* reuse = std::getenv("ZELKON_BENCH_REUSE");
    if (!(reuse && *reuse == '1' && fileMb(path) > 0))
    {
        if (!inChild([&] { return writeQuadDatabase(path, faces); })) return 1;
        if (!osgDB::writeImageFile(*quadTexture(), dir + "/bench.rgb")) return 1;
    }
    auto print = [](const char* what, const Figures& f) {
        std::printf("%-42s median %7.2f ms  mean %7.2f ms  cpu %7.2f ms\n", what, f.median, f.mean, f.cpu);
    };
    struct Look
    {
        int appearance;
        const char *name, *ours, *theirs;
        double mine = 0, other = 0;
    };
    Look looks[] = {{SOLID, "solid", "viewport, solid:", "OpenSceneGraph's viewer, solid:"},
                    {SCRIBED, "scribed", "viewport, scribed (pane's default):", "OpenSceneGraph's viewer, osgFX::Scribe:"},
                    {WIREFRAME, "wireframe", "viewport, wireframe:", "OpenSceneGraph's viewer, polygon lines:"}};
    // A process draws a little faster or slower all its life (by where its memory and
    // threads fell), so each look is drawn by three pairs of processes, each pair in
    // five batches in turn, and the frames of all of them counted together.
    const int PAIRS = 3, ROUNDS = 5, WARM_UP = 10;
    for (Look& look : looks)
    {
        std::vector<double> ourTimes, theirTimes, unused;
        double ourCpu = 0, theirCpu = 0, unusedCpu = 0;
        for (int pair = 0; pair < PAIRS; ++pair)
        {
            // Ours first: it finds the camera the other viewer then uses.
            Link mine, other;
            Camera camera;
            if (!mine.start([&](Link& link) { return ours(path, look.appearance, camera, link); }) ||
                !mine.camera(camera))
                return 1;
            if (!other.start([&](Link& link) { return theirs(path, look.appearance, camera, link); }) ||
                !other.camera(camera))
                return 1;
            if (!mine.batch(WARM_UP, unused, unusedCpu) || !other.batch(WARM_UP, unused, unusedCpu)) return 1;
            const int batches = PAIRS * ROUNDS;
            for (int round = 0; round < ROUNDS; ++round)
            {
                const int batch = pair * ROUNDS + round;
                const int count = frames * (batch + 1) / batches - frames * batch / batches;
                if (count == 0) continue;
                if (!mine.batch(count, ourTimes, ourCpu) || !other.batch(count, theirTimes, theirCpu)) return 1;
            }
            if (!mine.finish() || !other.finish()) return 1;
        }
        const Figures ourFigures = summarise(ourTimes, ourCpu), theirFigures = summarise(theirTimes, theirCpu);
        print(look.ours, ourFigures);
        print(look.theirs, theirFigures);
        look.mine = ourFigures.median;
        look.other = theirFigures.median;
    }
    std::printf("viewport median against the other viewer's same look:");
    for (const Look& look : looks) std::printf(" %s %.2f x", look.name, look.mine / look.other);
    std::printf("\n(scribed against the other viewer's faces alone: %.2f x)\n", looks[1].mine / looks[0].other);
    return 0;
}
