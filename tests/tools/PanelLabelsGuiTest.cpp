// The labels of every attribute panel, the Comments panel and the light point palette
// window in the running program: each measured in its own font where the toolkit
// draws it, none cut off, run out of its frame or into a neighbour; the tabs of each
// tab set side by side. ZELKON_SCREENSHOT_DIR=folder keeps a picture of every page.
#include "ToolWindowFixture.h"
#include "../display/DisplayTestSupport.h"

#include <attributes/AttributeGui.h>
#include <attributes/AttributePanels.h>

#include <tools/CommentTool.h>

#include <palettes/LightPointPalette.h>
#include <palettes/LightPointPaletteUi.h>

#include <app/Model.h>

#include <fltapi/FltFile.h>

#include <support/GuiTestSupport.h>
#include <support/LabelFit.h>

#include <FL/Fl_Double_Window.H>
#include <FL/Fl_Tabs.H>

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
        b.node(b.header, 4)->setName("o1", true);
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
}

} // namespace panellabelsguitest
