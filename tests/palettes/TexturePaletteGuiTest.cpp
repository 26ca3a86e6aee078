// The "Texture Palette" window on a real (virtual) display: the thumbnails it shows
// (against a reference picture), picking through it, an edit from its menu as one
// undo step, the picker's close rules and the Full Size viewer.
#include <support/GuiTestSupport.h>
#include <support/ImageReference.h>

#include "PaletteTestSupport.h"

#include <palettes/TexturePalette.h>
#include <palettes/TexturePaletteWindow.h>
#include <palettes/ZelkImageWidgets.h>

#include <support/TestSupport.h>

#include <FL/Fl.H>
#include <FL/Fl_Button.H>
#include <FL/Fl_Double_Window.H>
#include <FL/Fl_Menu_Bar.H>
#include <FL/Fl_Output.H>
#include <FL/Fl_Scroll.H>

#include <osg/Image>
#include <osgDB/WriteFile>

#include <memory>
#include <string>

#if defined(__SANITIZE_ADDRESS__)
#include <sanitizer/lsan_interface.h>
#endif

namespace {

class TexturePaletteWindowHooks : public MessageHooks
{
public:
    bool isScriptMode() const override { return false; }
    std::string chooseFile(const std::string&, const std::string&, bool, const std::string& start,
                           std::string& pattern) override
    {
        pattern.clear();
        starts.push_back(start);
        return chosen;
    }
    std::vector<std::string> starts;
    std::string chosen;
};

/// A 64 x 64 RGBA image: a red left half, a transparent right half.
bool writeHalfClear(const std::string& path)
{
    osg::ref_ptr<osg::Image> image = new osg::Image;
    image->allocateImage(64, 64, 1, GL_RGBA, GL_UNSIGNED_BYTE);
    for (int y = 0; y < 64; ++y)
        for (int x = 0; x < 64; ++x)
        {
            unsigned char* p = image->data(x, y);
            p[0] = 220;
            p[1] = static_cast<unsigned char>(y * 4);
            p[2] = 30;
            p[3] = x < 32 ? 255 : 0;
        }
    return osgDB::writeImageFile(*image, path);
}

/// Textures 0 (128 x 64, grey), 2 (the half-clear 64 x 64) and 5 (200 x 100, bright).
struct TexturePaletteWindowFixture
{
    TexturePaletteWindowHooks hooks;
    zelktest::TempDir dir;
    osg::ref_ptr<fltapi::FltFile> db = newDatabase(dir.file("m.flt"));
    TestModel model{db.get()};
    std::unique_ptr<TexturePalette> palette;

    TexturePaletteWindowFixture()
    {
        if (std::getenv("DISPLAY")) fl_open_display();
        writeImage(dir.file("grey.png"), 128, 64, 120);
        writeHalfClear(dir.file("clear.png"));
        writeImage(dir.file("bright.png"), 200, 100, 250);
        addTextureRecord(db.get(), 0, dir.file("grey.png"));
        addTextureRecord(db.get(), 2, dir.file("clear.png"));
        addTextureRecord(db.get(), 5, dir.file("bright.png"));
        palette = std::make_unique<TexturePalette>(&model);
    }
    TexturePaletteUi& ui() { return *palette->getPaletteUi(); }
    Fl_Menu_Item* item(const char* path) { return const_cast<Fl_Menu_Item*>(ui().menuBar->find_item(path)); }
};

/// The pixels of `area` in its window as an RGB image.
osg::ref_ptr<osg::Image> grabWindowPixels(Fl_Widget* area)
{
    Fl_Window* window = area->window();
    window->redraw();
    Fl::flush();
    window->make_current();
    uchar* pixels = fl_read_image(nullptr, area->x(), area->y(), area->w(), area->h());
    osg::ref_ptr<osg::Image> image = new osg::Image;
    image->allocateImage(area->w(), area->h(), 1, GL_RGB, GL_UNSIGNED_BYTE);
    std::memcpy(image->data(), pixels, static_cast<size_t>(area->w() * area->h() * 3));
    delete[] pixels;
    // osg images keep their bottom row first.
    image->flipVertical();
    return image;
}

} // namespace

