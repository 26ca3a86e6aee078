// -*- c++ -*-
#ifndef ZELK_TOOLS_ROTATETEXMAPTOOL
#define ZELK_TOOLS_ROTATETEXMAPTOOL 1

#include <tools/ToolWindow.h>
#include <tools/TransformSupport.h>
#include <tools/TransformTexmapTool.h>

#include <gizmos/RotateGizmo.h>

#include <osg/Vec2d>
#include <osg/Vec3d>

#include <memory>
#include <string>

class Fl_Button;
class Fl_Choice;
class Fl_Group;
class Fl_Value_Input;
class RotateTexmapTool;

/// The "Rotate Texture Map" window: the layer, the axis (a button per axis or a
/// picked edge) and an exact angle.
struct RotateTexmapToolGui : ToolWindow, transform::AxisPicker
{
    explicit RotateTexmapToolGui(RotateTexmapTool* tool_) : tool(tool_) {}

    Fl_Double_Window* build();
    void onLayer();
    void onAxis(int axis);
    void togglePickEdge();
    void onRotate();

    RotateTexmapTool* tool;
    Fl_Group* outer = nullptr;
    Fl_Group* inner = nullptr;
    Fl_Choice* layer = nullptr;
    Fl_Value_Input* angle = nullptr;
    Fl_Button* rotate = nullptr;
};

/// One committed rotation of a texture map.
class RotateTexmapCommand : public TransformTexmapCommand
{
public:
    explicit RotateTexmapCommand(ModelBase* document);
    std::string getScriptText() const override;
    std::string getDescriptionText() const override;

    osg::Vec3d axis;
    /// Degrees.
    double angle = 0.0;
};

/// Turns the texture image of one layer of the selection about an axis through the
/// selection's pivot: a vertical middle drag (a degree per pixel, up is positive), a
/// drag of the rotate gizmo's rings, or "Rotate" with a typed angle.
class RotateTexmapTool : public TransformTexmapTool, public RotatingTool
{
public:
    RotateTexmapTool();
    ~RotateTexmapTool() override;

    void beginDrag2D(const osg::Vec2d& windowPoint) override { windowPress(windowPoint); }
    void drag2D(const osg::Vec2d& delta) override { windowDrag(delta); }
    void windowPress(const osg::Vec2d& point);
    void windowDrag(const osg::Vec2d& delta);
    void drawOverlay(osgUtil::SceneView* view) override;
    bool canApply() override;
    void updateTransform() override;
    void setPickedEdgeVector(const osg::Vec3f& vector) override;

    void setRotationAxis(const osg::Vec3d& axis);
    /// "Rotate" and `zelk.rotateTextureMap`: turns by `degrees` and commits.
    void rotateByAngle(double degrees);
    /// Records the turn since the last commit when `recordOnNextApply` is set; clears the flag.
    void commit();

    // RotatingTool: the gizmo lends its ring's axis.
    osg::Vec3d getAxis() const override { return axis; }
    bool isAxisGiven() const override { return axisSet; }
    void setAxis(const osg::Vec3d& a) override { setRotationAxis(a); }
    void clearAxis() override;

    double getAngle() const { return angle; }
    RotateTexmapToolGui* getGui() const { return gui.get(); }

protected:
    std::unique_ptr<TransformTexmapCommand> makeCommand() override;
    void seriesClosed() override;

private:
    void showAngle();

    osg::Vec3d axis;
    double angleStep = 0.0;
    osg::Vec2d pressPoint;
    osg::Vec2d dragDelta;
    bool axisSet = false;
    bool typed = false;
    bool pressed = false;
    bool dragged = false;
    std::unique_ptr<RotateTexmapToolGui> gui;
    double angle = 0.0;
    /// The axis warning of a drag was shown: once per gesture.
    bool warnedAxis = false;
};

#endif
