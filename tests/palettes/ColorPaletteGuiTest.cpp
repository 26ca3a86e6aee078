// The "Color Palette" window as a modal picker on a real (virtual) display, and the
// colour buttons of the material window, which open the colour chooser.
#include <support/GuiTestSupport.h>

#include "PaletteTestSupport.h"

#include <palettes/ColorChooser.h>
#include <palettes/ColorPalette.h>
#include <palettes/MaterialPalette.h>
#include <palettes/MaterialPaletteUi.h>

#include <FL/Fl.H>
#include <FL/Fl_Button.H>
#include <FL/Fl_Double_Window.H>
#include <FL/Fl_Output.H>
#include <FL/Fl_Value_Slider.H>
#include <FL/fl_draw.H>

#include <array>
#include <string>

namespace {

using zelktest::click;
using zelktest::screenshot;
using zelktest::whenShown;

fltapi::PackedColor rgb(int r, int g, int b)
{
    fltapi::PackedColor c;
    c.r = static_cast<unsigned char>(r);
    c.g = static_cast<unsigned char>(g);
    c.b = static_cast<unsigned char>(b);
    c.a = 255;
    return c;
}

/// The centre of entry `entry`'s swatch in the window.
int swatchX(int entry) { return entry % 32 * 15 + 7; }
int swatchY(int entry) { return 23 + entry / 32 * 15 + 7; }

std::array<int, 3> pixelAt(Fl_Window* window, int x, int y)
{
    window->make_current();
    uchar* pixel = fl_read_image(nullptr, x, y, 1, 1);
    std::array<int, 3> out{{pixel[0], pixel[1], pixel[2]}};
    delete[] pixel;
    return out;
}

/// The picker protocol of every caller: show, then wait while it is shown.
void pick(ColorPalette& palette, int colorIndex, int intensity)
{
    palette.show("Pick Current Color", colorIndex, intensity);
    while (palette.isShown()) Fl::wait();
}

struct Fixture
{
    osg::ref_ptr<fltapi::FltFile> db = newDatabase();
    TestModel model{db.get()};
    ColorPalette palette{&model, db->getColorPalette()};

    Fixture()
    {
        db->getColorPalette()->setDefaultColors();
        db->getColorPalette()->setColor(32, rgb(200, 40, 90));
        db->getColorPalette()->setColor(33, rgb(12, 180, 250));
        db->getColorPalette()->setColor(34, rgb(0, 0, 0));
        palette.updateSwatches();
    }
};

TEST(ColorPaletteGuiTest, ClickingASwatchSelectsItAndOkPicksIt)
{
    REQUIRE_DISPLAY();
    Fixture f;
    std::string shownIndex, clickedIndex;
    double shownIntensity = -1;
    int selectedAfterClick = -2;
    std::array<int, 3> pixel33{}, pixel34{}, preview{};
    whenShown([&] {
        ColorPaletteUi* ui = f.palette.getUi();
        shownIndex = ui->indexField->value();
        shownIntensity = ui->intensitySlider->value();
        // Row 1, column 0 is entry 32.
        click(ui->window, swatchX(32), swatchY(32));
        Fl::flush();
        selectedAfterClick = f.palette.getColorIndex();
        clickedIndex = ui->indexField->value();
        ui->window->redraw();
        Fl::flush();
        pixel33 = pixelAt(ui->window, swatchX(33), swatchY(33));
        pixel34 = pixelAt(ui->window, swatchX(34), swatchY(34));
        preview = pixelAt(ui->window, 28, 532);
        screenshot(ui->window, "color-palette");
        click(ui->window, 350, 540); // OK
    });
    pick(f.palette, -5, 300);
    EXPECT_EQ(shownIndex, "-1");
    EXPECT_EQ(shownIntensity, 127);
    EXPECT_EQ(selectedAfterClick, 32);
    EXPECT_EQ(clickedIndex, "32");
    EXPECT_EQ(pixel33, (std::array<int, 3>{{12, 180, 250}}));
    EXPECT_EQ(pixel34, (std::array<int, 3>{{0, 0, 0}}));
    // The preview shows entry 32 at full intensity.
    EXPECT_EQ(preview, (std::array<int, 3>{{200, 40, 90}}));
    EXPECT_TRUE(f.palette.isPicked());
    EXPECT_EQ(f.palette.getColorIndex(), 32);
    EXPECT_EQ(f.palette.getIntensity(), 127);
    EXPECT_EQ(f.palette.getCombinedIndex(), 32 * 128 + 127);
    // Picking is not choosing: the document's colour stays.
    EXPECT_EQ(f.model.getCurrentColorIndex(), -1);
}

TEST(ColorPaletteGuiTest, CloseLeavesNothingPicked)
{
    REQUIRE_DISPLAY();
    Fixture f;
    int preselected = -2;
    bool swatchDown = false;
    std::string title;
    whenShown([&] {
        ColorPaletteUi* ui = f.palette.getUi();
        preselected = f.palette.getColorIndex();
        swatchDown = static_cast<Fl_Button*>(ui->swatchArea->child(1023))->value() != 0;
        title = ui->window->label();
        click(ui->window, swatchX(33), swatchY(33));
        click(ui->window, 430, 540); // Close
    });
    pick(f.palette, 2000, 5);
    EXPECT_EQ(preselected, 1023);
    EXPECT_TRUE(swatchDown);
    EXPECT_EQ(title, "Pick Current Color");
    EXPECT_FALSE(f.palette.isPicked());
    EXPECT_EQ(f.palette.getColorIndex(), 33);
    EXPECT_EQ(f.palette.getIntensity(), 5);
}

} // namespace

