// The main window on a (virtual) display, driven by toolkit events: its layout at
// start and after growing, the menu states that follow the documents, the mode,
// display and tool buttons with their menu twins, and Open Recent across restarts.
#include "MainWindowFixture.h"
#include <support/GuiTestSupport.h>
#include "DisplayTestSupport.h"

#include <app/EventHandler.h>
#include <app/Gui.h>
#include <app/MainWindowUi.h>
#include <app/Model.h>
#include <app/NativeFileChooser.h>

#include <fltapi/FltFile.h>
#include <fltapi/MorePaletteRecords.h>
#include <fltapi/PaletteRecords.h>
#include <fltapi/PrimaryRecords.h>
#include <fltapi/VertexRecords.h>
#include <fltapi/VertexStore.h>

#include <selection/Selection.h>
#include <selection/SelectionSet.h>

#include <tools/ToolRegistry.h>

#include <tree/Clipboard.h>

#include <palettes/LightPointAttributeCommand.h>
#include <palettes/LightPointPalette.h>
#include <palettes/LightPointPaletteUi.h>
#include <palettes/MaterialPalette.h>
#include <palettes/MaterialPaletteUi.h>
#include <palettes/TextureMappingPalette.h>
#include <palettes/TextureMappingPaletteUi.h>

#include <scripting/MacroEditor.h>
#include <scripting/ScriptEditorWindow.h>

#include <viewport/Viewport.h>
#include <viewport/ViewportPreferences.h>

#include <framework/CommandListWindow.h>
#include <framework/PreferencesWindow.h>
#include <framework/Settings.h>
#include <framework/Tool.h>

#include <framework/base/Preferences.h>

#include <support/TestSupport.h>

#include <FL/Fl_Button.H>
#include <FL/Fl_Check_Button.H>
#include <FL/Fl_Choice.H>
#include <FL/Fl_File_Chooser.H>
#include <FL/Fl_Double_Window.H>
#include <FL/Fl_Hold_Browser.H>
#include <FL/Fl_Input.H>
#include <FL/Fl_Multiline_Output.H>
#include <FL/Fl_Menu_Bar.H>
#include <FL/Fl_Menu_Window.H>
#include <FL/Fl_Output.H>
#include <FL/Fl_Scroll.H>
#include <FL/Fl_Scrollbar.H>
#include <FL/Fl_Tabs.H>
#include <FL/Fl_Value_Input.H>

#include <algorithm>
#include <chrono>
#include <iterator>
#include <map>
#include <cstdlib>
#include <fstream>
#include <cstring>
#include <string>
#include <vector>

namespace {

/// A press of `key` with `state` (FL_SHIFT, FL_CTRL...) as the keyboard delivers it.
void pressKey(Fl_Window* window, int key, int state, const char* text)
{
    Fl::e_keysym = key;
    Fl::e_state = state;
    Fl::e_text = const_cast<char*>(text);
    Fl::e_length = static_cast<int>(std::strlen(text));
    Fl::handle(FL_KEYBOARD, window);
    Fl::e_state = 0;
}

/// Writes the screen as a PNG when ZELKON_SCREENSHOT_DIR is set.
void screenshot(const char* name)
{
    const char* folder = std::getenv("ZELKON_SCREENSHOT_DIR");
    if (!folder || !*folder) return;
    for (int i = 0; i < 5; ++i) Fl::wait(0.05);
    Fl::flush();
    const std::string command = std::string("import -window root '") + folder + "/" + name + ".png' 2>/dev/null";
    if (std::system(command.c_str()) != 0) std::fprintf(stderr, "no screenshot %s\n", name);
}

struct Rect
{
    int x, y, w, h;
    bool operator==(const Rect& o) const { return x == o.x && y == o.y && w == o.w && h == o.h; }
};
std::ostream& operator<<(std::ostream& out, const Rect& r)
{
    return out << r.x << "," << r.y << " " << r.w << "x" << r.h;
}
Rect rectOf(const Fl_Widget* w) { return {w->x(), w->y(), w->w(), w->h()}; }

class MainWindowTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        REQUIRE_DISPLAY();
        setenv("XDG_CONFIG_HOME", dir.file("config").c_str(), 1);
        Preferences::instance()->resetValues();
        start();
    }
    void TearDown() override
    {
        if (!gui) return;
        Gui::destroy();
        Settings::destroy();
        Preferences::destroy();
    }
    void start()
    {
        gui = Gui::instance();
        gui->buildMainWindow();
        ui = gui->getMainWindow();
        ui->window->position(0, 0);
        ui->window->show();
        for (int i = 0; i < 5; ++i) Fl::wait(0.02);
    }
    std::string writeDatabase(const char* name)
    {
        osg::ref_ptr<fltapi::FltFile> db = new fltapi::FltFile;
        db->createDefaultRecords();
        const std::string path = dir.file(name);
        EXPECT_TRUE(db->write(path, 1620));
        return path;
    }

    zelktest::TempDir dir;
    Gui* gui = nullptr;
    MainWindowUi* ui = nullptr;
};

/// A tool that counts its lives and runs.
struct CountingTool : Tool
{
    static int alive;
    static int runs;
    static int made;
    // Tells tools apart: a new tool can take a deleted one's address.
    const int serial = ++made;
    CountingTool() { ++alive; }
    ~CountingTool() override { --alive; }
    void apply() override { ++runs; }
};
int CountingTool::alive = 0;
int CountingTool::runs = 0;
int CountingTool::made = 0;

} // namespace

TEST_F(MainWindowTest, LayoutAtStartAndAfterGrowing)
{
    zelk::tools::FactoryOverride noTools;
    noTools.removeAll();
    // The fixed places of the builder's table.
    const std::vector<std::pair<Fl_Widget*, Rect>> places = {
        {ui->menuBar, {0, 0, 1366, 23}},
        {ui->newButton, {0, 26, 30, 30}},       {ui->saveButton, {60, 26, 30, 30}},
        {ui->pasteButton, {160, 26, 30, 30}},   {ui->redoButton, {230, 26, 30, 30}},
        {ui->vertexModeButton, {270, 26, 30, 30}}, {ui->externalReferenceModeButton, {570, 26, 30, 30}},
        {ui->toolButton("DifferencesTool"), {790, 26, 30, 30}}, {ui->toolScroll, {0, 62, 75, 653}},
        {ui->modelGroup, {75, 60, 1076, 572}},  {ui->modelTabs, {75, 62, 1076, 570}},
        {ui->closeModelButton, {1134, 62, 13, 13}}, {ui->info.previousX, {95, 650, 120, 20}},
        {ui->info.currentZ, {215, 690, 120, 20}},    {ui->info.deltaY, {335, 670, 120, 20}},
        {ui->info.distanceOutput, {460, 650, 120, 20}}, {ui->info.selectionCountOutput, {590, 650, 120, 20}},
        {ui->info.gridYZButton, {516, 690, 23, 20}}, {ui->info.parentButton, {590, 690, 120, 20}},
        {ui->colorSwatch, {1182, 34, 30, 30}},  {ui->shaderSwatch, {1302, 49, 30, 15}},
        {ui->toolPanelArea, {1152, 66, 210, 649}}, {ui->statusOutput, {0, 718, 1154, 20}},
        // The tool column, moved into the scroll one pixel above its top.
        {ui->toolButtonGroup, {0, 61, 75, 826}}, {ui->toolButton("MoveTool"), {0, 74, 30, 30}},
        {ui->toolButton("ShadeTool"), {0, 785, 30, 30}},    {ui->toolButton("CommentTool"), {30, 835, 30, 30}},
    };
    for (const auto& place : places) EXPECT_EQ(rectOf(place.first), place.second) << place.first->tooltip();
    EXPECT_EQ(ui->window->w(), 1362);
    EXPECT_EQ(ui->window->h(), 740);
    EXPECT_EQ(ui->toolButtonGroup->parent(), ui->toolScroll);
    EXPECT_EQ(ui->toolButtonList().size(), 45u);

    // Nothing open: the model operations and the selection ones are inactive.
    for (Fl_Widget* w : {static_cast<Fl_Widget*>(ui->saveButton), static_cast<Fl_Widget*>(ui->cutButton),
                         static_cast<Fl_Widget*>(ui->copyButton), static_cast<Fl_Widget*>(ui->pasteButton),
                         static_cast<Fl_Widget*>(ui->undoButton), static_cast<Fl_Widget*>(ui->redoButton)})
        EXPECT_FALSE(w->active()) << w->tooltip();
    EXPECT_FALSE(ui->closeModelButton->visible());
    EXPECT_TRUE(ui->vertexModeButton->value());
    EXPECT_TRUE(ui->snapToGridButton->value());
    EXPECT_STREQ(ui->window->label(), "Zelkon");
    EXPECT_FALSE(ui->menu.saveItem->active());
    EXPECT_FALSE(ui->menu.revertItem->active());
    EXPECT_FALSE(ui->menu.selectionItems[0]->active());
    EXPECT_TRUE(ui->findMenuItem("&New")->active());
    EXPECT_STREQ(ui->menu.undoItem->label(), "Undo");
    // Without tools every tool button and Tools item is inactive.
    for (ZelkButton* b : ui->toolButtonList()) EXPECT_FALSE(b->active()) << b->tooltip();
    EXPECT_FALSE(ui->findMenuItem("&Extrude...")->active());
    // Before any viewport is active the Viewport submenu is inactive with its placeholders.
    EXPECT_FALSE(ui->menu.viewportItem->active());
    EXPECT_STREQ(ui->menu.viewportItem[1].label(), "item");
    EXPECT_STREQ(ui->menu.viewportItem[55].label(), "item");
    EXPECT_EQ(ui->menu.viewportItem[56].label(), nullptr);
    // The Macros submenu is an empty submenu pointer.
    EXPECT_TRUE(ui->menu.macrosItem->flags & FL_SUBMENU_POINTER);
    ASSERT_NE(ui->menu.macrosItem->user_data(), nullptr);
    EXPECT_EQ(static_cast<Fl_Menu_Item*>(ui->menu.macrosItem->user_data())->label(), nullptr);
    screenshot("main-window-start");

    // Growing by 200 x 100: the model area takes it all, the columns their share.
    ui->window->size(1562, 840);
    for (int i = 0; i < 5; ++i) Fl::wait(0.02);
    EXPECT_EQ(rectOf(ui->modelTabs), (Rect{75, 62, 1276, 670}));
    EXPECT_EQ(rectOf(ui->toolScroll), (Rect{0, 62, 75, 753}));
    EXPECT_EQ(rectOf(ui->toolPanelArea), (Rect{1352, 66, 210, 749}));
    EXPECT_EQ(rectOf(ui->colorSwatch), (Rect{1382, 34, 30, 30}));
    EXPECT_EQ(rectOf(ui->info.previousX), (Rect{95, 750, 120, 20}));
    EXPECT_EQ(rectOf(ui->info.parentButton), (Rect{590, 790, 120, 20}));
    EXPECT_EQ(rectOf(ui->newButton), (Rect{0, 26, 30, 30}));
    EXPECT_EQ(rectOf(ui->toolButton("DifferencesTool")), (Rect{790, 26, 30, 30}));
    EXPECT_EQ(rectOf(ui->statusOutput), (Rect{0, 818, 1154, 20}));
    EXPECT_EQ(ui->menuBar->w(), 1566);
    EXPECT_EQ(rectOf(ui->closeModelButton), (Rect{1334, 62, 13, 13}));
    screenshot("main-window-grown");
}

