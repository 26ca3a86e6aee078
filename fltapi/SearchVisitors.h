// -*- c++ -*-
#ifndef FLTAPI_SEARCHVISITORS
#define FLTAPI_SEARCHVISITORS 1

#include <fltapi/FltVertex.h>
#include <fltapi/Record.h>
#include <fltapi/RecordVisitor.h>

#include <osg/Vec3d>
#include <osg/ref_ptr>

#include <map>
#include <set>
#include <string>

namespace fltapi {

/// Tells whether a record is the visited node or lies below it, below loaded
/// external references and at every instance reference included.
class AncestorVisitor : public RecordVisitor
{
public:
    explicit AncestorVisitor(const Record* target) : RecordVisitor(TRAVERSE_ALL, true), _target(target) {}
    void apply(Record& record) override;
    using RecordVisitor::apply;
    bool isFound() const { return _found; }

protected:
    bool _found = false;
    const Record* _target;
};

/// Sums the coordinates of the vertices of the vertex lists it meets, instance
/// definitions at every reference; an entry without a vertex counts as the origin.
class CalculatePivotVisitor : public RecordVisitor
{
public:
    CalculatePivotVisitor() : RecordVisitor(TRAVERSE_ALL, true) {}
    void apply(VertexListRecord& list) override;
    using RecordVisitor::apply;
    const osg::Vec3d& getSum() const { return _sum; }
    int getCount() const { return _count; }

protected:
    osg::Vec3d _sum;
    int _count = 0;
};

/// Finds the nodes whose names are listed, and the vertices and edges named by a
/// face's or light point's name followed by "/V" or "/E" and a number ("p1/V3",
/// "p1/E0"), below loaded external references too.
class SearchByNameVisitor : public RecordVisitor
{
public:
    /// Vertices by their list's record id, then by index.
    struct VertexLess
    {
        bool operator()(const osg::ref_ptr<FltVertex>& a, const osg::ref_ptr<FltVertex>& b) const { return *a < *b; }
    };
    using VertexSet = std::set<osg::ref_ptr<FltVertex>, VertexLess>;
    using EdgeSet = std::set<osg::ref_ptr<FltEdge>, FltEdgeLess>;

    SearchByNameVisitor(const std::set<std::string>& names, const bool& caseSensitive);
    SearchByNameVisitor(const std::string& name, const bool& caseSensitive);
    void apply(Record& record) override;
    void apply(FaceRecord& record) override;
    void apply(LightPointRecord& record) override;
    void apply(IndexedLightPointRecord& record) override;
    using RecordVisitor::apply;

    std::set<Record*> getFoundRecords() const { return _foundRecords; }
    VertexSet getFoundVertices() const { return _foundVertices; }
    EdgeSet getFoundEdges() const { return _foundEdges; }

protected:
    std::string comparable(const std::string& name) const;
    void applyFaceLike(PrimNodeRecord& record);

    std::set<Record*> _foundRecords;
    VertexSet _foundVertices;
    EdgeSet _foundEdges;
    std::set<std::string> _names;
    bool _caseSensitive;
    bool _hasVertexOrEdgeNames = false;
};

/// Sums the normals of the faces it meets (their children are not visited).
class CalculateAverageNormalVisitor : public RecordVisitor
{
public:
    CalculateAverageNormalVisitor() : RecordVisitor(TRAVERSE_ALL, true) {}
    void apply(FaceRecord& face) override;
    using RecordVisitor::apply;
    /// The sum divided by the count, not normalised; callers use the zero vector when
    /// no face was met.
    osg::Vec3d getAverageNormal() const { return _sum / static_cast<double>(_count); }
    const osg::Vec3d& getSum() const { return _sum; }
    int getCount() const { return _count; }

protected:
    osg::Vec3d _sum;
    int _count = 0;
};

/// Collects the names of the primary records of a subtree that is cut or deleted,
/// and frees them in their database's name registry.
class CollectNodeNamesAndResetPolyCountVisitor : public RecordVisitor
{
public:
    CollectNodeNamesAndResetPolyCountVisitor() : RecordVisitor(TRAVERSE_LOCAL, true) {}
    void apply(PrimNodeRecord& record) override;
    using RecordVisitor::apply;
    std::map<osg::ref_ptr<Record>, std::string> getNodeNames() const { return _nodeNames; }

protected:
    std::map<osg::ref_ptr<Record>, std::string> _nodeNames;
};

/// Gives faces and vertices that use packed colours the nearest colour palette
/// indices of those colours.
class ConvertToIndexedColorVisitor : public RecordVisitor
{
public:
    /// The palette (not owned) must outlive the walk.
    explicit ConvertToIndexedColorVisitor(ColorPaletteRecord* palette) : RecordVisitor(TRAVERSE_LOCAL), _palette(palette) {}
    void apply(VertexListRecord& list) override;
    void apply(FaceRecord& face) override;
    using RecordVisitor::apply;

protected:
    uint32_t indexOf(const PackedColor& color);
    ColorPaletteRecord* _palette;
    std::map<PackedColor, uint32_t> _indexCache;
};

/// Gives faces and vertices that use colour palette indices the palette's colours
/// of those indices as packed colours.
class ConvertToRgbColorVisitor : public RecordVisitor
{
public:
    /// The palette (not owned) must outlive the walk.
    explicit ConvertToRgbColorVisitor(ColorPaletteRecord* palette) : RecordVisitor(TRAVERSE_LOCAL), _palette(palette) {}
    void apply(VertexListRecord& list) override;
    void apply(FaceRecord& face) override;
    using RecordVisitor::apply;

protected:
    ColorPaletteRecord* _palette;
};

} // namespace fltapi

#endif
