// The main window and the tool window, built the way a GUI designer writes them:
// fixed geometry and labels, small static callbacks that forward to the
// controller. The menu table is in MainWindowMenu.cpp.
#include <app/MainWindowUi.h>
#include <app/Gui.h>
#include <app/MainWindowIcons.h>
#include <app/Model.h>

#include <tools/ToolRegistry.h>

#include <selection/SelectionList.h>

#include <framework/ZelkButton.h>

#include <FL/Fl.H>
#include <FL/Fl_Button.H>
#include <FL/Fl_Double_Window.H>
#include <FL/Fl_Group.H>
#include <FL/Fl_Image.H>
#include <FL/Fl_Menu_Bar.H>
#include <FL/Fl_Output.H>
#include <FL/Fl_Scroll.H>
#include <FL/Fl_Tabs.H>

#include <algorithm>
#include <cstring>
#include <initializer_list>
#include <iterator>
#include <sstream>

const std::array<int, 11> MainWindowUi::kModeNumbers = {1, 2, 3, 4, 5, 6, 7, 9, 10, 12, 8};

// ------------------------------------------------------------ model group

ModelGroup::ModelGroup(int x, int y, int w, int h, MainWindowUi& ui) : Fl_Group(x, y, w, h), ui(ui) {}

int ModelGroup::handle(int event)
{
    // Files dropped on the model area arrive as pasted text.
    if (event == FL_DND_ENTER || event == FL_DND_DRAG || event == FL_DND_RELEASE || event == FL_DND_LEAVE) return 1;
    if (event == FL_PASTE)
    {
        ui.links.documents.openDroppedFiles(Fl::event_text() ? Fl::event_text() : "");
        return 1;
    }
    // The close button lies over the tab row, which would take its clicks.
    ZelkButton* close = ui.closeModelButton;
    if (close && close->visible() && close->active() &&
        (event == FL_PUSH || event == FL_RELEASE || event == FL_DRAG || event == FL_ENTER || event == FL_MOVE ||
         event == FL_LEAVE) &&
        Fl::event_inside(close))
        return close->handle(event);
    return Fl_Group::handle(event);
}

// ------------------------------------------------------------ helpers

