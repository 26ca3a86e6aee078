#include <palettes/ShaderPaletteUi.h>
#include <palettes/ShaderPalette.h>

#include <framework/FrameworkHooks.h>
#include <framework/ModelBase.h>
#include <framework/base/Messenger.h>
#include <framework/base/Util.h>
#include <framework/WindowPlacement.h>

#include <fltapi/FltFile.h>
#include <fltapi/MorePaletteRecords.h>
#include <fltapi/PrimaryRecords.h>

#include <FL/Fl.H>
#include <FL/Fl_Browser.H>
#include <FL/Fl_Button.H>
#include <FL/Fl_Double_Window.H>
#include <FL/Fl_Group.H>
#include <FL/Fl_Input.H>
#include <FL/Fl_Int_Input.H>
#include <FL/Fl_Menu_Bar.H>
#include <FL/Fl_Round_Button.H>

#include <algorithm>
#include <cstdint>
#include <string>
#include <vector>

namespace {

ShaderPalette* ownerOf(Fl_Widget* widget)
{
    if (!widget) return nullptr;
    Fl_Window* window = widget->as_window() ? widget->as_window() : widget->window();
    ShaderPaletteUi* ui = window ? static_cast<ShaderPaletteUi*>(window->user_data()) : nullptr;
    return ui ? ui->owner : nullptr;
}

ShaderPaletteUi* uiOf(Fl_Widget* widget)
{
    if (!widget) return nullptr;
    Fl_Window* window = widget->as_window() ? widget->as_window() : widget->window();
    return window ? static_cast<ShaderPaletteUi*>(window->user_data()) : nullptr;
}

// OK and Close hide the window also while it has no palette.
void closeCallback(Fl_Widget* widget, void*)
{
    if (ShaderPalette* owner = ownerOf(widget))
        owner->hide();
    else if (ShaderPaletteUi* ui = uiOf(widget))
        ui->window->hide();
}
void okCallback(Fl_Widget* widget, void*)
{
    if (ShaderPalette* owner = ownerOf(widget))
        owner->accept();
    else if (ShaderPaletteUi* ui = uiOf(widget))
        ui->window->hide();
}
void openCallback(Fl_Widget* widget, void*)
{
    if (ShaderPalette* owner = ownerOf(widget)) owner->openDialog();
}
void saveAsCallback(Fl_Widget* widget, void*)
{
    if (ShaderPalette* owner = ownerOf(widget)) owner->saveAsDialog();
}
void newCallback(Fl_Widget* widget, void*)
{
    if (ShaderPalette* owner = ownerOf(widget)) owner->newShaderPrompt();
}
void removeCallback(Fl_Widget* widget, void*)
{
    if (ShaderPalette* owner = ownerOf(widget)) owner->removeCurrent();
}
void removeUnusedCallback(Fl_Widget* widget, void*)
{
    if (ShaderPalette* owner = ownerOf(widget)) owner->removeUnusedShaders();
}
void changeIndexCallback(Fl_Widget* widget, void*)
{
    if (ShaderPalette* owner = ownerOf(widget)) owner->changeIndexPrompt();
}
void changeNameCallback(Fl_Widget* widget, void*)
{
    if (ShaderPalette* owner = ownerOf(widget)) owner->setShaderName(-1, std::string(), true);
}
void removePathsCallback(Fl_Widget* widget, void*)
{
    if (ShaderPalette* owner = ownerOf(widget)) owner->removeShaderPaths(-1, true);
}
void reloadCallback(Fl_Widget* widget, void*)
{
    if (ShaderPalette* owner = ownerOf(widget)) owner->reloadChangedShaders();
}
void shaderListCallback(Fl_Widget* widget, void*)
{
    if (ShaderPalette* owner = ownerOf(widget)) owner->shaderListSelected();
}
void vertexListCallback(Fl_Widget* widget, void*)
{
    if (ShaderPalette* owner = ownerOf(widget)) owner->programLineSelected(true);
}
void fragmentListCallback(Fl_Widget* widget, void*)
{
    if (ShaderPalette* owner = ownerOf(widget)) owner->programLineSelected(false);
}
void glslCallback(Fl_Widget* widget, void*)
{
    if (ShaderPalette* owner = ownerOf(widget)) owner->setShaderType(-1, ShaderPalette::GLSL);
}
void cgCallback(Fl_Widget* widget, void*)
{
    if (ShaderPalette* owner = ownerOf(widget)) owner->setShaderType(-1, ShaderPalette::CG);
}
void vertexAddCallback(Fl_Widget* widget, void*)
{
    if (ShaderPalette* owner = ownerOf(widget)) owner->addGlslVertexProgram(-1, std::string(), true);
}
void fragmentAddCallback(Fl_Widget* widget, void*)
{
    if (ShaderPalette* owner = ownerOf(widget)) owner->addGlslFragmentProgram(-1, std::string(), true);
}
void vertexRemoveCallback(Fl_Widget* widget, void*)
{
    if (ShaderPalette* owner = ownerOf(widget)) owner->removeGlslVertexProgram(-1, -1, true);
}
void fragmentRemoveCallback(Fl_Widget* widget, void*)
{
    if (ShaderPalette* owner = ownerOf(widget)) owner->removeGlslFragmentProgram(-1, -1, true);
}
void vertexProgramCallback(Fl_Widget* widget, void*)
{
    if (ShaderPalette* owner = ownerOf(widget)) owner->setCgVertexProgram(-1, std::string(), true);
}
void fragmentProgramCallback(Fl_Widget* widget, void*)
{
    if (ShaderPalette* owner = ownerOf(widget)) owner->setCgFragmentProgram(-1, std::string(), true);
}
void vertexChooseCallback(Fl_Widget* widget, void*)
{
    if (ShaderPalette* owner = ownerOf(widget)) owner->chooseCgVertexProgram();
}
void fragmentChooseCallback(Fl_Widget* widget, void*)
{
    if (ShaderPalette* owner = ownerOf(widget)) owner->chooseCgFragmentProgram();
}
void vertexProfileCallback(Fl_Widget* widget, void*)
{
    if (ShaderPalette* owner = ownerOf(widget)) owner->setCgVertexProfile(-1, -1, true);
}
void fragmentProfileCallback(Fl_Widget* widget, void*)
{
    if (ShaderPalette* owner = ownerOf(widget)) owner->setCgFragmentProfile(-1, -1, true);
}
void vertexEntryPointCallback(Fl_Widget* widget, void*)
{
    if (ShaderPalette* owner = ownerOf(widget)) owner->setCgVertexEntryPoint(-1, std::string(), true);
}
void fragmentEntryPointCallback(Fl_Widget* widget, void*)
{
    if (ShaderPalette* owner = ownerOf(widget)) owner->setCgFragmentEntryPoint(-1, std::string(), true);
}

const Fl_Menu_Item MENU_TEMPLATE[] = {
    {"&File", 0, nullptr, nullptr, FL_SUBMENU, FL_NORMAL_LABEL, 0, 11, 0},
    {"&Open Palette...", 0, openCallback, nullptr, 0, FL_NORMAL_LABEL, 0, 11, 0},
    {"&Save Palette As...", 0, saveAsCallback, nullptr, FL_MENU_DIVIDER, FL_NORMAL_LABEL, 0, 11, 0},
    {"&Close", FL_Escape, closeCallback, nullptr, 0, FL_NORMAL_LABEL, 0, 11, 0},
    {nullptr, 0, nullptr, nullptr, 0, 0, 0, 0, 0},
    {"&Edit", 0, nullptr, nullptr, FL_SUBMENU, FL_NORMAL_LABEL, 0, 11, 0},
    {"&New", FL_CTRL + 'n', newCallback, nullptr, FL_MENU_DIVIDER, FL_NORMAL_LABEL, 0, 11, 0},
    {"&Remove", FL_Delete, removeCallback, nullptr, FL_MENU_INACTIVE, FL_NORMAL_LABEL, 0, 11, 0},
    {"Remove &Unused", 0, removeUnusedCallback, nullptr, FL_MENU_DIVIDER, FL_NORMAL_LABEL, 0, 11, 0},
    {"Change &Index...", 0, changeIndexCallback, nullptr, FL_MENU_INACTIVE | FL_MENU_DIVIDER, FL_NORMAL_LABEL, 0,
     11, 0},
    {"Change N&ame...", 0, changeNameCallback, nullptr, FL_MENU_INACTIVE | FL_MENU_DIVIDER, FL_NORMAL_LABEL, 0, 11,
     0},
    {"Re&move Paths", 0, removePathsCallback, nullptr, FL_MENU_INACTIVE | FL_MENU_DIVIDER, FL_NORMAL_LABEL, 0, 11, 0},
    {"R&efresh", FL_F + 5, reloadCallback, nullptr, 0, FL_NORMAL_LABEL, 0, 11, 0},
    {nullptr, 0, nullptr, nullptr, 0, 0, 0, 0, 0},
    {nullptr, 0, nullptr, nullptr, 0, 0, 0, 0, 0}};
const int REMOVE_ITEM = 7;
const int CHANGE_INDEX_ITEM = 9;
const int CHANGE_NAME_ITEM = 10;
const int REMOVE_PATHS_ITEM = 11;

/// A group with nothing in it, made the resizable of `parent`.
void blankResizable(Fl_Group* parent, int x, int y, int w, int h)
{
    Fl_Group* blank = new Fl_Group(x, y, w, h);
    blank->end();
    parent->resizable(blank);
}

Fl_Browser* programList(int y, const char* label, Fl_Callback* callback)
{
    Fl_Browser* list = new Fl_Browser(5, y, 470, 115, label);
    list->type(FL_SELECT_BROWSER);
    list->labelsize(11);
    list->textsize(11);
    list->align(FL_ALIGN_TOP_LEFT);
    // File names are shown as they are: '@' starts no formatting.
    list->format_char(0);
    list->callback(callback);
    return list;
}

Fl_Button* button(int x, int y, int w, int h, const char* label, Fl_Callback* callback)
{
    Fl_Button* b = new Fl_Button(x, y, w, h, label);
    b->labelsize(11);
    b->callback(callback);
    return b;
}

template <class Input>
Input* field(int x, int y, int w, const char* label, Fl_Callback* callback)
{
    Input* input = new Input(x, y, w, 20, label);
    input->labelsize(11);
    input->textsize(11);
    input->align(FL_ALIGN_TOP_LEFT);
    // An edit counts when the field loses the focus or Enter is pressed.
    input->when(FL_WHEN_RELEASE | FL_WHEN_ENTER_KEY);
    input->callback(callback);
    return input;
}

void setActive(Fl_Menu_Item* item, bool active)
{
    if (!item) return;
    if (active)
        item->activate();
    else
        item->deactivate();
}

void setActive(Fl_Widget* widget, bool active)
{
    if (!widget) return;
    if (active)
        widget->activate();
    else
        widget->deactivate();
}

void setVisible(Fl_Widget* widget, bool visible)
{
    if (!widget) return;
    if (visible)
        widget->show();
    else
        widget->hide();
}

/// The folders the window's dialogs start in, kept for the run of the program.
std::string& paletteFolder()
{
    static std::string folder;
    return folder;
}
std::string& glslFolder(bool vertex)
{
    static std::string folders[2];
    return folders[vertex ? 1 : 0];
}
std::string& cgFolder(bool vertex)
{
    static std::string folders[2];
    return folders[vertex ? 1 : 0];
}

} // namespace

