// -*- c++ -*-
#ifndef ZELK_SELECTION_RECORDSETS
#define ZELK_SELECTION_RECORDSETS 1

#include <display/ModUserData.h>

#include <framework/base/Parallel.h>

#include <fltapi/MeasureVisitors.h>
#include <fltapi/PrimNodeRecord.h>
#include <fltapi/PrimaryRecords.h>
#include <fltapi/Record.h>

#include <algorithm>
#include <initializer_list>
#include <set>
#include <utility>
#include <vector>
#include <string>
#include <type_traits>
#include <typeinfo>
#include <unordered_map>

/// Selected records of one class, in record creation order, kept in one sorted block:
/// a million selected faces are 8 MB instead of a million tree nodes, a copy is one
/// memory copy, and union, difference and symmetric difference are merges. A record
/// already held is kept when an equal one (the same id) is added. Adding records in
/// creation order appends; building from records in any order sorts once.
template <class R>
class RecordIdSet
{
public:
    using key_type = R*;
    using value_type = R*;
    using const_iterator = typename std::vector<R*>::const_iterator;
    using iterator = const_iterator;

    RecordIdSet() = default;
    RecordIdSet(std::initializer_list<R*> records) : RecordIdSet(records.begin(), records.end()) {}
    template <class It>
    RecordIdSet(It first, It last) : _items(first, last)
    {
        settle(0);
    }
    explicit RecordIdSet(std::vector<R*> records) : _items(std::move(records))
    {
        settle(0);
        shrinkToFit();
    }

    const_iterator begin() const { return _items.begin(); }
    const_iterator end() const { return _items.end(); }
    size_t size() const { return _items.size(); }
    bool empty() const { return _items.empty(); }
    void clear() { _items.clear(); }
    void reserve(size_t n) { _items.reserve(n); }
    /// Gives back room a collector's growth left (up to as much again as is held).
    void shrinkToFit()
    {
        if (_items.capacity() - _items.size() > _items.size() / 4) _items.shrink_to_fit();
    }

    /// The record held with the id of `record`, or end.
    const_iterator find(const R* record) const
    {
        auto at = lowerBound(record);
        return at != _items.end() && !before(record, *at) ? at : _items.end();
    }
    size_t count(const R* record) const { return find(record) != _items.end() ? 1 : 0; }

    std::pair<const_iterator, bool> insert(R* record)
    {
        if (_items.empty() || before(_items.back(), record))
        {
            _items.push_back(record);
            return {_items.end() - 1, true};
        }
        auto at = lowerBound(record);
        if (at != _items.end() && !before(record, *at)) return {at, false};
        const auto offset = at - _items.begin();
        _items.insert(_items.begin() + offset, record);
        return {_items.begin() + offset, true};
    }
    /// As std::set's hinted insert; the hint is not needed.
    const_iterator insert(const_iterator, R* record) { return insert(record).first; }
    template <class It>
    void insert(It first, It last)
    {
        const size_t before = _items.size();
        _items.insert(_items.end(), first, last);
        settle(before);
    }

    size_t erase(const R* record)
    {
        auto at = find(record);
        if (at == _items.end()) return 0;
        _items.erase(at);
        return 1;
    }
    const_iterator erase(const_iterator at) { return _items.erase(at); }

    /// Union.
    void add(const RecordIdSet& other) { insert(other.begin(), other.end()); }
    /// Takes every record of `other` away, handing each one that went to `gone`.
    template <class Gone>
    bool remove(const RecordIdSet& other, Gone gone)
    {
        if (_items.empty() || other.empty()) return false;
        std::vector<R*> kept;
        kept.reserve(_items.size());
        bool changed = false;
        auto o = other._items.begin();
        for (R* record : _items)
        {
            while (o != other._items.end() && before(*o, record)) ++o;
            if (o != other._items.end() && !before(record, *o))
            {
                gone(record);
                changed = true;
            }
            else
                kept.push_back(record);
        }
        _items.swap(kept);
        return changed;
    }
    /// Symmetric difference: each record of `other` leaves when held (handed to
    /// `left`) and joins when not (handed to `joined`).
    template <class Left, class Joined>
    void toggle(const RecordIdSet& other, Left left, Joined joined)
    {
        RecordIdSet result = toggled(other, left, joined);
        _items.swap(result._items);
    }
    /// The symmetric difference as a new set, this one left as it is (a shared one
    /// is not copied first only to be merged into another block).
    template <class Left, class Joined>
    RecordIdSet toggled(const RecordIdSet& other, Left left, Joined joined) const
    {
        std::vector<R*> result;
        result.reserve(_items.size() + other._items.size());
        auto a = _items.begin();
        auto b = other._items.begin();
        while (a != _items.end() || b != other._items.end())
        {
            if (b == other._items.end() || (a != _items.end() && before(*a, *b))) result.push_back(*a++);
            else if (a == _items.end() || before(*b, *a))
            {
                joined(*b);
                result.push_back(*b++);
            }
            else
            {
                left(*a);
                ++a, ++b;
            }
        }
        RecordIdSet made;
        made._items.swap(result);
        return made;
    }

