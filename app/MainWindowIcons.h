// -*- c++ -*-
#ifndef ZELK_APP_MAINWINDOWICONS
#define ZELK_APP_MAINWINDOWICONS 1

class Fl_Image;

namespace zelk {

/// The groups of the main window's buttons; each has a colour of its own.
enum IconGroup
{
    ICON_FILE,
    ICON_EDIT,
    ICON_MODE,
    ICON_DISPLAY,
    ICON_XFORM,
    ICON_CREATE,
    ICON_SURFACE,
    ICON_TEXMAP,
    ICON_MODIFY,
    ICON_ATTR,
    ICON_REPORT
};

/// A 25 x 25 RGBA button icon: a rounded tile of the group's colour with up to
/// three letters; `greyed` gives the inactive variant. The images live until the
/// program ends.
Fl_Image* buttonIcon(const char* letters, IconGroup group, bool greyed);
/// The small cross of the "Close Model" button.
Fl_Image* closeIcon();

} // namespace zelk

#endif
