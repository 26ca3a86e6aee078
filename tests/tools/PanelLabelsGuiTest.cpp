// The labels of every attribute panel, the Comments panel, every tool's panel and the
// light point, texture and texture mapping palette windows in the running program:
// each measured in its own font where the toolkit draws it, none cut off, run out of
// its frame or into a neighbour; the tabs of each tab set side by side. The number
// fields of the tool panels and the mapping palette show long values from their
// start, and the statistics' long values whole. ZELKON_SCREENSHOT_DIR=folder keeps a
// picture of every page.
#include "ToolWindowFixture.h"
#include "../display/DisplayTestSupport.h"

#include <attributes/AttributeGui.h>
#include <attributes/AttributePanels.h>

#include <tools/CommentTool.h>

#include <palettes/LightPointPalette.h>
#include <palettes/LightPointPaletteUi.h>
#include <palettes/TextureMappingPalette.h>
#include <palettes/TextureMappingPaletteUi.h>
#include <palettes/TexturePalette.h>
#include <palettes/TexturePaletteWindow.h>

#include <app/MainWindowUi.h>
#include <app/Model.h>

#include <tools/MapTextureTool.h>
#include <tools/ToolRegistry.h>

#include <selection/SelectionSet.h>

#include <framework/ZelkButton.h>

#include <fltapi/FltFile.h>

#include <support/GuiTestSupport.h>
#include <support/LabelFit.h>

#include <FL/Fl_Double_Window.H>
#include <FL/Fl_Tabs.H>
#include <FL/Fl_Value_Input.H>

#include <memory>
#include <string>
#include <typeinfo>
#include <vector>