namespace {

/// An empty group: spacer, resizable stand-in or a label holder.
Fl_Group* spacer(int x, int y, int w, int h, const char* label = nullptr)
{
    auto* g = new Fl_Group(x, y, w, h, label);
    g->end();
    return g;
}

Fl_Group* separator(int x, int y, int w, int h)
{
    Fl_Group* g = spacer(x, y, w, h);
    g->box(FL_ENGRAVED_BOX);
    return g;
}

Fl_Group* sectionLabel(int x, int y, int w, int h, const char* label, Fl_Color colour, Fl_Align align)
{
    Fl_Group* g = spacer(x, y, w, h, label);
    g->labelfont(FL_BOLD);
    g->labelsize(11);
    g->labelcolor(colour);
    g->align(align);
    return g;
}

/// A toolbar or tool-column button: flat, iconed, with a tooltip.
ZelkButton* iconButton(int x, int y, const char* tooltip, const char* letters, zelk::IconGroup group,
                       Fl_Callback* callback, MainWindowUi* ui, uchar type)
{
    auto* b = new ZelkButton(x, y, 30, 30);
    b->tooltip(tooltip);
    b->type(type);
    b->box(FL_FLAT_BOX);
    b->down_box(FL_DOWN_BOX);
    b->color(FL_BACKGROUND_COLOR);
    b->selection_color(FL_SELECTION_COLOR);
    b->labelfont(0);
    b->labelsize(11);
    b->when(FL_WHEN_RELEASE);
    b->image(zelk::buttonIcon(letters, group, false));
    // Every button gets its greyed icon: buttons whose operation is not available
    // stay inactive and must look it.
    b->deimage(zelk::buttonIcon(letters, group, true));
    b->callback(callback, ui);
    return b;
}

struct RowButton
{
    ZelkButton** field;
    const char* tooltip;
    const char* letters;
    zelk::IconGroup group;
    Fl_Callback* callback;
};

/// A toolbar group of push buttons side by side from `x`, with a spacer at its end.
Fl_Group* pushButtonRow(int x, MainWindowUi* ui, std::initializer_list<RowButton> buttons)
{
    const int w = 30 * static_cast<int>(buttons.size());
    auto* g = new Fl_Group(x, 26, w, 30);
    int bx = x;
    for (const RowButton& b : buttons)
    {
        *b.field = iconButton(bx, 26, b.tooltip, b.letters, b.group, b.callback, ui, FL_NORMAL_BUTTON);
        bx += 30;
    }
    g->resizable(spacer(x + w, 26, 0, 30));
    g->end();
    return g;
}

Fl_Output* infoOutput(int x, int y, bool greyText)
{
    auto* o = new Fl_Output(x, y, 120, 20);
    o->box(FL_PLASTIC_THIN_DOWN_BOX);
    o->color(FL_BACKGROUND_COLOR);
    o->textsize(11);
    if (greyText)
    {
        o->selection_color(FL_BACKGROUND_COLOR);
        o->textcolor(31);
    }
    return o;
}

Fl_Button* swatchButton(int x, int y, int w, int h, const char* tooltip, Fl_Callback* callback, MainWindowUi* ui)
{
    auto* b = new Fl_Button(x, y, w, h);
    b->box(FL_GTK_THIN_UP_BOX);
    b->down_box(FL_GTK_THIN_DOWN_BOX);
    b->labelsize(11);
    b->tooltip(tooltip);
    b->callback(callback, ui);
    return b;
}

/// What a control acts on: its user data is the structure that built it.
const MainWindowLinks& linksOf(void* data) { return static_cast<MainWindowUi*>(data)->links; }
Model* currentModel(void* data) { return linksOf(data).gui.getCurrentModel(); }

// Toolbar and panel callbacks: each forwards to one operation.
void newCb(Fl_Widget*, void* data) { linksOf(data).documents.newModel(); }
void openCb(Fl_Widget*, void* data) { linksOf(data).documents.openCB("", true); }
void saveCb(Fl_Widget*, void* data)
{
    if (currentModel(data)) linksOf(data).documents.saveModel(true);
}
void cutCb(Fl_Widget*, void* data) { linksOf(data).edit.cut(); }
void copyCb(Fl_Widget*, void* data) { linksOf(data).edit.copy(); }
void pasteCb(Fl_Widget*, void* data) { linksOf(data).edit.paste(); }
void undoCb(Fl_Widget*, void* data)
{
    if (Model* model = currentModel(data)) model->getCommandHistory().undo();
}
void redoCb(Fl_Widget*, void* data)
{
    if (Model* model = currentModel(data)) model->getCommandHistory().redo();
}
void modeCb(Fl_Widget* w, void* data) { linksOf(data).window.modeButtonPressed(static_cast<Fl_Button*>(w)); }
void displayToggleCb(Fl_Widget* w, void* data) { linksOf(data).window.displayToggled(static_cast<Fl_Button*>(w)); }
void toolCb(Fl_Widget* w, void* data) { linksOf(data).window.toolButtonPressed(static_cast<ZelkButton*>(w)); }
void tabsCb(Fl_Widget*, void* data) { linksOf(data).gui.updateCurrentModel(); }
void closeModelCb(Fl_Widget*, void* data) { linksOf(data).documents.closeModel(); }
void gridXYCb(Fl_Widget*, void* data) { linksOf(data).window.alignGrid(0); }
void gridXZCb(Fl_Widget*, void* data) { linksOf(data).window.alignGrid(1); }
void gridYZCb(Fl_Widget*, void* data) { linksOf(data).window.alignGrid(2); }
void parentCb(Fl_Widget*, void* data)
{
    if (Model* model = currentModel(data)) model->setParent();
}
void colorSwatchCb(Fl_Widget* w, void* data)
{
    if (w->parent()) w->parent()->redraw();
    linksOf(data).window.pickCurrentColor();
}
void textureSwatchCb(Fl_Widget* w, void* data)
{
    if (w->parent()) w->parent()->redraw();
    linksOf(data).window.pickCurrentTexture();
}
void materialSwatchCb(Fl_Widget* w, void* data)
{
    if (w->parent()) w->parent()->redraw();
    linksOf(data).window.pickCurrentMaterial();
}
void textureMappingSwatchCb(Fl_Widget* w, void* data)
{
    if (w->parent()) w->parent()->redraw();
    linksOf(data).window.pickCurrentTextureMapping();
}
void lightPointSwatchCb(Fl_Widget* w, void* data)
{
    if (w->parent()) w->parent()->redraw();
    linksOf(data).window.pickCurrentLightPoint();
}
void shaderSwatchCb(Fl_Widget* w, void* data)
{
    if (w->parent()) w->parent()->redraw();
    linksOf(data).window.pickCurrentShader();
}
void windowCloseCb(Fl_Widget* w, void* data)
{
    // Escape never closes the main window.
    if ((Fl::event() == FL_SHORTCUT || Fl::event() == FL_KEYDOWN) && Fl::event_key() == FL_Escape) return;
    if (linksOf(data).documents.requestExit()) static_cast<Fl_Window*>(w)->hide();
}

} // namespace

