#include <framework/FittedLabel.h>

#include <FL/Fl.H>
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

namespace {

/// The width the toolkit gives a row of tabs: each page's label and twelve pixels.
int tabRowWidth(const Fl_Tabs& tabs, int size)
{
    int row = Fl::box_dx(tabs.box());
    for (int i = 0; i < tabs.children(); ++i)
    {
        const Fl_Widget* page = tabs.child(i);
        fl_font(page->labelfont(), size);
        row += (page->label() ? static_cast<int>(fl_width(page->label()) + 0.5) : 0) + 12;
    }
    return row;
}

} // namespace

int fittingTabLabelSize(const Fl_Tabs& tabs, int preferred)
{
    int size = preferred;
    for (; size > 8; --size)
        if (tabRowWidth(tabs, size) <= tabs.w()) break;
    return size;
}

void FittedTabs::draw()
{
    if (!fitted && children() > 0)
    {
        const int size = fittingTabLabelSize(*this, child(0)->labelsize());
        for (int i = 0; i < children(); ++i)
            if (child(i)->labelsize() > size) child(i)->labelsize(size);
    }
    fitted = true;
    Fl_Tabs::draw();
}

void LabelFittingWindow::draw()
{
    if (!fitted)
        for (const auto& entry : labels)
            entry.first->labelsize(fittingLabelSize(*entry.first, entry.second, entry.first->labelsize()));
    fitted = true;
    Fl_Double_Window::draw();
}

void fitLabelInWindow(Fl_Widget* widget, int room)
{
    if (auto* window = dynamic_cast<LabelFittingWindow*>(widget ? widget->window() : nullptr))
        window->fitLabel(widget, room);
}
