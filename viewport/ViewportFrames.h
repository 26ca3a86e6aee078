// -*- c++ -*-
#ifndef ZELK_VIEWPORT_VIEWPORTFRAMES
#define ZELK_VIEWPORT_VIEWPORTFRAMES 1

#include <osg/FrameStamp>
#include <osg/Matrixd>
#include <osg/ref_ptr>

#include <cstddef>
#include <memory>

class FrameSlicer;
class Viewport;

namespace osgUtil {
class SceneView;
}

/// How a viewport's frames are made and shown: each frame prepared (camera, update,
/// cull, background), then drawn whole, or, for a large display, in slices, one a
/// turn of the event loop into the back buffer, shown once the last is drawn. Also
/// the memory the renderer's first frame of a large display takes.
class ViewportFrames
{
public:
    explicit ViewportFrames(Viewport& view);
    ~ViewportFrames();
    ViewportFrames(const ViewportFrames&) = delete;
    ViewportFrames& operator=(const ViewportFrames&) = delete;

    /// The frames are drawn by `sceneView` (made with the viewport).
    void attach(osgUtil::SceneView* sceneView);
    /// The viewport's `draw`: the whole frame in one go.
    void draw();
    /// The viewport's `flush`: the next slice of the frame under way, or a new frame.
    void flush();
    /// Whether the renderer's functions were looked up in the viewport's context (it drew).
    bool hasDrawn() const { return extensionsReady; }

    osg::FrameStamp* getFrameStamp() const { return frameStamp.get(); }
    unsigned getFramesShown() const { return framesShown; }
    bool isDrawingSlices() const { return sliceCount > 0; }
    size_t getSliceCount() const { return lastSliceCount; }
    size_t getSlicesDrawn() const { return sliceCount > 0 ? nextSlice : 0; }

    // See the viewport's functions of the same names.
    static void setSlicing(size_t wholeFrameLimit, size_t sliceSize);
    static size_t readyMemory(size_t bytes);
    static void releaseMemory();
    static unsigned int preparingNumber();

private:
    /// Everything of a frame before drawing: camera, update, cull, background. False
    /// when there is nothing to draw.
    bool prepare();
    /// Draws the next slice of the frame under way and shows the frame after its last.
    void flushSlice();
    /// Draws and shows the frame in one go; `drawing`: a frame of the scene is drawn
    /// (and counted as shown).
    void flushWhole(bool drawing);
    static void continueSlices(void* frames);
    /// Hands the background the pane's current state before a frame: the camera
    /// draws the gradient before the scene and the capture and overlays after it.
    void updateBackground();

    Viewport& view;
    osg::ref_ptr<osg::FrameStamp> frameStamp;
    bool extensionsReady = false;
    /// Draws large frames in slices (made with the scene view).
    std::unique_ptr<FrameSlicer> slicer;
    /// The frame `flush` has culled for `draw` to draw.
    bool frameCulled = false;
    /// The slices of the frame under way (0: none) and the next one to draw.
    size_t sliceCount = 0;
    size_t nextSlice = 0;
    size_t lastSliceCount = 0;
    /// Whether frames were given up for new ones before their last slice since a
    /// frame was last shown, and when the first of them was.
    bool interrupted = false;
    double interruptedSince = 0.0;
    /// The view the frame under way was culled with.
    osg::Matrixd sliceView;
    osg::Matrixd sliceProjection;
    unsigned framesShown = 0;
};

#endif
