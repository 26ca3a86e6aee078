// From start-up to the first frame that shows a large database: the application
// (controller, main window, threaded open, first frame of the document's viewport
// drawn whole and shown) against OpenSceneGraph's own viewer (reading the same
// file with its OpenFlight plug-in, realising a window, first frame), one after
// the other in the same run. Needs a display: run under xvfb-run.
//
//   startup_bench [faces] [folder]      (default 262144 faces in the current folder)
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

namespace {

using Clock = std::chrono::steady_clock;

double since(Clock::time_point start) { return std::chrono::duration<double>(Clock::now() - start).count(); }

/// The application's first frame of the database, in seconds; negative when it never came.
double ourFirstFrame(const std::string& path)
{
    const Clock::time_point start = Clock::now();
    Gui* gui = Gui::instance();
    gui->buildMainWindow();
    Gui::loadOpenGlDriver();
    gui->getMainWindow()->window->show();
    gui->getDocuments().openFiles({path});
    double seconds = -1.0;
    const Clock::time_point limit = start + std::chrono::minutes(5);
    while (Clock::now() < limit)
    {
        Fl::wait(0.005);
        Model* model = gui->getDocuments().isOpening() ? nullptr : gui->getCurrentModel();
        Viewport* viewport = nullptr;
        if (model && !model->getPanes().getViewports().empty()) viewport = model->getPanes().getViewports().front();
        if (viewport && viewport->getFramesShown() > 0)
        {
            seconds = since(start);
            break;
        }
    }
    Gui::destroy();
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

} // namespace

int main(int argc, char** argv)
{
    long faces = 0;
    std::string folder;
    if (!bench::readArguments(argc, argv, faces, folder)) return 1;
    const std::string path = folder + "/startup_bench.flt";
    if (!bench::writeQuadDatabase(path, faces))
    {
        std::fprintf(stderr, "cannot write %s\n", path.c_str());
        return 1;
    }
    const double ours = ourFirstFrame(path);
    const double theirs = viewerFirstFrame(path);
    std::remove(path.c_str());
    if (ours < 0 || theirs < 0)
    {
        std::fprintf(stderr, "%s\n", ours < 0 ? "no first frame from zelkon" : "OpenSceneGraph's viewer read nothing");
        return 1;
    }
    std::printf("%ld faces: first frame %.2f s; OpenSceneGraph's viewer %.2f s (ours %.1f x faster)\n", faces, ours,
                theirs, theirs / ours);
    return 0;
}
