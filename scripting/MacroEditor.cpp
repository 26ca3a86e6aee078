#include <scripting/ExecuteMacroDialog.h>
#include <scripting/MacroEditor.h>
#include <scripting/ScriptingHooks.h>

#include <framework/FrameworkHooks.h>

#include <framework/base/Messenger.h>
#include <framework/base/Util.h>

#include <FL/Fl.H>
#include <FL/Fl_Button.H>
#include <FL/Fl_Box.H>
#include <FL/Fl_Choice.H>
#include <FL/Fl_Double_Window.H>
#include <FL/Fl_Hold_Browser.H>
#include <FL/Fl_Input.H>
#include <FL/Fl_Menu_Item.H>
#include <FL/Fl_Scroll.H>

#include <cstring>

namespace {
MacroEditor* theEditor = nullptr;

MacroEditor* editorOf(void* data) { return static_cast<MacroEditor*>(data); }

Fl_Button* button(int x, int y, const char* label, Fl_Callback* callback, void* data)
{
    Fl_Button* b = new Fl_Button(x, y, 75, 23, label);
    b->labelsize(11);
    b->callback(callback, data);
    return b;
}

Fl_Input* labelledInput(int x, int y, int w, const char* label)
{
    Fl_Input* input = new Fl_Input(x, y, w, 20, label);
    input->labelsize(11);
    input->textsize(11);
    input->align(FL_ALIGN_TOP_LEFT);
    return input;
}

/// The scroll area's children apart from its two scroll bars.
std::vector<Fl_Widget*> areaWidgets(Fl_Scroll* area)
{
    std::vector<Fl_Widget*> widgets;
    for (int i = 0; i < area->children(); ++i)
    {
        Fl_Widget* w = area->child(i);
        if (w != &area->scrollbar && w != &area->hscrollbar) widgets.push_back(w);
    }
    return widgets;
}
} // namespace

void zelk::clearScrollArea(Fl_Scroll* area)
{
    area->scroll_to(0, 0);
    for (Fl_Widget* w : areaWidgets(area))
    {
        area->remove(w);
        delete w;
    }
}

// ------------------------------------------------------------ window structure

MacroEditorWindow::~MacroEditorWindow()
{
    if (!window) return;
    window->hide();
    delete window;
}

Fl_Double_Window* MacroEditorWindow::build(MacroEditor* owner)
{
    window = new Fl_Double_Window(530, 450, "Macro Editor");
    window->labelsize(11);
    window->set_modal();
    window->callback([](Fl_Widget*, void* data) { editorOf(data)->closeWindow(); }, owner);
    list = new Fl_Hold_Browser(10, 10, 160, 370);
    list->textsize(11);
    list->callback([](Fl_Widget*, void* data) { editorOf(data)->onSelect(); }, owner);
    addButton = button(10, 382, "Add...", [](Fl_Widget*, void* data) { editorOf(data)->onAdd(); }, owner);
    removeButton = button(95, 382, "Remove", [](Fl_Widget*, void* data) { editorOf(data)->onRemove(); }, owner);
    Fl_Box* frame = new Fl_Box(180, 10, 345, 405);
    frame->box(FL_THIN_DOWN_BOX);
    nameInput = labelledInput(190, 33, 245, "Macro Name:");
    nameInput->when(FL_WHEN_CHANGED);
    nameInput->callback([](Fl_Widget*, void* data) { editorOf(data)->onNameChanged(); }, owner);
    scriptFileInput = labelledInput(190, 69, 245, "Script File Name:");
    scriptFileInput->when(FL_WHEN_CHANGED);
    scriptFileInput->callback([](Fl_Widget*, void* data) { editorOf(data)->onScriptFileChanged(); }, owner);
    browseButton = button(440, 67, "Browse...", [](Fl_Widget*, void* data) { editorOf(data)->onBrowseScript(); }, owner);
    parameterArea = new Fl_Scroll(190, 110, 325, 270, "Parameters:");
    parameterArea->box(FL_DOWN_BOX);
    parameterArea->labelsize(11);
    parameterArea->align(FL_ALIGN_TOP_LEFT);
    parameterArea->end();
    moreButton = button(355, 382, "More", [](Fl_Widget*, void* data) { editorOf(data)->onMore(); }, owner);
    lessButton = button(440, 382, "Less", [](Fl_Widget*, void* data) { editorOf(data)->onLess(); }, owner);
    importButton = button(185, 420, "Import...", [](Fl_Widget*, void* data) { editorOf(data)->onImport(); }, owner);
    exportButton = button(270, 420, "Export...", [](Fl_Widget*, void* data) { editorOf(data)->onExport(); }, owner);
    okButton = button(355, 420, "OK", [](Fl_Widget*, void* data) { editorOf(data)->applyWindow(); }, owner);
    cancelButton = button(440, 420, "Cancel", [](Fl_Widget*, void* data) { editorOf(data)->closeWindow(); }, owner);
    window->end();
    return window;
}

// ------------------------------------------------------------ singleton

