#include <scripting/ScriptEditorWindow.h>
#include <scripting/ScriptRun.h>
#include <scripting/ScriptingHooks.h>

#include <framework/FittedLabel.h>
#include <framework/FrameworkHooks.h>

#include <framework/base/AtomicFile.h>
#include <framework/base/Messenger.h>
#include <framework/base/RegularFile.h>
#include <framework/base/Util.h>

#include <FL/Enumerations.H>
#include <FL/Fl.H>
#include <FL/Fl_Box.H>
#include <FL/Fl_Button.H>
#include <FL/Fl_Check_Button.H>
#include <FL/Fl_Double_Window.H>
#include <FL/Fl_Group.H>
#include <FL/Fl_Menu_Bar.H>
#include <FL/Fl_Text_Buffer.H>
#include <FL/Fl_Text_Display.H>
#include <FL/Fl_Tile.H>
#include <FL/Fl_Value_Output.H>

#include <algorithm>
#include <cstdlib>

namespace {
std::string bufferText(const Fl_Text_Buffer* buffer)
{
    if (!buffer) return std::string();
    char* text = buffer->text();
    std::string r(text ? text : "");
    std::free(text);
    return r;
}

Fl_Text_Buffer* newBuffer()
{
    // Grown as text arrives; a preferred gap of 1024 keeps appends cheap.
    return new Fl_Text_Buffer(0, 1024);
}
} // namespace

// ------------------------------------------------------------ ScriptEditor

ScriptEditor::ScriptEditor(int x, int y, int w, int h) : Fl_Text_Editor(x, y, w, h) {}

int ScriptEditor::handle(int event)
{
    const int used = Fl_Text_Editor::handle(event);
    if (event == FL_FOCUS && owner && owner->window) zelk::frameworkHooks().setFocusWindow(owner->window);
    if (!used || !owner || (event != FL_PUSH && event != FL_KEYBOARD)) return used;
    const Fl_Text_Buffer* text = buffer();
    if (!text) return 1;
    const int position = insert_position();
    const int lineStart = text->line_start(position);
    const int newlines = text->count_lines(0, position);
    owner->setLineAndCharacter(newlines + 1, position - lineStart + 1);
    return 1;
}

// ------------------------------------------------------------ window

ScriptEditorWindow::ScriptEditorWindow() = default;

ScriptEditorWindow::~ScriptEditorWindow()
{
    if (window)
    {
        window->hide();
        // The widgets do not own their buffers: detached before either goes.
        if (editor) editor->buffer(nullptr);
        if (output) output->buffer(nullptr);
        delete window;
    }
    delete scriptText;
    delete outputText;
}

Fl_Text_Buffer* ScriptEditorWindow::scriptBuffer()
{
    if (!scriptText)
    {
        scriptText = newBuffer();
        scriptText->tab_distance(2);
        if (editor) editor->buffer(scriptText);
    }
    return scriptText;
}

Fl_Text_Buffer* ScriptEditorWindow::outputBuffer()
{
    if (!outputText)
    {
        outputText = newBuffer();
        if (output) output->buffer(outputText);
    }
    return outputText;
}

