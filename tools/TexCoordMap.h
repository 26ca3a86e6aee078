// -*- c++ -*-
#ifndef ZELK_TOOLS_TEXCOORDMAP
#define ZELK_TOOLS_TEXCOORDMAP 1

#include <framework/Command.h>

#include <fltapi/RecordVisitor.h>

#include <osg/Vec2f>

#include <map>

class ModelBase;
class SelectionSet;
namespace fltapi {
class VertexListRecord;
}

/// The texture coordinates of one layer of one vertex list, by vertex index, with
/// the texture mapping the owning face used on that layer (-1 for none).
struct TexCoordEntry
{
    std::map<int, osg::Vec2f> uvs;
    int textureMappingIndex = 0;
};

/// Texture coordinates of one layer per vertex list (ordered by address; the lists
/// are not owned). What texture-coordinate commands keep for undo and redo.
using TexCoordMap = std::map<fltapi::VertexListRecord*, TexCoordEntry>;

/// Vertex `i` of `list` on `layer`: layer 0 from a texture vertex record, layers 1-7
/// from the owning face's layer coordinates. False when it has none.
bool getVertexTexCoord(const fltapi::VertexListRecord* list, int i, int layer, osg::Vec2f& uv);
/// Writes vertex `i` of `list` on `layer` (a layer-0 vertex record shared by several
/// faces changes for all of them); layers 1-7 first get (0, 0) for every vertex when
/// the face has none yet. Vertices without a texture kind on layer 0 stay as they are.
void setVertexTexCoord(fltapi::VertexListRecord* list, int i, int layer, const osg::Vec2f& uv);
/// The texture mapping index of the face owning `list` on `layer`; -1 when the owner
/// is no face.
int textureMappingIndexOf(const fltapi::VertexListRecord* list, int layer);

/// The coordinates on `layer` of everything selected in `selection`: selected
/// vertices and edge ends first, then the faces below selected nodes (not below
/// external references, which this document does not edit).
TexCoordMap collectTexCoords(const SelectionSet& selection, int layer);

/// Collects the coordinates of every vertex list below the records it visits.
class FindTexCoordsVisitor : public fltapi::RecordVisitor
{
public:
    explicit FindTexCoordsVisitor(int layer);
    void apply(fltapi::VertexListRecord& list) override;
    using fltapi::RecordVisitor::apply;

    TexCoordMap coords;
    int layer;
};

/// Base of the commands that change texture coordinates of one layer: keeps them as
/// they were and as they became, per vertex list. Undo writes the old ones back and
/// gives each face its former texture mapping; redo writes the new ones and leaves
/// the faces without a mapping on the layer, as the hand edit did.
class TransformTexmapCommand : public Command
{
public:
    /// A command lives in the history of `model`: it cannot outlive it.
    explicit TransformTexmapCommand(ModelBase* model);

    void undo() override;
    void redo() override;
    void replaceRecord(fltapi::Record* oldRecord, fltapi::Record* newRecord) override;

    void setOldCoords(const TexCoordMap& coords) { oldCoords = coords; }
    void setNewCoords(const TexCoordMap& coords) { newCoords = coords; }
    const TexCoordMap& getOldCoords() const { return oldCoords; }
    const TexCoordMap& getNewCoords() const { return newCoords; }

    int layer = 0;

protected:
    void write(const TexCoordMap& coords, bool undoing);

    ModelBase* model;
    TexCoordMap oldCoords;
    TexCoordMap newCoords;
};

#endif
