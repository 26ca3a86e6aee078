#include <framework/Dialogs.h>

#include <FL/Fl.H>
#include <FL/Fl_Button.H>
#include <FL/Fl_Check_Button.H>
#include <FL/Fl_Double_Window.H>
#include <FL/Fl_Group.H>
#include <FL/Fl_Input.H>
#include <FL/Fl_Multiline_Output.H>
#include <FL/Fl_Output.H>
#include <FL/Fl_Progress.H>
#include <FL/fl_draw.H>

#include <algorithm>

namespace zelk {

void measureDialogText(const std::string& text, int& width, int& height)
{
    fl_font(FL_HELVETICA, 11);
    width = 0;
    height = 0;
    fl_measure(text.c_str(), width, height, 0);
}

void centreWindow(Fl_Window* window, Fl_Window* over)
{
    if (over && over->shown())
    {
        window->position(over->x() + (over->w() - window->w()) / 2, over->y() + (over->h() - window->h()) / 2);
        return;
    }
    int sx, sy, sw, sh;
    Fl::screen_work_area(sx, sy, sw, sh);
    window->position(sx + (sw - window->w()) / 2, sy + (sh - window->h()) / 2);
}

} // namespace zelk

namespace {

Fl_Double_Window* dialogWindow(int w, int h)
{
    Fl_Double_Window* window = new Fl_Double_Window(w, h, "Zelkon");
    window->labelsize(11);
    return window;
}

// Outputs show text on the window's background, as labels would.
template <class Output> Output* textOutput(int x, int y, int w, int h, Fl_Boxtype box)
{
    Output* o = new Output(x, y, w, h);
    o->box(box);
    o->color(FL_BACKGROUND_COLOR);
    o->selection_color(FL_BACKGROUND_COLOR);
    o->labelsize(11);
    o->textsize(11);
    return o;
}

Fl_Button* dialogButton(int x, int y, const char* label)
{
    Fl_Button* b = new Fl_Button(x, y, 75, 23, label);
    b->labelsize(11);
    return b;
}

// The button that Return presses. Unlike a shortcut of its own, this leaves the
// letter of its label (the Y of "&Yes") working as well.
class DefaultButton : public Fl_Button
{
public:
    DefaultButton(int x, int y, const char* label) : Fl_Button(x, y, 75, 23, label) { labelsize(11); }
    int handle(int event) override
    {
        if (event == FL_SHORTCUT && (Fl::event_key() == FL_Enter || Fl::event_key() == FL_KP_Enter))
        {
            simulate_key_action();
            do_callback();
            return 1;
        }
        return Fl_Button::handle(event);
    }
};

Fl_Input* dialogInput(int x, int y, int w)
{
    Fl_Input* i = new Fl_Input(x, y, w, 20);
    i->textsize(11);
    return i;
}

void destroyWindow(Fl_Window* window)
{
    window->hide();
    delete window;
}

Fl_Group* flatGroup(int x, int y, int w, int h)
{
    Fl_Group* g = new Fl_Group(x, y, w, h);
    g->box(FL_FLAT_BOX);
    return g;
}

// A click reaches a widget only through the groups that contain it: the flat group
// that holds every widget of a dialog grows with the window, and the caller places
// the widgets afterwards.
void resizeDialog(Fl_Window* window, int w, int h)
{
    window->size(w, h);
    window->child(0)->resize(0, 0, w, h);
}

// Runs the event loop until the window is hidden.
void waitUntilHidden(Fl_Window* window)
{
    window->set_modal();
    window->show();
    while (window->shown()) Fl::wait();
}

} // namespace

// ---------------------------------------------------------------- message window

