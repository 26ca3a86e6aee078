#include <fltapi/TextureRecords.h>
#include <fltapi/FltFile.h>
#include <fltapi/RecordVisitor.h>
#include <fltapi/VertexRecords.h>

#include <framework/base/Messenger.h>

#include <cstring>

namespace fltapi {

uint32_t layerBit(int layer) { return layer >= 1 && layer <= 7 ? 0x80000000u >> (layer - 1) : 0u; }

std::vector<int> layersOfMask(uint32_t mask)
{
    std::vector<int> layers;
    for (int layer = 1; layer <= 7; ++layer)
        if (mask & layerBit(layer)) layers.push_back(layer);
    return layers;
}

namespace {

// Position of `layer` among the present layers of `mask`; -1 when absent.
int layerPosition(uint32_t mask, int layer)
{
    if (!(mask & layerBit(layer))) return -1;
    int k = 0;
    for (int below = 1; below < layer; ++below)
        if (mask & layerBit(below)) ++k;
    return k;
}

uint32_t hostMask(const Record& record, bool fileOrder)
{
    uint32_t mask = record.getField<uint32_t>(4);
    if (fileOrder) swapBytes(&mask, 4, &mask);
    return mask;
}

std::string inDatabase(const Record& record)
{
    const FltFile* file = record.getFltFile();
    return file && !file->getFileName().empty() ? " in " + file->getFileName() : std::string();
}

} // namespace

// ---------------------------------------------------------------------------
// Multitexture

MultiTextureRecord::MultiTextureRecord(unsigned char* buffer)
{
    if (buffer)
    {
        _data = buffer;
        return;
    }
    _data = allocateRecordData(OPCODE, 16);
}

void MultiTextureRecord::accept(RecordVisitor& visitor) { visitor.apply(*this); }

void MultiTextureRecord::setDefaults(unsigned char* buffer) { zeroRawFields(buffer, 16); }

uint64_t MultiTextureRecord::entryOffset(int layer) const
{
    const int k = layerPosition(getMask(), layer);
    if (k < 0) return 0;
    const uint64_t at = 8 + 8 * static_cast<uint64_t>(k);
    return at + 8 <= getDataLength() ? at : 0;
}

std::vector<int> MultiTextureRecord::getLayers() const
{
    std::vector<int> layers;
    for (int layer : layersOfMask(getMask()))
        if (entryOffset(layer)) layers.push_back(layer);
    return layers;
}

std::vector<uint64_t> MultiTextureRecord::getEntries() const
{
    std::vector<uint64_t> entries;
    for (int layer : getLayers()) entries.push_back(getField<uint64_t>(entryOffset(layer)));
    return entries;
}

bool MultiTextureRecord::byteSwap()
{
    const bool fromFile = _fileOrder;
    const bool reading = fromFile && !_swapped;
    _swapped = true;
    const uint32_t mask = hostMask(*this, fromFile);
    swapField(4, 4);
    const std::vector<int> layers = layersOfMask(mask);
    for (size_t k = 0; k < layers.size(); ++k)
        for (uint64_t word = 0; word < 4; ++word) swapField(8 + 8 * k + 2 * word, 2);
    if (reading && 8 + 8 * layers.size() > getDataLength())
        Messenger::instance()->warning("Multitexture record" + inDatabase(*this) + " is damaged: its " +
                                       std::to_string(layers.size()) + " texture layers do not fit its " +
                                       std::to_string(getDataLength()) + " bytes. The layers beyond them are ignored.");
    return AncillaryRecord::byteSwap();
}

int MultiTextureRecord::word(int layer, uint64_t at, int absent) const
{
    const uint64_t entry = entryOffset(layer);
    return entry ? getField<uint16_t>(entry + at) : absent;
}

void MultiTextureRecord::setWord(int layer, uint64_t at, int value)
{
    if (const uint64_t entry = entryOffset(layer)) setField<uint16_t>(entry + at, static_cast<uint16_t>(value));
}

int MultiTextureRecord::getLayerTexture(int layer) const { return word(layer, 0, -1); }
int MultiTextureRecord::getLayerEffect(int layer) const { return word(layer, 2, 0); }
void MultiTextureRecord::setLayerEffect(int layer, int value) { setWord(layer, 2, value); }
int MultiTextureRecord::getLayerData(int layer) const { return word(layer, 6, 0); }
void MultiTextureRecord::setLayerData(int layer, int value) { setWord(layer, 6, value); }
void MultiTextureRecord::setLayerTextureMapping(int layer, int value) { setWord(layer, 4, value); }

int MultiTextureRecord::getLayerTextureMapping(int layer) const
{
    const int mapping = word(layer, 4, -1);
    return mapping == 0xFFFF ? -1 : mapping;
}

void MultiTextureRecord::setLayerTexture(int layer, int texture)
{
    const uint32_t bit = layerBit(layer);
    if (!bit || !_data) return;
    const uint32_t mask = getMask();
    if (texture >= 0 && (mask & bit))
    {
        setWord(layer, 0, texture);
        return;
    }
    if (texture < 0 && !(mask & bit)) return;

    // Rebuild with the entries of the layers that stay (only those the bytes hold).
    const uint32_t newMask = texture < 0 ? mask & ~bit : mask | bit;
    const std::vector<int> layers = layersOfMask(newMask);
    const uint64_t length = getDataLength();
    uint64_t newLength = 8 + 8 * layers.size();
    // The default record has room for one entry before any layer is set.
    if (texture >= 0 && mask == 0 && length != 8 && length > newLength) newLength = length;
    unsigned char* buffer = new unsigned char[newLength]();
    std::memcpy(buffer, _data, 4);
    setRecordLength(buffer, newLength);
    std::memcpy(buffer + 4, &newMask, 4);
    for (size_t k = 0; k < layers.size(); ++k)
    {
        unsigned char* entry = buffer + 8 + 8 * k;
        if (layers[k] == layer)
        {
            const uint16_t words[4] = {static_cast<uint16_t>(texture), 0, 0xFFFF, 0};
            std::memcpy(entry, words, 8);
        }
        else if (const uint64_t old = entryOffset(layers[k]))
            std::memcpy(entry, _data + old, 8);
        else
        {
            const uint16_t words[4] = {0, 0, 0xFFFF, 0}; // a layer the damaged record had no entry for
            std::memcpy(entry, words, 8);
        }
    }
    setData(buffer);
}

// ---------------------------------------------------------------------------
// UV list

UVListRecord::UVListRecord(unsigned char* buffer)
{
    if (buffer)
    {
        _data = buffer;
        return;
    }
    _data = allocateRecordData(OPCODE, 24);
}

void UVListRecord::accept(RecordVisitor& visitor) { visitor.apply(*this); }

void UVListRecord::setDefaults(unsigned char* buffer) { zeroRawFields(buffer, 24); }

int UVListRecord::getNumVertices() const
{
    const uint64_t n = static_cast<uint64_t>(getNumLayers());
    const uint64_t length = getDataLength();
    if (n == 0 || length < 8) return 0;
    return static_cast<int>((length - 8) / (8 * n));
}

std::vector<osg::Vec2f> UVListRecord::getAllUvs() const
{
    std::vector<osg::Vec2f> uvs;
    const size_t count = static_cast<size_t>(getNumVertices()) * static_cast<size_t>(getNumLayers());
    uvs.reserve(count);
    for (size_t i = 0; i < count; ++i)
        uvs.emplace_back(getField<float>(8 + 8 * i), getField<float>(12 + 8 * i));
    return uvs;
}

std::vector<osg::Vec2f> UVListRecord::getLayerUvs(int layer) const
{
    std::vector<osg::Vec2f> uvs;
    const int k = layerPosition(getMask(), layer);
    if (k < 0) return uvs;
    const uint64_t n = static_cast<uint64_t>(getNumLayers());
    const int vertices = getNumVertices();
    uvs.reserve(static_cast<size_t>(vertices));
    for (int v = 0; v < vertices; ++v)
    {
        const uint64_t at = 8 + 8 * (static_cast<uint64_t>(v) * n + static_cast<uint64_t>(k));
        uvs.emplace_back(getField<float>(at), getField<float>(at + 4));
    }
    return uvs;
}

bool UVListRecord::setLayerUvs(int layer, const std::vector<osg::Vec2f>& uvs)
{
    const uint32_t bit = layerBit(layer);
    if (!bit || !_data) return false;
    const uint32_t mask = getMask();
    const int k = layerPosition(mask, layer);
    const size_t vertices = static_cast<size_t>(getNumVertices());
    if (uvs.empty() && k < 0) return true;
    if (!uvs.empty() && k >= 0 && uvs.size() == vertices)
    {
        const uint64_t n = static_cast<uint64_t>(getNumLayers());
        for (size_t v = 0; v < vertices; ++v)
        {
            const uint64_t at = 8 + 8 * (v * n + static_cast<uint64_t>(k));
            setField<float>(at, uvs[v].x());
            setField<float>(at + 4, uvs[v].y());
        }
        return true;
    }

    // Rebuild, interleaving the layers of the new mask vertex by vertex. The new
    // coordinates set the vertex count: other layers of another count (a damaged list)
    // are cut or padded with (0, 0) to it.
    const uint32_t newMask = uvs.empty() ? mask & ~bit : mask | bit;
    const std::vector<int> layers = layersOfMask(newMask);
    std::vector<std::vector<osg::Vec2f>> columns;
    for (int l : layers) columns.push_back(l == layer ? uvs : getLayerUvs(l));
    const size_t count = layers.empty() ? 0 : (uvs.empty() ? vertices : uvs.size());
    const uint64_t newLength = 8 + 8 * count * layers.size();
    unsigned char* buffer = new unsigned char[newLength]();
    std::memcpy(buffer, _data, 4);
    setRecordLength(buffer, newLength);
    std::memcpy(buffer + 4, &newMask, 4);
    for (size_t v = 0; v < count; ++v)
        for (size_t c = 0; c < columns.size(); ++c)
        {
            const osg::Vec2f uv = v < columns[c].size() ? columns[c][v] : osg::Vec2f();
            std::memcpy(buffer + 8 + 8 * (v * layers.size() + c), uv.ptr(), 8);
        }
    setData(buffer);
    return true;
}

bool UVListRecord::byteSwap()
{
    const bool fromFile = _fileOrder;
    const bool reading = fromFile && !_swapped;
    _swapped = true;
    const uint32_t mask = hostMask(*this, fromFile);
    swapField(4, 4);
    const uint64_t n = layersOfMask(mask).size();
    const uint64_t length = getDataLength();
    if (n > 0 && length > 8)
    {
        const uint64_t words = 2 * ((length - 8) / (8 * n)) * n;
        for (uint64_t i = 0; i < words; ++i) swapField(8 + 4 * i, 4);
    }
    if (reading && n > 0 && (length < 8 || (length - 8) % (8 * n) != 0))
        Messenger::instance()->warning("UV list record" + inDatabase(*this) + " is damaged: its " +
                                       std::to_string(length) + " bytes do not hold whole vertices of " +
                                       std::to_string(n) + " texture layers. The rest is ignored.");
    return AncillaryRecord::byteSwap();
}

bool UVListRecord::read(Input&)
{
    // The vertices of the list above are still palette offsets while it is read.
    const VertexListRecord* list = dynamic_cast<const VertexListRecord*>(getParent());
    const int layers = getNumLayers();
    if (list && layers > 0 && getNumVertices() < list->getNumVertexOffsets())
        Messenger::instance()->warning("UV list record" + inDatabase(*this) + " is damaged: it holds " +
                                       std::to_string(getNumVertices()) + " texture coordinates per layer for " +
                                       std::to_string(list->getNumVertexOffsets()) +
                                       " vertices. The vertices without one read as (0, 0).");
    return true;
}

} // namespace fltapi