// ------------------------------------------------------------ main window

Fl_Double_Window* MainWindowUi::makeMainWindow()
{
    if (window) return window;
    buildMenuTable();
    Fl_Group* saved = Fl_Group::current();
    Fl_Group::current(nullptr);

    window = new Fl_Double_Window(1362, 740, "Zelkon");
    window->labelsize(11);
    window->user_data(this);
    window->callback(windowCloseCb);
    {
        Fl_Group* background = spacer(0, 0, 1366, 740);
        background->box(FL_FLAT_BOX);
    }
    menuBarGroup = new Fl_Group(-5, -5, 1376, 28);
    menuBarGroup->box(FL_PLASTIC_UP_BOX);
    {
        menuBar = new Fl_Menu_Bar(0, 0, 1366, 23);
        menuBar->box(FL_NO_BOX);
        menuBar->labelsize(10);
        menuBar->textsize(10);
        menuBar->menu(menuItems.data());
        // The items' own user data are their numbers: their callbacks find the
        // structure through the bar's.
        menuBar->user_data(this);
        menuBarGroup->resizable(spacer(1023, 0, 0, 23));
    }
    menuBarGroup->end();

    buildToolBar();

    toolColumn = new Fl_Group(0, 60, 75, 655);
    {
        toolColumnSeparator = separator(0, 60, 60, 2);
        toolScroll = new Fl_Scroll(0, 62, 75, 653);
        toolScroll->type(Fl_Scroll::VERTICAL);
        toolScroll->labelsize(11);
        toolScroll->end();
        toolColumn->resizable(spacer(0, 715, 75, 0));
    }
    toolColumn->end();

    modelGroup = new ModelGroup(75, 60, 1076, 572, *this);
    modelGroup->box(FL_THIN_DOWN_BOX);
    modelGroup->color(0);
    modelGroup->selection_color(0);
    modelGroup->labelfont(0);
    modelGroup->labelsize(14);
    modelGroup->labelcolor(0);
    modelGroup->align(FL_ALIGN_TOP);
    modelGroup->when(FL_WHEN_RELEASE);
    {
        modelTabs = new Fl_Tabs(75, 62, 1076, 570);
        modelTabs->color(0);
        modelTabs->selection_color(FL_SELECTION_COLOR);
        modelTabs->labelfont(FL_BOLD);
        modelTabs->labelsize(11);
        modelTabs->callback(tabsCb, this);
        modelTabs->when(FL_WHEN_CHANGED);
        modelTabs->end();
        modelGroup->resizable(modelTabs);

        closeModelGroup = new Fl_Group(1134, 60, 16, 16);
        {
            auto* inner = new Fl_Group(1134, 60, 13, 16);
            closeModelButton = new ZelkButton(1134, 62, 13, 13);
            closeModelButton->box(FL_NO_BOX);
            closeModelButton->down_box(FL_PLASTIC_THIN_DOWN_BOX);
            closeModelButton->color(FL_BACKGROUND_COLOR);
            closeModelButton->selection_color(28);
            closeModelButton->image(zelk::closeIcon());
            closeModelButton->labelfont(FL_BOLD);
            closeModelButton->labelsize(10);
            closeModelButton->tooltip("Close Model");
            closeModelButton->callback(closeModelCb, this);
            closeModelButton->hide();
            closeModelButton->deactivate();
            inner->resizable(spacer(1134, 76, 13, 0));
            inner->end();
            closeModelGroup->resizable(spacer(1134, 60, 0, 16));
        }
        closeModelGroup->end();
    }
    modelGroup->end();

    buildInfoPanel();
    buildRightColumn();

    statusGroup = new Fl_Group(-5, 715, 1376, 25);
    statusGroup->box(FL_UP_BOX);
    {
        statusOutput = new Fl_Output(0, 718, 1154, 20);
        statusOutput->box(FL_NO_BOX);
        statusOutput->color(FL_BACKGROUND_COLOR);
        statusOutput->selection_color(FL_BACKGROUND_COLOR);
        statusOutput->textsize(11);
        statusOutput->cursor_color(FL_BACKGROUND_COLOR);
        statusGroup->resizable(spacer(1154, 718, 212, 20));
    }
    statusGroup->end();

    window->resizable(modelGroup);
    window->end();
    Fl_Group::current(saved);
    return window;
}

