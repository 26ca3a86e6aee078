#include <fltapi/VertexStore.h>
#include <fltapi/FltFile.h>
#include <fltapi/Record.h>
#include <fltapi/RecordArena.h>
#include <fltapi/VertexRecords.h>

#include <algorithm>
#include <climits>
#include <cstdlib>
#include <cstring>

namespace fltapi {

VertexStore::VertexStore(uint64_t expected, uint64_t limit)
{
    reserve(std::min(expected, limit));
}

VertexStore::~VertexStore() { std::free(_bytes); }

bool VertexStore::reserve(uint64_t bytes)
{
    if (bytes <= _capacity) return true;
    void* grown = std::realloc(_bytes, static_cast<size_t>(bytes));
    if (!grown) return false;
    _bytes = static_cast<unsigned char*>(grown);
    _capacity = bytes;
    // Large stores are filled front to back in one go.
    adviseHugePages(_bytes + _size, static_cast<size_t>(_capacity - _size));
    prefaultPages(_bytes + _size, static_cast<size_t>(_capacity - _size));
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
