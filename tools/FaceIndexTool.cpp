// Setting and clearing one index field of the selected polygons: the visitor, the
// command and the operation that the material, shader, texture and texture mapping
// tools share.
#include <tools/FaceIndexTool.h>
#include <tools/Beside.h>

#include <selection/SelectionKinds.h>
#include <selection/SelectionSet.h>

#include <display/DisplaySync.h>

#include <fltapi/FltFile.h>
#include <fltapi/PrimaryRecords.h>
#include <fltapi/TextureRecords.h>
#include <fltapi/VertexRecords.h>

#include <framework/base/Parallel.h>

#include <algorithm>
#include <atomic>
#include <climits>
#include <cmath>
#include <cstring>
#include <functional>
#include <utility>

// Named: the unity build joins this file with the other tools' files.
namespace faceindex {

// Where the two vertex kinds with texture coordinates keep them (OpenFlight layouts).
uint64_t uvOffset(const fltapi::Record& vertex) { return fltapi::vertexUvOffset(vertex.getOpcode()); }

// The coordinate bytes of the stored vertex at `offset`; 0 where there is none.
uint64_t storedUv(const fltapi::VertexStore* store, uint32_t offset)
{
    const unsigned char* bytes = store ? store->recordAt(offset) : nullptr;
    if (!bytes) return 0;
    uint16_t opcode = 0;
    std::memcpy(&opcode, bytes, 2);
    const uint64_t at = fltapi::vertexUvOffset(opcode);
    uint64_t uv = 0;
    if (at && at + 8 <= fltapi::getRecordLength(bytes)) std::memcpy(&uv, bytes + at, 8);
    return uv;
}

/// Whether the `n` records at `offsets` follow one another in `store`, each whole.
bool backToBack(const fltapi::VertexStore& store, const uint32_t* offsets, int32_t n)
{
    for (int32_t i = 0; i + 1 < n; ++i)
    {
        const unsigned char* bytes = store.recordAt(offsets[i]);
        if (!bytes || uint64_t(offsets[i]) + fltapi::getRecordLength(bytes) != offsets[i + 1]) return false;
    }
    return n <= 0 || store.recordAt(offsets[n - 1]);
}

/// Where the last of the `n` records at `offsets` (which `backToBack` found whole) ends.
uint64_t endOf(const fltapi::VertexStore& store, const uint32_t* offsets, int32_t n)
{
    return uint64_t(offsets[n - 1]) + fltapi::getRecordLength(store.recordAt(offsets[n - 1]));
}

/// The offsets of `n` records that follow one another in `store` from `first`, and
/// where the last ends; false where the store holds no whole record.
bool offsetsFrom(const fltapi::VertexStore& store, uint64_t first, int32_t n, std::vector<uint32_t>& out, uint64_t& end)
{
    out.resize(static_cast<size_t>(std::max(n, 0)));
    uint64_t at = first;
    for (int32_t i = 0; i < n; ++i)
    {
        const unsigned char* bytes = at <= UINT32_MAX ? store.recordAt(static_cast<uint32_t>(at)) : nullptr;
        if (!bytes) return false;
        out[static_cast<size_t>(i)] = static_cast<uint32_t>(at);
        at += fltapi::getRecordLength(bytes);
    }
    end = at;
    return true;
}

} // namespace faceindex

// ------------------------------------------------------------ field

int32_t FaceIndexField::read(const fltapi::FaceRecord& face) const { return face.getField<int16_t>(offset, -1); }

void FaceIndexField::write(fltapi::FaceRecord& face, int32_t value) const
{
    face.setField<int16_t>(offset, static_cast<int16_t>(value));
}

int32_t FaceIndexField::inUse(const fltapi::FaceRecord& face) const
{
    return mapsTexture ? face.getTextureMappingIndex(0) : read(face);
}

// ------------------------------------------------------------ changes

std::vector<fltapi::FaceRecord*> FaceIndexChanges::distinctFaces() const
{
    std::vector<fltapi::FaceRecord*> listed;
    listed.reserve(faces.size());
    for (const auto& face : faces) listed.push_back(face.get());
    if (!mayRepeat) return listed;
    std::vector<size_t> order(listed.size());
    for (size_t i = 0; i < order.size(); ++i) order[i] = i;
    std::stable_sort(order.begin(), order.end(), [&](size_t a, size_t b) {
        return std::less<fltapi::FaceRecord*>()(listed[a], listed[b]);
    });
    std::vector<bool> first(listed.size(), false);
    for (size_t k = 0; k < order.size(); ++k)
        first[order[k]] = k == 0 || listed[order[k]] != listed[order[k - 1]];
    std::vector<fltapi::FaceRecord*> distinct;
    distinct.reserve(listed.size());
    for (size_t i = 0; i < listed.size(); ++i)
        if (first[i]) distinct.push_back(listed[i]);
    return distinct;
}

// ------------------------------------------------------------ coordinates

fltapi::VertexStore* FaceUvChanges::editStore()
{
    if (!edits) edits = new fltapi::VertexStore(1u << 20, 1u << 20);
    return edits.get();
}

void FaceUvChanges::reserveEdits(uint64_t bytes)
{
    if (!edits && bytes > 0) edits = new fltapi::VertexStore(bytes, uint64_t(INT32_MAX));
}

void FaceUvChanges::reserveRelinks(size_t lists, uint64_t offsets)
{
    relinked.reserve(relinked.size() + lists);
    relinkOffsets.reserve(relinkOffsets.size() + 2 * static_cast<size_t>(offsets));
}

void FaceUvChanges::finishEdits()
{
    // An edit store that took no vertex goes; the others give back their spare room.
    if (edits && edits->getByteSize() == 0) edits = nullptr;
    else if (edits) edits->finish();
}

uint32_t FaceUvChanges::storeIndex(fltapi::VertexStore* store)
{
    for (size_t i = stores.size(); i-- > 0;)
        if (stores[i].get() == store) return static_cast<uint32_t>(i);
    stores.emplace_back(store);
    return static_cast<uint32_t>(stores.size() - 1);
}