TEST(TexturePaletteGui, ThePickerShowsTheThumbnailsAndReturnsTheChosenTexture)
{
    REQUIRE_DISPLAY();
    TexturePaletteWindowFixture f;
    bool checked = false;
    zelktest::whenShown([&] {
        Fl_Double_Window* window = f.ui().window;
        EXPECT_STREQ(window->label(), "Pick Current Texture");
        f.palette->finishButtonImages();
        zelktest::screenshot(window, "texture-palette-window");
        // The thumbnails' area: the lines below it name files in a temporary folder.
        Fl_Scroll* scroll = f.ui().scroll;
        osg::ref_ptr<osg::Image> drawn = grabWindowPixels(scroll);
        zelktest::expectLikeReference(*drawn, std::string(ZELK_TEST_SOURCE_DIR) + "/TexturePaletteReference.png");
        // The transparent half of texture 2 shows the checkerboard: 150 and 75 in 8-pixel cells.
        const std::vector<ZelkImageButton*> buttons = f.palette->thumbnailButtons();
        ASSERT_EQ(buttons.size(), 3u);
        const int left = buttons[1]->x() + 4 - scroll->x(), top = buttons[1]->y() + 4 - scroll->y();
        auto red = [&](int x, int y) { return drawn->data(left + x, drawn->t() - 1 - (top + y))[0]; };
        EXPECT_EQ(red(36, 4), 150);
        EXPECT_EQ(red(44, 4), 75);
        EXPECT_EQ(red(4, 4), 220);
        // Texture 0 starts selected; a click on texture 5 selects it and shows its lines.
        EXPECT_EQ(buttons[0]->value(), 1);
        zelktest::click(window, buttons[2]->x() + 20, buttons[2]->y() + 20);
        EXPECT_EQ(f.palette->getSelectedIndex(), 5);
        EXPECT_EQ(std::string(f.ui().fileOutput->value()), f.dir.file("bright.png"));
        EXPECT_STREQ(f.ui().indexOutput->value(), "5: 200x100");
        EXPECT_TRUE(f.item("&View/&Full Size")->active());
        checked = true;
        f.ui().okButton->do_callback();
    });
    int index = 0;
    EXPECT_TRUE(f.palette->runPicker("Pick Current Texture", index));
    EXPECT_TRUE(checked);
    EXPECT_EQ(index, 5);
    EXPECT_FALSE(f.palette->isShown());
}

TEST(TexturePaletteGui, AMenuEditIsOneUndoStepAndClosingPicksOnlyAReplacedTexture)
{
    REQUIRE_DISPLAY();
    TexturePaletteWindowFixture f;
    const auto before = textureRecordsOf(f.db.get());
    zelktest::whenShown([&] {
        // Delete removes the current texture; undo gives it back.
        f.palette->thumbnailButtons()[1]->do_callback();
        ASSERT_EQ(f.palette->getSelectedIndex(), 2);
        Fl::e_keysym = FL_Delete;
        Fl::e_state = 0;
        Fl::handle(FL_SHORTCUT, f.ui().window);
        EXPECT_EQ(f.palette->getEntries().count(2), 0u);
        EXPECT_EQ(f.palette->thumbnailButtons().size(), 2u);
        ASSERT_EQ(f.model.history.getUndoList().size(), 1u);
        f.model.history.undo();
        EXPECT_EQ(textureRecordsOf(f.db.get()).size(), before.size());
        EXPECT_EQ(f.palette->getEntries().count(2), 1u);
        // Selecting a button and closing is no pick.
        f.ui().closeButton->do_callback();
    });
    int index = 0;
    EXPECT_FALSE(f.palette->runPicker("Pick Polygon Texture", index));
    EXPECT_EQ(index, 0);

    zelktest::whenShown([&] {
        EXPECT_TRUE(f.palette->replaceTexture(5, f.dir.file("grey.png") + "x.png", true, true));
        f.ui().closeButton->do_callback();
    });
    index = 5;
    EXPECT_TRUE(f.palette->runPicker("Pick Polygon Texture", index));
    EXPECT_EQ(index, 5);
    // The mark of the replaced texture lasts until the window closes.
    EXPECT_FALSE(f.palette->getTextureFileName(5).chosen);
}

// The current texture set from outside the window (an undo, a script, the main
// window) is the one pressed among the thumbnails.
TEST(TexturePaletteGui, SettingTheCurrentTexturePressesItsThumbnailAlone)
{
    REQUIRE_DISPLAY();
    TexturePaletteWindowFixture f;
    std::vector<std::vector<int>> pressed;
    zelktest::whenShown([&] {
        for (int index : {5, 0, 3})
        {
            f.palette->setCurrentIndex(index, 0);
            std::vector<int> values;
            for (ZelkImageButton* button : f.palette->thumbnailButtons()) values.push_back(button->value());
            pressed.push_back(values);
        }
        f.ui().closeButton->do_callback();
    });
    int index = 2;
    f.palette->runPicker("Pick Current Texture", index);
    // Textures 0, 2 and 5; index 3 has no thumbnail and leaves the last one pressed.
    ASSERT_EQ(pressed.size(), 3u);
    EXPECT_EQ(pressed[0], (std::vector<int>{0, 0, 1}));
    EXPECT_EQ(pressed[1], (std::vector<int>{1, 0, 0}));
    EXPECT_EQ(pressed[2], (std::vector<int>{1, 0, 0}));
}