TEST_F(MainWindowTest, MenuStatesFollowTheDocuments)
{
    const std::string a = writeDatabase("a.flt"), b = writeDatabase("b.flt");
    gui->getDocuments().openCB(a, false);
    ASSERT_NE(gui->getCurrentModel(), nullptr);
    // One document opened from a file.
    EXPECT_TRUE(ui->menu.saveItem->active());
    EXPECT_TRUE(ui->menu.revertItem->active());
    EXPECT_TRUE(ui->closeModelButton->visible());
    EXPECT_TRUE(ui->closeModelButton->active());
    EXPECT_TRUE(ui->saveButton->active());
    EXPECT_TRUE(ui->menu.selectionItems[0]->active());
    EXPECT_FALSE(ui->menu.nextModelItem->active());
    // Nothing selected: the selection items stay inactive.
    EXPECT_FALSE(ui->menu.cutItem->active());
    EXPECT_FALSE(ui->cutButton->active());
    EXPECT_STREQ(ui->info.selectionCountOutput->value(), "0");
    // The active viewport mirrors its menu into View > Viewport.
    EXPECT_TRUE(ui->menu.viewportItem->active());
    EXPECT_STRNE(ui->menu.viewportItem[1].label(), "item");

    gui->getDocuments().openCB(b, false);
    EXPECT_TRUE(ui->menu.nextModelItem->active());
    EXPECT_TRUE(ui->menu.previousModelItem->active());
    const std::vector<Model*> models = gui->getModels();
    ASSERT_EQ(models.size(), 2u);
    EXPECT_EQ(gui->getCurrentModel(), models[1]);

    // Ctrl+Tab goes to the next tab, wrapping; Shift+Ctrl+Tab back.
    pressKey(ui->window, FL_Tab, FL_CTRL, "\t");
    EXPECT_EQ(gui->getCurrentModel(), models[0]);
    EXPECT_EQ(std::string(ui->window->label()), "Zelkon - " + a);
    pressKey(ui->window, FL_Tab, FL_CTRL | FL_SHIFT, "\t");
    EXPECT_EQ(gui->getCurrentModel(), models[1]);

    // Shift+E selects edge mode everywhere; an unshifted e is not its key.
    pressKey(ui->window, 'e', FL_SHIFT, "E");
    EXPECT_TRUE(ui->edgeModeButton->value());
    EXPECT_FALSE(ui->vertexModeButton->value());
    EXPECT_TRUE(ui->menu.modeItems[1]->value());
    EXPECT_FALSE(ui->menu.modeItems[0]->value());
    EXPECT_EQ(gui->getWindowController().getDisplaySwitches().selectionMode, 2);
    for (Model* m : models) EXPECT_EQ(m->getDisplaySwitches().selectionMode, 2);
    pressKey(ui->window, 'e', 0, "e");
    EXPECT_EQ(gui->getWindowController().getDisplaySwitches().selectionMode, 2);
    // E in a viewport opened the Grid Spacing dialog: closing it gives the focus back.
    gui->getViewDialogs().closeGridSpacingDialog();
    // Mode > LOD Mode chosen from the menu.
    ui->menuBar->picked(ui->findMenuItem("&LOD Mode"));
    EXPECT_TRUE(ui->lodModeButton->value());
    EXPECT_FALSE(ui->edgeModeButton->value());
    EXPECT_TRUE(ui->findMenuItem("&LOD Mode")->value());
    EXPECT_EQ(gui->getWindowController().getDisplaySwitches().selectionMode, 6);

    // S (no modifier) presses Shrink Polygons; the menu's check mark follows, and
    // the menu item drives the button the same way.
    pressKey(ui->window, 's', 0, "s");
    EXPECT_TRUE(ui->shrinkPolygonsButton->value());
    EXPECT_TRUE(ui->menu.miscToggleItems[0]->value());
    EXPECT_TRUE(gui->getWindowController().getDisplaySwitches().shrinkPolygons);
    for (Model* m : models) EXPECT_TRUE(m->getDisplaySwitches().shrinkPolygons);
    ui->menuBar->picked(ui->menu.miscToggleItems[0]);
    EXPECT_FALSE(ui->shrinkPolygonsButton->value());
    EXPECT_FALSE(ui->menu.miscToggleItems[0]->value());
    EXPECT_FALSE(models[0]->getDisplaySwitches().shrinkPolygons);
    ui->menuBar->picked(ui->menu.miscToggleItems[4]); // Snap To Grid off
    EXPECT_FALSE(ui->snapToGridButton->value());
    EXPECT_FALSE(models[1]->getDisplaySwitches().snapToGrid);

    // Multi-texture presets.
    ui->menuBar->picked(ui->findMenuItem("&Base Only"));
    EXPECT_TRUE(ui->menu.layerItems[0]->value());
    for (int i = 1; i < 8; ++i) EXPECT_FALSE(ui->menu.layerItems[i]->value()) << i;
    ui->menuBar->picked(ui->findMenuItem("&Enable All"));
    for (int i = 0; i < 8; ++i) EXPECT_TRUE(ui->menu.layerItems[i]->value()) << i;

    // Ctrl+A selects every group (group mode) of the current document: the header
    // holds a group, so the selection items come alive.
    ui->menuBar->picked(ui->findMenuItem("&Group Mode"));
    pressKey(ui->window, 'a', FL_CTRL, "a");
    SelectionSet* set = gui->getCurrentModel()->getSelectionSet();
    ASSERT_NE(set, nullptr);
    if (set->getNumPrimitives() > 0)
    {
        EXPECT_TRUE(ui->menu.cutItem->active());
        EXPECT_TRUE(ui->copyButton->active());
        EXPECT_STREQ(ui->menu.undoItem->label(), ("Undo " + gui->getCurrentModel()->getCommandHistory().getUndoList().back()->getName()).c_str());
        // Ctrl+D selects none: inactive again, and Ctrl+Z undoes it.
        pressKey(ui->window, 'd', FL_CTRL, "d");
        EXPECT_FALSE(ui->menu.cutItem->active());
        pressKey(ui->window, 'z', FL_CTRL, "z");
        EXPECT_TRUE(ui->menu.cutItem->active());
    }

    // View > Command List... opens the same window each time.
    ui->menuBar->picked(ui->menu.commandListItem);
    CommandListWindow* list = gui->getWindowController().getCommandListWindow();
    ASSERT_NE(list, nullptr);
    ui->menuBar->picked(ui->menu.commandListItem);
    EXPECT_EQ(gui->getWindowController().getCommandListWindow(), list);
    screenshot("main-window-two-documents");
}

TEST_F(MainWindowTest, ToolButtonsStartOneToolAtATime)
{
    CountingTool::alive = CountingTool::runs = 0;
    zelk::tools::FactoryOverride counting;
    counting.removeAll();
    for (const char* t : {"MoveTool", "RotateTool", "MirrorTool"})
        counting.replace(*zelk::tools::find(t), [] { return new CountingTool; });
    EXPECT_TRUE(ui->toolButton("MoveTool")->active());
    EXPECT_TRUE(ui->findMenuItem("&Move...")->active());
    EXPECT_FALSE(ui->toolButton("ScaleTool")->active());

    // Without a document no tool lasts and no button stays on.
    ui->menuBar->picked(ui->findMenuItem("&Move..."));
    EXPECT_EQ(CountingTool::alive, 0);
    EXPECT_FALSE(ui->toolButton("MoveTool")->value());

    gui->getDocuments().openCB(writeDatabase("a.flt"), false);
    Model* model = gui->getCurrentModel();
    ASSERT_NE(model, nullptr);
    // Clicking Move starts it; Tools > Rotate... replaces it.
    zelktest::click(ui->window, ui->toolButton("MoveTool")->x() + 15, ui->toolButton("MoveTool")->y() + 15);
    EXPECT_TRUE(ui->toolButton("MoveTool")->value());
    EXPECT_EQ(CountingTool::alive, 1);
    auto serial = [&] {
        auto* tool = dynamic_cast<CountingTool*>(model->getTool());
        return tool ? tool->serial : 0;
    };
    const int move = serial();
    EXPECT_NE(move, 0);
    ui->menuBar->picked(ui->findMenuItem("&Rotate..."));
    EXPECT_FALSE(ui->toolButton("MoveTool")->value());
    EXPECT_TRUE(ui->toolButton("RotateTool")->value());
    EXPECT_EQ(CountingTool::alive, 1);
    EXPECT_NE(serial(), 0);
    EXPECT_NE(serial(), move);
    // Rotate chosen again restarts it, its button stays on.
    ui->menuBar->picked(ui->findMenuItem("&Rotate..."));
    EXPECT_TRUE(ui->toolButton("RotateTool")->value());
    EXPECT_EQ(CountingTool::alive, 1);
    // Clicking the running tool's button ends it.
    zelktest::click(ui->window, ui->toolButton("RotateTool")->x() + 15, ui->toolButton("RotateTool")->y() + 15);
    EXPECT_FALSE(ui->toolButton("RotateTool")->value());
    EXPECT_EQ(model->getTool(), nullptr);
    EXPECT_EQ(CountingTool::alive, 0);

    // An immediate tool runs once and leaves no tool and no button on.
    zelktest::click(ui->window, ui->toolButton("MoveTool")->x() + 15, ui->toolButton("MoveTool")->y() + 15);
    ui->menuBar->picked(ui->findMenuItem("&Mirror"));
    EXPECT_EQ(CountingTool::runs, 1);
    EXPECT_EQ(CountingTool::alive, 0);
    EXPECT_FALSE(ui->toolButton("MirrorTool")->value());
    EXPECT_FALSE(ui->toolButton("MoveTool")->value());
    EXPECT_EQ(model->getTool(), nullptr);
}