void FaceUvChanges::keepBefore(const fltapi::FaceRecord& face)
{
    keptRecords.clear();
    keptUvs.clear();
    keptStore = nullptr;
    keptOffsets.clear();
    fltapi::VertexListRecord* list = face.getVertexList();
    // Vertices left in the store are given their coordinates as copies in the edit
    // store (the face's mapping sees the same list): the offsets say all.
    if (list && list->holdsStoredTextureVertices())
    {
        keptStore = list->getVertexStore();
        const int32_t n = list->getNumVertexOffsets();
        for (int32_t i = 0; i < n; ++i) keptOffsets.push_back(list->getVertexOffset(i));
    }
    else if (list)
    {
        const int32_t n = list->getNumVertices();
        for (int32_t i = 0; i < n; ++i)
        {
            fltapi::Record* vertex = list->getVertex(i);
            const uint64_t at = vertex ? faceindex::uvOffset(*vertex) : 0;
            keptRecords.emplace_back(vertex);
            keptUvs.push_back(at ? vertex->getField<uint64_t>(at) : 0);
        }
    }
    const bool layered = face.getUvList() != nullptr;
    for (int layer = 1; layer <= 7; ++layer)
        if (layered)
            keptLayers[layer - 1] = face.getLayerUvs(layer);
        else
            keptLayers[layer - 1].clear();
}

void FaceUvChanges::keepChanges(uint32_t entry, const fltapi::FaceRecord& face)
{
    fltapi::VertexListRecord* list = face.getVertexList();
    if (list && keptStore && list->isDeferred())
    {
        const int32_t n = list->getNumVertexOffsets();
        bool same = list->getVertexStore() == keptStore && static_cast<size_t>(n) == keptOffsets.size();
        for (int32_t i = 0; same && i < n; ++i) same = list->getVertexOffset(i) == keptOffsets[static_cast<size_t>(i)];
        if (!same && static_cast<size_t>(n) == keptOffsets.size())
        {
            keptAfter.resize(static_cast<size_t>(n));
            for (int32_t i = 0; i < n; ++i) keptAfter[static_cast<size_t>(i)] = list->getVertexOffset(i);
            // Mostly both lists run back to back: their first offsets say all.
            const bool inTurn = n > 0 && faceindex::backToBack(*keptStore, keptOffsets.data(), n) &&
                                faceindex::backToBack(*list->getVertexStore(), keptAfter.data(), n);
            keepRelink(entry, keptStore, list->getVertexStore(), n, inTurn,
                       inTurn ? faceindex::endOf(*keptStore, keptOffsets.data(), n) : 0,
                       inTurn ? faceindex::endOf(*list->getVertexStore(), keptAfter.data(), n) : 0);
        }
    }
    else if (list && keptStore)
    {
        // The copies did not fit: the list made its records, each the stored vertex
        // given its coordinate in place.
        const int32_t n = std::min(list->getNumVertices(), static_cast<int32_t>(keptOffsets.size()));
        for (int32_t i = 0; i < n; ++i)
        {
            fltapi::Record* vertex = list->getVertex(i);
            const uint64_t at = vertex ? faceindex::uvOffset(*vertex) : 0;
            const uint64_t uv = at ? vertex->getField<uint64_t>(at) : 0;
            const uint64_t before = faceindex::storedUv(keptStore, keptOffsets[static_cast<size_t>(i)]);
            if (uv != before) vertices.push_back({entry, i, before, uv});
        }
    }
    else if (list)
    {
        const int32_t n = std::min(list->getNumVertices(), static_cast<int32_t>(keptRecords.size()));
        for (int32_t i = 0; i < n; ++i)
        {
            fltapi::Record* vertex = list->getVertex(i);
            const uint64_t at = vertex ? faceindex::uvOffset(*vertex) : 0;
            const uint64_t uv = at ? vertex->getField<uint64_t>(at) : 0;
            const osg::ref_ptr<fltapi::Record>& kept = keptRecords[static_cast<size_t>(i)];
            if (vertex == kept.get() && uv == keptUvs[static_cast<size_t>(i)]) continue;
            if (vertex != kept.get()) replaced.push_back({vertices.size(), kept, vertex});
            vertices.push_back({entry, i, keptUvs[static_cast<size_t>(i)], uv});
        }
    }
    const bool layered = face.getUvList() != nullptr;
    for (int layer = 1; layer <= 7; ++layer)
    {
        const std::vector<osg::Vec2f>& before = keptLayers[layer - 1];
        const std::vector<osg::Vec2f> after = layered ? face.getLayerUvs(layer) : std::vector<osg::Vec2f>();
        if (after == before) continue;
        layers.push_back({entry, layer, layerUvs.size(), before.size(), layerUvs.size() + before.size(), after.size()});
        layerUvs.insert(layerUvs.end(), before.begin(), before.end());
        layerUvs.insert(layerUvs.end(), after.begin(), after.end());
    }
}

void FaceUvChanges::keepRelink(uint32_t entry, fltapi::VertexStore* beforeStore, fltapi::VertexStore* afterStore,
                               int32_t n, bool inTurn, uint64_t endBefore, uint64_t endAfter)
{
    const Relinked change{entry, storeIndex(beforeStore), storeIndex(afterStore), static_cast<uint16_t>(n), false, 0, 1};
    keepRelinkIn(relinked, relinkOffsets, runEndBefore, runEndAfter, change, keptOffsets.data(), keptAfter.data(),
                 inTurn, endBefore, endAfter);
}