Fl_Double_Window* ScriptEditorWindow::build()
{
    if (window) return window;
    window = new Fl_Double_Window(720, 570, "Script Editor");
    window->user_data(this);
    window->callback(onWindowCloseCB, this);
    {
        menuGroup = new Fl_Group(-5, -5, 730, 28);
        menuGroup->box(FL_UP_BOX);
        menuBar = new Fl_Menu_Bar(0, 0, 720, 23);
        menuBar->box(FL_NO_BOX);
        menuBar->textsize(11);
        const int sub = menuBar->add("&File", 0, nullptr, nullptr, FL_SUBMENU);
        menuBar->add("&File/&New", FL_CTRL + 'n', onNew, this);
        menuBar->add("&File/&Open...", FL_CTRL + 'o', onOpen, this);
        menuBar->add("&File/&Save", FL_CTRL + 's', onSave, this, FL_MENU_DIVIDER);
        menuBar->add("&File/&Save As...", FL_CTRL + FL_SHIFT + 's', onSaveAs, this, FL_MENU_DIVIDER);
        menuBar->add("&File/&Close", FL_Escape, onClose, this);
        (void)sub;
        menuGroup->end();
    }
    {
        Fl_Group* main = new Fl_Group(0, 22, 735, 549);
        main->box(FL_FLAT_BOX);
        tile = new Fl_Tile(0, 22, 720, 512);
        editor = new ScriptEditor(0, 22, 720, 370);
        editor->setOwner(this);
        editor->box(FL_DOWN_BOX);
        editor->color(FL_WHITE, FL_SELECTION_COLOR);
        editor->labelfont(FL_COURIER);
        editor->labelsize(13);
        editor->textfont(FL_COURIER);
        editor->textsize(13);
        editor->align(FL_ALIGN_TOP);
        editor->when(FL_WHEN_CHANGED);
        editor->callback([](Fl_Widget*, void* data) { static_cast<ScriptEditorWindow*>(data)->saved = false; }, this);
        output = new Fl_Text_Display(0, 392, 720, 142);
        output->box(FL_DOWN_BOX);
        output->textfont(FL_COURIER);
        output->textsize(13);
        tile->end();
        main->resizable(tile);

        bottomBar = new Fl_Group(0, 534, 720, 36);
        // Sunken and red while it records.
        record = new Fl_Button(5, 541, 75, 23, "Record");
        record->type(FL_TOGGLE_BUTTON);
        record->labelsize(11);
        record->selection_color(FL_RED);
        record->callback(onRecordCB, this);
        // The labels' room: the width less the check box and its margins.
        includeComments = new FittedLabel<Fl_Check_Button>(95, 545, 115, 15, "Include Comments", 100);
        includeComments->labelsize(11);
        includeComments->value(1);
        implicitSelections = new FittedLabel<Fl_Check_Button>(210, 545, 110, 15, "Implicit Selections", 95);
        implicitSelections->labelsize(11);
        implicitSelections->value(1);
        Fl_Box* spring = new Fl_Box(320, 536, 150, 33);
        bottomBar->resizable(spring);
        Fl_Group* readOuts = new Fl_Group(470, 536, 250, 33);
        readOuts->box(FL_FLAT_BOX);
        line = new Fl_Value_Output(525, 536, 33, 15, "Line:");
        character = new Fl_Value_Output(525, 551, 33, 15, "Character:");
        for (Fl_Value_Output* v : {line, character})
        {
            v->labelsize(11);
            v->textsize(11);
            v->value(1);
        }
        executeButton = new Fl_Button(560, 541, 75, 23, "Execute");
        executeButton->labelsize(11);
        executeButton->callback(onExecute, this);
        closeButton = new Fl_Button(641, 541, 75, 23, "Close");
        closeButton->labelsize(11);
        closeButton->callback(onClose, this);
        readOuts->end();
        bottomBar->end();
        main->end();
        window->resizable(main);
    }
    window->end();
    if (scriptText) editor->buffer(scriptText);
    if (outputText) output->buffer(outputText);
    scriptBuffer();
    outputBuffer();
    return window;
}

void ScriptEditorWindow::setTitle(const std::string& text)
{
    title = text;
    if (window) window->copy_label(title.c_str());
}

bool ScriptEditorWindow::isIncludeComments() const { return !includeComments || includeComments->value(); }

bool ScriptEditorWindow::isImplicitSelections() const { return !implicitSelections || implicitSelections->value(); }

bool ScriptEditorWindow::isRecordOn() const { return record && record->value(); }

// ------------------------------------------------------------ text operations

void ScriptEditorWindow::clear()
{
    if (scriptText) scriptText->text("");
    if (outputText) outputText->text("");
    fileName.clear();
    setLineAndCharacter(1, 1);
    setTitle("Script Editor");
    if (window) window->redraw();
}

void ScriptEditorWindow::clearOutput()
{
    if (outputText) outputText->text("");
}

void ScriptEditorWindow::appendOutput(const std::string& text)
{
    Fl_Text_Buffer* buffer = outputBuffer();
    buffer->append((text + "\n").c_str());
    if (output)
    {
        output->scroll(buffer->count_lines(0, buffer->length()), 0);
        output->redraw();
    }
}