TEST_F(MainWindowTest, ToolColumnAndMenusAreThoseOfTheToolTable)
{
    // Tools stood in one at a time, none at first.
    zelk::tools::FactoryOverride tools;
    tools.removeAll();
    // The tool buttons and items as the window had them before they were made from the
    // tool table: tooltip, place in the window, the item that presses the button.
    struct Button
    {
        const char* tooltip;
        int x, y;
        const char* item;
    };
    const Button column[] = {
        {"Move", 0, 12, "&Move..."},
        {"Rotate", 30, 12, "&Rotate..."},
        {"Scale", 0, 42, "&Scale..."},
        {"Apply Transformation Matrix", 30, 42, "&Apply Transformation Matrix..."},
        {"Eliminate Transformation Matrices", 0, 72, "&Eliminate Transformation Matrices"},
        {"Create Node", 0, 122, "Create &Node"},
        {"Create Polygon", 30, 122, "Create &Polygon..."},
        {"Create Disk", 0, 152, "Create &Disk..."},
        {"Create Sphere", 30, 152, "Create &Sphere..."},
        {"Create External Reference", 0, 182, "Create &External Reference..."},
        {"Create Light Point", 30, 182, "Create &Light Point..."},
        {"Apply Color", 0, 232, "Apply &Color"},
        {"Read Color From Node", 30, 232, "Read C&olor From Node"},
        {"Apply Texture", 0, 262, "Apply &Texture"},
        {"Read Texture From Node", 30, 262, "Read T&exture From Node"},
        {"Apply Texture Mapping", 0, 292, "Apply Te&xture Mapping"},
        {"Read Texture Mapping From Node", 30, 292, "Read Text&ure Mapping From Node"},
        {"Apply Material", 0, 322, "Apply &Material"},
        {"Read Material From Node", 30, 322, "Read M&aterial From Node"},
        {"Apply Shader", 0, 352, "Apply &Shader"},
        {"Read Shader From Node", 30, 352, "Read Sha&der From Node"},
        {"Remove Texture", 0, 382, "&Remove Texture"},
        {"Remove Texture Mapping", 30, 382, "Remove Texture Mapp&ing"},
        {"Remove Material", 0, 412, "Remo&ve Material"},
        {"Remove Shader", 30, 412, "Remove S&hader"},
        {"Map Texture", 0, 462, "&Map Texture..."},
        {"Move Texture Map", 30, 462, "Move &Texture Map..."},
        {"Rotate Texture Map", 0, 492, "&Rotate Texture Map..."},
        {"Scale Texture Map", 30, 492, "&Scale Texture Map..."},
        {"Modify UV", 0, 522, "Modify &UV..."},
        {"Mirror", 0, 572, "&Mirror"},
        {"Reverse Polygon", 30, 572, "&Reverse Polygon"},
        {"Slice", 0, 602, "&Slice..."},
        {"Split/Triangulate", 30, 602, "Split/&Triangulate"},
        {"Extrude", 0, 632, "&Extrude..."},
        {"Revolve", 30, 632, "Re&volve..."},
        {"Subdivide", 0, 662, "S&ubdivide..."},
        {"Simplify", 30, 662, "S&implify..."},
        {"Merge Polygons", 0, 692, "Mer&ge Polygons"},
        {"Quantify", 30, 692, "&Quantify..."},
        {"Shade", 0, 723, "S&hade..."},
        {"Apply Attributes", 0, 773, "&Apply Attributes..."},
        {"Apply Comment", 30, 773, "Apply &Comment..."},
        // The toolbar's report buttons and their Misc items.
        {"Report Statistics", 760, 26 - 62, "R&eport Statistics"},
        {"Report Differences", 790, 26 - 62, "Report &Differences"},
    };
    const std::vector<ZelkButton*> buttons = ui->toolButtonList();
    ASSERT_EQ(buttons.size(), std::size(column));
    for (size_t i = 0; i < buttons.size(); ++i)
    {
        SCOPED_TRACE(column[i].tooltip);
        EXPECT_STREQ(buttons[i]->tooltip(), column[i].tooltip);
        // The column lies in the scroll 62 pixels down.
        EXPECT_EQ(rectOf(buttons[i]), (Rect{column[i].x, column[i].y + 62, 30, 30}));
        EXPECT_EQ(buttons[i]->type(), FL_TOGGLE_BUTTON);
        EXPECT_FALSE(buttons[i]->active());
        EXPECT_EQ(buttons[i]->parent(), i < 43 ? ui->toolButtonGroup : ui->displayButtons);
    }
    // The section labels and the lines between the sections.
    std::vector<std::string> labels;
    int lines = 0;
    for (int i = 0; i < ui->toolButtonGroup->children(); ++i)
    {
        Fl_Widget* child = ui->toolButtonGroup->child(i);
        if (child->label()) labels.push_back(std::to_string(child->y() - 62) + " " + child->label());
        if (child->box() == FL_ENGRAVED_BOX && child->h() == 2) ++lines;
    }
    EXPECT_EQ(labels, (std::vector<std::string>{"2 XFORM", "112 CREATE", "222 SURFACE", "452 TEXMAP", "562 MODIFY",
                                                "763 ATTR"}));
    EXPECT_EQ(lines, 5);

    // The Tools menu, "[" opening a submenu, "]" closing it.
    const std::vector<std::string> toolsMenu = {
        "&XFORM", "[", "&Move...", "&Rotate...", "&Scale...", "&Apply Transformation Matrix...",
        "&Eliminate Transformation Matrices", "]",
        "&CREATE", "[", "Create &Node", "Create &Polygon...", "Create &Disk...", "Create &Sphere...",
        "Create &External Reference...", "Create &Light Point...", "]",
        "&SURFACE", "[", "Apply &Color", "Read C&olor From Node", "Apply &Texture", "Read T&exture From Node",
        "Apply Te&xture Mapping", "Read Text&ure Mapping From Node", "Apply &Material", "Read M&aterial From Node",
        "Apply &Shader", "Read Sha&der From Node", "&Remove Texture", "Remove Texture Mapp&ing",
        "Remo&ve Material", "Remove S&hader", "]",
        "&TEXMAP", "[", "&Map Texture...", "Move &Texture Map...", "&Rotate Texture Map...",
        "&Scale Texture Map...", "Modify &UV...", "]",
        "&MODIFY", "[", "&Mirror", "&Reverse Polygon", "&Slice...", "Split/&Triangulate", "&Extrude...",
        "Re&volve...", "Mer&ge Polygons", "S&implify...", "S&ubdivide...", "S&hade...", "&Quantify...", "]",
        "&ATTR", "[", "&Apply Attributes...", "Apply &Comment...", "]"};
    auto walk = [](const Fl_Menu_Item* title) {
        std::vector<std::string> items;
        int depth = 0;
        for (const Fl_Menu_Item* item = title + 1;; ++item)
        {
            if (!item->text)
            {
                if (depth-- == 0) break;
                items.push_back("]");
                continue;
            }
            items.push_back(item->text);
            if (item->flags & FL_SUBMENU)
            {
                items.push_back("[");
                ++depth;
            }
        }
        return items;
    };
    EXPECT_EQ(walk(ui->findMenuItem("&Tools")), toolsMenu);
    const std::vector<std::string> misc = walk(ui->findMenuItem("M&isc"));
    EXPECT_EQ(misc, (std::vector<std::string>{"&Shrink Polygons", "Show &Normals", "Show &Vertices Large",
                                              "Show Vertex N&umbers", "Snap To &Grid", "R&eport Statistics",
                                              "Report &Differences"}));

    // Each item presses its own button: the tool made is that button's; standing in
    // one tool activates exactly its button and its item.
    std::vector<std::string> made;
    for (const zelk::ToolRow& row : zelk::tools::rows())
    {
        const std::string tooltip = row.tooltip;
        tools.replace(row, [&made, tooltip] {
            made.push_back(tooltip);
            return static_cast<Tool*>(new CountingTool);
        });
        for (ZelkButton* button : buttons) EXPECT_EQ(button->active() != 0, tooltip == button->tooltip()) << tooltip;
        for (const Button& b : column)
            EXPECT_EQ(ui->findMenuItem(b.item)->active() != 0, tooltip == b.tooltip) << tooltip << " / " << b.item;
        made.clear();
        const Button& own = *std::find_if(std::begin(column), std::end(column),
                                          [&](const Button& b) { return tooltip == b.tooltip; });
        ui->menuBar->picked(ui->findMenuItem(own.item));
        EXPECT_EQ(made, std::vector<std::string>{tooltip});
        tools.replace(row, {});
    }
    for (ZelkButton* b : buttons) EXPECT_FALSE(b->active()) << b->tooltip();
}

