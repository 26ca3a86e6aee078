// The hierarchy pane of a large database, fully expanded: showing it, then redraws
// at positions from its left end to its right end, and a run of neighbouring scroll
// steps. Only the rows in view are widgets, so a redraw costs the same anywhere.
//
//   xvfb-run -a -s "-screen 0 1600x1000x24" hierarchy_bench [faces] [folder] [positions]
#include "BenchHooks.h"
#include "QuadDatabase.h"

#include <tree/TreeView.h>

#include <fltapi/FltFile.h>

#include <FL/Fl.H>
#include <FL/Fl_Double_Window.H>
#include <FL/Fl_Scroll.H>
#include <FL/x.H>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <numeric>
#include <string>
#include <vector>

using namespace bench;

namespace {

double ms(Clock::time_point t) { return seconds(t) * 1000.0; }

/// One full redraw of the window, finished by the X server.
double redraw(Fl_Window* window, TreeView* view)
{
    const Clock::time_point t = Clock::now();
    view->redraw();
    Fl::flush();
    XSync(fl_display, False);
    return ms(t);
}

bool waitUntilMapped(Fl_Window* window)
{
    const Clock::time_point start = Clock::now();
    while (seconds(start) < 60.0)
    {
        XWindowAttributes attributes;
        if (window->shown() && XGetWindowAttributes(fl_display, fl_xid(window), &attributes) &&
            attributes.map_state == IsViewable)
        {
            Fl::wait(0.05);
            return true;
        }
        Fl::wait(0.05);
    }
    return false;
}

void report(const char* what, std::vector<double> times)
{
    std::sort(times.begin(), times.end());
    const double mean = std::accumulate(times.begin(), times.end(), 0.0) / times.size();
    std::printf("%-34s median %7.2f ms  mean %7.2f ms  max %7.2f ms  (%zu redraws)\n", what, times[times.size() / 2],
                mean, times.back(), times.size());
}

} // namespace

int main(int argc, char** argv)
{
    long faces = 0;
    std::string dir;
    if (!readArguments(argc > 3 ? 3 : argc, argv, faces, dir)) return 2;
    const int positions = argc > 3 ? std::max(2, std::atoi(argv[3])) : 400;
    if (!std::getenv("DISPLAY")) return std::fprintf(stderr, "needs a display (xvfb-run)\n"), 2;
    installQuietHooks();
    installBenchSelectionHooks();
    const std::string path = dir + "/hierarchy-bench.flt";
    if (!inChild([&] { return writeQuadDatabase(path, faces); })) return 1;
    osg::ref_ptr<fltapi::FltFile> db = new fltapi::FltFile;
    if (!db->read(path)) return 1;
    db->setLoading(false);

    fl_open_display();
    const double baseline = residentMb();
    auto* window = new Fl_Double_Window(1600, 300, "hierarchy_bench");
    auto* view = new TreeView(0, 0, 1600, 300);
    window->end();
    view->setFile(db.get());
    view->rebuild();
    window->show();
    // Nothing draws until the X server has mapped the window, which may take several
    // turns of the event loop on a loaded machine.
    if (!waitUntilMapped(window))
    {
        std::fprintf(stderr, "the window was never mapped: nothing measured\n");
        return 1;
    }

    // Showing: the layout of the whole tree and the first draw.
    view->rebuild();
    Clock::time_point t = Clock::now();
    Fl::flush();
    XSync(fl_display, False);
    const double shown = ms(t);
    const double layoutMb = residentMb() - baseline;
    view->rebuild();
    t = Clock::now();
    view->getRowBuilder().layout(db.get());
    const double layoutOnly = ms(t);
    Fl::flush();

    AddTreeButtonVisitor& rows = view->getRowBuilder();
    const int maxX = view->maxScrollX(), maxY = view->maxScrollY();
    std::vector<double> across, steps, still;
    size_t widgets = 0;
    // Left to right (and top to bottom where there is room) over the whole diagram.
    for (int i = 0; i < positions; ++i)
    {
        view->scrollTo(static_cast<int>(static_cast<long long>(maxX) * i / (positions - 1)), maxY * i / (positions - 1));
        across.push_back(redraw(window, view));
        widgets = std::max(widgets, view->rowWidgets().size());
    }
    // Neighbouring steps of a third of the view, as dragging the scrollbar does.
    view->scrollTo(maxX / 2, 0);
    redraw(window, view);
    for (int i = 0; i < 200; ++i)
    {
        view->scrollTo(view->getScrollArea()->xposition() + 500, 0);
        steps.push_back(redraw(window, view));
    }
    for (int i = 0; i < 100; ++i) still.push_back(redraw(window, view));

    std::printf("faces: %ld, rows %zu (fully expanded), diagram %d x %d pixels, view 1600 x 300\n", faces,
                rows.rowCount(), rows.extentWidth(), rows.extentHeight());
    std::printf("show (layout + first draw):  %8.2f ms   layout alone %8.2f ms   layout table %6.1f MB\n", shown,
                layoutOnly, layoutMb);
    report("redraw at positions end to end:", across);
    report("redraw after a 500-pixel step:", steps);
    report("redraw in place:", still);
    std::printf("row widgets at most: %zu\n", widgets);
    std::sort(across.begin(), across.end());
    std::sort(steps.begin(), steps.end());
    // Redraws that made no row widget drew nothing and measured nothing.
    const bool drew = widgets > 0;
    const bool ok = drew && across[across.size() / 2] <= 16.0 && steps[steps.size() / 2] <= 16.0;
    std::printf("%s\n", !drew ? "NOTHING DRAWN: no row widget was made"
                         : ok  ? "median redraw within 16 ms"
                               : "median redraw ABOVE 16 ms");

    window->hide();
    delete window;
    db = nullptr;
    std::remove(path.c_str());
    return ok ? 0 : 1;
}