// Names rooted at '/' are absolute: the toggle shows them so, and keeps showing it
// when the window opens again; each use of the toggle is one undo step that gives
// back the names exactly.
TEST(TexturePaletteGui, UseRelativePathsShowsAndTogglesThePathsOfThisPlatform)
{
    REQUIRE_DISPLAY();
    TexturePaletteWindowFixture f;
    const auto absolute = textureRecordsOf(f.db.get());
    ASSERT_EQ(absolute.front().second, f.dir.file("grey.png"));
    Fl_Menu_Item* toggle = f.item("&Edit/U&se Relative Paths");
    ASSERT_NE(toggle, nullptr);
    const std::vector<std::pair<int, std::string>> relative = {{0, "grey.png"}, {2, "clear.png"}, {5, "bright.png"}};
    // Each round opens the window, checks the toggle's state, flips it and closes.
    for (const bool checked : {false, true, false})
    {
        zelktest::whenShown([&] {
            EXPECT_EQ(toggle->value() != 0, checked);
            EXPECT_EQ(f.palette->isRelativePaths(), checked);
            f.ui().menuBar->picked(toggle);
            EXPECT_EQ(toggle->value() != 0, !checked);
            EXPECT_EQ(textureRecordsOf(f.db.get()), checked ? absolute : relative);
            f.ui().closeButton->do_callback();
        });
        int index = 0;
        f.palette->runPicker("Texture Palette", index);
    }
    ASSERT_EQ(f.model.history.getUndoList().size(), 3u);
    EXPECT_EQ(f.model.history.getUndoList().back()->getName(), "Make Texture Paths Relative");
    f.model.history.undo();
    EXPECT_EQ(textureRecordsOf(f.db.get()), absolute);
    EXPECT_FALSE(toggle->value());
    f.model.history.undo();
    EXPECT_EQ(textureRecordsOf(f.db.get()), relative);
    EXPECT_TRUE(toggle->value());
    f.model.history.redo();
    EXPECT_EQ(textureRecordsOf(f.db.get()), absolute);
    EXPECT_FALSE(toggle->value());
    EXPECT_TRUE(f.hooks.warnings.empty());
}

TEST(TexturePaletteGui, FullSizeViewerFitsTheScreen)
{
    REQUIRE_DISPLAY();
    TexturePaletteWindowHooks hooks;
    zelktest::TempDir dir;
    writeImage(dir.file("wide.png"), 2000, 100);
    osg::ref_ptr<fltapi::FltFile> db = newDatabase(dir.file("m.flt"));
    addTextureRecord(db.get(), 0, dir.file("wide.png"));
    TestModel model(db.get());
    TexturePalette palette(&model);
    palette.selectIndex(0);
    palette.showFullSize();
    Fl_Double_Window* viewer = palette.getFullSizeWindow();
    ASSERT_NE(viewer, nullptr);
    EXPECT_EQ(viewer->w(), 1024);
    EXPECT_EQ(viewer->h(), 129);
    EXPECT_STREQ(viewer->label(), dir.file("wide.png").c_str());
    palette.closeFullSize();
    EXPECT_EQ(palette.getFullSizeWindow(), nullptr);
}

