// From start-up to the first frame that shows a large database: the application
// (controller, main window, threaded open, first frame of the document's viewport
// drawn whole and shown) against OpenSceneGraph's own viewer (reading the same
// file with its OpenFlight plug-in, realising a window, first frame), one after
// the other in the same run, each in a fresh process of its own. Needs a display:
// run under xvfb-run.
//
//   startup_bench [faces] [folder] [small|large|both]
//
// Default 262144 faces in the current folder, in objects of 250 quads ("small");
// "large" writes 8 groups of one object each, every vertex with a normal (see
// QuadLayout); "both" runs the two, small first. ZELKON_BENCH_OURS_ONLY=1 (or
// ZELKON_BENCH_NO_PEER=1) leaves the viewer out: it takes minutes at a million
// faces. ZELKON_BENCH_REUSE=1 keeps the file of an earlier run of the same size and
// layout. STARTUP_BENCH_VERBOSE=1 prints when each stage of the open was reached.
#include "QuadDatabase.h"

#include <app/Gui.h>
#include <app/MainWindowUi.h>
#include <app/Model.h>

#include <viewport/Viewport.h>

#include <osgDB/ReadFile>
#include <osgViewer/Viewer>

#include <FL/Fl.H>
#include <FL/Fl_Double_Window.H>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

namespace {

using Clock = std::chrono::steady_clock;

double since(Clock::time_point start) { return std::chrono::duration<double>(Clock::now() - start).count(); }

bool envOn(const char* name)
{
    const char* value = std::getenv(name);
    return value && *value == '1';
}

/// The application's first frame of the database, in seconds; negative when it never came.
double ourFirstFrame(const std::string& path)
{
    const bool verbose = envOn("STARTUP_BENCH_VERBOSE");
    const Clock::time_point start = Clock::now();
    Gui* gui = Gui::instance();
    gui->buildMainWindow();
    gui->getMainWindow()->window->show();
    if (verbose) std::printf("  window shown        %6.2f s\n", since(start));
    // As the program does: the driver loads while the file is read.
    gui->getDocuments().openFiles({path});
    Gui::loadOpenGlDriver();
    if (verbose) std::printf("  driver loaded       %6.2f s\n", since(start));
    double seconds = -1.0;
    bool current = false, shown = false, slicing = false;
    const Clock::time_point limit = start + std::chrono::minutes(5);
    while (Clock::now() < limit)
    {
        Fl::wait(0.005);
        Model* model = gui->getCurrentModel();
        Viewport* viewport = nullptr;
        if (model && !model->getPanes().getViewports().empty()) viewport = model->getPanes().getViewports().front();
        if (verbose && model && !current && (current = true)) std::printf("  document current    %6.2f s\n", since(start));
        if (verbose && viewport && viewport->shown() && !shown && (shown = true))
            std::printf("  viewport shown      %6.2f s\n", since(start));
        if (verbose && viewport && viewport->isDrawingSlices() && !slicing && (slicing = true))
            std::printf("  slices under way    %6.2f s\n", since(start));
        if (gui->getDocuments().isOpening()) continue;
        if (viewport && viewport->getFramesShown() > 0)
        {
            seconds = since(start);
            break;
        }
    }
    // The child ends here: the document's teardown is neither measured nor needed.
    std::fflush(stdout);
    return seconds;
}

/// OpenSceneGraph's viewer on the same file, in seconds; negative when it cannot read it.
double viewerFirstFrame(const std::string& path)
{
    const Clock::time_point start = Clock::now();
    osg::ref_ptr<osg::Node> scene = osgDB::readNodeFile(path);
    if (!scene) return -1.0;
    osgViewer::Viewer viewer;
    viewer.setUpViewInWindow(0, 0, 1280, 900);
    viewer.setSceneData(scene.get());
    viewer.realize();
    viewer.frame();
    return since(start);
}

/// One layout: the application's first frame, then (unless left out) the viewer's.
int runLayout(long faces, const std::string& folder, bench::QuadLayout layout)
{
    const std::string path =
        folder + "/startup_bench-" + bench::layoutName(layout) + "-" + std::to_string(faces) + ".flt";
    const bool reuse = envOn("ZELKON_BENCH_REUSE");
    // Written in a process of its own, so that each side starts from a fresh process.
    if (!(reuse && bench::fileMb(path) > 0) &&
        !bench::inChild([&] {
            bench::installQuietHooks();
            return bench::writeQuadDatabase(path, faces, bench::QuadUvs::WholeTexture, layout);
        }))
    {
        std::fprintf(stderr, "cannot write %s\n", path.c_str());
        return 1;
    }
    const bool peer = !envOn("ZELKON_BENCH_OURS_ONLY") && !envOn("ZELKON_BENCH_NO_PEER");
    struct Figures
    {
        double ours = -1.0, theirs = -1.0;
    } figures;
    bench::measureInChild([&](Figures& f) { return (f.ours = ourFirstFrame(path)) >= 0; }, figures);
    if (peer) bench::measureInChild([&](Figures& f) { return (f.theirs = viewerFirstFrame(path)) >= 0; }, figures);
    if (!reuse) std::remove(path.c_str());
    if (figures.ours < 0 || (peer && figures.theirs < 0))
    {
        std::fprintf(stderr, "%s\n", figures.ours < 0 ? "no first frame from zelkon" : "OpenSceneGraph's viewer read nothing");
        return 1;
    }
    if (!peer)
    {
        std::printf("%ld faces (%s): first frame %.2f s\n", faces, bench::layoutName(layout), figures.ours);
        std::fflush(stdout);
        return 0;
    }
    std::printf("%ld faces (%s): first frame %.2f s; OpenSceneGraph's viewer %.2f s (ours %.1f x faster)\n", faces,
                bench::layoutName(layout), figures.ours, figures.theirs, figures.theirs / figures.ours);
    std::fflush(stdout);
    return 0;
}

} // namespace

int main(int argc, char** argv)
{
    long faces = 0;
    std::string folder;
    if (!bench::readArguments(argc > 3 ? 3 : argc, argv, faces, folder)) return 1;
    const std::string name = argc > 3 ? argv[3] : "";
    std::vector<bench::QuadLayout> layouts;
    if (name == "both")
        layouts = {bench::QuadLayout::SmallObjects, bench::QuadLayout::LargeGroupsWithNormals};
    else
    {
        bench::QuadLayout layout = bench::QuadLayout::SmallObjects;
        if (!bench::layoutNamed(name, layout))
        {
            std::fprintf(stderr, "usage: %s [faces] [folder] [small|large|both]\n", argv[0]);
            return 1;
        }
        layouts.push_back(layout);
    }
    if (!bench::haveDisplay(argv[0])) return 1;
    int failed = 0;
    for (bench::QuadLayout layout : layouts) failed |= runLayout(faces, folder, layout);
    return failed;
}
