// The modeless grid offset, grid spacing and sensitivity dialogs, and the answers
// the viewports get for them and for the screen capture's file dialog.
#include <app/Gui.h>
#include <framework/base/FloatRange.h>
#include <app/ViewDialogs.h>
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

#include <sstream>

namespace {

/// Shows a dialog window, gives its input the keyboard focus with the whole text selected.
void focusInput(MainWindowController& window, NonModalInputDialog& dialog)
{
    dialog.window->show();
    dialog.window->redraw();
    dialog.window->take_focus();
    dialog.input->take_focus();
    dialog.input->position(dialog.input->size(), 0);
    window.setFocusWindow(dialog.window);
}

/// The controller's grid dialog of `label`, made on first use and centred on the main window.
NonModalInputDialog& gridDialog(MainWindowController& window, ViewDialogs* dialogs,
                                std::unique_ptr<NonModalInputDialog>& dialog, const char* label, const char* prompt,
                                void (ViewDialogs::*apply)(), void (ViewDialogs::*close)())
{
    if (dialog) return *dialog;
    dialog.reset(new NonModalInputDialog);
    dialog->onApply = [dialogs, apply](NonModalInputDialog&) { (dialogs->*apply)(); };
    dialog->onClose = [dialogs, close](NonModalInputDialog&) { (dialogs->*close)(); };
    MainWindowUi* ui = window.getUi();
    zelk::centreWindow(dialog->window, ui ? ui->window : nullptr);
    dialog->window->label(label);
    dialog->prompt->value(prompt);
    dialog->input->value("0");
    return *dialog;
}

} // namespace

ViewDialogs::ViewDialogs(Gui& owner, MainWindowController& window) : gui(owner), window(window) {}

ViewDialogs::~ViewDialogs() = default;

void ViewDialogs::showGridOffsetDialog()
{
    focusInput(window, gridDialog(window, this, gridOffsetDialog, "Grid Offset", "Grid Offset:",
                                &ViewDialogs::applyGridOffset, &ViewDialogs::closeGridOffsetDialog));
}

void ViewDialogs::showGridSpacingDialog()
{
    const bool made = !gridSpacingDialog;
    Model* currentModel = gui.getCurrentModel();
    NonModalInputDialog& dialog = gridDialog(window, this, gridSpacingDialog, "Grid Spacing", "Grid Spacing:",
                                             &ViewDialogs::applyGridSpacing, &ViewDialogs::closeGridSpacingDialog);
    // A dialog opened again keeps what it held.
    if (made && currentModel && currentModel->getPanes().getCurrentViewport())
    {
        std::ostringstream text;
        text << currentModel->getPanes().getCurrentViewport()->getGrid().getSpacing();
        dialog.input->value(text.str().c_str());
    }
    focusInput(window, dialog);
}

void ViewDialogs::applyGridOffset()
{
    Model* currentModel = gui.getCurrentModel();
    Viewport* viewport = currentModel ? currentModel->getPanes().getCurrentViewport() : nullptr;
    if (!gridOffsetDialog || !viewport) return;
    const std::string text = gridOffsetDialog->input->value();
    if (text.empty()) return;
    double offset = 0.0;
    if (!Util::parseNumber(text, offset))
    {
        gui.warning("Invalid grid offset.", false, 0);
        return;
    }
    gridOffsetDialog->input->value("0");
    viewport->addGridOffset(offset);
}

void ViewDialogs::applyGridSpacing()
{
    Model* currentModel = gui.getCurrentModel();
    Viewport* viewport = currentModel ? currentModel->getPanes().getCurrentViewport() : nullptr;
    if (!gridSpacingDialog || !viewport) return;
    const std::string text = gridSpacingDialog->input->value();
    if (text.empty()) return;
    double spacing = 0.0;
    if (!Util::parseNumber(text, spacing) || !(spacing > 0.0))
    {
        gui.warning("Invalid grid spacing.", false, 0);
        return;
    }
    viewport->setGridSpacing(spacing);
}

void ViewDialogs::closeGridOffsetDialog()
{
    if (gridOffsetDialog) gridOffsetDialog->window->hide();
    window.refocusCurrentModel();
}

void ViewDialogs::closeGridSpacingDialog()
{
    if (gridSpacingDialog) gridSpacingDialog->window->hide();
    window.refocusCurrentModel();
}

void ViewDialogs::showSensitivity()
{
    if (!sensitivityDialog)
    {
        sensitivityDialog.reset(new SensitivityGui);
        sensitivityDialog->onChange = [this] { applySensitivity(); };
        sensitivityDialog->onClose = [this] { closeSensitivityDialog(); };
        MainWindowUi* ui = window.getUi();
        zelk::centreWindow(sensitivityDialog->window, ui ? ui->window : nullptr);
    }
    updateSensitivityWindow();
    sensitivityDialog->window->show();
    sensitivityDialog->window->redraw();
    sensitivityDialog->window->take_focus();
    window.setFocusWindow(sensitivityDialog->window);
}

void ViewDialogs::updateSensitivityWindow()
{
    if (!sensitivityDialog) return;
    SensitivityGui& s = *sensitivityDialog;
    showSensitivityValues(*Preferences::instance(), *s.pan, *s.zoom, *s.rotate, *s.autoPan, *s.autoZoom);
}

void ViewDialogs::applySensitivity()
{
    if (!gui.getCurrentModel() || !sensitivityDialog) return;
    Preferences& p = *Preferences::instance();
    SensitivityGui& s = *sensitivityDialog;
    p.panSensitivity = zelk::toInt(s.pan->value());
    p.zoomSensitivity = zelk::toInt(s.zoom->value());
    p.rotateSensitivity = zelk::toInt(s.rotate->value());
    p.autoPanSensitivity = s.autoPan->value() != 0;
    p.autoZoomSensitivity = s.autoZoom->value() != 0;
    // An open Preferences window shows the same values.
    if (auto* shown = dynamic_cast<PreferencesWindow*>(p.window))
        showSensitivityValues(p, *shown->panSlider, *shown->zoomSlider, *shown->rotateSlider, *shown->autoPan,
                              *shown->autoZoom);
    window.applyModeToModels();
}

void ViewDialogs::closeSensitivityDialog()
{
    if (sensitivityDialog) sensitivityDialog->window->hide();
    window.refocusCurrentModel();
}

// ------------------------------------------------------------ the viewports' dialogs

namespace {
/// The grid dialogs work on the current viewport: it becomes the one whose menu or key asked.
void makeCurrentViewport(Model* model, Viewport* viewport)
{
    if (model && viewport && viewport->getModel() == model) model->getPanes().setActivePane(viewport);
}
} // namespace

void GuiViewportHooks::showGridSpacingDialog(Viewport* viewport)
{
    makeCurrentViewport(gui.getCurrentModel(), viewport);
    viewDialogs.showGridSpacingDialog();
}

void GuiViewportHooks::showGridOffsetDialog(Viewport* viewport)
{
    makeCurrentViewport(gui.getCurrentModel(), viewport);
    viewDialogs.showGridOffsetDialog();
}