TEST_F(MainWindowTest, OpenRecentKeepsFourNewestFirstAcrossARestart)
{
    std::vector<std::string> names;
    for (const char* n : {"a.flt", "b.flt", "c.flt", "d.flt", "e.flt"}) names.push_back(writeDatabase(n));
    auto labels = [&] {
        std::vector<std::string> result;
        for (Fl_Menu_Item* item : ui->menu.recentItems) result.push_back(item->label());
        return result;
    };
    const std::vector<std::string> expected = {"&1. " + names[4], "&2. " + names[3], "&3. " + names[2],
                                               "&4. " + names[1]};
    for (auto it = names.begin(); it != names.end(); ++it) gui->getWindowController().addRecentFile(*it);
    EXPECT_EQ(labels(), expected);
    // Opening c again moves it to the front and keeps b.
    gui->getWindowController().addRecentFile(names[2]);
    EXPECT_EQ(labels(), (std::vector<std::string>{"&1. " + names[2], "&2. " + names[4], "&3. " + names[3],
                                                  "&4. " + names[1]}));
    // Not a model file: nothing changes.
    gui->getWindowController().addRecentFile(dir.file("notes.txt"));
    EXPECT_EQ(gui->getWindowController().getRecentFiles().front(), names[2]);

    // Choosing "&2. " opens that file as a new tab, which makes it the newest.
    ui->menuBar->picked(ui->menu.recentItems[1]);
    gui->getDocuments().waitForFileOperations();
    ASSERT_EQ(gui->getModels().size(), 1u);
    EXPECT_EQ(gui->getCurrentModel()->getFileName(), names[4]);
    const std::vector<std::string> newest = {names[4], names[2], names[3], names[1]};
    EXPECT_EQ(gui->getWindowController().getRecentFiles(), newest);

    // Saved with the settings, read back by the next run.
    ASSERT_TRUE(Settings::instance()->save());
    Gui::destroy();
    Settings::destroy();
    start();
    bool maximised = false, newer = false;
    Settings::instance()->load(&maximised, &newer);
    EXPECT_EQ(gui->getWindowController().getRecentFiles(), newest);
    EXPECT_EQ(labels(), (std::vector<std::string>{"&1. " + names[4], "&2. " + names[2], "&3. " + names[3],
                                                  "&4. " + names[1]}));
}

TEST_F(MainWindowTest, OpenRecentBeyondTheListDoesNothing)
{
    gui->getWindowController().addRecentFile(writeDatabase("a.flt"));
    gui->getWindowController().addRecentFile(writeDatabase("b.flt"));
    EXPECT_STREQ(ui->menu.recentItems[2]->label(), "&3. ");
    ui->menuBar->picked(ui->menu.recentItems[2]);
    gui->getDocuments().waitForFileOperations();
    EXPECT_TRUE(gui->getModels().empty());
}

TEST(MainWindowHelpers, LabelNumbersAndScrollbarColours)
{
    struct Case
    {
        const char* label;
        int number;
    };
    for (const Case& c : {Case{"a.flt <2>", 2}, Case{"a.flt <12>*", 12}, Case{"a.flt", -1}, Case{"a.flt <3", -1},
                          Case{"<1> b <7>", 7}})
        EXPECT_EQ(getLabelNumber(c.label), c.number) << c.label;

    struct DerivedScrollbar : Fl_Scrollbar
    {
        DerivedScrollbar() : Fl_Scrollbar(0, 0, 10, 100) {}
    };
    Fl_Group::current(nullptr);
    Fl_Group group(0, 0, 100, 100);
    auto* inner = new Fl_Group(0, 0, 50, 50);
    auto* plain = new Fl_Scrollbar(0, 0, 10, 50);
    inner->end();
    auto* derived = new DerivedScrollbar;
    group.end();
    const Fl_Color before = derived->color();
    MainWindowController::setScrollbarColors(&group);
    EXPECT_EQ(plain->color(), 0xC0C0C000u);
    EXPECT_EQ(derived->color(), before);
}

TEST(MainWindowHelpers, FlashShowsRedTwiceAndEndsInTheOwnColour)
{
    REQUIRE_DISPLAY();
    Fl_Group::current(nullptr);
    Fl_Window window(60, 40);
    Fl_Button* button = new Fl_Button(5, 5, 50, 30, "Apply");
    window.end();
    button->color(FL_BACKGROUND_COLOR);
    // Each step sets the next colour and asks for the next step, the last excepted. The
    // steps are run here one by one: a loaded machine can run two late time-outs in one
    // turn of the loop, so watching the loop could miss a colour.
    std::vector<Fl_Color> seen;
    std::vector<bool> again;
    for (int step = 0; step < 4; ++step)
    {
        flashWidget(button);
        seen.push_back(button->color());
        again.push_back(Fl::has_timeout(flashWidget, button));
        Fl::remove_timeout(flashWidget, button);
    }
    EXPECT_EQ(seen, (std::vector<Fl_Color>{FL_RED, FL_BACKGROUND_COLOR, FL_RED, FL_BACKGROUND_COLOR}));
    EXPECT_EQ(again, (std::vector<bool>{true, true, true, false}));
    // Started the way its users start it, a time-out without delay, it runs to its end
    // in the button's own colour; a second flash starts from that colour again.
    for (int flash = 0; flash < 2; ++flash)
    {
        Fl::add_timeout(0.0, flashWidget, button);
        for (int i = 0; i < 500 && Fl::has_timeout(flashWidget, button); ++i) Fl::wait(0.01);
        EXPECT_FALSE(Fl::has_timeout(flashWidget, button));
        EXPECT_EQ(button->color(), FL_BACKGROUND_COLOR);
    }
}

namespace {

Fl_Window* shownWindow(const char* label)
{
    for (Fl_Window* w = Fl::first_window(); w; w = Fl::next_window(w))
        if (w->shown() && w->label() && std::strcmp(w->label(), label) == 0) return w;
    return nullptr;
}

template <class T>
T* findChild(Fl_Group* group, const char* label)
{
    for (int i = 0; i < group->children(); ++i)
    {
        Fl_Widget* child = group->child(i);
        auto* typed = dynamic_cast<T*>(child);
        if (typed && (!label || (child->label() && std::strcmp(child->label(), label) == 0))) return typed;
        if (Fl_Group* inner = child->as_group())
            if (T* found = findChild<T>(inner, label)) return found;
    }
    return nullptr;
}

} // namespace

TEST_F(MainWindowTest, WindowsOpenFromTheirMenuItems)
{
    gui->getDocuments().openCB(writeDatabase("a.flt"), false);
    Model* model = gui->getCurrentModel();
    ASSERT_NE(model, nullptr);

    // Selection > Select By Name... runs its dialog until Cancel.
    static bool seen;
    seen = false;
    zelktest::whenShown([] {
        Fl_Window* w = shownWindow("Select By Name");
        seen = w != nullptr;
        if (Fl_Button* cancel = w ? findChild<Fl_Button>(w, "Cancel") : nullptr) cancel->do_callback();
        else if (w) w->hide();
    });
    ui->menuBar->picked(ui->findMenuItem("&Select By Name..."));
    EXPECT_TRUE(seen);
    EXPECT_EQ(shownWindow("Select By Name"), nullptr);

    // A number of vertices that is no number selects with 0: nothing.
    seen = false;
    zelktest::whenShown([] {
        for (Fl_Window* w = Fl::first_window(); w; w = Fl::next_window(w))
        {
            auto* input = findChild<Fl_Input>(w, nullptr);
            Fl_Button* ok = findChild<Fl_Button>(w, "OK");
            if (!input || !ok || !w->shown()) continue;
            seen = true;
            input->value("abc");
            ok->do_callback();
            return;
        }
    });
    ui->menuBar->picked(ui->findMenuItem("Select Polygons By Number Of &Vertices..."));
    EXPECT_TRUE(seen);
    EXPECT_EQ(model->getSelectionSet()->getNumPrimitives(), 0u);

    // The colour swatch opens the colour palette as a picker; closed, it picks nothing.
    CurrentEntries& entries = model->getCurrentEntries();
    const int colour = entries.getCurrentColorIndex(), intensity = entries.getCurrentColorIntensity();
    const size_t commands = model->getCommandHistory().getUndoList().size();
    seen = false;
    zelktest::whenShown([] {
        Fl_Window* w = shownWindow("Pick Current Color");
        seen = w != nullptr;
        if (w) w->hide();
    });
    zelktest::click(ui->window, ui->colorSwatch->x() + 10, ui->colorSwatch->y() + 10);
    EXPECT_TRUE(seen);
    EXPECT_EQ(entries.getCurrentColorIndex(), colour);
    EXPECT_EQ(entries.getCurrentColorIntensity(), intensity);
    EXPECT_EQ(model->getCommandHistory().getUndoList().size(), commands);

    // Edit > Preferences... shows the preferences window.
    ui->menuBar->picked(ui->findMenuItem("Pr&eferences..."));
    Fl_Window* preferences = shownWindow("Preferences");
    ASSERT_NE(preferences, nullptr);
    preferences->hide();
}

TEST_F(MainWindowTest, CloseButtonOverTheTabRowTakesItsClicks)
{
    gui->getDocuments().openCB(writeDatabase("a.flt"), false);
    ASSERT_TRUE(ui->closeModelButton->visible());
    // The click reaches the close operation: the unmodified document closes (or,
    // where closing is not part of the program, a message says so).
    static std::string message;
    message.clear();
    zelktest::whenShown([] {
        for (Fl_Window* w = Fl::first_window(); w; w = Fl::next_window(w))
        {
            auto* text = findChild<Fl_Multiline_Output>(w, nullptr);
            Fl_Button* ok = findChild<Fl_Button>(w, "OK");
            if (!text || !ok || !w->shown()) continue;
            message = text->value();
            ok->do_callback();
            return;
        }
    });
    zelktest::click(ui->window, ui->closeModelButton->x() + 6, ui->closeModelButton->y() + 6);
    for (int i = 0; i < 10; ++i) Fl::wait(0.03);
    EXPECT_TRUE(gui->getModels().empty() || message.find("Close Model") != std::string::npos) << message;
}