void FaceUvChanges::keepRelinkIn(std::vector<Relinked>& relinked, std::vector<uint32_t>& relinkOffsets,
                                 uint64_t& runEndBefore, uint64_t& runEndAfter, Relinked change,
                                 const uint32_t* offsetsBefore, const uint32_t* offsetsAfter, bool inTurn,
                                 uint64_t endBefore, uint64_t endAfter)
{
    const uint32_t n = change.count;
    change.offsets = relinkOffsets.size();
    if (inTurn)
    {
        // The faces of a file met in order continue the lists before them in both
        // stores, which one entry then holds.
        Relinked* run = relinked.empty() ? nullptr : &relinked.back();
        if (run && run->backToBack && runEndBefore == offsetsBefore[0] && runEndAfter == offsetsAfter[0] &&
            run->before == change.before && run->after == change.after && run->count == change.count &&
            uint64_t(run->entry) + run->lists == change.entry)
            ++run->lists;
        else
        {
            change.backToBack = true;
            change.offsets = uint64_t(offsetsBefore[0]) << 32 | offsetsAfter[0];
            relinked.push_back(change);
        }
        runEndBefore = endBefore;
        runEndAfter = endAfter;
        return;
    }
    relinkOffsets.insert(relinkOffsets.end(), offsetsBefore, offsetsBefore + n);
    relinkOffsets.insert(relinkOffsets.end(), offsetsAfter, offsetsAfter + n);
    relinked.push_back(change);
    runEndBefore = runEndAfter = 0;
}

bool FaceUvChanges::mapStoredFace(uint32_t entry, fltapi::FaceRecord& face)
{
    // As `applyTextureMapping` asks: a face of a database whose revision has the field.
    fltapi::FltFile* file = face.getFltFile();
    if (!file || !file->getHeader() || face.getFormatRevision() < 1421) return false;
    // Layers beyond 0 are mapped and kept only through the face's layer record.
    if (face.getMultiTexture()) return false;
    fltapi::VertexListRecord* list = face.getVertexList();
    fltapi::VertexStore* store = list ? list->getVertexStore() : nullptr;
    if (!store || !list->getFltFile() || store == edits.get()) return false;
    const int32_t n = list->getNumVertexOffsets();
    // The list's offsets, each vertex's bytes and position (`holdsStoredTextureVertices`
    // and `getVertexCoordinates` of each, in one walk).
    const size_t count = static_cast<size_t>(n);
    keptOffsets.resize(count);
    if (n > 0) std::memcpy(keptOffsets.data(), list->getData() + 4, 4 * count);
    mappedBytes.resize(count);
    mappedPositions.resize(count);
    bool inTurn = n > 0;
    uint64_t endBefore = 0;
    for (size_t i = 0; i < count; ++i)
    {
        const unsigned char* bytes = store->recordAt(keptOffsets[i]);
        if (!bytes) return false;
        uint16_t opcode = 0;
        std::memcpy(&opcode, bytes, 2);
        const uint64_t length = fltapi::getRecordLength(bytes);
        if ((opcode != 70 || length < 64) && (opcode != 71 || length < 48)) return false;
        mappedBytes[i] = bytes;
        double c[3];
        std::memcpy(c, bytes + 8, sizeof c);
        mappedPositions[i].set(c[0], c[1], c[2]);
        endBefore = uint64_t(keptOffsets[i]) + length;
        if (i + 1 < count && endBefore != keptOffsets[i + 1]) inTurn = false;
    }
    const int32_t index = face.getField<int16_t>(64, -1);
    if (index < 0) return true;
    if (file != paletteFile || index != paletteIndex)
    {
        paletteFile = file;
        paletteIndex = index;
        palette = file->findTextureMappingPalette(index);
        const int32_t type = palette ? palette->getType() : 0;
        paletteProjects = type == 1 || type == 2;
        if (paletteProjects) paletteMatrix = palette->getPutMatrix();
    }
    if (!palette) return true;
    if (paletteProjects)
    {
        // A put or projection mapping's coordinates as `calculateUvs` computes them,
        // without its copy of the matrix and its call for every face.
        mappedUvs.resize(count);
        for (size_t i = 0; i < count; ++i)
            mappedUvs[i] = fltapi::TextureMappingPaletteRecord::putUv(paletteMatrix, mappedPositions[i]);
    }
    else if (!palette->calculateUvs(mappedPositions, mappedUvs))
        return true;

    // As `VertexListRecord::setStoredUvs`: a list whose coordinates come out as they
    // were stays; else every vertex is copied, so that the list names one store.
    const auto given = [this](size_t i) {
        return i < mappedUvs.size() && std::isfinite(mappedUvs[i].x()) && std::isfinite(mappedUvs[i].y());
    };
    const auto uvPlace = [](const unsigned char* bytes) {
        uint16_t opcode = 0;
        std::memcpy(&opcode, bytes, 2);
        return fltapi::vertexUvOffset(opcode);
    };
    bool differs = false;
    for (size_t i = 0; i < count && !differs; ++i)
        if (given(i)) differs = std::memcmp(mappedBytes[i] + uvPlace(mappedBytes[i]), mappedUvs[i].ptr(), 8) != 0;
    if (!differs) return true;
    fltapi::VertexStore* to = editStore();
    keptAfter.resize(count);
    for (size_t i = 0; i < count; ++i)
    {
        const unsigned char* bytes = mappedBytes[i];
        const uint32_t length = static_cast<uint32_t>(fltapi::getRecordLength(bytes));
        // Copies that do not fit are left unnamed: the face takes the ordinary way.
        unsigned char* copy = to->room(length);
        if (!copy) return false;
        std::memcpy(copy, bytes, length);
        if (given(i)) std::memcpy(copy + uvPlace(bytes), mappedUvs[i].ptr(), 8);
        keptAfter[i] = static_cast<uint32_t>(fltapi::VertexStore::FIRST_OFFSET + to->getByteSize());
        to->commit(length);
    }
    list->deferTo(to, keptAfter.data(), n);
    const uint64_t endAfter = uint64_t(keptAfter[count - 1]) + fltapi::getRecordLength(mappedBytes[count - 1]);
    keepRelink(entry, store, to, n, inTurn, endBefore, endAfter);
    return true;
}

/// What `mapStoredFacesInParts` maps: the faces of `file` whose lists lie in `store`,
/// under the put or projection mapping `entry` (`index`) of `matrix`. What
/// `mapStoredFace` does with a face's list, for the parts.
/// A list's vertices' bytes, offsets and mapped coordinates in `mapStoredFacesInParts`,
/// reused from list to list.
struct FaceUvChanges::StoredScratch
{
    std::vector<const unsigned char*> bytes;
    std::vector<osg::Vec2f> uvs;
    std::vector<uint32_t> before, after;
    bool inTurn = false;
    uint64_t endBefore = 0, length = 0;
};

