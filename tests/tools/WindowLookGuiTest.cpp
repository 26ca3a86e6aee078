// How the panels look in the running program: the Apply buttons keep their place in
// the attribute area, and colour swatches show their colour as it is, also after the
// palette entry behind them changed. ZELKON_SCREENSHOT_DIR=folder keeps pictures.
#include "ToolWindowFixture.h"
#include "../display/DisplayTestSupport.h"

#include <attributes/AttributeGui.h>
#include <attributes/AttributePanels.h>
#include <attributes/AttributeTool.h>
#include <attributes/FaceAttributeGui.h>

#include <tools/CommentTool.h>

#include <palettes/ColorPalette.h>

#include <app/CurrentEntries.h>
#include <app/MainWindowUi.h>
#include <app/Model.h>

#include <framework/CommandHistory.h>
#include <framework/ZelkButton.h>

#include <fltapi/FltFile.h>
#include <fltapi/PaletteRecords.h>
#include <fltapi/PrimaryRecords.h>

#include <support/GuiTestSupport.h>
#include <support/ImageReference.h>

#include <FL/Fl_Button.H>
#include <FL/Fl_Double_Window.H>
#include <FL/Fl_Tabs.H>
#include <FL/Fl_Value_Input.H>

#include <osg/Image>

#include <cstring>
#include <memory>
#include <string>
#include <typeinfo>
#include <vector>

