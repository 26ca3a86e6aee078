#include <viewport/ViewportFrames.h>
#include <viewport/FrameSlicer.h>
#include <viewport/Viewport.h>
#include <viewport/ViewportHooks.h>

#include <framework/Tool.h>

#include <fltapi/RecordArena.h>

#include <FL/Fl.H>
#include <FL/gl.h>

#include <osgUtil/SceneView>

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <vector>

#ifdef __GLIBC__
#include <malloc.h>
#endif

namespace {

/// The software renderer takes several megabytes of small blocks for every frame
/// and gives them back at its end. With glibc's defaults the freed top of the heap
/// goes back to the kernel at once and comes back as fresh zeroed pages in the next
/// frame, which cost more than the drawing itself; the heap keeps up to this much
/// free space at its top instead. Large blocks (up to half of it) come from the heap
/// too, as glibc's own adaptive limit would let them after their first release.
const size_t FRAME_MEMORY_KEPT = size_t(64) << 20;

void keepFrameMemory()
{
#ifdef __GLIBC__
    static bool done = false;
    if (done) return;
    done = true;
    mallopt(M_TRIM_THRESHOLD, static_cast<int>(FRAME_MEMORY_KEPT));
    mallopt(M_MMAP_THRESHOLD, static_cast<int>(FRAME_MEMORY_KEPT / 2));
#endif
}

/// The heap blocks `Viewport::readyFrameMemory` holds with their pages in, until
/// `releaseFrameMemory` frees them for the first frame.
std::vector<void*> s_readyBlocks;
size_t s_readyBytes = 0;
/// Whether the heap keeps more free memory than `FRAME_MEMORY_KEPT` at its top until
/// a frame has been shown.
bool s_keepingReadyMemory = false;
const size_t READY_BLOCK = size_t(16) << 20;

/// After a frame is shown: the heap gives back what it keeps above the usual.
void settleFrameMemory()
{
#ifdef __GLIBC__
    if (!s_keepingReadyMemory || !s_readyBlocks.empty()) return;
    s_keepingReadyMemory = false;
    mallopt(M_TRIM_THRESHOLD, static_cast<int>(FRAME_MEMORY_KEPT));
#endif
}

/// A frame of more vertices than this is drawn in slices of at most this many
/// vertices (about 64k quads): each slice stays a small part of the 100 ms the GUI
/// thread may be held, with the software renderer on a busy host.
const size_t SLICE_SIZE = 256 * 1024;
size_t s_wholeFrameLimit = SLICE_SIZE;
size_t s_sliceSize = SLICE_SIZE;
/// How long frames given up for new ones may keep a pane from showing a frame.
const double STARVED_SECONDS = 0.3;

/// Whether a pane has culled or drawn a slice of a large frame in this turn of the
/// event loop: one a turn among all panes, so that the panes of a large display do
/// not add their slices up. Freed each turn before the toolkit waits for events.
bool s_sliceTurnTaken = false;
void freeSliceTurn(void*) { s_sliceTurnTaken = false; }

/// The frame being prepared, numbered across all viewports (each counts its own
/// frames too, so their numbers meet): a number is never used twice.
unsigned int s_preparingFrame = 0xFFFFFFFFu;
unsigned int s_framesPrepared = 0;

} // namespace

ViewportFrames::ViewportFrames(Viewport& view_) : view(view_), frameStamp(new osg::FrameStamp) {}

ViewportFrames::~ViewportFrames() { Fl::remove_timeout(continueSlices, this); }

void ViewportFrames::attach(osgUtil::SceneView* sceneView)
{
    slicer.reset(new FrameSlicer(sceneView));
    if (!Fl::has_check(freeSliceTurn)) Fl::add_check(freeSliceTurn);
}

unsigned int ViewportFrames::preparingNumber() { return s_preparingFrame; }

