#include <fltapi/SearchVisitors.h>
#include <fltapi/Record.h>
#include <fltapi/VertexRecords.h>
#include <fltapi/FltFile.h>
#include <fltapi/LightPointRecords.h>
#include <fltapi/PaletteRecords.h>
#include <fltapi/PrimaryRecords.h>

#include <framework/base/Util.h>

#include <cerrno>
#include <climits>
#include <cstdlib>

namespace fltapi {

void AncestorVisitor::apply(Record& record)
{
    if (_found) return;
    if (&record == _target) _found = true;
    else traverse(record);
}

void CalculatePivotVisitor::apply(VertexListRecord& list)
{
    for (int32_t i = 0; i < list.getNumVertices(); ++i)
    {
        _sum += list.getVertexCoordinates(i);
        ++_count;
    }
}

} // namespace fltapi

namespace fltapi {

namespace {
// The index after a "/V" or "/E" suffix as atoi reads it (leading blanks, a sign,
// digits), kept within int: names are untrusted and may hold any digit run.
int parseIndex(const std::string& text)
{
    errno = 0;
    const long value = std::strtol(text.c_str(), nullptr, 10);
    if (value > INT_MAX) return INT_MAX;
    if (value < INT_MIN) return INT_MIN;
    return static_cast<int>(value);
}
} // namespace

SearchByNameVisitor::SearchByNameVisitor(const std::set<std::string>& names, const bool& caseSensitive)
    : RecordVisitor(TRAVERSE_ALL, false), _caseSensitive(caseSensitive)
{
    for (const std::string& name : names) _names.insert(comparable(name));
    for (const std::string& name : _names)
        if (name.find("/V") != std::string::npos || name.find("/E") != std::string::npos) _hasVertexOrEdgeNames = true;
}

SearchByNameVisitor::SearchByNameVisitor(const std::string& name, const bool& caseSensitive)
    : SearchByNameVisitor(std::set<std::string>{name}, caseSensitive)
{
}

std::string SearchByNameVisitor::comparable(const std::string& name) const
{
    return _caseSensitive ? name : Util::toUpper(name);
}

void SearchByNameVisitor::apply(Record& record)
{
    const std::string name = record.getName();
    if (!name.empty() && _names.count(comparable(name))) _foundRecords.insert(&record);
    traverse(record);
}

void SearchByNameVisitor::apply(FaceRecord& record) { applyFaceLike(record); }
void SearchByNameVisitor::apply(LightPointRecord& record) { applyFaceLike(record); }
void SearchByNameVisitor::apply(IndexedLightPointRecord& record) { applyFaceLike(record); }

void SearchByNameVisitor::applyFaceLike(PrimNodeRecord& record)
{
    const std::string name = comparable(record.getName());
    if (!name.empty() && !_hasVertexOrEdgeNames)
    {
        if (_names.count(name)) _foundRecords.insert(&record);
    }
    else if (!name.empty())
    {
        VertexListRecord* list = dynamic_cast<VertexListRecord*>(record.getFirstChildWithOpcode(72));
        const int32_t count = list ? list->getNumVertices() : 0;
        for (const std::string& wanted : _names)
        {
            if (wanted.size() < name.size() || wanted.compare(0, name.size(), name) != 0) continue;
            if (wanted.size() == name.size())
            {
                _foundRecords.insert(&record);
                continue;
            }
            if (wanted.size() <= name.size() + 2 || !list) continue;
            const std::string suffix = Util::toUpper(wanted.substr(name.size(), 2));
            const int index = parseIndex(wanted.substr(name.size() + 2));
            if (index < 0 || index >= count) continue;
            if (suffix == "/E")
            {
                osg::ref_ptr<FltVertex> first = new FltVertex, second = new FltVertex;
                first->set(list, index);
                second->set(list, index + 1 < count ? index + 1 : 0);
                osg::ref_ptr<FltEdge> edge = new FltEdge;
                edge->setFirstVertex(first.get());
                edge->setSecondVertex(second.get());
                _foundEdges.insert(edge);
            }
            else if (suffix == "/V")
            {
                osg::ref_ptr<FltVertex> vertex = new FltVertex;
                vertex->set(list, index);
                _foundVertices.insert(vertex);
            }
        }
    }
    traverse(record);
}

void CalculateAverageNormalVisitor::apply(FaceRecord& face)
{
    _sum += face.getNormal();
    ++_count;
}

void CollectNodeNamesAndResetPolyCountVisitor::apply(PrimNodeRecord& record)
{
    const std::string name = record.getName();
    _nodeNames[&record] = name;
    if (FltFile* file = record.getFltFile())
        if (file->isNameRegistryOn()) file->eraseName(name);
    traverse(record);
}

uint32_t ConvertToIndexedColorVisitor::indexOf(const PackedColor& color)
{
    if (!_palette) return 0xFFFFFFFFu;
    auto it = _indexCache.find(color);
    if (it != _indexCache.end()) return it->second;
    const uint32_t index = static_cast<uint32_t>(_palette->getClosestColorIndex(color));
    if (index != 0xFFFFFFFFu) _indexCache[color] = index;
    return index;
}

void ConvertToIndexedColorVisitor::apply(VertexListRecord& list)
{
    if (!_palette || !list.getFltFile()) return;
    for (int32_t i = 0; i < list.getNumVertices(); ++i)
    {
        Record* vertex = list.getVertex(i);
        if (vertex && isVertexPackedColor(vertex)) setVertexColorIndex(vertex, indexOf(getVertexPackedColor(vertex)));
    }
}

void ConvertToIndexedColorVisitor::apply(FaceRecord& face)
{
    if (!face.hasPackedColor()) return;
    if (_palette)
    {
        const uint32_t primary = indexOf(face.getPrimaryPackedColor());
        const uint32_t alternate = indexOf(face.getAlternatePackedColor());
        face.setPrimaryColorIndex(primary);
        face.setAlternateColorIndex(alternate);
    }
    traverse(face);
}

void ConvertToRgbColorVisitor::apply(VertexListRecord& list)
{
    if (!_palette || !list.getFltFile()) return;
    for (int32_t i = 0; i < list.getNumVertices(); ++i)
    {
        Record* vertex = list.getVertex(i);
        if (vertex && !isVertexPackedColor(vertex))
            setVertexPackedColor(vertex, _palette->getIndexedColor(getVertexColorIndex(vertex)));
    }
}

void ConvertToRgbColorVisitor::apply(FaceRecord& face)
{
    if (face.hasPackedColor()) return;
    if (_palette)
    {
        const PackedColor primary = _palette->getIndexedColor(face.getPrimaryColorIndex());
        const PackedColor alternate = _palette->getIndexedColor(face.getAlternateColorIndex());
        face.setPrimaryPackedColor(primary);
        face.setAlternatePackedColor(alternate);
    }
    traverse(face);
}

} // namespace fltapi