ShaderPaletteUi::~ShaderPaletteUi()
{
    if (!window) return;
    window->hide();
    delete window;
    window = nullptr;
}

void ShaderPaletteUi::build()
{
    Fl_Group* saved = Fl_Group::current();
    Fl_Group::current(nullptr);
    window = new Fl_Double_Window(480, 670, "Shader Palette");
    window->labelsize(11);
    window->user_data(this);
    window->callback(closeCallback);
    {
        menuGroup = new Fl_Group(-5, -5, 490, 28);
        menuGroup->box(FL_PLASTIC_UP_BOX);
        menuBar = new Fl_Menu_Bar(0, 0, 480, 23);
        menuBar->box(FL_NO_BOX);
        menuBar->labelsize(11);
        menuBar->textsize(11);
        // A copy of its own: the activation states belong to this window.
        menuBar->copy(MENU_TEMPLATE);
        Fl_Menu_Item* items = const_cast<Fl_Menu_Item*>(menuBar->menu());
        removeItem = items + REMOVE_ITEM;
        changeIndexItem = items + CHANGE_INDEX_ITEM;
        changeNameItem = items + CHANGE_NAME_ITEM;
        removePathsItem = items + REMOVE_PATHS_ITEM;
        blankResizable(menuGroup, 480, 0, 0, 23);
        menuGroup->end();
    }
    {
        mainGroup = new Fl_Group(0, 23, 480, 647);
        mainGroup->box(FL_FLAT_BOX);
        shaderList = new Fl_Browser(5, 45, 470, 195, "Shaders:");
        shaderList->type(FL_SELECT_BROWSER);
        shaderList->labelsize(11);
        shaderList->textsize(11);
        shaderList->align(FL_ALIGN_TOP_LEFT);
        shaderList->format_char(0);
        shaderList->callback(shaderListCallback);
        {
            typeRow = new Fl_Group(5, 260, 470, 20);
            glslButton = new Fl_Round_Button(105, 260, 150, 20, "OpenGL Shading Language");
            glslButton->type(FL_RADIO_BUTTON);
            glslButton->labelsize(11);
            glslButton->callback(glslCallback);
            cgButton = new Fl_Round_Button(320, 260, 35, 20, "Cg");
            cgButton->type(FL_RADIO_BUTTON);
            cgButton->labelsize(11);
            cgButton->callback(cgCallback);
            blankResizable(typeRow, 355, 260, 20, 20);
            typeRow->end();
            typeRow->hide();
        }
        {
            glslPanel = new Fl_Group(0, 290, 480, 335);
            vertexList = programList(320, "Vertex Programs:", vertexListCallback);
            {
                Fl_Group* row = new Fl_Group(0, 440, 480, 25);
                vertexAddButton = button(320, 442, 75, 23, "Add", vertexAddCallback);
                vertexRemoveButton = button(400, 442, 75, 23, "Remove", vertexRemoveCallback);
                vertexRemoveButton->deactivate();
                blankResizable(row, 0, 440, 320, 25);
                row->end();
            }
            fragmentList = programList(480, "Fragment Programs:", fragmentListCallback);
            {
                Fl_Group* row = new Fl_Group(0, 600, 480, 25);
                fragmentAddButton = button(320, 602, 75, 23, "Add", fragmentAddCallback);
                fragmentRemoveButton = button(400, 602, 75, 23, "Remove", fragmentRemoveCallback);
                fragmentRemoveButton->deactivate();
                blankResizable(row, 0, 600, 320, 25);
                row->end();
            }
            glslPanel->end();
            glslPanel->hide();
        }
        {
            cgPanel = new Fl_Group(0, 290, 480, 335);
            {
                Fl_Group* inner = new Fl_Group(0, 290, 470, 335);
                vertexProgramInput = field<Fl_Input>(5, 315, 200, "Vertex Program:", vertexProgramCallback);
                vertexProgramButton = button(210, 315, 20, 20, "...", vertexChooseCallback);
                vertexProgramButton->labelfont(FL_BOLD);
                fragmentProgramInput = field<Fl_Input>(5, 350, 200, "Fragment Program:", fragmentProgramCallback);
                fragmentProgramButton = button(210, 350, 20, 20, "...", fragmentChooseCallback);
                fragmentProgramButton->labelfont(FL_BOLD);
                vertexProfileInput = field<Fl_Int_Input>(5, 385, 40, "Vertex Program Profile:", vertexProfileCallback);
                fragmentProfileInput =
                    field<Fl_Int_Input>(6, 420, 40, "Fragment Program Profile:", fragmentProfileCallback);
                vertexEntryPointInput =
                    field<Fl_Input>(5, 455, 200, "Vertex Program Entry Point:", vertexEntryPointCallback);
                fragmentEntryPointInput =
                    field<Fl_Input>(5, 490, 200, "Fragment Program Entry Point:", fragmentEntryPointCallback);
                blankResizable(inner, 0, 625, 470, 0);
                inner->end();
            }
            blankResizable(cgPanel, 470, 290, 10, 335);
            cgPanel->end();
            cgPanel->hide();
        }
        {
            bottomRow = new Fl_Group(0, 642, 480, 23);
            okButton = button(320, 642, 75, 23, "OK", okCallback);
            closeButton = button(400, 642, 75, 23, "Close", closeCallback);
            blankResizable(bottomRow, 0, 642, 320, 23);
            bottomRow->end();
        }
        mainGroup->resizable(shaderList);
        mainGroup->end();
    }
    window->resizable(mainGroup);
    window->end();
    window->set_modal();
    Fl_Group::current(saved);
}

