// -*- c++ -*-
#ifndef ZELK_TOOLS_SPLITCOMMAND
#define ZELK_TOOLS_SPLITCOMMAND 1

#include <framework/Command.h>

#include <fltapi/PrimaryRecords.h>
#include <fltapi/VertexRecords.h>

#include <osg/Vec2f>
#include <osg/ref_ptr>

#include <cstdint>
#include <map>
#include <memory>
#include <set>
#include <string>
#include <utility>
#include <vector>

class ModelBase;
class SelectionCommand;

/// Orders records by their running id: the order in which they were made, which is
/// the same in every run on the same file (an address order is not).
struct RecordIdLess
{
    template <class T>
    bool operator()(const osg::ref_ptr<T>& a, const osg::ref_ptr<T>& b) const
    {
        return a->getId() < b->getId();
    }
};

/// Puts the vertex records of one polygon in the order of its vertex list: a record
/// that is not in the list (and every record of a polygon without a list) counts as
/// index -1 and comes first.
struct PolygonVertexOrderLess
{
    explicit PolygonVertexOrderLess(const fltapi::FaceRecord* polygon) : face(polygon) {}
    bool operator()(const fltapi::Record* a, const fltapi::Record* b) const;

    const fltapi::FaceRecord* face;
};

/// The undoable record of one run of the split tool. The tool changes the tree and
/// reports each elementary change here; undo plays them backwards and redo forwards,
/// so no geometry is computed again and a redo gives the bytes of the first run.
class SplitCommand : public Command
{
public:
    struct RecordEntry
    {
        /// The record's place among its parent's children.
        int32_t position;
        osg::ref_ptr<fltapi::Record> record;
    };
    using ParentLists = std::map<osg::ref_ptr<fltapi::PrimNodeRecord>, std::vector<RecordEntry>, RecordIdLess>;
    using VertexIndices = std::map<int32_t, osg::ref_ptr<fltapi::Record>>;
    using LayerUvs = std::map<int32_t, std::map<int32_t, osg::Vec2f>>;

    /// A command lives in the history of `document`: it cannot outlive it.
    explicit SplitCommand(ModelBase& document);
    ~SplitCommand() override;

    /// The document's selection becomes the selection before the change.
    void storeSelection();
    /// The file's polygon counter before the run (`after` false) or after it.
    void storeFaceCounter(fltapi::FltFile* file, bool after);

    // The recording operations. Places are counted in the lists as they were before
    // the run changed them.
    void addCreatedRecord(fltapi::PrimNodeRecord* parent, fltapi::Record* record);
    /// A created polygon that the run made (not one it only moved): undo gives its name back.
    void addMadeFace(fltapi::FaceRecord* face);
    /// Forgets a record recorded as created under `parent` (it went again in the same run).
    void dropCreatedRecord(fltapi::PrimNodeRecord* parent, fltapi::Record* record);
    /// Records a record still under its parent at `position`.
    void addRemovedRecord(fltapi::Record* record, int32_t position);
    void addKeptFace(fltapi::FaceRecord* polygon);
    void addRemovedVertex(fltapi::FaceRecord* polygon, fltapi::Record* vertex, int32_t index);
    void addInsertedVertex(fltapi::VertexListRecord* list, fltapi::Record* vertex, int32_t index);
    /// `layerSlot` is the layer's place in `FaceRecord::getTextureLayers`.
    void addRemovedUv(fltapi::FaceRecord* polygon, const osg::Vec2f& uv, int32_t layerSlot, int32_t index);
    void addInsertedUv(fltapi::FaceRecord* polygon, const osg::Vec2f& uv, int32_t layerSlot, int32_t index);

    void undo() override;
    void redo() override;
    void replaceRecord(fltapi::Record* oldRecord, fltapi::Record* newRecord) override;
    std::string getScriptText() const override;
    std::string getDescriptionText() const override;

    const ParentLists& getCreatedRecords() const { return createdRecords; }
    const ParentLists& getRemovedRecords() const { return removedRecords; }

private:
    /// Takes the lists' records out of their parents, the display following.
    void detach(const ParentLists& lists);
    /// Puts the lists' records back at their places, lowest place first.
    void attach(const ParentLists& lists);
    /// Vertices and texture coordinates back (`undoing`) or out again; the polygons whose display changes.
    void replayVertices(bool undoing, std::set<osg::ref_ptr<fltapi::Record>>& polygons);
    /// The coordinates the run took out (`removed`) or put in, put in (`insert`) or taken out.
    void replayUvs(const std::map<osg::ref_ptr<fltapi::FaceRecord>, LayerUvs, RecordIdLess>& uvs, bool removed,
                   bool insert, std::set<osg::ref_ptr<fltapi::Record>>& polygons);
    /// The made polygons' names and the polygon counter as before the run or after it.
    void restoreNames(bool undoing);

    ModelBase* document;
    std::unique_ptr<SelectionCommand> selectionCommand;
    ParentLists createdRecords;
    ParentLists removedRecords;
    std::vector<osg::ref_ptr<fltapi::FaceRecord>> keptFaces;
    std::vector<osg::ref_ptr<fltapi::FaceRecord>> madeFaces;
    std::map<osg::ref_ptr<fltapi::FaceRecord>, VertexIndices, RecordIdLess> removedVertices;
    std::map<osg::ref_ptr<fltapi::VertexListRecord>, VertexIndices, RecordIdLess> insertedVertices;
    std::map<osg::ref_ptr<fltapi::FaceRecord>, LayerUvs, RecordIdLess> removedUvs;
    std::map<osg::ref_ptr<fltapi::FaceRecord>, LayerUvs, RecordIdLess> insertedUvs;
    /// The file's polygon counter and the header's next face ID field, before and after.
    std::pair<int32_t, uint16_t> countersBefore{0, 0}, countersAfter{0, 0};
    bool countersKnown = false;
};

#endif