// A DXT1 texture, whose blocks FLTK cannot show, is decoded off screen: its opaque
// texels keep their colour, its transparent ones show the grey board, all opaque.
TEST(TexturePaletteGui, CompressedTexturesGetAnOpaquePictureOverTheBoard)
{
    REQUIRE_DISPLAY();
#if defined(__SANITIZE_ADDRESS__)
    __lsan::ScopedDisabler noLeakCheck; // the driver's own allocations of the off-screen context
#endif
    // 16 x 16: the left column of blocks red, the others transparent (three-colour mode).
    const int w = 16, h = 16;
    osg::ref_ptr<osg::Image> image = new osg::Image;
    unsigned char* blocks = new unsigned char[(w / 4) * (h / 4) * 8];
    for (int b = 0; b < (w / 4) * (h / 4); ++b)
    {
        unsigned char* block = blocks + b * 8;
        const bool red = b % (w / 4) == 0;
        // colour0 > colour1 gives four opaque colours; index 0 everywhere is colour0.
        const uint16_t c0 = red ? 0xF800 : 0x0000, c1 = red ? 0x0000 : 0xF800;
        block[0] = c0 & 0xFF;
        block[1] = c0 >> 8;
        block[2] = c1 & 0xFF;
        block[3] = c1 >> 8;
        // Transparent blocks: index 3 everywhere.
        for (int i = 4; i < 8; ++i) block[i] = red ? 0x00 : 0xFF;
    }
    image->setImage(w, h, 1, GL_COMPRESSED_RGBA_S3TC_DXT1_EXT, GL_COMPRESSED_RGBA_S3TC_DXT1_EXT, GL_UNSIGNED_BYTE,
                    blocks, osg::Image::USE_NEW_DELETE);
    std::shared_ptr<std::vector<unsigned char>> pixels;
    std::unique_ptr<Fl_RGB_Image> picture(TexturePalette::makeFlImage(image.get(), pixels));
    if (!picture) GTEST_SKIP() << "the driver decodes no DXT textures";
    ASSERT_NE(pixels, nullptr);
    EXPECT_EQ(picture->d(), 4);
    const unsigned char* p = pixels->data();
    auto at = [&](int x, int y) { return p + (y * w + x) * 4; }; // top row first
    EXPECT_GE(at(1, 1)[0], 250);
    EXPECT_LE(at(1, 1)[1], 5);
    EXPECT_EQ(at(1, 1)[3], 255);
    // Cells of 2 pixels from the bottom left: 153 where column and row differ in parity, else 77.
    EXPECT_NEAR(at(4, 15)[0], 77, 1);
    EXPECT_NEAR(at(6, 15)[0], 153, 1);
    EXPECT_NEAR(at(6, 13)[0], 77, 1);
    EXPECT_EQ(at(6, 13)[3], 255);
    TexturePalette::releaseOffscreenSurfaces();
}

TEST(TexturePaletteGui, ThumbnailsKeepTheirPlacesInsideTheFrameWhenTexturesAreLoaded)
{
    REQUIRE_DISPLAY();
    TexturePaletteWindowFixture f;
    std::vector<std::vector<int>> places;
    std::vector<bool> scrollBars;
    zelktest::whenShown([&] {
        Fl_Scroll* scroll = f.ui().scroll;
        const auto note = [&] {
            f.palette->finishButtonImages();
            f.ui().window->redraw();
            Fl::flush();
            // Where each thumbnail sits in the area inside the frame.
            std::vector<int> place;
            for (ZelkImageButton* b : f.palette->thumbnailButtons())
            {
                place.push_back(b->x() - scroll->x() - Fl::box_dx(scroll->box()));
                place.push_back(b->y() - scroll->y() - Fl::box_dy(scroll->box()));
            }
            places.push_back(place);
            scrollBars.push_back(scroll->scrollbar.visible() || scroll->hscrollbar.visible());
        };
        note();
        for (const char* name : {"new1.png", "new2.png"})
        {
            writeImage(f.dir.file(name), 100, 100, 60);
            f.palette->loadTextures({f.dir.file(name)}, true);
            note();
        }
        zelktest::screenshot(f.ui().window, "texture-palette-after-loads");
        f.ui().closeButton->do_callback();
    });
    int index = 0;
    f.palette->runPicker("Pick Current Texture", index);
    ASSERT_EQ(places.size(), 3u);
    // Textures 0, 2 and 5 in one row from the frame's corner; the loaded ones join the
    // row and move it nowhere.
    EXPECT_EQ(places[0], (std::vector<int>{0, 0, 136, 0, 208, 0}));
    EXPECT_EQ(places[1].size(), 8u);
    EXPECT_EQ(places[2].size(), 10u);
    for (size_t i = 1; i < places.size(); ++i)
        for (size_t k = 0; k < places[i].size(); k += 2)
        {
            EXPECT_EQ(places[i][k + 1], 0) << "load " << i << ", thumbnail " << k / 2;
            if (k == 0)
            {
                EXPECT_EQ(places[i][k], 0) << "load " << i;
            }
        }
    for (size_t i = 0; i < scrollBars.size(); ++i) EXPECT_FALSE(scrollBars[i]) << "one row needs no scroll bar, " << i;
}

TEST(TexturePaletteGui, ACancelledPaletteFileDialogForgetsItsFolder)
{
    REQUIRE_DISPLAY();
    TexturePaletteWindowFixture f;
    f.hooks.chosen = f.dir.file("textures");
    f.palette->showSavePaletteDialog();
    f.hooks.chosen.clear();
    f.palette->showOpenPaletteDialog();
    EXPECT_EQ(f.dir.file(""), f.hooks.starts.back());
    f.palette->showSavePaletteDialog();
    EXPECT_EQ("", f.hooks.starts.back());
    EXPECT_EQ(3u, f.palette->getEntries().size());
}
