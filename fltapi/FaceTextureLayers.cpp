#include <fltapi/PrimaryRecords.h>
#include <fltapi/FltFile.h>
#include <fltapi/TextureRecords.h>
#include <fltapi/VertexRecords.h>

#include <cfloat>
#include <cmath>

namespace fltapi {

namespace {

bool isLayer(int layer) { return layer >= 1 && layer <= 7; }

bool isFinite(const osg::Vec2f& uv) { return std::isfinite(uv.x()) && std::isfinite(uv.y()); }

// A new record of class T from the database's factory, added to `parent` before its
// first primary child, else last; null without a database.
template <class T>
T* addLayerRecord(FltFile* file, PrimNodeRecord& parent)
{
    if (!file) return nullptr;
    osg::ref_ptr<Record> made = file->createRecord(T::OPCODE);
    T* record = dynamic_cast<T*>(made.get());
    if (!record) return nullptr;
    if (PrimNodeRecord* first = parent.getFirstPrimaryChild())
        parent.insertChildBefore(record, first);
    else
        parent.addChild(record, true);
    return record;
}

// The UV of a vertex with its own texture coordinate; false for other kinds.
bool vertexUv(const Record* vertex, osg::Vec2f& uv)
{
    if (const TextureVertexRecord* t = dynamic_cast<const TextureVertexRecord*>(vertex))
        uv = t->getUv();
    else if (const NormalTextureVertexRecord* nt = dynamic_cast<const NormalTextureVertexRecord*>(vertex))
        uv = nt->getUv();
    else
        return false;
    return true;
}

bool setVertexUv(Record* vertex, const osg::Vec2f& uv)
{
    if (TextureVertexRecord* t = dynamic_cast<TextureVertexRecord*>(vertex))
        t->setUv(uv);
    else if (NormalTextureVertexRecord* nt = dynamic_cast<NormalTextureVertexRecord*>(vertex))
        nt->setUv(uv);
    else
        return false;
    return true;
}

} // namespace

MultiTextureRecord* FaceRecord::getMultiTexture() const
{
    return dynamic_cast<MultiTextureRecord*>(getFirstChildWithOpcode(MultiTextureRecord::OPCODE));
}

UVListRecord* FaceRecord::getUvList() const
{
    const VertexListRecord* list = getVertexList();
    return list ? dynamic_cast<UVListRecord*>(list->getFirstChildWithOpcode(UVListRecord::OPCODE)) : nullptr;
}

int FaceRecord::getTextureIndex(int layer) const
{
    return layer == 0 ? getField<int16_t>(28) : getLayerTextureIndex(layer);
}

void FaceRecord::setTextureIndex(int layer, int index)
{
    if (layer == 0)
        setField<int16_t>(28, static_cast<int16_t>(index));
    else
        setLayerTextureIndex(layer, index);
}

int FaceRecord::getLayerTextureIndex(int layer) const
{
    const MultiTextureRecord* multi = isLayer(layer) ? getMultiTexture() : nullptr;
    return multi ? multi->getLayerTexture(layer) : -1;
}

void FaceRecord::setLayerTextureIndex(int layer, int texture)
{
    if (!isLayer(layer)) return;
    // Every negative texture removes the layer, as it does in the multitexture record.
    if (texture < 0) texture = -1;
    MultiTextureRecord* multi = getMultiTexture();
    if (!multi && texture != -1 && !(multi = addLayerRecord<MultiTextureRecord>(_file, *this))) return;
    if (multi) multi->setLayerTexture(layer, texture);
    if (texture != -1)
    {
        if (getLayerUvs(layer).empty())
        {
            static const osg::Vec2f corners[4] = {{0, 0}, {1, 0}, {1, 1}, {0, 1}};
            std::vector<osg::Vec2f> uvs;
            for (int32_t i = 0; i < getNumVertices(); ++i) uvs.push_back(corners[i % 4]);
            setLayerUvs(layer, uvs);
        }
    }
    else
        setLayerUvs(layer, {});
    removeUnusedLayerRecords();
}

int FaceRecord::getLayerTextureEffect(int layer) const
{
    const MultiTextureRecord* multi = isLayer(layer) ? getMultiTexture() : nullptr;
    return multi ? multi->getLayerEffect(layer) : 0;
}

int FaceRecord::getLayerTextureData(int layer) const
{
    const MultiTextureRecord* multi = isLayer(layer) ? getMultiTexture() : nullptr;
    return multi ? multi->getLayerData(layer) : 0;
}

void FaceRecord::setLayerEffect(int layer, uint32_t value)
{
    MultiTextureRecord* multi = isLayer(layer) && value <= 0xFFFF ? getMultiTexture() : nullptr;
    if (multi) multi->setLayerEffect(layer, static_cast<int>(value));
}

void FaceRecord::setLayerData(int layer, uint32_t value)
{
    MultiTextureRecord* multi = isLayer(layer) && value <= 0xFFFF ? getMultiTexture() : nullptr;
    if (multi) multi->setLayerData(layer, static_cast<int>(value));
}

int FaceRecord::getTextureMappingIndex(int layer) const
{
    if (!_file || !_file->getHeader() || getFormatRevision() < 1421) return -1;
    if (layer == 0) return getField<int16_t>(64, -1);
    const MultiTextureRecord* multi = isLayer(layer) ? getMultiTexture() : nullptr;
    return multi ? multi->getLayerTextureMapping(layer) : -1;
}

void FaceRecord::setTextureMappingIndex(int layer, int index)
{
    if (layer == 0)
        setField<int16_t>(64, static_cast<int16_t>(index));
    else if (MultiTextureRecord* multi = isLayer(layer) ? getMultiTexture() : nullptr)
        multi->setLayerTextureMapping(layer, index);
    if (_file) applyTextureMapping(8);
}

void FaceRecord::storeTextureMappingIndex(int layer, int index)
{
    if (layer == 0)
        setField<int16_t>(64, static_cast<int16_t>(index));
    else if (MultiTextureRecord* multi = isLayer(layer) ? getMultiTexture() : nullptr)
        multi->setLayerTextureMapping(layer, index);
}

std::vector<osg::Vec2f> FaceRecord::getLayerUvs(int layer) const
{
    const UVListRecord* uvList = getUvList();
    return uvList ? uvList->getLayerUvs(layer) : std::vector<osg::Vec2f>();
}

void FaceRecord::setLayerUvs(int layer, const std::vector<osg::Vec2f>& uvs)
{
    VertexListRecord* list = getVertexList();
    if (!list || !isLayer(layer)) return;
    UVListRecord* uvList = getUvList();
    if (!uvList && !uvs.empty() && !(uvList = addLayerRecord<UVListRecord>(_file, *list))) return;
    if (uvList) uvList->setLayerUvs(layer, uvs);
    removeUnusedLayerRecords();
}

void FaceRecord::getTextureLayer(int layer, TextureLayer& description) const
{
    description.texture = getTextureIndex(layer);
    description.uvs = getLayerUvs(layer);
    description.mapping = getTextureMappingIndex(layer);
    description.effect = getLayerTextureEffect(layer);
    description.data = getLayerTextureData(layer);
}

void FaceRecord::setTextureLayer(int layer, const TextureLayer& description)
{
    setLayerTextureIndex(layer, description.texture);
    setLayerUvs(layer, description.uvs);
    setTextureMappingIndex(layer, description.mapping);
    setLayerEffect(layer, static_cast<uint32_t>(description.effect));
    setLayerData(layer, static_cast<uint32_t>(description.data));
}

std::vector<FaceRecord::TextureLayer> FaceRecord::getTextureLayers() const
{
    std::vector<TextureLayer> result;
    const MultiTextureRecord* multi = getMultiTexture();
    if (!multi) return result;
    std::vector<osg::Vec2f> all;
    size_t vertices = 0, layers = 0;
    if (const UVListRecord* uvList = getUvList())
    {
        vertices = static_cast<size_t>(uvList->getNumVertices());
        if (vertices > 0)
        {
            all = uvList->getAllUvs();
            layers = all.size() / vertices;
        }
    }
    const std::vector<int> present = multi->getLayers();
    for (size_t k = 0; k < present.size(); ++k)
    {
        TextureLayer description;
        description.layer = present[k];
        const uint64_t entry = multi->entryOffset(present[k]);
        description.texture = multi->getField<uint16_t>(entry);
        description.effect = multi->getField<uint16_t>(entry + 2);
        description.mapping = multi->getField<uint16_t>(entry + 4);
        description.data = multi->getField<uint16_t>(entry + 6);
        if (k < layers)
            for (size_t v = 0; v < vertices; ++v) description.uvs.push_back(all[k + v * layers]);
        result.push_back(description);
    }
    return result;
}

void FaceRecord::setTextureLayers(const std::vector<TextureLayer>& descriptions)
{
    removeTextureLayers();
    for (const TextureLayer& d : descriptions)
    {
        const int layer = d.layer;
        setLayerTextureIndex(layer, d.texture);
        setLayerUvs(layer, d.uvs);
        setTextureMappingIndex(layer, d.mapping);
        setLayerEffect(layer, static_cast<uint32_t>(d.effect));
        setLayerData(layer, static_cast<uint32_t>(d.data));
    }
}

void FaceRecord::removeTextureLayers()
{
    if (MultiTextureRecord* multi = getMultiTexture())
        for (int layer = 1; layer <= 7; ++layer) multi->setLayerTexture(layer, -1);
    if (VertexListRecord* list = getVertexList())
        for (Record* child : list->getChildrenWithOpcode(UVListRecord::OPCODE))
            if (UVListRecord* uvList = dynamic_cast<UVListRecord*>(child))
                for (int layer = 1; layer <= 7; ++layer) uvList->setLayerUvs(layer, {});
    removeUnusedLayerRecords();
}

void FaceRecord::removeUnusedLayerRecords()
{
    MultiTextureRecord* multi = getMultiTexture();
    if (multi && layersOfMask(multi->getMask()).empty()) removeChild(multi);
    if (VertexListRecord* list = getVertexList())
        for (Record* child : list->getChildrenWithOpcode(UVListRecord::OPCODE))
        {
            const UVListRecord* uvList = dynamic_cast<const UVListRecord*>(child);
            if (uvList && uvList->getAllUvs().empty()) list->removeChild(child);
        }
}

// ---------------------------------------------------------------------------
// Texture mapping

void FaceRecord::applyTextureMapping(uint32_t layer, VertexStore* edits)
{
    // As `getTextureMappingIndex` of each layer, with the record of the layers looked
    // up once (again after a layer is mapped, which may drop it).
    if (!_file || !_file->getHeader() || getFormatRevision() < 1421) return;
    const int first = layer < 8 ? static_cast<int>(layer) : 0;
    const int last = layer < 8 ? static_cast<int>(layer) : 7;
    const MultiTextureRecord* multi = last > 0 ? getMultiTexture() : nullptr;
    for (int l = first; l <= last; ++l)
    {
        const int index = l == 0 ? getField<int16_t>(64, -1) : multi ? multi->getLayerTextureMapping(l) : -1;
        TextureMappingPaletteRecord* mapping = index >= 0 ? _file->findTextureMappingPalette(index) : nullptr;
        if (!mapping) continue;
        mapTextureCoordinates(mapping, l, edits);
        if (l < last) multi = getMultiTexture();
    }
}

void FaceRecord::mapTextureCoordinates(TextureMappingPaletteRecord* mapping, int layer, VertexStore* edits)
{
    VertexListRecord* list = getVertexList();
    if (!mapping || !list || layer < 0 || layer > 7) return;
    const std::vector<osg::Vec2f> before = layer > 0 ? getLayerUvs(layer) : std::vector<osg::Vec2f>();
    const bool hadUvs = !before.empty();

    // One coordinate per vertex; where none can be computed the vertex keeps its own.
    // The positions and coordinates are kept from face to face: a mapping of a large
    // selection computes hundreds of thousands of them.
    thread_local std::vector<osg::Vec3d> positions;
    thread_local std::vector<osg::Vec2f> uvs;
    positions.clear();
    const int32_t count = list->getNumVertices();
    positions.reserve(static_cast<size_t>(std::max(count, 0)));
    for (int32_t i = 0; i < count; ++i) positions.push_back(list->getVertexCoordinates(i));
    if (!mapping->calculateUvs(positions, uvs)) return;

    // Vertices left in the store, all with coordinates of their own, need no records:
    // none is converted, layer 0 goes into copies of them, the other layers only ask
    // whether they have coordinates.
    // (`setStoredUvs` asks the list itself, and refuses one that does not hold them.)
    if (edits && layer == 0 && list->setStoredUvs(uvs, *edits)) return;
    const bool storedLayer = edits && layer > 0 && list->holdsStoredTextureVertices();

    const int32_t n = list->getNumVertices();
    std::vector<osg::Vec2f> layerUvs;
    for (int32_t i = 0; i < n && static_cast<size_t>(i) < uvs.size(); ++i)
    {
        const size_t at = static_cast<size_t>(i);
        const osg::Vec2f uv = uvs[at];
        Record* vertex = storedLayer ? nullptr : list->getVertex(i);
        if (vertex && (vertex->getOpcode() == VertexRecord::OPCODE || vertex->getOpcode() == NormalVertexRecord::OPCODE))
        {
            Record* converted = vertex->getOpcode() == VertexRecord::OPCODE ? convertToTextureVertex(vertex, list)
                                                                            : convertToNormalTextureVertex(vertex, list);
            if (converted)
            {
                list->setVertex(i, converted);
                vertex = converted;
            }
        }
        osg::Vec2f old;
        if (layer == 0)
        {
            if (!isFinite(uv)) continue; // the vertex keeps its coordinate
            setVertexUv(vertex, uv);
        }
        else if (hadUvs && (storedLayer || vertexUv(vertex, old)))
            layerUvs.push_back(isFinite(uv) ? uv : (at < before.size() ? before[at] : osg::Vec2f()));
    }
    if (layer > 0 && !layerUvs.empty()) setLayerUvs(layer, layerUvs);
}

} // namespace fltapi