TEST_F(MainWindowTest, AMacroWithParametersAsksForThemInTheToolPanelArea)
{
    gui->getDocuments().openCB(writeDatabase("a.flt"), false);
    ASSERT_NE(gui->getCurrentModel(), nullptr);
    // The macro file lives beside the settings file.
    std::string settings = Settings::instance()->getFilename();
    const size_t at = settings.find("zelkon.cfg");
    ASSERT_NE(at, std::string::npos) << settings;
    const std::string folder = settings.substr(0, at);
    std::ofstream(folder + "macro.cfg") << ("\"Grow\" \"" + dir.file("grow.lua") + "\" \"factor\" NUMBER\n");
    MacroEditor::destroy();
    MacroEditor::instance()->setMacrosMenuItem(ui->menu.macrosItem);

    const auto* items = static_cast<const Fl_Menu_Item*>(ui->menu.macrosItem->user_data());
    ASSERT_NE(items, nullptr);
    ASSERT_STREQ(items[0].label(), "Grow...");
    ui->menuBar->picked(&items[0]);
    Fl::wait(0.05);
    // The dialog is a window placed over the main window's tool panel area.
    Fl_Group* area = ui->toolPanelArea;
    ASSERT_EQ(area->children(), 1);
    Fl_Widget* dialog = area->child(0);
    EXPECT_EQ(dialog->x(), area->x());
    EXPECT_EQ(dialog->y(), area->y());
    EXPECT_TRUE(dialog->visible());
    zelktest::screenshot(ui->window, "main-window-execute-macro");
}


TEST_F(MainWindowTest, ParentButtonShowsTheParentAndPaletteWindowsTakeUndoAndRedo)
{
    const std::string path = dir.file("a.flt");
    {
        osg::ref_ptr<fltapi::FltFile> db = new fltapi::FltFile;
        db->createDefaultRecords();
        osg::ref_ptr<fltapi::Record> group = db->createRecord(2);
        db->getHeader()->addChild(group.get(), true);
        group->setName("g7", false);
        ASSERT_TRUE(db->write(path, 1620));
    }
    gui->getDocuments().openCB(path, false);
    Model* model = gui->getCurrentModel();
    ASSERT_NE(model, nullptr);
    const std::string header = model->getFltFile()->getHeader()->getName();
    EXPECT_EQ(std::string(ui->info.parentButton->label()), header);

    // The parent button takes the selected group.
    model->getSelectionSet()->selectAll(GROUP_MODE, true, false);
    ui->info.parentButton->do_callback();
    ASSERT_NE(model->getCurrentParent(), model->getFltFile()->getHeader());
    EXPECT_STREQ(ui->info.parentButton->label(), "g7");

    // Ctrl+Z and Ctrl+Y inside the modal colour palette undo and redo in the model.
    static std::string afterUndo, afterRedo;
    afterUndo = afterRedo = "";
    zelktest::whenShown([] {
        Fl_Window* palette = shownWindow("Pick Current Color");
        if (!palette) return;
        Fl::focus(EventHandler::instance()->widget());
        pressKey(palette, 'z', FL_CTRL, "\x1a");
        afterUndo = Gui::instance()->getMainWindow()->info.parentButton->label();
        Fl::focus(EventHandler::instance()->widget());
        pressKey(palette, 'y', FL_CTRL, "\x19");
        afterRedo = Gui::instance()->getMainWindow()->info.parentButton->label();
        palette->hide();
    });
    gui->getWindowController().pickCurrentColor();
    EXPECT_EQ(afterUndo, header);
    EXPECT_EQ(afterRedo, "g7");
    EXPECT_STREQ(ui->info.parentButton->label(), "g7");
    model->getCommandHistory().undo();
    EXPECT_EQ(std::string(ui->info.parentButton->label()), header);
}

TEST_F(MainWindowTest, StatusLineWipesTheOldTextBeforeTheNew)
{
    gui->setStatusText("Pasted Pasted Pasted Pasted Pasted Pasted");
    for (int i = 0; i < 5; ++i) Fl::wait(0.02);
    Fl::flush();
    gui->setStatusText("Cut");
    Fl::flush();
    screenshot("status-line");
    // Right of the short text the status bar is its plain background again.
    const Fl_Output* status = ui->statusOutput;
    const int X = status->x() + 40, Y = status->y() + 5, W = 200, H = status->h() - 10;
    ui->window->make_current();
    uchar* pixels = fl_read_image(nullptr, X, Y, W, H);
    ASSERT_NE(pixels, nullptr);
    int differing = 0;
    for (int i = 0; i < W * H; ++i)
        differing += std::memcmp(pixels + 3 * i, pixels, 3) != 0;
    delete[] pixels;
    EXPECT_EQ(differing, 0);
}

namespace {

/// Whether the label of `widget`, at its size and font, fits `room` pixels.
bool labelFits(const Fl_Widget* widget, int room)
{
    fl_font(widget->labelfont(), widget->labelsize());
    return fl_width(widget->label()) <= room;
}

/// The share of pixels of the rectangle of `window` that are nearly black.
double darkShare(Fl_Window* window, int x, int y, int w, int h)
{
    window->make_current();
    uchar* pixels = fl_read_image(nullptr, x, y, w, h);
    if (!pixels) return 1.0;
    int dark = 0;
    for (int i = 0; i < w * h; ++i) dark += pixels[3 * i] + pixels[3 * i + 1] + pixels[3 * i + 2] < 120;
    delete[] pixels;
    return double(dark) / (w * h);
}

/// Looks at the revision label of the Save As dialog once it is up, then cancels.
struct VersionLabelLook
{
    int textRight = -1;  // the rightmost dark column of the label, from its left edge
    int plainWidth = 0;  // "Version:" in the label's font
    int tries = 0;
    static void run(void* data)
    {
        auto* look = static_cast<VersionLabelLook*>(data);
        Fl_File_Chooser* chooser = NativeFileChooser::shownChooser();
        Fl_Choice* versions = NativeFileChooser::shownVersionChoice();
        if (!chooser || !versions)
        {
            Fl::repeat_timeout(0.05, run, data);
            return;
        }
        Fl_Window* dialog = versions->window();
        dialog->wait_for_expose();
        dialog->redraw();
        Fl::flush();
        Fl_Widget* label = findChild<Fl_Widget>(versions->parent(), "&Version:");
        if (label)
        {
            screenshot("save-as-version-label");
            dialog->make_current();
            uchar* pixels = fl_read_image(nullptr, label->x(), label->y(), label->w(), label->h());
            for (int y = 0; pixels && y < label->h(); ++y)
                for (int x = 0; x < label->w(); ++x)
                {
                    const uchar* p = pixels + 3 * (y * label->w() + x);
                    if (p[0] + p[1] + p[2] < 200) look->textRight = std::max(look->textRight, x);
                }
            delete[] pixels;
            // Not drawn yet on a loaded server: look again.
            if (look->textRight < 0 && ++look->tries < 100)
            {
                Fl::repeat_timeout(0.05, run, data);
                return;
            }
            fl_font(label->labelfont(), label->labelsize());
            look->plainWidth = static_cast<int>(fl_width("Version:"));
        }
        chooser->value(""); // cancelled
        chooser->hide();
    }
};

} // namespace

TEST_F(MainWindowTest, LabelsAndPicturesAsTheWindowsLayThemOut)
{
    gui->getDocuments().openCB(writeDatabase("a.flt"), false);
    Model* model = gui->getCurrentModel();
    ASSERT_NE(model, nullptr);

    // Preferences > Viewports: the pictures of the layouts not chosen show their panes too.
    ui->menuBar->picked(ui->findMenuItem("Pr&eferences..."));
    auto* preferences = dynamic_cast<PreferencesWindow*>(Preferences::instance()->window);
    ASSERT_NE(preferences, nullptr);
    // A loaded server may show the window late: the chosen (white) picture tells.
    Fl_Button* chosen = nullptr;
    for (Fl_Button* picture : preferences->layoutButtons)
        if (picture->value()) chosen = picture;
    ASSERT_NE(chosen, nullptr);
    preferences->window->wait_for_expose();
    for (int i = 0; i < 200 && darkShare(preferences->window, chosen->x() + 20, chosen->y() + 20, 30, 30) > 0.1; ++i)
    {
        preferences->window->redraw();
        Fl::wait(0.05);
        Fl::flush();
    }
    zelktest::screenshot(preferences->window, "preferences-viewports");
    for (Fl_Button* picture : preferences->layoutButtons)
    {
        SCOPED_TRACE(picture->value() ? "chosen" : "not chosen");
        EXPECT_LT(darkShare(preferences->window, picture->x() + 20, picture->y() + 20, 30, 30), 0.1);
    }
    preferences->hide();

    // Viewport preferences, Frustum: the two clip distances side by side.
    ViewportPreferences& viewport = model->getPanes().getViewports().front()->preferences;
    viewport.show();
    ViewportPreferencesUi* frustum = viewport.getUi();
    frustum->tabs->value(frustum->frustumTab);
    frustum->window->wait_for_expose();
    frustum->window->redraw();
    Fl::flush();
    zelktest::screenshot(frustum->window, "viewport-preferences-frustum");
    EXPECT_EQ(rectOf(frustum->nearInput), (Rect{30, 95, 75, 20}));
    EXPECT_EQ(rectOf(frustum->farInput), (Rect{128, 95, 75, 20}));
    EXPECT_TRUE(labelFits(frustum->nearInput, frustum->farInput->x() - frustum->nearInput->x() - 1));
    EXPECT_TRUE(labelFits(frustum->farInput, 20 + 295 - frustum->farInput->x()));
    frustum->window->hide();

    // The Script Editor's two check boxes: each label within its own button.
    gui->getWindowController().showScriptEditor();
    ScriptEditorWindow* editor = gui->getScriptSession().getScriptEditor();
    ASSERT_NE(editor, nullptr);
    editor->window->wait_for_expose();
    editor->window->redraw();
    Fl::flush();
    zelktest::screenshot(editor->window, "script-editor-options");
    for (Fl_Check_Button* option : {editor->includeComments, editor->implicitSelections})
    {
        SCOPED_TRACE(option->label());
        // The check box and its margins take the left 15 pixels.
        EXPECT_TRUE(labelFits(option, option->w() - 15));
    }
    EXPECT_EQ(editor->includeComments->x() + editor->includeComments->w(), editor->implicitSelections->x());
    gui->getWindowController().closeScriptEditor();

    // Save As: the revision label underlines its shortcut letter instead of showing the '&'.
    VersionLabelLook look;
    Fl::add_timeout(0.1, VersionLabelLook::run, &look);
    gui->getDocuments().saveModelAs();
    ASSERT_GT(look.plainWidth, 0) << "no revision label";
    EXPECT_GE(look.textRight, look.plainWidth / 2);
    EXPECT_LE(look.textRight, look.plainWidth + 4);
}

