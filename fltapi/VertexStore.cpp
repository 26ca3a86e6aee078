#include <fltapi/VertexStore.h>
#include <fltapi/FltFile.h>
#include <fltapi/Record.h>
#include <fltapi/RecordArena.h>
#include <fltapi/RecordKind.h>
#include <fltapi/VertexPreparationHold.h>
#include <fltapi/VertexRecords.h>

#include <framework/base/Threads.h>

#include <algorithm>
#include <chrono>
#include <climits>
#include <cstdlib>
#include <cstring>
#include <deque>
#include <exception>
#include <mutex>
#include <new>
#include <optional>
#include <system_error>

#include <sys/mman.h>

namespace fltapi {

namespace {
/// The `VertexPreparationHold` scopes alive.
std::atomic<int> heldBack{0};
} // namespace

VertexPreparationHold::VertexPreparationHold() { heldBack.fetch_add(1, std::memory_order_relaxed); }

VertexPreparationHold::~VertexPreparationHold() { heldBack.fetch_sub(1, std::memory_order_relaxed); }

VertexStore::VertexStore(uint64_t expected, uint64_t limit)
{
    reserve(std::min(expected, limit));
}

namespace {
/// A table of `T` (zero bytes being its empty value) in a mapping of its own, marked
/// for huge pages: the preparing tables of a million records would otherwise fault
/// in page by page, a fresh page costing far more than its fill on some machines.
template <class T>
class MappedTable
{
public:
    MappedTable() = default;
    ~MappedTable()
    {
        if (_data) munmap(_data, _bytes);
    }
    MappedTable(const MappedTable&) = delete;
    MappedTable& operator=(const MappedTable&) = delete;

    /// Room for `n` elements, all empty; throws std::bad_alloc when there is none.
    void allocate(size_t n)
    {
        _bytes = std::max<size_t>(n, 1) * sizeof(T);
        void* mapped = mmap(nullptr, _bytes, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
        if (mapped == MAP_FAILED) throw std::bad_alloc();
        _data = static_cast<T*>(mapped);
        _size = n;
        adviseHugePages(_data, _bytes);
    }
    T& operator[](size_t i) { return _data[i]; }
    const T& operator[](size_t i) const { return _data[i]; }
    T* begin() const { return _data; }
    T* end() const { return _data + _size; }
    size_t size() const { return _size; }
    /// Keeps the first `n` elements (no more than allocated).
    void shrink(size_t n) { _size = std::min(n, _size); }

private:
    T* _data = nullptr;
    size_t _size = 0;
    size_t _bytes = 0;
};
} // namespace

struct VertexStore::Prepared
{
    MappedTable<uint32_t> offsets; ///< of every stored record, ascending
    /// The block each record takes (its object and its bytes), 0 when no vertex
    /// record to make inline lies there.
    MappedTable<uint32_t> blockSizes;
    MappedTable<std::atomic<Record*>> records; ///< by the place of its offset, null until made
    std::atomic<size_t> ready{0}; ///< every place before this one is settled
    /// Where the lists asking have got to ahead of the thread, making their own.
    std::atomic<size_t> skipTo{0};
    /// Reference arrays for the lists, one per four records; those before
    /// `referencesReady` are made, those before `referencesTaken` handed out.
    MappedTable<MovableRef<Record>*> references;
    std::atomic<size_t> referencesReady{0};
    size_t referencesTaken = 0;

    /// The preparing threads take the places in batches, in order, under `claiming`:
    /// each batch's record blocks and ids are taken then, so that the records lie in
    /// store order and their ids follow it whichever thread fills them in.
    struct Claim
    {
        size_t begin, end;
        bool done;
    };
    std::mutex claiming;
    size_t claimed = 0;        ///< places before this one are claimed or passed over
    std::deque<Claim> claims;  ///< in claim order, those not yet settled in `ready`

