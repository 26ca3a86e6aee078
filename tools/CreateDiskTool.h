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
class CreateDiskCommand : public Command
{
public:
    CreateDiskCommand(ModelBase* model, Sync* sync);
    ~CreateDiskCommand() override;

    void undo() override;
    void redo() override;
    void replaceRecord(fltapi::Record* oldRecord, fltapi::Record* newRecord) override;
    std::string getScriptText() const override;
    std::string getDescriptionText() const override;

    /// The polygon made and its parent, name and colour; the selection before it.
    void setFace(fltapi::FaceRecord* face);
    void recordOldSelection();

    fltapi::FaceRecord* getFace() const { return face.get(); }
    SelectionCommand* getSelectionCommand() const { return selectionCommand.get(); }

    osg::Vec3d centre, border, span, normal;
    double viewAlignment = 0.0;
    int32_t numSegments = 0;
    /// The name numbering before the creation.
    shapecreation::NameNumbering numbering;

private:
    osg::ref_ptr<fltapi::FaceRecord> face;
    osg::ref_ptr<fltapi::PrimNodeRecord> parent;
    ModelBase* model;
    Sync* sync;
    bool replacing = false;
    std::unique_ptr<SelectionCommand> selectionCommand;
    std::string faceName;
    shapecreation::FaceColour colour;
};

/// Makes flat regular polygons ("disks") from a picked centre, border point and span
/// point (or the grid's plane), one per Done.
class CreateDiskTool : public Tool
{
public:
    CreateDiskTool();
    ~CreateDiskTool() override;

    void pickPoint(const osg::Vec3d& point) override;
    void dragPoint(const osg::Vec3d& delta) override;
    void apply() override;
    bool finish() override;
    bool canApply() override { return false; }

    /// Builds the polygon of the picked disk (when there is one) and starts the next disk.
    void done();
    /// The border vertices from the points, the normal and the count.
    void computeVertices();
    /// Reads the window; whether the picked points make a disk.
    bool isReady();
    void validateNormal();
    void updateOutline();
    /// updateOutline when the points make a disk.
    void refreshOutline();
    void createPreview();
    void removePreview();
    void closeWindow();

    // What scripts and the command's redo give the tool.
    void setNormal(const osg::Vec3d& n);
    void setAlignToGrid(bool on) { alignToGrid = on; }
    void setNumSegments(int n) { numSegments = n; }
    void setViewAlignment(double a) { viewAlignment = a; }
    void setPackedColor(uint32_t c);
    void setColorIndex(int32_t index);
    void setName(const std::string& n) { name = n; }
    /// The parent the next polygon goes under, in place of the current parent.
    void setParent(fltapi::PrimNodeRecord* p);
    /// Stores the points, then computes the vertices and runs the tool.
    void setPoints(const osg::Vec3d& c, const osg::Vec3d& b, const osg::Vec3d& s);

    fltapi::FaceRecord* getFace() const { return face.get(); }
    CreateDiskWindow* getWindow() const { return window.get(); }
    const osg::Vec3Array* getOutline() const { return outlineVertices.get(); }
    shapecreation::ShapePreview* getPreview() const { return preview.get(); }
    const osg::Vec3d& getNormal() const { return normal; }
    bool isNormalValid() const { return normalValid; }

private:
    /// The border vertices about `axis`, from the centre plus `firstRadius`.
    void fillOutline(const osg::Vec3d& axis);

    std::unique_ptr<shapecreation::ShapePreview> preview;
    osg::ref_ptr<osg::Vec3Array> outlineVertices;
    bool centrePicked = false, borderPicked = false, spanPicked = false, normalValid = false;
    std::unique_ptr<CreateDiskWindow> window;
    osg::Vec3d centre, border, span;
    osg::ref_ptr<fltapi::FaceRecord> face;
    osg::ref_ptr<fltapi::PrimNodeRecord> givenParent;
    std::string name;
    shapecreation::FaceColour colour;
    double viewAlignment = 0.0;
    bool alignToGrid = false;
    int32_t numSegments = 12;
    bool normalGiven = false;
    osg::Vec3d normal;
    /// From the centre to the first vertex, as last computed.
    osg::Vec3d firstRadius;
    /// The last outline had a vertex beyond what a model holds: it was left empty.
    bool outlineOutOfRange = false;
    /// The border point the first vertex lies opposite, as last computed.
    osg::Vec3d effectiveBorder;
};

#endif