MessageDialog::MessageDialog()
{
    window = dialogWindow(263, 68);
    Fl_Group* outer = flatGroup(0, 0, 263, 68);
    output = textOutput<Fl_Multiline_Output>(15, 20, 230, 15, FL_FLAT_BOX);
    Fl_Group* row = new Fl_Group(0, 35, 263, 31);
    dontShowAgain = new Fl_Check_Button(10, 44, 105, 15, "Don't show again");
    dontShowAgain->down_box(FL_DOWN_BOX);
    dontShowAgain->labelsize(11);
    dontShowAgain->hide();
    okButton = dialogButton(180, 36, "OK");
    okButton->shortcut(FL_Enter);
    okButton->callback(onOk, this);
    Fl_Group* spacer = new Fl_Group(115, 36, 65, 30);
    spacer->end();
    row->resizable(spacer);
    row->end();
    outer->resizable(output);
    outer->end();
    window->resizable(outer);
    window->end();
}

MessageDialog::~MessageDialog() { destroyWindow(window); }

void MessageDialog::onOk(Fl_Widget*, void* data) { static_cast<MessageDialog*>(data)->window->hide(); }

bool MessageDialog::run(const std::string& text, int messageId, Fl_Window* mainWindow)
{
    int tw, th;
    zelk::measureDialogText(text, tw, th);
    resizeDialog(window, 263 + std::max(230, tw + 4) - 230, 68 - 15 + th + 11);
    zelk::centreWindow(window, mainWindow);
    output->value(text.c_str());
    if (messageId != 0) dontShowAgain->show();
    else dontShowAgain->hide();
    waitUntilHidden(window);
    return messageId != 0 && dontShowAgain->value() != 0;
}

// ---------------------------------------------------------------- input window

InputDialog::InputDialog()
{
    window = dialogWindow(260, 94);
    window->callback(onClose, this);
    flatGroup(0, 0, 260, 94);
    prompt = textOutput<Fl_Output>(15, 10, 235, 20, FL_NO_BOX);
    input = dialogInput(15, 30, 235);
    buttonGroup = new Fl_Group(95, 57, 155, 32);
    okButton = dialogButton(95, 62, "OK");
    okButton->shortcut(FL_Enter);
    okButton->callback(onOk, this);
    cancelButton = dialogButton(175, 62, "Cancel");
    cancelButton->callback(onCancel, this);
    buttonGroup->end();
    window->end();
}

InputDialog::~InputDialog() { destroyWindow(window); }

void InputDialog::onOk(Fl_Widget*, void* data)
{
    InputDialog* d = static_cast<InputDialog*>(data);
    d->cancelled = false;
    d->window->hide();
}

void InputDialog::onCancel(Fl_Widget*, void* data)
{
    InputDialog* d = static_cast<InputDialog*>(data);
    d->cancelled = true;
    d->window->hide();
}

void InputDialog::onClose(Fl_Widget*, void* data) { static_cast<InputDialog*>(data)->window->hide(); }

std::string InputDialog::run(const std::string& promptText, const std::string& defaultValue, Fl_Window* mainWindow)
{
    int tw, th;
    zelk::measureDialogText(promptText, tw, th);
    const int width = std::max(235, tw);
    resizeDialog(window, 260 + width - 235, 94);
    prompt->resize(15, 10, width, 20);
    input->resize(15, 30, width, 20);
    const int rowX = 15 + width - 155;
    buttonGroup->resize(rowX, 57, 155, 32);
    okButton->position(rowX, 62);
    cancelButton->position(rowX + 80, 62);
    zelk::centreWindow(window, mainWindow);
    prompt->value(promptText.c_str());
    if (!defaultValue.empty())
    {
        input->value(defaultValue.c_str());
        input->position(0, input->size());
    }
    input->take_focus();
    waitUntilHidden(window);
    return cancelled ? std::string() : std::string(input->value());
}

// ---------------------------------------------------------------- question window

QuestionDialog::QuestionDialog()
{
    window = dialogWindow(263, 89);
    window->callback(onClose, this);
    Fl_Group* outer = flatGroup(0, 0, 263, 89);
    output = textOutput<Fl_Multiline_Output>(15, 20, 235, 30, FL_FLAT_BOX);
    // The keys go to the buttons: a focused output would swallow the Y and the N.
    output->clear_visible_focus();
    buttonGroup = new Fl_Group(10, 55, 245, 25);
    yesButton = new DefaultButton(15, 57, "&Yes");
    yesButton->callback(onAnswer, this);
    noButton = dialogButton(95, 57, "&No");
    noButton->callback(onAnswer, this);
    cancelButton = dialogButton(175, 57, "Cancel");
    cancelButton->callback(onAnswer, this);
    buttonGroup->end();
    outer->resizable(output);
    outer->end();
    window->end();
}

