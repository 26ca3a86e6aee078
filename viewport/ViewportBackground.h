// -*- c++ -*-
#ifndef ZELK_VIEWPORT_VIEWPORTBACKGROUND
#define ZELK_VIEWPORT_VIEWPORTBACKGROUND 1

#include <viewport/ScreenCapture.h>

#include <osg/Camera>
#include <osg/Vec3f>
#include <osg/Vec4f>
#include <osg/Viewport>

#include <cstdint>
#include <functional>

/// What a viewport paints around its scene in window pixels, outside the display
/// graph: a vertical colour gradient as background before the scene, and after it
/// an optional screen capture, then the rubber band, the pivot marker, the current
/// tool's overlay, the frame, the active-pane frame, the orientation axes, the
/// projection letter and the grid icon.
///
/// The pane keeps the members up to date and has its camera call the two draw
/// operations (`install`); the camera clears only the depth buffer, so the
/// gradient is the background.
class ViewportBackground
{
public:
    ViewportBackground();

    /// Paints the gradient over the whole viewport.
    void drawBackground(osg::RenderInfo& renderInfo, const osg::Viewport& viewport) const;
    /// Captures when asked, then paints the overlays. `camera` (may be null) places
    /// the pivot marker and turns the orientation axes; without it neither is drawn.
    void drawOverlays(osg::RenderInfo& renderInfo, const osg::Viewport& viewport, const osg::Camera* camera);

    /// Has `camera` paint the gradient before its scene and the overlays after it,
    /// at the size of its viewport; the camera then clears only depth. The
    /// background must outlive the camera's use of it.
    void install(osg::Camera* camera);
    /// Takes the callbacks of `install` off the camera.
    static void uninstall(osg::Camera* camera);

    osg::Vec3f backgroundTop;
    osg::Vec3f backgroundBottom;
    /// Corners of the box selection in window pixels (y upward), or null.
    const float* rubberStart = nullptr;
    const float* rubberEnd = nullptr;
    bool active = false;
    /// 0 top left, 1 top right, 2 bottom left, 3 bottom right, 4 none; any other
    /// value draws at the top left.
    int32_t axesPosition = 0;
    bool showProjectionIcon = false;
    bool orthographic = false;
    bool gridShown = false;
    osg::Vec4f gridColor{0.3f, 0.3f, 0.3f, 1.0f};
    osg::Vec4f gridAxisColor{0.8f, 0.8f, 0.8f, 1.0f};
    /// Whether the selection shows its pivot, and where (world coordinates).
    bool pivotShown = false;
    osg::Vec3f pivot;
    /// The current tool's own overlay, drawn with depth testing on; may be empty.
    std::function<void(osg::RenderInfo&)> toolOverlay;
    ScreenCapture capture;

    /// The glyphs, RGBA rows from the bottom: 13 x 13 pivot marker, 8 x 8 letters.
    enum Glyph
    {
        PIVOT_MARKER,
        LABEL_X,
        LABEL_Y,
        LABEL_Z,
        LETTER_P,
        LETTER_O
    };
    static const unsigned char* glyph(Glyph which, int* size);

    /// Where the orientation axes stand in a window of that size.
    static osg::Vec3f axesOrigin(int position, int width, int height);

private:
    void drawAxes(int width, int height, const osg::Camera& camera) const;
    void drawGridIcon(int height) const;
};

#endif
