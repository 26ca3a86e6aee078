// -*- c++ -*-
#ifndef ZELK_TOOLS_MOVETEXMAPTOOL
#define ZELK_TOOLS_MOVETEXMAPTOOL 1

#include <tools/ToolWindow.h>
#include <tools/TransformTexmapTool.h>

#include <osg/Vec3d>

#include <memory>
#include <string>

class Fl_Button;
class Fl_Check_Button;
class Fl_Choice;
class Fl_Group;
class Fl_Value_Input;
class MoveTexmapTool;

/// The "Move Texture Map" window: the layer, the frozen axes and an exact movement.
struct MoveTexmapToolGui : ToolWindow
{
    explicit MoveTexmapToolGui(MoveTexmapTool* tool_) : tool(tool_) {}

    Fl_Double_Window* build();
    void onLayer();
    void onFreeze(int axis);
    void onMove();

    MoveTexmapTool* tool;
    Fl_Group* outer = nullptr;
    Fl_Group* inner = nullptr;
    Fl_Choice* layer = nullptr;
    Fl_Check_Button* freeze[3] = {nullptr, nullptr, nullptr};
    Fl_Value_Input* x = nullptr;
    Fl_Value_Input* y = nullptr;
    Fl_Value_Input* z = nullptr;
    Fl_Button* move = nullptr;
};

/// One committed move of a texture map.
class MoveTexmapCommand : public TransformTexmapCommand
{
public:
    explicit MoveTexmapCommand(ModelBase* document);
    std::string getScriptText() const override;
    std::string getDescriptionText() const override;

    osg::Vec3d translation;
    bool freeze[3] = {false, false, false};
};

/// Moves the texture image of one layer of the selection through world space: a
/// middle click moves it by the vector from the selection's pivot to the clicked
/// point, a drag (or the move gizmo) by the pointer's steps, "Move" by the typed
/// movement. A commit records what was moved since the last one.
class MoveTexmapTool : public TransformTexmapTool
{
public:
    MoveTexmapTool();
    ~MoveTexmapTool() override;

    void pickPoint(const osg::Vec3d& point) override;
    /// A drag step of a viewport or the move gizmo: it previews.
    void dragPoint(const osg::Vec3d& movement) override;
    /// "Move" and `zelk.moveTextureMap`: the movement, committed with what a drag left
    /// pending when `recordOnNextApply` is set.
    void move(const osg::Vec3d& movement);
    bool canApply() override;
    void updateTransform() override;
    /// Records the movement since the last commit when `recordOnNextApply` is set and
    /// there was one; clears the flag.
    void commit();

    void setFreeze(int axis, bool on);
    bool isFrozen(int axis) const { return freeze[axis]; }
    MoveTexmapToolGui* getGui() const { return gui.get(); }

protected:
    std::unique_ptr<TransformTexmapCommand> makeCommand() override;
    void seriesClosed() override;

private:
    void preview(const osg::Vec3d& step);

    osg::Vec3d pickedPoint;
    osg::Vec3d movement;
    bool picked = false;
    bool typed = false;
    bool freeze[3] = {false, false, false};
    std::unique_ptr<MoveTexmapToolGui> gui;
    bool hasMovement = false;
    /// A drag step came after the last picked point: the release's point only commits.
    bool draggedSincePick = false;
};

#endif
