#include <scripting/ExecuteMacroDialog.h>
#include <scripting/ScriptingHooks.h>

#include <framework/FrameworkHooks.h>

#include <framework/base/Util.h>

#include <FL/Fl_Box.H>
#include <FL/Fl_Button.H>
#include <FL/Fl_Check_Button.H>
#include <FL/Fl_Double_Window.H>
#include <FL/Fl_Group.H>
#include <FL/Fl_Input.H>
#include <FL/Fl_Scroll.H>
#include <FL/Fl_Value_Input.H>
#include <FL/fl_draw.H>

#include <algorithm>
#include <cctype>
#include <cstring>

std::string ExecuteMacroDialog::lastFileFolder;
std::string ExecuteMacroDialog::lastFolder;

namespace {
ExecuteMacroDialog* dialogOf(void* data) { return static_cast<ExecuteMacroDialog*>(data); }

Fl_Input* textInput(int y, int w, const std::string& label)
{
    Fl_Input* input = new Fl_Input(20, y, w, 20);
    input->copy_label(label.c_str());
    input->align(FL_ALIGN_TOP_LEFT);
    input->labelsize(11);
    input->textsize(11);
    return input;
}

/// The "..." button beside a file or folder field.
void browseButton(int y, Fl_Input* input, Fl_Callback* callback)
{
    Fl_Button* b = new Fl_Button(150, y, 20, 20, "...");
    b->box(FL_THIN_UP_BOX);
    b->labelfont(FL_BOLD);
    b->callback(callback, input);
}

ExecuteMacroDialog* dialogOfWidget(Fl_Widget* w)
{
    Fl_Window* window = w->window();
    return window ? static_cast<ExecuteMacroDialog*>(window->user_data()) : nullptr;
}
} // namespace

ExecuteMacroDialog::ExecuteMacroDialog(MacroEditor* owner_) : owner(owner_) {}

ExecuteMacroDialog::~ExecuteMacroDialog()
{
    if (!window) return;
    window->hide();
    if (Fl_Group* parent = window->parent()) parent->remove(window);
    delete window;
}

Fl_Double_Window* ExecuteMacroDialog::build()
{
    window = new Fl_Double_Window(210, 630);
    window->user_data(this);
    group = new Fl_Group(0, 0, 210, 630);
    group->box(FL_FLAT_BOX);
    title = new Fl_Box(0, 0, 210, 15, "Execute Macro");
    title->box(FL_THIN_UP_BOX);
    title->labelfont(FL_BOLD);
    title->labelsize(11);
    parameterArea = new Fl_Scroll(10, 30, 190, 560);
    parameterArea->box(FL_DOWN_BOX);
    parameterArea->labelsize(11);
    parameterArea->end();
    executeButton = new Fl_Button(67, 600, 75, 23, "Execute");
    executeButton->labelsize(11);
    executeButton->callback([](Fl_Widget*, void* data) { dialogOf(data)->execute(); }, this);
    group->end();
    window->end();
    window->resizable(window);
    return window;
}

std::string ExecuteMacroDialog::makeLabel(const std::string& name)
{
    std::string label;
    for (size_t i = 0; i < name.size(); ++i)
    {
        const unsigned char c = static_cast<unsigned char>(name[i]);
        if (std::isupper(c)) label += ' ';
        label += i == 0 ? static_cast<char>(std::toupper(c)) : name[i];
    }
    return label;
}

