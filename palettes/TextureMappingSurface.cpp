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

void TextureMappingSurface::dragTo(int sx, int sy)
{
    int ax, ay, aw, ah;
    area(ax, ay, aw, ah);
    points[static_cast<size_t>(dragging)] = toUv(std::clamp(sx, ax, ax + aw), std::clamp(sy, ay, ay + ah));
    if (!fourPoint) points[3] = points[2] - points[1] + points[0];
    // Only the points the drag moves: the others keep the values they were given.
    const double du = 1.0 / aw, dv = 1.0 / ah;
    for (size_t k = 0; k < 4; ++k)
    {
        if (k != static_cast<size_t>(dragging) && (k != 3 || fourPoint)) continue;
        osg::Vec2d& p = points[k];
        if (p.x() < du) p.x() = 0.0;
        else if (p.x() > 1.0 - du) p.x() = 1.0;
        if (p.y() < dv) p.y() = 0.0;
        else if (p.y() > 1.0 - dv) p.y() = 1.0;
    }
}

int TextureMappingSurface::handle(int event)
{
    if (!active_r() || !showPoints) return Fl_Group::handle(event);
    switch (event)
    {
    case FL_PUSH:
        if (Fl::event_button() != FL_LEFT_MOUSE) return Fl_Group::handle(event);
        dragging = -1;
        for (int k = 0; k < 4 && dragging < 0; ++k)
        {
            // Point 4 of a parallelogram follows the others.
            if (k == 3 && !fourPoint) continue;
            int sx, sy;
            toScreen(points[static_cast<size_t>(k)], sx, sy);
            if (std::abs(sx - Fl::event_x()) < GRAB_DISTANCE && std::abs(sy - Fl::event_y()) < GRAB_DISTANCE)
                dragging = k;
        }
        return 1;
    case FL_DRAG:
    case FL_RELEASE:
        if (dragging < 0) return Fl_Group::handle(event);
        dragTo(Fl::event_x(), Fl::event_y());
        redraw();
        if (event == FL_DRAG)
        {
            if (owner) owner->surfacePointsMoving(points);
            return 1;
        }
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