void ScriptEditorWindow::appendScriptLine(const std::string& text)
{
    Fl_Text_Buffer* buffer = scriptBuffer();
    if (editor) editor->insert_position(buffer->length());
    buffer->append((text + "\n").c_str());
    if (editor)
    {
        editor->insert_position(buffer->length());
        editor->show_insert_position();
        editor->redraw();
    }
    saved = false;
}

void ScriptEditorWindow::truncateScript(int lines)
{
    if (!scriptText) return;
    const std::string text = bufferText(scriptText);
    size_t end = 0;
    for (int i = 0; i < lines && end < text.size(); ++i)
    {
        const size_t newline = text.find('\n', end);
        end = newline == std::string::npos ? text.size() : newline + 1;
    }
    if (end < text.size()) scriptText->remove(static_cast<int>(end), static_cast<int>(text.size()));
    if (editor) editor->redraw();
}

void ScriptEditorWindow::removeLastScriptLine()
{
    if (!scriptText) return;
    const std::string text = bufferText(scriptText);
    const size_t last = text.find_last_not_of('\n');
    if (last != std::string::npos)
    {
        const size_t newline = text.rfind('\n', last);
        const size_t from = newline == std::string::npos ? 0 : newline + 1;
        scriptText->remove(static_cast<int>(from), static_cast<int>(text.size()));
    }
    if (editor) editor->redraw();
    saved = false;
}

void ScriptEditorWindow::setLineAndCharacter(int lineNumber, int characterNumber)
{
    if (line) line->value(lineNumber);
    if (character) character->value(characterNumber);
}

int ScriptEditorWindow::lineCount() const
{
    const std::string text = bufferText(scriptText);
    return static_cast<int>(std::count(text.begin(), text.end(), '\n'));
}

std::string ScriptEditorWindow::getScript() const { return bufferText(scriptText); }

void ScriptEditorWindow::setScript(const std::string& text)
{
    scriptBuffer()->text(text.c_str());
    saved = false;
}

std::string ScriptEditorWindow::getOutput() const { return bufferText(outputText); }

// ------------------------------------------------------------ file actions

bool ScriptEditorWindow::offerToSave()
{
    if (saved) return true;
    switch (Messenger::instance()->question("Save current script file?"))
    {
    case 0:
        if (!fileName.empty())
        {
            save();
            return true;
        }
        return saveAs();
    case 1: return true;
    default: return false;
    }
}

void ScriptEditorWindow::newScript()
{
    if (offerToSave()) clear();
}

void ScriptEditorWindow::open()
{
    if (!offerToSave()) return;
    std::string pattern;
    const std::string path =
        zelk::frameworkHooks().chooseFile("Open Zelk LUA script", "LUA (*.lua)", false, openFolder, pattern);
    if (path.empty()) return;
    fileName = path;
    openFolder = Util::getDirectory(path);

    // Only a regular file: a FIFO would block the window for ever.
    std::string contents, problem;
    const bool read = zelk::readRegularFile(path, zelk::kMaxScriptBytes, contents, problem);
    scriptBuffer()->text(contents.c_str());
    if (!read)
    {
        Messenger::instance()->warning("Failed loading script from " + path + ".");
        fileName.clear();
        return;
    }
    saved = true;
    setTitle("Script Editor - " + path);
    clearOutput();
    setLineAndCharacter(1, 1);
    if (window) window->redraw();
}

void ScriptEditorWindow::save()
{
    if (fileName.empty() || !zelk::writeFileAtomically(fileName, getScript()))
    {
        Messenger::instance()->warning("Failed saving script to " + fileName + ".");
        return;
    }
    saved = true;
    setTitle("Script Editor - " + fileName);
}

bool ScriptEditorWindow::saveAs()
{
    std::string pattern;
    std::string path =
        zelk::frameworkHooks().chooseFile("Save Zelk LUA script", "LUA (*.lua)", true, saveFolder, pattern);
    if (path.empty()) return false;
    path = zelk::withExtension(path, ".lua");
    if (zelk::fileExists(path) && Messenger::instance()->question("Overwrite file " + path + "?") != 0) return false;
    fileName = path;
    saveFolder = Util::getDirectory(path);
    save();
    return true;
}

