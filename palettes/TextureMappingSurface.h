// -*- c++ -*-
#ifndef ZELK_PALETTES_TEXTUREMAPPINGSURFACE
#define ZELK_PALETTES_TEXTUREMAPPINGSURFACE 1

#include <FL/Fl_Group.H>

#include <osg/Vec2d>

#include <array>

class Fl_Image;
class Fl_RGB_Image;
namespace osg {
class Image;
}

/// What a surface tells the window whose texture coordinates it shows: a point was
/// dragged to new coordinates.
class TextureMappingSurfaceOwner
{
public:
    virtual ~TextureMappingSurfaceOwner();
    /// While a point is dragged: `points` are all four coordinates where the drag has
    /// them now (the owner's fields follow them; nothing is applied yet).
    virtual void surfacePointsMoving(const std::array<osg::Vec2d, 4>& points) = 0;
    /// `points` are all four coordinates after the drag of point `dragged` (1-4).
    virtual void surfacePointsDragged(const std::array<osg::Vec2d, 4>& points, int dragged) = 0;
};

/// A texture image with the four texture coordinates of a mapping drawn over it as
/// coloured dots (0-1 over the image, v pointing up) that the user can drag.
class TextureMappingSurface : public Fl_Group
{
public:
    TextureMappingSurface(int x, int y, int w, int h, const char* label = nullptr);
    ~TextureMappingSurface() override;

    /// Places point `k` (1-4); others are ignored.
    void setPoint(const int& k, const osg::Vec2d& uv);
    const std::array<osg::Vec2d, 4>& getPoints() const { return points; }
    /// The image drawn under the points (owned by the caller; null: none).
    void setImage(Fl_Image* made) { shown = made; }
    Fl_Image* getImage() const { return shown; }
    void setShowPoints(bool on) { showPoints = on; }
    bool getShowPoints() const { return showPoints; }
    /// Off: dragging one of the first three points makes point 4 the parallelogram's
    /// fourth corner (point 3 - point 2 + point 1).
    void setFourPoint(bool on) { fourPoint = on; }
    bool isFourPoint() const { return fourPoint; }
    void setOwner(TextureMappingSurfaceOwner* o) { owner = o; }

    /// The screen position of a texture coordinate, and back.
    void toScreen(const osg::Vec2d& uv, int& sx, int& sy) const;
    osg::Vec2d toUv(int sx, int sy) const;

    void draw() override;
    int handle(int event) override;

    /// The point colours (FLTK colour indices): red, green, blue, magenta.
    static const int POINT_COLORS[4];

private:
    /// The area the image (or the coordinates 0-1) occupy.
    void area(int& ax, int& ay, int& aw, int& ah) const;
    /// The grabbed point follows the pointer, held on the image (point 4 too, when it
    /// is the parallelogram's corner): coordinates within one texel of an edge become
    /// that edge's 0 or 1.
    void dragTo(int sx, int sy);

    std::array<osg::Vec2d, 4> points;
    Fl_Image* shown = nullptr;
    bool showPoints = false;
    bool fourPoint = false;
    TextureMappingSurfaceOwner* owner = nullptr;
    /// The point being dragged (0-3), -1 when none: the first whose position is less
    /// than this many pixels from the press across and down.
    static const int GRAB_DISTANCE = 6;
    int dragging = -1;
};

/// A new preview of an image (owned by the caller): at its own size for `size` 0,
/// else scaled so that its larger side is `size` (a small texture is enlarged, so
/// that its points can be dragged in a preview); null for an image it cannot read.
Fl_RGB_Image* makeTexturePreview(const osg::Image* image, int size);

#endif