    /// Moves `ready` up to the first batch still being filled (`claiming` held).
    void settle()
    {
        while (!claims.empty() && claims.front().done) claims.pop_front();
        const size_t settled = claims.empty() ? claimed : claims.front().begin;
        if (settled > ready.load(std::memory_order_relaxed)) ready.store(settled, std::memory_order_release);
    }
};

VertexStore::~VertexStore()
{
    stopBringingIn();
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
    std::free(_bytes);
}

void VertexStore::prepareAhead(size_t minimum)
{
    if (_prepareStarted || _count < minimum || _size == 0) return;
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

namespace {
/// The kinds of the stored records, the last one kept: stores mostly hold one.
class PreparedKinds
{
public:
    /// The kind of the vertex record at `bytes` when it is made inline (as
    /// `VertexStore::makeVertexFrom` makes it), or null.
    const RecordKind* of(const unsigned char* bytes)
    {
        uint16_t opcode;
        std::memcpy(&opcode, bytes, 2);
        if (opcode != _opcode)
        {
            _opcode = opcode;
            _kind = isVertexOpcode(opcode) ? findRecordKind(opcode) : nullptr;
            if (_kind && !_kind->placeInlineCopy) _kind = nullptr;
        }
        const uint64_t length = getRecordLength(bytes);
        return length >= 4 && length < 65536 ? _kind : nullptr;
    }

private:
    int _opcode = -1;
    const RecordKind* _kind = nullptr;
};

/// Threads that make the records ahead, the store's own among them: helpers only for
/// the processors that the host's load leaves idle, one kept for the editing thread.
/// On a host busier than its processors the helpers would take their time from the
/// editing thread's own gesture more than they save it.
unsigned preparingThreads()
{
    const int cores = static_cast<int>(std::thread::hardware_concurrency());
    double load = 0.0;
    if (cores < 2 || getloadavg(&load, 1) != 1) return 1;
    const int idle = static_cast<int>(static_cast<double>(cores) - load);
    return static_cast<unsigned>(1 + std::clamp(idle - 1, 0, 3));
}
} // namespace

void VertexStore::makePrepared()
{
    std::unique_ptr<Prepared> made;
    try
    {
        made.reset(new Prepared);
        made->offsets.allocate(_count);
        made->blockSizes.allocate(_count);
        PreparedKinds kinds;
        size_t found = 0;
        // Every stored record holds at least its four header bytes.
        for (uint64_t at = FIRST_OFFSET; at < FIRST_OFFSET + _size && found < _count;
             at += getRecordLength(_bytes + (at - FIRST_OFFSET)), ++found)
        {
            made->offsets[found] = static_cast<uint32_t>(at);
            const unsigned char* bytes = recordAt(static_cast<uint32_t>(at));
            const RecordKind* kind = bytes ? kinds.of(bytes) : nullptr;
            made->blockSizes[found] = kind ? kind->inlineObjectSize + static_cast<uint32_t>(getRecordLength(bytes)) : 0;
        }
        made->offsets.shrink(found);
        made->records.allocate(found);
        made->references.allocate(found / PREPARED_REFERENCES);
    }
    catch (const std::bad_alloc&)
    {
        return;
    }
    Prepared& prepared = *made;
    const size_t n = prepared.offsets.size();
    _prepared.store(made.release(), std::memory_order_release);
    RecordArena::Bulk bulk;
    // Several threads fill the records in; this one also makes the reference arrays
    // as the records settle (from one heap, as before).
    zelk::onThreads(preparingThreads(), [this, &prepared](unsigned part) { prepareBatches(prepared, part == 0); });
    makePreparedReferences(prepared);
}

void VertexStore::prepareBatches(Prepared& prepared, bool makesReferences)
{
    const size_t n = prepared.offsets.size();
    // Published in batches: a list that asks meanwhile makes the rest of its own.
    constexpr size_t BATCH = 512;
    void* blocks[BATCH];
    PreparedKinds kinds;
    while (!_stopPreparing.load(std::memory_order_relaxed))
    {
        if (heldBack.load(std::memory_order_relaxed) > 0)
        {
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
            continue;
        }
        size_t begin, end;
        std::optional<Record::IdRun> ids;
        try
        {
            std::lock_guard<std::mutex> lock(prepared.claiming);
            // Places passed over keep no record: a list asking for one makes its own.
            const size_t ahead = std::min(n, prepared.skipTo.load(std::memory_order_relaxed));
            if (ahead > prepared.claimed)
            {
                prepared.claimed = ahead;
                prepared.settle();
            }
            if (prepared.claimed >= n) break;
            begin = prepared.claimed;
            end = std::min(n, begin + BATCH);
            // Only the blocks are taken here, in runs of one size.
            size_t taken = begin;
            try
            {
                while (taken < end)
                {
                    const uint32_t size = prepared.blockSizes[taken];
                    size_t run = taken + 1;
                    while (run < end && prepared.blockSizes[run] == size) ++run;
                    if (size == 0)
                        std::fill(blocks + (taken - begin), blocks + (run - begin), nullptr);
                    else
                        RecordArena::allocateBlocks(size, run - taken, blocks + (taken - begin));
                    taken = run;
                }
                ids.emplace(static_cast<uint32_t>(end - begin));
            }
            catch (const std::bad_alloc&)
            {
                for (size_t i = begin; i < taken; ++i) RecordArena::release(blocks[i - begin]);
                throw;
            }
            prepared.claimed = end;
            prepared.claims.push_back(Prepared::Claim{begin, end, false});
        }
        catch (const std::bad_alloc&)
        {
            // What is made stays ready; the rest is made when asked.
            return;
        }
        for (size_t i = begin; i < end; ++i)
        {
            void* block = blocks[i - begin];
            if (!block) continue;
            const unsigned char* bytes = _bytes + (prepared.offsets[i] - FIRST_OFFSET);
            Record* vertex = kinds.of(bytes)->placeInlineCopy(block, bytes, getRecordLength(bytes));
            vertex->setFltFile(nullptr);
            prepared.records[i].store(vertex, std::memory_order_relaxed);
        }
        ids.reset();
        {
            std::lock_guard<std::mutex> lock(prepared.claiming);
            for (Prepared::Claim& claim : prepared.claims)
                if (claim.begin == begin)
                {
                    claim.done = true;
                    break;
                }
            prepared.settle();
        }
        // The reference arrays keep pace with the records.
        if (makesReferences) makePreparedReferences(prepared);
    }
}

void VertexStore::makePreparedReferences(Prepared& prepared)
{
    try
    {
        for (size_t arrays = prepared.referencesReady.load(std::memory_order_relaxed),
                    end = std::min(prepared.references.size(),
                                   prepared.ready.load(std::memory_order_acquire) / PREPARED_REFERENCES);
             arrays < end; ++arrays)
        {
            prepared.references[arrays] = new MovableRef<Record>[PREPARED_REFERENCES];
            prepared.referencesReady.store(arrays + 1, std::memory_order_release);
        }
    }
    catch (const std::bad_alloc&)
    {
        // The lists take heap blocks of their own for the rest.
    }
}

void VertexStore::waitForPrepared()
{
    if (_preparing.joinable()) _preparing.join();
}

Record* VertexStore::takePrepared(uint32_t offset, size_t& hint)
{
    Prepared* prepared = _prepared.load(std::memory_order_acquire);
    if (!prepared) return nullptr;
    const MappedTable<uint32_t>& offsets = prepared->offsets;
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

void VertexStore::stopBringingIn()
{
    if (!_bringingIn.joinable()) return;
    _stopBringingIn.store(true, std::memory_order_relaxed);
    _bringingIn.join();
    _stopBringingIn.store(false, std::memory_order_relaxed);
}

bool VertexStore::reserve(uint64_t bytes)
{
    if (bytes <= _capacity) return true;
    // Its pages are brought in where the store stands: it may move.
    stopBringingIn();
    void* grown = std::realloc(_bytes, static_cast<size_t>(bytes));
    if (!grown) return false;
    _bytes = static_cast<unsigned char*>(grown);
    _capacity = bytes;
    // Large stores are filled front to back in one go.
    unsigned char* from = _bytes + _size;
    const size_t length = static_cast<size_t>(_capacity - _size);
    adviseHugePages(from, length);
    // The palette's room, reserved before its first vertex, is brought in on a
    // thread of its own ahead of the reader, which starts filling it at once; a
    // store growing past what it reserved wants the room it grew by now.
    if (_size == 0 && length >= PAGES_AHEAD_MINIMUM && std::thread::hardware_concurrency() > 1)
        try
        {
            _bringingIn = std::thread([this, from, length] { populatePages(from, length, _stopBringingIn); });
            return true;
        }
        catch (const std::system_error&)
        {
        }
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
    stopBringingIn();
    // Only a reservation well beyond the filled part is worth a copy.
    if (_capacity - _size > _capacity / 8 && _size > 0)
        if (void* shrunk = std::realloc(_bytes, static_cast<size_t>(_size)))
        {
            _bytes = static_cast<unsigned char*>(shrunk);
            _capacity = _size;
        }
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
