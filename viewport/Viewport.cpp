#include <viewport/Viewport.h>
#include <viewport/FrameSlicer.h>
#include <viewport/ViewportHooks.h>

#include <display/OsgBoundingSphereVisitor.h>
#include <display/DisplaySync.h>

#include <fltapi/Hooks.h>
#include <fltapi/RecordArena.h>

#include <framework/FittedLabel.h>
#include <framework/ModelBase.h>
#include <framework/Tool.h>
#include <framework/base/AppHooks.h>
#include <framework/base/Preferences.h>

#include <FL/Fl.H>
#include <FL/gl.h>

#include <osg/GLObjects>
#include <osg/Notify>
#include <osg/PolygonMode>
#include <osg/Program>
#include <osgUtil/IntersectVisitor>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <new>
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

const double LARGEST = std::numeric_limits<double>::max();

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

/// The box is valid when every component left its initial extreme.
bool validBox(const osg::Vec3d& min, const osg::Vec3d& max)
{
    for (int i = 0; i < 3; ++i)
        if (min[i] == LARGEST || max[i] == -LARGEST) return false;
    return true;
}

} // namespace

VPBase::~VPBase() = default;

Viewport::Viewport(int x, int y, int w, int h, const char* label)
    : Fl_Gl_Window(x, y, w, h, label), eventAdapter(new FLTKEventAdapter)
{
    actionAdapter.warpX = -1.0f;
    actionAdapter.warpY = -1.0f;
    startTick = timer.tick();
    mode(FL_RGB | FL_DOUBLE | FL_DEPTH);

    sceneView = new osgUtil::SceneView;
    sceneView->setViewport(0, 0, w, h);
    sceneView->setDefaults(osgUtil::SceneView::HEADLIGHT);
    slicer.reset(new FrameSlicer(sceneView.get()));
    if (!Fl::has_check(freeSliceTurn)) Fl::add_check(freeSliceTurn);
    if (osg::State* state = sceneView->getState()) state->setContextID(viewportHooks().nextContextId());
    background.install(sceneView->getCamera());
    osg::StateSet* global = sceneView->getGlobalStateSet();
    global->setAttributeAndModes(new osg::PolygonMode(osg::PolygonMode::FRONT_AND_BACK, osg::PolygonMode::FILL));
    global->setMode(GL_CULL_FACE, osg::StateAttribute::ON);
    const double aspect = w > 0 ? static_cast<double>(h) / w : 1.0;
    sceneView->setProjectionMatrixAsPerspective(60.0 * aspect, aspect, 0.1, 100000.0);
    global->setMode(GL_NORMALIZE, osg::StateAttribute::ON);
    sceneView->setCullingMode(osg::CullSettings::VIEW_FRUSTUM_SIDES_CULLING);
    sceneView->setComputeNearFarMode(osg::CullSettings::COMPUTE_NEAR_FAR_USING_BOUNDING_VOLUMES);
    frameStamp = new osg::FrameStamp;

    eventAdapter->setWindowSize(w, h);
    eventAdapter->setButtonMask(0);

    menu = static_cast<Fl_Menu_Item*>(std::malloc(sizeof(menuItems)));
    std::memcpy(static_cast<void*>(menu), menuItems, sizeof(menuItems));
    keepShortcutsApart(menu);

    solidGroup = new osg::Group;
    solidState = new osg::StateSet;
    solidGroup->setStateSet(solidState.get());
    wireframeGroup = new osg::Group;

    global->setMode(GL_LIGHTING, osg::StateAttribute::ON);
    grid.show();
    setMenuValue("Show Grid", true);

    solidState->setRenderBinDetails(0, "RenderBin", osg::StateSet::USE_RENDERBIN_DETAILS);
    for (unsigned unit = 0; unit < 8; ++unit) solidState->setTextureMode(unit, GL_TEXTURE_2D, osg::StateAttribute::ON);
    setMenuValue("Texture On", true);
    solidState->setMode(GL_LIGHTING, osg::StateAttribute::ON);
    setMenuValue("Lighting On    ", true);
    setMenuValue("Shader On", true);

    applyPreferences();
}