struct FaceUvChanges::StoredMapping
{
    fltapi::FltFile* file = nullptr;
    fltapi::VertexStore* store = nullptr;
    fltapi::TextureMappingPaletteRecord* entry = nullptr;
    int16_t index = -1;
    osg::Matrixd matrix;
    using Scratch = StoredScratch;
    static bool given(const osg::Vec2f& uv) { return std::isfinite(uv.x()) && std::isfinite(uv.y()); }
    static size_t uvPlace(const unsigned char* bytes)
    {
        uint16_t opcode = 0;
        std::memcpy(&opcode, bytes, 2);
        return fltapi::vertexUvOffset(opcode);
    }

    /// False where the list is none `mapStoredFace` maps; `differs` whether it takes copies.
    bool read(const fltapi::VertexListRecord& list, Scratch& kept, bool& differs) const
    {
        const int32_t n = list.getNumVertexOffsets();
        const size_t count = static_cast<size_t>(std::max(n, 0));
        kept.before.resize(count);
        if (count > 0) std::memcpy(kept.before.data(), list.getData() + 4, 4 * count);
        kept.bytes.resize(count);
        kept.uvs.resize(count);
        kept.inTurn = count > 0;
        kept.length = 0;
        differs = false;
        for (size_t i = 0; i < count; ++i)
        {
            const unsigned char* bytes = store->recordAt(kept.before[i]);
            if (!bytes) return false;
            uint16_t opcode = 0;
            std::memcpy(&opcode, bytes, 2);
            const uint64_t length = fltapi::getRecordLength(bytes);
            if ((opcode != 70 || length < 64) && (opcode != 71 || length < 48)) return false;
            kept.bytes[i] = bytes;
            double c[3];
            std::memcpy(c, bytes + 8, sizeof c);
            kept.uvs[i] = fltapi::TextureMappingPaletteRecord::putUv(matrix, osg::Vec3d(c[0], c[1], c[2]));
            kept.endBefore = uint64_t(kept.before[i]) + length;
            kept.length += length;
            if (i + 1 < count && kept.endBefore != kept.before[i + 1]) kept.inTurn = false;
            if (!differs && given(kept.uvs[i])) differs = std::memcmp(bytes + uvPlace(bytes), kept.uvs[i].ptr(), 8) != 0;
        }
        return true;
    }

    /// The face of `node` when it is one the walk maps in one pass and enters no further.
    fltapi::FaceRecord* faceOf(fltapi::Record* node) const
    {
        auto* face = node ? dynamic_cast<fltapi::FaceRecord*>(node) : nullptr;
        if (!face || face->getFltFile() != file || face->getNumChildren() != 1 || face->getDataLength() < 66 ||
            face->getFormatRevision() < 1421)
            return nullptr;
        const fltapi::VertexListRecord* list = face->getVertexList();
        return list && list->getVertexStore() == store && list->getFltFile() ? face : nullptr;
    }
};

/// One stretch of the nodes of `mapStoredFacesInParts`: what its first pass found
/// (every node one of its faces, the copies its lists take), and what its second
/// kept, to be joined to the stretches before it in order.
struct FaceUvChanges::Stretch
{
    size_t from = 0, to = 0;
    bool mappable = true;
    uint64_t bytes = 0;
    size_t vertices = 0;
    size_t lists = 0;
    /// Where its copies begin in the edit store.
    uint64_t firstOffset = 0;
    bool mayRepeat = false;
    std::vector<Relinked> relinked;
    std::vector<uint32_t> relinkOffsets;
    uint64_t runEndBefore = 0, runEndAfter = 0;
    std::vector<std::pair<fltapi::Record*, size_t>> parentRuns;
    /// The lists that gave back a reference to the store they named.
    size_t released = 0;
};

bool FaceUvChanges::storedMappingOf(const std::vector<fltapi::Record*>& nodes, const FaceIndexField& field,
                                    int32_t newIndex, const FaceIndexChanges& changes, StoredMapping& mapping) const
{
    // A first run (nothing kept yet) of the mapping's field, which `mapStoredFace`
    // reads back from the face.
    if (nodes.empty() || field.offset != 64 || !field.mapsTexture || edits || !stores.empty() ||
        !relinked.empty() || !vertices.empty() || !layers.empty() || !changes.empty())
        return false;
    auto* first = dynamic_cast<fltapi::FaceRecord*>(nodes.front());
    mapping.file = first ? first->getFltFile() : nullptr;
    const fltapi::VertexListRecord* firstList = first ? first->getVertexList() : nullptr;
    mapping.store = firstList ? firstList->getVertexStore() : nullptr;
    mapping.index = static_cast<int16_t>(newIndex);
    if (!mapping.file || !mapping.file->getHeader() || !mapping.store || mapping.index < 0) return false;
    mapping.entry = mapping.file->findTextureMappingPalette(mapping.index);
    const int32_t type = mapping.entry ? mapping.entry->getType() : 0;
    if (type != 1 && type != 2) return false;
    mapping.matrix = mapping.entry->getPutMatrix();
    return true;
}

void FaceUvChanges::countStretch(const std::vector<fltapi::Record*>& nodes, const StoredMapping& mapping,
                                 Stretch& stretch, StoredScratch& kept)
{
    for (size_t i = stretch.from; stretch.mappable && i < stretch.to; ++i)
    {
        fltapi::FaceRecord* face = mapping.faceOf(nodes[i]);
        bool differs = false;
        if (!face || !mapping.read(*face->getVertexList(), kept, differs))
            stretch.mappable = false;
        else if (differs)
        {
            stretch.bytes += kept.length;
            stretch.vertices += kept.bytes.size();
            ++stretch.lists;
        }
    }
}

