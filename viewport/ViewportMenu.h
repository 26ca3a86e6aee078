// -*- c++ -*-
#ifndef ZELK_VIEWPORT_VIEWPORTMENU
#define ZELK_VIEWPORT_VIEWPORTMENU 1

#include <FL/Fl_Menu_Item.H>

#include <string>

class Fl_Widget;
class Viewport;

/// A viewport's context menu: its own copy of the menu table (check marks and radio
/// items are the pane's), mirrored in the main menu's "&Viewport" submenu while the
/// pane is active, and the single keys that reach the same actions.
class ViewportMenu
{
public:
    /// Entries of the menu, the terminator included.
    static const int SIZE = 56;

    explicit ViewportMenu(Viewport& view);
    ~ViewportMenu();
    ViewportMenu(const ViewportMenu&) = delete;
    ViewportMenu& operator=(const ViewportMenu&) = delete;

    /// The viewport a menu item's callback works on: the widget when it is one (the
    /// context menu), else the active pane (the main menu's mirror).
    static Viewport* fromWidget(Fl_Widget* widget);
    Fl_Menu_Item* getItems() { return items; }
    Fl_Menu_Item* findItem(const char* label);
    void setValue(const char* label, bool on);
    /// Sets the radio item of that label on alone in this copy.
    void setRadio(const char* label);
    /// The main menu's mirror shows this copy as it stands.
    void updateMirror();
    /// Pops the menu up at a window position and runs the picked item.
    void popup(int x, int y);
    void runPicked(const Fl_Menu_Item* item);
    /// The single-key shortcuts of the menu's actions; 1 when the key was used.
    int handleShortcut(int key);

    enum HidingAction
    {
        HIDE_SELECTED,
        ISOLATE_SELECTED,
        UNHIDE_SELECTED
    };
    /// Hiding in this viewport only: the selected records, everything but them, or
    /// showing them again (with their ancestors, so that they can be seen).
    void changeHiding(HidingAction action);

    /// The name offered by the next "Capture Screen...".
    std::string captureFileName;

private:
    static Fl_Menu_Item table[SIZE];
    Viewport& view;
    Fl_Menu_Item* items = nullptr;
};

#endif
