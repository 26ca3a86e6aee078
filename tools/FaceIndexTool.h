// -*- c++ -*-
#ifndef ZELK_TOOLS_FACEINDEXTOOL
#define ZELK_TOOLS_FACEINDEXTOOL 1

#include <tools/SurfaceTool.h>

#include <fltapi/RecordVisitor.h>
#include <fltapi/VertexStore.h>

#include <osg/Matrixd>
#include <osg/Vec2f>
#include <osg/Vec3d>

#include <cstdint>
#include <map>
#include <vector>

namespace fltapi {
class FaceRecord;
class FltFile;
class Record;
class TextureMappingPaletteRecord;
class VertexListRecord;
class VertexStore;
}

/// Held faces by address, each with the value of one of its index fields.
using FaceIndices = std::map<osg::ref_ptr<fltapi::FaceRecord>, int32_t, HeldByAddress<fltapi::FaceRecord>>;

/// One 16-bit index field of a face (OpenFlight layout) that a surface tool sets or
/// clears, with the texts of the tool's command.
struct FaceIndexField
{
    const char* commandName;
    const char* scriptLine;
    /// The help text: lines that begin with "--", each with its line feed.
    const char* description;
    /// The field's offset in the face record.
    uint64_t offset;
    /// A texture mapping: the face's texture coordinates are computed again from its
    /// mappings after every write.
    bool mapsTexture;

    /// The field as stored, sign-extended.
    int32_t read(const fltapi::FaceRecord& face) const;
    /// Stores the low 16 bits; nothing else of the face changes.
    void write(fltapi::FaceRecord& face, int32_t value) const;
    /// The index the face uses: -1 for none, and for a texture mapping of a database
    /// older than the field.
    int32_t inUse(const fltapi::FaceRecord& face) const;
};

/// The faces a run changed, in the order it met them, each with the value of the
/// field it had before. A face below two selected nodes is listed for each meeting;
/// undo goes backwards, so that the face ends with its value from before the run.
struct FaceIndexChanges
{
    std::vector<osg::ref_ptr<fltapi::FaceRecord>> faces;
    std::vector<int32_t> oldValues;
    /// Some face may be listed more than once.
    bool mayRepeat = false;

    size_t size() const { return faces.size(); }
    bool empty() const { return faces.empty(); }
    /// Each face once, in the order first met.
    std::vector<fltapi::FaceRecord*> distinctFaces() const;
};

/// What a texture mapping changed of the faces' coordinates, in flat arrays: each
/// vertex whose record or coordinates changed, with its face (an entry of the run's
/// `FaceIndexChanges`), its place in the face's vertex list and its coordinate bytes
/// before and after; the records of the vertices that were replaced; and each layer
/// 1 to 7 whose coordinates changed, with both lists. Nothing for what stayed.
class FaceUvChanges
{
public:
    /// What `face` shows before the run changes it.
    void keepBefore(const fltapi::FaceRecord& face);
    /// What changed of `face`, entry `entry` of the run's faces, since `keepBefore`.
    void keepChanges(uint32_t entry, const fltapi::FaceRecord& face);
    /// The mapping of `face` (its index field written, entry `entry` of the run's faces)
    /// in one pass, for the common face: no layers beyond 0, and a list left in a store
    /// other than the edit store, all of whose vertices are of a kind with coordinates.
    /// What `keepBefore`, `FaceRecord::applyTextureMapping` into the edit store and
    /// `keepChanges` give, without asking the face and its list the same things three
    /// times. False, with nothing changed, for any other face.
    bool mapStoredFace(uint32_t entry, fltapi::FaceRecord& face);
    /// What `FaceIndexVisitor` setting `field` to `index` gives for every node of
    /// `nodes` in turn (entry i for node i, into `changes`; their parents counted as
    /// `SurfaceOperation::changed` counts them, into `parentRuns`), stretches of them
    /// walked in parallel: the same edit store, relinks and kept
    /// values. For a first run over a selection of faces each held once, each face's one
    /// child its vertex list, all of whose vertices `mapStoredFace` maps, under a put
    /// or projection mapping; false, with nothing changed, for any other.
    bool mapStoredFacesInParts(const std::vector<fltapi::Record*>& nodes, const FaceIndexField& field, int32_t index,
                               FaceIndexChanges& changes, std::vector<std::pair<fltapi::Record*, size_t>>& parentRuns);
    /// Gives the faces their coordinates and vertices from before the run (undo,
    /// backwards) or after it (redo).
    void restore(const FaceIndexChanges& faces, bool before) const;
    void replaceRecord(fltapi::Record* oldRecord, fltapi::Record* newRecord);
    bool empty() const { return vertices.empty() && layers.empty() && relinked.empty(); }
    /// Where the run writes the coordinates of vertices left in the store: copies of
    /// them appended here, which their lists then name (made on first use).
    fltapi::VertexStore* editStore();
    /// Makes the edit store with room for `bytes` of vertices at once (before the run).
    void reserveEdits(uint64_t bytes);
    /// Makes room for the relinks of `lists` lists of `offsets` offsets in all.
    void reserveRelinks(size_t lists, uint64_t offsets);
    /// After the run: gives back the room the edit store reserved beyond its vertices.
    void finishEdits();

private:
    struct Vertex
    {
        uint32_t entry;
        int32_t index;
        /// The raw coordinate bytes, 0 for a vertex kind without them.
        uint64_t before;
        uint64_t after;
    };
    struct Replaced
    {
        /// The changed vertex (index into `vertices`).
        size_t vertex;
        osg::ref_ptr<fltapi::Record> before;
        osg::ref_ptr<fltapi::Record> after;
    };
    struct Layer
    {
        uint32_t entry;
        int layer;
        /// Ranges of `layerUvs`.
        size_t before, beforeCount, after, afterCount;
    };
    /// A list whose vertices stayed in a store and were given coordinates as copies in
    /// another: the list's offsets before and after, each `count` of them.
    struct Relinked
    {
        uint32_t entry;
        /// Indices into `stores`.
        uint32_t before, after;
        /// A list's record holds at most 16 382 offsets.
        uint16_t count;
        /// `offsets` holds the first offset before (high word) and after (low word) of
        /// two lists whose vertices each follow one another in their store, as the
        /// copies always do and a file's palette mostly does: a mapping of every face
        /// then keeps only those.
        bool backToBack;
        /// Else where the offsets before begin in `relinkOffsets`; those after follow.
        uint64_t offsets;
        /// Lists of entries `entry`, `entry + 1`, ... kept as one: each back to back in
        /// both stores with `count` vertices, and beginning where the one before ends
        /// in both, as the faces of a file met in order are. One for any other list.
        uint32_t lists;
    };
    /// Where the last relinked lists end in their stores before and after, while they
    /// can take the next list into their run; else 0.
    uint64_t runEndBefore = 0, runEndAfter = 0;
    std::vector<Vertex> vertices;
    /// In the order of their vertices.
    std::vector<Replaced> replaced;
    std::vector<Relinked> relinked;
    std::vector<uint32_t> relinkOffsets;
    std::vector<osg::ref_ptr<fltapi::VertexStore>> stores;
    osg::ref_ptr<fltapi::VertexStore> edits;
    std::vector<Layer> layers;
    std::vector<osg::Vec2f> layerUvs;