bool FaceUvChanges::placeCopies(std::vector<Stretch>& stretches, fltapi::VertexStore* store, unsigned char*& room,
                                uint64_t& bytes, size_t& copied)
{
    size_t lists = 0;
    room = nullptr;
    bytes = 0;
    copied = 0;
    for (Stretch& stretch : stretches)
    {
        if (!stretch.mappable) return false;
        stretch.firstOffset = fltapi::VertexStore::FIRST_OFFSET + bytes;
        bytes += stretch.bytes;
        copied += stretch.vertices;
        lists += stretch.lists;
    }
    // Copies past what a palette can name take the face by face way.
    if (fltapi::VertexStore::FIRST_OFFSET + bytes > uint64_t(INT32_MAX)) return false;
    if (bytes == 0) return true;
    reserveEdits(bytes);
    room = edits->room(static_cast<uint32_t>(bytes));
    if (!room)
    {
        edits = nullptr;
        return false;
    }
    // Each relinked list's reference to the edit store, taken here on one thread.
    for (size_t k = 0; k < lists; ++k) edits->ref();
    stores.emplace_back(store);
    stores.emplace_back(edits.get());
    return true;
}

void FaceUvChanges::writeStretch(const std::vector<fltapi::Record*>& nodes, const FaceIndexField& field, int32_t newIndex,
                                 const StoredMapping& mapping, unsigned char* room, fltapi::VertexStore* to,
                                 FaceIndexChanges& changes, Stretch& stretch, StoredScratch& kept)
{
    uint64_t at = stretch.firstOffset;
    for (size_t i = stretch.from; i < stretch.to; ++i)
    {
        auto* face = static_cast<fltapi::FaceRecord*>(nodes[i]);
        const int32_t old = field.read(*face);
        changes.faces[i] = face;
        changes.oldValues[i] = old;
        field.write(*face, newIndex);
        if (old == field.read(*face)) stretch.mayRepeat = true;
        fltapi::PrimNodeRecord* parent = face->getParent();
        if (!stretch.parentRuns.empty() && stretch.parentRuns.back().first == parent)
            ++stretch.parentRuns.back().second;
        else
            stretch.parentRuns.emplace_back(parent, 1);
        fltapi::VertexListRecord* list = face->getVertexList();
        bool differs = false;
        mapping.read(*list, kept, differs);
        if (!differs) continue;
        const size_t count = kept.bytes.size();
        kept.after.resize(count);
        for (size_t v = 0; v < count; ++v)
        {
            const unsigned char* from = kept.bytes[v];
            const uint32_t length = static_cast<uint32_t>(fltapi::getRecordLength(from));
            unsigned char* copy = room + (at - fltapi::VertexStore::FIRST_OFFSET);
            std::memcpy(copy, from, length);
            if (StoredMapping::given(kept.uvs[v])) std::memcpy(copy + StoredMapping::uvPlace(from), kept.uvs[v].ptr(), 8);
            kept.after[v] = static_cast<uint32_t>(at);
            at += length;
        }
        fltapi::VertexStore* previous = nullptr;
        list->deferToHeld(to, kept.after.data(), static_cast<int32_t>(count), previous);
        stretch.released += previous != nullptr;
        const Relinked change{static_cast<uint32_t>(i), 0, 1, static_cast<uint16_t>(count), false, 0, 1};
        keepRelinkIn(stretch.relinked, stretch.relinkOffsets, stretch.runEndBefore, stretch.runEndAfter, change,
                     kept.before.data(), kept.after.data(), kept.inTurn, kept.endBefore, at);
    }
}

size_t FaceUvChanges::joinStretches(const std::vector<Stretch>& stretches, FaceIndexChanges& changes,
                                    std::vector<std::pair<fltapi::Record*, size_t>>& parentRuns)
{
    // As one walk would have kept them: a stretch's first relink continues the run
    // before it where that run reaches it.
    size_t released = 0;
    for (const Stretch& stretch : stretches)
    {
        changes.mayRepeat = changes.mayRepeat || stretch.mayRepeat;
        released += stretch.released;
        for (const auto& run : stretch.parentRuns)
            if (!parentRuns.empty() && parentRuns.back().first == run.first) parentRuns.back().second += run.second;
            else parentRuns.push_back(run);
        if (stretch.relinked.empty()) continue;
        size_t k = 0;
        const Relinked& head = stretch.relinked.front();
        Relinked* run = relinked.empty() ? nullptr : &relinked.back();
        if (head.backToBack && run && run->backToBack && runEndBefore == (head.offsets >> 32) &&
            runEndAfter == static_cast<uint32_t>(head.offsets) && run->before == head.before &&
            run->after == head.after && run->count == head.count && uint64_t(run->entry) + run->lists == head.entry)
        {
            run->lists += head.lists;
            k = 1;
        }
        const uint64_t base = relinkOffsets.size();
        relinkOffsets.insert(relinkOffsets.end(), stretch.relinkOffsets.begin(), stretch.relinkOffsets.end());
        for (; k < stretch.relinked.size(); ++k)
        {
            Relinked change = stretch.relinked[k];
            if (!change.backToBack) change.offsets += base;
            relinked.push_back(change);
        }
        runEndBefore = stretch.runEndBefore;
        runEndAfter = stretch.runEndAfter;
    }
    return released;
}

