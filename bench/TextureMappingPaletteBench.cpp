// The Texture Mapping Palette window over a palette of many mappings of every kind,
// covered with a texture: the time from showing the window to every swatch with its
// preview, and the longest the GUI thread is held in one pass of the event loop meanwhile.
//
//   texture_mapping_palette_bench [count]   (default 256 mappings)
// Needs a display (run under xvfb-run).
#include <palettes/PaletteTestSupport.h>
#include <palettes/TextureMappingPalette.h>
#include <palettes/TextureMappingPaletteUi.h>
#include <palettes/TexturePalette.h>

#include <support/TestHooks.h>

#include <framework/ImageReader.h>

#include <fltapi/TextureRecords.h>

#include <FL/Fl.H>
#include <FL/Fl_Button.H>
#include <FL/Fl_Double_Window.H>
#include <FL/x.H>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <string>

namespace {

using Clock = std::chrono::steady_clock;
double msSince(Clock::time_point start) { return std::chrono::duration<double, std::milli>(Clock::now() - start).count(); }

class WindowHooks : public MessageHooks
{
public:
    bool isScriptMode() const override { return false; }
};

/// A document whose texture palette holds the one texture.
class BenchModel : public TestModel
{
public:
    using TestModel::TestModel;
    TexturePalette* getTexturePalette() const override { return textures.get(); }
    std::unique_ptr<TexturePalette> textures;
};

} // namespace

int main(int argc, char** argv)
{
    int count = 256;
    if (argc > 1) count = std::max(1, std::atoi(argv[1]));
    if (!std::getenv("DISPLAY"))
    {
        std::fprintf(stderr, "texture_mapping_palette_bench needs a display (xvfb-run)\n");
        return 1;
    }
    zelk::setForeignReaderProgram(ZELKON_READER);
    static zelktest::TestLibraryHooks libraryHooks;
    fltapi::installLibraryHooks(&libraryHooks);
    WindowHooks messages;
    fl_open_display();

    char folder[] = "/tmp/texmap_bench_XXXXXX";
    if (!::mkdtemp(folder)) return 1;
    const std::string image = std::string(folder) + "/t.png";
    osg::ref_ptr<fltapi::FltFile> db = newDatabase(std::string(folder) + "/m.flt");
    if (!writeImage(image, 256, 256, 180)) return 1;
    addTextureRecord(db.get(), 0, image);
    const int types[] = {1, 2, 4, 5};
    for (int i = 0; i < count; ++i)
    {
        osg::ref_ptr<fltapi::TextureMappingPaletteRecord> m = static_cast<fltapi::TextureMappingPaletteRecord*>(
            db->createRecord(fltapi::TextureMappingPaletteRecord::OPCODE));
        m->setType(types[i % 4]);
        m->setIndex(i);
        m->updateMatrices();
        db->getHeader()->addChild(m.get(), true);
    }
    db->resetTextureMappingPalettes();
    BenchModel model(db.get());
    model.textures = std::make_unique<TexturePalette>(&model);
    model.currentTexture = 0;
    TextureMappingPalette palette(&model);

    // Each step of the loop (the show, every slice of previews, every redraw) is one
    // hold of the GUI thread. While the previews' renderer is made on a thread of its own
    // the event loop has nothing to do but poll for it; a pass then sleeps, as the
    // program's loop does, for at most 10 ms, which its time includes.
    const Clock::time_point start = Clock::now();
    Clock::time_point step = Clock::now();
    palette.show("Texture Mapping Palette Bench", 0);
    const double showHold = msSince(step);
    double longestHold = showHold;
    int passes = 0;
    while (palette.hasPendingPreviews())
    {
        step = Clock::now();
        Fl::wait(0.01);
        longestHold = std::max(longestHold, msSince(step));
        ++passes;
    }
    step = Clock::now();
    Fl::flush();
    longestHold = std::max(longestHold, msSince(step));
    const double allMs = msSince(start);
    int withPreview = 0;
    for (const auto& item : palette.getUi()->swatches) withPreview += item.second && item.second->image() ? 1 : 0;

    std::printf("%d mappings, previews shown: %d\n", count, withPreview);
    std::printf("window with every preview:        %9.1f ms in %d passes of the event loop\n", allMs, passes);
    std::printf("longest hold of the GUI thread:   %9.1f ms (showing the window: %.1f ms)\n", longestHold, showHold);
    palette.hide();
    std::remove(image.c_str());
    std::remove(folder);
    return withPreview == count && longestHold < 100.0 ? 0 : 2;
}
