// -*- c++ -*-
#ifndef ZELK_FRAMEWORK_COMMANDLISTWINDOW
#define ZELK_FRAMEWORK_COMMANDLISTWINDOW 1

#include <string>
#include <vector>

class CommandHistory;
class Fl_Browser;
class Fl_Double_Window;
class Fl_Widget;

/// The "Command List" window (View > Command List...): the commands that can be
/// redone (italic, in parentheses) above those that can be undone (bold).
class CommandListWindow
{
public:
    CommandListWindow();
    ~CommandListWindow();
    CommandListWindow(const CommandListWindow&) = delete;
    CommandListWindow& operator=(const CommandListWindow&) = delete;

    void show();
    bool isShown() const;
    /// Refills the browser from `history` (empties it for null) and centres the
    /// boundary between what can be redone and what can be undone.
    void fill(const CommandHistory* history);

    /// The browser lines for `history`: redo entries in list order, then undo entries newest first.
    static std::vector<std::string> lines(const CommandHistory& history);

    Fl_Double_Window* window = nullptr;
    Fl_Browser* browser = nullptr;

private:
    void build();
    static void onClose(Fl_Widget*, void* data);
};

#endif