bool FaceUvChanges::mapStoredFacesInParts(const std::vector<fltapi::Record*>& nodes, const FaceIndexField& field,
                                          int32_t newIndex, FaceIndexChanges& changes,
                                          std::vector<std::pair<fltapi::Record*, size_t>>& parentRuns)
{
    StoredMapping mapping;
    if (!storedMappingOf(nodes, field, newIndex, changes, mapping)) return false;
    // Stretches of a few thousand faces: enough of them that a thread slowed by the
    // host's other work holds up little.
    const size_t share = zelk::grainOf(2048);
    const size_t parts = (nodes.size() + share - 1) / share;
    std::vector<Stretch> stretches(parts);
    for (size_t p = 0; p < parts; ++p)
    {
        stretches[p].from = nodes.size() * p / parts;
        stretches[p].to = nodes.size() * (p + 1) / parts;
    }
    // First pass, reading only: every node is such a face, and the bytes of its copies.
    // The lists of every face's old value are made meanwhile: their fresh pages cost
    // more once the edit store's are being brought in.
    {
        tools::Beside lists;
        lists.run([&changes, &nodes] {
            changes.faces.resize(nodes.size());
            changes.oldValues.resize(nodes.size());
        });
        zelk::parallelFor(0, parts, 1, [&](size_t from, size_t to) {
            StoredScratch kept;
            for (size_t p = from; p < to; ++p) countStretch(nodes, mapping, stretches[p], kept);
        });
        lists.wait();
    }
    uint64_t bytes = 0;
    size_t copied = 0;
    unsigned char* room = nullptr;
    if (!placeCopies(stretches, mapping.store, room, bytes, copied))
    {
        // Left as they were before the first pass: the walk face by face is to map.
        std::vector<osg::ref_ptr<fltapi::FaceRecord>>().swap(changes.faces);
        std::vector<int32_t>().swap(changes.oldValues);
        return false;
    }
    // Second pass: each stretch's faces written, their copies put in the stretch's
    // part of the edit store and its relinks kept apart; joined in order after.
    fltapi::VertexStore* to = edits.get();
    zelk::parallelFor(0, parts, 1, [&](size_t first, size_t last) {
        StoredScratch kept;
        for (size_t p = first; p < last; ++p)
            writeStretch(nodes, field, newIndex, mapping, room, to, changes, stretches[p], kept);
    });
    const size_t released = joinStretches(stretches, changes, parentRuns);
    // The references the lists gave back, and the copies counted into the store.
    for (size_t k = 0; k < released; ++k) mapping.store->unref();
    if (to)
    {
        to->commit(static_cast<uint32_t>(bytes));
        for (size_t k = 1; k < copied; ++k) to->commit(0);
    }
    paletteFile = mapping.file;
    paletteIndex = mapping.index;
    palette = mapping.entry;
    paletteProjects = true;
    paletteMatrix = mapping.matrix;
    return true;
}

void FaceUvChanges::relink(const Relinked& change, const FaceIndexChanges& changed, bool before) const
{
    if (!change.backToBack)
    {
        const uint32_t* kept = relinkOffsets.data() + change.offsets;
        relinkList(change.entry, changed, before, change, kept, kept + change.count);
        return;
    }
    // Kept from list to list: an undo of a large mapping relinks hundreds of thousands.
    // The lists of a run are of distinct faces (a face met again keeps the coordinates
    // its first meeting gave it): their order among themselves does not matter.
    thread_local std::vector<uint32_t> beforeKept, afterKept;
    const fltapi::VertexStore& beforeStore = *stores[change.before];
    const fltapi::VertexStore& afterStore = *stores[change.after];
    uint64_t beforeAt = change.offsets >> 32, afterAt = static_cast<uint32_t>(change.offsets);
    for (uint32_t k = 0; k < change.lists; ++k)
    {
        if (!faceindex::offsetsFrom(beforeStore, beforeAt, change.count, beforeKept, beforeAt) ||
            !faceindex::offsetsFrom(afterStore, afterAt, change.count, afterKept, afterAt))
            return;
        relinkList(change.entry + k, changed, before, change, beforeKept.data(), afterKept.data());
    }
}

void FaceUvChanges::relinkList(uint32_t entry, const FaceIndexChanges& changed, bool before, const Relinked& change,
                               const uint32_t* beforeOffsets, const uint32_t* afterOffsets) const
{
    fltapi::FaceRecord* face = entry < changed.faces.size() ? changed.faces[entry].get() : nullptr;
    fltapi::VertexListRecord* list = face ? face->getVertexList() : nullptr;
    if (!list) return;
    fltapi::VertexStore* from = stores[before ? change.after : change.before].get();
    fltapi::VertexStore* to = stores[before ? change.before : change.after].get();
    const uint32_t* fromOffsets = before ? afterOffsets : beforeOffsets;
    const uint32_t* toOffsets = before ? beforeOffsets : afterOffsets;
    if (list->getVertexStore() == from && list->getNumVertexOffsets() == change.count)
    {
        bool same = true;
        for (int32_t i = 0; same && i < change.count; ++i) same = list->getVertexOffset(i) == fromOffsets[i];
        if (same)
        {
            list->deferTo(to, toOffsets, change.count);
            return;
        }
    }
    // The list made its records since: they take the coordinates in place.
    if (list->isDeferred()) return;
    const int32_t n = std::min<int32_t>(list->getNumVertices(), change.count);
    for (int32_t i = 0; i < n; ++i)
    {
        fltapi::Record* vertex = list->getVertex(i);
        const uint64_t at = vertex ? faceindex::uvOffset(*vertex) : 0;
        if (at) vertex->setField<uint64_t>(at, faceindex::storedUv(to, toOffsets[i]));
    }
}

void FaceUvChanges::restore(const FaceIndexChanges& changed, bool before) const
{
    // A list is relinked at its first meeting only (a later one finds its coordinates
    // as the run computes them): undo takes the relinks back after the vertices, redo
    // before them.
    if (!before)
        for (const Relinked& change : relinked) relink(change, changed, false);
    auto put = [&](size_t k, const Replaced* swapped) {
        const Vertex& change = vertices[k];
        fltapi::FaceRecord* face = change.entry < changed.faces.size() ? changed.faces[change.entry].get() : nullptr;
        fltapi::VertexListRecord* list = face ? face->getVertexList() : nullptr;
        if (!list || change.index >= list->getNumVertices()) return;
        fltapi::Record* vertex = list->getVertex(change.index);
        if (swapped)
        {
            fltapi::Record* wanted = before ? swapped->before.get() : swapped->after.get();
            if (!wanted) return;
            if (vertex != wanted) list->setVertex(change.index, wanted);
            vertex = wanted;
        }
        if (!vertex) return;
        if (const uint64_t at = faceindex::uvOffset(*vertex)) vertex->setField<uint64_t>(at, before ? change.before : change.after);
    };
    // A face met twice has its second meeting's changes after its first's: undo takes
    // them back last to first.
    if (before)
    {
        size_t r = replaced.size();
        for (size_t k = vertices.size(); k-- > 0;)
        {
            const bool swapped = r > 0 && replaced[r - 1].vertex == k;
            put(k, swapped ? &replaced[--r] : nullptr);
        }
    }
    else
    {
        size_t r = 0;
        for (size_t k = 0; k < vertices.size(); ++k)
        {
            const bool swapped = r < replaced.size() && replaced[r].vertex == k;
            put(k, swapped ? &replaced[r++] : nullptr);
        }
    }
    auto putLayer = [&](const Layer& layer) {
        fltapi::FaceRecord* face = layer.entry < changed.faces.size() ? changed.faces[layer.entry].get() : nullptr;
        if (!face) return;
        const size_t from = before ? layer.before : layer.after;
        const size_t count = before ? layer.beforeCount : layer.afterCount;
        const std::vector<osg::Vec2f> wanted(layerUvs.begin() + static_cast<std::ptrdiff_t>(from),
                                             layerUvs.begin() + static_cast<std::ptrdiff_t>(from + count));
        if (face->getLayerUvs(layer.layer) != wanted) face->setLayerUvs(layer.layer, wanted);
    };
    if (before)
        for (size_t k = layers.size(); k-- > 0;) putLayer(layers[k]);
    else
        for (const Layer& layer : layers) putLayer(layer);
    if (before)
        for (size_t k = relinked.size(); k-- > 0;) relink(relinked[k], changed, true);
}