    uint32_t storeIndex(fltapi::VertexStore* store);
    /// `keepRelink` into the given lists and run ends, with the store indices of
    /// `change` set: a stretch walked on a thread of its own keeps its relinks apart.
    static void keepRelinkIn(std::vector<Relinked>& relinked, std::vector<uint32_t>& relinkOffsets,
                             uint64_t& runEndBefore, uint64_t& runEndAfter, Relinked change,
                             const uint32_t* offsetsBefore, const uint32_t* offsetsAfter, bool backToBack,
                             uint64_t endBefore, uint64_t endAfter);
    struct Stretch;
    struct StoredMapping;
    struct StoredScratch;
    // The steps of `mapStoredFacesInParts`, whose parallel passes call the stretch steps.
    /// Whether the run may map `nodes` so, and with what.
    bool storedMappingOf(const std::vector<fltapi::Record*>& nodes, const FaceIndexField& field, int32_t index,
                         const FaceIndexChanges& changes, StoredMapping& mapping) const;
    /// The first pass over a stretch, reading only: whether each node is a face
    /// `mapStoredFace` maps, and the copies its list takes.
    static void countStretch(const std::vector<fltapi::Record*>& nodes, const StoredMapping& mapping, Stretch& stretch,
                             StoredScratch& kept);
    /// Where each stretch's copies go in the edit store, made with `room` for all of
    /// them (`bytes`, `copied` vertices; none without copies); false where the walk face
    /// by face is to map (a node no such face, or copies past what a palette can name).
    bool placeCopies(std::vector<Stretch>& stretches, fltapi::VertexStore* store, unsigned char*& room,
                     uint64_t& bytes, size_t& copied);
    /// The second pass over a stretch: its faces written, their copies put in the
    /// stretch's part of `room` and its relinks kept apart.
    static void writeStretch(const std::vector<fltapi::Record*>& nodes, const FaceIndexField& field, int32_t index,
                             const StoredMapping& mapping, unsigned char* room, fltapi::VertexStore* to,
                             FaceIndexChanges& changes, Stretch& stretch, StoredScratch& kept);
    /// The stretches' relinks and parents joined in order; the references to the store
    /// the lists gave back.
    size_t joinStretches(const std::vector<Stretch>& stretches, FaceIndexChanges& changes,
                         std::vector<std::pair<fltapi::Record*, size_t>>& parentRuns);
    /// Keeps the relink of the list of entry `entry` from `keptOffsets` in `before` to
    /// `keptAfter` in `after`, `n` of each; `backToBack` when both follow one another
    /// in their stores, ending at `endBefore` and `endAfter`.
    void keepRelink(uint32_t entry, fltapi::VertexStore* before, fltapi::VertexStore* after, int32_t n, bool backToBack,
                    uint64_t endBefore, uint64_t endAfter);
    /// Puts the lists of `change` back as they were before the run (undo) or after it
    /// (redo).
    void relink(const Relinked& change, const FaceIndexChanges& faces, bool before) const;
    /// Puts the list of entry `entry` back, with its offsets before the run (`beforeOffsets`)
    /// and after it, `count` of each.
    void relinkList(uint32_t entry, const FaceIndexChanges& faces, bool before, const Relinked& change,
                    const uint32_t* beforeOffsets, const uint32_t* afterOffsets) const;

