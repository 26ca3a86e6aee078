// -*- c++ -*-
#ifndef FLTAPI_FLTVERTEX
#define FLTAPI_FLTVERTEX 1

#include <osg/Referenced>
#include <osg/Vec2f>
#include <osg/Vec3d>
#include <osg/ref_ptr>

#include <string>

namespace fltapi {
class Record;
class VertexListRecord;
} // namespace fltapi

/// A vertex of the record tree: a position in a vertex list, with a display name
/// ("p12/V3"). Does not keep its list alive: holders drop it when the list goes.
class FltVertex : public osg::Referenced
{
public:
    FltVertex();

    /// Stores both, then `updateName`.
    void set(fltapi::VertexListRecord* record, const int& index);
    /// The owner's name + "/V" + the index (the index only when not negative);
    /// empty without a list or an owner.
    void updateName();

    fltapi::VertexListRecord* getRecord() const { return _record; }
    int getIndex() const { return _index; }
    const std::string& getName() const { return _name; }

    /// A list and 0 <= index < its vertex count.
    bool isValid() const;
    /// The vertex record at the index when it can be reached, else null.
    fltapi::Record* getVertexRecord() const;
    /// (0, 0, 0) when the vertex cannot be reached.
    osg::Vec3d getCoordinate() const;
    /// False (outputs untouched) when the vertex cannot be reached.
    bool getCoordinate(double& x, double& y, double& z) const;
    bool setCoordinate(const osg::Vec3d& c);
    bool setCoordinate(const double& x, const double& y, const double& z);
    /// Layer 0 from a vertex with its own texture coordinate; layers 1 to 7 from the
    /// owning face's coordinates of that layer. False when there is none.
    bool getTextureCoordinate(osg::Vec2f& uv, unsigned layer) const;
    /// Layer 0 into a vertex with its own texture coordinate (other kinds are left
    /// alone); layers 1 to 7 into the owning face's layer, (0, 0) for the other
    /// vertices when the layer has no coordinates yet. Positions beyond the face's
    /// vertices are ignored.
    void setTextureCoordinate(const osg::Vec2f& uv, unsigned layer);

    /// The lists or the indexes differ.
    bool operator!=(const FltVertex& other) const;
    /// By the list's record id, then, within one list object, by index. Without a
    /// list a vertex comes first.
    bool operator<(const FltVertex& other) const;
    /// That order for (list, index) pairs held elsewhere.
    static bool isBefore(const fltapi::VertexListRecord* list, int index, const fltapi::VertexListRecord* otherList,
                         int otherIndex);

protected:
    ~FltVertex() override;

    fltapi::VertexListRecord* _record;
    int _index;
    std::string _name;
};

/// A directed pair of vertices, with a display name ("p12/E3").
class FltEdge : public osg::Referenced
{
public:
    FltEdge();
    /// Holds both, then `updateName`.
    FltEdge(FltVertex* first, FltVertex* second);

    /// Replace one vertex, then `updateName`.
    void setFirst(FltVertex* vertex);
    void setSecond(FltVertex* vertex);
    void setFirstVertex(FltVertex* vertex) { setFirst(vertex); }
    void setSecondVertex(FltVertex* vertex) { setSecond(vertex); }

    FltVertex* getFirst() const { return _first.get(); }
    FltVertex* getSecond() const { return _second.get(); }
    const std::string& getName() const { return _name; }

    /// The owner's name + "/E" + the edge number: the first vertex's index when the
    /// second follows it in the list (or closes it). Unchanged without both vertices.
    void updateName();

    /// Undirected: equal when the vertices match in either order; unequal whenever
    /// a vertex is missing.
    bool operator!=(const FltEdge& other) const;
    /// Directed, lexicographic on (first, second) with the vertex order; a missing
    /// vertex comes first.
    bool operator<(const FltEdge& other) const;

protected:
    ~FltEdge() override;

    osg::ref_ptr<FltVertex> _first;
    osg::ref_ptr<FltVertex> _second;
    std::string _name;
};

/// Orders edges by the identity of the vertex references they join (list record
/// id, then position; first vertex, then second), not by coordinates. An edge
/// that lacks a vertex is neither before nor after any edge.
struct FltEdgeLess
{
    bool operator()(const FltEdge* a, const FltEdge* b) const;
    bool operator()(const osg::ref_ptr<FltEdge>& a, const osg::ref_ptr<FltEdge>& b) const
    {
        return (*this)(a.get(), b.get());
    }
};

#endif