void ScriptEditorWindow::saveOrSaveAs()
{
    if (!fileName.empty()) save();
    else saveAs();
}

void ScriptEditorWindow::close()
{
    if (!offerToSave()) return;
    clear();
    zelk::scriptingHooks().closeScriptEditor();
}

void ScriptEditorWindow::onWindowClose()
{
    if (isRecordOn()) return;
    close();
}

void ScriptEditorWindow::setEditingActive(bool active)
{
    if (!window) return;
    for (Fl_Widget* w : {static_cast<Fl_Widget*>(editor), static_cast<Fl_Widget*>(executeButton),
                         static_cast<Fl_Widget*>(closeButton)})
        active ? w->activate() : w->deactivate();
    // The File menu goes with them as the whole bar: a click on a greyed submenu
    // title would open a menu loop that holds every window's input.
    active ? menuBar->activate() : menuBar->deactivate();
    window->redraw();
}

void ScriptEditorWindow::onRecord()
{
    if (!record) return;
    if (record->value())
    {
        if (!getScript().empty())
        {
            const int answer = Messenger::instance()->question("Append to current script file?");
            if (answer == 2 || (answer == 1 && !offerToSave()))
            {
                record->value(0);
                return;
            }
            if (answer == 1) clear();
        }
        setEditingActive(false);
        zelk::scriptingHooks().setRecording(true);
    }
    else
    {
        zelk::scriptingHooks().setRecording(false);
        setEditingActive(true);
    }
}

void ScriptEditorWindow::execute()
{
    if (getScript().empty()) return;
    if (!saved)
    {
        const std::string shown = fileName.empty() ? std::string() : fileName;
        if (Messenger::instance()->question("The LUA script file " + shown +
                                            " will be saved before executing. Do you want to continue?") != 0)
            return;
        if (!fileName.empty()) save();
        else if (!saveAs()) return;
        // A text that could not be written is not what would run.
        if (!saved) return;
    }
    runFile();
}

void ScriptEditorWindow::runFile()
{
    zelk::FrameworkHooks& hooks = zelk::frameworkHooks();
    hooks.setFocusWindow(window);
    hooks.beginBusy();
    clearOutput();
    std::string error;
    const bool succeeded = zelk::runScriptInEditor(fileName, {}, error);
    hooks.setFocusWindow(window);
    hooks.endBusy();
    if (succeeded)
        Messenger::instance()->info("Executed " + fileName + " successfully.");
    else
    {
        appendOutput("FAILED TO EXECUTE " + fileName);
        appendOutput(error);
        Messenger::instance()->warning("Failed to execute " + fileName + ".\n" + error);
    }
}

// ------------------------------------------------------------ callbacks

void ScriptEditorWindow::onNew(Fl_Widget*, void* data) { static_cast<ScriptEditorWindow*>(data)->newScript(); }
void ScriptEditorWindow::onOpen(Fl_Widget*, void* data) { static_cast<ScriptEditorWindow*>(data)->open(); }
void ScriptEditorWindow::onSave(Fl_Widget*, void* data) { static_cast<ScriptEditorWindow*>(data)->saveOrSaveAs(); }
void ScriptEditorWindow::onSaveAs(Fl_Widget*, void* data) { static_cast<ScriptEditorWindow*>(data)->saveAs(); }
void ScriptEditorWindow::onClose(Fl_Widget*, void* data) { static_cast<ScriptEditorWindow*>(data)->close(); }
void ScriptEditorWindow::onWindowCloseCB(Fl_Widget*, void* data)
{
    static_cast<ScriptEditorWindow*>(data)->onWindowClose();
}
void ScriptEditorWindow::onRecordCB(Fl_Widget*, void* data) { static_cast<ScriptEditorWindow*>(data)->onRecord(); }
void ScriptEditorWindow::onExecute(Fl_Widget*, void* data) { static_cast<ScriptEditorWindow*>(data)->execute(); }
