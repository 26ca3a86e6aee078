// The Texture Palette window over a palette of generated images: the time from
// showing the window to every thumbnail drawn, against the time OpenSceneGraph's
// image readers take to read the same files; the longest the GUI thread is held
// meanwhile; and the redraws while its thumbnails are scrolled end to end.
//
//   texture_palette_bench [count] [size] [folder]   (default 1000 images of 128 x 128 in /tmp)
// Needs a display (run under xvfb-run).
#include <palettes/PaletteTestSupport.h>
#include <palettes/TexturePalette.h>
#include <palettes/TexturePaletteWindow.h>
#include <palettes/ZelkImageWidgets.h>

#include <support/TestHooks.h>

#include <framework/ImageReader.h>

#include <FL/Fl.H>
#include <FL/Fl_Double_Window.H>
#include <FL/Fl_Scroll.H>
#include <FL/x.H>

#include <osgDB/ReadFile>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

namespace {

using Clock = std::chrono::steady_clock;
double msSince(Clock::time_point start) { return std::chrono::duration<double, std::milli>(Clock::now() - start).count(); }

class WindowHooks : public MessageHooks
{
public:
    bool isScriptMode() const override { return false; }
};

} // namespace

int main(int argc, char** argv)
{
    int count = 1000, size = 128;
    std::string folder = "/tmp";
    if (argc > 1) count = std::max(1, std::atoi(argv[1]));
    if (argc > 2) size = std::max(1, std::atoi(argv[2]));
    if (argc > 3) folder = argv[3];
    if (!std::getenv("DISPLAY"))
    {
        std::fprintf(stderr, "texture_palette_bench needs a display (xvfb-run)\n");
        return 1;
    }
    zelk::setForeignReaderProgram(ZELKON_READER);
    static zelktest::TestLibraryHooks libraryHooks;
    fltapi::installLibraryHooks(&libraryHooks);
    WindowHooks messages;
    fl_open_display();

    const std::string dir = folder + "/texture_palette_bench";
    std::system(("mkdir -p '" + dir + "'").c_str());
    osg::ref_ptr<fltapi::FltFile> db = newDatabase(dir + "/m.flt");
    std::vector<std::string> names;
    for (int i = 0; i < count; ++i)
    {
        const std::string name = dir + "/t" + std::to_string(i) + ".png";
        if (!writeImage(name, size, size, static_cast<unsigned char>(i * 37)))
        {
            std::fprintf(stderr, "cannot write %s\n", name.c_str());
            return 1;
        }
        names.push_back(name);
        addTextureRecord(db.get(), i, name);
    }

    // OpenSceneGraph's readers on the same files, in this process.
    Clock::time_point start = Clock::now();
    for (const std::string& name : names)
        if (!osgDB::readRefImageFile(name).valid()) std::fprintf(stderr, "osg cannot read %s\n", name.c_str());
    const double osgMs = msSince(start);

    TestModel model(db.get());
    start = Clock::now();
    TexturePalette palette(&model);
    const double loadMs = msSince(start);
    int found = 0;
    for (const auto& entry : palette.getEntries()) found += entry.second.found ? 1 : 0;
    if (found != count)
    {
        std::fprintf(stderr, "the palette read %d of %d textures\n", found, count);
        for (size_t i = 0; i < messages.warnings.size() && i < 3; ++i)
            std::fprintf(stderr, "  %s\n", messages.warnings[i].c_str());
        return 1;
    }

    // Showing the window and its thumbnails, as the event loop runs it; each step of the
    // loop (the show, every slice of pictures, every redraw) is one hold of the GUI thread.
    double longestHold = 0.0;
    start = Clock::now();
    Clock::time_point step = Clock::now();
    palette.pick("Texture Palette Bench", 0);
    const double showHold = msSince(step);
    longestHold = showHold;
    TexturePaletteUi* ui = palette.getPaletteUi();
    const std::vector<ZelkImageButton*> buttons = palette.thumbnailButtons();
    auto allShown = [&] {
        for (ZelkImageButton* b : buttons)
            if (!b->image()) return false;
        return true;
    };
    while (!allShown())
    {
        step = Clock::now();
        Fl::wait(0.0);
        longestHold = std::max(longestHold, msSince(step));
    }
    step = Clock::now();
    Fl::flush();
    longestHold = std::max(longestHold, msSince(step));
    const double showMs = msSince(start);

    // Scrolling end to end, one redraw per step of 136 pixels (one row of thumbnails).
    Fl_Scroll* scroll = ui->scroll;
    int bottom = 0;
    for (ZelkImageButton* b : buttons) bottom = std::max(bottom, b->y() + b->h() - scroll->y());
    std::vector<double> redraws;
    for (int y = 0; y <= std::max(0, bottom - scroll->h()); y += 136)
    {
        step = Clock::now();
        scroll->scroll_to(0, y);
        Fl::flush();
        redraws.push_back(msSince(step));
    }
    std::sort(redraws.begin(), redraws.end());
    const double median = redraws.empty() ? 0.0 : redraws[redraws.size() / 2];
    const double worst = redraws.empty() ? 0.0 : redraws.back();

    std::printf("%d images of %d x %d\n", count, size, size);
    std::printf("OpenSceneGraph reads them:        %9.1f ms\n", osgMs);
    std::printf("(the palette loads them:          %9.1f ms, by its reader helper)\n", loadMs);
    std::printf("thumbnail buttons:                %9zu\n", buttons.size());
    std::printf("window with every thumbnail:      %9.1f ms (%s)\n", showMs, showMs < osgMs ? "faster" : "SLOWER");
    std::printf("longest hold of the GUI thread:   %9.1f ms (showing the window: %.1f ms)\n", longestHold, showHold);
    std::printf("scroll redraws (%zu): median %.2f ms, worst %.2f ms\n", redraws.size(), median, worst);
    ui->window->hide();
    for (const std::string& name : names) std::remove(name.c_str());
    std::remove(dir.c_str());
    return showMs < osgMs && longestHold < 100.0 && worst < 16.0 ? 0 : 2;
}
