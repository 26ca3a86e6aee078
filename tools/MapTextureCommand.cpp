// The undoable record of one mapping sequence of the map-texture tool.
#include <tools/MapTextureCommand.h>

#include <selection/SelectionSet.h>

#include <display/DisplaySync.h>

#include <framework/ModelBase.h>
#include <framework/base/ostringstream.h>

#include <fltapi/FltFile.h>
#include <fltapi/TextureRecords.h>

MapTextureCommand::MapTextureCommand(ModelBase* m, Sync* s) : model(m), sync(s) { name = "Map Texture"; }

void MapTextureCommand::undo()
{
    if (!model || !sync) return;
    exchange(true);
}

void MapTextureCommand::redo()
{
    if (!model) return;
    exchange(false);
}

void MapTextureCommand::setCreatedPalette(fltapi::TextureMappingPaletteRecord* record)
{
    if (!createdPalette) createdPalette = record;
}

void MapTextureCommand::takeOutPalette()
{
    // A record taken out keeps its parent pointer: `paletteParent` tells that it is out.
    fltapi::PrimNodeRecord* parent = createdPalette && !paletteParent ? createdPalette->getParent() : nullptr;
    if (!parent || createdPalette->getPosition() < 0) return;
    const int at = createdPalette->getPosition();
    paletteParent = parent;
    paletteAfter = at > 0 ? parent->getChild(at - 1) : nullptr;
    parent->removeChild(createdPalette.get());
    palettesChanged();
}

void MapTextureCommand::putBackPalette()
{
    if (!createdPalette || !paletteParent) return;
    if (paletteAfter && paletteAfter->getParent() == paletteParent.get())
        paletteParent->insertChildAfter(createdPalette.get(), paletteAfter.get());
    else if (paletteParent->getNumChildren() > 0)
        paletteParent->insertChildBefore(createdPalette.get(), paletteParent->getChild(0));
    else
        paletteParent->addChild(createdPalette.get(), true);
    paletteParent = nullptr;
    paletteAfter = nullptr;
    palettesChanged();
}

void MapTextureCommand::palettesChanged()
{
    if (fltapi::FltFile* file = model->getFltFile()) file->resetTextureMappingPalettes();
    model->reloadPalettes();
    // The display builds the texture generators of the mappings anew.
    if (sync) sync->clearTexGens();
}

void MapTextureCommand::exchange(bool undoing)
{
    // The faces' mappings are computed from the palette: the record is there before
    // a redo maps with it and goes only after an undo has mapped without it.
    if (!undoing) putBackPalette();
    for (VertexChange& change : vertexChanges)
    {
        if (change.oldVertex == change.newVertex)
        {
            osg::Vec2f current;
            if (vertexTextureCoordinate(change.newVertex.get(), current))
            {
                setVertexTextureCoordinate(change.newVertex.get(), change.uv);
                change.uv = current;
            }
            continue;
        }
        if (!change.vertexList) continue;
        fltapi::Record* out = undoing ? change.newVertex.get() : change.oldVertex.get();
        fltapi::Record* in = undoing ? change.oldVertex.get() : change.newVertex.get();
        const int32_t at = change.vertexList->indexOf(out);
        if (at >= 0) change.vertexList->setVertex(at, in);
    }

    FaceIndices textures;
    for (const auto& entry : oldTextureIndices)
    {
        textures[entry.first] = entry.first->getTextureIndex(0);
        entry.first->setTextureIndex(0, entry.second);
    }
    oldTextureIndices.swap(textures);

    FaceIndices mappings;
    for (const auto& entry : oldMappingIndices)
    {
        fltapi::FaceRecord& face = *entry.first;
        mappings[entry.first] = face.getTextureMappingIndex(0);
        face.setField<int16_t>(64, static_cast<int16_t>(entry.second));
        if (face.getFltFile()) face.applyTextureMapping(0xFFFFFFFFu);
    }
    oldMappingIndices.swap(mappings);

    FaceLayers layers;
    for (const auto& entry : oldLayers)
    {
        fltapi::FaceRecord& face = *entry.first;
        fltapi::FaceRecord::TextureLayer current;
        face.getTextureLayer(layer, current);
        layers[entry.first] = current;
        const fltapi::FaceRecord::TextureLayer& stored = entry.second;
        face.setLayerTextureIndex(layer, stored.texture);
        face.setLayerUvs(layer, stored.uvs);
        face.setTextureMappingIndex(layer, stored.mapping);
        if (layer != 0)
        {
            // -1 stands for a layer without the word: nothing is written back then.
            if (stored.effect >= 0 && stored.effect < 65536)
                face.setLayerEffect(layer, static_cast<uint32_t>(stored.effect));
            if (stored.data >= 0 && stored.data < 65536) face.setLayerData(layer, static_cast<uint32_t>(stored.data));
        }
    }
    oldLayers.swap(layers);

    if (undoing) takeOutPalette();
    if (sync) sync->updateRecords(records, true, false, true);
    if (SelectionSet* selection = model->getSelectionSet()) selection->update(false);
    model->setModified(true);
}

