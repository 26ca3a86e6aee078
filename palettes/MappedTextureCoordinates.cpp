// The faces' and meshes' texture coordinates that a texture mapping edit works out anew.
#include <palettes/MappedTextureCoordinates.h>

#include <fltapi/FltFile.h>
#include <fltapi/MeshRecords.h>
#include <fltapi/PrimaryRecords.h>
#include <fltapi/RecordVisitor.h>
#include <fltapi/TextureRecords.h>
#include <fltapi/VertexRecords.h>

#include <algorithm>
#include <cstring>

namespace {

/// The faces' vertex lists and the meshes' pools below a tree whose layers name a
/// mapping, met as `UpdateTextureCoordinatesVisitor` meets them.
class MappedRecordsVisitor : public fltapi::RecordVisitor
{
public:
    explicit MappedRecordsVisitor(int mapping) : RecordVisitor(TRAVERSE_LOCAL), mapping(mapping) {}
    void apply(fltapi::FaceRecord& face) override
    {
        if (names(face))
            if (fltapi::VertexListRecord* list = face.getVertexList()) lists.push_back(list);
        traverse(face);
    }
    void apply(fltapi::MeshRecord& mesh) override
    {
        if (names(mesh))
            if (fltapi::LocalVertexPoolRecord* pool = mesh.getLocalVertexPool()) pools.push_back(pool);
        traverse(mesh);
    }
    using fltapi::RecordVisitor::apply;

    std::vector<fltapi::VertexListRecord*> lists;
    std::vector<fltapi::Record*> pools;

private:
    template <class R>
    bool names(const R& record) const
    {
        for (int layer = 0; layer < 8; ++layer)
        {
            const int index = record.getTextureMappingIndex(layer);
            if (index >= 0 && (mapping < 0 || index == mapping)) return true;
        }
        return false;
    }
    int mapping;
};

/// `record` takes `length` bytes from `from`.
void putBytes(fltapi::Record& record, const unsigned char* from, uint64_t length)
{
    if (record.getDataLength() == length)
    {
        if (std::memcmp(record.getData(), from, length) != 0) std::memcpy(record.getData(), from, length);
        return;
    }
    uint16_t opcode = 0;
    std::memcpy(&opcode, from, sizeof opcode);
    unsigned char* buffer = fltapi::allocateRecordData(opcode, length);
    std::memcpy(buffer, from, length);
    record.setData(buffer);
}

fltapi::Record* uvListOf(const fltapi::VertexListRecord& list)
{
    return list.getFirstChildWithOpcode(fltapi::UVListRecord::OPCODE);
}

} // namespace

PaletteEditState::~PaletteEditState() = default;

MappedTextureCoordinates::MappedTextureCoordinates(fltapi::Record* tree, int mapping)
{
    if (!tree) return;
    MappedRecordsVisitor visitor(mapping);
    tree->accept(visitor);
    for (fltapi::VertexListRecord* list : visitor.lists) keepList(list);
    for (fltapi::Record* pool : visitor.pools) keepRecord(pool, pools);
}

void MappedTextureCoordinates::keepRecord(fltapi::Record* record, std::vector<Held>& into)
{
    const uint64_t length = record->getDataLength();
    into.push_back({record, bytes.size(), length});
    bytes.insert(bytes.end(), record->getData(), record->getData() + length);
}

void MappedTextureCoordinates::keepList(fltapi::VertexListRecord* list)
{
    Face face;
    face.list = list;
    const int32_t count = list->getNumVertices();
    face.vertices.reserve(static_cast<size_t>(std::max(count, 0)));
    for (int32_t i = 0; i < count; ++i)
    {
        fltapi::Record* vertex = list->getVertex(i);
        face.vertices.push_back(vertex);
        // A vertex that several lists share is kept once.
        if (vertex && vertexAt.emplace(vertex, vertices.size()).second) keepRecord(vertex, vertices);
    }
    if (const fltapi::Record* uvList = uvListOf(*list))
    {
        face.hasUvList = true;
        face.uvAt = bytes.size();
        face.uvLength = uvList->getDataLength();
        bytes.insert(bytes.end(), uvList->getData(), uvList->getData() + face.uvLength);
    }
    faces.push_back(std::move(face));
}

void MappedTextureCoordinates::keepNow(const MappedTextureCoordinates& from)
{
    for (const Face& face : from.faces)
        if (face.list) keepList(face.list.get());
    // The vertex records this held that the lists no longer name (those a mapping put
    // others in place of) keep their bytes as well.
    for (const Held& vertex : from.vertices)
        if (vertex.record && vertexAt.emplace(vertex.record.get(), vertices.size()).second)
            keepRecord(vertex.record.get(), vertices);
    for (const Held& pool : from.pools)
        if (pool.record) keepRecord(pool.record.get(), pools);
}

void MappedTextureCoordinates::putUvList(const Face& face) const
{
    fltapi::VertexListRecord& list = *face.list;
    fltapi::Record* uvList = uvListOf(list);
    if (!face.hasUvList)
    {
        if (uvList) list.removeChild(uvList);
        return;
    }
    if (!uvList)
    {
        fltapi::FltFile* file = list.getFltFile();
        osg::ref_ptr<fltapi::Record> made = file ? file->createRecord(fltapi::UVListRecord::OPCODE) : nullptr;
        if (!made) return;
        if (fltapi::PrimNodeRecord* first = list.getFirstPrimaryChild())
            list.insertChildBefore(made.get(), first);
        else
            list.addChild(made.get(), true);
        uvList = made.get();
    }
    putBytes(*uvList, bytes.data() + face.uvAt, face.uvLength);
}

void MappedTextureCoordinates::put() const
{
    for (const Face& face : faces)
    {
        if (!face.list) continue;
        const int32_t count = std::min(face.list->getNumVertices(), static_cast<int32_t>(face.vertices.size()));
        for (int32_t i = 0; i < count; ++i)
        {
            fltapi::Record* vertex = face.vertices[static_cast<size_t>(i)].get();
            if (vertex && face.list->getVertex(i) != vertex) face.list->setVertex(i, vertex);
        }
        putUvList(face);
    }
    for (const Held& held : vertices)
        if (held.record) putBytes(*held.record, bytes.data() + held.at, held.length);
    for (const Held& held : pools)
        if (held.record) putBytes(*held.record, bytes.data() + held.at, held.length);
}

void MappedTextureCoordinates::exchange()
{
    // All of what is there now is kept before anything is put: a vertex that several
    // lists share must not be kept once given back.
    MappedTextureCoordinates now;
    now.keepNow(*this);
    put();
    *this = std::move(now);
}

void MappedTextureCoordinates::replaceRecord(fltapi::Record* oldRecord, fltapi::Record* newRecord)
{
    if (!oldRecord || !newRecord || oldRecord == newRecord) return;
    if (auto* newList = dynamic_cast<fltapi::VertexListRecord*>(newRecord))
        for (Face& face : faces)
            if (face.list == oldRecord) face.list = newList;
    for (Held& pool : pools)
        if (pool.record == oldRecord) pool.record = newRecord;
    const auto found = vertexAt.find(oldRecord);
    if (found == vertexAt.end()) return;
    const size_t at = found->second;
    vertexAt.erase(found);
    vertices[at].record = newRecord;
    vertexAt[newRecord] = at;
    for (Face& face : faces)
        for (osg::ref_ptr<fltapi::Record>& vertex : face.vertices)
            if (vertex == oldRecord) vertex = newRecord;
}
