#include <app/ScriptSession.h>

#include <framework/MacroCommand.h>

#include <scripting/ScriptEditorWindow.h>
#include <scripting/api/ScriptApi.h>

#include <FL/Fl_Double_Window.H>

ScriptSession::ScriptSession() = default;

ScriptSession::~ScriptSession() = default;

void ScriptSession::begin(bool quietRun)
{
    scriptMode = true;
    if (!quiet) quiet = quietRun;
}

bool ScriptSession::end()
{
    const bool wasQuiet = quiet;
    scriptMode = false;
    quiet = false;
    return wasQuiet;
}

bool ScriptSession::isRecordingImplicitSelections() const
{
    return recording && scriptEditor && scriptEditor->isImplicitSelections();
}

int ScriptSession::scriptLineCount() const { return scriptEditor ? scriptEditor->lineCount() : -1; }

void ScriptSession::appendScriptComment(const std::string& text)
{
    // Held until its line comes: a line that is not written takes its comment along.
    pendingScriptComment.clear();
    if (text.empty() || !recording || !scriptEditor || !scriptEditor->isIncludeComments()) return;
    pendingScriptComment = text;
    if (pendingScriptComment.back() == '\n') pendingScriptComment.pop_back();
}

void ScriptSession::appendScriptLine(const std::string& text)
{
    std::string comment;
    comment.swap(pendingScriptComment);
    if (text.empty() || !recording || !scriptEditor) return;
    // A line calling a function the script table lacks would fail on replay.
    const std::string prefix = "zelk.";
    if (text.compare(0, prefix.size(), prefix) == 0)
    {
        const size_t open = text.find('(', prefix.size());
        if (open == std::string::npos || !isScriptFunction(text.substr(prefix.size(), open - prefix.size()))) return;
    }
    if (!comment.empty()) scriptEditor->appendScriptLine(comment);
    std::string line(text);
    // With comments an empty line follows every recorded line.
    if (scriptEditor->isIncludeComments())
    {
        if (line.back() != '\n') line += '\n';
    }
    else if (line.back() == '\n')
        line.pop_back();
    scriptEditor->appendScriptLine(line);
}

void ScriptSession::truncateScript(int lineCount)
{
    if (scriptEditor) scriptEditor->truncateScript(lineCount);
}

ScriptEditorWindow* ScriptSession::makeScriptEditor(Fl_Window* over)
{
    if (scriptEditor) return scriptEditor;
    ownScriptEditor.reset(new ScriptEditorWindow);
    scriptEditor = ownScriptEditor.get();
    Fl_Double_Window* window = scriptEditor->build();
    if (over) window->position(over->x() + over->w() / 2 - window->w() / 2, over->y() + over->h() / 2 - window->h() / 2);
    return scriptEditor;
}

MacroCommand* ScriptSession::currentMacroCommand() const { return openMacros.empty() ? nullptr : openMacros.back(); }

void ScriptSession::popMacroCommand()
{
    if (!openMacros.empty()) openMacros.pop_back();
}

void ScriptSession::noteDocumentSwitched()
{
    for (MacroCommand* macro : openMacros) macro->switchedDocuments = true;
}
