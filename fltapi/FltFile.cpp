#include <fltapi/FltFile.h>
#include <fltapi/AncillaryRecords.h>
#include <fltapi/ControlRecords.h>
#include <fltapi/PaletteRecords.h>
#include <fltapi/MorePaletteRecords.h>
#include <fltapi/PrimaryRecords.h>
#include <fltapi/VertexRecords.h>
#include <fltapi/LodSwitchDofRecords.h>
#include <fltapi/TransformRecords.h>
#include <fltapi/TextureRecords.h>
#include <fltapi/MeasureVisitors.h>
#include <fltapi/Input.h>
#include <fltapi/Output.h>
#include <fltapi/VertexPaletteVisitors.h>
#include <fltapi/BoundingVolumeRecords.h>
#include <fltapi/OldVertexRecords.h>
#include <fltapi/OtherNodeRecords.h>
#include <fltapi/RoadRecords.h>
#include <fltapi/MeshRecords.h>
#include <fltapi/NameRegistry.h>
#include <fltapi/ReadFollower.h>
#include <fltapi/LightPointRecords.h>
#include <fltapi/ExternalReferences.h>
#include <fltapi/RecordArena.h>
#include <fltapi/RecordKind.h>

#include <framework/base/AtomicFile.h>
#include <framework/base/Messenger.h>
#include <framework/base/Util.h>

#include <algorithm>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <sstream>