namespace windowlookguitest {

/// The RGB of the window's pixel at (x, y), drawn afresh.
struct Rgb
{
    int r, g, b;
};
Rgb pixelOf(Fl_Window* window, int x, int y)
{
    window->redraw();
    Fl::flush();
    window->make_current();
    uchar* p = fl_read_image(nullptr, x, y, 1, 1);
    Rgb rgb{p ? p[0] : -1, p ? p[1] : -1, p ? p[2] : -1};
    delete[] p;
    return rgb;
}
::testing::AssertionResult near(const Rgb& got, const Rgb& want)
{
    if (std::abs(got.r - want.r) <= 3 && std::abs(got.g - want.g) <= 3 && std::abs(got.b - want.b) <= 3)
        return ::testing::AssertionSuccess();
    return ::testing::AssertionFailure() << "(" << got.r << ", " << got.g << ", " << got.b << ") drawn, (" << want.r
                                         << ", " << want.g << ", " << want.b << ") wanted";
}

/// The pixels of `widget` as drawn in its window, top row first as the reference
/// pictures keep them.
osg::ref_ptr<osg::Image> pictureOf(Fl_Widget* widget)
{
    Fl_Window* window = widget->window();
    window->redraw();
    Fl::flush();
    window->make_current();
    const int w = widget->w(), h = widget->h();
    uchar* pixels = fl_read_image(nullptr, widget->x(), widget->y(), w, h);
    osg::ref_ptr<osg::Image> image = new osg::Image;
    image->allocateImage(w, h, 1, GL_RGB, GL_UNSIGNED_BYTE);
    for (int row = 0; row < h && pixels; ++row)
        std::memcpy(image->data(0, h - 1 - row), pixels + row * w * 3, static_cast<size_t>(w) * 3);
    delete[] pixels;
    return image;
}

/// The button labelled `label` under `group`, depth first.
Fl_Button* buttonLabelled(Fl_Group* group, const char* label)
{
    for (int i = 0; group && i < group->children(); ++i)
    {
        Fl_Widget* child = group->child(i);
        if (auto* b = dynamic_cast<Fl_Button*>(child))
            if (b->label() && std::string(b->label()) == label) return b;
        if (Fl_Button* found = buttonLabelled(child->as_group(), label)) return found;
    }
    return nullptr;
}

class WindowLookGuiTest : public ToolWindowFixture
{
protected:
    /// o1 holding f1, whose colour is entry 7 at full intensity; entry 7 pure green.
    void SetUp() override
    {
        ToolWindowFixture::SetUp();
        if (!gui) return;
        // The program's own scheme, whose boxes shade what they fill.
        Fl::scheme("plastic");
        displaytest::Builder b;
        b.file->getColorPalette()->setDefaultColors();
        fltapi::PackedColor green;
        green.g = 255;
        green.a = 255;
        b.file->getColorPalette()->setColor(7, green);
        fltapi::PrimNodeRecord* o1 = b.node(b.header, 4);
        o1->setName("o1", true);
        fltapi::FaceRecord* f1 = b.face(o1, {{0, 0, 0}, {4, 0, 1}, {4, 3, 2}, {0, 3, 1}});
        f1->setName("f1", true);
        f1->setPrimaryColorIndex(7 * 128 + 127);
        ASSERT_TRUE(displaytest::writeCopy(*b.file, dir.file("tree.flt")));
        script("zelk.openModel('" + dir.file("tree.flt") + "')\n");
        ASSERT_NE(gui->getCurrentModel(), nullptr);
    }
    void TearDown() override
    {
        Fl::scheme(nullptr);
        ToolWindowFixture::TearDown();
    }
};

TEST_F(WindowLookGuiTest, ApplyKeepsItsPlaceWhenAPanelFillsTheAttributeArea)
{
    if (!gui) GTEST_SKIP() << "no display";
    // The attribute area is 19 pixels taller than the panels; only the strip below grows.
    const int areaWidth = 210, areaHeight = 649;
    std::vector<std::pair<std::string, std::unique_ptr<AttributeGui>>> panels;
    for (const AttributePanelKind& kind : attributePanelKinds())
    {
        std::unique_ptr<AttributeGui> panel(kind.build());
        const std::string name = std::to_string(panels.size()) + " " + typeid(*panel).name();
        panels.emplace_back(name, std::move(panel));
    }
    CommentPanel comments(nullptr);
    std::vector<std::pair<std::string, Fl_Window*>> windows{{"Comments", comments.build()}};
    for (auto& p : panels) windows.emplace_back(p.first, p.second->getWindow());
    for (const auto& named : windows)
    {
        Fl_Button* apply = buttonLabelled(named.second, "Apply");
        ASSERT_NE(apply, nullptr) << named.first;
        const int x = apply->x(), y = apply->y();
        named.second->resize(0, 0, areaWidth, areaHeight);
        EXPECT_EQ(apply->x(), x) << named.first;
        EXPECT_EQ(apply->y(), y) << named.first;
        EXPECT_GE(y, 600) << named.first;
        EXPECT_LE(y + apply->h(), 630) << named.first;
    }
}

TEST_F(WindowLookGuiTest, SwatchesShowPureColoursAndFollowTheirPaletteEntry)
{
    if (!gui) GTEST_SKIP() << "no display";
    Model* model = gui->getCurrentModel();
    MainWindowUi* ui = gui->getMainWindow();

    // The polygon panel's primary colour swatch of f1: entry 7, pure green.
    script("zelk.selectByName({'f1'})\n");
    settle();
    ZelkButton* attributes = ui->toolButton("AttributeTool");
    ASSERT_NE(attributes, nullptr);
    attributes->value(1);
    attributes->do_callback();
    settle();
    auto* tool = dynamic_cast<AttributeTool*>(model->getTool());
    ASSERT_NE(tool, nullptr);
    auto* face = dynamic_cast<FaceAttributeGui*>(tool->getPanel());
    ASSERT_NE(face, nullptr);
    Fl_Group* colourPage = face->primary.swatch->parent();
    while (colourPage && !dynamic_cast<Fl_Tabs*>(colourPage->parent())) colourPage = colourPage->parent();
    ASSERT_NE(colourPage, nullptr);
    face->tabs->value(colourPage);
    settle();
    EXPECT_EQ(face->primary.swatch->color(), fl_rgb_color(0, 255, 0));
    Fl_Button* swatch = face->primary.swatch;
    Fl_Window* panelWindow = swatch->window();
    // Window coordinates: the panel is a window of its own inside the main window.
    EXPECT_TRUE(near(pixelOf(panelWindow, swatch->x() + swatch->w() / 2, swatch->y() + swatch->h() / 2), {0, 255, 0}));
    zelktest::screenshot(ui->window, "polygon-panel-colour-swatch");
    // The whole swatch: a raised frame around a face of the colour itself.
    zelktest::expectLikeReference(*pictureOf(swatch), std::string(ZELK_TEST_SOURCE_DIR) + "/GreenSwatchReference.png");
    gui->setTool(nullptr);
    settle();

    // The main window's current colour: entry 7; a new colour of the entry shows at once.
    CurrentEntries& entries = model->getCurrentEntries();
    entries.setCurrentColorIndex(7, false);
    entries.setCurrentColorIntensity(127, false);
    Fl_Button* current = ui->colorSwatch;
    const int cx = current->x() + current->w() / 2, cy = current->y() + current->h() / 2;
    EXPECT_TRUE(near(pixelOf(ui->window, cx, cy), {0, 255, 0}));
    // As the palette window's Edit Color does it, with its undo step.
    fltapi::PackedColor red;
    red.r = 255;
    red.a = 255;
    ASSERT_NE(model->getColorPalette(), nullptr);
    ASSERT_TRUE(model->getColorPalette()->setPaletteColor(7, red, true));
    settle();
    EXPECT_EQ(current->color(), fl_rgb_color(255, 0, 0));
    EXPECT_TRUE(near(pixelOf(ui->window, cx, cy), {255, 0, 0}));
    zelktest::screenshot(ui->window, "current-colour-after-entry-edit");
    // Undo gives the entry, and so the swatch, its colour back.
    model->getCommandHistory().undo();
    settle();
    EXPECT_EQ(current->color(), fl_rgb_color(0, 255, 0));
    EXPECT_TRUE(near(pixelOf(ui->window, cx, cy), {0, 255, 0}));
}

} // namespace windowlookguitest
