// -*- c++ -*-
#ifndef ZELK_FRAMEWORK_ZELKBUTTON
#define ZELK_FRAMEWORK_ZELKBUTTON 1

#include <FL/Fl_Button.H>

/// The flat icon button of the toolbars and tool columns: no frame until the
/// pointer rests on it, a thin raised frame while it does, a thin sunken one while
/// pressed. It shows the image and tooltip its user gives it and draws no focus.
class ZelkButton : public Fl_Button
{
public:
    ZelkButton(int x, int y, int w, int h);
    int handle(int event) override;

private:
    /// Back to the normal box; a frameless box needs the window under it repainted.
    void showNormalBox();

    bool hovering = false;
    Fl_Boxtype normalBox = FL_NO_BOX;
    Fl_Boxtype hoverBox = FL_PLASTIC_THIN_UP_BOX;
};

#endif
