// -*- c++ -*-
#ifndef ZELK_SELECTION_RECORDSETS
#define ZELK_SELECTION_RECORDSETS 1

#include <display/ModUserData.h>

#include <fltapi/MeasureVisitors.h>
#include <fltapi/PrimNodeRecord.h>
#include <fltapi/Record.h>

#include <set>
#include <string>
#include <type_traits>
#include <typeinfo>
#include <unordered_map>

/// Selected records of one class, in record creation order.
template <class R>
using RecordIdSet = std::set<R*, fltapi::RecordPtrIdCompare>;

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

/// Each record of `from` leaves `records` (mark cleared) when held, else joins it (marked).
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
    for (auto* record : records)
        if (record->isExternallyReferenced()) return true;
    return false;
}

/// Grows the visitor's box by the records' subtrees, each under the matrix above it.
/// Siblings share the matrix above them, which is found once per parent: finding it
/// looks at every child of the parent for its placement, and a parent may hold
/// thousands of selected faces.
template <class Set>
void measure(FltBoundingSphereVisitor& visitor, const Set& records)
{
    std::unordered_map<const fltapi::Record*, osg::Matrixd> aboveParent;
    for (auto* record : records)
    {
        // A top-level record of a loaded external file lies where its reference puts it.
        if (record->hasReferencingRecords() || !record->getParent())
            visitor.setMatrix(record->getParentMatrix(0xFFFFFFFFu));
        else
        {
            auto found = aboveParent.find(record->getParent());
            if (found == aboveParent.end())
                found = aboveParent.emplace(record->getParent(), record->getParentMatrix(0xFFFFFFFFu)).first;
            visitor.setMatrix(found->second);
        }
        record->accept(visitor);
    }
}

} // namespace selectionsets

#endif
