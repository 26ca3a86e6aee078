#include <fltapi/PrimNodeRecord.h>
#include <fltapi/ReadFollower.h>
#include <fltapi/RecordArena.h>
#include <fltapi/AncillaryRecords.h>
#include <fltapi/ControlRecords.h>
#include <fltapi/ExternalReferences.h>
#include <fltapi/FltFile.h>
#include <fltapi/Hooks.h>
#include <fltapi/Input.h>
#include <fltapi/LightPointRecords.h>
#include <fltapi/MeshRecords.h>
#include <fltapi/Output.h>
#include <fltapi/RecordKind.h>
#include <fltapi/PrimaryRecords.h>
#include <fltapi/VertexRecords.h>
#include <fltapi/VertexStore.h>

#include <framework/base/Messenger.h>

#include <algorithm>
#include <climits>
#include <cstring>

namespace fltapi {

namespace {

bool isFaceLike(const Record* record)
{
    // The classes' own opcodes first: most nodes are none of them.
    const int op = record->classOpcode();
    if (op != 5 && op != 111 && op != 130) return false;
    return dynamic_cast<const FaceRecord*>(record) || dynamic_cast<const LightPointRecord*>(record) ||
           dynamic_cast<const IndexedLightPointRecord*>(record);
}

// A mesh's local vertex pool is a primary child, but is written among the mesh's
// ancillary records, where OpenFlight places it and other readers look for it.
bool isWrittenWithAncillaries(const Record* record)
{
    return record->getOpcode() == LocalVertexPoolRecord::OPCODE && dynamic_cast<const LocalVertexPoolRecord*>(record);
}

// A record that the writer puts among the primary children: an unknown record or
// kept block that was read inside a child list.
bool isChildListRecord(const Record* record)
{
    const UnknownRecord* unknown = record->asUnknown();
    return unknown && unknown->isInChildList();
}

// Calls `f` on each of the records as they are now, held while it runs.
template <class F>
void forEachOfSnapshot(const PrimNodeRecord::ChildSet& children, F f)
{
    const HeldRecords held(children);
    for (const auto& child : held) f(child.get());
}

bool isPushOpcode(int op) { return op == 10 || op == 19 || op == 21 || op == 122; }
bool isPopOpcode(int op) { return op == 11 || op == 20 || op == 22 || op == 123; }

} // namespace

std::string externalReferencePath(const Record& record)
{
    const unsigned char* data = record.getData();
    const uint64_t length = record.getDataLength();
    if (!data || length <= 4) return std::string();
    const size_t n = static_cast<size_t>(std::min<uint64_t>(200, length - 4));
    const char* text = reinterpret_cast<const char*>(data + 4);
    const void* nul = std::memchr(text, 0, n);
    return std::string(text, nul ? static_cast<const char*>(nul) - text : n);
}

// ---------------------------------------------------------------------------
// Visitors of the core

PrimNodeRecord::FindDescendantsVisitor::FindDescendantsVisitor(const std::vector<int>& opcodes,
                                                              const bool& followInstanceReferences)
    : RecordVisitor(TRAVERSE_ALL, false), _opcodes(opcodes), _followInstanceReferences(followInstanceReferences)
{
}

void PrimNodeRecord::FindDescendantsVisitor::apply(Record& record)
{
    const int op = record.getOpcode();
    for (int wanted : _opcodes)
        if (wanted == op) _result.push_back(&record);
    traverse(record);
}

void PrimNodeRecord::FindDescendantsVisitor::apply(InstanceReferenceRecord& record)
{
    if (_followInstanceReferences) traverse(record);
}

// ---------------------------------------------------------------------------
// Construction

PrimNodeRecord::PrimNodeRecord() : _matrixCache(0xFFFFFFFFFFFFFFFFull) {}

namespace {

std::atomic<size_t> externallyReferencedNodes{0};

} // namespace

PrimNodeRecord::~PrimNodeRecord()
{
    releaseChildren(true);
    delete _extras.userData();
    _extras.setUserData(nullptr);
    if (Extras* block = _extras.block())
    {
        if (block->externalOwner) externallyReferencedNodes.fetch_sub(1);
        block->externalOwner = nullptr;
    }
}

UserData* PrimNodeRecord::getUserData() const { return _extras.userData(); }

void* PrimNodeRecord::Extras::operator new(size_t size) { return RecordArena::allocate(size); }

void PrimNodeRecord::Extras::operator delete(void* memory) { RecordArena::release(memory); }

static_assert(alignof(UserData) > 1, "the low bit of a user data's address is free");

PrimNodeRecord::ExtrasSlot::~ExtrasSlot() { delete block(); }

void PrimNodeRecord::ExtrasSlot::setUserData(UserData* userData)
{
    if (Extras* made = block())
        made->userData = userData;
    else
        _word = userData ? reinterpret_cast<uintptr_t>(userData) | USER_DATA_ALONE : 0;
}

PrimNodeRecord::Extras& PrimNodeRecord::ExtrasSlot::makeBlock()
{
    if (Extras* made = block()) return *made;
    Extras* made = new Extras;
    made->userData = userData();
    _word = reinterpret_cast<uintptr_t>(made);
    return *made;
}

void PrimNodeRecord::setUserData(UserData* userData) { _extras.setUserData(userData); }

FltFile* PrimNodeRecord::getExternalOwner() const
{
    const Extras* block = _extras.block();
    return block ? block->externalOwner.get() : nullptr;
}

void PrimNodeRecord::accept(RecordVisitor& visitor) { visitor.apply(*this); }

void PrimNodeRecord::traverse(RecordVisitor& visitor)
{
    if (visitor.keepsChildren())
    {
        for (size_t i = 0; i < _children.size(); ++i) _children[i]->accept(visitor);
        return;
    }
    // A visitor may change the children; walk a snapshot.
    forEachOfSnapshot(_children, [&visitor](Record* child) { child->accept(visitor); });
}

void PrimNodeRecord::setExternalOwner(FltFile* file)
{
    if (!_extras.block() && !file) return;
    osg::ref_ptr<FltFile>& owner = extras().externalOwner;
    if (!owner && file) externallyReferencedNodes.fetch_add(1);
    else if (owner && !file) externallyReferencedNodes.fetch_sub(1);
    owner = file;
}

size_t PrimNodeRecord::countExternallyReferenced() { return externallyReferencedNodes.load(); }

// ---------------------------------------------------------------------------
// Attaching and detaching

PrimNodeRecord::ChildSet::const_iterator PrimNodeRecord::lowerBound(int position) const
{
    return std::lower_bound(_children.begin(), _children.end(), position,
                            [](const osg::ref_ptr<Record>& c, int p) { return c->getPosition() < p; });
}

bool PrimNodeRecord::holdsChild(const Record* child) const
{
    if (!child || _children.empty()) return false;
    const int p = child->getPosition();
    // Children are in position order: most records added are new (position -1) or
    // go behind the last child.
    if (p < _children.front()->getPosition() || p > _children.back()->getPosition()) return false;
    for (auto it = lowerBound(p); it != _children.end() && (*it)->getPosition() == p; ++it)
        if (it->get() == child) return true;
    return false;
}

void PrimNodeRecord::insertOrdered(Record* child)
{
    const int p = child->getPosition();
    const bool primary = isPrimaryNode(*child);
    if (!primary && !ownPrimaries())
    {
        // Every child so far is a primary node: they become the primary children's own.
        extras().primaries = std::make_unique<ChildSet>(_children);
    }
    // Appending is the common case (reading, copying): no search.
    if (_children.empty() || _children.back()->getPosition() <= p) _children.emplace_back(child);
    else
        _children.emplace(std::upper_bound(_children.begin(), _children.end(), p,
                                           [](int q, const osg::ref_ptr<Record>& c) { return q < c->getPosition(); }),
                          child);
    ChildSet* own = primary ? ownPrimaries() : nullptr;
    if (!own) return;
    if (own->empty() || own->back()->getPosition() <= p) own->emplace_back(child);
    else
        own->emplace(std::upper_bound(own->begin(), own->end(), p,
                                      [](int q, const osg::ref_ptr<Record>& c) { return q < c->getPosition(); }),
                     child);
}

void PrimNodeRecord::resetPrimaries()
{
    const bool allPrimary = std::all_of(_children.begin(), _children.end(),
                                        [](const osg::ref_ptr<Record>& c) { return isPrimaryNode(*c); });
    if (allPrimary)
    {
        if (Extras* block = _extras.block()) block->primaries.reset();
        return;
    }
    auto primaries = std::make_unique<ChildSet>();
    for (const auto& child : _children)
        if (isPrimaryNode(*child)) primaries->emplace_back(child.get());
    extras().primaries = std::move(primaries);
}

void PrimNodeRecord::eraseChild(Record* child)
{
    const int p = child->getPosition();
    for (auto it = _children.begin() + (lowerBound(p) - _children.begin());
         it != _children.end() && (*it)->getPosition() == p; ++it)
        if (it->get() == child)
        {
            _children.erase(it);
            break;
        }
    ChildSet* own = child->isPrimary() ? ownPrimaries() : nullptr;
    if (!own) return;
    for (auto it = own->begin(); it != own->end(); ++it)
        if (it->get() == child)
        {
            own->erase(it);
            break;
        }
}

void PrimNodeRecord::renumber()
{
    int p = 0;
    for (const auto& child : _children) child->_position = p++;
}

void PrimNodeRecord::resetPaletteCache(const Record* child)
{
    switch (child->getOpcode())
    {
    case 32: _file->resetColorPalette(); break;
    case 113: _file->resetMaterialPalettes(); break;
    case 64: _file->resetTexturePalettes(); break;
    case 112: _file->resetTextureMappingPalettes(); break;
    case 133: _file->resetShaderPalettes(); break;
    case 128: case 129: _file->resetLightPointPalettes(); break;
    default: break;
    }
}

void PrimNodeRecord::attachBookkeeping(Record* child, bool fromAddChild, ChildCounts* counted)
{
    insertOrdered(child);
    child->_parent = this;
    _referencingRecords.clear();
    const int op = child->getOpcode();
    if (counted)
    {
        if (!isVertexOpcode(op)) counted->bytes += static_cast<uint32_t>(child->getDataLength());
        if (fromAddChild && op == 72) ++counted->vertexLists;
        return;
    }
    if (_file)
    {
        if (op == 63) _file->externals().addUse(externalReferencePath(*child));
        resetPaletteCache(child);
        if (!isVertexOpcode(op)) _file->addBytes(static_cast<uint32_t>(child->getDataLength()));
        if (fromAddChild && op == 72) _file->setVertexListCount(static_cast<int32_t>(_file->getVertexListCount() + 1));
    }
}

void PrimNodeRecord::detachBookkeeping(Record* child, bool fromRemoveChild, bool resetPalettes)
{
    if (getOpcode() == 63) child->removeReferencingRecord(this);
    const int op = child->getOpcode();
    // A reference's use is counted where the reference itself is attached, as attaching
    // counts it: one in a node that leaves stays attached there (an undo puts the node
    // back, which counts nothing) and gives its use up when it leaves that node.
    if (op == 63 && child->getFltFile() && !child->getFltFile()->isDestroying())
        child->getFltFile()->externals().releaseUse(externalReferencePath(*child));
    if (_file)
    {
        if (ReleasedCounts* sums = ReleasedCounts::current())
        {
            if (!isVertexOpcode(op)) sums->removeBytes(_file, static_cast<uint32_t>(child->getDataLength()));
            if (fromRemoveChild && op == 72) sums->removeVertexList(_file);
        }
        else
        {
            if (!isVertexOpcode(op)) _file->removeBytes(static_cast<uint32_t>(child->getDataLength()));
            if (fromRemoveChild && op == 72 && _file->getVertexListCount() > 0)
                _file->setVertexListCount(static_cast<int32_t>(_file->getVertexListCount() - 1));
        }
        if (resetPalettes) resetPaletteCache(child);
    }
    if (!child->_referencingRecords.empty())
    {
        if (PrimNodeRecord* last = dynamic_cast<PrimNodeRecord*>(child->_referencingRecords.back()))
            child->_parent = last;
    }
}

namespace {
thread_local ReleasedCounts* t_releasedCounts = nullptr;
} // namespace

ReleasedCounts::Scope::Scope(ReleasedCounts& counts) : _outer(t_releasedCounts) { t_releasedCounts = &counts; }

ReleasedCounts::Scope::~Scope() { t_releasedCounts = _outer; }

ReleasedCounts* ReleasedCounts::current() { return t_releasedCounts; }

void ReleasedCounts::apply()
{
    if (_sums.file) _otherSums.insert(_otherSums.begin(), _sums);
    for (const Sums& sums : _otherSums)
    {
        sums.file->removeBytes(sums.bytes);
        // One by one each list takes one off while the count is above zero.
        const uint32_t lists = sums.file->getVertexListCount();
        if (sums.vertexLists > 0 && lists > 0)
            sums.file->setVertexListCount(
                static_cast<int32_t>(lists - static_cast<uint32_t>(std::min<size_t>(lists, sums.vertexLists))));
    }
    _sums = {nullptr, 0, 0};
    _otherSums.clear();
    if (_store.first) _otherStores.insert(_otherStores.begin(), _store);
    for (const auto& dropped : _otherStores)
        for (size_t i = 0; i < dropped.second; ++i) dropped.first->unref();
    _store = {nullptr, 0};
    _otherStores.clear();
}

void PrimNodeRecord::addChild(Record* child, bool afterLast)
{
    if (!child || !_file) return;
    osg::ref_ptr<Record> hold = child;
    if (holdsChild(child)) return;
    if (afterLast) child->_position = _children.empty() ? 0 : _children.back()->getPosition() + 1;
    attachBookkeeping(child, true);
}

namespace {

/// Whether attaching a record of `opcode` reaches the file beyond its byte and vertex
/// list counts (`attachBookkeeping`: an external use, or a palette's cache).
bool attachReachesFile(int opcode)
{
    switch (opcode)
    {
    case 63: case 32: case 113: case 64: case 112: case 133: case 128: case 129: return true;
    default: return false;
    }
}

} // namespace

void PrimNodeRecord::appendChildren(Record* const* children, size_t count)
{
    if (!_file || count == 0) return;
    // Room at once, growing as appending one by one would (runs of a few children
    // must not move the vector each time).
    const auto makeRoom = [count](ChildSet& set) {
        if (set.capacity() < set.size() + count) set.reserve(std::max(set.size() + count, 2 * set.capacity()));
    };
    makeRoom(_children);
    if (ChildSet* own = ownPrimaries()) makeRoom(*own);
    // New children are mostly records made on other processors: each is fetched a few
    // ahead, as it is written to (its position and parent).
    const size_t AHEAD = 16;
    for (size_t i = 0; i < count && i < AHEAD; ++i)
        if (children[i]) __builtin_prefetch(children[i], 1);
    // The file's byte and list counts are given once for the run: threads that make
    // records of the file meanwhile read the lines beside them.
    ChildCounts added;
    for (size_t i = 0; i < count; ++i)
    {
        if (i + AHEAD < count && children[i + AHEAD]) __builtin_prefetch(children[i + AHEAD], 1);
        // The caller holds each child: no reference of its own meanwhile.
        Record* child = children[i];
        if (!child || holdsChild(child)) continue;
        child->_position = _children.empty() ? 0 : _children.back()->getPosition() + 1;
        attachBookkeeping(child, true, attachReachesFile(child->getOpcode()) ? nullptr : &added);
        if (added.bytes >= 0x80000000u)
        {
            addChildCounts(_file, added);
            added = ChildCounts();
        }
    }
    addChildCounts(_file, added);
}

bool PrimNodeRecord::appendChildrenUncounted(Record* const* children, size_t count, ChildCounts& counts)
{
    if (!_file || count == 0) return true;
    for (size_t i = 0; i < count; ++i)
        if (children[i] && attachReachesFile(children[i]->getOpcode())) return false;
    ChildCounts added;
    for (size_t i = 0; i < count; ++i)
    {
        Record* child = children[i];
        if (!child || holdsChild(child)) continue;
        child->_position = _children.empty() ? 0 : _children.back()->getPosition() + 1;
        attachBookkeeping(child, true, &added);
    }
    counts.bytes += added.bytes;
    counts.vertexLists += added.vertexLists;
    return true;
}

void PrimNodeRecord::addChildCounts(FltFile* file, const ChildCounts& counts)
{
    if (!file) return;
    file->addBytes(counts.bytes);
    if (counts.vertexLists)
        file->setVertexListCount(static_cast<int32_t>(file->getVertexListCount() + counts.vertexLists));
}

void PrimNodeRecord::insertChildBefore(Record* child, Record* sibling)
{
    if (!child) return;
    osg::ref_ptr<Record> hold = child;
    if (holdsChild(child))
    {
        Messenger::instance()->warning("Can't add already existing child to parent.", false, 0);
        return;
    }
    if (sibling)
    {
        const int p = sibling->getPosition();
        auto it = lowerBound(p);
        if (it != _children.end() && (*it)->getPosition() == p)
        {
            for (; it != _children.end(); ++it) ++(*it)->_position;
            child->_position = p;
        }
        else child->_position = static_cast<int32_t>(_children.size());
    }
    else
    {
        for (const auto& c : _children) ++c->_position;
        child->_position = 0;
    }
    attachBookkeeping(child, false);
}

void PrimNodeRecord::insertChildAfter(Record* child, Record* sibling)
{
    if (!child || !sibling) return;
    osg::ref_ptr<Record> hold = child;
    const int p = sibling->getPosition();
    {
        auto at = lowerBound(p);
        if (at == _children.end() || (*at)->getPosition() != p) return;
    }
    if (holdsChild(child))
    {
        Messenger::instance()->warning("Can't add already existing child to parent.", false, 0);
        return;
    }
    for (auto it = lowerBound(p + 1); it != _children.end(); ++it) ++(*it)->_position;
    child->_position = p + 1;
    attachBookkeeping(child, false);
}

void PrimNodeRecord::removeChild(Record* child)
{
    if (!holdsChild(child)) return;
    osg::ref_ptr<Record> hold = child;
    detachBookkeeping(child, true, true);
    const int p = child->getPosition();
    eraseChild(child);
    child->_position = -1;
    for (auto it = lowerBound(p + 1); it != _children.end(); ++it) --(*it)->_position;
}

void PrimNodeRecord::removeChildren(const std::vector<osg::ref_ptr<Record>>& list)
{
    std::vector<Record*> plain;
    plain.reserve(list.size());
    for (const auto& r : list) plain.push_back(r.get());
    removeChildRefs(plain);
}

void PrimNodeRecord::removeChildRefs(const std::vector<Record*>& list)
{
    // Children are marked first and taken out in one pass: the palette drops
    // hundreds of thousands of vertices from the header at once. Each mark is the
    // child's place in `gone` plus one; the pass hands the child's own reference over
    // to that place, so that a large removal does not count every child's references
    // up and down again (each a miss of its own), and `gone` lets them go in the order
    // of `list`, as before.
    std::vector<uint32_t> marked;
    std::vector<osg::ref_ptr<Record>> gone;
    std::vector<const Record*> primaries;
    size_t goneCount = 0;
    // Each child is a miss of its own when thousands go: fetched some children ahead.
    const size_t AHEAD = 16;
    for (size_t i = 0; i < list.size(); ++i)
    {
        // A face's fields and the data in its own block span three lines.
        if (i + AHEAD < list.size() && list[i + AHEAD])
        {
            const char* ahead = reinterpret_cast<const char*>(list[i + AHEAD]);
            __builtin_prefetch(ahead);
            __builtin_prefetch(ahead + 64);
            __builtin_prefetch(ahead + 128);
        }
        // A face's vertex list (both lines of its fields) and its data, which the test
        // for external references below it reads: each waits for the one before it.
        if (i + AHEAD / 2 < list.size() && list[i + AHEAD / 2])
            if (const PrimNodeRecord* ahead = list[i + AHEAD / 2]->asPrimNode())
                if (!ahead->_children.empty())
                {
                    __builtin_prefetch(ahead->_children.begin()->get());
                    __builtin_prefetch(reinterpret_cast<const char*>(ahead->_children.begin()->get()) + 64);
                }
        if (i + AHEAD / 4 < list.size() && list[i + AHEAD / 4])
            if (const PrimNodeRecord* ahead = list[i + AHEAD / 4]->asPrimNode())
                if (!ahead->_children.empty() && ahead->_children.begin()->valid())
                    __builtin_prefetch((*ahead->_children.begin())->getData());
        Record* child = list[i];
        if (!child) continue;
        const int p = child->getPosition();
        size_t index = _children.size();
        // Positions mostly count the children from 0 (as `renumber` leaves them): the
        // child is then where its position says, without a search.
        if (p >= 0 && static_cast<size_t>(p) < _children.size() && _children[static_cast<size_t>(p)].get() == child)
            index = static_cast<size_t>(p);
        else
            for (auto it = lowerBound(p); it != _children.end() && (*it)->getPosition() == p; ++it)
                if (it->get() == child)
                {
                    index = static_cast<size_t>(it - _children.cbegin());
                    break;
                }
        if (index == _children.size()) continue;
        if (marked.empty()) marked.assign(_children.size(), 0);
        if (marked[index]) continue;
        marked[index] = static_cast<uint32_t>(++goneCount);
        if (child->isPrimary()) primaries.push_back(child);
        detachBookkeeping(child, false, true);
    }
    if (goneCount == 0) return;
    gone.resize(goneCount);
    size_t kept = 0;
    for (size_t i = 0; i < _children.size(); ++i)
        if (marked[i])
            gone[marked[i] - 1].swap(_children[i]);
        else
        {
            if (kept != i) _children[kept].swap(_children[i]);
            ++kept;
        }
    _children.resize(kept);
    ChildSet* own = primaries.empty() ? nullptr : ownPrimaries();
    if (own)
    {
        std::sort(primaries.begin(), primaries.end());
        own->erase(std::remove_if(own->begin(), own->end(),
                                  [&](const osg::ref_ptr<Record>& c) {
                                      return std::binary_search(primaries.begin(), primaries.end(),
                                                                static_cast<const Record*>(c.get()));
                                  }),
                   own->end());
    }
    // The parent's reference goes as the position is cleared, in the same cache line,
    // where another holder keeps the child; the last references go after the
    // renumbering, in the order given.
    size_t lastHeld = 0;
    for (size_t i = 0; i < gone.size(); ++i)
    {
        if (i + AHEAD < gone.size()) __builtin_prefetch(gone[i + AHEAD].get(), 1);
        gone[i]->_position = -1;
        if (!gone[i]->isHeldOnce())
            gone[i] = nullptr;
        else
            gone[lastHeld++].swap(gone[i]);
    }
    renumber();
}

void PrimNodeRecord::removeAllChildren() { releaseChildren(false); }

void PrimNodeRecord::releaseChildren(bool dying)
{
    if (_children.empty())
    {
        resetPrimaries();
        return;
    }
    // Every node that goes comes here, a freed command's million faces among them: the
    // children are fetched together, and handed out of the vector instead of held once
    // more (a locked count up and down on each, which also keeps the misses apart).
    if (const void* extras = _extras.address()) __builtin_prefetch(extras);
    for (const auto& child : _children) __builtin_prefetch(child.get());
    for (const auto& child : _children) __builtin_prefetch(child->getData());
    // A file that lives on must not keep pointers to palette records that go (an
    // external file's header emptied when no reference shows it any more).
    const bool resetPalettes = !dying && _file && !_file->isDestroying();
    for (const auto& child : _children) detachBookkeeping(child.get(), false, resetPalettes);
    ChildSet gone;
    gone.swap(_children);
    resetPrimaries();
    for (const auto& child : gone)
    {
        // `gone` holds one reference; anything beyond it is someone else's.
        if (child->isHeldOnce())
            child->_position = -1;
        else if (dying && child->_parent == this)
        {
            // A command may hold a face of a remade shape, or the list of a face: read
            // later, its parent must not be freed memory.
            child->_parent = nullptr;
            child->_position = -1;
        }
    }
    // Let go in the order a held copy let them go: from the last (as `gone` does) for
    // up to eight, from the first beyond.
    if (gone.size() > 8)
        for (auto& child : gone) child = nullptr;
}

void PrimNodeRecord::removeAllPrimaryChildren()
{
    ChildSet primaries;
    if (ChildSet* own = ownPrimaries())
        primaries.swap(*own);
    else
        primaries = _children;
    for (const auto& child : primaries) detachBookkeeping(child.get(), false, false);
    // The primary children are exactly the children that are primary nodes.
    _children.erase(std::remove_if(_children.begin(), _children.end(),
                                   [](const osg::ref_ptr<Record>& c) { return isPrimaryNode(*c); }),
                    _children.end());
    renumber();
}

bool PrimNodeRecord::moveChild(int from, int to)
{
    const int last = static_cast<int>(_children.size()) - 1;
    if (from == to || from < 0) return false;
    if (from > last || to < 0) return false;
    if (to > last) return false;
    osg::ref_ptr<Record> child = getChild(from);
    if (!child) return false;
    removeChild(child.get());
    const int n = static_cast<int>(_children.size());
    if (to >= n)
        insertChildAfter(child.get(), getChild(n - 1));
    else
    {
        Record* sibling = getChild(to);
        if (!sibling) return false;
        insertChildBefore(child.get(), sibling);
    }
    return true;
}

void PrimNodeRecord::replaceChild(Record* oldChild, Record* newChild)
{
    if (!oldChild || !newChild || oldChild->getPosition() == -1) return;
    osg::ref_ptr<Record> holdOld = oldChild, holdNew = newChild;
    const int p = oldChild->getPosition();
    removeChild(oldChild);
    if (Record* at = getChild(p)) insertChildBefore(newChild, at);
    else if (!_children.empty()) insertChildAfter(newChild, _children.back().get());
    else insertChildBefore(newChild, nullptr);
}

// ---------------------------------------------------------------------------
// Look-ups

Record* PrimNodeRecord::getChild(int position) const
{
    // Positions mostly run 0, 1, 2, ...: the child at that index is the one, and a
    // walk over a node of many children needs no search per child.
    if (position >= 0 && static_cast<size_t>(position) < _children.size() &&
        _children[static_cast<size_t>(position)]->getPosition() == position)
        return _children[static_cast<size_t>(position)].get();
    auto it = lowerBound(position);
    return it != _children.end() && (*it)->getPosition() == position ? it->get() : nullptr;
}

PrimNodeRecord* PrimNodeRecord::getPrimaryChild(int i) const
{
    const ChildSet& all = primaries();
    if (i < 0 || i >= static_cast<int>(all.size())) return nullptr;
    return static_cast<PrimNodeRecord*>(all[static_cast<size_t>(i)].get());
}

PrimNodeRecord* PrimNodeRecord::getFirstPrimaryChild() const
{
    const ChildSet& all = primaries();
    return all.empty() ? nullptr : static_cast<PrimNodeRecord*>(all.front().get());
}

PrimNodeRecord* PrimNodeRecord::getLastPrimaryChild() const
{
    const ChildSet& all = primaries();
    return all.empty() ? nullptr : static_cast<PrimNodeRecord*>(all.back().get());
}

int PrimNodeRecord::indexOfPrimaryChild(const Record* record) const
{
    int i = 0;
    for (const auto& child : primaries())
    {
        if (child.get() == record) return i;
        ++i;
    }
    return -1;
}

std::vector<Record*> PrimNodeRecord::getChildrenWithOpcode(const int& opcode)
{
    std::vector<Record*> result;
    for (const auto& child : _children)
        if (child->getOpcode() == opcode) result.push_back(child.get());
    return result;
}

std::vector<Record*> PrimNodeRecord::getChildrenWithOpcodes(const std::vector<int>& opcodes) const
{
    std::vector<Record*> result;
    for (const auto& child : _children)
        for (int op : opcodes)
            if (child->getOpcode() == op)
            {
                result.push_back(child.get());
                break;
            }
    return result;
}

std::vector<osg::ref_ptr<Record>> PrimNodeRecord::getChildRefsWithOpcodes(const std::vector<int>& opcodes) const
{
    std::vector<osg::ref_ptr<Record>> result;
    for (Record* r : getChildrenWithOpcodes(opcodes)) result.push_back(r);
    return result;
}

bool PrimNodeRecord::mayHoldChildWithOpcode(int opcode) const
{
    // While every child is a node, a kind whose records are no nodes (a long ID, a
    // matrix, a comment) is none of them: a node of a large database would otherwise
    // be searched through its hundreds of thousands of faces for its long ID.
    if (ownPrimaries() || _children.empty()) return !_children.empty();
    const RecordKind* kind = findRecordKind(opcode);
    return !kind || kind->primary;
}

Record* PrimNodeRecord::getFirstChildWithOpcode(const int& opcode) const
{
    if (!mayHoldChildWithOpcode(opcode)) return nullptr;
    for (const auto& child : _children)
        if (child->getOpcode() == opcode) return child.get();
    return nullptr;
}

Record* PrimNodeRecord::getLastChildWithOpcode(const int& opcode) const
{
    if (!mayHoldChildWithOpcode(opcode)) return nullptr;
    for (auto it = _children.rbegin(); it != _children.rend(); ++it)
        if ((*it)->getOpcode() == opcode) return it->get();
    return nullptr;
}

std::vector<Record*> PrimNodeRecord::findDescendants(const std::vector<int>& opcodes, bool followInstanceReferences)
{
    FindDescendantsVisitor visitor(opcodes, followInstanceReferences);
    accept(visitor);
    return visitor.getResult();
}

std::vector<Record*> PrimNodeRecord::findDescendants(int opcode, bool followInstanceReferences)
{
    return findDescendants(std::vector<int>{opcode}, followInstanceReferences);
}

// ---------------------------------------------------------------------------
// Long ID, comment, names

std::string PrimNodeRecord::getLongId() const
{
    const LongIDRecord* id = dynamic_cast<const LongIDRecord*>(getFirstChildWithOpcode(33));
    return id ? id->getName() : std::string();
}

void PrimNodeRecord::removeLongId()
{
    if (Record* id = getFirstChildWithOpcode(33)) removeChild(id);
}

void PrimNodeRecord::setLongId(const std::string& name)
{
    LongIDRecord* id = dynamic_cast<LongIDRecord*>(getFirstChildWithOpcode(33));
    osg::ref_ptr<Record> hold;
    if (!id)
    {
        if (!_file) return;
        hold = _file->createRecord(33);
        id = dynamic_cast<LongIDRecord*>(hold.get());
        if (!id) return;
        if (PrimNodeRecord* first = getFirstPrimaryChild()) insertChildBefore(id, first);
        else addChild(id, true);
    }
    id->setText(name);
}

std::string PrimNodeRecord::getComment() const
{
    const CommentRecord* comment = dynamic_cast<const CommentRecord*>(getFirstChildWithOpcode(31));
    return comment ? comment->getText() : std::string();
}

void PrimNodeRecord::setComment(const std::string& text)
{
    CommentRecord* comment = dynamic_cast<CommentRecord*>(getFirstChildWithOpcode(31));
    if (comment)
    {
        if (text.empty()) removeChild(comment);
        else comment->setText(text);
        return;
    }
    if (!_file) return;
    osg::ref_ptr<Record> hold = _file->createRecord(31);
    comment = dynamic_cast<CommentRecord*>(hold.get());
    if (!comment) return;
    if (PrimNodeRecord* first = getFirstPrimaryChild()) insertChildBefore(comment, first);
    else addChild(comment, true);
    comment->setText(text);
}

bool PrimNodeRecord::setNameField(const std::string& name, uint64_t idFieldOffset, bool allowDuplicate)
{
    if (!_file) return true;
    // A longer name would go out split into continuation records, which other readers
    // take for unknown records, cutting the name.
    if (name.size() > LongIDRecord::MAX_NAME_LENGTH) return false;
    if (!_file->checkName(name, getOpcode(), allowDuplicate)) return false;
    const std::string old = getName();
    if (name != old)
    {
        if (!old.empty() && _file->isNameRegistryOn()) _file->eraseName(old);
        if (_data && idFieldOffset + 8 <= getDataLength())
        {
            std::memset(_data + idFieldOffset, 0, 8);
            std::memcpy(_data + idFieldOffset, name.data(), std::min<size_t>(name.size(), 7));
        }
        removeLongId();
        if (name.size() > 7) setLongId(name);
    }
    return true;
}

std::string PrimNodeRecord::getNameField(uint64_t idFieldOffset) const
{
    const std::string longId = getLongId();
    return longId.empty() ? getTextField(idFieldOffset, 8) : longId;
}

void PrimNodeRecord::setFirstFreeName(const std::string& prefix, int64_t first, const std::string& suffix)
{
    for (int64_t n = first; n < INT32_MAX; ++n)
        if (setName(prefix + std::to_string(n) + suffix, false)) return;
}

void PrimNodeRecord::setDefaultNameOfKind()
{
    const RecordKind* kind = findRecordKind(classOpcode());
    if (!kind || !kind->naming.prefix || !_file || !_file->getHeader()) return;
    const DefaultNaming& naming = kind->naming;
    const int64_t first = naming.continuesHeader
                              ? static_cast<uint16_t>(_file->getHeader()->getField<uint16_t>(naming.headerOffset) + 1)
                              : _file->getNextNumber(naming.counter);
    setFirstFreeName(naming.prefix, first, naming.suffix);
}

void PrimNodeRecord::releaseName(bool onlyWhenAttached)
{
    if (!_file || !_file->isNameRegistryOn()) return;
    if (onlyWhenAttached && _position < 0) return;
    _file->eraseName(getName());
}

// ---------------------------------------------------------------------------
// Copying

PrimNodeRecord* PrimNodeRecord::cloneTree(bool rename)
{
    if (!_file) return nullptr;
    return cloneTree(_file, rename, false);
}

PrimNodeRecord* PrimNodeRecord::cloneTree(FltFile* targetFile, bool rename, bool makeUnique)
{
    osg::ref_ptr<Record> made = clone(targetFile);
    osg::ref_ptr<PrimNodeRecord> copy = made.valid() ? made->asPrimNode() : nullptr;
    if (!copy) return nullptr;
    made = nullptr;
    if (rename) copy->setDefaultName();
    copy->_children.reserve(copy->_children.size() + _children.size());

    const bool belowExternal = getOpcode() == 63;
    forEachOfSnapshot(_children, [&](Record* child) {
        if (rename && child->getOpcode() == 33) return;
        osg::ref_ptr<Record> sub;
        if (child->isPrimary())
        {
            if (PrimNodeRecord* node = child->asPrimNode())
                sub = belowExternal ? node->cloneTree(targetFile, false, false)
                                    : node->cloneTree(targetFile, rename, makeUnique);
        }
        else
        {
            sub = child->clone(targetFile);
            if (sub.valid() && rename) sub->setDefaultName();
        }
        if (sub.valid()) copy->addChild(sub.get(), true);
    });

    FltFile* target = copy->getFltFile();
    if (makeUnique && copy->isPrimary() && target)
    {
        const std::string name = copy->getName();
        if (!copy->setName(name, false))
        {
            for (int i = 1; i < INT_MAX; ++i)
            {
                // The number goes on a name cut short enough to leave room for it.
                const std::string suffix = "_" + std::to_string(i);
                const size_t room = LongIDRecord::MAX_NAME_LENGTH - suffix.size();
                if (copy->setName(name.substr(0, room) + suffix, false)) break;
            }
            target->checkName(name, -1, false);
        }
    }
    // The copied records of a loaded external file belong to the copy's file again;
    // a switch copies its mask bits in its own cloneTree.
    // (The class's opcode first: most nodes are no External Reference record.)
    auto* external =
        copy->classOpcode() == ExternalRecord::OPCODE ? dynamic_cast<ExternalRecord*>(copy.get()) : nullptr;
    if (external)
        if (FltFile* loaded = external->getExternalFile())
            for (unsigned i = 0; i < copy->getNumPrimaryChildren(); ++i)
            {
                FltFile::MakeExternalVisitor owner(loaded);
                copy->getPrimaryChild(i)->accept(owner);
            }
    if (getOpcode() == 61 && _file && targetFile)
    {
        const int32_t number = getField<int16_t>(6, 0);
        if (!targetFile->getInstanceDefinition(number))
            if (InstanceDefinitionRecord* definition = _file->getInstanceDefinition(number))
            {
                // A definition that refers to itself is copied once, by its outermost
                // reference; chains of definitions stop at the nesting depth files may have.
                static thread_local std::set<const PrimNodeRecord*> copying;
                if (copying.size() < static_cast<size_t>(Input::maxNestingDepth) && copying.insert(definition).second)
                {
                    osg::ref_ptr<PrimNodeRecord> defCopy = definition->cloneTree(targetFile, rename, makeUnique);
                    copying.erase(definition);
                    if (auto* copied = dynamic_cast<InstanceDefinitionRecord*>(defCopy.get()))
                        targetFile->setInstanceDefinition(number, copied);
                }
            }
    }
    return copy.release();
}

// ---------------------------------------------------------------------------
// Subtree reading

void PrimNodeRecord::startVertexStore(const Record& palette, Input& stream)
{
    if (_file->getHeader() != this || !_file->isLoading() || _file->getVertexStore()) return;
    // Vertex records met before the palette are the header's children: the palette's
    // offsets count them, so the rest must be children too.
    for (const auto& child : _children)
        if (isVertexOpcode(child->getOpcode())) return;
    // The palette's total length says how much room its vertices take; a file
    // cannot hold more than its size (records padded on reading grow the store).
    const uint64_t expected = palette.getField<uint32_t>(4, 0);
    osg::ref_ptr<VertexStore> store = new VertexStore(expected, stream.getSourceSize());
    store->trackNaming();
    _file->setVertexStore(store.get());
}

Record* PrimNodeRecord::readNextRecord(Input& stream, bool* faceAhead)
{
    if (!_file) return nullptr;
    // The header's own vertex records go to the database's vertex store as they are
    // read (a vertex past the offsets a palette can name, which no list can name, is
    // left out).
    VertexStore* store = stream.getDepth() == 0 && _file->getHeader() == this && _file->isLoading()
                             ? _file->getVertexStore()
                             : nullptr;
    stream.keepVerticesIn(store, store ? static_cast<int32_t>(_file->getHeaderFormatRevision()) : 0);
    // What is copied here at once needs no buffer of its own.
    stream.lendBuffers(true);
    unsigned char* buffer = nullptr;
    do buffer = stream.readRecord();
    while (buffer == Input::keptVertex());
    stream.lendBuffers(false);
    stream.keepVerticesIn(nullptr, 0);
    if (!buffer) return nullptr;
    uint16_t opcode = 0;
    std::memcpy(&opcode, buffer, 2);
    const bool lent = stream.isLent(buffer);
    if ((opcode == 10 || opcode == 11) && getRecordLength(buffer) == 4)
    {
        // Push and Pop records only steer the reading, and come by the hundred thousand.
        if (!lent) freeRecordData(buffer);
        return _file->getReadControlRecord(opcode);
    }
    if (lent && faceAhead && opcode == FaceRecord::OPCODE)
    {
        // The face after a node's own records only ends the node and is read again:
        // made and dropped, it took an id, which it still does.
        Record::takeNextId();
        *faceAhead = true;
        return nullptr;
    }
    if (lent)
    {
        Record* record = _file->createRecordFromCopy(buffer);
        record->setFileOrder(true);
        record->byteSwap();
        return record;
    }
    if (opcode == 21 || opcode == 122)
    {
        // Kept instead of skipped: the block comes back as one unknown record that
        // writes itself and its contents unchanged.
        osg::ref_ptr<UnknownRecord> block = new UnknownRecord(buffer);
        block->setFltFile(_file);
        if (!keepBlock(stream, block.get())) return nullptr;
        return block.release();
    }
    Record* record = _file->createRecordFromData(buffer);
    record->setFileOrder(true);
    record->byteSwap();
    if (opcode == VertexPaletteRecord::OPCODE) startVertexStore(*record, stream);
    return record;
}

bool PrimNodeRecord::keepBlock(Input& stream, UnknownRecord* opener)
{
    const bool extension = opener->getOpcode() == 21;
    int depth = 1;
    while (depth > 0)
    {
        unsigned char* buffer = stream.readRecord();
        if (!buffer) return !stream.hasError(); // the end of the input ends a block too
        uint16_t opcode;
        std::memcpy(&opcode, buffer, 2);
        UnknownRecord* kept = new UnknownRecord(buffer);
        kept->setFltFile(_file);
        opener->addKeptRecord(kept);
        if (extension)
        {
            if (opcode == 21) ++depth;
            else if (opcode == 22) --depth;
        }
        else if (opcode == 123) depth = 0;
    }
    return true;
}

bool PrimNodeRecord::skipExtension(Input& stream)
{
    int depth = 1;
    while (depth > 0)
    {
        unsigned char* buffer = stream.readRecord();
        if (!buffer) return !stream.hasError();
        uint16_t opcode;
        std::memcpy(&opcode, buffer, 2);
        freeRecordData(buffer);
        if (opcode == 21) ++depth;
        else if (opcode == 22) --depth;
    }
    return true;
}

bool PrimNodeRecord::keepUnknownNode(Input& stream, UnknownRecord* unknown)
{
    int depth = 0;
    for (;;)
    {
        unsigned char* buffer = stream.readRecord();
        if (!buffer) return !stream.hasError();
        uint16_t opcode;
        std::memcpy(&opcode, buffer, 2);
        if (depth == 0 && (isPopOpcode(opcode) || FltFile::createsPrimaryRecord(opcode)))
        {
            // Not part of the unknown node: the caller reads it again.
            freeRecordData(buffer);
            if (!stream.rewindRecord())
            {
                stream.setError("Can't read " + stream.getSourceName() + ": rewinding to byte offset " +
                                std::to_string(stream.getRecordOffset()) + " failed.");
                return false;
            }
            return true;
        }
        if (isPushOpcode(opcode)) ++depth;
        else if (isPopOpcode(opcode)) --depth;
        UnknownRecord* kept = new UnknownRecord(buffer);
        kept->setFltFile(_file);
        unknown->addKeptRecord(kept);
    }
}

void PrimNodeRecord::attachContractedUserData()
{
    UserData* data = libraryHooks().createContractedUserData(*this);
    if (!data) return;
    UserData* previous = getUserData();
    if (previous != data) delete previous; // never leak a previous one
    setUserData(data);
}

bool PrimNodeRecord::read(Input& stream)
{
    bool faceAhead = false;
    osg::ref_ptr<Record> record = readNextRecord(stream, &faceAhead);
    while (record.valid() && record->isAncillary())
    {
        addChild(record.get(), true);
        record->read(stream);
        record = readNextRecord(stream, &faceAhead);
    }
    if (stream.hasError()) return false;
    const bool ended = !record.valid() && !faceAhead;
    if (faceAhead)
    {
        if (!stream.rewindRecord())
        {
            stream.setError("Can't read " + stream.getSourceName() + ": rewinding to byte offset " +
                            std::to_string(stream.getRecordOffset()) + " failed.");
            return false;
        }
    }
    else if (record.valid())
    {
        if (record->getOpcode() == 10 && record->isControl())
        {
            if (!readChildren(stream)) return false;
        }
        else if (!stream.rewindRecord())
        {
            stream.setError("Can't read " + stream.getSourceName() + ": rewinding to byte offset " +
                            std::to_string(stream.getRecordOffset()) + " failed.");
            return false;
        }
    }
    if (_file)
    {
        const std::string name = getName();
        if (name != "?") _file->checkName(name, getOpcode(), true);
    }
    const int op = getOpcode();
    if (op == 5 || op == 111 || op == 130) attachContractedUserData();
    // A switch fits its masks to the children read in its own read.
    return !(ended && op != 1);
}

namespace {

/// Hands each vertex list below a record whose vertices are all in the store over to
/// it, as resolving the vertex palette after the read does; false when a list cannot
/// be (a vertex missing from the store, vertex records, a morph list).
class StoredListDeferral : public RecordVisitor
{
public:
    explicit StoredListDeferral(VertexStore* store) : RecordVisitor(TRAVERSE_LOCAL), _store(store)
    {
        setKeepsChildren(true);
    }
    void apply(VertexListRecord& list) override
    {
        if (list.isDeferred()) return;
        const int32_t n = list.getNumVertexOffsets();
        if (n == 0) return;
        int32_t named = 0;
        if (list.getNumVertices() == 0)
            while (named < n && _store->find(list.getVertexOffset(named))) ++named;
        if (named == n) list.deferTo(_store);
        else deferred = false;
    }
    void apply(MorphVertexListRecord&) override { deferred = false; }
    using RecordVisitor::apply;

