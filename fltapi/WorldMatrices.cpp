// World matrices of the nodes and their ancestry.
#include <fltapi/PrimNodeRecord.h>
#include <fltapi/Hooks.h>
#include <fltapi/LodSwitchDofRecords.h>
#include <fltapi/SearchVisitors.h>
#include <fltapi/VertexRecords.h>

#include <framework/base/AppHooks.h>

#include <algorithm>
#include <limits>
#include <mutex>
#include <unordered_map>

namespace fltapi {

namespace {

const uint32_t NO_FRAME = 0xFFFFFFFFu;

/// Every distinct non-identity world matrix computed in the process, stored once, so
/// that a node caches its matrix as an index. Only ever appended to; files are read
/// and written on worker threads, so it is reached under its mutex only. A hash of
/// the 16 values finds an equal element without walking the whole table, which
/// grows with every distinct placement the display has drawn.
struct WorldMatrixTable
{
    std::mutex mutex;
    std::vector<osg::Matrixd> matrices;
    std::unordered_multimap<size_t, int32_t> byHash;

    static WorldMatrixTable& instance()
    {
        static WorldMatrixTable table;
        return table;
    }

    bool get(int32_t index, osg::Matrixd& matrix)
    {
        std::lock_guard<std::mutex> lock(mutex);
        if (index < 0 || static_cast<size_t>(index) >= matrices.size()) return false;
        matrix = matrices[index];
        return true;
    }

    /// Equal values hash alike: -0 counts as 0, and a NaN (equal to nothing) hashes as one value.
    static size_t hashOf(const osg::Matrixd& matrix)
    {
        size_t h = 0;
        for (int k = 0; k < 16; ++k)
        {
            double v = matrix.ptr()[k];
            if (v == 0.0 || v != v) v = 0.0;
            h = h * 1000003u ^ std::hash<double>()(v);
        }
        return h;
    }

