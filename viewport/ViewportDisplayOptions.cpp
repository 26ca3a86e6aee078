#include <viewport/ViewportDisplayOptions.h>

#include <viewport/ViewportBackground.h>
#include <viewport/ViewportPreferences.h>

#include <display/CollectNormalVisitor.h>
#include <display/CreateWireframeLargeVerticesVisitor.h>

#include <osg/CullSettings>
#include <osg/LineStipple>
#include <osg/PolygonMode>
#include <osg/PolygonOffset>
#include <osg/Program>
#include <osgUtil/CullVisitor>

namespace {

const osg::StateAttribute::GLModeValue ON_OVERRIDE = osg::StateAttribute::ON | osg::StateAttribute::OVERRIDE;
const osg::StateAttribute::GLModeValue OFF_OVERRIDE = osg::StateAttribute::OFF | osg::StateAttribute::OVERRIDE;

void setMaterialColour(osg::Material& material, const osg::Vec4f& colour)
{
    const auto both = osg::Material::FRONT_AND_BACK;
    material.setAmbient(both, colour);
    material.setDiffuse(both, colour);
    material.setSpecular(both, colour);
    material.setEmission(both, colour);
}

/// Fixed-function state without textures, as the overlays of the model need.
void withoutTextures(osg::StateSet& state)
{
    for (unsigned unit = 0; unit < 8; ++unit) state.setTextureMode(unit, GL_TEXTURE_2D, OFF_OVERRIDE);
    state.setAttributeAndModes(new osg::Program, osg::StateAttribute::OVERRIDE);
    // Lit whatever the pane's "Lighting On" says (its switch overrides the whole
    // scene): the overlays' colour is their material's, never the faces' colours.
    state.setMode(GL_LIGHTING, ON_OVERRIDE | osg::StateAttribute::PROTECTED);
}

osg::StateSet* makeVertexState(osg::Material* material, osg::Point* point)
{
    osg::StateSet* state = new osg::StateSet;
    state->setRenderBinDetails(30, "RenderBin");
    state->setAttributeAndModes(material, ON_OVERRIDE);
    state->setAttributeAndModes(new osg::PolygonOffset(-2.0f, -2.0f), ON_OVERRIDE);
    state->setAttributeAndModes(new osg::PolygonMode(osg::PolygonMode::FRONT_AND_BACK, osg::PolygonMode::POINT),
                                ON_OVERRIDE);
    point->setDistanceAttenuation(osg::Vec3(1.0f, 0.0f, 0.0f));
    state->setAttributeAndModes(point, ON_OVERRIDE);
    state->setAttributeAndModes(new osg::LineStipple(0, 0), ON_OVERRIDE);
    state->setMode(GL_POINT_SMOOTH, OFF_OVERRIDE);
    withoutTextures(*state);
    state->setMode(GL_CULL_FACE, OFF_OVERRIDE);
    state->setMode(GL_DEPTH_TEST, OFF_OVERRIDE);
    return state;
}

} // namespace

void ViewportDisplayOptions::SmallFeatureCullingCallback::operator()(osg::Node* node, osg::NodeVisitor* visitor)
{
    auto* cull = dynamic_cast<osgUtil::CullVisitor*>(visitor);
    if (cull && !cull->getModelViewCullingStack().empty())
    {
        const osg::CullingSet::Mask old = cull->getCurrentCullingSet().getCullingMask();
        cull->getCurrentCullingSet().setCullingMask(old | osg::CullingSet::SMALL_FEATURE_CULLING);
        traverse(node, visitor);
        // The traversal may grow the culling stack and move its sets: look the set up again.
        cull->getCurrentCullingSet().setCullingMask(old);
        return;
    }
    traverse(node, visitor);
}

ViewportDisplayOptions::ViewportDisplayOptions()
    : nodeMask(0xFFFFFFFFu), showNormals(false), showLargeVertices(false), normalColour(0.85f, 0.0f, 0.0f, 1.0f),
      normalScale(1.0), normalsOnlySelection(false), normalsForReplications(false), nearPlane(0.1),
      farPlane(100000.0), fieldOfView(60.0), autoNearFar(true), axesPosition(0)
{
}

