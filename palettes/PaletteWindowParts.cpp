#include <palettes/PaletteWindowParts.h>

#include <FL/Fl_Group.H>
#include <FL/Fl_Menu_Bar.H>

namespace palettewindow {

Fl_Menu_Item* makeMenuStrip(int width, const Fl_Menu_Item* menu, bool stretch, Fl_Group*& group, Fl_Menu_Bar*& bar)
{
    group = new Fl_Group(-5, -5, width + 10, 28);
    group->box(FL_PLASTIC_UP_BOX);
    bar = new Fl_Menu_Bar(0, 0, width, 23);
    bar->box(FL_NO_BOX);
    bar->labelsize(11);
    bar->textsize(11);
    bar->copy(menu);
    if (stretch)
    {
        Fl_Group* rest = new Fl_Group(width, 0, 0, 23);
        rest->end();
        group->resizable(rest);
    }
    group->end();
    return const_cast<Fl_Menu_Item*>(bar->menu());
}

} // namespace palettewindow