// ---------------------------------------------------------------------------
// The palette's side of the window

void ShaderPalette::ensureWindow()
{
    if (!ui || ui->window) return;
    ui->build();
    if (ui->window) zelk::frameworkHooks().addUndoWindow(ui->window);
    refreshWindow();
}

bool ShaderPalette::isShown() const { return ui && ui->window && ui->window->shown(); }

void ShaderPalette::hide()
{
    if (ui && ui->window) ui->window->hide();
}

void ShaderPalette::accept()
{
    accepted = true;
    hide();
}

void ShaderPalette::show(const std::string& title, const int& index)
{
    ensureWindow();
    if (!ui || !ui->window) return;
    accepted = false;
    currentIndex = index;
    Fl_Double_Window* window = ui->window;
    zelk::centreOnMainWindow(window);
    window->copy_label(title.c_str());
    window->show();
    zelk::frameworkHooks().setFocusWindow(window);
    refresh();
    shaderListSelected();
}

void ShaderPalette::refreshWindow()
{
    if (!ui || !ui->window) return;
    ShaderPaletteUi& w = *ui;
    fltapi::ShaderPaletteRecord* current = currentIndex == -1 ? nullptr : findRecord(currentIndex);
    // The type buttons show the current shader's type, also after an undo changed it.
    const int32_t type = current ? current->getShaderType() : -1;
    w.glslButton->value(type == 2 ? 1 : 0);
    w.cgButton->value(type == 0 ? 1 : 0);
    setVisible(w.typeRow, current != nullptr);
    setVisible(w.glslPanel, current && w.glslButton->value());
    setVisible(w.cgPanel, current && w.cgButton->value());

    w.shaderList->clear();
    w.vertexList->clear();
    w.fragmentList->clear();
    for (Fl_Menu_Item* item : {w.removeItem, w.changeIndexItem, w.changeNameItem, w.removePathsItem})
        setActive(item, current != nullptr);
    setActive(w.vertexRemoveButton, false);
    setActive(w.fragmentRemoveButton, false);

    int line = 0;
    for (fltapi::ShaderPaletteRecord* record : shaderRecords())
    {
        // The line keeps the shader's index (plus one, so that no line's data is null),
        // not the record, which an undo may replace.
        const std::string text = std::to_string(record->getIndex()) + ": " + record->getShaderName();
        w.shaderList->add(text.c_str(), reinterpret_cast<void*>(static_cast<intptr_t>(record->getIndex()) + 1));
        if (record == current) line = w.shaderList->size();
    }
    if (line) w.shaderList->value(line);
    if (current && type == 2)
    {
        for (const std::string& name : current->getOpenGLVertexPrograms()) w.vertexList->add(name.c_str());
        for (const std::string& name : current->getOpenGLFragmentPrograms()) w.fragmentList->add(name.c_str());
        if (selectedVertexLine > w.vertexList->size()) selectedVertexLine = 0;
        if (selectedFragmentLine > w.fragmentList->size()) selectedFragmentLine = 0;
        if (selectedVertexLine) w.vertexList->value(selectedVertexLine);
        if (selectedFragmentLine) w.fragmentList->value(selectedFragmentLine);
        setActive(w.vertexRemoveButton, selectedVertexLine != 0);
        setActive(w.fragmentRemoveButton, selectedFragmentLine != 0);
    }
    else if (current && type == 0)
    {
        w.vertexProgramInput->value(current->getCgVertexProgram().c_str());
        w.fragmentProgramInput->value(current->getCgFragmentProgram().c_str());
        w.vertexProfileInput->value(std::to_string(current->getCgVertexProgramProfile()).c_str());
        w.fragmentProfileInput->value(std::to_string(current->getCgFragmentProgramProfile()).c_str());
        w.vertexEntryPointInput->value(current->getCgVertexProgramEntryPoint().c_str());
        w.fragmentEntryPointInput->value(current->getCgFragmentProgramEntryPoint().c_str());
    }
    w.window->redraw();
}

