// -*- c++ -*-
#ifndef ZELK_VIEWPORT_FRAMESLICER
#define ZELK_VIEWPORT_FRAMESLICER 1

#include <osg/ref_ptr>
#include <osgUtil/SceneView>

#include <cstddef>
#include <vector>

/// Draws one culled frame of a scene view in parts ("slices"), one call each, so
/// that the drawing of a large display can be spread over several turns of the
/// event loop. The frame is culled once; every slice draws a run of what the cull
/// put in the render stage, in the order one whole draw would take it, so the runs
/// drawn one after the other give the same picture as the whole draw. The first
/// slice clears and paints the camera's pre-draw (background), the last one the
/// camera's final draw (overlays, capture); depth carries over between slices.
class FrameSlicer
{
public:
    /// Gives the scene view a render stage that can be drawn more than once a cull.
    explicit FrameSlicer(osgUtil::SceneView* view);
    ~FrameSlicer();
    FrameSlicer(const FrameSlicer&) = delete;
    FrameSlicer& operator=(const FrameSlicer&) = delete;

    /// Divides what the last cull put in the stage into slices, when the frame has
    /// more than `wholeFrameLimit` vertices: runs of at most `sliceSize` vertices
    /// (one drawable larger than that is a slice of its own). The number of slices:
    /// 1 (the stage left as the cull made it) when the frame is drawn whole.
    size_t plan(size_t wholeFrameLimit, size_t sliceSize);
    size_t getSliceCount() const { return starts.size(); }
    /// The vertices the planned frame draws.
    size_t getFrameSize() const { return frameSize; }
    /// Draws slice `index` of the plan into the current draw buffer.
    void drawSlice(size_t index);
    /// Forgets the plan; a new cull makes the stage anew.
    void clear();

    /// The vertices a drawable draws: what the slices are measured in.
    static size_t sizeOf(const osg::Drawable* drawable);

    struct Cursor;

private:
    osgUtil::SceneView* view;
    osg::ref_ptr<osgUtil::RenderStage> stage;
    osg::ref_ptr<Cursor> cursor;
    /// The first leaf of each slice, in drawing order.
    std::vector<size_t> starts;
    size_t leafCount = 0;
    size_t frameSize = 0;
};

#endif
