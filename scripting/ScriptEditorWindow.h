// -*- c++ -*-
#ifndef ZELK_SCRIPTING_SCRIPTEDITORWINDOW
#define ZELK_SCRIPTING_SCRIPTEDITORWINDOW 1

#include <FL/Fl_Text_Editor.H>

#include <string>

class Fl_Button;
class Fl_Check_Button;
class Fl_Double_Window;
class Fl_Group;
class Fl_Menu_Bar;
class Fl_Text_Buffer;
class Fl_Text_Display;
class Fl_Tile;
class Fl_Value_Output;
class Fl_Widget;
class ScriptEditorWindow;

/// The script text of the Script Editor: tells its window where the insertion
/// point is after a click or a key.
class ScriptEditor : public Fl_Text_Editor
{
public:
    ScriptEditor(int x, int y, int w, int h);
    void setOwner(ScriptEditorWindow* window) { owner = window; }
    int handle(int event) override;

private:
    ScriptEditorWindow* owner = nullptr;
};

/// The Script Editor: a Lua script written, loaded, saved and executed here, and
/// the script lines of the commands the user executes recorded into it while
/// "Record" is on. The controller owns the one window; closing only hides it.
class ScriptEditorWindow
{
public:
    ScriptEditorWindow();
    ~ScriptEditorWindow();
    ScriptEditorWindow(const ScriptEditorWindow&) = delete;
    ScriptEditorWindow& operator=(const ScriptEditorWindow&) = delete;

    /// Builds the widgets (not shown) and returns the window.
    Fl_Double_Window* build();

    // User actions
    void newScript();
    void open();
    /// Writes the script text to `fileName`.
    void save();
    /// Asks for a file name; false when none was chosen.
    bool saveAs();
    void saveOrSaveAs();
    /// Offers to save, clears the text and hides the window.
    void close();
    /// The window manager's close request: ignored while recording.
    void onWindowClose();
    void onRecord();
    /// Saves the text when needed and runs the saved file.
    void execute();

    // Text operations
    /// Empties script and output, forgets the file name and resets the read-outs.
    void clear();
    void clearOutput();
    void appendOutput(const std::string& text);
    /// Appends `text` and a newline to the script text.
    void appendScriptLine(const std::string& text);
    /// Keeps the first `lineCount` lines of the script text.
    void truncateScript(int lineCount);
    /// Removes the last non-empty line and the empty lines after it.
    void removeLastScriptLine();
    void setLineAndCharacter(int line, int character);

    /// Newlines in the script text; 0 without a text buffer.
    int lineCount() const;
    std::string getScript() const;
    /// Replaces the script text as an edit by the user would.
    void setScript(const std::string& text);
    std::string getOutput() const;

    bool isIncludeComments() const;
    bool isImplicitSelections() const;
    bool isRecordOn() const;

    std::string fileName;
    bool saved = true;
    std::string openFolder;
    std::string saveFolder;

    Fl_Double_Window* window = nullptr;
    Fl_Group* menuGroup = nullptr;
    Fl_Menu_Bar* menuBar = nullptr;
    Fl_Tile* tile = nullptr;
    ScriptEditor* editor = nullptr;
    Fl_Text_Display* output = nullptr;
    Fl_Group* bottomBar = nullptr;
    Fl_Button* record = nullptr;
    Fl_Check_Button* includeComments = nullptr;
    Fl_Check_Button* implicitSelections = nullptr;
    Fl_Value_Output* line = nullptr;
    Fl_Value_Output* character = nullptr;
    Fl_Button* executeButton = nullptr;
    Fl_Button* closeButton = nullptr;

private:
    /// Asks to save an unsaved text; false when the action must stop.
    bool offerToSave();
    Fl_Text_Buffer* scriptBuffer();
    Fl_Text_Buffer* outputBuffer();
    void setTitle(const std::string& text);
    /// The File menu, the editor, Execute and Close follow the recording state.
    void setEditingActive(bool active);
    /// Runs the saved script file and reports the outcome.
    void runFile();

    static void onNew(Fl_Widget*, void* data);
    static void onOpen(Fl_Widget*, void* data);
    static void onSave(Fl_Widget*, void* data);
    static void onSaveAs(Fl_Widget*, void* data);
    static void onClose(Fl_Widget*, void* data);
    static void onWindowCloseCB(Fl_Widget*, void* data);
    static void onRecordCB(Fl_Widget*, void* data);
    static void onExecute(Fl_Widget*, void* data);

    Fl_Text_Buffer* scriptText = nullptr;
    Fl_Text_Buffer* outputText = nullptr;
    std::string title = "Script Editor";
};

#endif
