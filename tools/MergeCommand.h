// -*- c++ -*-
#ifndef ZELK_TOOLS_MERGECOMMAND
#define ZELK_TOOLS_MERGECOMMAND 1

#include <framework/Command.h>

#include <osg/Vec3d>
#include <osg/Vec3f>
#include <osg/ref_ptr>

#include <cstdint>
#include <deque>
#include <memory>
#include <string>
#include <vector>

class FltEdge;
class FltVertex;
class ModelBase;
class SelectionCommand;
class Sync;
namespace fltapi {
class FaceRecord;
class FltFile;
class ObjectRecord;
class PrimNodeRecord;
class Record;
}

namespace merging {

/// Axis by axis closer than `tolerance` (strictly).
bool coincide(const osg::Vec3d& a, const osg::Vec3d& b, double tolerance);

/// The default-name counters of polygons and objects, in the file and in its header:
/// a merge and its undo leave them as they found them, so that both save the same bytes.
struct NameNumbers
{
    int32_t nextFace = 1;
    int32_t nextObject = 1;
    uint16_t headerObject = 0;
    uint16_t headerFace = 0;

    static NameNumbers of(const fltapi::FltFile* file);
    void restore(fltapi::FltFile* file) const;
};


} // namespace merging

/// The undoable record of one merge: the polygons the run took out and those it made,
/// each with its parent, or the object and its triangles that a triangulation made.
/// Undo and redo re-link those records; redo of a triangulation makes the triangles
/// again from the same points with the same names and points the history at them.
class MergeCommand : public Command
{
public:
    MergeCommand(ModelBase* model, Sync* sync);
    ~MergeCommand() override;

    /// Keeps the document's current selection, with its pivot, as the state undo restores.
    void snapshotSelection();
    /// Puts back the kept selection without recording (a run that merged nothing).
    void restoreSelection();
    /// A polygon the run is about to take out of its parent (its parent and the sibling
    /// after it are kept, so undo puts it back where it was); a second report is ignored.
    void addOldPolygon(fltapi::FaceRecord* face);
    /// A polygon the run has made and attached.
    void addNewPolygon(fltapi::FaceRecord* face);
    /// A polygon the run made and took away again (an outline that did not close).
    void removeNewPolygon(fltapi::FaceRecord* face);
    void setLoose(const bool& on) { loose = on; }
    /// The object of a triangulation (null: none): keeps it, its parent, its name and
    /// the names of its polygons in child order, and the points it was made from.
    void setObject(fltapi::ObjectRecord* object, const std::vector<osg::Vec3f>& points);
    /// The name counters as the run left them (the counters before are taken at construction).
    void captureNumbersAfter();
    /// Puts back the name counters of before (a run that merged nothing: the polygons it
    /// made and dropped on the way leave no number taken).
    void restoreNumbersBefore();

    void undo() override;
    void redo() override;
    void replaceRecord(fltapi::Record* oldRecord, fltapi::Record* newRecord) override;
    std::string getScriptText() const override;
    std::string getDescriptionText() const override;

    bool isLoose() const { return loose; }
    fltapi::ObjectRecord* getObject() const { return object.get(); }
    const std::string& getObjectName() const { return objectName; }
    const std::deque<std::string>& getTriangleNames() const { return triangleNames; }
    size_t getNumOldPolygons() const { return oldPolygons.size(); }
    size_t getNumNewPolygons() const { return newPolygons.size(); }

    /// Vertices (records of their lists) whose coordinates lie closer than `tolerance` on
    /// every axis; a vertex that does not resolve counts as (0, 0, 0).
    static bool isSameVertex(const FltVertex& a, const FltVertex& b, double tolerance);
    /// Edges with both ends, whose ends are the same vertices in either direction.
    static bool isSameEdge(const FltEdge& a, const FltEdge& b, double tolerance);

private:
    struct Placed
    {
        osg::ref_ptr<fltapi::FaceRecord> face;
        osg::ref_ptr<fltapi::PrimNodeRecord> parent;
        /// The sibling after the face when it was taken out (null: it was the last).
        osg::ref_ptr<fltapi::Record> follower;
    };

    void redoTriangulation();
    void redoPolygons();
    void refresh(fltapi::PrimNodeRecord* parent, fltapi::Record* record);

    ModelBase* model;
    Sync* sync;
    std::unique_ptr<SelectionCommand> selectionCommand;
    /// In the order the run made them: redo appends them in that order again.
    std::vector<Placed> newPolygons;
    /// In the order the run took them out: undo puts them back last first.
    std::vector<Placed> oldPolygons;
    bool loose = false;
    osg::ref_ptr<fltapi::ObjectRecord> object;
    osg::ref_ptr<fltapi::PrimNodeRecord> objectParent;
    std::string objectName;
    std::deque<std::string> triangleNames;
    std::vector<osg::Vec3f> points;
    merging::NameNumbers numbersBefore;
    merging::NameNumbers numbersAfter;
};

#endif
