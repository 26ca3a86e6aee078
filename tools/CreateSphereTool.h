// -*- c++ -*-
#ifndef ZELK_TOOLS_CREATESPHERETOOL
#define ZELK_TOOLS_CREATESPHERETOOL 1

#include <tools/ShapeCreation.h>
#include <tools/ToolWindow.h>

#include <framework/Command.h>
#include <framework/Tool.h>

#include <osg/Array>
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
class CreateSphereCommand : public shapecreation::ShapeCommand
{
public:
    CreateSphereCommand(ModelBase* model, Sync* sync);
    ~CreateSphereCommand() override;

    std::string getScriptText() const override;
    std::string getDescriptionText() const override;

    /// The object made, its parent, its names and colour; the selection before it.
    void setObject(fltapi::ObjectRecord* object);

    fltapi::ObjectRecord* getObject() const;

    osg::Vec3d centre, border;
    int32_t numRows = 0, numSegments = 0;

private:
    fltapi::PrimNodeRecord* remake(ModelBase& model, fltapi::PrimNodeRecord* parent) const override;
    void swapInHistory(CommandHistory& history, fltapi::PrimNodeRecord* was,
                       fltapi::PrimNodeRecord* now) const override;
    const char* remakeFailure() const override;

    std::string objectName;
    std::deque<std::string> faceNames;
    shapecreation::FaceColour colour;
};

/// Makes one polygonal sphere about the world z axis in one document from a centre
/// and border point: an object of rows times segments polygons under a parent, which
/// becomes the selection. The tool's Done, `zelk.createSphere` and the command's redo
/// run it.
struct CreateSphereOperation
{
    osg::Vec3d centre, border;
    /// Counts out of range make nothing (with a warning).
    int32_t numRows = 12, numSegments = 12;
    /// Empty: a fresh default name.
    std::string name;
    /// The polygons' names, front first; none: fresh default names.
    std::deque<std::string> faceNames;
    /// Not explicit: the document's current colour.
    shapecreation::FaceColour colour;
    /// Null: the document's current parent; given, it must still be in the database.
    fltapi::PrimNodeRecord* parent = nullptr;
    /// Whether a run that creates the sphere adds its command to the document's history.
    bool record = false;

    /// The object made, or null (with a warning).
    fltapi::ObjectRecord* run(ModelBase& model) const;

    /// How many vertices `rows` by `segments` polygons have (0 for counts out of range).
    static size_t vertexCount(int32_t rows, int32_t segments);
    /// The vertices of every polygon, one polygon after the other, into `into` (what the
    /// tool's outline shows); false, with none kept, when one has no value in single
    /// precision. Counts out of range give none.
    static bool computeVertices(const osg::Vec3d& centre, const osg::Vec3d& border, int32_t rows, int32_t segments,
                                osg::Vec3Array& into);

private:
    /// The polygons of `vertices` into `object`, rows times segments of them.
    void addPolygons(ModelBase& model, fltapi::ObjectRecord& object, const osg::Vec3Array& vertices) const;
};

/// Makes polygonal spheres about the world z axis from a picked centre and border
/// point, one object of rows times segments polygons per Done.
class CreateSphereTool : public shapecreation::ShapeTool
{
public:
    CreateSphereTool();
    ~CreateSphereTool() override;

    void pickPoint(const osg::Vec3d& point) override;
    void dragPoint(const osg::Vec3d& delta) override;
    void apply() override;

    void done() override;
    /// The outline's vertices from the points and counts.
    void computeVertices() override;
    /// Reads the window's counts; whether both points are picked.
    bool isReady() override;
    void closeWindow();

    fltapi::ObjectRecord* getObject() const { return object.get(); }
    CreateSphereWindow* getWindow() const { return window.get(); }

private:
    std::unique_ptr<CreateSphereWindow> window;
    osg::ref_ptr<fltapi::ObjectRecord> object;
    int32_t numRows = 12;
    int32_t numSegments = 12;
    /// The counts the vertices were last computed with.
    int32_t computedRows = 0, computedSegments = 0;
};

#endif