namespace fltapi {

namespace {
// The current size of a record of `opcode`; 4 for opcodes without a kind.
uint32_t defaultSizeOf(int opcode)
{
    const RecordKind* kind = findRecordKind(opcode);
    return kind ? kind->size : 4;
}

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
} // namespace

uint32_t FltFile::getDefaultSize(int opcode) { return defaultSizeOf(opcode); }

void printDefaultSizes()
{
    std::printf("opcode\tsize\n");
    for (int opcode = 1; opcode <= 133; ++opcode) std::printf("%d\t%u\n", opcode, defaultSizeOf(opcode));
    std::fflush(stdout);
}

FltFile::FltFile() : _nameRegistry(std::make_unique<NameRegistry>()), _externals(*this)
{
    _nextNumbers.fill(1);
    OpenFileSet::instance()->add(this);
}

FltFile::FltFile(const FltFile& source)
    : osg::Referenced(),
      _nameRegistry(std::make_unique<NameRegistry>()),
      _fileName(source._fileName),
      _externals(*this, source._externals),
      _totalByteCount(source._totalByteCount),
      _formatRevision(source._formatRevision)
{
    _nextNumbers.fill(1);
    OpenFileSet::instance()->add(this);
    // Lists copied without their vertices name the source's stored ones.
    _vertexStore = source._vertexStore;
    if (_vertexStore) _vertexStore->shareWithCopy(1);
    _copiesStore = _vertexStore.valid();
    // Only the copied-bytes count of the source changes; its copying state holds while
    // the copy is made, and is what it was afterwards (a source left copying would count
    // the bytes of every record cloned from it later, on whatever threads clone them).
    FltFile& from = const_cast<FltFile&>(source);
    const bool wasCopying = from._copying;
    if (from._header.valid())
    {
        // The copy makes as many records as the source holds: the memory of a large
        // one is made ready at once.
        RecordArena::Demand demand;
        countCopiedBlocks(*from._header, demand);
        for (const auto& entry : from._instanceDefinitions)
            if (entry.second.valid()) countCopiedBlocks(*entry.second, demand);
        RecordArena::prepare(demand);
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
    from._copying = wasCopying;
}

void FltFile::shareStoreWithCopy(int change) { _vertexStore->shareWithCopy(change); }

FltFile::~FltFile()
{
    // Out of the set first: a running check then no longer reaches this database.
    OpenFileSet::forget(this);
    _destroying = true;
    if (_copiesStore && _vertexStore) _vertexStore->shareWithCopy(-1);
    _externals.forgetAll();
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
    if (!file.externals().isLoadedAsExternal()) Messenger::instance()->warning(text, false, 0);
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

void FltFile::refuseRead(const std::string& text)
{
    _readProblem = text;
    warnUnlessExternal(*this, text);
}

bool FltFile::readRecords(const std::string& path)
{
    if (path.empty()) return false;
    // A large file makes its records by the million.
    RecordArena::Bulk bulk;
    FileInput input(this);
    _readProblem.clear();
    if (!input.open(path))
    {
        refuseRead("Failed opening file " + path + " for reading." + streamError(input));
        return false;
    }
    osg::ref_ptr<Record> first = Input::readNextRecord(input, this);
    HeaderRecord* header = dynamic_cast<HeaderRecord*>(first.get());
    if (!header)
    {
        refuseRead("Failed creating header record while reading " + path + "." + streamError(input));
        return false;
    }
    setHeader(header);
    _totalByteCount = static_cast<uint32_t>(header->getDataLength());
    if (header->read(input) && !input.hasError())
    {
        if (const uint64_t unmapped = input.getUnmappedVertexOffsets())
        {
            // Their lists are resolved otherwise: what was made of them is stale.
            ReadFollower::haltCurrent();
            warnUnlessExternal(*this, std::to_string(unmapped) + " vertex reference" + (unmapped == 1 ? "" : "s") +
                                          " of " + path +
                                          " name no vertex record of the vertex palette (the first names offset " +
                                          std::to_string(input.getFirstUnmappedVertexOffset()) + ").");
        }
        return true;
    }
    // Beyond a failure of the subtree reader without a word, say why the file is refused.
    refuseRead("Failed reading records in file " + path + "." + streamError(input));
    return false;
}

namespace {
std::atomic<uint64_t> s_readCount{0};

/// The follower of the read on this thread, and whether it follows.
struct FollowedRead
{
    ReadFollower* follower = nullptr;
    bool asked = false;
    bool following = false;
};
thread_local FollowedRead t_followed;
} // namespace

ReadFollower* ReadFollower::current() { return t_followed.follower; }

bool ReadFollower::following() { return t_followed.following; }

void ReadFollower::haltCurrent()
{
    // Not begun: it never will.
    t_followed.asked = true;
    if (!t_followed.following) return;
    t_followed.following = false;
    t_followed.follower->halt();
}

void ReadFollower::beginCurrent()
{
    if (!t_followed.follower || t_followed.asked) return;
    t_followed.asked = true;
    t_followed.following = t_followed.follower->begin();
}

void ReadFollower::endCurrent(bool read)
{
    ReadFollower* follower = t_followed.follower;
    t_followed = FollowedRead();
    if (follower) follower->end(read);
}

ReadFollower::Scope::Scope(ReadFollower* follower)
{
    t_followed = FollowedRead();
    t_followed.follower = follower;
}

ReadFollower::Scope::~Scope() { endCurrent(false); }

uint64_t FltFile::getReadCount() { return s_readCount.load(); }

bool FltFile::read(const std::string& path)
{
    if (path.empty()) return false;
    ++s_readCount;
    _readIdentity.reset();
    // No check of changed external files runs while a tree is half built.
    struct ReadBracket
    {
        ReadBracket() { OpenFileSet::instance()->beginRead(); }
        ~ReadBracket() { OpenFileSet::instance()->endRead(); }
    } bracket;
    _fileName = path;
    _loading = true;
    _modifiedByReading = false;
    _externals.setReadReferences(false);
    _vertexStore = nullptr;
    // Only the database's own read is followed, and the records only until they are read.
    const bool followed = ReadFollower::current() && ReadFollower::current()->file() == this;
    const bool recordsRead = readRecords(path);
    if (followed) ReadFollower::endCurrent(recordsRead);
    if (!recordsRead)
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
    if (_externals.hasReadReferences()) _externals.readAll();
    VertexPaletteRecord* palette = getVertexPalette();
    if (!_header)
    {
        refuseRead("No header record found while reading" + path + ".");
        _loading = false;
        return false;
    }
    if (_vertexStore) _vertexStore->finish();
    if (palette) resolveVertexPalette(*palette, *_header, _vertexStore.get());
    // Every list read names its vertices now: none later names them without a note.
    if (_vertexStore) _vertexStore->sealNaming();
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
        Messenger::instance()->warning("Failed opening file " + path + " for writing.\n" +
                                           (target.valid() ? output.getError() : target.error()),
                                       false, 0);
        return false;
    }
    const bool written = _header->write(output);
    const bool closed = output.close();
    if (!written || !closed || !target.commit())
    {
        // The system's reason (a full disk, a quota, a lost permission) on a line of its own.
        const std::string reason = !output.getError().empty() ? output.getError() : target.error();
        Messenger::instance()->warning(failed + (reason.empty() ? std::string() : "\n" + reason), false, 0);
        return false;
    }
    _formatRevision = targetRevision;
    return true;
}

// ---------------------------------------------------------------------------
// Factory

namespace {
Record* makeRecord(int opcode, unsigned char* buffer)
{
    const RecordKind* kind = findRecordKind(opcode);
    if (!kind) return buffer ? new UnknownRecord(buffer) : new UnknownRecord;
    return kind->make(buffer);
}
} // namespace

bool FltFile::createsPrimaryRecord(int opcode)
{
    const RecordKind* kind = findRecordKind(opcode);
    return kind && kind->primary;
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
    const RecordKind* kind = findRecordKind(opcode);
    return kind && kind->makeInlineCopy ? kind->makeInlineCopy(bytes, length) : nullptr;
}

Record* FltFile::createRecordFromData(unsigned char* buffer)
{
    uint16_t opcode = 0;
    if (buffer) std::memcpy(&opcode, buffer, 2);
    if (opcode == ExternalRecord::OPCODE) _externals.setReadReferences(true);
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

Record* FltFile::createRecordFromCopy(const unsigned char* bytes)
{
    uint16_t opcode = 0;
    std::memcpy(&opcode, bytes, 2);
    const uint64_t length = getRecordLength(bytes);
    if (Record* record = createRecordCopy(opcode, bytes, length))
    {
        if (opcode == ExternalRecord::OPCODE) _externals.setReadReferences(true);
        record->setFltFile(this);
        return record;
    }
    unsigned char* owned = allocateRecordData(opcode, length);
    copyRecordData(owned, bytes, length);
    return createRecordFromData(owned);
}

void FltFile::fillDefaults(int opcode, unsigned char* buffer)
{
    const RecordKind* kind = findRecordKind(opcode);
    if (buffer && kind && kind->setDefaults) kind->setDefaults(buffer);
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

void FltFile::setNextNumber(int index, int32_t n)
{
    if (index >= 0 && index < 18) _nextNumbers[index] = n;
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
    return checkName(name, opcode, allowDuplicate, NameRegistry::hashName(name));
}

bool FltFile::checkName(const std::string& name, const int& opcode, const bool& allowDuplicate, uint64_t hash)
{
    if (name.empty()) return true;
    if (!_nameRegistry->add(name, !allowDuplicate, hash)) return false;

    const RecordKind* found = findRecordKind(opcode);
    if (!found || !found->naming.prefix) return true;
    const DefaultNaming& kind = found->naming;
    const size_t prefixSize = std::strlen(kind.prefix);
    if (name.size() <= prefixSize || name.compare(0, prefixSize, kind.prefix) != 0) return true;
    int64_t n = 0;
    if (*kind.suffix)
    {
        // A name with a suffix ("R12.0") counts when the suffix follows the number.
        const std::string rest = name.substr(prefixSize);
        const size_t end = rest.find(kind.suffix);
        if (end == std::string::npos) return true;
        std::istringstream in(rest.substr(0, end));
        if (!(in >> n)) return true; // no number, or one beyond 64 bits
    }
    else
    {
        const std::string rest = name.substr(prefixSize);
        if (!Util::isInteger(rest) || !readNameNumber(rest, n)) return true;
    }
    // The entry is n + 1 and must stay a 32-bit number.
    if (n < _nextNumbers[kind.counter] || n >= INT32_MAX) return true;
    _nextNumbers[kind.counter] = static_cast<int32_t>(n + 1);
    if (_header) _header->setField<uint16_t>(kind.headerOffset, static_cast<uint16_t>(n));
    return true;
}

void FltFile::eraseName(const std::string& name) { _nameRegistry->erase(name); }

void FltFile::releaseName(const std::string& name) { _nameRegistry->release(name); }

size_t FltFile::countName(const std::string& name) const { return _nameRegistry->count(name); }

size_t FltFile::countName(const std::string& name, uint64_t hash) const { return _nameRegistry->count(name, hash); }

void FltFile::fetchName(uint64_t hash) const { _nameRegistry->fetch(hash); }

void FltFile::reserveNames(size_t count) { _nameRegistry->reserve(count); }

namespace {
// Fills an empty cache with the header's children of `opcode` that are of class T.
template <class T>
const std::vector<T*>& fillCache(PrimNodeRecord* header, std::vector<T*>& cache, int opcode)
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
    // The cache itself, not a copy of it: a mapping looks its palette up for every face.
    for (TextureMappingPaletteRecord* mapping :
         fillCache(_header.get(), _textureMappingPalettes, TextureMappingPaletteRecord::OPCODE))
        if (mapping->getIndex() == index) return mapping;
    return nullptr;
}

std::vector<ShaderPaletteRecord*> FltFile::getShaderPalettes()
{
    return fillCache(_header.get(), _shaderPalettes, ShaderPaletteRecord::OPCODE);
}

} // namespace fltapi
