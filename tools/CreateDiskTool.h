// -*- c++ -*-
#ifndef ZELK_TOOLS_CREATEDISKTOOL
#define ZELK_TOOLS_CREATEDISKTOOL 1

#include <tools/ShapeCreation.h>
#include <tools/ToolWindow.h>

#include <framework/Command.h>
#include <framework/Tool.h>

#include <osg/Vec3d>
#include <osg/ref_ptr>

#include <memory>
#include <string>

class CreateDiskTool;
class Fl_Button;
class Fl_Check_Button;
class Fl_Double_Window;
class Fl_Group;
class Fl_Round_Button;
class Fl_Value_Input;
class SelectionCommand;
namespace fltapi {
class FaceRecord;
class PrimNodeRecord;
}

/// The Create Disk window: which point the next pick sets, the segment count, the
/// grid alignment and the button that finishes the disk.
struct CreateDiskWindow : ToolWindow
{
    explicit CreateDiskWindow(CreateDiskTool* tool_) : tool(tool_) {}

    Fl_Double_Window* build();
    void onAlignToGrid();
    void onSegments();
    void onDone();

    CreateDiskTool* tool;
    Fl_Group* outer = nullptr;
    Fl_Round_Button* centre = nullptr;
    Fl_Round_Button* border = nullptr;
    Fl_Round_Button* span = nullptr;
    Fl_Value_Input* segments = nullptr;
    Fl_Check_Button* alignToGrid = nullptr;
    Fl_Button* done = nullptr;
};

/// The undoable creation of one disk polygon. Redo builds the polygon anew from the
/// stored centre, first-vertex direction, normal and count, so it gets the same
/// vertices in the same order, and points the history at the new records.
class CreateDiskCommand : public shapecreation::ShapeCommand
{
public:
    CreateDiskCommand(ModelBase* model, Sync* sync);
    ~CreateDiskCommand() override;

    std::string getScriptText() const override;
    std::string getDescriptionText() const override;

    /// The polygon made and its parent, name and colour; the selection before it.
    void setFace(fltapi::FaceRecord* face);

    fltapi::FaceRecord* getFace() const;

    osg::Vec3d centre, border, span, normal;
    double viewAlignment = 0.0;
    int32_t numSegments = 0;

private:
    fltapi::PrimNodeRecord* remake(ModelBase& model, fltapi::PrimNodeRecord* parent) const override;
    void swapInHistory(CommandHistory& history, fltapi::PrimNodeRecord* was,
                       fltapi::PrimNodeRecord* now) const override;
    const char* remakeFailure() const override;

    std::string faceName;
    shapecreation::FaceColour colour;
};

/// Makes one flat regular polygon ("disk") in one document: `numSegments` vertices
/// round `normal` through the centre, the first opposite the border point, under a
/// parent, which becomes the selection. The tool's Done, `zelk.createDisk` and the
/// command's redo run it.
struct CreateDiskOperation
{
    osg::Vec3d centre;
    /// The border point the first vertex lies opposite.
    osg::Vec3d border;
    /// The span point the normal was taken from, kept for the command.
    osg::Vec3d span;
    osg::Vec3d normal;
    /// More segments than a disk may have make nothing (with a warning); fewer than one
    /// make a polygon without vertices.
    int32_t numSegments = 12;
    /// A disk made in a viewport faces its camera: when the view looks at its back, it
    /// is built about the turned normal. A redo and a script give the normal it was
    /// built about.
    bool turnToViewer = false;
    /// How the disk faced the viewer when it was made (the command keeps it).
    double viewAlignment = 0.0;
    /// Not explicit: the document's current colour.
    shapecreation::FaceColour colour;
    /// Empty: a fresh default name.
    std::string name;
    /// Null: the document's current parent; given, it must still be in the database.
    fltapi::PrimNodeRecord* parent = nullptr;
    /// Whether a run that creates the disk adds its command to the document's history.
    bool record = false;

    /// The polygon made, or null (with a warning).
    fltapi::FaceRecord* run(ModelBase& model) const;

    /// The `count` vertices of a disk round `axis` from `centre` plus `firstRadius` into
    /// `into`; false, with none kept, when one has no value in single precision. Counts
    /// out of range give none.
    static bool fillOutline(const osg::Vec3d& centre, const osg::Vec3d& firstRadius, const osg::Vec3d& axis,
                            int32_t count, osg::Vec3Array& into);
};

/// Makes flat regular polygons ("disks") from a picked centre, border point and span
/// point (or the grid's plane), one per Done.
class CreateDiskTool : public shapecreation::ShapeTool
{
public:
    CreateDiskTool();
    ~CreateDiskTool() override;

    void pickPoint(const osg::Vec3d& point) override;
    void dragPoint(const osg::Vec3d& delta) override;
    void apply() override;

    void done() override;
    /// The border vertices from the points, the normal and the count.
    void computeVertices() override;
    bool isReady() override;
    void validateNormal();
    void closeWindow();

    fltapi::FaceRecord* getFace() const { return face.get(); }
    CreateDiskWindow* getWindow() const { return window.get(); }
    const osg::Vec3d& getNormal() const { return normal; }
    bool isNormalValid() const { return normalValid; }

private:
    /// The border vertices about `axis`, from the centre plus `firstRadius`.
    void fillOutline(const osg::Vec3d& axis);

    bool spanPicked = false, normalValid = false;
    std::unique_ptr<CreateDiskWindow> window;
    osg::Vec3d span;
    osg::ref_ptr<fltapi::FaceRecord> face;
    bool alignToGrid = false;
    int32_t numSegments = 12;
    /// The count the outline was last computed with.
    int32_t computedSegments = 0;
    osg::Vec3d normal;
    /// From the centre to the first vertex, as last computed.
    osg::Vec3d firstRadius;
    /// The border point the first vertex lies opposite, as last computed.
    osg::Vec3d effectiveBorder;
};

#endif