void ViewportDisplayOptions::createWireframeGroup(osg::Group* root, osg::Node* model, bool drawBackface)
{
    if (!root || !model) return;
    modelNode = model;
    wireframeState = new osg::StateSet;
    wireframeState->setRenderBinDetails(21, "RenderBin");
    osg::ref_ptr<osg::Material> black = new osg::Material;
    setMaterialColour(*black, osg::Vec4f(0.0f, 0.0f, 0.0f, 1.0f));
    wireframeState->setAttributeAndModes(black.get(), ON_OVERRIDE);
    wireframeState->setAttributeAndModes(new osg::PolygonOffset(-1.0f, -1.0f), ON_OVERRIDE);
    wireframeState->setAttributeAndModes(
        new osg::PolygonMode(osg::PolygonMode::FRONT_AND_BACK, osg::PolygonMode::LINE), ON_OVERRIDE);
    withoutTextures(*wireframeState);
    wireframeState->setMode(GL_CULL_FACE, drawBackface ? OFF_OVERRIDE : ON_OVERRIDE);
    wireframeState->setMode(GL_DEPTH_TEST, OFF_OVERRIDE);
    wireframeState->setMode(GL_BLEND, OFF_OVERRIDE);
    wireframeState->setMode(GL_ALPHA_TEST, OFF_OVERRIDE);
    wireframeGroup = new osg::Group;
    wireframeGroup->setStateSet(wireframeState.get());
    wireframeGroup->addChild(model);
    root->addChild(wireframeGroup.get());
}

void ViewportDisplayOptions::createLargeVertexGroups(osg::Group* root, osg::Node* model,
                                                     const ViewportPreferences& preferences)
{
    if (!root || !model) return;
    modelNode = model;
    const float size = static_cast<float>(preferences.getLargeVertexSize());
    outerMaterial = new osg::Material;
    setMaterialColour(*outerMaterial, osg::Vec4f(preferences.getLargeVertexOuterColor(), 1.0f));
    innerMaterial = new osg::Material;
    setMaterialColour(*innerMaterial, osg::Vec4f(preferences.getLargeVertexInnerColor(), 1.0f));
    outerPoint = new osg::Point(size);
    innerPoint = new osg::Point(size * 0.5f);
    outerVertexState = makeVertexState(outerMaterial.get(), outerPoint.get());
    innerVertexState = makeVertexState(innerMaterial.get(), innerPoint.get());
    outerVertexGroup = new osg::Group;
    innerVertexGroup = new osg::Group;
    for (osg::Group* group : {outerVertexGroup.get(), innerVertexGroup.get()})
    {
        group->setNodeMask(0u);
        group->addChild(model);
        root->addChild(group);
    }
    outerVertexGroup->setStateSet(outerVertexState.get());
    innerVertexGroup->setStateSet(innerVertexState.get());
}