void MainWindowUi::buildToolBar()
{
    using namespace zelk;
    toolBar = new Fl_Group(0, 26, 1151, 30);
    {
        auto* inner = new Fl_Group(0, 26, 842, 30);
        fileButtons = pushButtonRow(0, this, {{&newButton, "New", "NEW", ICON_FILE, newCb},
                                        {&openButton, "Open", "OPN", ICON_FILE, openCb},
                                        {&saveButton, "Save", "SAV", ICON_FILE, saveCb}});
        toolBarSeparator1 = separator(95, 26, 2, 30);
        editButtons = pushButtonRow(100, this, {{&cutButton, "Cut", "CUT", ICON_EDIT, cutCb},
                                          {&copyButton, "Copy", "CPY", ICON_EDIT, copyCb},
                                          {&pasteButton, "Paste", "PST", ICON_EDIT, pasteCb}});
        toolBarSeparator2 = separator(195, 26, 2, 30);
        undoRedoButtons = pushButtonRow(200, this, {{&undoButton, "Undo", "UN", ICON_EDIT, undoCb},
                                              {&redoButton, "Redo", "RE", ICON_EDIT, redoCb}});
        toolBarSeparator3 = separator(265, 26, 2, 30);

        modeButtons = new Fl_Group(270, 26, 330, 30);
        struct Mode
        {
            ZelkButton** field;
            const char* tooltip;
            const char* letters;
            int shortcut;
        };
        const Mode modes[] = {{&vertexModeButton, "Vertex Mode", "V", 'V'},
                              {&edgeModeButton, "Edge Mode", "E", 'E'},
                              {&polygonModeButton, "Polygon Mode", "F", 'F'},
                              {&objectModeButton, "Object Mode", "O", 'O'},
                              {&groupModeButton, "Group Mode", "G", 'G'},
                              {&lodModeButton, "LOD Mode", "LOD", 'L'},
                              {&dofModeButton, "DOF Mode", "DOF", 'D'},
                              {&switchModeButton, "Switch Mode", "SW", 'S'},
                              {&lightPointModeButton, "Light Point Mode", "LP", 'P'},
                              {&lightPointSystemModeButton, "Light Point System Mode", "LPS", FL_SHIFT | 't'},
                              {&externalReferenceModeButton, "External Reference Mode", "XR", 'R'}};
        int x = 270;
        for (const Mode& m : modes)
        {
            *m.field = iconButton(x, 26, m.tooltip, m.letters, ICON_MODE, modeCb, this, FL_RADIO_BUTTON);
            (*m.field)->shortcut(m.shortcut);
            x += 30;
        }
        vertexModeButton->value(1);
        modeButtons->resizable(spacer(570, 26, 0, 30));
        modeButtons->end();
        toolBarSeparator4 = separator(605, 26, 2, 30);

        displayButtons = new Fl_Group(610, 26, 215, 30);
        shrinkPolygonsButton =
            iconButton(610, 26, "Shrink Polygons", "SHR", ICON_DISPLAY, displayToggleCb, this, FL_TOGGLE_BUTTON);
        shrinkPolygonsButton->shortcut('s');
        showNormalsButton = iconButton(640, 26, "Show Normals", "NRM", ICON_DISPLAY, displayToggleCb,
                                       this, FL_TOGGLE_BUTTON);
        showNormalsButton->shortcut('n');
        showVerticesLargeButton = iconButton(670, 26, "Show Vertices Large", "VL", ICON_DISPLAY,
                                             displayToggleCb, this, FL_TOGGLE_BUTTON);
        showVertexNumbersButton = iconButton(700, 26, "Show Vertex Numbers", "VN", ICON_DISPLAY,
                                             displayToggleCb, this, FL_TOGGLE_BUTTON);
        snapToGridButton =
            iconButton(730, 26, "Snap To Grid", "SNP", ICON_DISPLAY, displayToggleCb, this, FL_TOGGLE_BUTTON);
        snapToGridButton->value(1);
        addToolButtons(zelk::ToolSection::REPORT);
        displayButtons->resizable(spacer(820, 26, 0, 30));
        displayButtons->end();
        inner->resizable(spacer(842, 26, 0, 30));
        inner->end();
        toolBar->resizable(spacer(1151, 26, 0, 30));
    }
    toolBar->end();

    for (ZelkButton* b : {saveButton, cutButton, copyButton, pasteButton, undoButton, redoButton}) b->deactivate();
}

