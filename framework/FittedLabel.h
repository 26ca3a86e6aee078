// -*- c++ -*-
#ifndef ZELK_FRAMEWORK_FITTEDLABEL
#define ZELK_FRAMEWORK_FITTEDLABEL 1

#include <FL/Fl_Double_Window.H>
#include <FL/Fl_Tabs.H>
#include <FL/Fl_Widget.H>

#include <utility>
#include <vector>

/// The largest label size, from `preferred` down to 8, at which the label of
/// `widget` is at most `room` pixels wide in its font. Uses the display: call it
/// while drawing.
int fittingLabelSize(const Fl_Widget& widget, int room, int preferred);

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

#endif
