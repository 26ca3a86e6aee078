#include <framework/CommandListWindow.h>
#include <framework/CommandHistory.h>

#include <FL/Fl_Browser.H>
#include <FL/Fl_Button.H>
#include <FL/Fl_Double_Window.H>
#include <FL/Fl_Group.H>

CommandListWindow::CommandListWindow() { build(); }

CommandListWindow::~CommandListWindow()
{
    window->hide();
    delete window;
}

void CommandListWindow::build()
{
    window = new Fl_Double_Window(255, 380, "Command List");
    window->labelsize(11);
    window->callback(onClose, this);
    Fl_Group* outer = new Fl_Group(0, 0, 255, 380);
    outer->box(FL_FLAT_BOX);
    browser = new Fl_Browser(0, 0, 255, 345);
    browser->box(FL_DOWN_BOX);
    browser->labelsize(11);
    browser->textsize(11);
    {
        Fl_Group* row = new Fl_Group(170, 352, 85, 23);
        Fl_Group* spacer = new Fl_Group(170, 352, 5, 23);
        spacer->end();
        Fl_Button* close = new Fl_Button(175, 352, 75, 23, "Close");
        close->labelsize(11);
        close->callback(onClose, this);
        row->resizable(spacer);
        row->end();
    }
    outer->resizable(browser);
    outer->end();
    window->resizable(outer);
    window->end();
}

void CommandListWindow::onClose(Fl_Widget*, void* data) { static_cast<CommandListWindow*>(data)->window->hide(); }

void CommandListWindow::show() { window->show(); }

bool CommandListWindow::isShown() const { return window->shown() && window->visible(); }

std::vector<std::string> CommandListWindow::lines(const CommandHistory& history)
{
    std::vector<std::string> result;
    for (const auto& command : history.getRedoList()) result.push_back("@i( " + command->getName() + " )");
    // "@." ends the format codes, so a name that starts with '@' is shown as it is.
    const auto& undo = history.getUndoList();
    for (auto it = undo.rbegin(); it != undo.rend(); ++it) result.push_back("@b@." + (*it)->getName());
    return result;
}

void CommandListWindow::fill(const CommandHistory* history)
{
    browser->clear();
    if (history)
    {
        for (const std::string& line : lines(*history)) browser->add(line.c_str());
        const int boundary = static_cast<int>(history->getRedoList().size());
        if (boundary >= 1) browser->middleline(boundary);
    }
    browser->redraw();
}
