// -*- c++ -*-
#ifndef ZELK_TOOLS_SCALETEXMAPTOOL
#define ZELK_TOOLS_SCALETEXMAPTOOL 1

#include <tools/ToolWindow.h>
#include <tools/TransformTexmapTool.h>

#include <gizmos/ScaleGizmo.h>

#include <osg/Vec2d>
#include <osg/Vec3d>

#include <memory>
#include <string>

class Fl_Button;
class Fl_Check_Button;
class Fl_Choice;
class Fl_Float_Input;
class Fl_Group;
class ScaleTexmapTool;

/// The "Scale Texture Map" window: the layer, the frozen axes and a percentage.
struct ScaleTexmapToolGui : ToolWindow
{
    explicit ScaleTexmapToolGui(ScaleTexmapTool* tool_) : tool(tool_) {}

    Fl_Double_Window* build();
    void onLayer();
    void onFreeze(int axis);
    void onScale();
    /// Shows `percent` with two decimals.
    void showPercent(double percent);

    ScaleTexmapTool* tool;
    Fl_Group* outer = nullptr;
    Fl_Group* inner = nullptr;
    Fl_Choice* layer = nullptr;
    Fl_Check_Button* freeze[3] = {nullptr, nullptr, nullptr};
    Fl_Float_Input* percent = nullptr;
    Fl_Button* scale = nullptr;
};

/// One committed scaling of a texture map.
class ScaleTexmapCommand : public TransformTexmapCommand
{
public:
    explicit ScaleTexmapCommand(ModelBase* document);
    std::string getScriptText() const override;
    std::string getDescriptionText() const override;

    osg::Vec3d scale{1.0, 1.0, 1.0};
};

/// Scales the texture image of one layer of the selection about the selection's
/// pivot per world axis: a vertical middle drag (5 % per pixel, compounding), the
/// scale gizmo's handles, or "Scale" with a typed percentage.
class ScaleTexmapTool : public TransformTexmapTool, public ScalingTool
{
public:
    ScaleTexmapTool();
    ~ScaleTexmapTool() override;

    void beginDrag2D(const osg::Vec2d& windowPoint) override { windowPress(windowPoint); }
    void drag2D(const osg::Vec2d& delta) override { windowDrag(delta); }
    void windowPress(const osg::Vec2d& point);
    void windowDrag(const osg::Vec2d& delta);
    bool canApply() override;
    void updateTransform() override;

    /// "Scale": the same percentage on every axis that is not frozen.
    void scaleByPercent(double percent);
    /// `zelk.scaleTextureMap`: these factors (frozen axes included), then the commit.
    void setScale(const osg::Vec3d& factors);
    /// Records the scaling since the last commit when `recordOnNextApply` is set; clears the flag.
    void commit();

    // ScalingTool: a gizmo handle's step.
    void setScaleFactors(const osg::Vec3d& factors) override;
    void commitScaleStep() override { commit(); }

    void setFreeze(int axis, bool on);
    bool isFrozen(int axis) const { return freeze[axis]; }
    const osg::Vec3d& getTotalScale() const { return totalScale; }
    ScaleTexmapToolGui* getGui() const { return gui.get(); }

    /// 1.05 to the power `pixels`, taken as (20/21) to the power |pixels| below 0 so
    /// that a drag back is the exact inverse.
    static double dragFactor(double pixels);

protected:
    std::unique_ptr<TransformTexmapCommand> makeCommand() override;
    void seriesClosed() override;

private:
    osg::Vec3d scaleStep{1.0, 1.0, 1.0};
    osg::Vec3d totalScale{1.0, 1.0, 1.0};
    double dragExponent = 0.0;
    osg::Vec2d dragDelta;
    bool typed = false;
    bool dragged = false;
    bool freeze[3] = {false, false, false};
    std::unique_ptr<ScaleTexmapToolGui> gui;
};

#endif
