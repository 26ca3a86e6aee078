// -*- c++ -*-
#ifndef ZELK_SCRIPTING_MACROEDITOR
#define ZELK_SCRIPTING_MACROEDITOR 1

#include <framework/MacroCommand.h>

#include <memory>
#include <string>
#include <vector>

class ExecuteMacroDialog;
class Fl_Button;
class Fl_Double_Window;
class Fl_Hold_Browser;
class Fl_Input;
class Fl_Scroll;
class Fl_Widget;
class MacroEditor;
class ModelBase;
struct Fl_Menu_Item;

/// A named Lua script file with its ordered, typed parameters.
struct Macro
{
    std::string name;
    std::string scriptFile;
    std::vector<MacroParameter> parameters;
};

/// The modal Macro Editor: a copy of the macro list edited until OK or Cancel.
struct MacroEditorWindow
{
    MacroEditorWindow() = default;
    ~MacroEditorWindow();
    MacroEditorWindow(const MacroEditorWindow&) = delete;
    MacroEditorWindow& operator=(const MacroEditorWindow&) = delete;

    /// Builds the widgets (not shown), their callbacks reaching `owner`.
    Fl_Double_Window* build(MacroEditor* owner);

    std::string lastFolder;
    std::vector<Macro> macros;

    Fl_Double_Window* window = nullptr;
    Fl_Hold_Browser* list = nullptr;
    Fl_Button* addButton = nullptr;
    Fl_Button* removeButton = nullptr;
    Fl_Input* nameInput = nullptr;
    Fl_Input* scriptFileInput = nullptr;
    Fl_Button* browseButton = nullptr;
    Fl_Scroll* parameterArea = nullptr;
    Fl_Button* moreButton = nullptr;
    Fl_Button* lessButton = nullptr;
    Fl_Button* importButton = nullptr;
    Fl_Button* exportButton = nullptr;
    Fl_Button* okButton = nullptr;
    Fl_Button* cancelButton = nullptr;
};

/// The user's macros: the macro file beside the settings file, the Macro Editor,
/// the items of the Macros submenu, the Execute Macro dialog and the runs.
class MacroEditor
{
public:
    static MacroEditor* instance();
    /// The singleton when it exists, else null (nothing is created).
    static MacroEditor* existing();
    static void destroy();

    // The macro file
    /// "macro.cfg" beside the settings file; false when the settings file has no such name.
    bool findMacroFile();
    /// Replaces the list with the macro file's macros.
    void load();
    /// Writes the list to the macro file.
    void save();
    /// Appends the macros of the file at `path`, their scripts resolved against its
    /// folder. Every line is read; lines (or parameters) that cannot be understood
    /// are skipped and counted, and a warning names the file. Returns that count;
    /// -1 when the file cannot be opened.
    static int readMacroFile(const std::string& path, std::vector<Macro>& list);
    /// Writes `list` through a temporary file; in export mode every script is copied
    /// beside `path` and named by its file name alone. Refuses (warning, nothing
    /// written) macros the file cannot hold and, when exporting, two scripts of one
    /// file name. False when nothing was written.
    static bool writeMacroFile(const std::string& path, const std::vector<Macro>& list, bool exportMode);
    static const char* typeWord(int type);
    /// `list` in menu order: by name, then script file, without letter case.
    static void sortMacros(std::vector<Macro>& list);

    const std::vector<Macro>& getMacros() const { return macros; }
    void setMacros(const std::vector<Macro>& list) { macros = list; }
    const std::string& getMacroFilePath() const { return macroFilePath; }
    void setMacroFilePath(const std::string& path) { macroFilePath = path; }

    // The Macros submenu
    /// The item whose submenu the macro items become (a submenu-pointer item of the main menu).
    void setMacrosMenuItem(Fl_Menu_Item* item);
    /// Builds the items from the macro list: one per macro ("name..." when it has
    /// parameters) and the terminating empty item; they stay valid until the next build.
    void buildMacrosMenu();
    /// Whether the submenu already shows the macro list as it is.
    bool macrosMenuIsCurrent() const;
    void clearMacrosMenu();
    /// The submenu's items, null when there are none.
    const Fl_Menu_Item* getMenuItems() const { return menuItems; }

    // The Macro Editor window
    MacroEditorWindow* getWindow() const { return window; }
    void showWindow();
    /// OK: takes the window's list, sorted, writes the file and rebuilds the submenu.
    void applyWindow();
    void closeWindow();
    void fillWindow(const std::vector<Macro>& list);
    std::vector<Macro> getWindowMacros() const { return window->macros; }
    void addWindowMacro(const Macro& macro);
    void onSelect();
    void onAdd();
    void onRemove();
    void onNameChanged();
    void onScriptFileChanged();
    void onBrowseScript();
    void onMore();
    void onLess();
    void onParameterNameChanged(Fl_Widget* widget);
    void onParameterTypeChanged(Fl_Widget* widget);
    void onImport();
    /// Asks for a file name and exports the window's list there.
    void onExport();
    /// Exports the window's list to `path` (".cfg" added unless it ends so).
    void exportTo(const std::string& path);
    void buildParameterRows(const Macro* macro);
    static int getParameterRow(Fl_Widget* widget);

    // Running
    static void onMacroMenuItem(Fl_Widget* widget, void* index);
    /// Runs the macro at `index` at once, or offers its parameters in the tool panel.
    void runMacroFromMenu(int index);
    /// One run of the macro's script, everything it changes gathered into one
    /// undoable command. `batch`: the calling script runs from the command line.
    bool runMacro(const Macro& macro, bool batch);
    /// True when the script file names one of the functions that open, import, make
    /// or close a document (comments and strings count); false when it cannot be read.
    static bool scriptSwitchesModels(const std::string& scriptFile);
    ExecuteMacroDialog* getExecuteMacroDialog() const { return executeMacroDialog; }
    void showExecuteMacroDialog();
    void closeExecuteMacroDialog();

private:
    MacroEditor();
    ~MacroEditor();
    Macro* selectedWindowMacro();
    int selectedLine() const;
    /// Settles the command of a finished run: kept as one step, undone, or dropped.
    /// `started`: the serial of the document current when the run began.
    static void finishRun(std::unique_ptr<MacroCommand> command, unsigned long long started, bool succeeded,
                          bool batch, const std::string& scriptFile, const std::string& error);

    MacroEditorWindow* window = nullptr;
    ExecuteMacroDialog* executeMacroDialog = nullptr;
    std::vector<Macro> macros;
    Fl_Menu_Item* menuItems = nullptr;
    Fl_Menu_Item* macrosMenuItem = nullptr;
    std::string macroFilePath;
    /// Lines of the macro file that were not understood when it was read: the file is
    /// not rewritten without them unless the user agrees.
    int unreadLines = 0;
};

#endif