void FaceUvChanges::replaceRecord(fltapi::Record* oldRecord, fltapi::Record* newRecord)
{
    for (Replaced& swapped : replaced)
    {
        if (swapped.before.get() == oldRecord) swapped.before = newRecord;
        if (swapped.after.get() == oldRecord) swapped.after = newRecord;
    }
}

// ------------------------------------------------------------ visitor

FaceIndexVisitor::FaceIndexVisitor(const FaceIndexField& f, Mode m, int32_t index, FaceIndexChanges& out,
                                   FaceUvChanges* uvChanges)
    : RecordVisitor(TRAVERSE_LOCAL), field(f), mode(m), newIndex(mode == CLEAR ? -1 : index), changes(out),
      uvs(uvChanges)
{
    // A face's own children may change (its vertices given coordinates, a layer
    // record dropped), but only before its children are walked: never a child of a
    // node whose children are being walked.
    setKeepsChildren(true);
}

void FaceIndexVisitor::apply(fltapi::FaceRecord& face)
{
    if (mode == SET || field.inUse(face) != -1)
    {
        // The stored value, whatever the database's revision, so that undo gives the
        // face exactly what it had.
        const int32_t old = field.read(face);
        const uint32_t entry = static_cast<uint32_t>(changes.faces.size());
        changes.faces.emplace_back(&face);
        changes.oldValues.push_back(old);
        const bool mapping = field.mapsTexture && uvs;
        field.write(face, newIndex);
        // A face that had the value the run stores may have been met before.
        if (old == field.read(face)) changes.mayRepeat = true;
        if (!mapping || !uvs->mapStoredFace(entry, face))
        {
            // The field written does not change what `keepBefore` keeps.
            if (mapping) uvs->keepBefore(face);
            // Every layer with a mapping is computed again, not only layer 0.
            if (field.mapsTexture && face.getFltFile())
                face.applyTextureMapping(8, mapping ? uvs->editStore() : nullptr);
            if (mapping) uvs->keepChanges(entry, face);
        }
        applied = true;
    }
    // Subfaces are children; a face whose one child is its vertex list has none.
    if (face.getNumChildren() != 1 || !face.getVertexList()) traverse(face);
}

// ------------------------------------------------------------ command

FaceIndexCommand::FaceIndexCommand(ModelBase& model, const FaceIndexField& f) : SurfaceCommand(model), field(f)
{
    name = field.commandName;
}

void FaceIndexCommand::setApplied(int32_t index, FaceIndexChanges&& changed, FaceUvChanges&& uvs)
{
    newIndex = index;
    oldIndices = std::move(changed);
    uvChanges = std::move(uvs);
}

void FaceIndexCommand::undo()
{
    for (size_t k = oldIndices.faces.size(); k-- > 0;) field.write(*oldIndices.faces[k], oldIndices.oldValues[k]);
    uvChanges.restore(oldIndices, true);
    finishUndoRedo(false);
}

void FaceIndexCommand::redo()
{
    for (const auto& face : oldIndices.faces) field.write(*face, newIndex);
    uvChanges.restore(oldIndices, false);
    finishUndoRedo(true);
}

bool FaceIndexCommand::updateSurfaces(Sync& sync)
{
    return !replacesDisplay && sync.updateFaceSurfaces(oldIndices.distinctFaces(), field.mapsTexture, true);
}

void FaceIndexCommand::replaceRecord(fltapi::Record* oldRecord, fltapi::Record* newRecord)
{
    SurfaceCommand::replaceRecord(oldRecord, newRecord);
    if (!oldRecord || !newRecord) return;
    if (auto* face = dynamic_cast<fltapi::FaceRecord*>(newRecord))
        for (auto& kept : oldIndices.faces)
            if (kept.get() == oldRecord) kept = face;
    if (fltapi::isVertexOpcode(newRecord->getOpcode())) uvChanges.replaceRecord(oldRecord, newRecord);
}

std::string FaceIndexCommand::getScriptText() const { return field.scriptLine; }

std::string FaceIndexCommand::getDescriptionText() const { return field.description; }

// ------------------------------------------------------------ operation

FaceIndexOperation::FaceIndexOperation(const FaceIndexField& f, FaceIndexVisitor::Mode m, int32_t i)
    : field(f), mode(m), index(m == FaceIndexVisitor::CLEAR ? -1 : i)
{
    if (mode == FaceIndexVisitor::CLEAR)
    {
        rollsUp = false;
        replacesDisplay = true;
    }
}