void ShaderPalette::shaderListSelected()
{
    if (!ui || !ui->window) return;
    const int line = ui->shaderList->value();
    const intptr_t data = line ? reinterpret_cast<intptr_t>(ui->shaderList->data(line)) : 0;
    const int picked = data ? static_cast<int>(data - 1) : -1;
    if (picked != currentIndex) selectedVertexLine = selectedFragmentLine = 0;
    currentIndex = picked;
    refresh();
}

void ShaderPalette::programLineSelected(bool vertex)
{
    if (!ui || !ui->window) return;
    if (vertex)
        selectedVertexLine = ui->vertexList->value();
    else
        selectedFragmentLine = ui->fragmentList->value();
    refresh();
}

void ShaderPalette::chooseCgVertexProgram() { chooseCgProgram(true); }

void ShaderPalette::chooseCgFragmentProgram() { chooseCgProgram(false); }

void ShaderPalette::chooseCgProgram(bool vertex)
{
    if (!model || !getHeader() || currentIndex == -1 || !findRecord(currentIndex)) return;
    std::string pattern = vertex ? "*.{cg,vert}" : "*.{cg,frag}";
    const std::string chosen = zelk::frameworkHooks().chooseFile(
        vertex ? "Choose vertex program file..." : "Choose fragment program file...",
        vertex ? "Cg (*.cg)\tVertex Program (*.vert)\tAll vertex programs (*.{cg,vert})"
               : "Cg (*.cg)\tFragment Program (*.frag)\tAll fragment programs (*.{cg,frag})",
        false, cgFolder(vertex), pattern);
    // A cancelled dialog leaves the field as it was.
    if (chosen.empty()) return;
    cgFolder(vertex) = Util::getDirectory(chosen);
    if (vertex)
        setCgVertexProgram(currentIndex, chosen, true);
    else
        setCgFragmentProgram(currentIndex, chosen, true);
}