namespace {

/// Sets the chooser of the open colour popup to (r, g, b) and presses OK, or Cancel.
void answerChooser(double r, double g, double b, bool ok)
{
    const ColorChooserPopupUi* popup = currentColorChooserPopup();
    ASSERT_NE(popup, nullptr);
    popup->chooser->rgb(r, g, b);
    click(popup->window, ok ? 50 : 130, 140);
}

TEST(ColorPaletteGuiTest, EditColorChangesTheSelectedEntryUndoably)
{
    REQUIRE_DISPLAY();
    Fixture f;
    fltapi::PackedColor tenth = rgb(1, 2, 3);
    tenth.a = 77;
    f.db->getColorPalette()->setColor(10, tenth);
    f.palette.selectSwatch(10);
    whenShown([] { answerChooser(1.0, 0.5, 0.0, true); });
    f.palette.editColor();
    const fltapi::PackedColor edited = f.db->getColorPalette()->getColor(10);
    EXPECT_EQ(edited.r, 255);
    EXPECT_EQ(edited.g, 128);
    EXPECT_EQ(edited.b, 0);
    EXPECT_EQ(edited.a, 77);
    ASSERT_EQ(f.model.history.getUndoList().size(), 1u);
    f.model.history.undo();
    EXPECT_EQ(f.db->getColorPalette()->getColor(10).r, 1);

    // Without a selected entry the chooser opens on white and nothing changes.
    ColorPalette fresh(&f.model, f.db->getColorPalette());
    double shownRed = -1;
    whenShown([&] {
        shownRed = currentColorChooserPopup()->chooser->r();
        answerChooser(0.0, 0.0, 0.0, true);
    });
    fresh.editColor();
    EXPECT_EQ(shownRed, 1.0);
    EXPECT_EQ(f.model.history.getUndoList().size(), 0u);
}

TEST(MaterialPaletteUiGuiTest, ColourButtonsSetTheCurrentMaterialThroughTheChooser)
{
    REQUIRE_DISPLAY();
    osg::ref_ptr<fltapi::FltFile> db = newDatabase();
    TestModel model(db.get());
    MaterialPalette palette(&model);
    const int index = palette.newMaterial();
    ASSERT_GE(index, 0);
    const size_t commands = model.history.getUndoList().size();

    Fl_Window window(100, 100);
    Fl_Button button(0, 0, 50, 20, "Diffuse");
    window.end();
    MaterialPaletteUi ui;
    ui.owner = &palette;
    ui.diffuse = {{128, 64, 255}};
    window.user_data(&ui);

    whenShown([] { answerChooser(0.1, 0.1, 0.1, false); });
    MaterialPaletteUi::diffuseCallback(&button, nullptr);
    EXPECT_EQ(model.history.getUndoList().size(), commands);

    // OK on the shown colour: each byte survives the way through 0-1 and back.
    whenShown([] { click(currentColorChooserPopup()->window, 50, 140); });
    MaterialPaletteUi::diffuseCallback(&button, nullptr);
    uint8_t r = 0, g = 0, b = 0;
    ASSERT_TRUE(palette.getDiffuse(index, r, g, b));
    EXPECT_EQ((std::array<int, 3>{{r, g, b}}), (std::array<int, 3>{{128, 64, 255}}));
    EXPECT_EQ(model.history.getUndoList().size(), commands + 1);

    // A chosen 0.5 becomes the byte 128.
    whenShown([] { answerChooser(0.5, 0.0, 1.0, true); });
    MaterialPaletteUi::ambientCallback(&button, nullptr);
    ASSERT_TRUE(palette.getAmbient(index, r, g, b));
    EXPECT_EQ((std::array<int, 3>{{r, g, b}}), (std::array<int, 3>{{128, 0, 255}}));
    EXPECT_EQ(ui.ambient, (std::array<uint8_t, 3>{{128, 0, 255}}));
}

} // namespace
