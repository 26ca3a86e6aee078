#include <framework/FittedLabel.h>

#include <FL/Fl.H>
#include <FL/fl_draw.H>

int fittingLabelSize(const Fl_Widget& widget, int room, int preferred)
{
    return fittingTextSize(widget.label(), widget.labelfont(), room, preferred);
}

int fittingTextSize(const char* text, Fl_Font font, int room, int preferred)
{
    if (!text) return preferred;
    int size = preferred;
    for (; size > 8; --size)
    {
        fl_font(font, size);
        if (fl_width(text) <= room) break;
    }
    return size;
}

namespace {

void drawMenuLabel(const Fl_Label* label, int x, int y, int w, int h, Fl_Align align)
{
    fl_font(label->font, label->size);
    fl_color(static_cast<Fl_Color>(label->color));
    fl_draw(label->value, x, y, w, h, align, label->image);
}

void measureMenuLabel(const Fl_Label* label, int& w, int& h)
{
    fl_font(label->font, label->size);
    fl_measure(label->value, w, h);
    // About two blanks: the room a shortcut keeps from the label before it.
    if (label->value && *label->value) w += label->size;
}

} // namespace

void keepShortcutsApart(Fl_Menu_Item* menu)
{
    const auto type = static_cast<Fl_Labeltype>(FL_FREE_LABELTYPE);
    static const bool registered = (Fl::set_labeltype(type, drawMenuLabel, measureMenuLabel), true);
    (void)registered;
    int depth = 0;
    for (Fl_Menu_Item* item = menu; item; ++item)
    {
        if (!item->text)
        {
            if (depth-- == 0) break;
            continue;
        }
        if (item->labeltype() == FL_NORMAL_LABEL) item->labeltype(type);
        if (item->flags & FL_SUBMENU) ++depth;
    }
}

void showTextStart(Fl_Input_& field)
{
    if (Fl::focus() != &field && (field.position() != 0 || field.mark() != 0)) field.position(0, 0);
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
