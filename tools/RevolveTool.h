// -*- c++ -*-
#ifndef ZELK_TOOLS_REVOLVETOOL
#define ZELK_TOOLS_REVOLVETOOL 1

#include <tools/ToolWindow.h>
#include <tools/TransformSupport.h>

#include <framework/Command.h>
#include <framework/Tool.h>

#include <fltapi/PrimaryRecords.h>

#include <osg/Matrixd>
#include <osg/Vec3d>
#include <osg/ref_ptr>

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

class Fl_Button;
class Fl_Check_Button;
class Fl_Double_Window;
class Fl_Group;
class Fl_Output;
class Fl_Value_Input;
class ModelBase;
class RevolveTool;

/// The Revolve panel: the axis (a button per axis or a picked edge), the angle, the
/// number of steps, whether normals turn too, and the button that revolves.
struct RevolveToolUi : ToolWindow, transform::AxisPicker
{
    explicit RevolveToolUi(RevolveTool* tool_) : tool(tool_) {}

    Fl_Double_Window* build();
    void onAxis(int axis);
    void onPickEdge();
    void onAngle();
    void onSteps();
    void onRevolve();

    RevolveTool* tool;
    Fl_Group* outer = nullptr;
    Fl_Value_Input* angle = nullptr;
    Fl_Value_Input* steps = nullptr;
    Fl_Check_Button* revolveNormals = nullptr;
    Fl_Button* revolve = nullptr;
};

/// The values of one revolve.
struct RevolveParameters
{
    osg::Vec3d axis;
    double angle = 0.0;
    int numSteps = 0;
    bool revolveNormals = false;
};

/// Sweeps the edges of the selected polygons of a document about an axis through the
/// selection's pivot: every edge makes one four-sided polygon per step, a sibling of
/// its polygon with its attributes, vertex attributes and texture coordinates. The
/// polygons themselves stay; no end caps are made. What the tool's Revolve button,
/// its command's redo and `zelk.revolve` do.
class RevolveOperation
{
public:
    /// The most steps one revolve takes.
    static const int MAX_STEPS = 1024;
    /// The most polygons one revolve makes.
    static const long MAX_POLYGONS = 4000000;

    explicit RevolveOperation(const RevolveParameters& parameters) : parameters(parameters) {}

    /// Whether the parameters give an angle and an axis and the document has a selection.
    bool canRun(ModelBase& model) const;
    /// Warns of missing or unusable values and changes nothing then; otherwise revolves
    /// and, with `record`, adds its command to the document's history. True when any
    /// polygon was made.
    bool run(ModelBase& model, bool record);

    /// The polygons made by the run, in the order they were made.
    const std::vector<osg::ref_ptr<fltapi::FaceRecord>>& getCreatedRecords() const { return created; }

private:
    /// False, with the warning, when the values cannot be revolved with.
    bool check(ModelBase& model) const;
    void revolveFace(fltapi::FaceRecord* face, const osg::Vec3d& pivot, transform::WorldFrames& frames,
                     const std::vector<osg::Matrixd>& turns);
    void updateDisplay(ModelBase& model);

    const RevolveParameters parameters;
    std::vector<osg::ref_ptr<fltapi::FaceRecord>> created;
    int32_t nextFaceNumber = 0;
    uint16_t headerFaceField = 0;
    bool numberingKept = false;
};

/// The undoable record of one revolve: undo takes the swept polygons out and hands
/// their names out again; redo revolves the document's current selection again.
class RevolveCommand : public Command
{
public:
    RevolveCommand(ModelBase& model, const RevolveParameters& parameters);

    void setCreatedRecords(const std::vector<osg::ref_ptr<fltapi::FaceRecord>>& records, int32_t nextFaceNumber,
                           uint16_t headerFaceField, bool numberingKept);
    const std::vector<osg::ref_ptr<fltapi::FaceRecord>>& getCreatedRecords() const { return created; }

    void undo() override;
    void redo() override;
    void replaceRecord(fltapi::Record* oldRecord, fltapi::Record* newRecord) override;
    std::string getScriptText() const override;
    std::string getDescriptionText() const override;

private:
    ModelBase* model;
    RevolveParameters parameters;
    std::vector<osg::ref_ptr<fltapi::FaceRecord>> created;
    std::vector<std::string> names;
    int32_t nextFaceNumber = 0;
    uint16_t headerFaceField = 0;
    bool numberingKept = false;
    bool redoing = false;
};

/// The Revolve tool: its panel's axis, angle, steps and normals option, revolved by its button.
class RevolveTool : public Tool
{
public:
    RevolveTool();
    ~RevolveTool() override;

    void apply() override;
    bool canApply() override;
    void setPickedEdgeVector(const osg::Vec3f& vector) override;
    /// The axis as a short yellow line from the pivot, in the window's coordinates,
    /// once an axis is set and something is selected.
    void drawOverlay(osgUtil::SceneView* view) override;

    /// Warns of missing or unusable values and changes nothing then; otherwise runs
    /// the tool. True when any polygon was made.
    bool execute();

    void setAxis(const osg::Vec3d& axis);
    const RevolveParameters& getParameters() const { return parameters; }

    bool isRevolved() const { return revolved; }
    RevolveToolUi* getUi() const { return ui.get(); }
    void closeWindow();

private:
    friend struct RevolveToolUi;
    void readPanel();

    std::unique_ptr<RevolveToolUi> ui;
    RevolveParameters parameters;
    bool revolved = false;
};

#endif