void MainWindowUi::buildInfoPanel()
{
    info.infoPanel = new Fl_Group(75, 632, 1079, 83);
    info.infoPanel->box(FL_FLAT_BOX);
    info.infoPanel->labelsize(11);
    {
        struct Column
        {
            const char* label;
            int x;
            Fl_Output** outputs[3];
            bool grey;
        };
        const Column columns[] = {{"Previous:", 95, {&info.previousX, &info.previousY, &info.previousZ}, true},
                                  {"Current:", 215, {&info.currentX, &info.currentY, &info.currentZ}, false},
                                  {"Delta:", 335, {&info.deltaX, &info.deltaY, &info.deltaZ}, true}};
        for (const Column& c : columns)
        {
            auto* g = new Fl_Group(c.x, 650, 120, 60, c.label);
            g->labelfont(FL_BOLD);
            g->labelsize(11);
            g->align(FL_ALIGN_TOP_LEFT);
            for (int row = 0; row < 3; ++row) *c.outputs[row] = infoOutput(c.x, 650 + 20 * row, c.grey);
            g->resizable(spacer(c.x + 120, 650, 0, 60));
            g->end();
        }
        const char* axes[] = {"x", "y", "z"};
        for (int row = 0; row < 3; ++row)
            sectionLabel(80, 650 + 20 * row, 15, 20, axes[row], FL_FOREGROUND_COLOR, FL_ALIGN_INSIDE);

        info.distanceOutput = infoOutput(460, 650, true);
        info.distanceOutput->textcolor(FL_FOREGROUND_COLOR);
        info.distanceOutput->label("Distance:");
        info.selectionCountOutput = infoOutput(590, 650, true);
        info.selectionCountOutput->textcolor(FL_FOREGROUND_COLOR);
        info.selectionCountOutput->label("#Selections:");
        info.selectionCountOutput->cursor_color(FL_BACKGROUND_COLOR);
        for (Fl_Output* o : {info.distanceOutput, info.selectionCountOutput})
        {
            o->labelfont(FL_BOLD);
            o->labelsize(11);
            o->align(FL_ALIGN_TOP_LEFT);
        }

        sectionLabel(458, 676, 90, 15, "Grid Alignment:", FL_FOREGROUND_COLOR, FL_ALIGN_INSIDE | FL_ALIGN_LEFT);
        struct Grid
        {
            Fl_Button** field;
            int x;
            const char* label;
            Fl_Callback* callback;
        };
        for (const Grid& g : {Grid{&info.gridXYButton, 460, "XY", gridXYCb}, Grid{&info.gridXZButton, 488, "XZ", gridXZCb},
                              Grid{&info.gridYZButton, 516, "YZ", gridYZCb}})
        {
            *g.field = new Fl_Button(g.x, 690, 23, 20, g.label);
            (*g.field)->box(FL_PLASTIC_UP_BOX);
            (*g.field)->labelfont(FL_BOLD);
            (*g.field)->labelsize(11);
            (*g.field)->callback(g.callback, this);
        }

        sectionLabel(590, 676, 45, 15, "Parent:", FL_FOREGROUND_COLOR, FL_ALIGN_INSIDE | FL_ALIGN_LEFT);
        info.parentButton = new Fl_Button(590, 690, 120, 20);
        info.parentButton->box(FL_PLASTIC_UP_BOX);
        info.parentButton->labelsize(11);
        info.parentButton->align(FL_ALIGN_INSIDE | FL_ALIGN_LEFT | FL_ALIGN_CLIP);
        info.parentButton->tooltip("Set Parent Node");
        info.parentButton->callback(parentCb, this);

        info.selectionList = new SelectionList;
        info.selectionList->type(FL_MULTI_BROWSER);
        info.selectionList->box(FL_PLASTIC_THIN_DOWN_BOX);
        info.selectionList->color(FL_BACKGROUND2_COLOR);
        info.selectionList->selection_color(FL_SELECTION_COLOR);
        info.selectionList->labelfont(FL_BOLD);
        info.selectionList->labelsize(11);
        info.selectionList->labelcolor(0);
        info.selectionList->textsize(11);
        info.selectionList->align(FL_ALIGN_TOP_LEFT);
        info.selectionList->when(FL_WHEN_RELEASE_ALWAYS);

        info.infoPanel->resizable(spacer(1154, 632, 0, 83));
    }
    info.infoPanel->end();
}

