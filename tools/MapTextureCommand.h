// -*- c++ -*-
#ifndef ZELK_TOOLS_MAPTEXTURECOMMAND
#define ZELK_TOOLS_MAPTEXTURECOMMAND 1

#include <tools/MapTexture.h>

#include <framework/Command.h>

#include <string>
#include <vector>

class ModelBase;
class Sync;

/// One texture mapping made with the map-texture tool. Made by the first apply of a
/// mapping sequence and kept current by the later ones, so that the whole sequence is
/// undone in one step and repeated by one script line. Undo and redo exchange what the
/// records hold with what the command holds, so the same exchange does both.
class MapTextureCommand : public Command
{
public:
    /// A command lives in the history of `model`: it cannot outlive it.
    MapTextureCommand(ModelBase* model, Sync* sync);

    void undo() override;
    void redo() override;
    void replaceRecord(fltapi::Record* oldRecord, fltapi::Record* newRecord) override;
    std::string getScriptText() const override;
    std::string getDescriptionText() const override;

    void setRecords(const SurfaceOperation::Records& changed) { records = changed; }
    void setOldTextureIndices(const FaceIndices& indices) { oldTextureIndices = indices; }
    void setOldMappingIndices(const FaceIndices& indices) { oldMappingIndices = indices; }
    void setOldLayers(const FaceLayers& layers) { oldLayers = layers; }
    void addUv(const osg::Vec2d& uv) { uvs.push_back(uv); }
    /// The texture mapping palette record the sequence added to the file: undo takes
    /// it out again and redo puts it back, so that undo gives the file as it was.
    void setCreatedPalette(fltapi::TextureMappingPaletteRecord* record);

    const SurfaceOperation::Records& getRecords() const { return records; }
    const FaceIndices& getOldTextureIndices() const { return oldTextureIndices; }
    const FaceIndices& getOldMappingIndices() const { return oldMappingIndices; }
    const FaceLayers& getOldLayers() const { return oldLayers; }

    std::vector<VertexChange> vertexChanges;
    int layer = 0;
    // What the script line repeats.
    int mappingType = NO_MAPPING;
    bool addToPalette = false;
    /// The picked points in pick order.
    std::vector<osg::Vec3d> points;
    /// Their texture coordinates (the planar types).
    std::vector<osg::Vec2d> uvs;
    /// Horizontal repetitions, or the palette's repetition count.
    double repetitions = 0.0;
    double verticalRepetitions = 0.0;

private:
    /// The exchange of undo (`undoing`) or redo.
    void exchange(bool undoing);
    void takeOutPalette();
    void putBackPalette();
    void palettesChanged();

    ModelBase* model;
    Sync* sync;
    FaceIndices oldTextureIndices;
    FaceIndices oldMappingIndices;
    FaceLayers oldLayers;
    SurfaceOperation::Records records;
    osg::ref_ptr<fltapi::TextureMappingPaletteRecord> createdPalette;
    /// Where the created record sat while it is out: its parent and the child before it.
    osg::ref_ptr<fltapi::PrimNodeRecord> paletteParent;
    osg::ref_ptr<fltapi::Record> paletteAfter;
};

#endif
