#include <viewport/FrameSlicer.h>

#include <osg/Camera>
#include <osg/Geometry>
#include <osg/State>
#include <osgUtil/RenderBin>
#include <osgUtil/RenderLeaf>
#include <osgUtil/RenderStage>
#include <osgUtil/StateGraph>

#include <algorithm>
#include <functional>

/// Where the drawing of a slice stands: the leaves are numbered in drawing order.
struct FrameSlicer::Cursor : public osg::Referenced
{
    size_t next = 0;
    size_t from = 0;
    size_t to = 0;
};

namespace {

/// A render stage that draws again what one cull put in it (the stage draws once a
/// cull otherwise).
class SlicedRenderStage : public osgUtil::RenderStage
{
public:
    void allowDrawAgain() { _stageDrawnThisFrame = false; }

protected:
    ~SlicedRenderStage() override = default;
};

/// Walks `bin` in the order of osgUtil::RenderBin::drawImplementation: `subBin` for
/// each bin below it numbered below zero, `leaf` for each of its own leaves (fine
/// grained, then by state), then `subBin` for the other bins.
template <class SubBin, class Leaf>
void inDrawingOrder(osgUtil::RenderBin* bin, SubBin&& subBin, Leaf&& leaf)
{
    auto& bins = bin->getRenderBinList();
    auto it = bins.begin();
    for (; it != bins.end() && it->first < 0; ++it) subBin(it->second.get());
    for (osgUtil::RenderLeaf* l : bin->getRenderLeafList()) leaf(l);
    for (osgUtil::StateGraph* graph : bin->getStateGraphList())
        for (const auto& l : graph->_leaves) leaf(l.get());
    for (; it != bins.end(); ++it) subBin(it->second.get());
}

/// Calls `leaf` for every leaf of `bin` and `enter` for every bin below it, in the
/// order one whole draw takes them.
void forEachSliceLeaf(osgUtil::RenderBin* bin, const std::function<void(osgUtil::RenderLeaf*)>& leaf,
                      const std::function<void(osgUtil::RenderBin*)>& enter)
{
    inDrawingOrder(
        bin,
        [&](osgUtil::RenderBin* below) {
            enter(below);
            forEachSliceLeaf(below, leaf, enter);
        },
        leaf);
}

/// Draws a bin as osgUtil::RenderBin::drawImplementation does, but only the leaves
/// of the cursor's slice; a bin with none of them is passed over whole.
class SliceBinDraw : public osgUtil::RenderBin::DrawCallback
{
public:
    SliceBinDraw(FrameSlicer::Cursor* cursor, size_t leaves) : cursor(cursor), leaves(leaves) {}

    void drawImplementation(osgUtil::RenderBin* bin, osg::RenderInfo& renderInfo,
                            osgUtil::RenderLeaf*& previous) override
    {
        FrameSlicer::Cursor& at = *cursor;
        if (at.next >= at.to || at.next + leaves <= at.from)
        {
            at.next += leaves;
            return;
        }
        osg::State& state = *renderInfo.getState();
        unsigned numToPop = previous ? static_cast<unsigned>(osgUtil::StateGraph::numToPop(previous->_parent)) : 0u;
        if (numToPop > 1) --numToPop;
        const unsigned insertAt = state.getStateSetStackSize() - numToPop;
        if (bin->getStateSet()) state.insertStateSet(insertAt, bin->getStateSet());

        auto render = [&](osgUtil::RenderLeaf* leaf) {
            if (at.next >= at.from && at.next < at.to)
            {
                leaf->render(renderInfo, previous);
                previous = leaf;
            }
            ++at.next;
        };
        inDrawingOrder(bin, [&](osgUtil::RenderBin* below) { below->draw(renderInfo, previous); }, render);

        if (bin->getStateSet()) state.removeStateSet(insertAt);
    }

private:
    ~SliceBinDraw() override = default;
    FrameSlicer::Cursor* cursor;
    size_t leaves;
};

size_t countSliceLeaves(osgUtil::RenderBin* bin)
{
    size_t count = 0;
    forEachSliceLeaf(bin, [&](osgUtil::RenderLeaf*) { ++count; }, [](osgUtil::RenderBin*) {});
    return count;
}

} // namespace

FrameSlicer::FrameSlicer(osgUtil::SceneView* sceneView)
    : view(sceneView), stage(new SlicedRenderStage), cursor(new Cursor)
{
    view->setRenderStage(stage.get());
}

FrameSlicer::~FrameSlicer() = default;

size_t FrameSlicer::sizeOf(const osg::Drawable* drawable)
{
    size_t size = 0;
    if (const osg::Geometry* geometry = drawable ? drawable->asGeometry() : nullptr)
        for (unsigned i = 0; i < geometry->getNumPrimitiveSets(); ++i)
            size += geometry->getPrimitiveSet(i)->getNumIndices();
    return std::max<size_t>(size, 1);
}

void FrameSlicer::clear()
{
    starts.clear();
    leafCount = 0;
    frameSize = 0;
}

size_t FrameSlicer::plan(size_t wholeFrameLimit, size_t sliceSize)
{
    clear();
    std::vector<size_t> sizes;
    forEachSliceLeaf(stage.get(), [&](osgUtil::RenderLeaf* leaf) { sizes.push_back(sizeOf(leaf->getDrawable())); },
                     [](osgUtil::RenderBin*) {});
    leafCount = sizes.size();
    for (size_t size : sizes) frameSize += size;
    starts.push_back(0);
    if (frameSize <= wholeFrameLimit || leafCount < 2) return 1;

    size_t filled = 0;
    for (size_t i = 0; i < leafCount; ++i)
    {
        if (filled > 0 && filled + sizes[i] > sliceSize)
        {
            starts.push_back(i);
            filled = 0;
        }
        filled += sizes[i];
    }

    // The stage's own leaves are drawn by the stage itself, past any bin callback:
    // they move, with its bins, into one bin that the stage draws in their place.
    osg::ref_ptr<osgUtil::RenderBin> content = new osgUtil::RenderBin(stage->getSortMode());
    std::swap(content->getRenderBinList(), stage->getRenderBinList());
    std::swap(content->getRenderLeafList(), stage->getRenderLeafList());
    std::swap(content->getStateGraphList(), stage->getStateGraphList());
    stage->getRenderBinList()[0] = content;
    content->setDrawCallback(new SliceBinDraw(cursor.get(), leafCount));
    forEachSliceLeaf(content.get(), [](osgUtil::RenderLeaf*) {},
                     [&](osgUtil::RenderBin* bin) { bin->setDrawCallback(new SliceBinDraw(cursor.get(), countSliceLeaves(bin))); });
    return starts.size();
}

void FrameSlicer::drawSlice(size_t index)
{
    if (index >= starts.size()) return;
    const bool first = index == 0, last = index + 1 == starts.size();
    cursor->next = 0;
    cursor->from = starts[index];
    cursor->to = last ? leafCount : starts[index + 1];

    osg::Camera* camera = view->getCamera();
    osg::ref_ptr<osg::Camera::DrawCallback> background = camera->getPreDrawCallback();
    osg::ref_ptr<osg::Camera::DrawCallback> overlays = camera->getFinalDrawCallback();
    if (!first) camera->setPreDrawCallback(nullptr);
    if (!last) camera->setFinalDrawCallback(nullptr);
    stage->setClearMask(first ? camera->getClearMask() : 0);

    static_cast<SlicedRenderStage*>(stage.get())->allowDrawAgain();
    view->draw();
    camera->setPreDrawCallback(background.get());
    camera->setFinalDrawCallback(overlays.get());
    stage->setClearMask(camera->getClearMask());
}