void MainWindowUi::buildRightColumn()
{
    rightColumn = new Fl_Group(1151, 24, 211, 691);
    {
        swatchGroup = new Fl_Group(1152, 24, 210, 42);
        swatchGroup->box(FL_FLAT_BOX);
        {
            auto* inner = new Fl_Group(1182, 24, 150, 40);
            const char* labels[] = {"COL", "TEX", "TXM", "MAT"};
            for (int i = 0; i < 4; ++i) sectionLabel(1182 + 30 * i, 24, 30, 10, labels[i], 28, FL_ALIGN_INSIDE);
            colorSwatch = swatchButton(1182, 34, 30, 30, "Current Color", colorSwatchCb, this);
            textureSwatch = swatchButton(1212, 34, 30, 30, "Current Texture", textureSwatchCb, this);
            textureMappingSwatch = swatchButton(1242, 34, 30, 30, "Current Texture Mapping", textureMappingSwatchCb, this);
            materialSwatch = swatchButton(1272, 34, 30, 30, "Current Material", materialSwatchCb, this);
            lightPointSwatch = swatchButton(1302, 34, 30, 15, "Current Light Point", lightPointSwatchCb, this);
            lightPointSwatch->label("LPT");
            shaderSwatch = swatchButton(1302, 49, 30, 15, "Current Shader", shaderSwatchCb, this);
            shaderSwatch->label(SHADER_SWATCH_LABEL);
            for (Fl_Button* b : {lightPointSwatch, shaderSwatch})
            {
                b->labelfont(FL_BOLD);
                b->labelcolor(28);
                b->align(FL_ALIGN_INSIDE | FL_ALIGN_TOP);
            }
            inner->end();
            Fl_Group* stretch = spacer(1362, 24, 0, 42);
            stretch->hide();
            swatchGroup->resizable(stretch);
        }
        swatchGroup->end();
        toolPanelArea = new Fl_Group(1152, 66, 210, 649);
        toolPanelArea->box(FL_FLAT_BOX);
        toolPanelArea->end();
        rightColumn->resizable(spacer(1151, 715, 210, 0));
    }
    rightColumn->end();
}

// ------------------------------------------------------------ tool window

Fl_Double_Window* MainWindowUi::makeToolWindow()
{
    if (toolWindow) return toolWindow;
    using namespace zelk;
    Fl_Group* saved = Fl_Group::current();
    Fl_Group::current(nullptr);
    toolWindow = new Fl_Double_Window(124, 942);
    toolWindow->user_data(this);
    {
        auto* outer = new Fl_Group(0, -1, 115, 826);
        auto* middle = new Fl_Group(0, -1, 115, 826);
        toolButtonGroup = new Fl_Group(0, -1, 75, 826);
        toolButtonGroup->box(FL_FLAT_BOX);
        toolButtonGroup->labelsize(11);
        toolButtonGroup->align(FL_ALIGN_LEFT);
        const Fl_Align inside = FL_ALIGN_INSIDE | FL_ALIGN_LEFT;
        for (const zelk::ToolSectionRow& section : zelk::tools::sections())
            if (section.label) sectionLabel(0, section.labelY, section.labelWidth, 10, section.label, 28, inside);
        for (const zelk::ToolSectionRow& section : zelk::tools::sections())
        {
            if (!section.label) continue;
            if (section.separatorY) separator(0, section.separatorY, 60, 2);
            addToolButtons(section.section);
        }
        toolButtonGroup->resizable(spacer(75, 111, 0, 704));
        toolButtonGroup->end();
        middle->end();
        outer->end();
    }
    toolWindow->end();
    Fl_Group::current(saved);
    return toolWindow;
}