MacroEditor* MacroEditor::instance()
{
    if (!theEditor)
    {
        theEditor = new MacroEditor;
        if (theEditor->findMacroFile()) theEditor->load();
        theEditor->clearMacrosMenu();
        theEditor->buildMacrosMenu();
    }
    return theEditor;
}

MacroEditor* MacroEditor::existing() { return theEditor; }

void MacroEditor::destroy()
{
    delete theEditor;
    theEditor = nullptr;
}

MacroEditor::MacroEditor() : window(new MacroEditorWindow) { window->build(this); }

MacroEditor::~MacroEditor()
{
    closeExecuteMacroDialog();
    clearMacrosMenu();
    delete window;
}

// ------------------------------------------------------------ Macros submenu

void MacroEditor::setMacrosMenuItem(Fl_Menu_Item* item)
{
    macrosMenuItem = item;
    if (!item) return;
    item->flags |= FL_SUBMENU_POINTER;
    item->user_data(menuItems);
}

namespace {
/// A macro's item in the Macros submenu: its name, with "..." when it asks for parameters.
std::string menuLabel(const Macro& macro) { return macro.name + (macro.parameters.empty() ? "" : "..."); }
} // namespace

bool MacroEditor::macrosMenuIsCurrent() const
{
    if (!menuItems) return false;
    size_t i = 0;
    for (; menuItems[i].label(); ++i)
        if (i >= macros.size() ||
            menuItems[i].label() != menuLabel(macros[i]))
            return false;
    return i == macros.size();
}

void MacroEditor::buildMacrosMenu()
{
    // The submenu may be rebuilt from within one of its own items' callbacks (a
    // macro run ends): items that still say the same stay where they are.
    if (macrosMenuIsCurrent())
    {
        if (macrosMenuItem) macrosMenuItem->user_data(menuItems);
        return;
    }
    clearMacrosMenu();
    menuItems = new Fl_Menu_Item[macros.size() + 1];
    std::memset(static_cast<void*>(menuItems), 0, sizeof(Fl_Menu_Item) * (macros.size() + 1));
    for (size_t i = 0; i < macros.size(); ++i)
    {
        const std::string label = menuLabel(macros[i]);
        char* copy = new char[label.size() + 1];
        std::memcpy(copy, label.c_str(), label.size() + 1);
        menuItems[i].label(copy);
        menuItems[i].labelsize(11);
        menuItems[i].callback(onMacroMenuItem, reinterpret_cast<void*>(static_cast<intptr_t>(i)));
    }
    if (macrosMenuItem) macrosMenuItem->user_data(menuItems);
}

void MacroEditor::clearMacrosMenu()
{
    if (macrosMenuItem) macrosMenuItem->user_data(nullptr);
    if (!menuItems) return;
    for (int i = 0; menuItems[i].label(); ++i) delete[] menuItems[i].label();
    delete[] menuItems;
    menuItems = nullptr;
}

// ------------------------------------------------------------ Macro Editor window

void MacroEditor::showWindow()
{
    fillWindow(macros);
    // Centred on the main window (a top-level window that is not a dialog).
    for (Fl_Window* main = Fl::first_window(); main; main = Fl::next_window(main))
        if (main != window->window && !main->parent() && !main->modal())
        {
            window->window->position(main->x() + main->w() / 2 - window->window->w() / 2,
                                     main->y() + main->h() / 2 - window->window->h() / 2);
            break;
        }
    window->window->show();
    zelk::frameworkHooks().setFocusWindow(window->window);
}

void MacroEditor::fillWindow(const std::vector<Macro>& list)
{
    window->macros = list;
    window->list->clear();
    for (const Macro& macro : list) window->list->add(macro.name.c_str());
    window->list->value(list.empty() ? 0 : 1);
    onSelect();
}

int MacroEditor::selectedLine() const { return window->list->value(); }

Macro* MacroEditor::selectedWindowMacro()
{
    const int line = selectedLine();
    if (line < 1 || line > static_cast<int>(window->macros.size())) return nullptr;
    return &window->macros[static_cast<size_t>(line - 1)];
}

void MacroEditor::onSelect()
{
    window->nameInput->value("");
    window->scriptFileInput->value("");
    const Macro* macro = selectedWindowMacro();
    if (macro)
    {
        window->nameInput->value(macro->name.c_str());
        window->scriptFileInput->value(macro->scriptFile.c_str());
    }
    buildParameterRows(macro);
    window->window->redraw();
}

void MacroEditor::addWindowMacro(const Macro& macro)
{
    window->macros.push_back(macro);
    window->list->add(macro.name.c_str());
    window->list->value(window->list->size());
    onSelect();
}

void MacroEditor::onAdd()
{
    Macro macro;
    macro.name = "<new macro>";
    addWindowMacro(macro);
}

void MacroEditor::onRemove()
{
    const int line = selectedLine();
    if (!selectedWindowMacro()) return;
    window->macros.erase(window->macros.begin() + (line - 1));
    window->list->remove(line);
    window->list->value(std::min(line, window->list->size()));
    onSelect();
}

