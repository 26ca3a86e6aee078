#include <fltapi/DefaultNames.h>

#include <fltapi/AncillaryRecords.h>
#include <fltapi/FltFile.h>
#include <fltapi/NameRegistry.h>
#include <fltapi/PrimNodeRecord.h>
#include <fltapi/RecordKind.h>

#include <framework/base/Parallel.h>

#include <algorithm>
#include <charconv>
#include <climits>
#include <cstring>

namespace fltapi {

namespace {
/// Lookups below which threads are not worth starting.
constexpr size_t LOOKUPS_PER_PART = 32768;
/// How many names ahead of its turn a name's registry slot is fetched: each lookup is
/// a miss in a table of tens of megabytes, and a dozen or so can be under way at once.
constexpr size_t FETCH_AHEAD = 16;

/// Names `begin` to `end` of `nameOf` in turn, each given to `use` with its registry
/// hash after its slot was fetched `FETCH_AHEAD` names earlier.
template <class NameOf, class Use>
void eachNameFetchedAhead(const FltFile& file, size_t begin, size_t end, const NameOf& nameOf, const Use& use)
{
    std::string names[FETCH_AHEAD];
    uint64_t hashes[FETCH_AHEAD];
    const auto take = [&](size_t i) {
        std::string& name = names[i % FETCH_AHEAD];
        nameOf(i, name);
        hashes[i % FETCH_AHEAD] = NameRegistry::hashName(name);
        file.fetchName(hashes[i % FETCH_AHEAD]);
    };
    for (size_t i = begin; i < end && i < begin + FETCH_AHEAD; ++i) take(i);
    for (size_t i = begin; i < end; ++i)
    {
        // Used before its place in the ring is taken by the name FETCH_AHEAD on.
        use(i, names[i % FETCH_AHEAD], hashes[i % FETCH_AHEAD]);
        if (i + FETCH_AHEAD < end) take(i + FETCH_AHEAD);
    }
}
} // namespace

DefaultNameBatch::DefaultNameBatch(FltFile* file, int opcode, size_t count) : _file(file), _opcode(opcode)
{
    const RecordKind* kind = findRecordKind(opcode);
    if (!file || !file->getHeader() || !kind || !kind->naming.prefix || kind->naming.continuesHeader) return;
    const DefaultNaming& naming = kind->naming;
    // A name too long for a node is refused there, and its number skipped: left to the
    // one-by-one path (no kind has such a prefix).
    if (std::strlen(naming.prefix) + std::strlen(naming.suffix) + 11 > LongIDRecord::MAX_NAME_LENGTH) return;
    _valid = true;
    _prefix = naming.prefix;
    _suffix = naming.suffix;
    _numbers.reserve(count);
    // Each node takes the first number from the counter on whose name no record holds;
    // the counter then moves past it. So the names are the free ones among the numbers
    // from the counter on, in order. Lookups only: the registry does not change here.
    int64_t next = file->getNextNumber(naming.counter);
    while (_numbers.size() < count && next < INT32_MAX)
    {
        const size_t wanted =
            static_cast<size_t>(std::min<int64_t>(static_cast<int64_t>(count - _numbers.size()), INT32_MAX - next));
        std::vector<char> taken(wanted, 0);
        const int64_t first = next;
        zelk::parallelFor(0, wanted, LOOKUPS_PER_PART, [&](size_t from, size_t to) {
            eachNameFetchedAhead(
                *file, from, to, [&](size_t i, std::string& name) { nameOf(first + static_cast<int64_t>(i), name); },
                [&](size_t i, const std::string& name, uint64_t hash) {
                    taken[i] = file->countName(name, hash) != 0;
                });
        });
        for (size_t i = 0; i < wanted; ++i)
            if (!taken[i]) _numbers.push_back(static_cast<int32_t>(first + static_cast<int64_t>(i)));
        next += static_cast<int64_t>(wanted);
    }
}

void DefaultNameBatch::nameOf(int64_t number, std::string& name) const
{
    char digits[24];
    const auto written = std::to_chars(digits, digits + sizeof digits, number);
    name.assign(_prefix);
    name.append(digits, written.ptr);
    name.append(_suffix);
}

std::string DefaultNameBatch::getName(size_t index) const
{
    std::string name;
    if (index < _numbers.size()) nameOf(_numbers[index], name);
    return name;
}

size_t DefaultNameBatch::getNameLength(size_t index) const
{
    if (index >= _numbers.size()) return 0;
    char digits[24];
    const auto written = std::to_chars(digits, digits + sizeof digits, _numbers[index]);
    return std::strlen(_prefix) + static_cast<size_t>(written.ptr - digits) + std::strlen(_suffix);
}

void DefaultNameBatch::registerAll()
{
    if (!_valid) return;
    _file->reserveNames(_numbers.size());
    // As naming each node does: the name is registered, and the counter and the
    // header's number follow it.
    eachNameFetchedAhead(
        *_file, 0, _numbers.size(), [&](size_t i, std::string& name) { nameOf(_numbers[i], name); },
        [&](size_t, const std::string& name, uint64_t hash) { _file->checkName(name, _opcode, false, hash); });
}

void DefaultNameBatch::giveName(PrimNodeRecord& node, size_t index) const
{
    if (index >= _numbers.size()) return;
    std::string name;
    nameOf(_numbers[index], name);
    // What `setNameField` writes for a node without a name: up to seven characters in
    // the ID field, the whole name in a long ID record when it is longer.
    node.setTextField(4, 8, name.substr(0, 7));
    if (name.size() > 7) node.setLongId(name);
}

} // namespace fltapi
