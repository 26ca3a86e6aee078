// -*- c++ -*-
#ifndef ZELK_APP_EDITACTIONS
#define ZELK_APP_EDITACTIONS 1

class Gui;
class MainWindowController;
class Model;

/// The Edit menu's actions on the current document: the clipboard, re-parenting,
/// deleting and shifting records among their siblings.
class EditActions
{
public:
    EditActions(Gui& gui, MainWindowController& window) : gui(gui), window(window) {}

    void cut();
    void copy();
    void paste();
    /// Moves the selected nodes under the current model's current parent.
    void changeParent();
    /// Makes the Edit menu's Paste item and the toolbar's Paste button usable or not.
    void setPasteActive(bool active);
    /// Whether the clipboard's records came from `model`'s database.
    bool clipboardFrom(const Model* model) const;
    /// Empties the clipboard; Paste has nothing to give then.
    void clearClipboard();
    void deleteSelection();
    void shiftFarLeft();
    void shiftLeft();
    void shiftRight();
    void shiftFarRight();
    /// Shifts the selected siblings of the current document by `delta`; true when they moved.
    bool shift(int delta);

private:
    Gui& gui;
    MainWindowController& window;
};

#endif
