// -*- c++ -*-
#ifndef ZELK_TOOLS_SHAPECREATION
#define ZELK_TOOLS_SHAPECREATION 1

// What the disk and sphere tools share: the preview drawn over the scene while points
// are picked, the polygon they build, and the name numbering their undo winds back.

#include <framework/Command.h>
#include <framework/Tool.h>

#include <osg/Array>
#include <osg/Geode>
#include <osg/Geometry>
#include <osg/Group>
#include <osg/Matrixd>
#include <osg/Vec3d>
#include <osg/PrimitiveSet>
#include <osg/ref_ptr>

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

class CommandHistory;
class ModelBase;
class Selection;
class SelectionCommand;
class SelectionSet;
class Sync;
namespace fltapi {
class FaceRecord;
class FltFile;
class PrimNodeRecord;
class Record;
}

namespace shapecreation {

/// The most segments and rows a shape may have: a count beyond makes no useful shape
/// and only costs memory.
constexpr int MAX_COUNT = 1024;

/// The picked points and the outline of a shape being made, drawn on top of the scene
/// as dashed lines: once black and lit by a black material, once in the vertex
/// colours, with alternating stipples, so they show on any background.
class ShapePreview
{
public:
    /// The roles of the picked points; their markers take these colours.
    enum Role
    {
        CENTRE,
        BORDER,
        SPAN
    };

    /// Builds the preview under `parent` (none: kept aside, as scripts and redos make
    /// shapes without a viewport). `outline` is the shape's vertex array, shared.
    ShapePreview(osg::Group* parent, osg::Vec3Array* outline, bool outlinePoints);
    ~ShapePreview();
    ShapePreview(const ShapePreview&) = delete;
    ShapePreview& operator=(const ShapePreview&) = delete;

    /// Puts the marker of `role` at `point` (the first time: adds it).
    void setMarker(Role role, const osg::Vec3d& point);
    /// Moves the marker of `role` by `delta`, when it has one.
    void moveMarker(Role role, const osg::Vec3d& delta);
    size_t markerCount() const { return markerRoles.size(); }
    /// After the outline's vertices changed: draws all of them.
    void outlineChanged();

    osg::Group* getRoot() const { return root.get(); }
    osg::Geometry* getOutlineGeometry() const { return outlineGeometry.get(); }
    osg::Geometry* getMarkerGeometry() const { return markerGeometry.get(); }

private:
    void markersChanged();

    osg::ref_ptr<osg::Group> parent;
    osg::ref_ptr<osg::Group> root;
    osg::ref_ptr<osg::Geode> geode;
    osg::ref_ptr<osg::Geometry> markerGeometry;
    osg::ref_ptr<osg::Vec3Array> markerVertices;
    osg::ref_ptr<osg::Vec4Array> markerColors;
    osg::ref_ptr<osg::DrawArrays> markerPoints;
    std::vector<Role> markerRoles;
    osg::ref_ptr<osg::Geometry> outlineGeometry;
    osg::ref_ptr<osg::Vec3Array> outlineVertices;
    std::vector<osg::ref_ptr<osg::DrawArrays>> outlinePrimitives;
};

/// Whether all three coordinates are finite.
bool isFinite(const osg::Vec3d& v);
/// Whether all three coordinates are finite and within the range of a float, as the
/// outline of a shape keeps its vertices.
bool fitsFloat(const osg::Vec3d& v);
/// The matrix from the world into `parent`'s frame, in `toParent`; false, with the
/// shape's warning, when a vertex of `outline` (picked in the world) would not stay a
/// finite number there (a parent under a huge scale would make them infinite).
bool placeUnder(fltapi::PrimNodeRecord* parent, const osg::Vec3Array& outline, const char* shape,
                osg::Matrixd& toParent);
/// The warning of a shape whose vertices would not be finite numbers of the range a
/// model holds: nothing is made.
std::string outOfRangeWarning(const char* shape);

/// The colour a new polygon takes: the given one when `explicitColor`, else the
/// document's current colour.
struct FaceColour
{
    bool explicitColor = false;
    int32_t colorIndex = -1;
    uint32_t packedColor = 0xFFFFFFFFu;
};

/// A new polygon (with its vertex list) of `model`'s database, coloured by `colour`,
/// texture white when the header asks for it, its hierarchy row collapsed. Not named
/// and not attached yet.
osg::ref_ptr<fltapi::FaceRecord> makeFace(ModelBase* model, const FaceColour& colour);
/// Appends a vertex record at `point` to the face's vertex list.
void addVertex(fltapi::FaceRecord* face, const osg::Vec3d& point);
/// The colour of a face as a command keeps it for its redo.
FaceColour colourOf(const fltapi::FaceRecord* face);

/// The parent a new shape goes under: the document's current parent, else the header.
fltapi::PrimNodeRecord* currentParent(ModelBase* model);
/// Whether `record` is a child of `parent` now (a removed record keeps its parent link).
bool isChildOf(const fltapi::Record* record, const fltapi::PrimNodeRecord* parent);
/// Whether `node` is the header of `model`'s database or lies below it.
bool isInDatabase(const fltapi::PrimNodeRecord* node, ModelBase* model);

/// The default-name numbering of objects and polygons (the file's counters and the
/// header's fields that write them), as it was before a creation: undo puts it back,
/// so that the database is saved as before and a redo gives the same names.
struct NameNumbering
{
    void capture(fltapi::FltFile* file);
    void restore(fltapi::FltFile* file) const;