MainWindowUi::~MainWindowUi()
{
    // The swatches' previews are theirs: a button leaves its image to its owner.
    showSwatchIndex(textureSwatch, -1);
    showSwatchIndex(materialSwatch, -1);
    showSwatchIndex(textureMappingSwatch, -1);
    // The column may have moved into the main window: the tool window goes first
    // only when it still holds it, and each window deletes what it holds.
    if (window)
    {
        window->hide();
        delete window;
    }
    delete toolWindow;
}

// ------------------------------------------------------------ lists

std::array<ZelkButton*, 11> MainWindowUi::modeButtonList() const
{
    return {vertexModeButton, edgeModeButton,       polygonModeButton,          objectModeButton,
            groupModeButton,  lodModeButton,        dofModeButton,              switchModeButton,
            lightPointModeButton, lightPointSystemModeButton, externalReferenceModeButton};
}

std::array<ZelkButton*, 5> MainWindowUi::displayToggleList() const
{
    return {shrinkPolygonsButton, showNormalsButton, showVerticesLargeButton, showVertexNumbersButton,
            snapToGridButton};
}

std::vector<ZelkButton*> MainWindowUi::toolButtonList() const
{
    std::vector<ZelkButton*> list;
    std::copy_if(toolButtons.begin(), toolButtons.end(), std::back_inserter(list),
                 [](ZelkButton* button) { return button != nullptr; });
    return list;
}

ZelkButton* MainWindowUi::toolButton(const std::string& name) const
{
    const int index = zelk::tools::indexOf(name);
    return index >= 0 && static_cast<size_t>(index) < toolButtons.size() ? toolButtons[static_cast<size_t>(index)]
                                                                          : nullptr;
}

const zelk::ToolRow* MainWindowUi::toolRowOf(const ZelkButton* button) const
{
    const auto it = std::find(toolButtons.begin(), toolButtons.end(), button);
    if (!button || it == toolButtons.end()) return nullptr;
    return &zelk::tools::rows()[static_cast<size_t>(it - toolButtons.begin())];
}

void MainWindowUi::addToolButtons(zelk::ToolSection section)
{
    // The icon colours of the sections, in the table's section order.
    static const zelk::IconGroup groups[] = {zelk::ICON_XFORM,   zelk::ICON_CREATE, zelk::ICON_SURFACE,
                                             zelk::ICON_TEXMAP,  zelk::ICON_MODIFY, zelk::ICON_ATTR,
                                             zelk::ICON_REPORT};
    const std::vector<zelk::ToolRow>& rows = zelk::tools::rows();
    toolButtons.resize(rows.size(), nullptr);
    for (size_t i = 0; i < rows.size(); ++i)
    {
        const zelk::ToolRow& row = rows[i];
        if (row.section != section || !row.letters) continue;
        toolButtons[i] = iconButton(row.x, row.y, row.tooltip, row.letters,
                                    groups[static_cast<size_t>(row.section)], toolCb, this, FL_TOGGLE_BUTTON);
    }
}

void MainWindowUi::showSwatchImage(Fl_Button* swatch, Fl_Image* image, int index)
{
    if (!swatch) return;
    Fl_Image* previous = swatch->image();
    swatch->image(image);
    delete previous;
    // Without a picture the swatch tells the index. A picture goes with no label at
    // all: the toolkit keeps a line for an empty one and lifts the picture above it.
    if (image) swatch->label(nullptr);
    else swatch->copy_label(index < 0 ? "" : std::to_string(index).c_str());
    swatch->redraw();
}

void MainWindowUi::showSwatchIndex(Fl_Button* swatch, int index)
{
    if (!swatch) return;
    if (Fl_Image* previous = swatch->image())
    {
        swatch->image(nullptr);
        delete previous;
    }
    swatch->copy_label(index < 0 ? "" : std::to_string(index).c_str());
    swatch->redraw();
}

// ------------------------------------------------------------ small helpers

int getLabelNumber(const std::string& label)
{
    const size_t open = label.rfind('<');
    const size_t close = label.rfind('>');
    if (open == std::string::npos || close == std::string::npos || close < open) return -1;
    std::istringstream in(label.substr(open + 1, close - open - 1));
    int n = -1;
    if (!(in >> n)) return -1;
    return n;
}

