// -*- c++ -*-
#ifndef ZELK_TOOLS_DETEXTURETOOL
#define ZELK_TOOLS_DETEXTURETOOL 1

#include <tools/FaceIndexTool.h>

#include <fltapi/RecordVisitor.h>

#include <vector>

namespace fltapi {
class PrimNodeRecord;
}

/// A vertex that lost its texture coordinates: the record its vertex list held and
/// the record of the kind without coordinates that took its place. The references
/// keep the old record, with its coordinates, for undo.
struct VertexReplacement
{
    osg::ref_ptr<fltapi::Record> oldVertex;
    osg::ref_ptr<fltapi::Record> newVertex;
    osg::ref_ptr<fltapi::VertexListRecord> vertexList;
};

/// The multitexture layers of a polygon: the records that held them (its multitexture
/// record and the UV lists of its vertex list), each with the node and the place it
/// stood at. Taking them out and putting them back leaves the records as they are.
struct LayerBackup
{
    struct Held
    {
        osg::ref_ptr<fltapi::PrimNodeRecord> parent;
        osg::ref_ptr<fltapi::Record> record;
        int position;
    };
    std::vector<Held> records;

    /// The layer records of `face` where they stand.
    static LayerBackup of(fltapi::FaceRecord& face);
    void takeOut() const;
    void putBack() const;
    void replaceRecord(fltapi::Record* oldRecord, fltapi::Record* newRecord);
};

using DetexturedLayers = std::map<osg::ref_ptr<fltapi::FaceRecord>, LayerBackup, HeldByAddress<fltapi::FaceRecord>>;

/// What one removal of texturing took off, and what undo puts back.
struct Detexturing
{
    FaceIndices oldTextureIndices;
    FaceIndices oldDetailTextureIndices;
    FaceIndices oldMappingIndices;
    DetexturedLayers oldLayers;
    std::vector<VertexReplacement> replacements;
};

/// Takes every texture off the faces it reaches (subfaces too, external references
/// not entered): the texture and detail texture, the texture mapping of layer 0, the
/// multitexture layers, and the coordinates of every vertex (a vertex that carries
/// them is replaced by one of the same kind without). One visitor serves a whole
/// apply; `applied` tells whether the node last visited lost anything.
class DetextureVisitor : public fltapi::RecordVisitor
{
public:
    DetextureVisitor();

    void apply(fltapi::FaceRecord& face) override;
    using fltapi::RecordVisitor::apply;

    bool isApplied() const { return applied; }
    void clearApplied() { applied = false; }
    Detexturing& getRemoved() { return removed; }

private:
    bool applied = false;
    Detexturing removed;
};

/// One removal of texturing: undo puts back the vertex records, the layer records and
/// the indices as they were, redo takes them off again with the same records.
class DetextureCommand : public SurfaceCommand
{
public:
    explicit DetextureCommand(ModelBase& document);

    void undo() override;
    void redo() override;
    void replaceRecord(fltapi::Record* oldRecord, fltapi::Record* newRecord) override;
    std::string getScriptText() const override;
    std::string getDescriptionText() const override;

    void setRemoved(const Detexturing& what) { removed = what; }
    const Detexturing& getRemoved() const { return removed; }

private:
    Detexturing removed;
};

/// Takes every texture and texture mapping, the multitexture layers and the texture
/// coordinates off the polygons below the selected faces, objects, groups, LODs,
/// DOFs, switches and headers.
class DetextureOperation : public SurfaceOperation
{
public:
    DetextureOperation();

protected:
    void applyTo(ModelBase& model, SelectionSet& selection) override;
    std::unique_ptr<SurfaceCommand> makeCommand(ModelBase& model) const override;

private:
    Detexturing removed;
};

/// The Remove Texture button.
class DetextureTool : public SurfaceTool
{
public:
    void apply() override;
};

#endif
