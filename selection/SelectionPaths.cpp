#include <selection/SelectionPaths.h>

#include <selection/SelectionKinds.h>
#include <selection/SelectionSet.h>
#include <selection/VertexSelection.h>

#include <viewport/PickParameters.h>

#include <framework/base/Util.h>

#include <fltapi/FltVertex.h>
#include <fltapi/PrimaryRecords.h>
#include <fltapi/SearchVisitors.h>
#include <fltapi/VertexRecords.h>

#include <climits>
#include <map>
#include <set>

namespace {

const int VERTEX_LIST_OPCODE = 72;

/// The vertex list whose vertices a face-like record names with "/V" and "/E".
fltapi::VertexListRecord* ownList(fltapi::PrimNodeRecord* owner)
{
    return owner ? dynamic_cast<fltapi::VertexListRecord*>(owner->getFirstChildWithOpcode(VERTEX_LIST_OPCODE))
                 : nullptr;
}

/// A decimal index without sign, spaces or leading zeros; -1 for anything else.
int parseIndex(const std::string& text)
{
    if (text.empty() || text.size() > 10 || (text.size() > 1 && text[0] == '0')) return -1;
    long long value = 0;
    for (char c : text)
    {
        if (c < '0' || c > '9') return -1;
        value = value * 10 + (c - '0');
    }
    return value > INT_MAX ? -1 : static_cast<int>(value);
}

/// Where a path leads: the node its positions reach and, after a last step "V" or "E",
/// that letter and the index in the node's own vertex list.
struct PathEnd
{
    fltapi::PrimNodeRecord* node = nullptr;
    char kind = 0;
    int index = -1;
    fltapi::VertexListRecord* list = nullptr;
};

/// False when a step is malformed or leads to nothing.
bool followPath(fltapi::HeaderRecord* header, const std::string& path, PathEnd& end)
{
    fltapi::PrimNodeRecord* at = header;
    size_t start = 0;
    end = PathEnd();
    while (at && start < path.size())
    {
        const size_t slash = path.find('/', start);
        const std::string step = path.substr(start, slash == std::string::npos ? std::string::npos : slash - start);
        start = slash == std::string::npos ? path.size() : slash + 1;
        if (slash != std::string::npos && start == path.size()) return false; // a trailing "/"
        if (!step.empty() && (step[0] == 'V' || step[0] == 'E') && start == path.size())
        {
            end.kind = step[0];
            end.index = parseIndex(step.substr(1));
            if (end.index < 0) return false;
            break;
        }
        const int position = parseIndex(step);
        if (position < 0 || static_cast<unsigned>(position) >= at->getNumPrimaryChildren()) return false;
        at = at->getPrimaryChild(position);
    }
    if (!at) return false;
    end.node = at;
    if (!end.kind) return true;
    end.list = ownList(at);
    return end.list && end.index < end.list->getNumVertices();
}

} // namespace

int SelectionPaths::positionIn(const fltapi::PrimNodeRecord* parent, const fltapi::Record* child)
{
    auto found = _positions.find(parent);
    if (found == _positions.end())
    {
        auto& positions = _positions[parent];
        for (unsigned i = 0; i < parent->getNumPrimaryChildren(); ++i)
            positions.emplace(parent->getPrimaryChild(static_cast<int>(i)), static_cast<int>(i));
        found = _positions.find(parent);
    }
    auto at = found->second.find(child);
    return at == found->second.end() ? -1 : at->second;
}

bool SelectionPaths::ofRecord(const fltapi::Record* record, std::string& path)
{
    std::vector<int> positions;
    const fltapi::Record* at = record;
    // Bounded by the depth of the tree; a record outside it ends at a null parent.
    while (at && at != _header)
    {
        const fltapi::PrimNodeRecord* parent = at->getParent();
        if (!parent) return false;
        const int position = positionIn(parent, at);
        if (position < 0) return false;
        positions.push_back(position);
        at = parent;
    }
    if (!at) return false;
    path.clear();
    for (auto it = positions.rbegin(); it != positions.rend(); ++it)
        path += (path.empty() ? "" : "/") + std::to_string(*it);
    return true;
}

bool SelectionPaths::ofVertex(const fltapi::VertexListRecord* list, int index, std::string& path)
{
    fltapi::PrimNodeRecord* owner = list ? list->getParent() : nullptr;
    if (!owner || ownList(owner) != list || !ofRecord(owner, path)) return false;
    path += (path.empty() ? "" : "/") + std::string("V") + std::to_string(index);
    return true;
}

