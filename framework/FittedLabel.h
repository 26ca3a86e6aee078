// -*- c++ -*-
#ifndef ZELK_FRAMEWORK_FITTEDLABEL
#define ZELK_FRAMEWORK_FITTEDLABEL 1

#include <FL/Fl.H>
#include <FL/Fl_Double_Window.H>
#include <FL/Fl_Input_.H>
#include <FL/Fl_Menu_Item.H>
#include <FL/Fl_Tabs.H>
#include <FL/Fl_Value_Input.H>
#include <FL/Fl_Widget.H>

#include <type_traits>
#include <utility>
#include <vector>

/// The largest label size, from `preferred` down to 8, at which the label of
/// `widget` is at most `room` pixels wide in its font. Uses the display: call it
/// while drawing.
int fittingLabelSize(const Fl_Widget& widget, int room, int preferred);
/// The same for `text` in `font`.
int fittingTextSize(const char* text, Fl_Font font, int room, int preferred);

/// A widget of class `W` whose label gives up size rather than room: the windows
/// have fixed places for their labels, and a system font wider than the one they
/// were laid out for must not run a label into its neighbour. The size is settled
/// at the first draw (script runs build windows without a display).
template <class W>
class FittedLabel : public W
{
public:
    FittedLabel(int x, int y, int w, int h, const char* label, int room) : W(x, y, w, h, label), room(room) {}

protected:
    void draw() override
    {
        if (!fitted) this->labelsize(fittingLabelSize(*this, room, this->labelsize()));
        fitted = true;
        W::draw();
    }

private:
    int room;
    bool fitted = false;
};

/// A window that settles the label sizes of widgets registered with `fitLabel` at
/// its first draw, as `FittedLabel` does for one widget: for the fields that must
/// stay of the toolkit's own classes (the attribute values know them by class).
class LabelFittingWindow : public Fl_Double_Window
{
public:
    LabelFittingWindow(int w, int h, const char* label = nullptr) : Fl_Double_Window(w, h, label) {}
    /// The label of `widget`, a widget of this window, gets at most `room` pixels.
    void fitLabel(Fl_Widget* widget, int room) { labels.emplace_back(widget, room); }

protected:
    void draw() override;

private:
    std::vector<std::pair<Fl_Widget*, int>> labels;
    bool fitted = false;
};

/// `LabelFittingWindow::fitLabel` of the window that holds `widget`; nothing when
/// that window is of another class.
void fitLabelInWindow(Fl_Widget* widget, int room);

/// The largest label size, from `preferred` down to 8, at which the labels of all
/// pages of `tabs` fit its row of tabs side by side. Uses the display.
int fittingTabLabelSize(const Fl_Tabs& tabs, int preferred);

/// A tab set whose page labels give up size rather than run over each other: the
/// toolkit packs tabs that are too wide for the row on top of one another. The
/// size is settled at the first draw, from the pages' label size.
class FittedTabs : public Fl_Tabs
{
public:
    FittedTabs(int x, int y, int w, int h, const char* label = nullptr) : Fl_Tabs(x, y, w, h, label) {}

protected:
    void draw() override;

private:
    bool fitted = false;
};

/// Gives the items of `menu` (up to its end, its submenus within the table included)
/// a label type that draws as the toolkit's plain label and measures some pixels
/// wider: the toolkit sizes a menu to its widest label and widest shortcut with
/// hardly a pixel between them, so the longest label ran into its shortcut
/// ("External Reference ModeShift+R"). The texts stay as they are.
void keepShortcutsApart(Fl_Menu_Item* menu);

/// Puts the cursor of `field` at the start of its text unless it is being typed in.
void showTextStart(Fl_Input_& field);

/// A text or number field of class `W` (a value input, a text input or output) whose
/// text shows whole while it is not being typed in: from its first character, at a
/// smaller size, down to 8, where it is longer than the field. The windows have fixed
/// widths for their fields; the toolkit scrolls a field to keep its cursor in view,
/// and a value set by the program leaves the cursor at the end, so a number longer
/// than its field lost its first digits (0.765625 read 765625).
template <class W>
class FittedText : public W
{
public:
    using W::W;

protected:
    void draw() override
    {
        Fl_Input_& field = textField();
        if (!preferred) preferred = field.textsize();
        const bool typing = Fl::focus() == &field;
        if (!typing) showTextStart(field);
        // The toolkit starts the text a pixel inside the frame.
        const int room = this->w() - Fl::box_dw(this->box()) - 2;
        const int size = typing ? preferred : fittingTextSize(field.value(), field.textfont(), room, preferred);
        if (size != field.textsize())
        {
            field.textsize(size);
            // Drawn whole: a partial update would leave letters of the other size.
            field.clear_damage(FL_DAMAGE_ALL);
        }
        W::draw();
    }

private:
    Fl_Input_& textField()
    {
        if constexpr (std::is_base_of_v<Fl_Value_Input, W>) return this->input;
        else return *this;
    }
    int preferred = 0;
};

#endif
