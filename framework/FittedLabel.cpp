#include <framework/FittedLabel.h>

#include <FL/fl_draw.H>

int fittingLabelSize(const Fl_Widget& widget, int room, int preferred)
{
    if (!widget.label()) return preferred;
    int size = preferred;
    for (; size > 8; --size)
    {
        fl_font(widget.labelfont(), size);
        if (fl_width(widget.label()) <= room) break;
    }
    return size;
}