void ExecuteMacroDialog::setMacro(const Macro& m)
{
    macro = m;
    title->copy_label(macro.name.c_str());
    zelk::clearScrollArea(parameterArea);
    parameterArea->begin();
    int y = 65;
    for (const MacroParameter& parameter : macro.parameters)
    {
        const std::string label = makeLabel(parameter.kind == MacroParameter::BOOLEAN ? parameter.name
                                                                                      : parameter.name + ":");
        switch (parameter.kind)
        {
        case MacroParameter::STRING: textInput(y, 150, label); break;
        case MacroParameter::BOOLEAN:
        {
            y -= 10;
            fl_font(FL_HELVETICA, 11);
            const int width = static_cast<int>(fl_width(label.c_str()));
            Fl_Check_Button* check = new Fl_Check_Button(20, y, width + 20, 20);
            check->copy_label(label.c_str());
            check->down_box(FL_DOWN_BOX);
            check->labelsize(11);
            break;
        }
        case MacroParameter::NUMBER:
        {
            Fl_Value_Input* value = new Fl_Value_Input(20, y, 115, 20);
            value->copy_label(label.c_str());
            value->align(FL_ALIGN_TOP_LEFT);
            value->labelsize(11);
            value->textsize(11);
            value->value(0);
            break;
        }
        case MacroParameter::FILE:
            browseButton(y, textInput(y, 125, label), [](Fl_Widget* w, void* input) {
                if (ExecuteMacroDialog* dialog = dialogOfWidget(w)) dialog->onBrowseFile(static_cast<Fl_Input*>(input));
            });
            break;
        case MacroParameter::FOLDER:
            browseButton(y, textInput(y, 125, label), [](Fl_Widget* w, void* input) {
                if (ExecuteMacroDialog* dialog = dialogOfWidget(w))
                    dialog->onBrowseFolder(static_cast<Fl_Input*>(input));
            });
            break;
        default: break;
        }
        y += 40;
    }
    parameterArea->end();
    const int height = std::min(y - 40, 550);
    if (height != parameterArea->h())
    {
        parameterArea->size(parameterArea->w(), height);
        executeButton->position(executeButton->x(), parameterArea->y() + height + 10);
    }
    parameterArea->redraw();
}

void ExecuteMacroDialog::onBrowseFile(Fl_Input* input)
{
    std::string pattern;
    const std::string path =
        zelk::frameworkHooks().chooseFile("Select File", "All Files (*.*)", false, lastFileFolder, pattern);
    if (path.empty()) return;
    lastFileFolder = Util::getDirectory(path);
    input->value(path.c_str());
}

void ExecuteMacroDialog::onBrowseFolder(Fl_Input* input)
{
    const std::string folder = zelk::scriptingHooks().chooseFolder("Select Folder", lastFolder);
    if (folder.empty()) return;
    lastFolder = folder;
    input->value(folder.c_str());
}

void ExecuteMacroDialog::readFields()
{
    size_t k = 0;
    for (int i = 0; i < parameterArea->children() && k < macro.parameters.size(); ++i)
    {
        Fl_Widget* w = parameterArea->child(i);
        if (w == &parameterArea->scrollbar || w == &parameterArea->hscrollbar) continue;
        if (w->label() && std::strcmp(w->label(), "...") == 0) continue;
        MacroParameter& parameter = macro.parameters[k++];
        Fl_Input* input = dynamic_cast<Fl_Input*>(w);
        switch (parameter.kind)
        {
        case MacroParameter::STRING:
            if (input) parameter.stringValue = input->value();
            break;
        case MacroParameter::BOOLEAN:
            if (Fl_Check_Button* check = dynamic_cast<Fl_Check_Button*>(w)) parameter.booleanValue = check->value() != 0;
            break;
        case MacroParameter::NUMBER:
            if (Fl_Value_Input* value = dynamic_cast<Fl_Value_Input*>(w)) parameter.numberValue = value->value();
            break;
        case MacroParameter::FILE:
            if (input) parameter.fileValue = input->value();
            break;
        case MacroParameter::FOLDER:
            if (input) parameter.folderValue = input->value();
            break;
        default: break;
        }
    }
}

void ExecuteMacroDialog::execute()
{
    readFields();
    // The run works on a copy: the dialog may be closed while its macro runs.
    const Macro run = macro;
    owner->runMacro(run, false);
}
