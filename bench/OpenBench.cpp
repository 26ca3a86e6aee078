// How live the GUI thread stays while the application opens a large database on
// its worker thread: the longest gap between two ticks of a 10 ms toolkit timer,
// from the start of the open until the document is current and shown in the main
// window (run under xvfb-run).
//
//   open_bench [faces] [folder]      (default 262144 faces in the current folder)
#include "QuadDatabase"

#include <app/Gui>
#include <app/MainWindowUi>
#include <app/Model>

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

void tick(void*)
{
    const Clock::time_point now = Clock::now();
    const double gap = std::chrono::duration<double>(now - s_lastTick).count();
    if (gap > 0.1 && std::getenv("OPEN_BENCH_VERBOSE")) std::printf("gap of %.0f ms ending at %.2f s\n", gap * 1000.0, std::chrono::duration<double>(now - s_start).count());
    s_longestGap = std::max(s_longestGap, gap);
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
    if (!bench::writeQuadDatabase(path, faces))
    {
        std::fprintf(stderr, "cannot write %s\n", path.c_str());
        return 1;
    }
    Gui* gui = Gui::instance();
    gui->buildMainWindow();
    gui->getMainWindow()->window->show();
    for (int i = 0; i < 10; ++i) Fl::wait(0.01);
    const Clock::time_point start = Clock::now();
    s_lastTick = start;
    s_start = start;
    Fl::add_timeout(0.01, tick);
    gui->openFiles({path});
    while (gui->isOpening()) Fl::wait(0.005);
    const double seconds = std::chrono::duration<double>(Clock::now() - start).count();
    Fl::remove_timeout(tick);
    const bool opened = gui->getCurrentModel() && gui->getCurrentModel()->getFileName() == path;
    std::printf("%ld faces: opened %s in %.2f s; longest wait of the GUI thread %.0f ms\n", faces,
                opened ? "" : "(FAILED)", seconds, s_longestGap * 1000.0);
    Gui::destroy();
    std::remove(path.c_str());
    return opened ? 0 : 1;
}