TEST_F(MainWindowTest, LightPointPalettePicksFromItsMenuItemAndEachEditIsOneUndoStep)
{
    const std::string path = dir.file("lights.flt");
    {
        osg::ref_ptr<fltapi::FltFile> db = new fltapi::FltFile;
        db->createDefaultRecords();
        for (int index : {0, 2})
        {
            osg::ref_ptr<fltapi::LightPointAppearancePaletteRecord> appearance =
                static_cast<fltapi::LightPointAppearancePaletteRecord*>(
                    db->createRecord(fltapi::LightPointAppearancePaletteRecord::OPCODE));
            appearance->setIndex(index);
            appearance->setFeatureId(static_cast<int16_t>(index + 1));
            db->getHeader()->addChild(appearance.get(), true);
        }
        ASSERT_TRUE(db->write(path, 1620));
    }
    gui->getDocuments().openCB(path, false);
    Model* model = gui->getCurrentModel();
    ASSERT_NE(model, nullptr);
    ASSERT_NE(model->getLightPointPalette(), nullptr);
    const auto paletteBytes = [model] {
        std::vector<std::vector<unsigned char>> out;
        fltapi::HeaderRecord* header = model->getFltFile()->getHeader();
        for (int i = 0; i < header->getNumChildren(); ++i)
            if (header->getChild(i)->isOpcode(fltapi::LightPointAppearancePaletteRecord::OPCODE))
                out.push_back(LightPointAttributeCommand::bytesOf(header->getChild(i)));
        return out;
    };
    const auto before = paletteBytes();
    CurrentEntries& entries = model->getCurrentEntries();
    ASSERT_EQ(entries.getCurrentLightPointAppearanceIndex(), 0);
    const size_t commands = model->getCommandHistory().getUndoList().size();

    // Palettes > Light Point Palette... opens the picker on the current appearance;
    // a click on the line of appearance 2, an edit of its feature ID and OK.
    static LightPointPaletteUi* lp;
    static bool seen;
    static double shownFeatureId;
    lp = model->getLightPointPalette()->getUi();
    seen = false;
    shownFeatureId = -1;
    zelktest::whenShown([this] {
        Fl_Window* w = shownWindow("Pick Current Light Point");
        seen = w == lp->window;
        if (!seen) return;
        shownFeatureId = lp->featureId->value();
        zelktest::screenshot(w, "lpp-picker");
        lp->appearanceList->select(2);
        lp->appearanceList->do_callback();
        lp->featureId->value(40);
        lp->featureId->do_callback();
        zelktest::click(w, lp->okButton->x() + 10, lp->okButton->y() + 10);
    });
    ui->menuBar->picked(ui->findMenuItem("&Light Point Palette..."));
    EXPECT_TRUE(seen);
    EXPECT_EQ(shownFeatureId, 1);
    EXPECT_FALSE(lp->window->shown());
    EXPECT_EQ(entries.getCurrentLightPointAppearanceIndex(), 2);
    EXPECT_EQ(model->getLightPointPalette()->getAppearance(2)->getFeatureId(), 40);
    // The edit and the new current appearance: two undo steps.
    const auto& undo = model->getCommandHistory().getUndoList();
    ASSERT_EQ(undo.size(), commands + 2);
    EXPECT_EQ(undo[commands]->getName(), "Apply Light Point Appearance Attributes");
    EXPECT_EQ(undo[commands]->getScriptText(), "zelk.applyLightPointAppearanceAttributes(2, \"Feature ID\", 40)");
    model->getCommandHistory().undo();
    EXPECT_EQ(entries.getCurrentLightPointAppearanceIndex(), 0);
    model->getCommandHistory().undo();
    EXPECT_EQ(paletteBytes(), before);
    // Redoing the edit makes its entry current again, in the palette and the document.
    model->getCommandHistory().redo();
    EXPECT_EQ(model->getLightPointPalette()->getAppearance(2)->getFeatureId(), 40);
    EXPECT_EQ(entries.getCurrentLightPointAppearanceIndex(), 2);

    // Opened from the "LPT" swatch and closed with Close, the picker picks nothing.
    seen = false;
    zelktest::whenShown([] {
        Fl_Window* w = shownWindow("Pick Current Light Point");
        seen = w == lp->window;
        if (w) zelktest::click(w, lp->closeButton->x() + 10, lp->closeButton->y() + 10);
    });
    zelktest::click(ui->window, ui->lightPointSwatch->x() + 10, ui->lightPointSwatch->y() + 5);
    EXPECT_TRUE(seen);
    EXPECT_EQ(entries.getCurrentLightPointAppearanceIndex(), 2);
    EXPECT_EQ(model->getCommandHistory().getUndoList().size(), commands + 1);
}

TEST_F(MainWindowTest, MaterialPalettePicksTheCurrentMaterialFromItsMenuItemAndItsSwatch)
{
    const std::string path = dir.file("materials.flt");
    {
        osg::ref_ptr<fltapi::FltFile> db = new fltapi::FltFile;
        db->createDefaultRecords();
        fltapi::HeaderRecord* header = db->getHeader();
        header->removeChildRefs(header->getChildrenWithOpcode(fltapi::MaterialPaletteRecord::OPCODE));
        fltapi::Record* after = header->getFirstChildWithOpcode(fltapi::ColorPaletteRecord::OPCODE);
        for (int index : {0, 4})
        {
            osg::ref_ptr<fltapi::MaterialPaletteRecord> material = static_cast<fltapi::MaterialPaletteRecord*>(
                db->createRecord(fltapi::MaterialPaletteRecord::OPCODE));
            material->setIndex(index);
            material->setDiffuse(index == 0 ? osg::Vec3f(0.9f, 0.1f, 0.1f) : osg::Vec3f(0.1f, 0.2f, 0.9f));
            header->insertChildAfter(material.get(), after);
            after = material.get();
        }
        ASSERT_TRUE(db->write(path, 1620));
    }
    gui->getDocuments().openCB(path, false);
    Model* model = gui->getCurrentModel();
    ASSERT_NE(model, nullptr);
    ASSERT_NE(model->getMaterialPalette(), nullptr);
    CurrentEntries& entries = model->getCurrentEntries();
    ASSERT_EQ(entries.getCurrentMaterial(), 0);
    // The swatch shows the current material's sphere, 28 pixels square.
    ASSERT_TRUE(ui->materialSwatch->active());
    ASSERT_NE(ui->materialSwatch->image(), nullptr);
    EXPECT_EQ(ui->materialSwatch->image()->w(), 28);
    const size_t commands = model->getCommandHistory().getUndoList().size();

    // Palettes > Material Palette... opens the chooser on the current material.
    static MaterialPaletteUi* mp;
    static bool seen;
    static std::string shownIndex;
    mp = model->getMaterialPalette()->getUi();
    seen = false;
    zelktest::whenShown([model] {
        Fl_Window* w = shownWindow("Pick Current Material");
        seen = w == mp->window;
        if (!seen) return;
        shownIndex = mp->indexOutput->value();
        for (int i = 0; i < 200 && model->getMaterialPalette()->hasPendingPreviews(); ++i) Fl::wait(0.02);
        zelktest::screenshot(w, "material-picker");
        mp->swatches.at(4)->do_callback();
        zelktest::click(w, mp->okButton->x() + 10, mp->okButton->y() + 10);
    });
    ui->menuBar->picked(ui->findMenuItem("&Material Palette..."));
    EXPECT_TRUE(seen);
    EXPECT_EQ(shownIndex, "0");
    EXPECT_FALSE(mp->window->shown());
    EXPECT_EQ(entries.getCurrentMaterial(), 4);
    ASSERT_EQ(model->getCommandHistory().getUndoList().size(), commands + 1);
    EXPECT_EQ(model->getCommandHistory().getUndoList().back()->getScriptText(), "zelk.setCurrentMaterialIndex(4)");
    model->getCommandHistory().undo();
    EXPECT_EQ(entries.getCurrentMaterial(), 0);
    model->getCommandHistory().redo();
    EXPECT_EQ(entries.getCurrentMaterial(), 4);

    // Opened from the "MAT" swatch and closed with Close, the chooser takes nothing.
    seen = false;
    zelktest::whenShown([] {
        Fl_Window* w = shownWindow("Pick Current Material");
        seen = w == mp->window;
        if (w) zelktest::click(w, mp->closeButton->x() + 10, mp->closeButton->y() + 10);
    });
    zelktest::click(ui->window, ui->materialSwatch->x() + 10, ui->materialSwatch->y() + 10);
    EXPECT_TRUE(seen);
    EXPECT_EQ(entries.getCurrentMaterial(), 4);
    EXPECT_EQ(model->getCommandHistory().getUndoList().size(), commands + 1);
}

