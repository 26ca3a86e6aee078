#include <fltapi/Record.h>
#include <fltapi/FltFile.h>
#include <fltapi/Output.h>
#include <fltapi/PrimNodeRecord.h>
#include <fltapi/RecordArena.h>
#include <fltapi/RecordIds.h>
#include <fltapi/RecordVisitor.h>
#include <fltapi/VertexRecords.h>

#include <framework/base/AppHooks.h>

#include <algorithm>
#include <atomic>
#include <map>
#include <mutex>
#include <unordered_map>

namespace fltapi {

// ---------------------------------------------------------------------------
// Byte order

namespace {
void swapN(void* address, uint32_t width, int count)
{
    unsigned char* p = static_cast<unsigned char*>(address);
    for (int i = 0; i < count; ++i) swapBytes(p + i * width, width, p + i * width);
}
} // namespace

void swapVec3f(void* address) { swapN(address, 4, 3); }
void swapVec3d(void* address) { swapN(address, 8, 3); }
void swapBytesVec2d(void* address) { swapN(address, 8, 2); }
void swapVec4d(void* address) { swapN(address, 8, 4); }

// ---------------------------------------------------------------------------
// Lengths

namespace {
std::mutex& registryMutex()
{
    static std::mutex m;
    return m;
}
std::map<const unsigned char*, uint64_t>& registry()
{
    static std::map<const unsigned char*, uint64_t> r;
    return r;
}
uint16_t lengthField(const unsigned char* buffer)
{
    uint16_t v;
    std::memcpy(&v, buffer + 2, 2);
    return v;
}
// Taken for every record made: a cache line of its own, so that the reader's count does
// not wait on lines other threads read (the length registry's count beside it).
alignas(64) std::atomic<uint32_t> s_nextId{0};
// Entries in the registry: while there are none (nearly always), buffers are made and
// freed without taking the lock. A buffer is only ever registered by the thread that
// holds it, so a zero seen here cannot hide an entry of that buffer.
alignas(64) std::atomic<size_t> s_registered{0};
} // namespace

uint64_t getRegisteredRecordLength(const unsigned char* buffer)
{
    if (!buffer || lengthField(buffer) != 0) return 0;
    if (s_registered.load(std::memory_order_acquire) == 0) return 0;
    std::lock_guard<std::mutex> lock(registryMutex());
    auto it = registry().find(buffer);
    return it == registry().end() ? 0 : it->second;
}

void setRecordLength(unsigned char* buffer, uint64_t length)
{
    if (!buffer) return;
    if (length < 65536)
    {
        const uint16_t v = static_cast<uint16_t>(length);
        std::memcpy(buffer + 2, &v, 2);
        // A stale entry would outlive the buffer (releaseRecordLength only looks at
        // buffers whose field is 0) and could later answer for a new buffer at the same address.
        releaseRecordLength(buffer);
        return;
    }
    std::lock_guard<std::mutex> lock(registryMutex());
    const uint16_t zero = 0;
    std::memcpy(buffer + 2, &zero, 2);
    if (registry().emplace(buffer, length).second) s_registered.fetch_add(1, std::memory_order_release);
    else registry()[buffer] = length;
}

void releaseRecordLength(const unsigned char* buffer)
{
    if (!buffer || s_registered.load(std::memory_order_acquire) == 0) return;
    std::lock_guard<std::mutex> lock(registryMutex());
    // Whatever the field holds: see setRecordLength.
    if (registry().erase(buffer) != 0) s_registered.fetch_sub(1, std::memory_order_release);
}

void copyRecordData(unsigned char* destination, const unsigned char* source, uint64_t count)
{
    if (!destination || !source) return;
    const uint64_t length = getRecordLength(source);
    if (count == 0) count = length;
    std::memmove(destination, source, count);
    setRecordLength(destination, length);
}

size_t getRegisteredLengthCount()
{
    std::lock_guard<std::mutex> lock(registryMutex());
    return registry().size();
}

unsigned char* allocateRecordData(uint16_t opcode, uint64_t length)
{
    if (length < 4) length = 4;
    unsigned char* buffer = new unsigned char[length]();
    std::memcpy(buffer, &opcode, 2);
    setRecordLength(buffer, length);
    return buffer;
}

void freeRecordData(unsigned char* buffer)
{
    if (!buffer) return;
    releaseRecordLength(buffer);
    delete[] buffer;
}

// ---------------------------------------------------------------------------

UserData::~UserData() = default;

void* UserData::operator new(size_t size) { return RecordArena::allocate(size); }

void UserData::operator delete(void* memory) { RecordArena::release(memory); }

bool PackedColor::operator<(const PackedColor& o) const
{
    if (r != o.r) return r < o.r;
    if (g != o.g) return g < o.g;
    if (b != o.b) return b < o.b;
    return a < o.a;
}

// ---------------------------------------------------------------------------
// Referencing records

namespace {
std::mutex s_referencingMutex;
std::unordered_map<const void*, std::vector<Record*>>& referencingTable()
{
    static auto* table = new std::unordered_map<const void*, std::vector<Record*>>;
    return *table;
}
} // namespace

const std::vector<Record*>& ReferencingRecordList::get() const
{
    static const std::vector<Record*> none;
    if (!_used) return none;
    std::lock_guard<std::mutex> lock(s_referencingMutex);
    auto found = referencingTable().find(this);
    return found != referencingTable().end() ? found->second : none;
}

std::vector<Record*>& ReferencingRecordList::modify()
{
    std::lock_guard<std::mutex> lock(s_referencingMutex);
    _used = true;
    return referencingTable()[this];
}

void ReferencingRecordList::forget()
{
    std::lock_guard<std::mutex> lock(s_referencingMutex);
    referencingTable().erase(this);
    _used = false;
}

// ---------------------------------------------------------------------------
// Record

Record::Record()
    : _position(-1), _data(nullptr), _parent(nullptr), _file(nullptr), _id(takeNextId()), _fileOrder(false)
{
}

Record::~Record()
{
    if (_inlineData) releaseRecordLength(_data);
    else freeRecordData(_data);
    _data = nullptr;
}

// Records live in the record arena, in every build: sanitizer builds poison what no
// live block covers, so AddressSanitizer still sees a use after free.
void* Record::operator new(size_t size) { return RecordArena::allocate(size); }

void Record::operator delete(void* memory) { RecordArena::release(memory); }

namespace {
/// The range the records made on this thread take their ids from, if any.
thread_local RecordIdRange* t_idRange = nullptr;
} // namespace

uint32_t Record::peekNextId() { return s_nextId.load(); }
uint32_t Record::takeNextId()
{
    if (RecordIdRange* range = t_idRange) return range->_next++;
    return s_nextId.fetch_add(1);
}

uint32_t RecordIdRange::reserve(uint32_t count) { return s_nextId.fetch_add(count); }

RecordIdRange::RecordIdRange(uint32_t first) : _next(first), _outer(t_idRange) { t_idRange = this; }

RecordIdRange::~RecordIdRange() { t_idRange = _outer; }

Record* Record::clone(FltFile* file) const
{
    if (!_file || !_data) return nullptr;
    const uint64_t length = getDataLength();
    Record* copy = FltFile::createRecordCopy(classOpcode(), _data, length);
    if (copy) copy->setFltFile(_file);
    else copy = _file->createRecord(classOpcode());
    if (copy->getDataLength() != length)
    {
        unsigned char* buffer = new unsigned char[length]();
        std::memcpy(buffer, _data, 4);
        copy->setData(buffer);
    }
    copyRecordData(copy->_data, _data, length);
    copy->_fileOrder = _fileOrder;
    if (copy->isPrimary())
    {
        const PrimNodeRecord* self = asPrimNode();
        PrimNodeRecord* node = copy->asPrimNode();
        if (self && node) node->setExternalOwner(self->getExternalOwner());
    }
    if (file) copy->_file = file;

    if (_file->isCopying())
    {
        const uint16_t op = getOpcode();
        if (!isVertexOpcode(op))
        {
            _file->addCopiedBytes(static_cast<uint32_t>(length));
            if (!_file->externals().isLoadedAsExternal() && _file->getHeaderLength() != 0)
                zelk::appHooks().setProgress(
                    static_cast<float>(20.0 * _file->getCopiedBytes() / _file->getHeaderLength()));
        }
    }
    return copy;
}

void Record::accept(RecordVisitor& visitor) { visitor.apply(*this); }

bool Record::byteSwap()
{
    _fileOrder = !_fileOrder;
    return _fileOrder;
}

bool Record::write(Output& stream) { return stream.writeRecord(*this); }

bool Record::isEqual(const Record& other) const
{
    if (getOpcode() != other.getOpcode()) return false;
    const uint64_t length = getDataLength();
    if (length != other.getDataLength()) return false;
    if (!_data || !other._data) return _data == other._data;
    return std::memcmp(_data, other._data, length) == 0;
}

bool Record::isOpcode(uint32_t opcode) const { return getOpcode() == opcode; }

uint64_t Record::getDataSize() const
{
    const uint64_t length = getDataLength();
    return length >= 4 ? length - 4 : 0;
}

void Record::setData(unsigned char* buffer)
{
    if (buffer == _data) return;
    if (_inlineData) releaseRecordLength(_data);
    else freeRecordData(_data);
    _inlineData = false;
    _data = buffer;
}

int Record::getFormatRevision() const
{
    if (!_file) return -1;
    const Record* header = _file->getHeader();
    if (!header) return 0;
    return header->getField<int32_t>(12, 0);
}

void Record::addReferencingRecord(Record* record)
{
    const std::vector<Record*>& list = _referencingRecords.get();
    if (std::find(list.begin(), list.end(), record) == list.end()) _referencingRecords.modify().push_back(record);
}

void Record::removeReferencingRecord(Record* record)
{
    if (_referencingRecords.empty()) return;
    std::vector<Record*>& list = _referencingRecords.modify();
    list.erase(std::remove(list.begin(), list.end(), record), list.end());
}

void Record::swapField(uint64_t offset, uint32_t size)
{
    if (!_data || offset + size > getDataLength()) return;
    swapBytes(_data + offset, size, _data + offset);
}

osg::Vec3d Record::getVec3dField(uint64_t offset) const
{
    return osg::Vec3d(getField<double>(offset), getField<double>(offset + 8), getField<double>(offset + 16));
}

void Record::setVec3dField(uint64_t offset, const osg::Vec3d& value)
{
    for (int i = 0; i < 3; ++i) setField<double>(offset + 8 * i, value[i]);
}

std::string Record::getTextField(uint64_t offset, uint64_t width) const
{
    if (!_data || offset + width > getDataLength()) return std::string();
    const char* text = reinterpret_cast<const char*>(_data + offset);
    return std::string(text, strnlen(text, width));
}

bool Record::setTextField(uint64_t offset, uint64_t width, const std::string& text)
{
    if (!_data || offset + width > getDataLength()) return false;
    std::memset(_data + offset, 0, width);
    std::memcpy(_data + offset, text.data(), std::min<uint64_t>(text.size(), width));
    return true;
}

// ---------------------------------------------------------------------------

void AncillaryRecord::accept(RecordVisitor& visitor) { visitor.apply(static_cast<Record&>(*this)); }
void ControlRecord::accept(RecordVisitor& visitor) { visitor.apply(static_cast<Record&>(*this)); }

UnknownRecord::UnknownRecord(unsigned char* buffer)
{
    _data = buffer ? buffer : allocateRecordData(0, 4);
}

Record* UnknownRecord::clone(FltFile* file) const
{
    Record* copy = AncillaryRecord::clone(file);
    UnknownRecord* unknown = dynamic_cast<UnknownRecord*>(copy);
    if (!unknown) return copy;
    unknown->_inChildList = _inChildList;
    for (const auto& kept : _kept)
    {
        const uint64_t length = kept->getDataLength();
        unsigned char* buffer = new unsigned char[length < 4 ? 4 : length]();
        copyRecordData(buffer, kept->getData(), length);
        UnknownRecord* k = new UnknownRecord(buffer);
        k->setFltFile(unknown->getFltFile());
        unknown->_kept.push_back(k);
    }
    return copy;
}

bool UnknownRecord::write(Output& stream)
{
    if (!stream.writeRecord(*this)) return false;
    for (const auto& kept : _kept)
        if (!stream.writeRecord(*kept)) return false;
    return true;
}

bool UnknownRecord::isEqual(const Record& other) const
{
    if (!AncillaryRecord::isEqual(other)) return false;
    const UnknownRecord* o = dynamic_cast<const UnknownRecord*>(&other);
    const size_t n = o ? o->_kept.size() : 0;
    if (n != _kept.size()) return false;
    for (size_t i = 0; i < n; ++i)
        if (!_kept[i]->isEqual(*o->_kept[i])) return false;
    return true;
}

uint64_t UnknownRecord::getKeptLength() const
{
    uint64_t total = getDataLength();
    for (const auto& kept : _kept) total += kept->getDataLength();
    return total;
}

} // namespace fltapi
