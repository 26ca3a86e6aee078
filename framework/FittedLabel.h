// -*- c++ -*-
#ifndef ZELK_FRAMEWORK_FITTEDLABEL
#define ZELK_FRAMEWORK_FITTEDLABEL 1

#include <FL/Fl_Widget.H>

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

#endif
