// -*- c++ -*-
#ifndef ZELK_PALETTES_PALETTEWINDOWPARTS
#define ZELK_PALETTES_PALETTEWINDOWPARTS 1

// What the palette windows share: reaching the palette that owns a window from its
// widgets, and the menu strip across a window's top.

#include <FL/Fl_Widget.H>
#include <FL/Fl_Window.H>

class Fl_Group;
class Fl_Menu_Bar;
struct Fl_Menu_Item;

namespace palettewindow {

/// The interface object of `widget`'s window (the window's user data), when it has
/// its owning palette; null otherwise.
template <class Ui>
Ui* uiOf(Fl_Widget* widget)
{
    if (!widget) return nullptr;
    Fl_Window* window = widget->as_window() ? widget->as_window() : widget->window();
    Ui* ui = window ? static_cast<Ui*>(window->user_data()) : nullptr;
    return ui && ui->owner ? ui : nullptr;
}

/// A widget or menu callback that calls `method` of the palette owning the widget's
/// window. Menu items have no window of their own: they reach it through their bar.
template <class Ui, auto method>
void callOwner(Fl_Widget* widget, void*)
{
    if (Ui* ui = uiOf<Ui>(widget)) (ui->owner->*method)();
}

/// The strip across the top of a palette window `width` wide: a raised group holding
/// a menu bar with a copy of `menu` of its own (the states of its items belong to this
/// window), and, with `stretch`, an empty box that takes the strip's resizing. Returns
/// the copy's items; the group is ended.
Fl_Menu_Item* makeMenuStrip(int width, const Fl_Menu_Item* menu, bool stretch, Fl_Group*& group, Fl_Menu_Bar*& bar);

} // namespace palettewindow

#endif