    bool operator==(const RecordIdSet& other) const { return _items == other._items; }
    bool operator!=(const RecordIdSet& other) const { return _items != other._items; }

private:
    static bool before(const R* a, const R* b) { return fltapi::RecordPtrIdCompare()(a, b); }
    const_iterator lowerBound(const R* record) const
    {
        return std::lower_bound(_items.begin(), _items.end(), record, fltapi::RecordPtrIdCompare());
    }
    /// Orders the items from `from` on into the sorted ones before them, keeping the
    /// first of each run of equal ids.
    void settle(size_t from)
    {
        // Records that come in strictly rising ids, after those held (a million made
        // faces), need neither the sort nor the pass for equal ids: one pass tells,
        // with the records ahead fetched (each id is a miss of its own).
        if (strictlyRising(from)) return;
        const auto middle = _items.begin() + static_cast<std::ptrdiff_t>(from);
        if (!std::is_sorted(middle, _items.end(), fltapi::RecordPtrIdCompare()))
            std::stable_sort(middle, _items.end(), fltapi::RecordPtrIdCompare());
        if (from > 0 && middle != _items.end() && !before(*(middle - 1), *middle))
            std::inplace_merge(_items.begin(), middle, _items.end(), fltapi::RecordPtrIdCompare());
        _items.erase(std::unique(_items.begin(), _items.end(), [](const R* a, const R* b) { return !before(a, b) && !before(b, a); }),
                     _items.end());
    }
    /// Whether the items from `from` on rise strictly, from the one before them on.
    bool strictlyRising(size_t from) const
    {
        constexpr size_t AHEAD = 16;
        const size_t n = _items.size();
        R* const* items = _items.data();
        for (size_t i = from > 0 ? from : 1; i < n; ++i)
        {
            if (i + AHEAD < n) __builtin_prefetch(items[i + AHEAD]);
            if (!before(items[i - 1], items[i])) return false;
        }
        return true;
    }

    std::vector<R*> _items;
};