void MacroEditor::onNameChanged()
{
    Macro* macro = selectedWindowMacro();
    if (!macro) return;
    macro->name = window->nameInput->value();
    window->list->text(selectedLine(), macro->name.c_str());
}

void MacroEditor::onScriptFileChanged()
{
    if (Macro* macro = selectedWindowMacro()) macro->scriptFile = window->scriptFileInput->value();
}

void MacroEditor::onBrowseScript()
{
    std::string pattern;
    const std::string path =
        zelk::frameworkHooks().chooseFile("Set Macro Script File", "LUA (*.lua)", false, window->lastFolder, pattern);
    if (path.empty()) return;
    window->lastFolder = Util::getDirectory(path);
    window->scriptFileInput->value(path.c_str());
    window->scriptFileInput->do_callback();
}

void MacroEditor::onMore()
{
    if (Macro* macro = selectedWindowMacro())
    {
        macro->parameters.push_back(MacroParameter());
        buildParameterRows(macro);
    }
    window->parameterArea->redraw();
}

void MacroEditor::onLess()
{
    Macro* macro = selectedWindowMacro();
    if (macro && !macro->parameters.empty())
    {
        macro->parameters.pop_back();
        buildParameterRows(macro);
    }
    window->parameterArea->redraw();
}

void MacroEditor::buildParameterRows(const Macro* macro)
{
    Fl_Scroll* area = window->parameterArea;
    zelk::clearScrollArea(area);
    if (!macro) return;
    area->begin();
    for (size_t k = 0; k < macro->parameters.size(); ++k)
    {
        const MacroParameter& parameter = macro->parameters[k];
        const int y = 135 + 40 * static_cast<int>(k);
        Fl_Input* name = labelledInput(200, y, 170, "Name:");
        name->value(parameter.name.c_str());
        name->argument(static_cast<long>(k));
        name->when(FL_WHEN_RELEASE | FL_WHEN_ENTER_KEY);
        name->callback([](Fl_Widget* w, void* data) { editorOf(data)->onParameterNameChanged(w); }, this);
        Fl_Choice* type = new Fl_Choice(380, y, 75, 20, "Type:");
        type->add("String|Boolean|Number|File|Folder");
        type->down_box(FL_BORDER_BOX);
        type->align(FL_ALIGN_TOP_LEFT);
        type->labelsize(11);
        type->textsize(11);
        type->value(parameter.kind >= 0 && parameter.kind < 5 ? parameter.kind : -1);
        type->argument(static_cast<long>(k));
        type->callback([](Fl_Widget* w, void* data) { editorOf(data)->onParameterTypeChanged(w); }, this);
    }
    area->end();
    area->redraw();
}

int MacroEditor::getParameterRow(Fl_Widget* widget) { return static_cast<int>(widget->argument()); }

void MacroEditor::onParameterNameChanged(Fl_Widget* widget)
{
    Macro* macro = selectedWindowMacro();
    const int row = getParameterRow(widget);
    if (!macro || row < 0 || row >= static_cast<int>(macro->parameters.size())) return;
    macro->parameters[static_cast<size_t>(row)].name = static_cast<Fl_Input*>(widget)->value();
}

void MacroEditor::onParameterTypeChanged(Fl_Widget* widget)
{
    Macro* macro = selectedWindowMacro();
    const int row = getParameterRow(widget);
    if (!macro || row < 0 || row >= static_cast<int>(macro->parameters.size())) return;
    macro->parameters[static_cast<size_t>(row)].kind = static_cast<Fl_Choice*>(widget)->value();
}

void MacroEditor::onImport()
{
    std::string pattern;
    const std::string path =
        zelk::frameworkHooks().chooseFile("Import Macro File", "Macros (*.cfg)", false, window->lastFolder, pattern);
    if (path.empty()) return;
    window->lastFolder = Util::getDirectory(path);
    std::vector<Macro> imported;
    readMacroFile(path, imported);
    for (const Macro& macro : imported) addWindowMacro(macro);
}

void MacroEditor::onExport()
{
    std::string pattern;
    const std::string path =
        zelk::frameworkHooks().chooseFile("Export Macro File", "Macros (*.cfg)", true, window->lastFolder, pattern);
    if (!path.empty()) exportTo(path);
}

void MacroEditor::exportTo(const std::string& chosen)
{
    const std::string path = zelk::withExtension(chosen, ".cfg");
    if (zelk::fileExists(path) && Messenger::instance()->question("Overwrite file " + path + "?") != 0) return;
    window->lastFolder = Util::getDirectory(path);
    writeMacroFile(path, window->macros, true);
}

void MacroEditor::applyWindow()
{
    clearMacrosMenu();
    macros = getWindowMacros();
    sortMacros(macros);
    save();
    buildMacrosMenu();
    closeWindow();
}

void MacroEditor::closeWindow()
{
    window->window->hide();
    zelk::frameworkHooks().restoreFocus();
}
