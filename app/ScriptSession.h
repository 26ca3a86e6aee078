// -*- c++ -*-
#ifndef ZELK_APP_SCRIPTSESSION
#define ZELK_APP_SCRIPTSESSION 1

#include <atomic>
#include <memory>
#include <string>
#include <vector>

class Fl_Window;
class MacroCommand;
class ScriptEditorWindow;

/// The application's script side: script mode and quiet (command-line) runs, the
/// recording into the Script Editor, the open macro runs and the answer every
/// question takes in script mode. Its flags are set on the GUI thread and also read
/// by workers (messages, questions, the script-mode checks of the file operations).
class ScriptSession
{
public:
    ScriptSession();
    ~ScriptSession();

    /// Enters script mode; a quiet run keeps the runs nested in it quiet.
    void begin(bool quietRun);
    /// Leaves script mode; true when the run was quiet.
    bool end();
    bool isScriptMode() const { return scriptMode; }
    bool isQuiet() const { return quiet; }
    /// A command-line run: messages without a Script Editor or a script runner go to the standard output.
    void setConsoleScript(bool on) { consoleScript = on; }
    bool isConsoleScript() const { return consoleScript; }
    /// The answer every question takes in script mode: 0 Yes, 1 No, 2 Cancel.
    void setPresetAnswer(int answer) { presetAnswer = answer; }
    int getPresetAnswer() const { return presetAnswer; }

    // Recording into the Script Editor
    void setRecording(bool on) { recording = on; }
    bool isRecording() const { return recording; }
    bool isRecordingImplicitSelections() const;
    /// Lines of the script text; -1 without a Script Editor.
    int scriptLineCount() const;
    void appendScriptComment(const std::string& text);
    void appendScriptLine(const std::string& text);
    void truncateScript(int lineCount);

    /// Not owned; null when there is no Script Editor (a window of its own, for tests).
    void setScriptEditor(ScriptEditorWindow* editor) { scriptEditor = editor; }
    ScriptEditorWindow* getScriptEditor() const { return scriptEditor; }
    /// The Script Editor, built on first use and then centred over `over` (when there is one).
    ScriptEditorWindow* makeScriptEditor(Fl_Window* over);
    /// The Script Editor the session built itself, or null.
    ScriptEditorWindow* getOwnScriptEditor() const { return ownScriptEditor.get(); }

    // Macro runs
    /// The innermost open macro, or null.
    MacroCommand* currentMacroCommand() const;
    void pushMacroCommand(MacroCommand* macro) { openMacros.push_back(macro); }
    void popMacroCommand();
    /// Every open macro run learns that the current document is no longer the one it began on.
    void noteDocumentSwitched();

private:
    std::atomic<bool> scriptMode{false};
    std::atomic<bool> quiet{false};
    std::atomic<bool> consoleScript{false};
    std::atomic<bool> recording{false};
    std::atomic<int> presetAnswer{0};
    /// The comment block of the script line about to be recorded.
    std::string pendingScriptComment;
    std::vector<MacroCommand*> openMacros;
    ScriptEditorWindow* scriptEditor = nullptr;
    std::unique_ptr<ScriptEditorWindow> ownScriptEditor;
};

#endif