bool SelectionPaths::ofSelection(const Selection& selection, std::vector<std::string>& paths)
{
    std::string path;
    if (auto* vertices = dynamic_cast<const VertexSelection*>(&selection))
    {
        for (const SelectedVertex& vertex : vertices->getVertices())
        {
            if (!ofVertex(vertex.getRecord(), vertex.getIndex(), path)) return false;
            paths.push_back(path);
        }
        return true;
    }
    if (auto* edges = dynamic_cast<const EdgeSelection*>(&selection))
    {
        for (const auto& edge : edges->getEdges())
        {
            FltVertex* first = edge ? edge->getFirst() : nullptr;
            FltVertex* second = edge ? edge->getSecond() : nullptr;
            fltapi::VertexListRecord* list = first ? first->getRecord() : nullptr;
            if (!list || !second || second->getRecord() != list) return false;
            const int count = list->getNumVertices();
            const int a = first->getIndex(), b = second->getIndex();
            if (count <= 0 || a < 0 || b < 0) return false;
            // An edge is named by the vertex it starts from in the list's order.
            int index = -1;
            if (b == (a + 1) % count) index = a;
            else if (a == (b + 1) % count) index = b;
            fltapi::PrimNodeRecord* owner = list->getParent();
            if (index < 0 || !owner || ownList(owner) != list || !ofRecord(owner, path)) return false;
            paths.push_back(path + (path.empty() ? "" : "/") + "E" + std::to_string(index));
        }
        return true;
    }
    const SelectionKind* kind = findSelectionKind(selection.getMode());
    if (!kind || !kind->records) return false;
    for (fltapi::Record* record : kind->records(selection))
    {
        if (!ofRecord(record, path)) return false;
        paths.push_back(path);
    }
    return true;
}

std::string selectRecordsLine(fltapi::HeaderRecord* header, const std::vector<fltapi::Record*>& records)
{
    if (!header || records.empty()) return SELECT_NONE_LINE;
    std::set<std::string> names;
    std::set<fltapi::Record*> wanted;
    bool named = true;
    for (fltapi::Record* record : records)
    {
        wanted.insert(record);
        named = named && !record->getName().empty();
        names.insert(record->getName());
    }
    if (named)
    {
        fltapi::SearchByNameVisitor search(names, true);
        header->accept(search);
        std::set<fltapi::Record*> found;
        for (fltapi::Record* record : search.getFoundRecords())
            if (modeOfRecord(record) > UNSUPPORTED_MODE) found.insert(record);
        if (found == wanted && search.getFoundVertices().empty() && search.getFoundEdges().empty())
            return selectByNameLine(names);
    }
    SelectionPaths where(header);
    std::string line = "zelk.selectByPath(";
    std::string path;
    for (fltapi::Record* record : records)
    {
        // Records reached only through instances have no path: their names are the best there is.
        if (!where.ofRecord(record, path)) return selectByNameLine(names);
        line += Util::quoteLuaString(path) + ", ";
    }
    return line + "false)";
}

bool selectionsAtPaths(fltapi::HeaderRecord* header, const std::vector<std::string>& paths, Sync* sync,
                       std::vector<std::unique_ptr<Selection>>& selections, std::string& invalid)
{
    std::map<int, std::vector<fltapi::Record*>> byMode;
    FltVertexSet vertices;
    FltEdgeSet edges;
    for (const std::string& path : paths)
    {
        invalid = path;
        PathEnd end;
        if (!followPath(header, path, end)) return false;
        if (end.kind == 'V') vertices.insert(makeFltVertex(end.list, end.index));
        else if (end.kind == 'E')
            edges.insert(new FltEdge(makeFltVertex(end.list, end.index).get(),
                                     makeFltVertex(end.list, (end.index + 1) % end.list->getNumVertices()).get()));
        else
        {
            const int mode = modeOfRecord(end.node);
            if (mode < 0) return false;
            byMode[mode].push_back(end.node);
        }
    }
    invalid.clear();
    if (!vertices.empty()) selections.emplace_back(new VertexSelection(sync, vertices));
    if (!edges.empty()) selections.emplace_back(new EdgeSelection(sync, edges));
    for (const auto& records : byMode)
        if (Selection* made = makeFromRecords(records.first, records.second, sync)) selections.emplace_back(made);
    return true;
}

osg::ref_ptr<FltVertex> vertexAtPath(fltapi::HeaderRecord* header, const std::string& path)
{
    PathEnd end;
    if (!header || !followPath(header, path, end) || end.kind != 'V') return nullptr;
    return makeFltVertex(end.list, end.index);
}
