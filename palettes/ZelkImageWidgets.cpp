#include <palettes/ZelkImageWidgets.h>

#include <FL/Fl.H>
#include <FL/Fl_Image.H>
#include <FL/fl_draw.H>

#include <algorithm>
#include <cmath>

void drawImageCheckerboard(int left, int top, int right, int bottom, int size)
{
    const int cell = static_cast<int>(std::floor(size * 0.125 + 0.5));
    if (cell <= 0) return;
    for (int j = 0; j < 9; ++j)
        for (int i = 0; i < 9; ++i)
        {
            const int x = left + i * cell;
            const int y = top + j * cell;
            if (x >= right || y >= bottom) continue;
            const Fl_Color colour = (i + j) % 2 == 0 ? fl_rgb_color(150, 150, 150) : fl_rgb_color(75, 75, 75);
            fl_draw_box(FL_FLAT_BOX, x, y, std::min(cell, right - x), std::min(cell, bottom - y), colour);
        }
}

void ZelkImageButton::draw()
{
    Fl_Image* picture = image();
    if (!picture)
    {
        Fl_Button::draw();
        return;
    }
    Fl_Boxtype boxType = box();
    if (value()) boxType = down_box() ? down_box() : (boxType > 1 ? static_cast<Fl_Boxtype>(boxType | 1) : boxType);
    draw_box(boxType, value() ? selection_color() : color());
    const int m = (w() - picture->w()) / 2;
    if (picture->d() == 2 || picture->d() == 4)
        drawImageCheckerboard(x() + m, y() + m, x() + w() - m, y() + h() - m, std::max(w(), h()) - 2 * m);
    picture->draw(x() + m, y() + m);
}

void ZelkImageGroup::draw()
{
    Fl_Image* picture = image();
    if (!picture)
    {
        Fl_Group::draw();
        return;
    }
    draw_box(box(), color());
    const int m = Fl::box_dx(box());
    if (picture->d() == 2 || picture->d() == 4)
        drawImageCheckerboard(x() + m, y() + m, x() + w() - m, y() + h() - m, std::max(w(), h()) - 2 * m);
    picture->draw(x() + m, y() + m);
}
