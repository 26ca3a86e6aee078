// -*- c++ -*-
#ifndef ZELK_TOOLS_CREATEPOLYGONTOOL
#define ZELK_TOOLS_CREATEPOLYGONTOOL 1

#include <tools/CreationSupport.h>
#include <tools/PickedPoints.h>
#include <tools/ToolWindow.h>

#include <framework/Command.h>
#include <framework/Tool.h>

#include <fltapi/PrimaryRecords.h>

#include <memory>
#include <string>
#include <vector>

class Fl_Button;
class SelectionCommand;

/// A tool panel with a title and the "Remove Last" and "Done" buttons, and for the
/// light point tool the "Indexed" option; the buttons call back into its tool.
struct PointToolUi : ToolWindow
{
    /// Builds the panel; `withIndexed` adds the option and moves the buttons below it.
    void build(const char* title, bool withIndexed);

    void onDone();
    void onRemoveLastPressed();
    void onIndexedPressed();

    Tool* tool = nullptr;
    Fl_Button* done = nullptr;
    Fl_Button* removeLast = nullptr;
    Fl_Button* indexed = nullptr;
    /// Called by "Remove Last" and by the option.
    void (*onRemoveLast)(Tool*) = nullptr;
    void (*onIndexed)(Tool*, bool) = nullptr;
};

/// The undoable record of one created polygon: undo takes the face away and gives the
/// selection before back; redo makes the face again from the stored points, name and
/// colour under the same parent.
class CreatePolygonCommand : public Command
{
public:
    CreatePolygonCommand(ModelBase* model);
    ~CreatePolygonCommand() override;

    /// Takes the created face; the selection command begins with the selection before it.
    void setFace(fltapi::FaceRecord* face, SelectionCommand* selectionBefore);
    void setPoints(const std::vector<osg::Vec3d>& list, double usedOrientation);
    void setNameCounter(const creation::NameCounter& counter) { names = counter; }
    SelectionCommand* getSelectionCommand() const { return selectionCommand.get(); }

    void undo() override;
    void redo() override;
    void replaceRecord(fltapi::Record* oldRecord, fltapi::Record* newRecord) override;
    std::string getScriptText() const override;
    std::string getDescriptionText() const override;

    fltapi::FaceRecord* getFace() const { return face.get(); }

private:
    osg::ref_ptr<fltapi::FaceRecord> face;
    osg::ref_ptr<fltapi::PrimNodeRecord> parent;
    ModelBase* model;
    bool replacing = false;
    std::unique_ptr<SelectionCommand> selectionCommand;
    std::vector<osg::Vec3d> points;
    std::string faceName;
    uint32_t colorIndex = 0xFFFFFFFFu;
    fltapi::PackedColor packedColor;
    bool packed = false;
    double orientation = 0.0;
    creation::NameCounter names;
};

/// Creates one polygon of one document from given corners under a parent, in the
/// document's current colour or a given one, and selects it. The tool's "Done",
/// `zelk.createPolygon` and the command's redo run it.
struct CreatePolygonOperation
{
    /// The corners in the world.
    std::vector<osg::Vec3d> points;
    /// Empty: a fresh default name.
    std::string name;
    /// A colour in place of the document's current one (a redo gives the first run's).
    bool colorGiven = false;
    uint32_t colorIndex = 0xFFFFFFFFu;
    fltapi::PackedColor packedColor;
    /// 0: turn the polygon towards the viewer; below 0: reverse the given order; above: keep it.
    double orientation = 0.0;
    /// Null: the document's current parent.
    fltapi::PrimNodeRecord* parent = nullptr;
    /// Whether a run that creates the polygon adds its command to the document's history.
    bool record = false;

    /// The polygon made, or null; a parent that takes no polygon is refused with a warning.
    fltapi::FaceRecord* run(ModelBase& model) const;
};

/// Places the corners of a new polygon with the middle mouse button in any viewport,
/// showing a dashed outline of the corners so far; "Done" makes the polygon under the
/// current parent in the current colour, facing the viewer, and selects it.
class CreatePolygonTool : public Tool
{
public:
    /// `withPanel`: the tool panel in the main window (scripts and redo need none).
    explicit CreatePolygonTool(bool withPanel = true);
    ~CreatePolygonTool() override;

    void pickPoint(const osg::Vec3d& point) override;
    void dragPoint(const osg::Vec3d& delta) override;
    void apply() override;
    /// "Done": creates the polygon of the points picked so far, recording its command.
    bool finish() override;
    /// Only "Done" and the scripts apply.
    bool canApply() override { return false; }

    /// "Remove Last": forgets the last picked corner.
    void removeLast();
    void setName(const std::string& text) { name = text; }
    void setColorIndexOverride(uint32_t index);
    void setPackedColorOverride(const fltapi::PackedColor& color);
    /// 0: turn the polygon towards the viewer; below 0: reverse the given order; above: keep it.
    void setOrientation(double value) { orientation = value; }
    /// The parent the next apply uses instead of the document's current parent.
    void setParent(fltapi::PrimNodeRecord* node) { givenParent = node; }
    void setPointsAndApply(const std::vector<osg::Vec3d>& list);

    fltapi::FaceRecord* getCreatedFace() const { return created; }
    const std::vector<osg::Vec3d>& getPoints() const { return picked.getPoints(); }
    const PickedPoints& getPicked() const { return picked; }
    PointToolUi* getUi() const { return ui.get(); }

    /// The Newell normal of a ring of points (zero below three points).
    static osg::Vec3d ringNormal(const std::vector<osg::Vec3d>& ring);

private:
    PickedPoints picked{true};
    std::unique_ptr<PointToolUi> ui;
    fltapi::FaceRecord* created = nullptr;
    std::string name;
    uint32_t colorIndexOverride = 0xFFFFFFFFu;
    fltapi::PackedColor packedOverride;
    bool overrideSet = false;
    double orientation = 0.0;
    osg::ref_ptr<fltapi::PrimNodeRecord> givenParent;
};

#endif