    /// The index of the first element equal to `matrix` in all 16 values, appended when there is none.
    int32_t intern(const osg::Matrixd& matrix)
    {
        std::lock_guard<std::mutex> lock(mutex);
        const size_t hash = hashOf(matrix);
        int32_t found = -1;
        auto range = byHash.equal_range(hash);
        for (auto it = range.first; it != range.second; ++it)
            if (std::equal(matrix.ptr(), matrix.ptr() + 16, matrices[it->second].ptr()) &&
                (found < 0 || it->second < found))
                found = it->second;
        if (found >= 0) return found;
        matrices.push_back(matrix);
        found = static_cast<int32_t>(matrices.size() - 1);
        byHash.emplace(hash, found);
        return found;
    }
};

uint64_t packCache(uint32_t stamp, int32_t index)
{
    return (static_cast<uint64_t>(stamp) << 32) | static_cast<uint32_t>(index);
}

/// The 16 floats of a Matrix record from offset 4, row by row.
osg::Matrixd storedMatrix(const Record& record)
{
    osg::Matrixd m;
    for (int k = 0; k < 16; ++k) m(k / 4, k % 4) = record.getField<float>(4 + 4 * k, static_cast<float>(m(k / 4, k % 4)));
    return m;
}

/// The nodes whose world matrix this thread is computing: a node met again (an
/// instance that holds its own reference, external references that show each other)
/// ends the chain there instead of recursing without end.
thread_local std::vector<const PrimNodeRecord*> t_computing;

} // namespace

size_t PrimNodeRecord::getWorldMatrixTableSize()
{
    WorldMatrixTable& table = WorldMatrixTable::instance();
    std::lock_guard<std::mutex> lock(table.mutex);
    return table.matrices.size();
}

osg::Matrixd PrimNodeRecord::getWorldMatrix(uint32_t frameNumber)
{
    if (frameNumber == NO_FRAME) frameNumber = libraryHooks().getCurrentFrameNumber();
    // Without a frame number nothing tells a stale cache from a fresh one.
    if (frameNumber != NO_FRAME && !zelk::appHooks().isScriptMode())
    {
        const uint64_t cache = _matrixCache.load();
        if (static_cast<uint32_t>(cache >> 32) == frameNumber)
        {
            const int32_t index = static_cast<int32_t>(cache & 0xFFFFFFFFu);
            osg::Matrixd cached;
            if (index == -1) return cached;
            if (WorldMatrixTable::instance().get(index, cached)) return cached;
        }
    }
    if (std::find(t_computing.begin(), t_computing.end(), this) != t_computing.end()) return osg::Matrixd();
    t_computing.push_back(this);
    struct Leave
    {
        ~Leave() { t_computing.pop_back(); }
    } leave;

    osg::Matrixd matrix;
    const int op = getOpcode();
    // A face's or light point's Matrix records are not placements; nor is the Matrix
    // record of a group that replicates (its step).
    const bool placed = !(op == 5 || op == 111 || op == 130 || (op == 2 && getFirstChildWithOpcode(60)));
    // Matrix records are no primary nodes: a node whose children all are has none
    // (an object's hundreds of faces need not each be looked at).
    if (placed && ownPrimaries())
        for (const auto& child : _children) // not the opcode cache: other threads may read this node too
            if (child->getOpcode() == 49) matrix = matrix * storedMatrix(*child);
    if (op == DofRecord::OPCODE)
        if (const DofRecord* dof = dynamic_cast<const DofRecord*>(this)) matrix = matrix * dof->getMatrix();
    if (_parent) matrix = matrix * getParentMatrix(frameNumber);

    const int32_t index = matrix.isIdentity() ? -1 : WorldMatrixTable::instance().intern(matrix);
    _matrixCache.store(packCache(frameNumber, index));
    return matrix;
}

osg::Matrixd PrimNodeRecord::getParentMatrix(uint32_t frameNumber)
{
    if (!_parent) return osg::Matrixd();
    if (_parent->getOpcode() != 62)
    {
        if (_referencingRecords.empty()) return _parent->getWorldMatrix(frameNumber);
        // A top-level record of a loaded external file lies where the reference puts it.
        PrimNodeRecord* reference = dynamic_cast<PrimNodeRecord*>(_referencingRecords.front());
        return reference ? reference->getWorldMatrix(frameNumber) : osg::Matrixd();
    }
    const std::set<PrimNodeRecord*> references = libraryHooks().getInstanceNodes(*_parent);
    if (references.empty() || !*references.begin()) return osg::Matrixd();
    return (*references.begin())->getWorldMatrix(frameNumber);
}

bool PrimNodeRecord::isAncestorOf(const Record* record)
{
    if (!record || !record->getParent()) return false;
    std::vector<const Record*> targets = {record->getParent()};
    for (Record* reference : record->getReferencingRecords()) targets.push_back(reference);
    for (const Record* target : targets)
    {
        AncestorVisitor visitor(target);
        accept(visitor);
        if (visitor.isFound()) return true;
    }
    return false;
}

osg::Vec3d PrimNodeRecord::calculateCenter()
{
    CalculatePivotVisitor visitor;
    accept(visitor);
    if (visitor.getCount() == 0)
    {
        const double nan = std::numeric_limits<double>::quiet_NaN();
        return osg::Vec3d(nan, nan, nan);
    }
    return visitor.getSum() / visitor.getCount();
}

void PrimNodeRecord::TransformVerticesVisitor::apply(VertexListRecord& list) { list.transform(_matrix); }

void PrimNodeRecord::transformVertices(const osg::Matrixd& matrix)
{
    TransformVerticesVisitor visitor(matrix);
    accept(visitor);
}

std::vector<Record*> Record::getAncestors() const
{
    std::vector<Record*> result;
    const auto addReferences = [&result](const std::vector<Record*>& references) {
        for (Record* reference : references)
        {
            result.push_back(reference);
            const std::vector<Record*> above = reference->getAncestors();
            result.insert(result.end(), above.begin(), above.end());
        }
    };
    if (!_referencingRecords.empty())
    {
        addReferences(_referencingRecords.get());
        return result;
    }
    for (PrimNodeRecord* parent = _parent; parent; parent = parent->getParent())
    {
        result.push_back(parent);
        if (parent->hasReferencingRecords())
        {
            // The external file's own header is not listed.
            addReferences(parent->getReferencingRecords());
            break;
        }
    }
    return result;
}

} // namespace fltapi
