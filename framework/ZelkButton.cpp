#include <framework/ZelkButton.h>

#include <FL/Fl.H>
#include <FL/Fl_Window.H>

ZelkButton::ZelkButton(int x, int y, int w, int h) : Fl_Button(x, y, w, h)
{
    box(normalBox);
    down_box(FL_PLASTIC_THIN_DOWN_BOX);
    clear_visible_focus();
}

void ZelkButton::showNormalBox()
{
    box(normalBox);
    if (normalBox == FL_NO_BOX && window()) window()->redraw();
    else redraw();
}

int ZelkButton::handle(int event)
{
    switch (event)
    {
    case FL_ENTER:
        if (active_r())
        {
            box(hoverBox);
            redraw();
        }
        return 1;
    case FL_LEAVE:
        showNormalBox();
        return 1;
    case FL_MOVE:
    {
        const bool over = Fl::belowmouse() == this;
        if (active_r() && over)
        {
            if (!hovering)
            {
                hovering = true;
                box(hoverBox);
                redraw();
            }
        }
        else if (hovering)
        {
            hovering = false;
            box(normalBox);
            redraw();
        }
        return 1;
    }
    case FL_SHORTCUT:
    {
        // A radio tool that is already on ignores its own key: pressing it again
        // would run its callback a second time.
        if (type() == FL_RADIO_BUTTON && value())
        {
            const bool own = shortcut() ? Fl::test_shortcut(shortcut()) != 0 : test_shortcut() != 0;
            if (own) return 1;
        }
        return Fl_Button::handle(event);
    }
    case FL_DEACTIVATE:
        showNormalBox();
        return Fl_Button::handle(event);
    default: return Fl_Button::handle(event);
    }
}
