// The texture palette's pictures without a display: the FLTK image of an entry from
// each kind of pixel data, scaled previews over a checkerboard, and the thumbnail
// buttons' sizes and rows.
#include "PaletteTestSupport.h"

#include <palettes/TexturePalette.h>
#include <palettes/TexturePaletteWindow.h>
#include <palettes/ZelkImageWidgets.h>

#include <support/TestSupport.h>

#include <FL/Fl.H>
#include <FL/Fl_Image.H>
#include <FL/Fl_Menu_Bar.H>
#include <FL/Fl_Output.H>
#include <FL/Fl_Scroll.H>

#include <gtest/gtest.h>

#include <memory>

using namespace fltapi;

namespace {

osg::ref_ptr<osg::Image> makeTestImage(int w, int h, GLenum format, GLenum type)
{
    osg::ref_ptr<osg::Image> image = new osg::Image;
    image->allocateImage(w, h, 1, format, type);
    std::memset(image->data(), 0, image->getTotalSizeInBytes());
    return image;
}

/// The pixel at column x, row y counted from the top of an FLTK image.
const unsigned char* thumbnailPixelAt(Fl_RGB_Image& image, int x, int y)
{
    const int ld = image.ld() ? image.ld() : image.w() * image.d();
    return reinterpret_cast<const unsigned char*>(image.data()[0]) + y * ld + x * image.d();
}

/// A palette over textures written to `dir`, one per (width, height).
struct ThumbnailPalette
{
    zelktest::TempDir dir;
    osg::ref_ptr<FltFile> db = newDatabase(dir.file("m.flt"));
    TestModel model{db.get()};
    std::unique_ptr<TexturePalette> palette;

    explicit ThumbnailPalette(const std::vector<std::pair<int, int>>& sizes)
    {
        int index = 0;
        for (const auto& size : sizes)
        {
            const std::string name = dir.file("t" + std::to_string(index) + ".png");
            writeImage(name, size.first, size.second);
            addTextureRecord(db.get(), index++, name);
        }
        palette = std::make_unique<TexturePalette>(&model);
    }
};

} // namespace

TEST(TextureThumbnails, FlImagesShowEveryPixelLayoutTopRowFirst)
{
    std::shared_ptr<std::vector<unsigned char>> pixels;
    // 8 bits: the image's own memory, whose last row is the picture's top row.
    osg::ref_ptr<osg::Image> rgb = makeTestImage(2, 2, GL_RGB, GL_UNSIGNED_BYTE);
    rgb->data(0, 1)[0] = 255; // top row (rows count from the bottom), first pixel red
    std::unique_ptr<Fl_RGB_Image> shown(TexturePalette::makeFlImage(rgb.get(), pixels));
    ASSERT_NE(shown, nullptr);
    EXPECT_EQ(pixels, nullptr);
    EXPECT_EQ(shown->d(), 3);
    std::unique_ptr<Fl_RGB_Image> copy(static_cast<Fl_RGB_Image*>(shown->copy(2, 2)));
    EXPECT_EQ(thumbnailPixelAt(*copy, 0, 0)[0], 255);
    EXPECT_EQ(thumbnailPixelAt(*copy, 0, 1)[0], 0);

    // 16 bits: 65535 shows as 255 and 32767 as 127.
    osg::ref_ptr<osg::Image> wide = makeTestImage(1, 1, GL_RGB, GL_UNSIGNED_SHORT);
    reinterpret_cast<uint16_t*>(wide->data())[0] = 65535;
    reinterpret_cast<uint16_t*>(wide->data())[1] = 32767;
    shown.reset(TexturePalette::makeFlImage(wide.get(), pixels));
    ASSERT_NE(shown, nullptr);
    ASSERT_NE(pixels, nullptr);
    EXPECT_EQ(thumbnailPixelAt(*shown, 0, 0)[0], 255);
    EXPECT_EQ(thumbnailPixelAt(*shown, 0, 0)[1], 127);
    EXPECT_EQ(thumbnailPixelAt(*shown, 0, 0)[2], 0);

    // BGR: red and blue in their places.
    osg::ref_ptr<osg::Image> bgr = makeTestImage(1, 1, GL_BGRA, GL_UNSIGNED_BYTE);
    bgr->data()[0] = 10; // blue
    bgr->data()[2] = 30; // red
    bgr->data()[3] = 40;
    shown.reset(TexturePalette::makeFlImage(bgr.get(), pixels));
    ASSERT_NE(shown, nullptr);
    EXPECT_EQ(shown->d(), 4);
    EXPECT_EQ(thumbnailPixelAt(*shown, 0, 0)[0], 30);
    EXPECT_EQ(thumbnailPixelAt(*shown, 0, 0)[2], 10);
    EXPECT_EQ(thumbnailPixelAt(*shown, 0, 0)[3], 40);

    // Floating-point components and images without pixels get no picture.
    osg::ref_ptr<osg::Image> real = makeTestImage(2, 2, GL_RGB, GL_FLOAT);
    EXPECT_EQ(TexturePalette::makeFlImage(real.get(), pixels), nullptr);
    osg::ref_ptr<osg::Image> empty = new osg::Image;
    EXPECT_EQ(TexturePalette::makeFlImage(empty.get(), pixels), nullptr);
}