namespace {
/// The window's pixels in the rectangle, as RGB rows; none before it can be read.
std::vector<unsigned char> windowPixels(Fl_Window* window, int x, int y, int w, int h)
{
    window->wait_for_expose();
    window->redraw();
    Fl::flush();
    window->make_current();
    uchar* pixels = fl_read_image(nullptr, x, y, w, h);
    if (!pixels) return {};
    std::vector<unsigned char> out(pixels, pixels + 3 * w * h);
    delete[] pixels;
    return out;
}
} // namespace

TEST_F(MainWindowTest, SwatchPicturesSitInTheMiddleOfTheirButtonsBelowTheLabels)
{
    // The labels and the empty buttons as drawn without a document.
    Fl_Window* w = ui->window;
    const int stripX = ui->colorSwatch->x(), stripW = ui->lightPointSwatch->x() - stripX;
    const std::vector<unsigned char> labels = windowPixels(w, stripX, 24, stripW, 10);
    const std::vector<unsigned char> empty =
        windowPixels(w, ui->textureSwatch->x(), ui->textureSwatch->y(), 30, ui->textureSwatch->h());
    ASSERT_FALSE(labels.empty() || empty.empty()) << "the window cannot be read";

    ASSERT_TRUE(displaytest::writeCheckerImage(dir.file("checker.png")));
    displaytest::Builder b;
    b.texture(0, dir.file("checker.png"));
    b.material(0, osg::Vec3f(0.9f, 0.1f, 0.1f));
    ASSERT_TRUE(displaytest::writeCopy(*b.file, dir.file("swatches.flt")));
    gui->getDocuments().openCB(dir.file("swatches.flt"), false);
    ASSERT_NE(gui->getCurrentModel(), nullptr);
    zelktest::screenshot(w, "swatches");
    EXPECT_EQ(windowPixels(w, stripX, 24, stripW, 10), labels) << "a picture runs into the labels";
    for (Fl_Button* swatch : {ui->textureSwatch, ui->materialSwatch})
    {
        SCOPED_TRACE(swatch->tooltip());
        ASSERT_NE(swatch->image(), nullptr);
        // The rows the picture changed, against the empty button.
        const int h = swatch->h();
        const std::vector<unsigned char> drawn = windowPixels(w, swatch->x(), swatch->y(), 30, h);
        ASSERT_EQ(drawn.size(), empty.size());
        int first = -1, last = -1;
        for (int row = 0; row < h; ++row)
            if (!std::equal(drawn.begin() + 90 * row, drawn.begin() + 90 * (row + 1), empty.begin() + 90 * row))
            {
                if (first < 0) first = row;
                last = row;
            }
        ASSERT_GE(first, 0);
        EXPECT_EQ(last - first + 1, swatch->image()->h());
        EXPECT_LE(std::abs(first - (h - 1 - last)), 1) << "rows " << first << " to " << last << " of " << h;
    }
}

namespace {

/// A menu as the toolkit pops it up for the menu bar: its pixels, and the rows of
/// its items.
struct DrawnMenu
{
    int w = 0, h = 0, border = 0;
    std::vector<unsigned char> pixels;
    bool ink(int x, int y) const
    {
        const unsigned char* p = &pixels[3 * (y * w + x)];
        return std::max({p[0], p[1], p[2]}) < 150; // text, greyed text and marks on the grey
    }
};

void grabMenu(void* data)
{
    auto* drawn = static_cast<DrawnMenu*>(data);
    for (Fl_Window* w = Fl::first_window(); w; w = Fl::next_window(w))
        if (w->shown() && dynamic_cast<Fl_Menu_Window*>(w))
        {
            w->wait_for_expose();
            w->redraw();
            Fl::flush();
            w->make_current();
            uchar* pixels = fl_read_image(nullptr, 0, 0, w->w(), w->h());
            drawn->w = w->w();
            drawn->h = w->h();
            drawn->border = Fl::box_dx(w->box());
            drawn->pixels.assign(pixels, pixels + 3 * w->w() * w->h());
            delete[] pixels;
            Fl::e_keysym = FL_Escape;
            Fl::handle(FL_KEYBOARD, w);
            return;
        }
    Fl::repeat_timeout(0.05, grabMenu, data);
}

DrawnMenu popUp(const Fl_Menu_Item* menu, const Fl_Menu_* bar)
{
    DrawnMenu drawn;
    Fl::add_timeout(0.05, grabMenu, &drawn);
    menu->popup(10, 40, nullptr, nullptr, bar);
    Fl::remove_timeout(grabMenu, &drawn);
    return drawn;
}

/// For every item of `menu` with a shortcut: how many blank pixels its label keeps
/// from its shortcut, -1 when they overlap, told by the menu drawn with no shortcuts.
std::vector<std::pair<std::string, int>> shortcutGaps(const Fl_Menu_Item* menu, const Fl_Menu_* bar)
{
    std::vector<Fl_Menu_Item> bare(menu, menu + menu->size());
    for (Fl_Menu_Item* item = bare.data(); item && item->text; item = item->next()) item->shortcut(0);
    const DrawnMenu full = popUp(menu, bar), labels = popUp(bare.data(), bar);
    std::vector<std::pair<std::string, int>> gaps;
    int count = 0;
    for (const Fl_Menu_Item* item = menu; item && item->text; item = item->next())
        if (item->visible()) ++count;
    if (count == 0 || full.pixels.empty() || labels.pixels.empty()) return gaps;
    // Rows of equal height below the frame, four pixels of leading apart.
    const int rowHeight = (full.h - 2 * full.border - 3 + 4) / count;
    int row = 0;
    for (const Fl_Menu_Item* item = menu; item && item->text; item = item->next())
    {
        if (!item->visible()) continue;
        const int top = full.border + 1 + row++ * rowHeight, bottom = top + rowHeight - 4;
        if (!item->shortcut() || item->submenu()) continue;
        int labelRight = -1, shortcutLeft = full.w;
        bool overlap = false;
        for (int y = top; y < bottom; ++y)
            for (int x = full.border + 1; x < labels.w - labels.border - 1; ++x)
                if (labels.ink(x, y)) labelRight = std::max(labelRight, x);
        for (int y = top; y < bottom; ++y)
            for (int x = full.border + 1; x < full.w - full.border - 1; ++x)
            {
                if (x <= labelRight && full.ink(x, y) != labels.ink(x, y)) overlap = true;
                if (x > labelRight && full.ink(x, y)) shortcutLeft = std::min(shortcutLeft, x);
            }
        gaps.emplace_back(item->text, overlap ? -1 : shortcutLeft - labelRight - 1);
    }
    return gaps;
}

} // namespace

TEST_F(MainWindowTest, EveryMenuKeepsItsShortcutsApartFromItsLabels)
{
    // With a document, View > Viewport holds the viewport's menu and its submenus.
    gui->getDocuments().openCB(writeDatabase("a.flt"), false);
    ASSERT_TRUE(ui->menu.viewportItem->active());
    int menus = 0;
    for (const Fl_Menu_Item& item : ui->menuItems)
    {
        if (!item.text || !(item.flags & FL_SUBMENU)) continue;
        ++menus;
        for (const auto& [label, gap] : shortcutGaps(&item + 1, ui->menuBar))
            EXPECT_GE(gap, 8) << item.text << " > " << label;
    }
    EXPECT_GE(menus, 15);
}

TEST_F(MainWindowTest, TextureMappingPalettePicksTheCurrentMappingFromItsMenuItemAndItsSwatch)
{
    const std::string path = dir.file("mappings.flt");
    {
        osg::ref_ptr<fltapi::FltFile> db = new fltapi::FltFile;
        db->createDefaultRecords();
        fltapi::HeaderRecord* header = db->getHeader();
        fltapi::Record* after = header->getFirstChildWithOpcode(fltapi::ColorPaletteRecord::OPCODE);
        for (const auto& [index, type] : {std::pair<int, int>{0, 1}, {4, 4}, {6, 5}})
        {
            osg::ref_ptr<fltapi::TextureMappingPaletteRecord> mapping =
                static_cast<fltapi::TextureMappingPaletteRecord*>(
                    db->createRecord(fltapi::TextureMappingPaletteRecord::OPCODE));
            mapping->setType(type);
            mapping->setIndex(index);
            header->insertChildAfter(mapping.get(), after);
            after = mapping.get();
        }
        ASSERT_TRUE(db->write(path, 1620));
    }
    gui->getDocuments().openCB(path, false);
    Model* model = gui->getCurrentModel();
    ASSERT_NE(model, nullptr);
    ASSERT_NE(model->getTextureMappingPalette(), nullptr);
    CurrentEntries& entries = model->getCurrentEntries();
    ASSERT_EQ(entries.getCurrentTextureMapping(), -1);
    ASSERT_TRUE(ui->textureMappingSwatch->active());
    const size_t commands = model->getCommandHistory().getUndoList().size();

    // Palettes > Texture Mapping Palette... opens the chooser on the current mapping.
    static TextureMappingPaletteUi* mp;
    static bool seen;
    static std::string shownIndex;
    mp = model->getTextureMappingPalette()->getUi();
    seen = false;
    zelktest::whenShown([model] {
        Fl_Window* w = shownWindow("Pick Current Texture Mapping");
        seen = w && w == mp->window;
        if (!seen) return;
        shownIndex = mp->indexField->value();
        for (int i = 0; i < 200 && model->getTextureMappingPalette()->hasPendingPreviews(); ++i) Fl::wait(0.02);
        zelktest::screenshot(w, "texture-mapping-picker");
        mp->swatches.at(4)->do_callback();
        zelktest::click(w, mp->ok->x() + 10, mp->ok->y() + 10);
    });
    ui->menuBar->picked(ui->findMenuItem("T&exture Mapping Palette..."));
    EXPECT_TRUE(seen);
    EXPECT_EQ(shownIndex, "-1");
    EXPECT_FALSE(mp->window->shown());
    EXPECT_EQ(entries.getCurrentTextureMapping(), 4);
    ASSERT_EQ(model->getCommandHistory().getUndoList().size(), commands + 1);
    EXPECT_EQ(model->getCommandHistory().getUndoList().back()->getScriptText(),
              "zelk.setCurrentTextureMappingIndex(4)");
    // The swatch shows the current mapping's preview, 28 pixels square, and no index.
    ASSERT_NE(ui->textureMappingSwatch->image(), nullptr);
    EXPECT_EQ(ui->textureMappingSwatch->image()->w(), 28);
    EXPECT_EQ(ui->textureMappingSwatch->image()->h(), 28);
    EXPECT_EQ(ui->textureMappingSwatch->label(), nullptr);
    screenshot("current-texture-mapping-swatch");
    // A mapping the palette lacks has no preview: the index tells it; none shows nothing.
    for (const auto& [index, label] : {std::pair<int, const char*>{9, "9"}, {-1, ""}, {6, ""}})
    {
        entries.setCurrentTextureMapping(index, false);
        EXPECT_EQ(ui->textureMappingSwatch->image() != nullptr, index == 6) << index;
        const char* shown = ui->textureMappingSwatch->label();
        EXPECT_STREQ(shown ? shown : "", label) << index;
    }
    entries.setCurrentTextureMapping(4, false);

    // Opened from the "TXM" swatch and closed with Close, the chooser takes nothing.
    seen = false;
    zelktest::whenShown([] {
        Fl_Window* w = shownWindow("Pick Current Texture Mapping");
        seen = w && w == mp->window;
        if (w) zelktest::click(w, mp->close->x() + 10, mp->close->y() + 10);
    });
    zelktest::click(ui->window, ui->textureMappingSwatch->x() + 10, ui->textureMappingSwatch->y() + 10);
    EXPECT_TRUE(seen);
    EXPECT_EQ(entries.getCurrentTextureMapping(), 4);
    EXPECT_EQ(model->getCommandHistory().getUndoList().size(), commands + 1);
}