namespace panellabelsguitest {

std::string problemsText(const std::vector<std::string>& problems)
{
    std::string text;
    for (const std::string& p : problems) text += "\n  " + p;
    return text;
}

/// Shows `window` on its own, lets it draw, keeps a picture and measures its labels,
/// every page of every tab set in turn.
void expectReadable(Fl_Window* window, const std::string& name)
{
    window->position(20, 20);
    window->show();
    window->wait_for_expose();
    Fl::flush();
    std::vector<Fl_Tabs*> tabSets;
    std::vector<Fl_Widget*> pending(1, window);
    while (!pending.empty())
    {
        Fl_Widget* w = pending.back();
        pending.pop_back();
        if (auto* tabs = dynamic_cast<Fl_Tabs*>(w)) tabSets.push_back(tabs);
        if (Fl_Group* g = w->as_group())
            for (int i = 0; i < g->children(); ++i) pending.push_back(g->child(i));
    }
    zelktest::screenshot(window, name.c_str());
    for (Fl_Tabs* tabs : tabSets)
        for (int i = 1; i < tabs->children(); ++i)
        {
            tabs->value(tabs->child(i));
            Fl::flush();
            zelktest::screenshot(window, (name + "-" + std::to_string(i)).c_str());
        }
    for (Fl_Tabs* tabs : tabSets) tabs->value(tabs->child(0));
    const std::vector<std::string> problems = zelktest::labelProblems(window);
    EXPECT_TRUE(problems.empty()) << name << ":" << problemsText(problems);
    window->hide();
}

class PanelLabelsGuiTest : public ToolWindowFixture
{
protected:
    void SetUp() override
    {
        ToolWindowFixture::SetUp();
        if (!gui) return;
        // The program's own scheme, whose boxes have the program's borders.
        Fl::scheme("plastic");
        displaytest::Builder b;
        ASSERT_TRUE(displaytest::writeCheckerImage(dir.file("checker.png")));
        b.texture(0, dir.file("checker.png"));
        b.mapping(0, 1);
        fltapi::PrimNodeRecord* o1 = b.node(b.header, 4);
        o1->setName("o1", true);
        b.face(o1, {{-123456.25, 0, 0}, {10, 0, 0}, {10, 10, 0}});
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

TEST_F(PanelLabelsGuiTest, EveryPanelAndPaletteWindowShowsItsLabelsWhole)
{
    if (!gui) GTEST_SKIP() << "no display";
    for (const AttributePanelKind& kind : attributePanelKinds())
    {
        std::unique_ptr<AttributeGui> panel(kind.build());
        Fl_Window* window = panel->getWindow();
        ASSERT_NE(window, nullptr);
        expectReadable(window, std::string("panel-") + typeid(*panel).name());
    }
    CommentPanel comments(nullptr);
    expectReadable(comments.build(), "panel-comments");

    LightPointPalette* lightPoints = gui->getCurrentModel()->getLightPointPalette();
    ASSERT_NE(lightPoints, nullptr);
    lightPoints->show();
    LightPointPaletteUi* ui = lightPoints->getUi();
    ASSERT_NE(ui, nullptr);
    ASSERT_NE(ui->window, nullptr);
    expectReadable(ui->window, "light-point-palette-appearance");
    ui->window->show();
    ui->showAnimations();
    expectReadable(ui->window, "light-point-palette-animation");

    // The texture palette's window, and the mapping palette's with the editor of a
    // mapping, whose point fields show their numbers from the start.
    TexturePalette* textures = gui->getCurrentModel()->getTexturePalette();
    ASSERT_NE(textures, nullptr);
    if (!textures->getPaletteUi()) textures->buildWindow();
    expectReadable(textures->getPaletteUi()->window, "texture-palette");
    TextureMappingPalette* mappings = gui->getCurrentModel()->getTextureMappingPalette();
    ASSERT_NE(mappings, nullptr);
    mappings->show("Texture Mapping Palette", 0);
    Fl_Window* mappingWindow = mappings->getUi()->window;
    ASSERT_TRUE(mappings->getUi()->editor->visible());
    mappingWindow->wait_for_expose();
    const std::vector<std::string> fields = zelktest::numberFieldProblems(mappingWindow, 0.765625);
    EXPECT_TRUE(fields.empty()) << problemsText(fields);
    zelktest::screenshot(mappingWindow, "texture-mapping-palette-uv");
    expectReadable(mappingWindow, "texture-mapping-palette");
}

TEST_F(PanelLabelsGuiTest, EveryToolPanelShowsItsLabelsWholeAndItsNumbersFromTheStart)
{
    if (!gui) GTEST_SKIP() << "no display";
    MainWindowUi* ui = gui->getMainWindow();
    // o1 holds a triangle far out: the statistics' coordinates and areas are long.
    gui->getCurrentModel()->getSelectionSet()->selectByName("o1", true, false, true);
    int panels = 0;
    for (const zelk::ToolRow& row : zelk::tools::rows())
    {
        ZelkButton* button = ui->toolButton(row.name);
        if (row.immediate() || !row.factory || !button) continue;
        SCOPED_TRACE(row.name);
        button->value(1);
        button->do_callback();
        settle();
        for (int i = 0; i < ui->toolPanelArea->children(); ++i)
        {
            Fl_Window* panel = ui->toolPanelArea->child(i)->as_window();
            if (!panel || !panel->visible()) continue;
            ++panels;
            zelktest::screenshot(ui->window, (std::string("tool-") + row.name).c_str());
            // The soft selection's panel is a window in the tool's.
            std::vector<Fl_Window*> windows;
            std::vector<Fl_Widget*> pending(1, panel);
            while (!pending.empty())
            {
                Fl_Widget* w = pending.back();
                pending.pop_back();
                if (!w->visible()) continue;
                if (Fl_Window* window = w->as_window()) windows.push_back(window);
                if (Fl_Group* group = w->as_group())
                    for (int k = 0; k < group->children(); ++k) pending.push_back(group->child(k));
            }
            for (Fl_Window* window : windows)
            {
                const std::vector<std::string> problems = zelktest::labelProblems(window);
                EXPECT_TRUE(problems.empty()) << row.name << ":" << problemsText(problems);
            }
            const std::vector<std::string> fields = zelktest::numberFieldProblems(panel);
            EXPECT_TRUE(fields.empty()) << row.name << ":" << problemsText(fields);
        }
        gui->setTool(nullptr);
        Fl::check();
    }
    EXPECT_GE(panels, 20);
}

TEST_F(PanelLabelsGuiTest, AUvTypedIntoMapTextureShowsFromItsStartOnceLeft)
{
    if (!gui) GTEST_SKIP() << "no display";
    MainWindowUi* ui = gui->getMainWindow();
    gui->getCurrentModel()->getSelectionSet()->selectByName("o1", true, false, true);
    ZelkButton* button = ui->toolButton("MapTextureTool");
    ASSERT_NE(button, nullptr);
    button->value(1);
    button->do_callback();
    settle();
    auto* mapper = dynamic_cast<MapTextureTool*>(gui->getCurrentModel()->getTool());
    ASSERT_NE(mapper, nullptr);
    MapTextureWindow* window = mapper->getWindow();
    ASSERT_NE(window, nullptr);
    Fl_Input& u = window->uvInputs[0]->input;
    // Typed, the field follows its cursor; left for the next one, it shows 0.765625 whole.
    Fl::focus(&u);
    u.replace(0, u.size(), "0.765625");
    settle();
    Fl::focus(&window->uvInputs[1]->input);
    settle();
    zelktest::screenshot(ui->window, "map-texture-typed-u");
    EXPECT_EQ(zelktest::textScroll(u), 0) << u.value();
    EXPECT_TRUE(zelktest::textFits(u, *window->uvInputs[0])) << u.value() << " at size " << u.textsize();
    EXPECT_DOUBLE_EQ(window->uvInputs[0]->value(), 0.765625);
    gui->setTool(nullptr);
}
} // namespace panellabelsguitest
