#include <app/LongWorkProgress.h>

#include <app/Gui.h>
#include <app/MainWindowController.h>
#include <app/MainWindowUi.h>

#include <framework/Dialogs.h>

#include <FL/Fl_Double_Window.H>

bool LongWorkProgress::running = false;
Fl_Event_Dispatch LongWorkProgress::heldDispatch = nullptr;

int LongWorkProgress::holdInput(int event, Fl_Window* target)
{
    switch (event)
    {
    case FL_PUSH:
    case FL_RELEASE:
    case FL_DRAG:
    case FL_MOVE:
    case FL_MOUSEWHEEL:
    case FL_KEYDOWN:
    case FL_KEYUP:
    case FL_SHORTCUT:
    case FL_CLOSE:
    case FL_DND_ENTER:
    case FL_DND_DRAG:
    case FL_DND_LEAVE:
    case FL_DND_RELEASE:
    case FL_PASTE: return 1;
    default: return heldDispatch ? heldDispatch(event, target) : Fl::handle_(event, target);
    }
}

void LongWorkProgress::begin(const std::string& text)
{
    if (depth++ > 0) return;
    MainWindowUi* ui = window.getUi();
    if (gui.isScriptMode() || !ui || !ui->window->shown()) return;
    running = true;
    ProgressWindow* progress = window.getProgressWindow();
    showsProgress = progress && !progress->window->shown();
    if (showsProgress) window.showProgress(text);
    previousDispatch = Fl::event_dispatch();
    heldDispatch = previousDispatch;
    Fl::event_dispatch(holdInput);
    // A window manager maps the progress window a moment after it is shown; drawn
    // before that, it would stay blank until the work ends.
    if (showsProgress)
    {
        const double patience = 0.25, pause = 0.01;
        // The toolkit keeps a window's damage until its first exposure lets it draw.
        for (double waited = 0.0; waited < patience && progress->window->damage(); waited += pause)
        {
            Fl::wait(pause);
            Fl::flush();
        }
    }
    drawWindows();
}

void LongWorkProgress::step(float percentage)
{
    if (depth != 1 || !running) return;
    if (showsProgress)
    {
        gui.setProgress(percentage);
        window.updateProgressBar();
    }
    drawWindows();
}

void LongWorkProgress::end()
{
    if (depth == 0 || --depth > 0 || !running) return;
    Fl::event_dispatch(previousDispatch);
    previousDispatch = heldDispatch = nullptr;
    running = false;
    if (showsProgress) window.hideProgress();
    showsProgress = false;
}

void LongWorkProgress::drawWindows()
{
    // The events read (exposures among them) are drawn before the work goes on.
    Fl::check();
    Fl::flush();
}