Viewport::~Viewport()
{
    osg::State* state = sceneView.valid() ? sceneView->getState() : nullptr;
    if (state && sync) sync->removeContextMask(state->getContextID());
    // Records hidden only here would otherwise stay hidden under this pane's bit.
    if (!fltapi::libraryHooks().isClosingModel()) unhideAll();
    // A pane that never drew has no OpenGL objects in a context of its own to release.
    if (!zelk::appHooks().isQuiet() && state && extensionsReady && shown() && context())
    {
        make_current();
        sceneView->releaseAllGLObjects();
        const osg::NotifySeverity level = osg::getNotifyLevel();
        osg::setNotifyLevel(osg::ALWAYS);
        osg::flushAllDeletedGLObjects(state->getContextID());
        osg::setNotifyLevel(level);
    }
    if (root.valid())
    {
        root->removeChild(wireframeGroup.get());
        root->removeChild(solidGroup.get());
        root->removeChild(grid.getNode());
        root->removeChild(options.outerVertexGroup.get());
        root->removeChild(options.innerVertexGroup.get());
    }
    if (options.decorationGroup.valid()) options.decorationGroup->removeChild(options.normalsGroup.get());
    ViewportBackground::uninstall(sceneView->getCamera());
    std::free(menu);
    delete[] rubberStart;
    delete[] rubberEnd;
    Fl::remove_timeout(continueSlices, this);
}

ModelBase* Viewport::getModel() const { return dynamic_cast<ModelBase*>(parent()); }

double Viewport::getElapsedTime() const
{
    const osg::Timer_t now = timer.tick();
    if (now < startTick) return -timer.delta_s(now, startTick);
    return timer.delta_s(startTick, now);
}

void Viewport::redrawAll()
{
    if (ModelBase* model = getModel()) model->redrawViewports();
    else redraw();
}

namespace {
/// The frame being prepared, numbered across all viewports (each counts its own
/// frames too, so their numbers meet): a number is never used twice.
unsigned int s_preparingFrame = 0xFFFFFFFFu;
unsigned int s_framesPrepared = 0;
} // namespace

unsigned int Viewport::preparingFrameNumber() { return s_preparingFrame; }

size_t Viewport::readyFrameMemory(size_t bytes)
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

void Viewport::releaseFrameMemory()
{
    for (void* block : s_readyBlocks) std::free(block);
    s_readyBlocks.clear();
    s_readyBytes = 0;
}

bool Viewport::prepareFrame()
{
    if (!root.valid() || !manipulator.valid()) return false;
    if (!extensionsReady)
    {
        // The scene view draws in FLTK's context, which OpenSceneGraph did not make.
        sceneView->getState()->initializeExtensionProcs();
        extensionsReady = true;
        keepFrameMemory();
    }
    frameStamp->setFrameNumber(frameStamp->getFrameNumber() + 1);
    frameStamp->setReferenceTime(getElapsedTime());
    const int width = std::max(w(), 1), height = std::max(h(), 1);
    if (!valid())
    {
        sceneView->setViewport(0, 0, width, height);
        manipulator->setAspect(static_cast<double>(width) / height);
        manipulator->updateProjection();
        eventAdapter->adaptResize(static_cast<float>(getElapsedTime()), 0, 0, width, height);
    }
    eventAdapter->adaptFrame(static_cast<float>(frameStamp->getReferenceTime()));
    manipulator->handle(*eventAdapter, actionAdapter);
    sceneView->setViewMatrix(manipulator->getInverseMatrix());
    sceneView->setFrameStamp(frameStamp.get());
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
        sceneView->update();
        sceneView->cull();
    }
    updateBackground();
    return true;
}

