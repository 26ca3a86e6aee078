// The texture image with a mapping's four texture coordinates, dragged by the user.
#include <palettes/TextureMappingSurface.h>

#include <FL/Fl.H>
#include <FL/Fl_Image.H>
#include <FL/fl_draw.H>

#include <osg/Image>

#include <algorithm>
#include <cmath>

TextureMappingSurfaceOwner::~TextureMappingSurfaceOwner() = default;

const int TextureMappingSurface::POINT_COLORS[4] = {FL_RED, FL_GREEN, FL_BLUE, FL_MAGENTA};

TextureMappingSurface::TextureMappingSurface(int x, int y, int w, int h, const char* label)
    : Fl_Group(x, y, w, h, label),
      points{{osg::Vec2d(0, 0), osg::Vec2d(1, 0), osg::Vec2d(1, 1), osg::Vec2d(0, 1)}}
{
    box(FL_BORDER_BOX);
    end();
}

TextureMappingSurface::~TextureMappingSurface() = default;

void TextureMappingSurface::setPoint(const int& k, const osg::Vec2d& uv)
{
    if (k < 1 || k > 4) return;
    points[static_cast<size_t>(k - 1)] = uv;
}

void TextureMappingSurface::area(int& ax, int& ay, int& aw, int& ah) const
{
    if (shown && shown->w() > 0 && shown->h() > 0)
    {
        aw = shown->w();
        ah = shown->h();
        ax = x() + (w() - aw) / 2;
        ay = y() + (h() - ah) / 2;
        return;
    }
    // Without an image the coordinates 0-1 span the inside with a margin for the dots.
    ax = x() + 8;
    ay = y() + 8;
    aw = std::max(1, w() - 16);
    ah = std::max(1, h() - 16);
}

void TextureMappingSurface::toScreen(const osg::Vec2d& uv, int& sx, int& sy) const
{
    int ax, ay, aw, ah;
    area(ax, ay, aw, ah);
    const double fx = ax + uv.x() * aw, fy = ay + (1.0 - uv.y()) * ah;
    // Far-off coordinates are drawn at the edge of what fits an int.
    sx = static_cast<int>(std::max(-1e6, std::min(1e6, fx)));
    sy = static_cast<int>(std::max(-1e6, std::min(1e6, fy)));
}

osg::Vec2d TextureMappingSurface::toUv(int sx, int sy) const
{
    int ax, ay, aw, ah;
    area(ax, ay, aw, ah);
    return osg::Vec2d(double(sx - ax) / aw, 1.0 - double(sy - ay) / ah);
}

void TextureMappingSurface::draw()
{
    draw_box();
    fl_push_clip(x() + 1, y() + 1, w() - 2, h() - 2);
    int ax, ay, aw, ah;
    area(ax, ay, aw, ah);
    if (shown) shown->draw(ax, ay);
    if (showPoints)
    {
        int sx[4], sy[4];
        for (int k = 0; k < 4; ++k) toScreen(points[static_cast<size_t>(k)], sx[k], sy[k]);
        fl_color(FL_WHITE);
        fl_line_style(FL_DASH, 1);
        for (int k = 0; k < 4; ++k) fl_line(sx[k], sy[k], sx[(k + 1) % 4], sy[(k + 1) % 4]);
        fl_line_style(0);
        for (int k = 0; k < 4; ++k)
        {
            fl_color(FL_BLACK);
            fl_rectf(sx[k] - 4, sy[k] - 4, 9, 9);
            fl_color(static_cast<Fl_Color>(POINT_COLORS[k]));
            fl_rectf(sx[k] - 3, sy[k] - 3, 7, 7);
        }
    }
    fl_pop_clip();
    draw_children();
}

int TextureMappingSurface::handle(int event)
{
    if (!active_r() || !showPoints) return Fl_Group::handle(event);
    switch (event)
    {
    case FL_PUSH:
    {
        dragging = -1;
        int best = 7 * 7;
        for (int k = 0; k < 4; ++k)
        {
            // Point 4 of a parallelogram follows the others.
            if (k == 3 && !fourPoint) continue;
            int sx, sy;
            toScreen(points[static_cast<size_t>(k)], sx, sy);
            const int d = (sx - Fl::event_x()) * (sx - Fl::event_x()) + (sy - Fl::event_y()) * (sy - Fl::event_y());
            if (d <= best)
            {
                best = d;
                dragging = k;
            }
        }
        return dragging >= 0 ? 1 : Fl_Group::handle(event);
    }
    case FL_DRAG:
    case FL_RELEASE:
        if (dragging < 0) return Fl_Group::handle(event);
        points[static_cast<size_t>(dragging)] = toUv(Fl::event_x(), Fl::event_y());
        if (!fourPoint) points[3] = points[2] - points[1] + points[0];
        redraw();
        if (event == FL_RELEASE)
        {
            const int dragged = dragging + 1;
            dragging = -1;
            if (owner) owner->surfacePointsDragged(points, dragged);
        }
        return 1;
    default: return Fl_Group::handle(event);
    }
}

Fl_RGB_Image* makeTexturePreview(const osg::Image* image, int size)
{
    if (!image || !image->data() || image->isCompressed() || image->s() <= 0 || image->t() <= 0) return nullptr;
    const int width = image->s(), height = image->t();
    int w = width, h = height;
    if (size > 0)
    {
        if (width >= height)
        {
            w = size;
            h = std::max(1, height * size / width);
        }
        else
        {
            h = size;
            w = std::max(1, width * size / height);
        }
    }
    uchar* pixels = new uchar[size_t(w) * size_t(h) * 3];
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x)
        {
            // OpenGL images start at the bottom row.
            const osg::Vec4 c = image->getColor(static_cast<unsigned>(x * width / w),
                                                static_cast<unsigned>((h - 1 - y) * height / h));
            uchar* out = pixels + (size_t(y) * size_t(w) + size_t(x)) * 3;
            for (int k = 0; k < 3; ++k)
                out[k] = static_cast<uchar>(std::max(0.0f, std::min(1.0f, c[k])) * 255.0f + 0.5f);
        }
    Fl_RGB_Image* preview = new Fl_RGB_Image(pixels, w, h, 3);
    preview->alloc_array = 1;
    return preview;
}
