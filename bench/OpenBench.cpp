// How live the GUI thread stays while the application opens a large database on
// its worker thread: the longest gap between two ticks of a 10 ms toolkit timer,
// from the start of the open until the document is current, shown in the main
// window and its first whole frame drawn and shown, and for half a second after
// that, so that work left for later turns of the event loop counts too (run under
// xvfb-run). The gap in which the first frame is shown is told apart from the
// others, and a later frame of the same view is timed on its own, with the longest
// turn of the event loop it took (a large display is drawn in slices).
//
//   open_bench [faces] [folder]      (default 262144 faces in the current folder)
#include "QuadDatabase.h"

#include <app/Gui.h>
#include <app/MainWindowUi.h>
#include <app/Model.h>

#include <viewport/Viewport.h>

#include <FL/Fl.H>
#include <FL/Fl_Double_Window.H>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>

namespace {

using Clock = std::chrono::steady_clock;
Clock::time_point s_lastTick;
Clock::time_point s_start;
double s_longestGap = 0.0;
double s_longestOtherGap = 0.0;
double s_firstFrameGap = 0.0;
bool s_firstFrameSeen = false;

double seconds(Clock::time_point from, Clock::time_point to) { return std::chrono::duration<double>(to - from).count(); }

/// The first viewport of the current document once its first whole frame is shown; null before.
Viewport* drawnViewport()
{
    Model* model = Gui::instance()->getCurrentModel();
    Viewport* viewport = nullptr;
    if (model && !model->getPanes().getViewports().empty()) viewport = model->getPanes().getViewports().front();
    return viewport && viewport->getFramesShown() > 0 ? viewport : nullptr;
}

void tick(void*)
{
    const Clock::time_point now = Clock::now();
    const double gap = seconds(s_lastTick, now);
    if (gap > 0.1 && std::getenv("OPEN_BENCH_VERBOSE"))
    {
        // Where the open stood when the gap ended.
        Model* model = Gui::instance()->getCurrentModel();
        Viewport* pane = model && !model->getPanes().getViewports().empty() ? model->getPanes().getViewports().front()
                                                                           : nullptr;
        std::printf("gap of %.0f ms ending at %.2f s (%s; %s)\n", gap * 1000.0, seconds(s_start, now),
                    Gui::instance()->getDocuments().isOpening() ? "opening" : "opened",
                    !pane                       ? "no pane"
                    : !pane->shown()            ? "pane not shown"
                    : pane->isDrawingSlices()   ? "slices under way"
                    : pane->getFramesShown() > 0 ? "frame shown"
                                                : "no frame yet");
    }
    s_longestGap = std::max(s_longestGap, gap);
    if (!s_firstFrameSeen && drawnViewport())
    {
        s_firstFrameSeen = true;
        s_firstFrameGap = gap;
    }
    else
        s_longestOtherGap = std::max(s_longestOtherGap, gap);
    s_lastTick = now;
    Fl::repeat_timeout(0.01, tick);
}

} // namespace

int main(int argc, char** argv)
{
    long faces = 0;
    std::string folder;
    if (!bench::readArguments(argc, argv, faces, folder)) return 1;
    const std::string path = folder + "/open_bench.flt";
    // Written in a process of its own, with the record library's answers of a program
    // without documents; the application installs its own below.
    if (!bench::inChild([&] {
            bench::installQuietHooks();
            return bench::writeQuadDatabase(path, faces);
        }))
    {
        std::fprintf(stderr, "cannot write %s\n", path.c_str());
        return 1;
    }
    // Gaps are printed as they come, among anything else the program prints.
    if (std::getenv("OPEN_BENCH_VERBOSE")) std::setvbuf(stdout, nullptr, _IOLBF, 0);
    Gui* gui = Gui::instance();
    gui->buildMainWindow();
    // As the program starts: the OpenGL driver is loaded before the window shows.
    Gui::loadOpenGlDriver();
    gui->getMainWindow()->window->show();
    for (int i = 0; i < 10; ++i) Fl::wait(0.01);
    const Clock::time_point start = Clock::now();
    s_lastTick = start;
    s_start = start;
    Fl::add_timeout(0.01, tick);
    gui->getDocuments().openFiles({path});
    const Clock::time_point limit = start + std::chrono::minutes(5);
    while ((gui->getDocuments().isOpening() || !drawnViewport()) && Clock::now() < limit) Fl::wait(0.005);
    const double opening = seconds(start, Clock::now());
    const Clock::time_point settled = Clock::now() + std::chrono::milliseconds(500);
    while (Clock::now() < settled) Fl::wait(0.005);
    Fl::remove_timeout(tick);
    Viewport* viewport = drawnViewport();
    const bool opened = viewport && gui->getCurrentModel()->getFileName() == path;
    double laterFrame = 0.0, laterTurn = 0.0;
    size_t slices = 0, laterSlices = 0;
    if (viewport)
    {
        slices = viewport->getSliceCount();
        const unsigned shown = viewport->getFramesShown();
        viewport->redraw();
        const Clock::time_point before = Clock::now();
        Clock::time_point turn = before;
        while (viewport->getFramesShown() == shown && Clock::now() < limit)
        {
            Fl::wait(0.0);
            const Clock::time_point now = Clock::now();
            laterTurn = std::max(laterTurn, seconds(turn, now));
            turn = now;
        }
        laterFrame = seconds(before, Clock::now());
        laterSlices = viewport->getSliceCount();
    }
    std::printf("%ld faces: opened and drawn %s in %.2f s; longest wait of the GUI thread %.0f ms "
                "(first frame %.0f ms in %zu slices, any other %.0f ms; a later frame %.0f ms in %zu slices, "
                "longest turn %.0f ms)\n",
                faces, opened ? "" : "(FAILED)", opening, s_longestGap * 1000.0, s_firstFrameGap * 1000.0, slices,
                s_longestOtherGap * 1000.0, laterFrame * 1000.0, laterSlices, laterTurn * 1000.0);
    Gui::destroy();
    std::remove(path.c_str());
    return opened ? 0 : 1;
}
