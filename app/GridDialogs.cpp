// The modeless grid offset, grid spacing and sensitivity dialogs, and the answers
// the viewports get for them and for the screen capture's file dialog.
#include <app/Gui.h>
#include <app/GuiViewportHooks.h>
#include <app/MainWindowUi.h>
#include <app/Model.h>

#include <viewport/Grid.h>
#include <viewport/SensitivityGui.h>
#include <viewport/Viewport.h>

#include <framework/Dialogs.h>
#include <framework/PreferencesWindow.h>

#include <framework/base/Preferences.h>
#include <framework/base/Util.h>

#include <FL/Fl.H>
#include <FL/Fl_Check_Button.H>
#include <FL/Fl_Double_Window.H>
#include <FL/Fl_Input.H>
#include <FL/Fl_Output.H>
#include <FL/Fl_Slider.H>

#include <cstdlib>
#include <sstream>

namespace {

/// Shows a dialog window, gives its input the keyboard focus with the whole text selected.
void focusInput(Gui* gui, NonModalInputDialog& dialog)
{
    dialog.window->show();
    dialog.window->redraw();
    dialog.window->take_focus();
    dialog.input->take_focus();
    dialog.input->position(dialog.input->size(), 0);
    gui->setFocusWindow(dialog.window);
}

/// The controller's grid dialog of `label`, made on first use and centred on the main window.
NonModalInputDialog& gridDialog(Gui* gui, std::unique_ptr<NonModalInputDialog>& dialog, const char* label,
                                const char* prompt, void (Gui::*apply)(), void (Gui::*close)())
{
    if (dialog) return *dialog;
    dialog.reset(new NonModalInputDialog);
    dialog->onApply = [gui, apply](NonModalInputDialog&) { (gui->*apply)(); };
    dialog->onClose = [gui, close](NonModalInputDialog&) { (gui->*close)(); };
    MainWindowUi* ui = gui->getMainWindow();
    zelk::centreWindow(dialog->window, ui ? ui->window : nullptr);
    dialog->window->label(label);
    dialog->prompt->value(prompt);
    dialog->input->value("0");
    return *dialog;
}

} // namespace

void Gui::showGridOffsetDialog()
{
    focusInput(this, gridDialog(this, gridOffsetDialog, "Grid Offset", "Grid Offset:", &Gui::applyGridOffset,
                                &Gui::closeGridOffsetDialog));
}

void Gui::showGridSpacingDialog()
{
    const bool made = !gridSpacingDialog;
    NonModalInputDialog& dialog =
        gridDialog(this, gridSpacingDialog, "Grid Spacing", "Grid Spacing:", &Gui::applyGridSpacing,
                   &Gui::closeGridSpacingDialog);
    // A dialog opened again keeps what it held.
    if (made && currentModel && currentModel->getCurrentViewport())
    {
        std::ostringstream text;
        text << currentModel->getCurrentViewport()->getGrid().getSpacing();
        dialog.input->value(text.str().c_str());
    }
    focusInput(this, dialog);
}

void Gui::applyGridOffset()
{
    Viewport* viewport = currentModel ? currentModel->getCurrentViewport() : nullptr;
    if (!gridOffsetDialog || !viewport) return;
    const std::string text = gridOffsetDialog->input->value();
    if (text.empty()) return;
    if (!Util::isNumber(text))
    {
        warning("Invalid grid offset.", false, 0);
        return;
    }
    gridOffsetDialog->input->value("0");
    viewport->addGridOffset(std::atof(text.c_str()));
}

void Gui::applyGridSpacing()
{
    Viewport* viewport = currentModel ? currentModel->getCurrentViewport() : nullptr;
    if (!gridSpacingDialog || !viewport) return;
    const std::string text = gridSpacingDialog->input->value();
    if (text.empty()) return;
    const double spacing = Util::isNumber(text) ? std::atof(text.c_str()) : 0.0;
    if (!(spacing > 0.0))
    {
        warning("Invalid grid spacing.", false, 0);
        return;
    }
    viewport->setGridSpacing(spacing);
}

void Gui::closeGridOffsetDialog()
{
    if (gridOffsetDialog) gridOffsetDialog->window->hide();
    refocusCurrentModel();
}

void Gui::closeGridSpacingDialog()
{
    if (gridSpacingDialog) gridSpacingDialog->window->hide();
    refocusCurrentModel();
}

void Gui::showSensitivity()
{
    if (!sensitivityDialog)
    {
        sensitivityDialog.reset(new SensitivityGui);
        sensitivityDialog->onChange = [this] { applySensitivity(); };
        sensitivityDialog->onClose = [this] { closeSensitivityDialog(); };
        zelk::centreWindow(sensitivityDialog->window, mainWindow ? mainWindow->window : nullptr);
    }
    updateSensitivityWindow();
    sensitivityDialog->window->show();
    sensitivityDialog->window->redraw();
    sensitivityDialog->window->take_focus();
    setFocusWindow(sensitivityDialog->window);
}

void Gui::updateSensitivityWindow()
{
    if (!sensitivityDialog) return;
    SensitivityGui& s = *sensitivityDialog;
    showSensitivityValues(*Preferences::instance(), *s.pan, *s.zoom, *s.rotate, *s.autoPan, *s.autoZoom);
}

void Gui::applySensitivity()
{
    if (!currentModel || !sensitivityDialog) return;
    Preferences& p = *Preferences::instance();
    SensitivityGui& s = *sensitivityDialog;
    p.panSensitivity = static_cast<int32_t>(s.pan->value());
    p.zoomSensitivity = static_cast<int32_t>(s.zoom->value());
    p.rotateSensitivity = static_cast<int32_t>(s.rotate->value());
    p.autoPanSensitivity = s.autoPan->value() != 0;
    p.autoZoomSensitivity = s.autoZoom->value() != 0;
    // An open Preferences window shows the same values.
    if (auto* window = dynamic_cast<PreferencesWindow*>(p.window))
        showSensitivityValues(p, *window->panSlider, *window->zoomSlider, *window->rotateSlider, *window->autoPan,
                              *window->autoZoom);
    applyModeToModels();
}

void Gui::closeSensitivityDialog()
{
    if (sensitivityDialog) sensitivityDialog->window->hide();
    refocusCurrentModel();
}

// ------------------------------------------------------------ the viewports' dialogs

std::string GuiViewportHooks::chooseFile(const std::string& title, const std::string& filters,
                                         const std::string& start, std::string& pattern)
{
    return Gui::instance()->chooseFile(title, filters, true, start, pattern, false);
}

namespace {
/// The grid dialogs work on the current viewport: it becomes the one whose menu or key asked.
Gui* withCurrentViewport(Viewport* viewport)
{
    Gui* gui = Gui::instance();
    if (Model* model = gui->getCurrentModel())
        if (viewport && viewport->getModel() == model) model->setActivePane(viewport);
    return gui;
}
} // namespace

void GuiViewportHooks::showGridSpacingDialog(Viewport* viewport) { withCurrentViewport(viewport)->showGridSpacingDialog(); }

void GuiViewportHooks::showGridOffsetDialog(Viewport* viewport) { withCurrentViewport(viewport)->showGridOffsetDialog(); }
