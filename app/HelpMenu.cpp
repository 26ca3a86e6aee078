// The Help menu's windows: About.
#include <app/AboutDialog.h>
#include <app/Gui.h>
#include <app/MainWindowUi.h>

#include <framework/Dialogs.h>

#include <FL/Fl_Double_Window.H>

namespace {
void closeAboutCb(Fl_Widget*, void* data) { static_cast<Gui*>(data)->closeAbout(); }
} // namespace

void Gui::showAbout()
{
    MainWindowController& window = getWindowController();
    if (aboutWindow)
    {
        aboutWindow->window->show();
        window.setFocusWindow(aboutWindow->window);
        aboutWindow->window->redraw();
        aboutWindow->window->take_focus();
        return;
    }
    aboutWindow = std::make_unique<AboutDialog>();
    aboutWindow->build(closeAboutCb, this);
    if (getMainWindow()) zelk::centreWindow(aboutWindow->window, getMainWindow()->window);
    aboutWindow->fill();
    aboutWindow->window->show();
    aboutWindow->window->redraw();
    window.setFocusWindow(aboutWindow->window);
}

void Gui::closeAbout()
{
    if (aboutWindow) aboutWindow->window->hide();
    getWindowController().refocusCurrentModel();
}
