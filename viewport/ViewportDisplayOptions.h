// -*- c++ -*-
#ifndef ZELK_VIEWPORT_VIEWPORTDISPLAYOPTIONS
#define ZELK_VIEWPORT_VIEWPORTDISPLAYOPTIONS 1

#include <osg/Camera>
#include <osg/Group>
#include <osg/Light>
#include <osg/Material>
#include <osg/NodeCallback>
#include <osg/Point>
#include <osg/StateSet>
#include <osg/Vec4f>
#include <osg/ref_ptr>

#include <vector>

class ViewportBackground;
class ViewportPreferences;

/// What a viewport shows besides the plain model: the model as lines over it, its
/// vertices as two layers of large points, the normals as short lines, and the
/// values of its preferences in its camera, light and background. The groups it
/// builds share the viewport's model node and hang below the viewport's root.
class ViewportDisplayOptions
{
public:
    /// Culls small features below the model groups only, at cull time.
    class SmallFeatureCullingCallback : public osg::NodeCallback
    {
    public:
        void operator()(osg::Node* node, osg::NodeVisitor* visitor) override;
    };

    ViewportDisplayOptions();

    /// The model as black lines drawn over the filled model (render bin 21). Once,
    /// for the first model node; `drawBackface` false culls back-facing lines.
    void createWireframeGroup(osg::Group* root, osg::Node* modelNode, bool drawBackface);
    /// The outer and inner large-vertex point groups (render bin 30), hidden (mask 0)
    /// until large vertices are shown.
    void createLargeVertexGroups(osg::Group* root, osg::Node* modelNode, const ViewportPreferences& preferences);

    /// Copies the preferences into the display: the camera's culling and near/far
    /// computation, the background, the large-vertex look, the light, the normals
    /// and small-feature culling. `solidGroup` is the group of the filled model;
    /// `camera`, `light` and `background` may be null. The grid and the camera
    /// manipulator take their values from the preferences themselves.
    void applyPreferences(const ViewportPreferences& preferences, osg::Camera* camera, osg::Light* light,
                          ViewportBackground* background, osg::Group* solidGroup);

    /// Normals on or off. Without a decoration group only the flag is kept and false
    /// is returned (nothing to redraw); otherwise the normals group is made under it
    /// on first use and updated.
    bool setShowNormals(bool show, osg::Group* decorationGroup);
    /// Collects the normals again while they are shown. With `selectionNodes` set
    /// and normals for the selection only, only those display nodes give normals.
    void updateNormals(const std::vector<osg::Node*>* selectionNodes = nullptr);
    /// Adds or removes the large-vertex points below `subtree` (the model node when
    /// null) and shows or hides the point groups. When `show` is unchanged and no
    /// subtree is given nothing is rebuilt.
    void updateLargeVertices(bool show, osg::Node* subtree = nullptr);
    /// The viewport's node-mask bit: the groups it shows are drawn with it.
    void setNodeMask(unsigned mask);

    osg::ref_ptr<osg::Node> modelNode;
    unsigned nodeMask;
    osg::ref_ptr<osg::Group> wireframeGroup;
    osg::ref_ptr<osg::StateSet> wireframeState;
    osg::ref_ptr<osg::Group> outerVertexGroup;
    osg::ref_ptr<osg::StateSet> outerVertexState;
    osg::ref_ptr<osg::Group> innerVertexGroup;
    osg::ref_ptr<osg::StateSet> innerVertexState;
    osg::ref_ptr<osg::Material> outerMaterial;
    osg::ref_ptr<osg::Material> innerMaterial;
    osg::ref_ptr<osg::Point> outerPoint;
    osg::ref_ptr<osg::Point> innerPoint;
    osg::ref_ptr<osg::Group> normalsGroup;
    osg::ref_ptr<osg::Group> decorationGroup;
    bool showNormals;
    bool showLargeVertices;
    osg::Vec4f normalColour;
    double normalScale;
    bool normalsOnlySelection;
    bool normalsForReplications;
    double nearPlane;
    double farPlane;
    double fieldOfView;
    bool autoNearFar;
    int axesPosition;
    osg::ref_ptr<SmallFeatureCullingCallback> smallFeatureCallback;
};

#endif
