#include <fltapi/VertexStore.h>
#include <fltapi/FltFile.h>
#include <fltapi/Record.h>
#include <fltapi/RecordArena.h>
#include <fltapi/VertexPreparationHold.h>
#include <fltapi/VertexRecords.h>

#include <algorithm>
#include <chrono>
#include <climits>
#include <cstdlib>
#include <cstring>
#include <exception>
#include <new>

namespace fltapi {

namespace {
/// The `VertexPreparationHold` scopes alive.
std::atomic<int> heldBack{0};
} // namespace

VertexPreparationHold::VertexPreparationHold() { heldBack.fetch_add(1, std::memory_order_relaxed); }

VertexPreparationHold::~VertexPreparationHold() { heldBack.fetch_sub(1, std::memory_order_relaxed); }

VertexStore::VertexStore(uint64_t expected, uint64_t limit, bool hugePages) : _hugePages(hugePages)
{
    reserve(std::min(expected, limit));
}

struct VertexStore::Prepared
{
    std::vector<uint32_t> offsets; ///< of every stored record, ascending
    std::unique_ptr<std::atomic<Record*>[]> records; ///< by the place of its offset
    std::atomic<size_t> ready{0}; ///< every place before this one is settled
    /// Where the lists asking have got to ahead of the thread, making their own.
    std::atomic<size_t> skipTo{0};
    /// Reference arrays for the lists, one per four records; those before
    /// `referencesReady` are made, those before `referencesTaken` handed out.
    std::vector<MovableRef<Record>*> references;
    std::atomic<size_t> referencesReady{0};
    size_t referencesTaken = 0;
};

VertexStore::~VertexStore()
{
    if (_preparing.joinable())
    {
        _stopPreparing.store(true, std::memory_order_relaxed);
        _preparing.join();
    }
    if (Prepared* prepared = _prepared.load(std::memory_order_acquire))
    {
        const size_t made = prepared->ready.load(std::memory_order_acquire);
        for (size_t i = 0; i < made; ++i)
            if (Record* left = prepared->records[i].load(std::memory_order_relaxed))
                osg::ref_ptr<Record> last(left); // held by no one: goes with this
        const size_t arrays = prepared->referencesReady.load(std::memory_order_acquire);
        for (size_t i = prepared->referencesTaken; i < arrays; ++i) delete[] prepared->references[i];
        delete prepared;
    }
    releasePages(_bytes, static_cast<size_t>(_capacity));
    std::free(_bytes);
}

void VertexStore::prepareAhead(size_t minimum)
{
    if (_prepareStarted || _count < minimum || _size == 0 || _writtenInPlace.load(std::memory_order_acquire)) return;
    _prepareStarted = true;
    try
    {
        _preparing = std::thread([this] { makePrepared(); });
    }
    catch (const std::exception&)
    {
        // Without a thread the lists make their records when asked, as before.
    }
}

void VertexStore::makePrepared()
{
    std::unique_ptr<Prepared> made;
    try
    {
        made.reset(new Prepared);
        made->offsets.reserve(_count);
        // Every stored record holds at least its four header bytes.
        for (uint64_t at = FIRST_OFFSET; at < FIRST_OFFSET + _size;
             at += getRecordLength(_bytes + (at - FIRST_OFFSET)))
            made->offsets.push_back(static_cast<uint32_t>(at));
        made->records.reset(new std::atomic<Record*>[made->offsets.size()]);
        made->references.resize(made->offsets.size() / PREPARED_REFERENCES);
    }
    catch (const std::bad_alloc&)
    {
        return;
    }
    Prepared& prepared = *made;
    const size_t n = prepared.offsets.size();
    for (size_t i = 0; i < n; ++i) prepared.records[i].store(nullptr, std::memory_order_relaxed);
    _prepared.store(made.release(), std::memory_order_release);
    // Published in batches: a list that asks meanwhile makes the rest of its own.
    constexpr size_t BATCH = 512;
    size_t i = 0;
    // The room the records take of the record arena is brought in at once, in
    // parallel, before the first is made: most of the preparation's time is fresh pages,
    // which come in several times faster that way. No bulk scope is held meanwhile, so
    // an edit that starts while the records are made (holds pause the bringing in as
    // they pause the making) grows the arena for its own records as it would alone,
    // without growing ahead under the address space's lock beside them.
    RecordArena::Demand demand;
    try
    {
        // A few records spread over the store stand for the rest.
        const size_t samples = std::min(n, ROOM_SAMPLES);
        for (size_t k = 0; k < samples; ++k)
        {
            osg::ref_ptr<Record> sample = makeVertex(prepared.offsets[k * n / samples], nullptr);
            demand.add(sample.get(), (n + samples - 1) / samples);
        }
        // Without that room, the records' chunks are mapped as they are taken.
        RecordArena::prepareBeside(demand, [this] {
            while (heldBack.load(std::memory_order_relaxed) > 0 && !_stopPreparing.load(std::memory_order_relaxed))
                std::this_thread::sleep_for(std::chrono::milliseconds(1));
            return !_stopPreparing.load(std::memory_order_relaxed);
        });
        while (i < n && !_stopPreparing.load(std::memory_order_relaxed))
        {
            if (heldBack.load(std::memory_order_relaxed) > 0)
            {
                std::this_thread::sleep_for(std::chrono::milliseconds(1));
                continue;
            }
            // Places passed over keep no record: a list asking for one makes its own.
            const size_t ahead = std::min(n, prepared.skipTo.load(std::memory_order_relaxed));
            if (ahead > i)
            {
                i = ahead;
                prepared.ready.store(i, std::memory_order_release);
                continue;
            }
            for (const size_t end = std::min(n, i + BATCH); i < end; ++i)
            {
                prepared.records[i].store(makeVertex(prepared.offsets[i], nullptr), std::memory_order_relaxed);
            }
            prepared.ready.store(i, std::memory_order_release);
            // The reference arrays keep pace with the records.
            for (size_t arrays = prepared.referencesReady.load(std::memory_order_relaxed),
                        end = std::min(prepared.references.size(), i / PREPARED_REFERENCES);
                 arrays < end; ++arrays)
            {
                prepared.references[arrays] = new MovableRef<Record>[PREPARED_REFERENCES];
                prepared.referencesReady.store(arrays + 1, std::memory_order_release);
            }
        }
    }
    catch (const std::bad_alloc&)
    {
        // What is made stays ready; the rest is made when asked.
    }
    prepared.ready.store(i, std::memory_order_release);
    // Room of a preparation stopped short goes back.
    RecordArena::dropSpares(demand);
}

void VertexStore::waitForPrepared()
{
    if (_preparing.joinable()) _preparing.join();
}

void VertexStore::noteNamed(const unsigned char* offsets, int32_t n)
{
    const int state = _naming.load(std::memory_order_relaxed);
    if (state == NAMING_UNTRACKED || state == NAMING_SHARED) return;
    if (state == NAMING_EXCLUSIVE)
    {
        _naming.store(NAMING_SHARED, std::memory_order_release);
        return;
    }
    for (int32_t i = 0; i < n && !_namedTwice; ++i)
    {
        uint32_t offset;
        std::memcpy(&offset, offsets + 4 * static_cast<size_t>(i), sizeof offset);
        // Stored records are at least 8 bytes long: no two start in one 8-byte cell.
        const size_t cell = offset / 8;
        if (cell / 64 >= _named.size()) _named.resize(std::max(cell / 64 + 1, _named.size() * 2), 0);
        uint64_t& word = _named[cell / 64];
        const uint64_t bit = uint64_t(1) << (cell % 64);
        _namedTwice = (word & bit) != 0;
        word |= bit;
    }
}

void VertexStore::sealNaming()
{
    if (_naming.load(std::memory_order_relaxed) != NAMING_TRACKED) return;
    std::vector<uint64_t>().swap(_named);
    _naming.store(_namedTwice ? NAMING_SHARED : NAMING_EXCLUSIVE, std::memory_order_release);
}

void VertexStore::beginWritingInPlace()
{
    if (_preparing.joinable())
    {
        _stopPreparing.store(true, std::memory_order_relaxed);
        _preparing.join();
    }
    _writtenInPlace.store(true, std::memory_order_release);
}

Record* VertexStore::takePrepared(uint32_t offset, size_t& hint)
{
    Prepared* prepared = _prepared.load(std::memory_order_acquire);
    // Made from bytes changed since: the list makes its own.
    if (!prepared || _writtenInPlace.load(std::memory_order_acquire)) return nullptr;
    const std::vector<uint32_t>& offsets = prepared->offsets;
    size_t i = hint;
    if (!(i < offsets.size() && offsets[i] == offset))
    {
        const auto it = std::lower_bound(offsets.begin(), offsets.end(), offset);
        if (it == offsets.end() || *it != offset) return nullptr;
        i = static_cast<size_t>(it - offsets.begin());
    }
    hint = i + 1;
    const size_t ready = prepared->ready.load(std::memory_order_acquire);
    if (i >= ready)
    {
        // The caller makes this one itself: the thread need not make it again.
        if (prepared->skipTo.load(std::memory_order_relaxed) < i + 1)
            prepared->skipTo.store(i + 1, std::memory_order_relaxed);
        return nullptr;
    }
    // Takers come one at a time, and the thread no longer writes below `ready`.
    Record* taken = prepared->records[i].load(std::memory_order_relaxed);
    // Lists mostly ask in the order of the store: the records a few lists on are
    // brought into the caches meanwhile, each made long enough ago to have left them.
    const size_t AHEAD = 32;
    if (i + AHEAD < ready)
        if (const Record* later = prepared->records[i + AHEAD].load(std::memory_order_relaxed))
        {
            __builtin_prefetch(later);
            __builtin_prefetch(reinterpret_cast<const char*>(later) + 64);
        }
    if (taken) prepared->records[i].store(nullptr, std::memory_order_relaxed);
    return taken;
}

MovableRef<Record>* VertexStore::takePreparedReferences(size_t n)
{
    Prepared* prepared = _prepared.load(std::memory_order_acquire);
    if (!prepared || n > PREPARED_REFERENCES ||
        prepared->referencesTaken >= prepared->referencesReady.load(std::memory_order_acquire))
        return nullptr;
    return prepared->references[prepared->referencesTaken++];
}

bool VertexStore::reserve(uint64_t bytes)
{
    if (bytes <= _capacity) return true;
    void* grown = std::realloc(_bytes, static_cast<size_t>(bytes));
    if (!grown) return false;
    _bytes = static_cast<unsigned char*>(grown);
    _capacity = bytes;
    // Large stores are filled front to back in one go.
    unsigned char* from = _bytes + _size;
    const size_t length = static_cast<size_t>(_capacity - _size);
    if (_hugePages) adviseHugePages(from, length);
    // Brought in now, in parallel: the reader starts filling it at once.
    prefaultPages(from, length);
    return true;
}

unsigned char* VertexStore::room(uint32_t length)
{
    const uint64_t end = FIRST_OFFSET + _size + length;
    if (length < 4 || end > static_cast<uint64_t>(INT32_MAX)) return nullptr;
    if (_size + length > _capacity && !reserve(std::max<uint64_t>(_size + length, _capacity + _capacity / 2 + 4096)))
        return nullptr;
    return _bytes + _size;
}

uint32_t VertexStore::add(const unsigned char* bytes)
{
    uint16_t opcode;
    std::memcpy(&opcode, bytes, 2);
    const uint64_t length = getRecordLength(bytes);
    if (!isVertexOpcode(opcode) || length < 4 || length > UINT16_MAX) return 0;
    unsigned char* to = room(static_cast<uint32_t>(length));
    if (!to) return 0;
    std::memcpy(to, bytes, static_cast<size_t>(length));
    const uint32_t offset = static_cast<uint32_t>(FIRST_OFFSET + _size);
    commit(static_cast<uint32_t>(length));
    return offset;
}

void VertexStore::finish()
{
    // Only a reservation well beyond the filled part is worth a copy.
    if (_capacity - _size > _capacity / 8 && _size > 0)
        if (void* shrunk = std::realloc(_bytes, static_cast<size_t>(_size)))
        {
            _bytes = static_cast<unsigned char*>(shrunk);
            _capacity = _size;
        }
}

bool VertexStore::takeRoomOf(VertexStore& other)
{
    if (&other == this || _size != 0 || _prepareStarted || other._prepareStarted ||
        other._copies.load(std::memory_order_acquire) != 0)
        return false;
    releasePages(_bytes, static_cast<size_t>(_capacity));
    std::free(_bytes);
    _bytes = other._bytes;
    _capacity = other._capacity;
    _hugePages = other._hugePages;
    other._bytes = nullptr;
    other._capacity = 0;
    other._size = 0;
    other._count = 0;
    other.releaseIndex();
    return true;
}

const unsigned char* VertexStore::find(uint32_t offset) const
{
    if (_size == 0) return nullptr;
    auto lengthAt = [&](uint32_t at) { return getRecordLength(_bytes + (at - FIRST_OFFSET)); };
    if (offset == _cursor) return at(offset);
    const uint64_t next = uint64_t(_cursor) + lengthAt(_cursor);
    if (offset == next && next < FIRST_OFFSET + _size)
    {
        _cursor = offset;
        return at(offset);
    }
    if (_starts.empty())
    {
        _starts.reserve(_count);
        // Every stored record holds at least its four header bytes.
        for (uint64_t at = FIRST_OFFSET; at < FIRST_OFFSET + _size; at += lengthAt(static_cast<uint32_t>(at)))
            _starts.push_back(static_cast<uint32_t>(at));
    }
    const size_t n = _starts.size();
    size_t i = _hint;
    if (!(i < n && _starts[i] == offset))
    {
        auto it = std::lower_bound(_starts.begin(), _starts.end(), offset);
        if (it == _starts.end() || *it != offset) return nullptr;
        i = static_cast<size_t>(it - _starts.begin());
    }
    _hint = i + 1 < n ? i + 1 : i;
    _cursor = offset;
    return at(offset);
}

Record* VertexStore::makeVertex(uint32_t offset, FltFile* file) const
{
    const unsigned char* bytes = recordAt(offset);
    return bytes ? makeVertexFrom(bytes, file) : nullptr;
}

Record* VertexStore::makeVertexFrom(const unsigned char* bytes, FltFile* file)
{
    uint16_t opcode;
    std::memcpy(&opcode, bytes, 2);
    if (!isVertexOpcode(opcode)) return nullptr;
    Record* vertex = FltFile::createRecordCopy(opcode, bytes, getRecordLength(bytes));
    if (vertex) vertex->setFltFile(file);
    return vertex;
}

} // namespace fltapi