void ShaderPalette::addGlslProgramsFromDialog(const int& index, bool vertex, const bool& record)
{
    const int i = index == -1 ? currentIndex : index;
    if (!model || !getHeader() || i == -1 || !findRecord(i)) return;
    std::string pattern = vertex ? "*.{glsl,vert}" : "*.{glsl,frag}";
    std::vector<std::string> chosen = zelk::frameworkHooks().chooseFiles(
        vertex ? "Choose Vertex Program File" : "Choose Fragment Program File",
        vertex ? "OpenGL Shading Language (*.glsl)\tVertex Program (*.vert)\tAll vertex programs (*.{glsl,vert})"
               : "OpenGL Shading Language (*.glsl)\tFragment Program (*.frag)\tAll fragment programs (*.{glsl,frag})",
        glslFolder(vertex), pattern);
    std::sort(chosen.begin(), chosen.end());
    // One command for each file, so that each can be undone on its own.
    for (const std::string& path : chosen)
    {
        if (path.empty()) continue;
        glslFolder(vertex) = Util::getDirectory(path);
        editGlslList(i, vertex, path, -1, record);
    }
}

void ShaderPalette::openDialog()
{
    const std::string chosen = choosePaletteFile(false, paletteFolder());
    if (!chosen.empty()) open(chosen, true, true);
}

void ShaderPalette::saveAsDialog()
{
    const std::string chosen = choosePaletteFile(true, paletteFolder());
    if (!chosen.empty()) save(chosen, true);
}

void ShaderPalette::newShaderPrompt() { newShader(Messenger::instance()->input("New Shader Name:", "")); }

void ShaderPalette::changeIndexPrompt()
{
    int value = 0;
    if (currentIndex != -1 && model && askLeadingIndex("New Shader Index:", "shader", true, value))
        changeIndex(currentIndex, value, true, 0);
}