namespace selectionsets {

inline void setMark(fltapi::Record* record, bool on)
{
    if (on)
    {
        if (ModUserData* data = ModUserData::get(record)) data->setSelected(true);
    }
    else if (ModUserData* data = ModUserData::find(record))
        data->setSelected(false);
}

template <class Set>
void markAll(const Set& records, bool on)
{
    for (auto* record : records) setMark(record, on);
}

/// Records a part of a pass over a large set's records takes: smaller sets are
/// marked in one part.
constexpr size_t MARK_PART_RECORDS = size_t(1) << 15;

/// `markAll` of `count` records in parts of `grain` records or more, in parallel: a
/// million selected faces are a cache miss each for their display state, which one
/// thread waits out one after another. Records with a display state are marked in the
/// parts; those without one get it made here afterwards, in their order, as one by one.
template <class R>
void markInParts(R* const* records, size_t count, bool on, size_t grain)
{
    using Missing = std::vector<size_t>;
    const Missing missing = zelk::parallelReduce(
        0, count, grain, Missing(),
        [&](size_t begin, size_t end, Missing found) {
            for (size_t i = begin; i < end; ++i)
            {
                if (ModUserData* data = ModUserData::find(records[i])) data->setSelected(on);
                else if (on) found.push_back(i);
            }
            return found;
        },
        [](Missing a, const Missing& b) {
            a.insert(a.end(), b.begin(), b.end());
            return a;
        });
    for (size_t i : missing) setMark(records[i], true);
}

/// `out[i]` = the parent `records[i]` is placed under, null when it is referenced
/// or has none (its place is then its own), read in parts of `grain` records or more
/// in parallel: a million records are a cache miss each, which one thread waits out
/// one after another.
template <class R>
void placingParentsInParts(R* const* records, size_t count, const fltapi::Record** out, size_t grain)
{
    zelk::parallelFor(0, count, grain, [records, out](size_t begin, size_t end) {
        for (size_t i = begin; i < end; ++i)
        {
            const R* record = records[i];
            out[i] = record->hasReferencingRecords() ? nullptr : record->getParent();
        }
    });
}

template <class R>
void placingParents(R* const* records, size_t count, const fltapi::Record** out)
{
    placingParentsInParts(records, count, out, MARK_PART_RECORDS);
}

template <class R>
void markAll(const RecordIdSet<R>& records, bool on)
{
    if (records.empty()) return;
    markInParts(&*records.begin(), records.size(), on, MARK_PART_RECORDS);
}

/// Erases every record of `from` held by `records`, clearing their marks; true when any went.
template <class Set>
bool eraseMarked(Set& records, const Set& from)
{
    bool changed = false;
    for (auto* record : from)
        if (records.erase(record) > 0)
        {
            setMark(record, false);
            changed = true;
        }
    return changed;
}

template <class R>
bool eraseMarked(RecordIdSet<R>& records, const RecordIdSet<R>& from)
{
    return records.remove(from, [](R* record) { setMark(record, false); });
}

/// Each record of `from` leaves `records` (mark cleared) when held, else joins it (marked).
template <class R>
void toggleMarked(RecordIdSet<R>& records, const RecordIdSet<R>& from)
{
    records.toggle(from, [](R* record) { setMark(record, false); }, [](R* record) { setMark(record, true); });
}

/// As `toggleMarked`, into a new set: `records` stays as it is.
template <class R>
RecordIdSet<R> toggledMarked(const RecordIdSet<R>& records, const RecordIdSet<R>& from)
{
    return records.toggled(from, [](R* record) { setMark(record, false); }, [](R* record) { setMark(record, true); });
}

template <class Set>
void toggleMarked(Set& records, const Set& from)
{
    for (auto* record : from)
    {
        if (records.erase(record) > 0) setMark(record, false);
        else
        {
            records.insert(record);
            setMark(record, true);
        }
    }
}

template <class Set>
void toggleItems(Set& items, const Set& from)
{
    for (const auto& item : from)
        if (items.erase(item) == 0) items.insert(item);
}

template <class Set>
bool eraseItems(Set& items, const Set& from)
{
    bool changed = false;
    for (const auto& item : from) changed = items.erase(item) > 0 || changed;
    return changed;
}

/// Takes `from`'s items and display objects out of a selection's two sets (every
/// one when `self`, the selection given itself); records lose their selected mark.
/// True when anything went.
template <class Items, class Display>
bool removeFrom(Items& items, Display& display, const Items& fromItems, const Display& fromDisplay, bool self)
{
    if (self)
    {
        items.clear();
        display.clear();
        return true;
    }
    bool changed = false;
    if constexpr (std::is_pointer<typename Items::key_type>::value) changed = eraseMarked(items, fromItems);
    else changed = eraseItems(items, fromItems);
    return eraseItems(display, fromDisplay) || changed;
}

/// `other` as the selection kind `S` exactly, or null.
template <class S, class Base>
const S* sameKind(const Base& other)
{
    return typeid(other) == typeid(S) ? static_cast<const S*>(&other) : nullptr;
}

template <class Set>
void addNames(std::set<std::string>& names, const Set& records)
{
    for (auto* record : records) names.insert(record->getName());
}

template <class Set>
bool anyExternal(const Set& records)
{
    if (fltapi::PrimNodeRecord::countExternallyReferenced() == 0) return false;
    for (auto* record : records)
        if (record->isExternallyReferenced()) return true;
    return false;
}

/// How `measureFacesInParts` shares out its faces: none below `leastFaces` (the grain
/// of the parallel layer lowers it to one), parts of `partFaces` faces or more.
struct MeasureParts
{
    size_t leastFaces;
    size_t partFaces;
};
/// What `measure` uses for faces.
MeasureParts defaultMeasureParts();
/// `measure` of `count` faces, each with the matrix above it found on this thread as
/// `measure` finds it, their vertex lists read in parts in parallel, and the
/// parts' boxes joined in face order: the same box, bit for bit (a part's box keeps
/// the first of equal coordinates, as one walk does). A pass over a million vertices
/// waits on memory, which one thread cannot draw on fully. False, with the visitor
/// and `unplaced` left as they were, for too few faces, or when a face
/// holds a node other than its vertex list (a subface): the caller measures then.
bool measureFacesInParts(FltBoundingSphereVisitor& visitor, fltapi::FaceRecord* const* faces, size_t count,
                         bool* unplaced, const MeasureParts& parts);

/// The box of hierarchy nodes' subtrees, telling also whether every vertex list in them
/// was measured as it is stored below the start: nothing on the way places or hides
/// anything (a Matrix record of a node other than a face or a light point, a DOF, a
/// switch, an instance or an external reference).
class StoredBoundsVisitor : public FltBoundingSphereVisitor
{
public:
    void apply(fltapi::PrimNodeRecord& record) override;
    void apply(fltapi::LodRecord& record) override;
    void apply(fltapi::DofRecord& record) override;
    void apply(fltapi::SwitchRecord& record) override;
    void apply(fltapi::InstanceReferenceRecord& record) override;
    void apply(fltapi::ExternalRecord& record) override;
    using FltBoundingSphereVisitor::apply;