namespace faceindex {

/// The bytes that copies of the stored vertices of the faces below a node take at
/// most (each of a kind with a texture coordinate and its kind's length): the room
/// the edit store of a mapping makes at once, instead of growing by copies.
class StoredVertexBytes : public fltapi::RecordVisitor
{
public:
    StoredVertexBytes() : RecordVisitor(TRAVERSE_LOCAL) { setKeepsChildren(true); }
    void apply(fltapi::FaceRecord& face) override
    {
        ++faces;
        const fltapi::VertexListRecord* list = face.getVertexList();
        const fltapi::VertexStore* store = list ? list->getVertexStore() : nullptr;
        if (store && list->getFltFile())
        {
            // The lists that hold stored vertices of kinds with coordinates (as
            // `holdsStoredTextureVertices` asks), each vertex read once; each copy
            // takes its record's own length (a kind 71 vertex 48 bytes).
            const int32_t n = list->getNumVertexOffsets();
            const unsigned char* listed = list->getData() + 4;
            uint64_t listBytes = 0;
            bool holds = true;
            for (int32_t i = 0; holds && i < n; ++i)
            {
                uint32_t offset = 0;
                std::memcpy(&offset, listed + 4 * i, 4);
                const unsigned char* bytes = store->recordAt(offset);
                uint16_t opcode = 0;
                if (bytes) std::memcpy(&opcode, bytes, 2);
                const uint64_t length = bytes ? fltapi::getRecordLength(bytes) : 0;
                holds = (opcode == 70 && length >= 64) || (opcode == 71 && length >= 48);
                listBytes += length;
            }
            if (holds)
            {
                bytes += listBytes;
                ++lists;
                offsets += static_cast<uint64_t>(n);
            }
        }
        if (face.getNumChildren() != 1 || !list) traverse(face);
    }
    using fltapi::RecordVisitor::apply;
    uint64_t bytes = 0;
    /// The faces met, and the lists (with their offsets) that would be relinked.
    size_t faces = 0;
    size_t lists = 0;
    uint64_t offsets = 0;
};

/// The fewest selected faces that a mapping walks in parts.
const size_t MAPPED_IN_PARTS = 4096;

/// What `StoredVertexBytes` counts.
struct StoredSums
{
    uint64_t bytes = 0;
    size_t faces = 0, lists = 0;
    uint64_t offsets = 0;
};

} // namespace faceindex

void FaceIndexOperation::applyTo(ModelBase&, SelectionSet& selection)
{
    static const int modes[] = {POLYGON_MODE, OBJECT_MODE, GROUP_MODE, LOD_MODE, DOF_MODE, SWITCH_MODE, HEADER_MODE};
    // The selected nodes of each mode, listed once for the sizing pass and the run.
    std::vector<std::vector<fltapi::Record*>> selected;
    for (const int selectionMode : modes)
    {
        Selection* picked = selection.getSelectionForMode(selectionMode);
        const SelectionKind* kind = picked ? findSelectionKind(selectionMode) : nullptr;
        if (kind && kind->records) selected.push_back(kind->records(*picked));
    }
    if (field.mapsTexture && mode == FaceIndexVisitor::SET && mapsInParts(selected))
    {
        uvChanges.finishEdits();
        return;
    }
    if (field.mapsTexture && mode == FaceIndexVisitor::SET)
    {
        // Read only: a large selection is sized in parts (an instance definition
        // reached from two parts is counted for each: room to spare, given back after).
        using faceindex::StoredSums;
        StoredSums stored;
        for (const std::vector<fltapi::Record*>& nodes : selected)
        {
            const StoredSums sums = zelk::parallelReduce(
                0, nodes.size(), 4096, StoredSums(),
                [&nodes](size_t from, size_t to, StoredSums value) {
                    faceindex::StoredVertexBytes sized;
                    for (size_t i = from; i < to; ++i)
                        if (nodes[i]) nodes[i]->accept(sized);
                    value.bytes += sized.bytes;
                    value.faces += sized.faces;
                    value.lists += sized.lists;
                    value.offsets += sized.offsets;
                    return value;
                },
                [](StoredSums a, const StoredSums& b) {
                    a.bytes += b.bytes;
                    a.faces += b.faces;
                    a.lists += b.lists;
                    a.offsets += b.offsets;
                    return a;
                });
            stored = {stored.bytes + sums.bytes, stored.faces + sums.faces, stored.lists + sums.lists,
                      stored.offsets + sums.offsets};
        }
        uvChanges.reserveEdits(stored.bytes);
        uvChanges.reserveRelinks(stored.lists, stored.offsets);
        changes.faces.reserve(stored.faces);
        changes.oldValues.reserve(stored.faces);
    }
    // One visitor for every selected node: a large selection holds a node per face.
    FaceIndexVisitor visitor(field, mode, index, changes, field.mapsTexture ? &uvChanges : nullptr);
    for (const std::vector<fltapi::Record*>& nodes : selected)
    {
        // At least a face a node, which a selection of faces holds exactly.
        changes.faces.reserve(changes.faces.size() + nodes.size());
        changes.oldValues.reserve(changes.oldValues.size() + nodes.size());
        reserveChanged(nodes.size());
        for (fltapi::Record* node : nodes)
        {
            if (!node) continue;
            visitor.restart();
            node->accept(visitor);
            if (visitor.isApplied()) changed(node);
        }
    }
    uvChanges.finishEdits();
}

bool FaceIndexOperation::mapsInParts(const std::vector<std::vector<fltapi::Record*>>& selected)
{
    // A selection of faces alone (a node per face, each once) of the size that gains.
    const std::vector<fltapi::Record*>* faces = nullptr;
    for (const std::vector<fltapi::Record*>& nodes : selected)
        if (!nodes.empty())
        {
            if (faces) return false;
            faces = &nodes;
        }
    if (!faces || faces->size() < zelk::grainOf(faceindex::MAPPED_IN_PARTS)) return false;
    std::vector<std::pair<fltapi::Record*, size_t>> runs;
    if (!uvChanges.mapStoredFacesInParts(*faces, field, index, changes, runs)) return false;
    changedInTurn(*faces, runs);
    return true;
}

bool FaceIndexOperation::updateSurfaces(Sync& sync)
{
    return !replacesDisplay && sync.updateFaceSurfaces(changes.distinctFaces(), field.mapsTexture, true);
}

std::unique_ptr<SurfaceCommand> FaceIndexOperation::makeCommand(ModelBase& model) const
{
    std::unique_ptr<FaceIndexCommand> command = newCommand(model);
    command->setApplied(index, std::move(changes), std::move(uvChanges));
    return command;
}