void MapTextureCommand::replaceRecord(fltapi::Record* oldRecord, fltapi::Record* newRecord)
{
    if (!oldRecord || !newRecord) return;
    const int op = newRecord->getOpcode();
    if (op == fltapi::FaceRecord::OPCODE)
    {
        auto* oldFace = dynamic_cast<fltapi::FaceRecord*>(oldRecord);
        auto* newFace = static_cast<fltapi::FaceRecord*>(newRecord);
        auto rekey = [&](auto& map) {
            const auto found = map.find(oldFace);
            if (found == map.end()) return;
            auto value = found->second;
            map.erase(found);
            map[newFace] = value;
        };
        if (oldFace)
        {
            rekey(oldTextureIndices);
            rekey(oldMappingIndices);
            rekey(oldLayers);
        }
    }
    else if (op >= 68 && op <= 72)
    {
        auto* newList = dynamic_cast<fltapi::VertexListRecord*>(newRecord);
        for (VertexChange& change : vertexChanges)
        {
            if (change.newVertex == oldRecord) change.newVertex = newRecord;
            if (change.oldVertex == oldRecord) change.oldVertex = newRecord;
            if (newList && change.vertexList == oldRecord) change.vertexList = newList;
        }
    }
    if (oldRecord == createdPalette.get())
        if (auto* palette = dynamic_cast<fltapi::TextureMappingPaletteRecord*>(newRecord)) createdPalette = palette;
    if (oldRecord == paletteAfter.get()) paletteAfter = newRecord;
    if (newRecord->isPrimary() && records.erase(osg::ref_ptr<fltapi::Record>(oldRecord))) records.insert(newRecord);
}

std::string MapTextureCommand::getScriptText() const
{
    zelk::ostringstream out;
    out << "zelk.mapTexture(\"" << mappingTypeName(mappingType) << "\", " << layer << ", "
        << (addToPalette ? "true" : "false");
    for (const osg::Vec3d& p : points) out << ",  " << p.x() << "," << p.y() << "," << p.z();
    for (const osg::Vec2d& t : uvs) out << ",  " << t.x() << "," << t.y();
    if (mappingType == CYLINDRICAL || mappingType == SPHERICAL) out << ",  " << repetitions;
    if (mappingType == SPHERICAL && !addToPalette) out << ",  " << verticalRepetitions;
    out << ")";
    return out.str();
}

std::string MapTextureCommand::getDescriptionText() const
{
    return "--\n"
           "-- zelk.mapTexture(type, layer, addToPalette, ...\n"
           "-- (rest of parameters depending on type as follows:)\n"
           "-- THREEPOINT:\n"
           "-- ..., x1,y1,z1, x2,y2,z2, x3,y3,z3, u1,v1, u2,v2, u3,v3)\n"
           "-- FOURPOINT:\n"
           "-- ..., x1,y1,z1, x2,y2,z2, x3,y3,z3, x4,y4,z4, u1,v1, u2,v2, u3,v3, u4,v4)\n"
           "-- CYLINDRICAL, no palette:\n"
           "-- ..., x1,y1,z1, x2,y2,z2, x3,y3,z3, horizRepetitions)\n"
           "-- CYLINDRICAL, with palette:\n"
           "-- ..., x1,y1,z1, x2,y2,z2, horizRepetitions)\n"
           "-- SPHERICAL, no palette:\n"
           "-- ..., x1,y1,z1, x2,y2,z2, x3,y3,z3, horizRepetitions, vertRepetitions)\n"
           "-- SPHERICAL, with palette:\n"
           "-- ..., x1,y1,z1, repetitions)\n"
           "-- Maps the current texture on to the currently selected nodes.\n"
           "-- type: The texture mapping type as a string, one of the following:\n"
           "--   \"THREEPOINT\"\n"
           "--   \"FOURPOINT\"\n"
           "--   \"CYLINDRICAL\"\n"
           "--   \"SPHERICAL\"\n"
           "-- layer: The texture layer (0 - 7)\n"
           "-- addToPalette: true if the created texture mapping should be added to the texture mapping palette.\n"
           "-- x1,y1,z1: The first (origin) coordinate of a 3-point or 4-point mapping,\n"
           "--           or the center of a non-palette cylindrical mapping (addToPalette = false),\n"
           "--           or the lower center of a palette cylindrical mapping (addToPalette = true),\n"
           "--           or the center of a spherical mapping.\n"
           "-- x2,y2,z2: The second (alignment) coordinate of a 3-point or 4-point mapping,\n"
           "--           or the perpendicular surface coordinate of a non-palette cylindrical or spherical mapping "
           "(addToPalette = false),\n"
           "--           or the upper center of a palette cylindrical mapping (addToPalette = true).\n"
           "-- x3,y3,z3: The third (shear) coordinate of a 3-point or 4-point mapping,\n"
           "--           or the vertical perpendicular coordinate of a non-palette cylindrical or spherical mapping "
           "(addToPalette = false).\n"
           "-- x4,y4,z4: The fourth (perspective) coordinate of a 4-point mapping.\n"
           "-- u1,v1: The texture coordinate corresponding to the first (origin) coordinate of a 3-point or 4-point "
           "mapping.\n"
           "-- u2,v2: The texture coordinate corresponding to the second (alignment) coordinate of a 3-point or "
           "4-point mapping.\n"
           "-- u3,v3: The texture coordinate corresponding to the third (shear) coordinate of a 3-point or 4-point "
           "mapping.\n"
           "-- u4,v4: The texture coordinate corresponding to the fourth (perspective) coordinate of a 4-point "
           "mapping.\n"
           "-- horizRepetitions: The number of horizontal repetitions for a cylindrical or non-palette spherical "
           "mapping (addToPalette = false).\n"
           "-- vertRepetitions: The number of vertical repetitions for a non-palette spherical mapping "
           "(addToPalette = false).\n"
           "-- repetitions: The number of horizontal and vertical repetitions for a palette spherical mapping "
           "(addToPalette = true).\n"
           "-- returns: true if any texture was mapped.\n";
}
