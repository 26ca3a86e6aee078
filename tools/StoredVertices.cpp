#include <tools/StoredVertices.h>

#include <fltapi/VertexRecords.h>

namespace transform {

bool getVertexNormal(const fltapi::Record* vertex, osg::Vec3f& normal)
{
    if (const auto* v = dynamic_cast<const fltapi::NormalVertexRecord*>(vertex)) normal = v->getNormal();
    else if (const auto* t = dynamic_cast<const fltapi::NormalTextureVertexRecord*>(vertex)) normal = t->getNormal();
    else return false;
    return true;
}

bool setVertexNormal(fltapi::Record* vertex, const osg::Vec3f& normal)
{
    if (auto* v = dynamic_cast<fltapi::NormalVertexRecord*>(vertex)) v->setNormal(normal);
    else if (auto* t = dynamic_cast<fltapi::NormalTextureVertexRecord*>(vertex)) t->setNormal(normal);
    else return false;
    return true;
}

bool StoredVertices::keep(fltapi::Record* vertex)
{
    if (!vertex || entries.count(vertex)) return false;
    Entry& entry = entries[vertex];
    entry.coordinate = fltapi::getVertexCoordinates(vertex);
    entry.hasNormal = getVertexNormal(vertex, entry.normal);
    return true;
}

bool StoredVertices::contains(const fltapi::Record* vertex) const
{
    return entries.count(osg::ref_ptr<fltapi::Record>(const_cast<fltapi::Record*>(vertex))) != 0;
}

bool StoredVertices::coordinateOf(const fltapi::Record* vertex, osg::Vec3d& coordinate) const
{
    auto found = entries.find(osg::ref_ptr<fltapi::Record>(const_cast<fltapi::Record*>(vertex)));
    if (found == entries.end()) return false;
    coordinate = found->second.coordinate;
    return true;
}

void StoredVertices::restore() const
{
    for (const auto& entry : entries)
    {
        fltapi::setVertexCoordinates(entry.first.get(), entry.second.coordinate);
        if (entry.second.hasNormal) setVertexNormal(entry.first.get(), entry.second.normal);
    }
}

void StoredVertices::replaceRecord(fltapi::Record* oldRecord, fltapi::Record* newRecord)
{
    auto found = entries.find(oldRecord);
    if (found == entries.end()) return;
    const Entry entry = found->second;
    entries.erase(found);
    if (newRecord && fltapi::isVertexRecord(newRecord)) entries.insert({newRecord, entry});
}

} // namespace transform