QuestionDialog::~QuestionDialog() { destroyWindow(window); }

void QuestionDialog::onAnswer(Fl_Widget* button, void* data)
{
    QuestionDialog* d = static_cast<QuestionDialog*>(data);
    d->yes = button == d->yesButton;
    d->no = button == d->noButton;
    d->cancel = button == d->cancelButton;
    d->window->hide();
}

void QuestionDialog::onClose(Fl_Widget*, void* data) { static_cast<QuestionDialog*>(data)->window->hide(); }

int QuestionDialog::run(const std::string& text, Fl_Window* mainWindow)
{
    int tw, th;
    zelk::measureDialogText(text, tw, th);
    const int width = std::max(235, tw);
    const int windowWidth = 263 + width - 235;
    resizeDialog(window, windowWidth, 89);
    output->resize(15, 20, width, 30);
    const int rowX = (windowWidth - 245) / 2;
    buttonGroup->resize(rowX, 55, 245, 25);
    yesButton->position(rowX + 5, 57);
    noButton->position(rowX + 85, 57);
    cancelButton->position(rowX + 165, 57);
    zelk::centreWindow(window, mainWindow);
    output->value(text.c_str());
    waitUntilHidden(window);
    return yes ? 0 : (no ? 1 : 2);
}

// ---------------------------------------------------------------- non-modal value window

NonModalInputDialog::NonModalInputDialog()
{
    window = dialogWindow(175, 75);
    window->callback(closeCallback, this);
    flatGroup(0, 0, 175, 75);
    prompt = textOutput<Fl_Output>(5, 0, 165, 20, FL_NO_BOX);
    input = dialogInput(5, 20, 165);
    input->when(FL_WHEN_ENTER_KEY_ALWAYS);
    input->callback(applyCallback, this);
    applyButton = dialogButton(5, 47, "Apply");
    applyButton->shortcut(FL_Enter);
    applyButton->callback(applyCallback, this);
    closeButton = dialogButton(95, 47, "Close");
    closeButton->callback(closeCallback, this);
    window->end();
}

NonModalInputDialog::~NonModalInputDialog() { destroyWindow(window); }

void NonModalInputDialog::applyCallback(Fl_Widget*, void* data)
{
    NonModalInputDialog* d = static_cast<NonModalInputDialog*>(data);
    if (d->onApply) d->onApply(*d);
}

void NonModalInputDialog::closeCallback(Fl_Widget*, void* data)
{
    NonModalInputDialog* d = static_cast<NonModalInputDialog*>(data);
    if (d->onClose) d->onClose(*d);
    else d->window->hide();
}

// ---------------------------------------------------------------- progress window

namespace {
void ignoreClose(Fl_Widget*, void*) {}
} // namespace

ProgressWindow::ProgressWindow()
{
    window = dialogWindow(256, 55);
    window->callback(ignoreClose);
    Fl_Group* outer = flatGroup(0, 0, 254, 63);
    progress = new Fl_Progress(5, 30, 245, 20);
    progress->color(FL_BACKGROUND_COLOR);
    progress->selection_color(FL_SELECTION_COLOR);
    progress->minimum(0);
    progress->maximum(100);
    progress->labelsize(11);
    message = textOutput<Fl_Output>(5, 5, 245, 20, FL_FLAT_BOX);
    outer->resizable(message);
    outer->end();
    window->end();
}

ProgressWindow::~ProgressWindow() { destroyWindow(window); }

void ProgressWindow::setMessage(const std::string& text) { message->value(text.c_str()); }

void ProgressWindow::setValue(float percentage)
{
    progress->value(std::min(100.0f, std::max(0.0f, percentage)));
}