    // The face kept by `keepBefore`, reused from face to face: its vertex records, or
    // for a list left in the store, the store and its offsets.
    std::vector<osg::ref_ptr<fltapi::Record>> keptRecords;
    fltapi::VertexStore* keptStore = nullptr;
    std::vector<uint32_t> keptOffsets;
    std::vector<uint32_t> keptAfter;
    std::vector<uint64_t> keptUvs;
    std::vector<osg::Vec2f> keptLayers[7];
    // `mapStoredFace`'s, reused from face to face: the vertices' bytes, their
    // positions and coordinates; and the palette entry last looked up.
    std::vector<const unsigned char*> mappedBytes;
    std::vector<osg::Vec3d> mappedPositions;
    std::vector<osg::Vec2f> mappedUvs;
    const fltapi::FltFile* paletteFile = nullptr;
    int32_t paletteIndex = -1;
    fltapi::TextureMappingPaletteRecord* palette = nullptr;
    /// The palette entry maps through its put matrix (a put or projection mapping).
    bool paletteProjects = false;
    osg::Matrixd paletteMatrix;
};

/// Sets one index field of every face it reaches (subfaces too, external references
/// not entered), adding each face with its value from before to `changes` (and, for
/// a texture mapping, what changed of its coordinates to `uvs`). Setting writes every
/// face; clearing writes -1 into the faces that use an index and leaves the others
/// alone.
class FaceIndexVisitor : public fltapi::RecordVisitor
{
public:
    enum Mode
    {
        SET,
        CLEAR
    };

    FaceIndexVisitor(const FaceIndexField& field, Mode mode, int32_t newIndex, FaceIndexChanges& changes,
                     FaceUvChanges* uvs);

    void apply(fltapi::FaceRecord& face) override;
    using fltapi::RecordVisitor::apply;

    bool isApplied() const { return applied; }
    /// Before the visitor is sent to another node: it answers for that one alone and
    /// enters again the instance definitions the nodes before reached.
    void restart()
    {
        applied = false;
        _visitedInstanceDefinitions.clear();
    }

private:
    const FaceIndexField& field;
    Mode mode;
    int32_t newIndex;
    bool applied = false;
    FaceIndexChanges& changes;
    FaceUvChanges* uvs;
};

/// One setting or clearing of a face index: undo gives every face its value (and, for
/// a texture mapping, its coordinates) from before, redo the value and coordinates
/// the apply left.
class FaceIndexCommand : public SurfaceCommand
{
public:
    FaceIndexCommand(ModelBase& document, const FaceIndexField& field);

    void undo() override;
    void redo() override;
    void replaceRecord(fltapi::Record* oldRecord, fltapi::Record* newRecord) override;
    std::string getScriptText() const override;
    std::string getDescriptionText() const override;

    void setApplied(int32_t index, FaceIndexChanges&& changed, FaceUvChanges&& uvs);
    int32_t getNewIndex() const { return newIndex; }
    const FaceIndexChanges& getOldIndices() const { return oldIndices; }

protected:
    bool updateSurfaces(Sync& sync) override;

private:
    const FaceIndexField& field;
    int32_t newIndex = -1;
    FaceIndexChanges oldIndices;
    FaceUvChanges uvChanges;
};

/// Sets or clears one index field of every polygon below the selected faces, objects,
/// groups, LODs, DOFs, switches and headers; vertices, edges, light points and
/// external references are not visited.
class FaceIndexOperation : public SurfaceOperation
{
public:
    FaceIndexOperation(const FaceIndexField& field, FaceIndexVisitor::Mode mode, int32_t index);

    const FaceIndexField& field;
    const FaceIndexVisitor::Mode mode;
    /// The index set; -1 when clearing.
    const int32_t index;

protected:
    void applyTo(ModelBase& model, SelectionSet& selection) override;
    /// Hands what undo needs over to the command: an operation runs once.
    std::unique_ptr<SurfaceCommand> makeCommand(ModelBase& model) const override;
    bool updateSurfaces(Sync& sync) override;
    /// The run over a selection of faces whose mapping `FaceUvChanges::mapStoredFacesInParts`
    /// takes, in parallel; false, with nothing changed, for any other.
    bool mapsInParts(const std::vector<std::vector<fltapi::Record*>>& selected);
    /// The command of the operation's field, with its own class name.
    virtual std::unique_ptr<FaceIndexCommand> newCommand(ModelBase& model) const = 0;

private:
    mutable FaceIndexChanges changes;
    mutable FaceUvChanges uvChanges;
};

#endif
