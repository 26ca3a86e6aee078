// -*- c++ -*-
// Whether the labels of a window can be read: each label measured in its own font
// where the toolkit draws it, against the room its widget gives it, the window's
// edges, the other widgets and the other labels. Needs the display's fonts.
#ifndef ZELK_TESTS_LABELFIT
#define ZELK_TESTS_LABELFIT 1

#include <FL/Fl.H>
#include <FL/Fl_Group.H>
#include <FL/Fl_Input_.H>
#include <FL/Fl_Light_Button.H>
#include <FL/Fl_Tabs.H>
#include <FL/Fl_Value_Input.H>
#include <FL/Fl_Window.H>
#include <FL/fl_draw.H>

#include <algorithm>
#include <cstdlib>
#include <sstream>
#include <string>
#include <vector>

namespace zelktest {

struct LabelRect
{
    int x = 0, y = 0, w = 0, h = 0;
    /// Closer than `gap` pixels side by side while sharing more than `gap` rows: text
    /// rectangles hold the font's leading above and below the letters.
    bool crowds(const LabelRect& o, int gap) const
    {
        return std::min(x + w, o.x + o.w) - std::max(x, o.x) > -gap &&
               std::min(y + h, o.y + o.h) - std::max(y, o.y) > gap;
    }
};

/// A widget of the window with where it sits in window coordinates and in which
/// page of which tab set, so that widgets of different pages are not compared.
struct PlacedWidget
{
    Fl_Widget* widget = nullptr;
    LabelRect box;
    std::vector<std::pair<const Fl_Tabs*, int>> pages;
};

inline std::string describe(const Fl_Widget* w)
{
    std::ostringstream s;
    s << '"' << (w->label() ? w->label() : "") << "\" (" << w->x() << ", " << w->y() << ", " << w->w() << " x "
      << w->h() << ")";
    return s.str();
}

/// Positions are window coordinates: every group below the window shares them.
inline void collectWidgets(Fl_Group* group, std::vector<std::pair<const Fl_Tabs*, int>> pages,
                           std::vector<PlacedWidget>& out)
{
    const auto* tabs = dynamic_cast<const Fl_Tabs*>(group);
    for (int i = 0; i < group->children(); ++i)
    {
        Fl_Widget* child = group->child(i);
        std::vector<std::pair<const Fl_Tabs*, int>> childPages = pages;
        if (tabs) childPages.emplace_back(tabs, i);
        // A hidden widget shows nothing, unless it is a page its tab set may show.
        else if (!child->visible()) continue;
        if (child->as_window()) continue; // a window of its own draws elsewhere
        out.push_back({child, {child->x(), child->y(), child->w(), child->h()}, childPages});
        if (Fl_Group* inner = child->as_group()) collectWidgets(inner, childPages, out);
    }
}

inline bool samePageContext(const PlacedWidget& a, const PlacedWidget& b)
{
    for (const auto& pa : a.pages)
        for (const auto& pb : b.pages)
            if (pa.first == pb.first && pa.second != pb.second) return false;
    return true;
}

inline bool isAncestor(const Fl_Widget* maybeParent, const Fl_Widget* w)
{
    for (const Fl_Widget* p = w->parent(); p; p = p->parent())
        if (p == maybeParent) return true;
    return false;
}

/// Where the toolkit draws the label of `w`, and the room it has there; false for
/// a widget without a visible text label.
inline bool labelPlace(Fl_Widget* w, LabelRect& text, int& room)
{
    if (!w->label() || !*w->label() || w->labeltype() == FL_NO_LABEL || w->image()) return false;
    if (w->as_window()) return false; // the title is the window manager's
    if (dynamic_cast<const Fl_Tabs*>(w->parent())) return false; // a page's label is its tab
    int tw = 0, th = 0;
    w->measure_label(tw, th);
    const Fl_Align a = w->align();
    const bool inside = (a & FL_ALIGN_INSIDE) || !(a & 15);
    if (inside)
    {
        int x = w->x() + Fl::box_dx(w->box());
        int area = w->w() - Fl::box_dw(w->box());
        // Drawn over the frame at worst, never past the widget.
        room = w->w();
        if (dynamic_cast<const Fl_Light_Button*>(w))
        {
            // The check box or light takes the label size and two margins at the left;
            // the toolkit draws the text on past the widget's right edge, so only the
            // neighbours and the frame around it limit it.
            const int dx = Fl::box_dx(w->box()) + 2;
            x = w->x() + w->labelsize() + 2 * dx;
            area = w->w() - w->labelsize() - 2 * dx;
            room = tw;
        }
        else if (area > 11 && (a & (FL_ALIGN_LEFT | FL_ALIGN_RIGHT)))
        {
            x += 3;
            area -= 6;
            room = w->w() - 3;
        }
        // A widget that draws no box of its own only carries its label, which may run
        // on past it as far as its neighbours and frame allow.
        if (w->box() == FL_NO_BOX && !w->as_group()) room = tw;
        int left = x;
        if (a & FL_ALIGN_RIGHT) left = x + area - tw;
        else if (!(a & FL_ALIGN_LEFT)) left = x + (area - tw) / 2;
        int top = w->y() + (w->h() - th) / 2;
        if (a & FL_ALIGN_TOP) top = w->y() + Fl::box_dy(w->box());
        else if (a & FL_ALIGN_BOTTOM) top = w->y() + w->h() - Fl::box_dy(w->box()) - th;
        text = {left, top, tw, th};
        return true;
    }
    // Outside: as the enclosing group draws it, beside the widget.
    Fl_Group* parent = w->parent();
    const int wx = parent && !parent->as_window() ? parent->x() : 0;
    if (a & FL_ALIGN_TOP)
    {
        int left = w->x() + (w->w() - tw) / 2;
        if (a & FL_ALIGN_LEFT) left = w->x();
        else if (a & FL_ALIGN_RIGHT) left = w->x() + w->w() - tw;
        // A label above or below its field may be wider than the field.
        text = {left, w->y() - th, tw, th};
        room = tw;
        return true;
    }
    if (a & FL_ALIGN_BOTTOM)
    {
        int left = w->x() + (w->w() - tw) / 2;
        if (a & FL_ALIGN_LEFT) left = w->x();
        else if (a & FL_ALIGN_RIGHT) left = w->x() + w->w() - tw;
        text = {left, w->y() + w->h(), tw, th};
        room = tw;
        return true;
    }
    if (a & FL_ALIGN_LEFT)
    {
        text = {w->x() - 3 - tw, w->y() + (w->h() - th) / 2, tw, th};
        room = w->x() - 3 - wx;
        return true;
    }
    text = {w->x() + w->w() + 3, w->y() + (w->h() - th) / 2, tw, th};
    room = tw;
    return true;
}

/// The innermost container of `w` that draws a box or frame of its own (the
/// window at last): its label must stay inside that box's border.
inline Fl_Group* framingContainer(const Fl_Widget* w)
{
    for (Fl_Group* p = w->parent(); p; p = p->parent())
        if (p->as_window() || (p->box() != FL_NO_BOX && p->box() != FL_FLAT_BOX && !dynamic_cast<Fl_Tabs*>(p)))
            return p;
    return nullptr;
}

/// Every label of `window` that is cut off or runs into another widget, a frame or
/// another label, one line each; empty when all can be read. Tabs whose labels do
/// not fit their row are reported too. `gap`: the pixels a label keeps from them.
inline std::vector<std::string> labelProblems(Fl_Window* window, int gap = 2)
{
    std::vector<std::string> problems;
    std::vector<PlacedWidget> widgets;
    collectWidgets(window, {}, widgets);
    struct Label
    {
        const PlacedWidget* owner;
        LabelRect text;
    };
    std::vector<Label> labels;
    for (const PlacedWidget& p : widgets)
    {
        if (const auto* tabs = dynamic_cast<const Fl_Tabs*>(p.widget))
        {
            // The tab set gives each page its label's width and twelve pixels more.
            int row = Fl::box_dx(tabs->box());
            std::string names;
            for (int i = 0; i < tabs->children(); ++i)
            {
                int tw = 0, th = 0;
                tabs->child(i)->measure_label(tw, th);
                row += tw + 12;
                names += std::string(names.empty() ? "" : ", ") + (tabs->child(i)->label() ? tabs->child(i)->label() : "");
            }
            if (row > tabs->w())
                problems.push_back("tabs " + names + " need " + std::to_string(row) + " pixels, have " +
                                   std::to_string(tabs->w()));
        }
        LabelRect text;
        int room = 0;
        if (!labelPlace(p.widget, text, room)) continue;
        if (text.w > room)
            problems.push_back("label " + describe(p.widget) + " is " + std::to_string(text.w) + " wide, room " +
                               std::to_string(room));
        const bool withinOwnBox = text.x >= p.box.x && text.x + text.w <= p.box.x + p.box.w &&
                                  text.y >= p.box.y && text.y + text.h <= p.box.y + p.box.h;
        Fl_Group* frame = withinOwnBox ? nullptr : framingContainer(p.widget);
        if (frame)
        {
            const int fx = frame->as_window() ? 0 : frame->x() + Fl::box_dx(frame->box());
            const int fw = frame->as_window() ? frame->w() : frame->w() - Fl::box_dw(frame->box());
            if (text.x < fx + gap / 2 || text.x + text.w > fx + fw - gap / 2)
                problems.push_back("label " + describe(p.widget) + " runs out of " + describe(frame));
        }
        labels.push_back({&p, text});
    }
    for (const Label& l : labels)
    {
        for (const PlacedWidget& other : widgets)
        {
            // The label's containers hold it; a group's own children do not.
            if (other.widget == l.owner->widget || isAncestor(other.widget, l.owner->widget) ||
                !samePageContext(*l.owner, other))
                continue;
            // Groups that only lay out or fill a background draw nothing a label could run into.
            if (other.widget->as_group() && (other.widget->box() == FL_NO_BOX || other.widget->box() == FL_FLAT_BOX))
                continue;
            if (dynamic_cast<const Fl_Tabs*>(other.widget)) continue;
            if (l.text.crowds(other.box, gap))
                problems.push_back("label " + describe(l.owner->widget) + " runs into " + describe(other.widget));
        }
        for (const Label& m : labels)
            if (&m < &l && samePageContext(*l.owner, *m.owner) && l.text.crowds(m.text, gap))
                problems.push_back("label " + describe(l.owner->widget) + " overlaps label " +
                                   describe(m.owner->widget));
    }
    return problems;
}

/// How far the field's text is scrolled to the left as last drawn (the toolkit keeps
/// it to itself).
inline int textScroll(const Fl_Input_& field)
{
    struct Peek : Fl_Input_
    {
        using Fl_Input_::xscroll;
    };
    int (Fl_Input_::*scroll)() const = &Peek::xscroll;
    return (field.*scroll)();
}

/// Whether the field's text fits its width at the size it is drawn.
inline bool textFits(Fl_Input_& field, const Fl_Widget& owner)
{
    fl_font(field.textfont(), field.textsize());
    return fl_width(field.value()) <= owner.w() - Fl::box_dw(owner.box()) - 2;
}

/// Gives every editable number field of `window` (nested windows included) the value
/// `value` and draws: the number fields, read-only ones included, that do not show
/// their number from its start, or cut it where a smaller size would show it whole.
inline std::vector<std::string> numberFieldProblems(Fl_Window* window, double value = -123456789.125)
{
    std::vector<std::pair<Fl_Input_*, Fl_Widget*>> fields; // the text field and its widget
    std::vector<Fl_Widget*> pending(1, window);
    while (!pending.empty())
    {
        Fl_Widget* w = pending.back();
        pending.pop_back();
        if (!w->visible()) continue;
        auto* field = dynamic_cast<Fl_Input_*>(w);
        if (auto* number = dynamic_cast<Fl_Value_Input*>(w))
        {
            number->range(-1e12, 1e12);
            number->value(value);
            fields.emplace_back(&number->input, number);
        }
        else if (field && field->readonly())
            fields.emplace_back(field, field);
        else if (field && (field->input_type() == FL_FLOAT_INPUT || field->input_type() == FL_INT_INPUT))
        {
            std::ostringstream text;
            text.precision(12);
            text << value;
            field->value(text.str().c_str());
            fields.emplace_back(field, field);
        }
        else if (Fl_Group* group = w->as_group())
            for (int i = 0; i < group->children(); ++i) pending.push_back(group->child(i));
    }
    window->redraw();
    Fl::flush();
    std::vector<std::string> problems;
    for (const auto& [field, owner] : fields)
    {
        char* end = nullptr;
        std::strtod(field->value(), &end);
        if (!*field->value() || *end) continue; // not a number
        const std::string shown = " \"" + std::string(field->value()) + "\"";
        if (textScroll(*field) != 0)
            problems.push_back("field " + describe(owner) + shown + " scrolled by " + std::to_string(textScroll(*field)));
        else if (!textFits(*field, *owner) && field->textsize() > 8)
            problems.push_back("field " + describe(owner) + shown + " cut at size " + std::to_string(field->textsize()));
    }
    return problems;
}

} // namespace zelktest

#endif
