// The 25 x 25 icons of the hierarchy pane's buttons, drawn as RGBA pixels.

#include <tree/TreeIcons.h>

#include <algorithm>
#include <cmath>

namespace {

const int SIZE = 25;

struct Canvas
{
    std::vector<unsigned char> pixels = std::vector<unsigned char>(SIZE * SIZE * 4, 0);

    void set(int x, int y, unsigned char grey)
    {
        if (x < 0 || y < 0 || x >= SIZE || y >= SIZE) return;
        unsigned char* p = &pixels[static_cast<size_t>((y * SIZE + x) * 4)];
        p[0] = p[1] = p[2] = grey;
        p[3] = 255;
    }
    /// A line of the given half width from (x0, y0) to (x1, y1).
    void line(double x0, double y0, double x1, double y1, double halfWidth = 1.0)
    {
        const double dx = x1 - x0, dy = y1 - y0, length2 = dx * dx + dy * dy;
        for (int y = 0; y < SIZE; ++y)
            for (int x = 0; x < SIZE; ++x)
            {
                const double t = length2 > 0 ? std::clamp(((x - x0) * dx + (y - y0) * dy) / length2, 0.0, 1.0) : 0;
                const double ex = x0 + t * dx - x, ey = y0 + t * dy - y;
                if (ex * ex + ey * ey <= halfWidth * halfWidth) set(x, y, 30);
            }
    }
    /// A filled triangle.
    void triangle(double ax, double ay, double bx, double by, double cx, double cy)
    {
        auto side = [](double px, double py, double qx, double qy, double x, double y) {
            return (qx - px) * (y - py) - (qy - py) * (x - px);
        };
        for (int y = 0; y < SIZE; ++y)
            for (int x = 0; x < SIZE; ++x)
            {
                const double s1 = side(ax, ay, bx, by, x, y), s2 = side(bx, by, cx, cy, x, y),
                             s3 = side(cx, cy, ax, ay, x, y);
                if ((s1 >= 0 && s2 >= 0 && s3 >= 0) || (s1 <= 0 && s2 <= 0 && s3 <= 0)) set(x, y, 30);
            }
    }
    void dottedBox()
    {
        for (int i = 2; i <= 22; i += 2)
        {
            set(i, 2, 60), set(i, 22, 60), set(2, i, 60), set(22, i, 60);
        }
    }
    void chevron(double tipX, bool left)
    {
        const double back = left ? tipX + 6 : tipX - 6;
        line(back, 6, tipX, 12);
        line(tipX, 12, back, 18);
    }
};

} // namespace

std::vector<unsigned char> treeIconPixels(TreeIcon icon)
{
    Canvas c;
    switch (icon)
    {
    case TreeIcon::ArrowUp:
        c.triangle(12, 4, 5, 12, 19, 12);
        c.line(12, 12, 12, 20, 1.5);
        break;
    case TreeIcon::ArrowDown:
        c.triangle(12, 20, 5, 12, 19, 12);
        c.line(12, 4, 12, 12, 1.5);
        break;
    case TreeIcon::ChevronLeft: c.chevron(9, true); break;
    case TreeIcon::ChevronRight: c.chevron(15, false); break;
    case TreeIcon::DoubleChevronLeft:
        c.chevron(5, true);
        c.chevron(12, true);
        break;
    case TreeIcon::DoubleChevronRight:
        c.chevron(12, false);
        c.chevron(19, false);
        break;
    case TreeIcon::BoxArrowUp:
        c.dottedBox();
        c.triangle(12, 6, 7, 12, 17, 12);
        c.line(12, 12, 12, 18, 1.0);
        break;
    case TreeIcon::BoxArrowDown:
        c.dottedBox();
        c.triangle(12, 18, 7, 12, 17, 12);
        c.line(12, 6, 12, 12, 1.0);
        break;
    case TreeIcon::BoxCrossingArrows:
        c.dottedBox();
        c.line(7, 17, 17, 7, 0.8);
        c.triangle(17, 6, 13, 7, 17, 11);
        c.line(7, 7, 17, 17, 0.8);
        c.triangle(7, 6, 11, 7, 7, 11);
        break;
    case TreeIcon::LetterZ:
        c.line(7, 6, 17, 6);
        c.line(17, 6, 7, 18);
        c.line(7, 18, 17, 18);
        break;
    }
    return std::move(c.pixels);
}
