// -*- c++ -*-
#ifndef ZELK_FRAMEWORK_DIALOGS
#define ZELK_FRAMEWORK_DIALOGS 1

#include <functional>
#include <string>

class Fl_Box;
class Fl_Button;
class Fl_Check_Button;
class Fl_Double_Window;
class Fl_Group;
class Fl_Input;
class Fl_Multiline_Output;
class Fl_Output;
class Fl_Progress;
class Fl_Widget;
class Fl_Window;

/// The modal and small windows through which the application talks to the user.
/// Each structure owns its window (destroying it hides and deletes the window);
/// constructing one builds the widgets but opens no display. Only the show
/// operations need one, and only the GUI thread calls them.
namespace zelk {
/// Width and height of `text` in the dialog font (Helvetica 11), line breaks kept.
void measureDialogText(const std::string& text, int& width, int& height);
/// Centres `window` over `over` (the main window), or on the screen without one.
void centreWindow(Fl_Window* window, Fl_Window* over);
} // namespace zelk

/// Information and warnings, with "Don't show again" for messages with an id.
struct MessageDialog
{
    MessageDialog();
    ~MessageDialog();
    /// Sizes the window to `text`, shows it over `mainWindow` and waits until it is closed.
    /// Answers whether "Don't show again" was ticked (never for id 0).
    bool run(const std::string& text, int messageId, Fl_Window* mainWindow);

    Fl_Double_Window* window = nullptr;
    Fl_Multiline_Output* output = nullptr;
    Fl_Check_Button* dontShowAgain = nullptr;
    Fl_Button* okButton = nullptr;

private:
    static void onOk(Fl_Widget*, void* data);
};

/// A one-line text prompt.
struct InputDialog
{
    InputDialog();
    ~InputDialog();
    /// The text entered, or empty when cancelled or closed.
    std::string run(const std::string& prompt, const std::string& defaultValue, Fl_Window* mainWindow);

    bool cancelled = true;
    Fl_Double_Window* window = nullptr;
    Fl_Output* prompt = nullptr;
    Fl_Input* input = nullptr;
    Fl_Group* buttonGroup = nullptr;
    Fl_Button* okButton = nullptr;
    Fl_Button* cancelButton = nullptr;

private:
    static void onOk(Fl_Widget*, void* data);
    static void onCancel(Fl_Widget*, void* data);
    static void onClose(Fl_Widget*, void* data);
};

/// A Yes/No/Cancel question.
struct QuestionDialog
{
    QuestionDialog();
    ~QuestionDialog();
    /// 0 Yes, 1 No, 2 Cancel (also when the window is closed).
    int run(const std::string& text, Fl_Window* mainWindow);

    bool yes = false;
    bool no = false;
    bool cancel = true;
    Fl_Double_Window* window = nullptr;
    Fl_Multiline_Output* output = nullptr;
    Fl_Group* buttonGroup = nullptr;
    Fl_Button* yesButton = nullptr;
    Fl_Button* noButton = nullptr;
    Fl_Button* cancelButton = nullptr;

private:
    static void onAnswer(Fl_Widget* button, void* data);
    static void onClose(Fl_Widget*, void* data);
};

/// A small value window that stays open (grid spacing, grid offset). Its owner
/// installs what Apply and Close do.
struct NonModalInputDialog
{
    NonModalInputDialog();
    ~NonModalInputDialog();

    std::function<void(NonModalInputDialog&)> onApply;
    std::function<void(NonModalInputDialog&)> onClose;

    bool flag = true;
    Fl_Double_Window* window = nullptr;
    Fl_Output* prompt = nullptr;
    Fl_Input* input = nullptr;
    Fl_Button* applyButton = nullptr;
    Fl_Button* closeButton = nullptr;

private:
    static void applyCallback(Fl_Widget*, void* data);
    static void closeCallback(Fl_Widget*, void* data);
};

/// The progress of a file operation; the GUI thread copies the shared progress value into it.
struct ProgressWindow
{
    ProgressWindow();
    ~ProgressWindow();
    void setMessage(const std::string& text);
    void setValue(float percentage);

    Fl_Double_Window* window = nullptr;
    Fl_Progress* progress = nullptr;
    Fl_Output* message = nullptr;
};

#endif