void ViewportDisplayOptions::applyPreferences(const ViewportPreferences& preferences, osg::Camera* camera,
                                              osg::Light* light, ViewportBackground* background,
                                              osg::Group* solidGroup)
{
    nearPlane = preferences.getNearClip();
    farPlane = preferences.getFarClip();
    autoNearFar = preferences.getAutoNearFar();
    if (camera)
    {
        const unsigned inherit = camera->getInheritanceMask();
        camera->setInheritanceMask(inherit & ~(osg::CullSettings::CULLING_MODE |
                                               osg::CullSettings::COMPUTE_NEAR_FAR_MODE |
                                               osg::CullSettings::SMALL_FEATURE_CULLING_PIXEL_SIZE));
        if (autoNearFar)
        {
            camera->setCullingMode((camera->getCullingMode() & ~osg::CullSettings::NEAR_PLANE_CULLING &
                                    ~osg::CullSettings::FAR_PLANE_CULLING) |
                                   osg::CullSettings::VIEW_FRUSTUM_SIDES_CULLING);
            camera->setComputeNearFarMode(osg::CullSettings::COMPUTE_NEAR_FAR_USING_BOUNDING_VOLUMES);
        }
        else
        {
            camera->setCullingMode(camera->getCullingMode() | osg::CullSettings::VIEW_FRUSTUM_CULLING);
            camera->setComputeNearFarMode(osg::CullSettings::DO_NOT_COMPUTE_NEAR_FAR);
        }
        camera->setSmallFeatureCullingPixelSize(preferences.getPixelSize());
    }
    fieldOfView = preferences.getFieldOfView();
    if (background)
    {
        background->backgroundTop = preferences.getTopColor();
        background->backgroundBottom = preferences.getBottomColor();
        background->axesPosition = preferences.getOrientationAxesCorner();
    }
    axesPosition = preferences.getOrientationAxesCorner();
    const float size = static_cast<float>(preferences.getLargeVertexSize());
    if (innerMaterial)
    {
        setMaterialColour(*innerMaterial, osg::Vec4f(preferences.getLargeVertexInnerColor(), 1.0f));
        innerPoint->setSize(size * 0.5f);
    }
    if (outerMaterial)
    {
        setMaterialColour(*outerMaterial, osg::Vec4f(preferences.getLargeVertexOuterColor(), 1.0f));
        outerPoint->setSize(size);
    }
    if (light)
    {
        light->setAmbient(preferences.getAmbient());
        light->setDiffuse(preferences.getDiffuse());
        light->setSpecular(preferences.getSpecular());
    }
    normalColour = preferences.getNormalColor();
    normalScale = preferences.getNormalScale();
    normalsOnlySelection = preferences.getNormalsOnlySelection();
    normalsForReplications = preferences.getNormalsForReplications();
    updateNormals();
    if (preferences.getSmallFeatureCulling())
    {
        if (!smallFeatureCallback) smallFeatureCallback = new SmallFeatureCullingCallback;
        if (solidGroup) solidGroup->setCullCallback(smallFeatureCallback.get());
        if (wireframeGroup) wireframeGroup->setCullCallback(smallFeatureCallback.get());
    }
    else
    {
        if (solidGroup) solidGroup->setCullCallback(nullptr);
        if (wireframeGroup) wireframeGroup->setCullCallback(nullptr);
    }
}

bool ViewportDisplayOptions::setShowNormals(bool show, osg::Group* decoration)
{
    if (show == showNormals) return false;
    showNormals = show;
    if (decoration) decorationGroup = decoration;
    if (!decorationGroup) return false;
    if (!normalsGroup)
    {
        normalsGroup = new osg::Group;
        normalsGroup->setNodeMask(nodeMask);
        decorationGroup->addChild(normalsGroup.get());
    }
    updateNormals();
    normalsGroup->setNodeMask(showNormals ? nodeMask : 0u);
    return true;
}

void ViewportDisplayOptions::updateNormals(const std::vector<osg::Node*>* selectionNodes)
{
    if (!showNormals || !normalsGroup) return;
    CollectNormalVisitor visitor(normalColour, normalScale, modelNode.get(), normalsForReplications);
    visitor.setTraversalMask(nodeMask);
    if (normalsOnlySelection)
    {
        // Without a selection nothing is collected: the normals are emptied.
        if (selectionNodes)
            for (osg::Node* node : *selectionNodes)
                if (node) node->accept(visitor);
    }
    else if (modelNode)
        modelNode->accept(visitor);
    if (normalsGroup->getNumChildren() == 0)
        normalsGroup->addChild(visitor.createGeode());
    else if (osg::Geode* geode = normalsGroup->getChild(0)->asGeode())
        visitor.updateGeode(geode);
}

void ViewportDisplayOptions::updateLargeVertices(bool show, osg::Node* subtree)
{
    if (show == showLargeVertices && !subtree) return;
    showLargeVertices = show;
    osg::Node* walked = subtree ? subtree : modelNode.get();
    if (walked)
    {
        CreateWireframeLargeVerticesVisitor visitor(showLargeVertices);
        walked->accept(visitor);
        CreateWireframeLargeVerticesVisitor::applyTables(visitor.getGeodesToAdd(), visitor.getGeodesToRemove());
    }
    for (osg::Group* group : {outerVertexGroup.get(), innerVertexGroup.get()})
        if (group) group->setNodeMask(showLargeVertices ? nodeMask : 0u);
}

void ViewportDisplayOptions::setNodeMask(unsigned mask)
{
    nodeMask = mask;
    // Hidden point groups stay hidden until large vertices are shown.
    for (osg::Group* group : {outerVertexGroup.get(), innerVertexGroup.get()})
        if (group) group->setNodeMask(showLargeVertices ? nodeMask : 0u);
    if (normalsGroup) normalsGroup->setNodeMask(showNormals ? nodeMask : 0u);
}