size_t ViewportFrames::readyMemory(size_t bytes)
{
#ifdef __GLIBC__
    keepFrameMemory();
    if (s_readyBytes >= bytes) return 0;
    // Kept at the heap's top once freed, beyond the usual, until a frame is shown.
    const size_t keep = std::min(FRAME_MEMORY_KEPT + bytes, size_t(INT32_MAX));
    if (!s_keepingReadyMemory || keep > FRAME_MEMORY_KEPT + s_readyBytes)
        mallopt(M_TRIM_THRESHOLD, static_cast<int>(keep));
    s_keepingReadyMemory = true;
    // Below the threshold for mapped blocks: the heap itself grows.
    void* block = std::malloc(READY_BLOCK);
    if (!block) return 0;
    try
    {
        s_readyBlocks.push_back(block);
    }
    catch (const std::bad_alloc&)
    {
        std::free(block);
        return 0;
    }
    fltapi::adviseHugePages(block, READY_BLOCK);
    fltapi::prefaultPages(block, READY_BLOCK);
    s_readyBytes += READY_BLOCK;
    return READY_BLOCK;
#else
    (void)bytes;
    return 0;
#endif
}

void ViewportFrames::releaseMemory()
{
    for (void* block : s_readyBlocks) std::free(block);
    s_readyBlocks.clear();
    s_readyBytes = 0;
}

bool ViewportFrames::prepare()
{
    if (!view.root.valid() || !view.manipulator.valid()) return false;
    if (!extensionsReady)
    {
        // The scene view draws in FLTK's context, which OpenSceneGraph did not make.
        view.sceneView->getState()->initializeExtensionProcs();
        extensionsReady = true;
        keepFrameMemory();
    }
    frameStamp->setFrameNumber(frameStamp->getFrameNumber() + 1);
    frameStamp->setReferenceTime(view.camera.getElapsedTime());
    const int width = std::max(view.w(), 1), height = std::max(view.h(), 1);
    if (!view.valid())
    {
        view.sceneView->setViewport(0, 0, width, height);
        view.manipulator->setAspect(static_cast<double>(width) / height);
        view.manipulator->updateProjection();
        view.camera.eventAdapter->adaptResize(static_cast<float>(view.camera.getElapsedTime()), 0, 0, width, height);
    }
    view.camera.eventAdapter->adaptFrame(static_cast<float>(frameStamp->getReferenceTime()));
    view.manipulator->handle(*view.camera.eventAdapter, view.camera.actionAdapter);
    view.sceneView->setViewMatrix(view.manipulator->getInverseMatrix());
    view.sceneView->setFrameStamp(frameStamp.get());
    {
        struct Preparing
        {
            Preparing()
            {
                if (++s_framesPrepared == 0xFFFFFFFFu) s_framesPrepared = 0;
                s_preparingFrame = s_framesPrepared;
            }
            ~Preparing() { s_preparingFrame = 0xFFFFFFFFu; }
        } preparing;
        view.sceneView->update();
        view.sceneView->cull();
    }
    updateBackground();
    return true;
}

void ViewportFrames::draw()
{
    // A frame drawn here in one go takes the place of any frame under way in slices:
    // the next turn of the event loop starts a new one.
    sliceCount = 0;
    slicer->clear();
    if (frameCulled) frameCulled = false;
    else if (!prepare()) return;
    view.sceneView->draw();
}

void ViewportFrames::setSlicing(size_t wholeFrameLimit, size_t sliceSize)
{
    s_wholeFrameLimit = wholeFrameLimit > 0 ? wholeFrameLimit : SLICE_SIZE;
    s_sliceSize = sliceSize > 0 ? sliceSize : SLICE_SIZE;
}

void ViewportFrames::continueSlices(void* data)
{
    // A damage bit of its own: any other (a redraw, an exposure) starts the frame again.
    static_cast<ViewportFrames*>(data)->view.damage(FL_DAMAGE_USER1);
}

