#include <fltapi/FltFile>
#include <fltapi/AncillaryRecords>
#include <fltapi/ControlRecords>
#include <fltapi/PaletteRecords>
#include <fltapi/MorePaletteRecords>
#include <fltapi/PrimaryRecords>
#include <fltapi/VertexRecords>
#include <fltapi/LodSwitchDofRecords>
#include <fltapi/TransformRecords>
#include <fltapi/TextureRecords>
#include <fltapi/MeasureVisitors>
#include <fltapi/Input>
#include <fltapi/Output>
#include <fltapi/VertexPaletteVisitors>
#include <fltapi/BoundingVolumeRecords>
#include <fltapi/OldVertexRecords>
#include <fltapi/OtherNodeRecords>
#include <fltapi/RoadRecords>
#include <fltapi/MeshRecords>
#include <fltapi/LightPointRecords>
#include <fltapi/ExternalReferences>
#include <fltapi/RecordArena>

#include <framework/base/AtomicFile>
#include <framework/base/Messenger>
#include <framework/base/Util>

#include <algorithm>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <sstream>

namespace fltapi {

namespace {
// Current (16.2) size of each record kind; opcodes without a class are 4.
uint32_t defaultSizeOf(int opcode)
{
    switch (opcode)
    {
    case 1: return 324;   case 2: return 44;    case 3: return 40;    case 4: return 28;
    case 5: return 80;    case 7: return 24;    case 8: return 28;    case 9: return 40;
    case 10: return 4;    case 11: return 4;    case 14: return 384;  case 19: return 4;
    case 20: return 4;    case 21: return 24;   case 22: return 24;   case 23: return 4;
    case 31: return 8;    case 32: return 4228; case 33: return 8;    case 49: return 68;
    case 50: return 16;   case 52: return 16;   case 53: return 24;   case 55: return 48;
    case 60: return 8;    case 61: return 8;    case 62: return 8;    case 63: return 216;
    case 64: return 216;  case 66: return 11780; case 67: return 8;   case 68: return 40;
    case 69: return 56;   case 70: return 64;   case 71: return 48;   case 72: return 8;
    case 73: return 80;   case 74: return 56;   case 76: return 64;   case 78: return 56;
    case 79: return 48;   case 80: return 48;   case 81: return 96;   case 82: return 152;
    case 83: return 4008; case 84: return 84;   case 85: return 12;   case 86: return 16;
    case 87: return 12;   case 88: return 176;  case 89: return 12;   case 90: return 32;
    case 91: return 88;   case 92: return 632;  case 93: return 32;   case 94: return 68;
    case 95: return 320;  case 96: return 32;   case 97: return 12;   case 98: return 280;
    case 100: return 24;  case 101: return 64;  case 102: return 240; case 105: return 16;
    case 106: return 24;  case 107: return 80;  case 108: return 32;  case 109: return 32;
    case 111: return 156; case 112: return 168; case 113: return 84;  case 114: return 20;
    case 115: return 80;  case 116: return 32;  case 119: return 8;   case 122: return 8;
    case 123: return 4;   case 126: return 32;  case 127: return 168; case 128: return 412;
    case 129: return 1352; case 130: return 28; case 131: return 24;  case 132: return 12;
    case 133: return 1036;
    default: return 4;
    }
}

#ifndef ZELKON_PLAIN_RECORD_MEMORY
// Counts the arena blocks of the records that copying `node` clones: the node, its
// children and the vertex records a list holds of its own.
void countCopiedBlocks(const PrimNodeRecord& node, RecordArena::Demand& demand)
{
    demand.add(&node);
    for (const auto& child : node.getChildren())
    {
        if (const PrimNodeRecord* sub = child->asPrimNode()) countCopiedBlocks(*sub, demand);
        else demand.add(child.get());
    }
    if (node.classOpcode() != VertexListRecord::OPCODE) return;
    const auto& list = static_cast<const VertexListRecord&>(node);
    if (list.isDeferred()) return;
    for (int32_t i = 0; i < list.getNumVertices(); ++i) demand.add(list.getVertex(i));
}
#endif
} // namespace

uint32_t FltFile::getDefaultSize(int opcode) { return defaultSizeOf(opcode); }

void FltFile::printDefaultSizes()
{
    std::printf("opcode\tsize\n");
    for (int opcode = 1; opcode <= 133; ++opcode) std::printf("%d\t%u\n", opcode, defaultSizeOf(opcode));
    std::fflush(stdout);
}

FltFile::FltFile()
{
    _nextNumbers.fill(1);
    OpenFileSet::instance()->add(this);
}

FltFile::FltFile(const FltFile& source)
    : osg::Referenced(),
      _fileName(source._fileName),
      _totalByteCount(source._totalByteCount),
      _external(source._external),
      _formatRevision(source._formatRevision)
{
    _nextNumbers.fill(1);
    OpenFileSet::instance()->add(this);
    // Lists copied without their vertices name the source's stored ones.
    _vertexStore = source._vertexStore;
    // Only the copying state and the copied-bytes count of the source change.
    FltFile& from = const_cast<FltFile&>(source);
    if (from._header.valid())
    {
#ifndef ZELKON_PLAIN_RECORD_MEMORY
        // The copy makes as many records as the source holds: the memory of a large
        // one is made ready at once.
        RecordArena::Demand demand;
        countCopiedBlocks(*from._header, demand);
        for (const auto& entry : from._instanceDefinitions)
            if (entry.second.valid()) countCopiedBlocks(*entry.second, demand);
        RecordArena::prepare(demand);
#endif
        from._copying = true;
        from._copiedByteCount = 0;
        osg::ref_ptr<PrimNodeRecord> copy = from._header->cloneTree(this, false, false);
        _header = dynamic_cast<HeaderRecord*>(copy.get());
        if (_header.valid()) _header->setFltFile(this);
    }
    from._copiedByteCount = 0;
    for (const auto& entry : from._instanceDefinitions)
    {
        // Definitions met at their references while the tree was cloned are copied already.
        if (!entry.second.valid() || getInstanceDefinition(entry.first)) continue;
        osg::ref_ptr<PrimNodeRecord> copy = entry.second->cloneTree(this, false, false);
        if (auto* definition = dynamic_cast<InstanceDefinitionRecord*>(copy.get()))
            _instanceDefinitions[entry.first] = definition;
    }
    _totalByteCount = source._totalByteCount;
}

FltFile::~FltFile()
{
    // Out of the set first: a running check then no longer reaches this database.
    OpenFileSet::forget(this);
    _destroying = true;
    _externalTable.clear();
    {
        std::lock_guard<std::mutex> lock(_externalMutex);
        _externalFileTimes.clear();
        _externalStatus.clear();
    }
    _writtenInstances.clear();
    _instanceDefinitions.clear();
    resetPaletteCaches();
    _header = nullptr;
}

void FltFile::setHeader(HeaderRecord* header)
{
    if (header == _header.get()) return;
    resetPaletteCaches();
    _header = header;
}

void FltFile::resetPaletteCaches()
{
    _vertexPalette = nullptr;
    _colorPalette = nullptr;
    _materialPalettes.clear();
    _texturePalettes.clear();
    _textureMappingPalettes.clear();
    _lightPointAppearancePalettes.clear();
    _lightPointAnimationPalettes.clear();
    _shaderPalettes.clear();
}

void FltFile::discardTree()
{
    _instanceDefinitions.clear();
    resetPaletteCaches();
    _header = nullptr;
    _vertexStore = nullptr;
}

// ---------------------------------------------------------------------------
// New databases, reading

void FltFile::createDefaultRecords()
{
    _fileName = "untitled.flt";
    osg::ref_ptr<HeaderRecord> header = static_cast<HeaderRecord*>(createRecord(HeaderRecord::OPCODE));
    setHeader(header.get());
    header->setName("db", false);

    osg::ref_ptr<Record> colors = createRecord(ColorPaletteRecord::OPCODE);
    _colorPalette = static_cast<ColorPaletteRecord*>(colors.get());
    header->addChild(colors.get(), true);

    osg::ref_ptr<LightPointAppearancePaletteRecord> appearance =
        static_cast<LightPointAppearancePaletteRecord*>(createRecord(LightPointAppearancePaletteRecord::OPCODE));
    appearance->setIndex(0);
    appearance->setTextField(8, LightPointAppearancePaletteRecord::NAME_WIDTH, "appearance0");
    header->addChild(appearance.get(), true);

    osg::ref_ptr<Record> vertices = createRecord(VertexPaletteRecord::OPCODE);
    _vertexPalette = static_cast<VertexPaletteRecord*>(vertices.get());
    header->addChild(vertices.get(), true);
}

namespace {
void warnUnlessExternal(const FltFile& file, const std::string& text)
{
    if (!file.isExternal()) Messenger::instance()->warning(text, false, 0);
}

// The stream's own account of what went wrong (file name and byte offset), on a line of its own.
std::string streamError(const Input& input)
{
    return input.hasError() ? "\n" + input.getError() : std::string();
}
} // namespace

Record* FltFile::getReadControlRecord(uint16_t opcode)
{
    osg::ref_ptr<Record>& kept = opcode == 10 ? _readPush : _readPop;
    if (!kept.valid()) kept = createRecord(opcode);
    return kept.get();
}

bool FltFile::readRecords(const std::string& path)
{
    if (path.empty()) return false;
    // A large file makes its records by the million.
    RecordArena::Bulk bulk;
    FileInput input(this);
    if (!input.open(path))
    {
        warnUnlessExternal(*this, "Failed opening file " + path + " for reading.");
        return false;
    }
    osg::ref_ptr<Record> first = Input::readNextRecord(input, this);
    HeaderRecord* header = dynamic_cast<HeaderRecord*>(first.get());
    if (!header)
    {
        warnUnlessExternal(*this, "Failed creating header record while reading " + path + "." + streamError(input));
        return false;
    }
    setHeader(header);
    _totalByteCount = static_cast<uint32_t>(header->getDataLength());
    if (header->read(input) && !input.hasError())
    {
        if (const uint64_t unmapped = input.getUnmappedVertexOffsets())
            warnUnlessExternal(*this, std::to_string(unmapped) + " vertex reference" + (unmapped == 1 ? "" : "s") +
                                          " of " + path +
                                          " name no vertex record of the vertex palette (the first names offset " +
                                          std::to_string(input.getFirstUnmappedVertexOffset()) + ").");
        return true;
    }
    // Beyond a failure of the subtree reader without a word, say why the file is refused.
    warnUnlessExternal(*this, "Failed reading records in file " + path + "." + streamError(input));
    return false;
}

bool FltFile::read(const std::string& path)
{
    if (path.empty()) return false;
    // No check of changed external files runs while a tree is half built.
    struct ReadBracket
    {
        ReadBracket() { OpenFileSet::instance()->beginRead(); }
        ~ReadBracket() { OpenFileSet::instance()->endRead(); }
    } bracket;
    _fileName = path;
    _loading = true;
    _modifiedByReading = false;
    _vertexStore = nullptr;
    if (!readRecords(path))
    {
        discardTree();
        _loading = false;
        return false;
    }
    _formatRevision = getHeaderFormatRevision();
    if (_formatRevision != 1620)
    {
        float version = static_cast<float>(static_cast<int32_t>(_formatRevision));
        if (version >= 1000.0f) version /= 100.0f;
        std::ostringstream text;
        text.imbue(std::locale::classic());
        text << "Converted " << Util::getFileName(_fileName) << " from version " << version << " to version "
             << "16.2" << ".";
        Messenger::instance()->info(text.str(), true, 3);
        // Palettes of revision 13 and below change their layout, not only their swap:
        // they are brought to the current one before the stamp reinterprets them.
        convertOldPalettes(*this);
        _header->setFormatVersion(1620);
    }
    readExternals();
    VertexPaletteRecord* palette = getVertexPalette();
    if (!_header)
    {
        warnUnlessExternal(*this, "No header record found while reading" + path + ".");
        _loading = false;
        return false;
    }
    if (_vertexStore) _vertexStore->finish();
    if (palette) resolveVertexPalette(*palette, *_header, _vertexStore.get());
    return true;
}

// ---------------------------------------------------------------------------
// Writing

bool FltFile::write(const std::string& path, uint32_t targetRevision)
{
    if (path.empty()) return false;
    struct CopyingState
    {
        FltFile& file;
        explicit CopyingState(FltFile& f) : file(f) { file._copying = true; }
        // Instance numbers restart with every write, whatever its outcome.
        ~CopyingState()
        {
            file._copying = false;
            file._writtenInstances.clear();
        }
    } copying(*this);
    _writtenInstances.clear();
    _fileName = path;
    if (!_header)
    {
        Messenger::instance()->warning("No header record found while writing " + path + ".", false, 0);
        return false;
    }
    // Records choose their layouts by the header's revision, the stream their sizes by
    // the target: both must agree.
    _header->setFormatVersion(static_cast<int32_t>(targetRevision));

    VertexPaletteRecord* palette = getVertexPalette();
    if (!palette)
    {
        osg::ref_ptr<Record> made = createRecord(VertexPaletteRecord::OPCODE);
        palette = static_cast<VertexPaletteRecord*>(made.get());
        _vertexPalette = palette;
        _header->addChild(made.get(), true);
    }

    FltBoundingSphereVisitor bounds;
    _header->accept(bounds);
    GatherStatisticsVisitor statistics(true);
    _header->accept(statistics);
    const double hashScale = computeVertexHashScale(statistics.vertices, bounds.min, bounds.max);
    const std::string failed = "Failed writing records in file " + path + ".";
    // Distinct vertices: at most the references, and mostly at most those still in
    // the store of the file read (the table grows when there are more).
    size_t expected = static_cast<size_t>(statistics.vertices);
    if (_vertexStore.valid() && _vertexStore->getNumVertices() > 0)
        expected = std::min(expected, _vertexStore->getNumVertices());
    if (!rebuildVertexPalette(*palette, *_header, hashScale, expected))
    {
        // A list without its offsets would name wrong vertices: nothing is written.
        Messenger::instance()->warning(failed, false, 0);
        return false;
    }

    zelk::AtomicFile target(path);
    FileOutput output(this, targetRevision);
    if (!target.valid() || !output.open(target.tempPath()))
    {
        Messenger::instance()->warning("Failed opening file " + path + " for writing.", false, 0);
        return false;
    }
    const bool written = _header->write(output);
    const bool closed = output.close();
    if (!written || !closed || !target.commit())
    {
        Messenger::instance()->warning(failed, false, 0);
        return false;
    }
    _formatRevision = targetRevision;
    return true;
}

// ---------------------------------------------------------------------------
// Factory

namespace {
template <class T>
Record* make(unsigned char* buffer)
{
    return buffer ? new T(buffer) : new T;
}

Record* makeRecord(int opcode, unsigned char* buffer)
{
    switch (opcode)
    {
    case 1: return make<HeaderRecord>(buffer);
    case 2: return make<GroupRecord>(buffer);
    case 4: return make<ObjectRecord>(buffer);
    case 5: return make<FaceRecord>(buffer);
    case 10: return make<PushLevelRecord>(buffer);
    case 11: return make<PopLevelRecord>(buffer);
    case 19: return make<PushSubfaceRecord>(buffer);
    case 20: return make<PopSubfaceRecord>(buffer);
    case 21: return make<PushExtensionRecord>(buffer);
    case 22: return make<PopExtensionRecord>(buffer);
    case 23: return make<ContinuationRecord>(buffer);
    case 31: return make<CommentRecord>(buffer);
    case 32: return make<ColorPaletteRecord>(buffer);
    case 33: return make<LongIDRecord>(buffer);
    case 50: return make<VectorRecord>(buffer);
    case 60: return make<ReplicateRecord>(buffer);
    case 61: return make<InstanceReferenceRecord>(buffer);
    case 62: return make<InstanceDefinitionRecord>(buffer);
    case 64: return make<TexturePaletteRecord>(buffer);
    case 66: return make<OldMaterialPaletteRecord>(buffer);
    case 67: return make<VertexPaletteRecord>(buffer);
    case 68: return make<VertexRecord>(buffer);
    case 69: return make<NormalVertexRecord>(buffer);
    case 70: return make<NormalTextureVertexRecord>(buffer);
    case 71: return make<TextureVertexRecord>(buffer);
    case 72: return make<VertexListRecord>(buffer);
    case 89: return make<MorphVertexListRecord>(buffer);
    case 100: return make<ExtensionRecord>(buffer);
    case 113: return make<MaterialPaletteRecord>(buffer);
    case 114: return make<NameTableRecord>(buffer);
    case 122: return make<PushAttributeRecord>(buffer);
    case 123: return make<PopAttributeRecord>(buffer);
    case 132: return make<IndexedStringRecord>(buffer);
    case 90: return make<LinkagePaletteRecord>(buffer);
    case 93: return make<SoundPaletteRecord>(buffer);
    case 97: return make<LineStylePaletteRecord>(buffer);
    case 102: return make<LightSourcePaletteRecord>(buffer);
    case 128: return make<LightPointAppearancePaletteRecord>(buffer);
    case 129: return make<LightPointAnimationPaletteRecord>(buffer);
    case 133: return make<ShaderPaletteRecord>(buffer);
    case 3: return make<OldLodRecord>(buffer);
    case 14: return make<DofRecord>(buffer);
    case 49: return make<MatrixRecord>(buffer);
    case 73: return make<LodRecord>(buffer);
    case 76: return make<RotateAboutEdgeRecord>(buffer);
    case 78: return make<TranslateRecord>(buffer);
    case 79: return make<ScaleRecord>(buffer);
    case 80: return make<RotateAboutPointRecord>(buffer);
    case 81: return make<RotateScaleToPointRecord>(buffer);
    case 82: return make<PutTransformRecord>(buffer);
    case 94: return make<GeneralMatrixRecord>(buffer);
    case 96: return make<SwitchRecord>(buffer);
    case 52: return make<MultiTextureRecord>(buffer);
    case 53: return make<UVListRecord>(buffer);
    case 112: return make<TextureMappingPaletteRecord>(buffer);
    case 7: return make<OldVertexRecord>(buffer);
    case 8: return make<OldVertexColorRecord>(buffer);
    case 9: return make<OldVertexColorNormalRecord>(buffer);
    case 55: return make<BspRecord>(buffer);
    case 74: return make<BoundingBoxRecord>(buffer);
    case 87: return make<RoadSegmentRecord>(buffer);
    case 88: return make<RoadZoneRecord>(buffer);
    case 91: return make<SoundRecord>(buffer);
    case 92: return make<RoadPathRecord>(buffer);
    case 95: return make<TextRecord>(buffer);
    case 98: return make<ClipRegionRecord>(buffer);
    case 105: return make<BoundingSphereRecord>(buffer);
    case 106: return make<BoundingCylinderRecord>(buffer);
    case 107: return make<BoundingConvexHullRecord>(buffer);
    case 108: return make<BoundingVolumeCenterRecord>(buffer);
    case 109: return make<BoundingVolumeOrientationRecord>(buffer);
    case 115: return make<CatRecord>(buffer);
    case 116: return make<CatDataRecord>(buffer);
    case 119: return make<BoundingHistogramRecord>(buffer);
    case 126: return make<CurveRecord>(buffer);
    case 127: return make<RoadConstructionRecord>(buffer);
    case 84: return make<MeshRecord>(buffer);
    case 85: return make<LocalVertexPoolRecord>(buffer);
    case 86: return make<MeshPrimitiveRecord>(buffer);
    case 101: return make<LightSourceRecord>(buffer);
    case 111: return make<LightPointRecord>(buffer);
    case 130: return make<IndexedLightPointRecord>(buffer);
    case 131: return make<LightPointSystemRecord>(buffer);
    case 63: return make<ExternalRecord>(buffer);
    // Record classes of later issues (header, group, face, vertex, palettes ...) join here.
    default: return make<UnknownRecord>(buffer);
    }
}
} // namespace

bool FltFile::createsPrimaryRecord(int opcode)
{
    switch (opcode)
    {
    case 1: case 2: case 4: case 5: case 61: case 62: return true;
    case 72: case 89: return true;
    case 100: return true;
    case 3: case 14: case 73: case 96: return true;
    case 7: case 8: case 9: case 55: case 87: case 91: case 92: case 95: case 98: case 115: case 126: case 127:
        return true;
    case 84: case 85: case 86: case 101: case 111: case 130: case 131: return true;
    case 63: return true;
    // The primary record classes of later issues (header, group, object, face ...) join here.
    default: return false;
    }
}

Record* FltFile::createRecord(int opcode)
{
    Record* record = makeRecord(opcode, nullptr);
    record->setFltFile(this);
    return record;
}

Record* FltFile::createRecordCopy(int opcode, const unsigned char* bytes, uint64_t length)
{
    if (!bytes || length < 4 || length >= 65536) return nullptr;
    switch (opcode)
    {
    case 5: return Record::withInlineCopy<FaceRecord>(bytes, length);
    case 68: return Record::withInlineCopy<VertexRecord>(bytes, length);
    case 69: return Record::withInlineCopy<NormalVertexRecord>(bytes, length);
    case 70: return Record::withInlineCopy<NormalTextureVertexRecord>(bytes, length);
    case 71: return Record::withInlineCopy<TextureVertexRecord>(bytes, length);
    case 72: return Record::withInlineCopy<VertexListRecord>(bytes, length);
    default: return nullptr;
    }
}

Record* FltFile::createRecordFromData(unsigned char* buffer)
{
    uint16_t opcode = 0;
    if (buffer) std::memcpy(&opcode, buffer, 2);
    if (buffer)
        if (Record* record = createRecordCopy(opcode, buffer, getRecordLength(buffer)))
        {
            freeRecordData(buffer);
            record->setFltFile(this);
            return record;
        }
    Record* record = makeRecord(buffer ? opcode : 0, buffer);
    record->setFltFile(this);
    return record;
}

namespace {
struct Filler
{
    unsigned char* buffer;
    uint64_t length;
    template <typename T>
    void put(uint64_t offset, T value)
    {
        if (offset + sizeof(T) <= length) std::memcpy(buffer + offset, &value, sizeof(T));
    }
    void zero(uint64_t from, uint64_t to)
    {
        if (to > length) to = length;
        if (from < to) std::memset(buffer + from, 0, to - from);
    }
};
} // namespace

void FltFile::fillDefaults(int opcode, unsigned char* buffer)
{
    if (!buffer) return;
    const uint64_t registered = getRecordLength(buffer);
    Filler f{buffer, registered >= 4 ? registered : defaultSizeOf(opcode)};
    switch (opcode)
    {
    case 1: HeaderRecord::setDefaults(buffer); break;
    case 2: GroupRecord::setDefaults(buffer); break;
    case 4: ObjectRecord::setDefaults(buffer); break;
    case 5: FaceRecord::setDefaults(buffer); break;
    case 21: case 22: f.zero(4, 22); f.put<uint16_t>(22, 0xFFFF); break;
    case 23: f.put<uint8_t>(4, 0); break;
    case 31: case 33: f.put<uint32_t>(4, 0); break;
    case 32: ColorPaletteRecord::initData(buffer); break;
    case 50: case 52: f.zero(4, 16); break;
    case 53: f.zero(4, 24); break;
    case 60: case 61: case 62: f.put<uint32_t>(4, 0); break;
    case 64: TexturePaletteRecord::initData(buffer); break;
    case 67: VertexPaletteRecord::setDefaults(buffer); break;
    case 68: VertexRecord::setDefaults(buffer); break;
    case 69: NormalVertexRecord::setDefaults(buffer); break;
    case 70: NormalTextureVertexRecord::setDefaults(buffer); break;
    case 71: TextureVertexRecord::setDefaults(buffer); break;
    case 72: VertexListRecord::setDefaults(buffer); break;
    case 74: case 78: f.zero(4, 56); break;
    case 76: f.zero(4, 64); break;
    case 79: f.zero(4, 48); f.put<float>(32, 1.0f); f.put<float>(36, 1.0f); f.put<float>(40, 1.0f); break;
    case 80: f.zero(4, 48); break;
    case 84: MeshRecord::setDefaults(buffer); break;
    case 85: LocalVertexPoolRecord::setDefaults(buffer); break;
    case 86: MeshPrimitiveRecord::setDefaults(buffer); break;
    case 87: case 89: f.zero(4, 12); break;
    case 90: case 93: f.put<uint32_t>(4, 1); f.zero(8, 32); break;
    case 96:
        f.zero(4, 20); f.put<uint32_t>(20, 1); f.put<uint32_t>(24, 1); f.put<uint32_t>(28, 0xFFFFFFFFu); break;
    case 97: f.put<uint16_t>(4, 0xFFFF); f.put<uint16_t>(6, 0); f.put<uint32_t>(8, 0); break;
    case 100: f.zero(4, 24); break;
    case 105: f.zero(4, 16); break;
    case 106: f.zero(4, 24); break;
    case 107: f.zero(4, 80); break;
    case 108: case 109: f.zero(4, 32); break;
    case 113: MaterialPaletteRecord::initData(buffer); break;
    case 114: f.zero(4, 20); break;
    case 116: f.put<uint32_t>(4, 1); f.zero(8, 32); break;
    case 119: f.put<uint32_t>(4, 0); break;
    case 122: f.put<uint32_t>(4, 0xFFFFFFFFu); break;
    case 132: f.put<uint32_t>(4, 0); f.put<uint8_t>(8, 0); break;
    case 102: LightSourcePaletteRecord::setDefaults(buffer); break;
    case 128: LightPointAppearancePaletteRecord::setDefaults(buffer); break;
    case 129: LightPointAnimationPaletteRecord::setDefaults(buffer); break;
    case 133: ShaderPaletteRecord::setDefaults(buffer); break;
    case 14: DofRecord::setDefaults(buffer); break;
    case 49: MatrixRecord::setDefaults(buffer); break;
    case 73: LodRecord::setDefaults(buffer); break;
    case 81: RotateScaleToPointRecord::setDefaults(buffer); break;
    case 82: PutTransformRecord::setDefaults(buffer); break;
    case 94: GeneralMatrixRecord::setDefaults(buffer); break;
    case 112: TextureMappingPaletteRecord::initData(buffer); break;
    case 55: BspRecord::setDefaults(buffer); break;
    case 88: RoadZoneRecord::setDefaults(buffer); break;
    case 91: SoundRecord::setDefaults(buffer); break;
    case 92: RoadPathRecord::setDefaults(buffer); break;
    case 95: TextRecord::setDefaults(buffer); break;
    case 98: ClipRegionRecord::setDefaults(buffer); break;
    case 115: CatRecord::setDefaults(buffer); break;
    case 126: CurveRecord::setDefaults(buffer); break;
    case 127: RoadConstructionRecord::setDefaults(buffer); break;
    case 101: LightSourceRecord::setDefaults(buffer); break;
    case 111: LightPointRecord::setDefaults(buffer); break;
    case 130: IndexedLightPointRecord::setDefaults(buffer); break;
    case 131: LightPointSystemRecord::setDefaults(buffer); break;
    case 63: ExternalRecord::setDefaults(buffer); break;
    // "Defaults of the kind" rows of classes that later issues build (header, group,
    // object, face, DOF, palettes, ...) are filled by those classes' routines once
    // they exist; until then their padding stays zero.
    default: break;
    }
}

// ---------------------------------------------------------------------------

uint32_t FltFile::getHeaderFormatRevision() const
{
    return _header ? static_cast<uint32_t>(_header->getField<int32_t>(12, 0)) : 0;
}

void FltFile::setNextFaceNumber(uint32_t n)
{
    _nextNumbers[5] = static_cast<int32_t>(n);
    if (_header) _header->setField<int16_t>(58, static_cast<int16_t>(n - 1));
}

int32_t FltFile::getNextNumber(int index) const
{
    return index >= 0 && index < 18 ? _nextNumbers[index] : 0;
}

InstanceDefinitionRecord* FltFile::getInstanceDefinition(int32_t number) const
{
    auto it = _instanceDefinitions.find(number);
    return it == _instanceDefinitions.end() ? nullptr : it->second.get();
}

void FltFile::setInstanceDefinition(int32_t number, InstanceDefinitionRecord* definition)
{
    _instanceDefinitions[number] = definition;
}

int FltFile::addWrittenInstance(const uint32_t& number, bool& added)
{
    const auto it = std::find(_writtenInstances.begin(), _writtenInstances.end(), number);
    added = it == _writtenInstances.end();
    if (!added) return static_cast<int>(it - _writtenInstances.begin());
    _writtenInstances.push_back(number);
    return static_cast<int>(_writtenInstances.size() - 1);
}

namespace {
struct NameKind
{
    int index;
    const char* prefix;
    int headerOffset;
};

bool nameKindOf(int opcode, NameKind& kind)
{
    switch (opcode)
    {
    case 73: kind = {0, "l", 54}; return true;
    case 14: kind = {1, "dof", 124}; return true;
    case 96: kind = {2, "sw", 182}; return true;
    case 2: kind = {3, "g", 52}; return true;
    case 4: kind = {4, "o", 56}; return true;
    case 5: kind = {5, "p", 58}; return true;
    case 101: kind = {6, "ls", 252}; return true;
    case 111: case 130: kind = {7, "lp", 254}; return true;
    case 84: kind = {8, "m", 300}; return true;
    case 55: kind = {9, "bsp", 180}; return true;
    case 91: kind = {10, "s", 164}; return true;
    case 127: kind = {11, "R", 256}; return true;
    case 92: kind = {12, "pth", 166}; return true;
    case 98: kind = {13, "c", 176}; return true;
    case 95: kind = {14, "t", 178}; return true;
    case 131: kind = {15, "lps", 302}; return true;
    case 115: kind = {16, "cat", 258}; return true;
    case 126: kind = {17, "cv", 274}; return true;
    default: return false;
    }
}

// The number after a default-name prefix as atoi reads it (sign, then digits up to
// the first other character), but range-checked: names are untrusted, and a digit
// run beyond the counters' range is no default-name number.
bool readNameNumber(const std::string& text, int64_t& n)
{
    size_t i = 0;
    const bool negative = !text.empty() && text[0] == '-';
    if (!text.empty() && (text[0] == '-' || text[0] == '+')) ++i;
    int64_t value = 0;
    for (; i < text.size() && text[i] >= '0' && text[i] <= '9'; ++i)
    {
        value = value * 10 + (text[i] - '0');
        if (value > INT32_MAX) return false;
    }
    n = negative ? -value : value;
    return true;
}
} // namespace

bool FltFile::checkName(const std::string& name, const int& opcode, const bool& allowDuplicate)
{
    if (name.empty()) return true;
    if (!allowDuplicate && countName(name) != 0) return false;
    ++_nameRegistry[name];

    NameKind kind;
    if (!nameKindOf(opcode, kind)) return true;
    const size_t prefixSize = std::strlen(kind.prefix);
    if (name.size() <= prefixSize || name.compare(0, prefixSize, kind.prefix) != 0) return true;
    int64_t n = 0;
    if (opcode == 127)
    {
        const std::string rest = name.substr(1);
        const size_t dot = rest.find(".0");
        if (dot == std::string::npos) return true;
        std::istringstream in(rest.substr(0, dot));
        if (!(in >> n)) return true; // no number, or one beyond 64 bits
    }
    else
    {
        const std::string rest = name.substr(prefixSize);
        if (!Util::isInteger(rest) || !readNameNumber(rest, n)) return true;
    }
    // The entry is n + 1 and must stay a 32-bit number.
    if (n < _nextNumbers[kind.index] || n >= INT32_MAX) return true;
    _nextNumbers[kind.index] = static_cast<int32_t>(n + 1);
    if (_header) _header->setField<uint16_t>(kind.headerOffset, static_cast<uint16_t>(n));
    return true;
}

void FltFile::eraseName(const std::string& name) { _nameRegistry.erase(name); }

namespace {
// Fills an empty cache with the header's children of `opcode` that are of class T.
template <class T>
std::vector<T*> fillCache(PrimNodeRecord* header, std::vector<T*>& cache, int opcode)
{
    if (cache.empty() && header)
        for (Record* child : header->getChildrenWithOpcode(opcode))
            if (T* typed = dynamic_cast<T*>(child)) cache.push_back(typed);
    return cache;
}
} // namespace

VertexPaletteRecord* FltFile::getVertexPalette()
{
    if (!_vertexPalette && _header)
        _vertexPalette =
            dynamic_cast<VertexPaletteRecord*>(_header->getFirstChildWithOpcode(+VertexPaletteRecord::OPCODE));
    return _vertexPalette;
}

ColorPaletteRecord* FltFile::getColorPalette()
{
    if (!_colorPalette && _header)
        _colorPalette = dynamic_cast<ColorPaletteRecord*>(_header->getFirstChildWithOpcode(ColorPaletteRecord::OPCODE));
    return _colorPalette;
}

std::vector<MaterialPaletteRecord*> FltFile::getMaterialPalettes()
{
    return fillCache(_header.get(), _materialPalettes, MaterialPaletteRecord::OPCODE);
}

std::vector<TexturePaletteRecord*> FltFile::getTexturePalettes()
{
    return fillCache(_header.get(), _texturePalettes, TexturePaletteRecord::OPCODE);
}

std::vector<LightPointAppearancePaletteRecord*> FltFile::getLightPointAppearancePalettes()
{
    return fillCache(_header.get(), _lightPointAppearancePalettes, LightPointAppearancePaletteRecord::OPCODE);
}

std::vector<LightPointAnimationPaletteRecord*> FltFile::getLightPointAnimationPalettes()
{
    return fillCache(_header.get(), _lightPointAnimationPalettes, LightPointAnimationPaletteRecord::OPCODE);
}

std::vector<TextureMappingPaletteRecord*> FltFile::getTextureMappingPalettes()
{
    return fillCache(_header.get(), _textureMappingPalettes, TextureMappingPaletteRecord::OPCODE);
}

TextureMappingPaletteRecord* FltFile::findTextureMappingPalette(int32_t index)
{
    for (TextureMappingPaletteRecord* mapping : getTextureMappingPalettes())
        if (mapping->getIndex() == index) return mapping;
    return nullptr;
}

std::vector<ShaderPaletteRecord*> FltFile::getShaderPalettes()
{
    return fillCache(_header.get(), _shaderPalettes, ShaderPaletteRecord::OPCODE);
}

// ---------------------------------------------------------------------------
// External use counts

namespace {
// The status map's one spelling of a path.
std::string statusKey(const std::string& path) { return Util::toBackslashes(path); }
} // namespace

int32_t FltFile::lookupExternalFile(const std::string& path) const
{
    std::lock_guard<std::mutex> lock(_externalMutex);
    auto it = _externalStatus.find(statusKey(path));
    return it == _externalStatus.end() ? 0 : it->second.useCount;
}

void FltFile::addExternalUse(const std::string& path)
{
    std::lock_guard<std::mutex> lock(_externalMutex);
    auto it = _externalStatus.find(statusKey(path));
    if (it != _externalStatus.end()) ++it->second.useCount;
}

void FltFile::releaseExternalUse(const std::string& path)
{
    std::lock_guard<std::mutex> lock(_externalMutex);
    auto it = _externalStatus.find(statusKey(path));
    if (it != _externalStatus.end() && it->second.useCount > 0) --it->second.useCount;
}

void FltFile::setExternalLoad(const std::string& path, const bool& load)
{
    std::lock_guard<std::mutex> lock(_externalMutex);
    auto it = _externalStatus.find(statusKey(path));
    if (it != _externalStatus.end()) it->second.load = load;
}

void FltFile::setExternalStatus(const std::string& path, const bool& load, const uint32_t& useCount)
{
    std::lock_guard<std::mutex> lock(_externalMutex);
    _externalStatus[statusKey(path)] = ExternalStatus{load, static_cast<int32_t>(useCount)};
}

void FltFile::clearExternalFileTimes()
{
    std::lock_guard<std::mutex> lock(_externalMutex);
    _externalStatus.clear();
}

} // namespace fltapi
