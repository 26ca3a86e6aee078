#include <viewport/Viewport.h>
#include <viewport/ViewportHooks.h>

#include <display/OsgBoundingSphereVisitor.h>
#include <display/DisplaySync.h>

#include <fltapi/Hooks.h>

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


namespace {

const double LARGEST = std::numeric_limits<double>::max();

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
    : Fl_Gl_Window(x, y, w, h, label), contextMenu(*this), camera(*this), input(*this),
      frames(*this)
{
    mode(FL_RGB | FL_DOUBLE | FL_DEPTH);

    sceneView = new osgUtil::SceneView;
    sceneView->setViewport(0, 0, w, h);
    sceneView->setDefaults(osgUtil::SceneView::HEADLIGHT);
    frames.attach(sceneView.get());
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

    camera.eventAdapter->setWindowSize(w, h);
    camera.eventAdapter->setButtonMask(0);


    solidGroup = new osg::Group;
    osg::StateSet* solidState = new osg::StateSet;
    solidGroup->setStateSet(solidState);
    wireframeGroup = new osg::Group;

    global->setMode(GL_LIGHTING, osg::StateAttribute::ON);
    grid.show();
    contextMenu.setValue("Show Grid", true);

    solidState->setRenderBinDetails(0, "RenderBin", osg::StateSet::USE_RENDERBIN_DETAILS);
    for (unsigned unit = 0; unit < 8; ++unit) solidState->setTextureMode(unit, GL_TEXTURE_2D, osg::StateAttribute::ON);
    contextMenu.setValue("Texture On", true);
    solidState->setMode(GL_LIGHTING, osg::StateAttribute::ON);
    contextMenu.setValue("Lighting On    ", true);
    contextMenu.setValue("Shader On", true);

    applyPreferences();
}

Viewport::~Viewport()
{
    osg::State* state = sceneView.valid() ? sceneView->getState() : nullptr;
    if (state && sync) sync->removeContextMask(state->getContextID());
    // Records hidden only here would otherwise stay hidden under this pane's bit.
    if (!fltapi::libraryHooks().isClosingModel()) unhideAll();
    // A pane that never drew has no OpenGL objects in a context of its own to release.
    if (!zelk::appHooks().isQuiet() && state && frames.hasDrawn() && shown() && context())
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
}

ModelBase* Viewport::getModel() const { return dynamic_cast<ModelBase*>(parent()); }












unsigned int Viewport::preparingFrameNumber() { return ViewportFrames::preparingNumber(); }

size_t Viewport::readyFrameMemory(size_t bytes) { return ViewportFrames::readyMemory(bytes); }

void Viewport::releaseFrameMemory() { ViewportFrames::releaseMemory(); }

void Viewport::draw() { frames.draw(); }

void Viewport::flush() { frames.flush(); }

void Viewport::setFrameSlicing(size_t wholeFrameLimit, size_t sliceSize)
{
    ViewportFrames::setSlicing(wholeFrameLimit, sliceSize);
}

void Viewport::resize(int x, int y, int w, int h) { Fl_Gl_Window::resize(x, y, w, h); }

void Viewport::setActive(bool on)
{
    active = on;
    if (on) contextMenu.updateMirror();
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
    if (options.wireframeState.valid())
    {
        wireframeGroup->removeChildren(0, wireframeGroup->getNumChildren());
        wireframeGroup->addChild(node);
        if (root.valid() && !root->containsNode(wireframeGroup.get())) root->addChild(wireframeGroup.get());
    }
    else
    {
        options.createWireframeGroup(root.get(), modelNode.get(), switches.wireframeBackface);
        // The menu's appearance and backface items work on the group the options made.
        if (options.wireframeGroup.valid())
        {
            wireframeGroup = options.wireframeGroup;
            setAppearance(switches.appearance);
        }
    }
    options.createLargeVertexGroups(root.get(), modelNode.get(), preferences);

    ModelBase* model = getModel();
    if (!model) return;
    osg::ref_ptr<ModManipulator> old = manipulator;
    osg::ref_ptr<ModManipulator> made = new ModManipulator(model);
    setManipulator(made.get());
    made->setProjectionMatrix(&sceneView->getProjectionMatrix());
    fitInView();
    if (old.valid())
    {
        // A new model node keeps the user's view.
        made->setView(old->getCentre(), old->getDistance(), old->getRotation());
        made->updateProjection();
        model->redrawViewports();
        if (camera.isOrthographic())
        {
            made->setOrthographic(true);
            made->updateProjection();
            model->redrawViewports();
        }
    }
}

void Viewport::setManipulator(ModManipulator* given)
{
    manipulator = given;
    if (!given) return;
    given->setNode(modelNode.get());
    given->setClipPlanes(nearPlane, farPlane);
    given->setFieldOfView(fieldOfView);
    if (w() > 0 && h() > 0) given->setAspect(static_cast<double>(w()) / h());
    camera.eventAdapter->setWindowSize(w(), h());
    camera.processActionRequests();
    osg::Vec3f direction(0, 1, 0);
    setViewDirection(direction, osg::Vec3f(0, 0, 0));
}

void Viewport::setNodeMask(uint32_t mask)
{
    if (mask == nodeMask) return;
    nodeMask = mask;
    grid.setNodeMask(mask);
    options.setNodeMask(mask);
    sceneView->setCullMask(mask);
    sceneView->setInheritanceMask(sceneView->getInheritanceMask() & ~osg::CullSettings::CULL_MASK);
    if (sync && sceneView->getState()) sync->setContextMask(sceneView->getState()->getContextID(), nodeMask);
    setAppearance(switches.appearance);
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

void Viewport::setSync(Sync* s)
{
    if (s == sync) return;
    sync = s;
    if (sync && sceneView->getState()) sync->setContextMask(sceneView->getState()->getContextID(), nodeMask);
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
    input.forgetGadgets();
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