    bool deferred = true;

private:
    VertexStore* _store;
};

bool deferListsToStore(Record& record, VertexStore* store)
{
    if (!store) return false;
    StoredListDeferral deferral(store);
    record.accept(deferral);
    return deferral.deferred;
}

} // namespace

bool PrimNodeRecord::readChildren(Input& stream)
{
    if (!stream.enterLevel()) return false;
    struct Leave
    {
        Input& s;
        ~Leave() { s.leaveLevel(); }
    } leave{stream};

    bool allFaceLike = true;
    // The header's children of the database whose read is followed are told as they are read.
    ReadFollower* follower = ReadFollower::current();
    const bool followedHeader = follower && getOpcode() == 1 && _file && follower->file() == _file &&
                                _file->getHeader() == this;
    osg::ref_ptr<Record> record = readNextRecord(stream);
    while (record.valid())
    {
        const int op = record->getOpcode();
        UnknownRecord* unknown = record->asUnknown();
        if (op == 11 && record->isControl()) break;
        if (op == 10 && record->isControl())
        {
            record = readNextRecord(stream);
            continue;
        }
        // Instances and external references are made whole after the read; a palette
        // among the nodes changes what the nodes read before it look up.
        // Light points look their palettes up among the header's children.
        if (op == 61 || op == 62 || op == 63 || op == 111 || op == 130) ReadFollower::haltCurrent();
        if (followedHeader)
        {
            // Followed from the first group-like node on; anything else among the
            // header's nodes (a face, a palette) makes them look at the header itself.
            const bool groupLike = !unknown && (op == 2 || op == 4 || op == 14 || op == 73 || op == 96);
            if (!groupLike && (record->asPrimNode() || ReadFollower::following())) ReadFollower::haltCurrent();
            else if (groupLike) ReadFollower::beginCurrent();
        }
        if (!record->isPrimary() && !unknown)
        {
            FltFile* file = record->getFltFile();
            const std::string what = "Non-primary record found as child (" + record->getName() + ", " +
                                     record->className() + ").";
            Messenger::instance()->info(file ? "Can't read " + file->getFileName() + ". " + what : what, false, 0);
            stream.setError("Can't read " + stream.getSourceName() + ": " + what.substr(0, what.size() - 1) +
                            " at byte offset " + std::to_string(stream.getRecordOffset()) + ".");
            return false;
        }
        if (unknown)
        {
            // Kept instead of dropped, with whatever belongs to it, and written back in the child list.
            unknown->setInChildList(true);
            if (!keepUnknownNode(stream, unknown)) return false;
            addChild(unknown, true);
        }
        else if (op == 62 && _file && dynamic_cast<InstanceDefinitionRecord*>(record.get()))
        {
            InstanceDefinitionRecord* definition = static_cast<InstanceDefinitionRecord*>(record.get());
            _file->setInstanceDefinition(definition->getInstanceDefinitionNumber(), definition);
        }
        else
            addChild(record.get(), true);
        if (op != 5 && op != 111 && op != 130) allFaceLike = false;
        if (!unknown && !record->read(stream)) return false;
        // A material named where the header holds none would be looked for there.
        if ((op == 5 || op == 84) && ReadFollower::following() && !follower->followsMaterials() &&
            record->getField<int16_t>(op == 5 ? 30 : 34, -1) != -1)
            ReadFollower::haltCurrent();
        if (followedHeader && ReadFollower::following())
        {
            // Its lists are resolved now, as the whole tree's are after the read: a
            // follower reads their vertices from the store.
            if (deferListsToStore(*record, _file->getVertexStore())) follower->childRead(record.get());
            else ReadFollower::haltCurrent();
        }
        record = readNextRecord(stream);
    }
    if (stream.hasError()) return false;
    if (allFaceLike && getOpcode() != 1) attachContractedUserData();
    return true;
}

bool PrimNodeRecord::readSubfaceBlock(Input& stream)
{
    if (!_file) return false;
    // Peek at the raw record: a Push Extension or Push Attribute block would be read
    // whole by readNextRecord, and could not be rewound as one record.
    const int opcode = stream.peekOpcode();
    if (opcode < 0) return false;
    if (opcode != PushSubfaceRecord::OPCODE) return true;
    freeRecordData(stream.readRecord()); // the Push Subface record itself

    // Subfaces nest through Push Subface records: bounded like Push Level nesting.
    if (!stream.enterLevel()) return false;
    struct Leave
    {
        Input& s;
        ~Leave() { s.leaveLevel(); }
    } leave{stream};
    const uint32_t blockOffset = stream.getRecordOffset();

    for (;;)
    {
        osg::ref_ptr<Record> record = readNextRecord(stream);
        if (!record)
        {
            stream.setError("Can't read " + stream.getSourceName() + ": the Push Subface record at byte offset " +
                            std::to_string(blockOffset) + " has no Pop Subface record.");
            return false;
        }
        if (record->getOpcode() == PopSubfaceRecord::OPCODE && record->isControl()) return true;
        if (UnknownRecord* unknown = record->asUnknown())
        {
            // Kept, as in a child list; it is written back in the face's child list.
            unknown->setInChildList(true);
            if (!keepUnknownNode(stream, unknown)) return false;
            addChild(unknown, true);
        }
        else if (record->isPrimary())
        {
            addChild(record.get(), true);
            if (!record->read(stream)) return false;
        }
        // Anything else has no place between Push Subface and Pop Subface: dropped.
    }
}

// ---------------------------------------------------------------------------
// Subtree writing

bool PrimNodeRecord::write(Output& stream)
{
    // A node whose own record failed to write writes no children: they would be read
    // back as the children of another node.
    if (!stream.writeRecord(*this)) return false;
    const int revision = getFormatRevision();
    if (getSize(revision) == 0) return true;
    const bool faceLike = isFaceLike(this);
    // Files below 15.8 have no indexed light points: each becomes the inline light
    // point it stands for (one that cannot be converted stays, and is not written).
    if (revision < 1580 && getFirstChildWithOpcode(IndexedLightPointRecord::OPCODE))
        for (Record* child : getChildrenWithOpcodes({IndexedLightPointRecord::OPCODE}))
            if (IndexedLightPointRecord* indexed = dynamic_cast<IndexedLightPointRecord*>(child))
            {
                osg::ref_ptr<LightPointRecord> converted = indexed->convertToLightPoint();
                if (converted.valid()) replaceChild(indexed, converted.get());
            }
    const HeldRecords children(_children);
    // The header's vertex records are its palette's, which may write them itself.
    const VertexPaletteRecord* palette = _file && _file->getHeader() == this ? _file->getVertexPalette() : nullptr;
    const bool paletteWritesVertices = palette && palette->writesItsVertices();

    bool hasList = false, hasSubfaces = false;
    for (const auto& child : children)
    {
        if (paletteWritesVertices && isVertexOpcode(child->getOpcode())) continue;
        if (child->isPrimary() && !isWrittenWithAncillaries(child.get()))
        {
            if (faceLike && isFaceLike(child.get())) hasSubfaces = true;
            else hasList = true;
        }
        else if (isChildListRecord(child.get())) hasList = true;
        else if (!child->write(stream)) return false;
    }
    // A face-like node whose only primary children are subfaces still writes a child
    // list (an empty one) before its subface block: such nodes keep that layout on
    // every save.
    if (!hasList)
        for (const auto& child : children)
            if (child->isPrimary() && !isWrittenWithAncillaries(child.get())) hasList = true;

    if (hasList)
    {
        if (!stream.controlRecord(PushLevelRecord::OPCODE).write(stream)) return false;
        for (const auto& child : children)
        {
            const bool listed = child->isPrimary()
                                    ? !(faceLike && isFaceLike(child.get())) && !isWrittenWithAncillaries(child.get())
                                    : isChildListRecord(child.get());
            if (listed && !child->write(stream)) return false;
        }
        if (!stream.controlRecord(PopLevelRecord::OPCODE).write(stream)) return false;
    }
    if (faceLike && hasSubfaces)
    {
        if (!stream.controlRecord(PushSubfaceRecord::OPCODE).write(stream)) return false;
        for (const auto& child : children)
            if (child->isPrimary() && isFaceLike(child.get()) && !child->write(stream)) return false;
        if (!stream.controlRecord(PopSubfaceRecord::OPCODE).write(stream)) return false;
    }
    return true;
}

} // namespace fltapi