void ViewportFrames::flush()
{
    if (!view.shown()) return;
    Fl::remove_timeout(continueSlices, this);
    // The frame under way goes on only while nothing asked for another and the view
    // it was culled with still stands.
    const bool goOn = sliceCount > 0 && view.damage() == FL_DAMAGE_USER1 && view.valid() && view.manipulator.valid() &&
                      view.manipulator->getInverseMatrix() == sliceView && view.sceneView->getProjectionMatrix() == sliceProjection;
    if (!goOn && sliceCount > 0)
    {
        if (!interrupted) interruptedSince = view.camera.getElapsedTime();
        interrupted = true;
        sliceCount = 0;
        slicer->clear();
    }
    // Another pane took this turn's slice: this one waits for the next turn.
    if (goOn && s_sliceTurnTaken)
    {
        Fl::add_timeout(0.0, continueSlices, this);
        return;
    }
    if (goOn)
    {
        s_sliceTurnTaken = true;
        flushSlice();
        return;
    }
    // Screen captures are read from the whole frame. Frames given up for new ones
    // for longer than a moment make the next one whole, so that a view that keeps
    // moving (each move starts the frame again) is still shown; so are the frames of
    // a drag (a mouse button held), where every step is to be seen.
    const bool starved = interrupted && view.camera.getElapsedTime() - interruptedSince > STARVED_SECONDS;
    if (view.isCaptureRequested() || starved || Fl::event_buttons() != 0 || !view.root.valid() || !view.manipulator.valid())
    {
        flushWhole(view.root.valid() && view.manipulator.valid());
        return;
    }
    // While another pane draws a large frame, a frame is started (and culled) in a
    // turn of its own: it may be large too.
    if (s_sliceTurnTaken)
    {
        Fl::add_timeout(0.0, continueSlices, this);
        return;
    }
    view.make_current();
    frameCulled = prepare();
    const size_t slices = frameCulled ? slicer->plan(s_wholeFrameLimit, s_sliceSize) : 1;
    if (slices < 2)
    {
        flushWhole(frameCulled);
        return;
    }
    frameCulled = false;
    s_sliceTurnTaken = true;
    sliceCount = lastSliceCount = slices;
    nextSlice = 0;
    sliceView = view.manipulator->getInverseMatrix();
    sliceProjection = view.sceneView->getProjectionMatrix();
    // The frame has taken the pane's size. The cull of a large display has its own
    // turn; the slices follow.
    view.valid(1);
    Fl::add_timeout(0.0, continueSlices, this);
}

void ViewportFrames::flushWhole(bool drawing)
{
    view.Fl_Gl_Window::flush();
    frameCulled = false;
    if (drawing) ++framesShown;
    if (drawing) settleFrameMemory();
    interrupted = false;
    lastSliceCount = 1;
}

void ViewportFrames::flushSlice()
{
    view.make_current();
    glDrawBuffer(GL_BACK);
    slicer->drawSlice(nextSlice);
    view.valid(1);
    if (++nextSlice < sliceCount)
    {
        // The software renderer rasterises when flushed: each slice's share is done
        // in its own turn, not all at the swap.
        glFlush();
        Fl::add_timeout(0.0, continueSlices, this);
        return;
    }
    view.swap_buffers();
    sliceCount = 0;
    slicer->clear();
    ++framesShown;
    settleFrameMemory();
    interrupted = false;
}

void ViewportFrames::updateBackground()
{
    view.background.rubberStart = view.input.getRubberStart();
    view.background.rubberEnd = view.input.getRubberEnd();
    view.background.active = view.active;
    view.background.showProjectionIcon = true;
    view.background.orthographic = view.camera.isOrthographic();
    view.background.gridShown = view.grid.isShown();
    view.background.gridColor = view.preferences.getGridColor();
    view.background.gridAxisColor = view.preferences.getGridAxisColor();
    osg::Vec3d pivot;
    view.background.pivotShown = view.selectionSet && viewportSelectionHooks().shownPivot(view.selectionSet, pivot);
    view.background.pivot = pivot;
    if (view.tool)
        view.background.toolOverlay = [this](osg::RenderInfo&) {
            if (view.tool) view.tool->drawOverlay(view.sceneView.get());
        };
    else
        view.background.toolOverlay = nullptr;
}
