// -*- c++ -*-
#ifndef ZELK_TOOLS_CREATESPHERETOOL
#define ZELK_TOOLS_CREATESPHERETOOL 1

#include <tools/ShapeCreation.h>
#include <tools/ToolWindow.h>

#include <framework/Command.h>
#include <framework/Tool.h>

#include <osg/Vec3d>
#include <osg/ref_ptr>

#include <deque>
#include <memory>
#include <string>

class CreateSphereTool;
class Fl_Button;
class Fl_Double_Window;
class Fl_Group;
class Fl_Round_Button;
class Fl_Value_Input;
class SelectionCommand;
namespace fltapi {
class ObjectRecord;
class PrimNodeRecord;
}

/// The Create Sphere window: which point the next pick sets, the counts and the
/// button that finishes the sphere.
struct CreateSphereWindow : ToolWindow
{
    explicit CreateSphereWindow(CreateSphereTool* tool_) : tool(tool_) {}

    Fl_Double_Window* build();
    void onCount();
    void onDone();

    CreateSphereTool* tool;
    Fl_Group* outer = nullptr;
    Fl_Round_Button* centre = nullptr;
    Fl_Round_Button* border = nullptr;
    Fl_Value_Input* segments = nullptr;
    Fl_Value_Input* rows = nullptr;
    Fl_Button* done = nullptr;
};

/// The undoable creation of one sphere object. Redo builds it anew with the same
/// object and polygon names and colour, and points the history at the new records.
class CreateSphereCommand : public Command
{
public:
    CreateSphereCommand(ModelBase* model, Sync* sync);
    ~CreateSphereCommand() override;

    void undo() override;
    void redo() override;
    void replaceRecord(fltapi::Record* oldRecord, fltapi::Record* newRecord) override;
    std::string getScriptText() const override;
    std::string getDescriptionText() const override;

    /// The object made, its parent, its names and colour; the selection before it.
    void setObject(fltapi::ObjectRecord* object);
    void recordOldSelection();

    fltapi::ObjectRecord* getObject() const { return object.get(); }
    SelectionCommand* getSelectionCommand() const { return selectionCommand.get(); }

    osg::Vec3d centre, border;
    int32_t numRows = 0, numSegments = 0;
    /// The name numbering before the creation.
    shapecreation::NameNumbering numbering;

private:
    osg::ref_ptr<fltapi::ObjectRecord> object;
    osg::ref_ptr<fltapi::PrimNodeRecord> parent;
    ModelBase* model;
    Sync* sync;
    bool replacing = false;
    std::unique_ptr<SelectionCommand> selectionCommand;
    std::string objectName;
    std::deque<std::string> faceNames;
    shapecreation::FaceColour colour;
};

/// Makes polygonal spheres about the world z axis from a picked centre and border
/// point, one object of rows times segments polygons per Done.
class CreateSphereTool : public Tool
{
public:
    CreateSphereTool();
    ~CreateSphereTool() override;

    void pickPoint(const osg::Vec3d& point) override;
    void dragPoint(const osg::Vec3d& delta) override;
    void apply() override;
    bool finish() override;
    bool canApply() override { return false; }

    /// Builds the object of the picked sphere (when there is one) and starts the next sphere.
    void done();
    /// The vertices of every polygon, one polygon after the other.
    void computeVertices();
    /// Reads the window's counts; whether both points are picked.
    bool isReady();
    void updateOutline();
    /// Reads the counts and updates the outline when both points are picked.
    void refreshOutline();
    void createPreview();
    void removePreview();
    void closeWindow();

    // What scripts and the command's redo give the tool.
    void setNumRows(int n) { numRows = n; }
    void setNumSegments(int n) { numSegments = n; }
    void setPackedColor(uint32_t c);
    void setColorIndex(int32_t index);
    void setName(const std::string& n) { name = n; }
    void setFaceNames(const std::deque<std::string>& names) { faceNames = names; }
    /// The parent the next object goes under, in place of the current parent.
    void setParent(fltapi::PrimNodeRecord* p);
    /// Stores the points, then computes the vertices and runs the tool.
    void setPoints(const osg::Vec3d& c, const osg::Vec3d& b);

    fltapi::ObjectRecord* getObject() const { return object.get(); }
    CreateSphereWindow* getWindow() const { return window.get(); }
    const osg::Vec3Array* getOutline() const { return outlineVertices.get(); }
    shapecreation::ShapePreview* getPreview() const { return preview.get(); }

    /// How many vertices `rows` by `segments` polygons have (0 for counts out of range).
    static size_t vertexCount(int32_t rows, int32_t segments);

private:
    /// Before a second build of the same sphere: the polygon numbering goes back to
    /// the first of its polygons, so that they get their names again.
    void rewindPolygonNumbers();

    std::unique_ptr<shapecreation::ShapePreview> preview;
    osg::ref_ptr<osg::Vec3Array> outlineVertices;
    bool centrePicked = false, borderPicked = false;
    std::unique_ptr<CreateSphereWindow> window;
    osg::Vec3d centre, border;
    osg::ref_ptr<fltapi::ObjectRecord> object;
    osg::ref_ptr<fltapi::PrimNodeRecord> givenParent;
    std::string name;
    std::deque<std::string> faceNames;
    shapecreation::FaceColour colour;
    int32_t numRows = 12;
    int32_t numSegments = 12;
    /// The counts the vertices were last computed with.
    int32_t computedRows = 0, computedSegments = 0;
    /// The last vertices had one beyond what a model holds: none were kept.
    bool outlineOutOfRange = false;
};

#endif