    bool asStored = true;
};

/// Grows the visitor's box by the records' subtrees, each under the matrix above it.
/// Siblings share the matrix above them, which is found once per parent: finding it
/// looks at every child of the parent for its placement, and a parent may hold
/// thousands of selected faces. With `unplaced`, tells whether faces were measured
/// each under the exact identity; for other kinds of records, whether a
/// `StoredBoundsVisitor` measured them all under the exact identity and as stored
/// (false with any other visitor).
template <class Set, class Visitor>
void measure(Visitor& visitor, const Set& records, bool* unplaced = nullptr)
{
    using R = std::remove_pointer_t<typename Set::value_type>;
    constexpr bool faces = std::is_same<R, fltapi::FaceRecord>::value;
    constexpr bool tellsStored = std::is_base_of<StoredBoundsVisitor, Visitor>::value;
    if constexpr (std::is_same<Set, RecordIdSet<fltapi::FaceRecord>>::value)
        if (!records.empty() &&
            measureFacesInParts(visitor, &*records.begin(), records.size(), unplaced, defaultMeasureParts()))
            return;
    if (unplaced) *unplaced = faces || tellsStored;
    auto setMatrix = [&visitor, unplaced](const osg::Matrixd& matrix) {
        visitor.setMatrix(matrix);
        if (unplaced && *unplaced && !fltapi::isExactIdentity(matrix)) *unplaced = false;
    };
    std::unordered_map<const fltapi::Record*, osg::Matrixd> aboveParent;
    // Selected siblings mostly follow one another: the last parent's matrix is at hand.
    const fltapi::Record* lastParent = nullptr;
    for (auto* record : records)
    {
        // A top-level record of a loaded external file lies where its reference puts it.
        if (record->hasReferencingRecords() || !record->getParent())
        {
            setMatrix(record->getParentMatrix(0xFFFFFFFFu));
            lastParent = nullptr;
        }
        else if (record->getParent() != lastParent)
        {
            auto found = aboveParent.find(record->getParent());
            if (found == aboveParent.end())
                found = aboveParent.emplace(record->getParent(), record->getParentMatrix(0xFFFFFFFFu)).first;
            setMatrix(found->second);
            lastParent = record->getParent();
        }
        if constexpr (std::is_same<R, fltapi::FaceRecord>::value)
        {
            // A face adds no placement of its own: its children are measured under the
            // matrix above it, as the visitor's own walk of the face does, without the
            // copy of its children and of the matrix that the walk makes for each face.
            for (const auto& child : record->getChildren()) child->accept(visitor);
        }
        else
            record->accept(visitor);
    }
    if constexpr (tellsStored && !faces)
        if (unplaced) *unplaced = *unplaced && visitor.asStored;
}

} // namespace selectionsets

#endif
