// -*- c++ -*-
#ifndef ZELK_APP_VIEWDIALOGS
#define ZELK_APP_VIEWDIALOGS 1

#include <memory>

class Gui;
class MainWindowController;
struct NonModalInputDialog;
struct SensitivityGui;

/// The main window's modeless grid offset, grid spacing and sensitivity dialogs,
/// made on first use and kept; they work on the current document's current viewport.
class ViewDialogs
{
public:
    ViewDialogs(Gui& gui, MainWindowController& window);
    ~ViewDialogs();

    /// A viewport menu's "Grid Offset..." and "Grid Spacing...": for the current viewport.
    void showGridOffsetDialog();
    void showGridSpacingDialog();
    /// The dialogs' Apply (and Enter): a refused value gives a warning and changes nothing.
    void applyGridOffset();
    void applyGridSpacing();
    void closeGridOffsetDialog();
    void closeGridSpacingDialog();
    /// View > Sensitivity...
    void showSensitivity();
    /// The Sensitivity window shows the preferences.
    void updateSensitivityWindow();
    /// Every control of the Sensitivity window: the preferences and the models take its values.
    void applySensitivity();
    void closeSensitivityDialog();
    NonModalInputDialog* getGridOffsetDialog() const { return gridOffsetDialog.get(); }
    NonModalInputDialog* getGridSpacingDialog() const { return gridSpacingDialog.get(); }
    SensitivityGui* getSensitivityDialog() const { return sensitivityDialog.get(); }

private:
    Gui& gui;
    MainWindowController& window;
    std::unique_ptr<NonModalInputDialog> gridOffsetDialog;
    std::unique_ptr<NonModalInputDialog> gridSpacingDialog;
    std::unique_ptr<SensitivityGui> sensitivityDialog;
};

#endif