void Viewport::draw()
{
    // A frame drawn here in one go takes the place of any frame under way in slices:
    // the next turn of the event loop starts a new one.
    sliceCount = 0;
    slicer->clear();
    if (frameCulled) frameCulled = false;
    else if (!prepareFrame()) return;
    sceneView->draw();
}

void Viewport::setFrameSlicing(size_t wholeFrameLimit, size_t sliceSize)
{
    s_wholeFrameLimit = wholeFrameLimit > 0 ? wholeFrameLimit : SLICE_SIZE;
    s_sliceSize = sliceSize > 0 ? sliceSize : SLICE_SIZE;
}

void Viewport::continueSlices(void* data)
{
    // A damage bit of its own: any other (a redraw, an exposure) starts the frame again.
    static_cast<Viewport*>(data)->damage(FL_DAMAGE_USER1);
}

void Viewport::flush()
{
    if (!shown()) return;
    Fl::remove_timeout(continueSlices, this);
    // The frame under way goes on only while nothing asked for another and the view
    // it was culled with still stands.
    const bool goOn = sliceCount > 0 && damage() == FL_DAMAGE_USER1 && valid() && manipulator.valid() &&
                      manipulator->getInverseMatrix() == sliceView && sceneView->getProjectionMatrix() == sliceProjection;
    if (!goOn && sliceCount > 0)
    {
        if (!interrupted) interruptedSince = getElapsedTime();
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
    const bool starved = interrupted && getElapsedTime() - interruptedSince > STARVED_SECONDS;
    if (isCaptureRequested() || starved || Fl::event_buttons() != 0 || !root.valid() || !manipulator.valid())
    {
        flushWhole(root.valid() && manipulator.valid());
        return;
    }
    // While another pane draws a large frame, a frame is started (and culled) in a
    // turn of its own: it may be large too.
    if (s_sliceTurnTaken)
    {
        Fl::add_timeout(0.0, continueSlices, this);
        return;
    }
    make_current();
    frameCulled = prepareFrame();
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
    sliceView = manipulator->getInverseMatrix();
    sliceProjection = sceneView->getProjectionMatrix();
    // The frame has taken the pane's size. The cull of a large display has its own
    // turn; the slices follow.
    valid(1);
    Fl::add_timeout(0.0, continueSlices, this);
}

void Viewport::flushWhole(bool drawing)
{
    Fl_Gl_Window::flush();
    frameCulled = false;
    if (drawing) ++framesShown;
    if (drawing) settleFrameMemory();
    interrupted = false;
    lastSliceCount = 1;
}

void Viewport::flushSlice()
{
    make_current();
    glDrawBuffer(GL_BACK);
    slicer->drawSlice(nextSlice);
    valid(1);
    if (++nextSlice < sliceCount)
    {
        // The software renderer rasterises when flushed: each slice's share is done
        // in its own turn, not all at the swap.
        glFlush();
        Fl::add_timeout(0.0, continueSlices, this);
        return;
    }
    swap_buffers();
    sliceCount = 0;
    slicer->clear();
    ++framesShown;
    settleFrameMemory();
    interrupted = false;
}

void Viewport::updateBackground()
{
    background.rubberStart = rubberStart;
    background.rubberEnd = rubberEnd;
    background.active = active;
    background.showProjectionIcon = true;
    background.orthographic = orthographic;
    background.gridShown = grid.isShown();
    background.gridColor = preferences.getGridColor();
    background.gridAxisColor = preferences.getGridAxisColor();
    osg::Vec3d pivot;
    background.pivotShown = selectionSet && viewportSelectionHooks().shownPivot(selectionSet, pivot);
    background.pivot = pivot;
    if (tool)
        background.toolOverlay = [this](osg::RenderInfo&) {
            if (tool) tool->drawOverlay(sceneView.get());
        };
    else
        background.toolOverlay = nullptr;
}

void Viewport::createWireframeGroup()
{
    options.createWireframeGroup(root.get(), modelNode.get(), drawWireframeBackface);
    // The menu's appearance and backface items work on the group the options made.
    if (options.wireframeGroup.valid())
    {
        wireframeGroup = options.wireframeGroup;
        wireframeState = options.wireframeState;
        setAppearance(appearance);
    }
}

void Viewport::createLargeVertexGroups() { options.createLargeVertexGroups(root.get(), modelNode.get(), preferences); }

void Viewport::resize(int x, int y, int w, int h) { Fl_Gl_Window::resize(x, y, w, h); }

void Viewport::setActive(bool on)
{
    active = on;
    if (on) updateMenuMirror();
    else clearMenuMirror();
    redraw();
}

void Viewport::setSceneData(osg::Group* group)
{
    if (!group || group == root.get()) return;
    root = group;
    sceneView->setSceneData(root.get());
    root->addChild(grid.getNode());
    grid.updateGeometry();
    root->addChild(solidGroup.get());
}

void Viewport::setModelNode(osg::Node* node)
{
    if (!node || node == modelNode.get()) return;
    if (modelNode.valid())
    {
        solidGroup->removeChild(modelNode.get());
        wireframeGroup->removeChild(modelNode.get());
    }
    modelNode = node;
    solidGroup->addChild(node);
    if (wireframeState.valid())
    {
        wireframeGroup->removeChildren(0, wireframeGroup->getNumChildren());
        wireframeGroup->addChild(node);
        if (root.valid() && !root->containsNode(wireframeGroup.get())) root->addChild(wireframeGroup.get());
    }
    else
    {
        createWireframeGroup();
    }
    createLargeVertexGroups();

    ModelBase* model = getModel();
    if (!model) return;
    osg::ref_ptr<ModManipulator> old = manipulator;
    osg::ref_ptr<ModManipulator> camera = new ModManipulator(model);
    setManipulator(camera.get());
    camera->setProjectionMatrix(&sceneView->getProjectionMatrix());
    fitInView();
    if (old.valid())
    {
        // A new model node keeps the user's view.
        camera->setView(old->getCentre(), old->getDistance(), old->getRotation());
        camera->updateProjection();
        model->redrawViewports();
        if (orthographic)
        {
            camera->setOrthographic(true);
            camera->updateProjection();
            model->redrawViewports();
        }
    }
}

void Viewport::setManipulator(ModManipulator* camera)
{
    manipulator = camera;
    if (!camera) return;
    camera->setNode(modelNode.get());
    camera->setClipPlanes(nearPlane, farPlane);
    camera->setFieldOfView(fieldOfView);
    if (w() > 0 && h() > 0) camera->setAspect(static_cast<double>(w()) / h());
    eventAdapter->setWindowSize(w(), h());
    processActionRequests();
    osg::Vec3f direction(0, 1, 0);
    setViewDirection(direction, osg::Vec3f(0, 0, 0));
}

void Viewport::processActionRequests()
{
    if (actionAdapter.redrawRequested && sceneView->getSceneData()) redraw();
    if (actionAdapter.warpRequested) actionAdapter.clearWarpRequest();
}

void Viewport::setNodeMask(uint32_t mask)
{
    if (mask == nodeMask) return;
    nodeMask = mask;
    grid.setNodeMask(mask);
    options.setNodeMask(mask);
    sceneView->setCullMask(mask);
    sceneView->setInheritanceMask(sceneView->getInheritanceMask() & ~osg::CullSettings::CULL_MASK);
    registerContextMask();
    setAppearance(appearance);
}

void Viewport::registerContextMask()
{
    if (!sync || !sceneView->getState()) return;
    sync->setContextMask(sceneView->getState()->getContextID(), nodeMask);
}

void Viewport::applyPreferences()
{
    options.applyPreferences(preferences, sceneView->getCamera(), sceneView->getLight(), &background,
                             solidGroup.get());
    nearPlane = preferences.getNearClip();
    farPlane = preferences.getFarClip();
    fieldOfView = preferences.getFieldOfView();
    // The scene view culls with its own settings: it takes the same view volume mode.
    const osg::CullSettings::InheritanceMask inherit = sceneView->getInheritanceMask() &
                                                       ~(osg::CullSettings::CULLING_MODE |
                                                         osg::CullSettings::COMPUTE_NEAR_FAR_MODE);
    if (preferences.getAutoNearFar())
    {
        sceneView->setCullingMode(osg::CullSettings::VIEW_FRUSTUM_SIDES_CULLING);
        sceneView->setComputeNearFarMode(osg::CullSettings::COMPUTE_NEAR_FAR_USING_BOUNDING_VOLUMES);
    }
    else
    {
        sceneView->setCullingMode(osg::CullSettings::VIEW_FRUSTUM_CULLING);
        sceneView->setComputeNearFarMode(osg::CullSettings::DO_NOT_COMPUTE_NEAR_FAR);
    }
    sceneView->setInheritanceMask(inherit);
    grid.setColor(preferences.getGridColor());
    grid.setAxisColor(preferences.getGridAxisColor());
    if (preferences.getThickLineNumber() > 0) grid.setThickLineNumber(preferences.getThickLineNumber());
    // Taking the preferences over is no change of the user's: nothing is recorded.
    grid.setSpacing(preferences.getGridSpacing(), false);
    grid.updateGeometry();
    redraw();
    if (!manipulator.valid()) return;
    manipulator->setClipPlanes(nearPlane, farPlane);
    manipulator->updateProjection();
    manipulator->setFieldOfView(fieldOfView);
    manipulator->updateProjection();
    const Preferences* general = Preferences::instance();
    float radius = 0.0f;
    if (modelNode.valid())
    {
        // The radius alone: a large display's millions of vertices are not read.
        OsgBoundingSphereVisitor visitor;
        visitor.setMeasuresVertices(false);
        modelNode->accept(visitor);
        radius = visitor.getBoundingSphere().radius();
    }
    const float size = radius == 0.0f ? static_cast<float>(grid.getSpacing()) : radius + static_cast<float>(nearPlane);
    manipulator->setPanSensitivity(general->autoPanSensitivity ? size
                                                                   : ModManipulator::sensitivityFor(general->panSensitivity));
    manipulator->setZoomSensitivity(general->autoZoomSensitivity
                                        ? 2.0f * size
                                        : ModManipulator::sensitivityFor(general->zoomSensitivity));
    manipulator->setRotateSensitivity(ModManipulator::rotateSensitivityFor(general->rotateSensitivity));
    redraw();
}

void Viewport::setShowNormals(bool show)
{
    if (options.setShowNormals(show, decorationGroup.get())) redraw();
}

void Viewport::updateNormals(const std::vector<osg::Node*>* selectionNodes) { options.updateNormals(selectionNodes); }

void Viewport::updateLargeVertices(bool show, osg::Node* subtree)
{
    options.updateLargeVertices(show, subtree);
    redraw();
}

void Viewport::setGridSpacing(double spacing)
{
    preferences.setGridSpacing(spacing);
    grid.setSpacing(preferences.getGridSpacing());
    grid.updateGeometry();
    redraw();
}

void Viewport::addGridOffset(double offset)
{
    grid.addOffset(offset);
    grid.updateGeometry();
    redraw();
}

void Viewport::showPreferences() { preferences.show(); }

void Viewport::setProjectionMode(int value)
{
    projectionMode = value;
    if (!sceneView.valid()) return;
    orthographic = value == 0;
    if (manipulator.valid()) manipulator->setOrthographic(orthographic);
}

void Viewport::setSync(Sync* s)
{
    if (s == sync) return;
    sync = s;
    registerContextMask();
}

void Viewport::setSelectionSet(SelectionSet* set)
{
    if (set != selectionSet) selectionSet = set;
}

void Viewport::setSelectionMode(int value)
{
    if (value != selectionMode) selectionMode = value;
}

void Viewport::setTool(Tool* t)
{
    if (t == tool) return;
    tool = t;
    // Gadgets belong to the gizmo of the tool that had them.
    activeGadget = nullptr;
    hoveredGadget = nullptr;
}

void Viewport::setDecorationGroup(osg::Group* group)
{
    if (group != decorationGroup.get()) decorationGroup = group;
}

void Viewport::setEdgeVectorMode(bool on)
{
    if (on != edgeVectorMode) edgeVectorMode = on;
}

// Camera framing

void Viewport::fitInView()
{
    if (!manipulator.valid() || !modelNode.valid()) return;
    OsgBoundingSphereVisitor visitor;
    visitor.setDefersVertices(true);
    modelNode->accept(visitor);
    visitor.measureDeferred();
    const osg::BoundingSphere sphere = visitor.getBoundingSphere();
    float radius = sphere.radius();
    if (radius == 0.0f || !validBox(visitor.min, visitor.max)) radius = 0.0f;
    else fitToBox(visitor.min, visitor.max);
    const Preferences* general = Preferences::instance();
    const float size = radius == 0.0f || !std::isfinite(radius) ? static_cast<float>(grid.getSpacing()) : radius;
    if (general->autoPanSensitivity) manipulator->setPanSensitivity(size);
    if (general->autoZoomSensitivity) manipulator->setZoomSensitivity(2.0f * size);
}

void Viewport::pollInputDevice()
{
    if (manipulator.valid()) manipulator->handleMouse3D();
}

void Viewport::fitToBox(const osg::Vec3d& boxMin, const osg::Vec3d& boxMax)
{
    if (!manipulator.valid()) return;
    osg::Vec3d min = boxMin, max = boxMax;
    // A box beyond what doubles can measure cannot be framed.
    if (!min.valid() || !max.valid() || !(max - min).valid() || !std::isfinite((max - min).length())) return;
    if ((max - min).length() < 2.0 * nearPlane)
    {
        const osg::Vec3d grow(nearPlane, nearPlane, nearPlane);
        min -= grow;
        max += grow;
    }
    osg::Vec3f view, up;
    manipulator->getViewDirection(view);
    manipulator->getUpVector(up);
    osg::Vec3f back = -view;
    back.normalize();
    up.normalize();
    const osg::Vec3d half = (max - min) * 0.5;
    float r = static_cast<float>(half.length());
    if (r < nearPlane) r = static_cast<float>(nearPlane);
    const double width = std::max(w(), 1), height = std::max(h(), 1);
    const double hx = fieldOfView * 0.5 * osg::PI / 180.0;
    const double hy = (height * fieldOfView / width) * 0.5 * osg::PI / 180.0;
    const double a = hx != 0.0 ? r / hx : 0.0;
    const double b = hy != 0.0 ? r / hy : 0.0;
    double dist = std::max(a, b);
    if (a == 0.0 && b == 0.0) dist = 3.0 * r;
    const osg::Vec3d centre = min + half;
    const osg::Vec3d eye = centre + osg::Vec3d(back) * dist;
    manipulator->setLookAt(osg::Vec3f(eye), osg::Vec3f(centre), up);
}

void Viewport::fitToSelection()
{
    if (!manipulator.valid() || !selectionSet) return;
    ViewportSelectionHooks& selection = viewportSelectionHooks();
    if (selection.isEmpty(selectionSet)) return;
    osg::Vec3d min(LARGEST, LARGEST, LARGEST), max(-LARGEST, -LARGEST, -LARGEST);
    if (!selection.boundingBox(selectionSet, min, max)) return;
    if (validBox(min, max)) fitToBox(min, max);
}

void Viewport::setViewDirection(osg::Vec3f& direction, const osg::Vec3f& up)
{
    if (!manipulator.valid() || !modelNode.valid()) return;
    if (!(direction.length() > 0.0f) || !direction.valid()) return;
    direction.normalize();
    const Preferences* general = Preferences::instance();
    if (!general->zoomViewpointToModel)
        direction *= static_cast<float>(std::max(manipulator->getDistance(), 1.0));
    const osg::Vec3f centre = manipulator->getCentre();
    const osg::Vec3f eye = centre - direction;
    osg::Vec3f upVector;
    if (up.length() > 0.0f) upVector = up;
    else if (direction.x() == 0.0f && direction.y() == 0.0f) upVector = osg::Vec3f(0, 1, 0);
    else upVector = osg::Vec3f(0, 0, 1);
    manipulator->setLookAt(eye, centre, upVector);
    if (general->zoomViewpointToModel) fitInView();
}

void Viewport::resetView()
{
    if (!manipulator.valid()) return;
    manipulator->setView(osg::Vec3f(0, 0, 0), 3.0, osg::Quat(1.3700834512710571, osg::Vec3d(1, 0, 0)));
}

double Viewport::pickPointOnGeometry(const osg::Vec3f& start, const osg::Vec3f& end, osg::Vec3d& point)
{
    double best = LARGEST;
    if (!modelNode.valid()) return best;
    osg::ref_ptr<osg::LineSegment> segment = new osg::LineSegment(osg::Vec3d(start), osg::Vec3d(end));
    osgUtil::IntersectVisitor visitor;
    visitor.setTraversalMask(nodeMask);
    visitor.addLineSegment(segment.get());
    modelNode->accept(visitor);
    ViewportSelectionHooks& selection = viewportSelectionHooks();
    for (osgUtil::Hit& hit : visitor.getHitList(segment.get()))
    {
        const osg::Vec3d world = hit.getWorldIntersectPoint();
        const float distance = osg::Vec3f(world - osg::Vec3d(start)).length();
        if (distance > best) continue;
        bool selected = false;
        if (sync)
        {
            for (auto node = hit.getNodePath().rbegin(); !selected && node != hit.getNodePath().rend(); ++node)
                if (fltapi::Record* record = sync->getRecord(*node))
                    selected = selection.isSelected(selectionSet, record);
            osg::Geometry* geometry = hit.getDrawable() ? hit.getDrawable()->asGeometry() : nullptr;
            if (!selected && geometry)
            {
                if (fltapi::MeshRecord* mesh = sync->getMeshRecord(geometry))
                    selected = selection.isSelected(selectionSet, mesh);
                const ZelkPolygonList* list = selected ? nullptr : ZelkPolygonList::of(geometry);
                if (ZelkPolygon* polygon = list ? list->polygonAtTriangle(hit.getPrimitiveIndex()) : nullptr)
                    if (fltapi::FaceRecord* face = sync->getFaceRecord(polygon))
                        selected = selection.isSelected(selectionSet, face);
            }
        }
        if (selected) continue;
        point = world;
        best = distance;
    }
    return best;
}

bool Viewport::projectWindowPoint(double x, double y, osg::Vec3d& nearPoint, osg::Vec3d& farPoint) const
{
    // The camera may have moved since the last frame.
    if (manipulator.valid()) sceneView->setViewMatrix(manipulator->getInverseMatrix());
    osg::Vec3f nearF, farF;
    if (!sceneView->projectWindowXYIntoObject(static_cast<int>(x), static_cast<int>(y), nearF, farF)) return false;
    // A projection that cannot be inverted gives points of no number rather than a failure.
    auto finite = [](const osg::Vec3f& v) { return std::isfinite(v.x()) && std::isfinite(v.y()) && std::isfinite(v.z()); };
    if (!finite(nearF) || !finite(farF) || nearF == farF) return false;
    nearPoint = osg::Vec3d(nearF);
    farPoint = osg::Vec3d(farF);
    return true;
}