TEST(TextureThumbnails, PreviewsFitTheSizeAndShowAlphaOverACheckerboard)
{
    MessageHooks hooks;
    zelktest::TempDir dir;
    osg::ref_ptr<osg::Image> clear = makeTestImage(64, 64, GL_RGBA, GL_UNSIGNED_BYTE);
    ASSERT_TRUE(osgDB::writeImageFile(*clear, dir.file("clear.png")));
    ASSERT_TRUE(writeImage(dir.file("long.png"), 1000, 2));
    osg::ref_ptr<FltFile> db = newDatabase(dir.file("m.flt"));
    addTextureRecord(db.get(), 0, dir.file("clear.png"));
    addTextureRecord(db.get(), 1, dir.file("long.png"));
    TestModel model(db.get());
    TexturePalette palette(&model);

    std::unique_ptr<Fl_RGB_Image> checker(palette.getPreviewImage(0, 32, true));
    ASSERT_NE(checker, nullptr);
    EXPECT_EQ(checker->w(), 32);
    EXPECT_EQ(checker->d(), 3);
    // Cells of 8 pixels: 150 where the cell column and row agree in parity, else 75.
    EXPECT_EQ(thumbnailPixelAt(*checker, 0, 0)[0], 150);
    EXPECT_EQ(thumbnailPixelAt(*checker, 8, 0)[1], 75);
    EXPECT_EQ(thumbnailPixelAt(*checker, 8, 8)[2], 150);
    std::unique_ptr<Fl_RGB_Image> plain(palette.getPreviewImage(0, 32, false));
    EXPECT_EQ(plain->d(), 4);
    std::unique_ptr<Fl_RGB_Image> full(palette.getPreviewImage(0, 0, true));
    EXPECT_EQ(full->w(), 64);

    std::unique_ptr<Fl_RGB_Image> thin(palette.getPreviewImage(1, 100, true));
    ASSERT_NE(thin, nullptr);
    EXPECT_EQ(thin->w(), 100);
    EXPECT_EQ(thin->h(), 1);
    EXPECT_EQ(palette.getPreviewImage(7, 32, true), nullptr);
}

TEST(TextureThumbnails, ButtonsTakeTheirSizeFromTheImageAndWrapIntoRows)
{
    MessageHooks hooks;
    // 512 x 256 gives a 128 x 64 picture on a 136 x 72 button; 64 x 64 stays on 72 x 72.
    ThumbnailPalette f({{512, 256}, {64, 64}, {64, 64}, {64, 64}, {64, 64}, {64, 64}, {64, 64}, {64, 64}, {64, 64}});
    TexturePalette& palette = *f.palette;
    Fl_Scroll* scroll = palette.getPaletteUi()->scroll;
    scroll->resize(scroll->x(), scroll->y(), 600, scroll->h());
    palette.selectIndex(1);
    palette.rebuildButtons();
    palette.finishButtonImages();
    const std::vector<ZelkImageButton*> buttons = palette.thumbnailButtons();
    ASSERT_EQ(buttons.size(), 9u);
    EXPECT_EQ(buttons[0]->w(), 136);
    EXPECT_EQ(buttons[0]->h(), 72);
    ASSERT_NE(buttons[0]->image(), nullptr);
    EXPECT_EQ(buttons[0]->image()->w(), 128);
    EXPECT_EQ(buttons[0]->image()->h(), 64);
    EXPECT_EQ(buttons[1]->w(), 72);
    EXPECT_EQ(buttons[1]->value(), 1); // the current texture's button is set
    EXPECT_EQ(buttons[0]->value(), 0);
    // Rows start inside the area's frame, wrap once the next button would pass 584 and
    // lie 136 pixels apart.
    const int left = scroll->x() + Fl::box_dx(scroll->box()), top = scroll->y() + Fl::box_dy(scroll->box());
    int row = 0;
    for (size_t i = 1; i < buttons.size(); ++i)
        if (buttons[i]->y() != buttons[i - 1]->y())
        {
            EXPECT_EQ(buttons[i]->y() - buttons[i - 1]->y(), 136);
            EXPECT_EQ(buttons[i]->x(), left);
            EXPECT_LE(buttons[i - 1]->x() - left + buttons[i - 1]->w() + 136, 600 - 16 + 136);
            ++row;
        }
    EXPECT_EQ(row, 1);
    EXPECT_EQ(buttons[0]->y(), top);

    // A click selects the entry in the window, not the document's current texture.
    buttons[2]->do_callback();
    EXPECT_EQ(palette.getSelectedIndex(), 2);
    EXPECT_EQ(f.model.currentTexture, -1);
    palette.clearButtons();
    EXPECT_TRUE(palette.thumbnailButtons().empty());
}

TEST(TextureThumbnails, SelectionInfoTellsTheCurrentEntryAndItsItems)
{
    MessageHooks hooks;
    ThumbnailPalette f({{128, 128}, {129, 64}});
    TexturePalette& palette = *f.palette;
    TexturePaletteUi& ui = *palette.getPaletteUi();
    auto active = [&](const char* path) { return ui.menuBar->find_item(path)->active() != 0; };
    const char* const items[] = {"&File/&Replace Texture...", "&Edit/&Attributes...", "&Edit/&Remove",
                                 "&Edit/Change &Index...", "&Edit/Remove &Path", "&View/&Full Size"};
    palette.selectIndex(-1);
    palette.updateSelectionInfo();
    for (const char* path : items) EXPECT_FALSE(active(path)) << path;
    EXPECT_STREQ(ui.indexOutput->value(), "");

    palette.selectIndex(0);
    palette.updateSelectionInfo();
    EXPECT_TRUE(active("&Edit/&Remove"));
    EXPECT_FALSE(active("&View/&Full Size")); // 128 x 128 is shown whole on its button
    EXPECT_STREQ(ui.indexOutput->value(), "0: 128x128");
    palette.selectIndex(1);
    palette.updateSelectionInfo();
    EXPECT_TRUE(active("&View/&Full Size"));
    EXPECT_EQ(std::string(ui.fileOutput->value()), f.dir.file("t1.png"));
}