TEST_F(MainWindowTest, VertexThreadOfALargeDocumentStartsOnceItsFirstFrameIsShown)
{
    // Enough quads that opening makes their vertex records ahead on a thread.
    const std::string path = dir.file("large.flt");
    {
        osg::ref_ptr<fltapi::FltFile> db = new fltapi::FltFile;
        db->createDefaultRecords();
        osg::ref_ptr<fltapi::Record> group = db->createRecord(2);
        db->getHeader()->addChild(group.get(), true);
        const size_t quads = fltapi::VertexStore::PREPARE_AHEAD_MINIMUM / 4;
        for (size_t q = 0; q < quads; ++q)
        {
            osg::ref_ptr<fltapi::Record> face = db->createRecord(5);
            static_cast<fltapi::PrimNodeRecord*>(group.get())->addChild(face.get(), true);
            auto* list = static_cast<fltapi::VertexListRecord*>(db->createRecord(72));
            static_cast<fltapi::PrimNodeRecord*>(face.get())->addChild(list, true);
            for (int i = 0; i < 4; ++i)
            {
                fltapi::Record* vertex = db->createRecord(68);
                // Corners of their own: the writer would merge shared ones.
                const double x = (i == 1 || i == 2) ? 0.9 : 0.0, y = i >= 2 ? 0.9 : 0.0;
                fltapi::setVertexCoordinates(vertex, osg::Vec3d(double(q % 128) + x, double(q / 128) + y, 0.0));
                list->addVertex(vertex);
            }
        }
        ASSERT_TRUE(db->write(path, 1620));
    }
    gui->getDocuments().openFiles({path});
    Model* model = nullptr;
    fltapi::VertexStore* store = nullptr;
    Viewport* pane = nullptr;
    bool seenBeforeFrame = false;
    const std::chrono::steady_clock::time_point end = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    while (std::chrono::steady_clock::now() < end && !(pane && pane->getFramesShown() > 0))
    {
        Fl::wait(0.01);
        model = gui->getCurrentModel();
        // Current once presented (the worker is done); its panes come in later steps.
        if (!model) continue;
        store = model->getFltFile() ? model->getFltFile()->getVertexStore() : nullptr;
        ASSERT_NE(store, nullptr);
        const std::vector<Viewport*>& panes = model->getPanes().getViewports();
        pane = panes.empty() ? nullptr : panes.front();
        if (pane && pane->getFramesShown() > 0) break;
        // No frame yet: nothing has been made ahead (no list asks, so none would be
        // passed over).
        size_t hint = 0;
        EXPECT_EQ(store->takePrepared(fltapi::VertexStore::FIRST_OFFSET, hint), nullptr);
        seenBeforeFrame = true;
    }
    ASSERT_TRUE(pane && pane->getFramesShown() > 0) << "no first frame";
    EXPECT_TRUE(seenBeforeFrame);
    // Once the frame is shown the records are made; the last one is taken from them.
    const std::vector<fltapi::Record*> lists = model->getFltFile()->getHeader()->findDescendants(72, false);
    ASSERT_FALSE(lists.empty());
    auto* last = static_cast<fltapi::VertexListRecord*>(lists.back());
    const uint32_t lastOffset = last->getVertexOffset(3);
    osg::ref_ptr<fltapi::Record> taken;
    for (const std::chrono::steady_clock::time_point until = std::chrono::steady_clock::now() + std::chrono::seconds(30); !taken && std::chrono::steady_clock::now() < until;)
    {
        Fl::wait(0.02);
        store->waitForPrepared();
        size_t hint = 0;
        taken = store->takePrepared(lastOffset, hint);
    }
    ASSERT_TRUE(taken.valid()) << "the vertex records were never made ahead";
    EXPECT_EQ(fltapi::getVertexCoordinates(taken.get()), last->getVertexCoordinates(3));
}

namespace {

/// Every widget of the main window (the tool column's buttons included) that is not
/// active, and every item of its menu bar that is not, with what each is.
std::map<const void*, std::string> inactiveControls(MainWindowUi* ui)
{
    std::map<const void*, std::string> found;
    std::vector<Fl_Widget*> pending(1, ui->window);
    while (!pending.empty())
    {
        Fl_Widget* w = pending.back();
        pending.pop_back();
        if (!w->active())
            found[w] = std::string(w->tooltip() ? w->tooltip() : "") + " \"" + (w->label() ? w->label() : "") + "\"";
        if (Fl_Group* g = w->as_group())
            for (int i = 0; i < g->children(); ++i) pending.push_back(g->child(i));
    }
    for (Fl_Menu_Item& item : ui->menuItems)
        if (item.text && !item.active()) found[&item] = std::string("item \"") + item.text + "\"";
    return found;
}

} // namespace

TEST_F(MainWindowTest, WithADocumentOpenOnlyControlsWhoseConditionFailsAreInactive)
{
    writeGroupDatabase(dir.file("group.flt"));
    gui->getDocuments().openCB(dir.file("group.flt"), false);
    Model* model = gui->getCurrentModel();
    ASSERT_NE(model, nullptr);
    // The conditions, from the program's state: a selection, steps to undo and redo,
    // records on the clipboard, several documents; the tools that are part of the program.
    const auto expectOnlyTheFailedOnes = [&](const char* state) {
        SCOPED_TRACE(state);
        const bool selected = model->getSelectionSet()->getNumPrimitives() > 0;
        const bool undo = !model->getCommandHistory().getUndoList().empty();
        const bool redo = !model->getCommandHistory().getRedoList().empty();
        const bool paste = !Clipboard::instance()->getRecords().empty();
        const bool several = gui->getModels().size() > 1;
        std::map<const void*, bool> conditions = {
            {ui->cutButton, selected}, {ui->copyButton, selected}, {ui->menu.cutItem, selected},
            {ui->menu.copyItem, selected}, {ui->menu.deleteItem, selected}, {ui->undoButton, undo},
            {ui->menu.undoItem, undo}, {ui->redoButton, redo}, {ui->menu.redoItem, redo},
            {ui->pasteButton, paste}, {ui->menu.pasteItem, paste}, {ui->menu.nextModelItem, several},
            {ui->menu.previousModelItem, several}, {ui->menu.revertItem, !model->isNewDocument()}};
        for (Fl_Menu_Item* shift : ui->menu.shiftItems) conditions[shift] = selected;
        const std::vector<zelk::ToolRow>& rows = zelk::tools::rows();
        for (size_t i = 0; i < rows.size(); ++i)
        {
            const bool built = static_cast<bool>(rows[i].factory);
            if (ZelkButton* button = ui->toolButton(rows[i].name)) conditions[button] = built;
            if (rows[i].menuLabel)
                if (Fl_Menu_Item* item = ui->findMenuItem(rows[i].menuLabel)) conditions[item] = built;
        }
        const std::map<const void*, std::string> inactive = inactiveControls(ui);
        for (const auto& control : inactive)
        {
            const auto condition = conditions.find(control.first);
            EXPECT_TRUE(condition != conditions.end() && !condition->second) << control.second << " is inactive";
        }
        for (const auto& condition : conditions)
            if (!condition.second)
            {
                EXPECT_EQ(inactive.count(condition.first), 1u) << "a control stays active";
            }
    };
    expectOnlyTheFailedOnes("nothing selected");
    // Every group selected and copied: the selection's and the clipboard's controls too.
    ui->menuBar->picked(ui->findMenuItem("&Group Mode"));
    pressKey(ui->window, 'a', FL_CTRL, "a");
    ASSERT_GT(model->getSelectionSet()->getNumPrimitives(), 0);
    ui->menuBar->picked(ui->menu.copyItem);
    ASSERT_FALSE(Clipboard::instance()->getRecords().empty());
    expectOnlyTheFailedOnes("all selected and copied");
    // A second, new document: the tabs' items, and no Revert for a file never saved.
    gui->getDocuments().newModel();
    model = gui->getCurrentModel();
    expectOnlyTheFailedOnes("a new document beside");
}