    bool captured = false;
    int32_t objectCounter = 0, faceCounter = 0;
    uint16_t objectField = 0, faceField = 0;
};

/// Takes the names of `record` and of the nodes below it out of the database's name
/// registry, one entry each: a record that goes away with an undo frees its name
/// without freeing an equal name that another record holds.
void releaseNames(fltapi::Record* record);

/// The old state of a creation's selection change: what `set` holds now.
SelectionCommand* beginSelectionChange(SelectionSet* set);
/// Makes `selection` the whole selection of `set` and the new state of `change`.
void finishSelectionChange(SelectionSet* set, SelectionCommand* change, Selection* selection);

/// The undoable creation of one shape record under a parent. Undo takes it out again
/// and winds the name numbering back; redo builds it anew (`remake`, with the same
/// names and colour) and points the history and the selection at the new records.
class ShapeCommand : public Command
{
public:
    ShapeCommand(ModelBase* model, Sync* sync, const char* name);
    ~ShapeCommand() override;

    void undo() override;
    void redo() override;
    void replaceRecord(fltapi::Record* oldRecord, fltapi::Record* newRecord) override;

    void recordOldSelection();
    SelectionCommand* getSelectionCommand() const { return selectionCommand.get(); }

    /// The name numbering before the creation.
    NameNumbering numbering;

protected:
    /// Keeps `record` as the shape made and its parent as where it goes.
    void setMade(fltapi::PrimNodeRecord* record);
    /// Builds the shape again under `parent`; null (nothing made) when it cannot.
    virtual fltapi::PrimNodeRecord* remake(ModelBase& model, fltapi::PrimNodeRecord* parent) const = 0;
    /// Points the history from the records of the shape `was` at those of `now`.
    virtual void swapInHistory(CommandHistory& history, fltapi::PrimNodeRecord* was,
                               fltapi::PrimNodeRecord* now) const = 0;
    /// The warning of a redo that could not build the shape again.
    virtual const char* remakeFailure() const = 0;

    osg::ref_ptr<fltapi::PrimNodeRecord> made;
    osg::ref_ptr<fltapi::PrimNodeRecord> parent;
    ModelBase* model;
    Sync* sync;

private:
    bool replacing = false;
    std::unique_ptr<SelectionCommand> selectionCommand;
};

/// What the shape tools share: the points picked so far, the outline computed from
/// them and its preview, and the status line while the tool is active.
class ShapeTool : public Tool
{
public:
    /// `status` is shown while the tool is active; `outlinePoints` draws the outline's
    /// vertices as points too.
    ShapeTool(const char* status, bool outlinePoints);
    ~ShapeTool() override;

    bool finish() override;
    bool canApply() override { return false; }

    /// Builds the shape of the picked points (when there is one) and starts the next.
    virtual void done() = 0;
    /// The outline's vertices from the points and the window's values.
    virtual void computeVertices() = 0;
    /// Reads the window; whether the picked points make a shape.
    virtual bool isReady() = 0;

    void updateOutline();
    /// updateOutline when the points make a shape.
    void refreshOutline();
    void createPreview();
    void removePreview();

    const osg::Vec3Array* getOutline() const { return outlineVertices.get(); }
    ShapePreview* getPreview() const { return preview.get(); }

protected:
    std::unique_ptr<ShapePreview> preview;
    osg::ref_ptr<osg::Vec3Array> outlineVertices;
    bool centrePicked = false, borderPicked = false;
    osg::Vec3d centre, border;

private:
    bool outlinePoints;
};

} // namespace shapecreation

#endif
