// -*- c++ -*-
#ifndef ZELK_SELECTION_FACESELECTION
#define ZELK_SELECTION_FACESELECTION 1

#include <selection/NodeSelections.h>

#include <display/FaceDisplayClasses.h>

#include <fltapi/PrimaryRecords.h>

/// Polygon mode: selected faces with the display polygons that draw them.
class FaceSelection : public NodeSelection<FaceSelection, fltapi::FaceRecord, ZelkPolygon>
{
public:
    using Polygons = Nodes;
    using NodeSelection::NodeSelection;
    static constexpr int MODE = POLYGON_MODE;
    static Records lookUpRecords(Sync* sync, const Polygons& polygons);
    static Polygons lookUpNodes(Sync* sync, const Records& records);
    /// `lookUpNodes` with the faces looked up in parts of `grain` faces or more in
    /// parallel (the table is only read): a million faces are a cache miss each for
    /// their slot and polygon, which one thread waits out one after another. The
    /// parts' polygons join in record order before they are sorted, as one walk's.
    static Polygons lookUpNodesInParts(Sync* sync, const Records& records, size_t grain);

    const Polygons& getPolygons() const { return *_nodes; }
    void getDisplayBoundingBox(osg::Vec3d& min, osg::Vec3d& max) const override;
    bool drawsDisplayArrays() const override { return true; }
    /// Whether the polygons held are what a look-up through `sync` finds now but for
    /// faces hidden since, one for each face, and the highlight was built from them:
    /// no shape changed since they were looked up.
    bool holdsCurrentPolygons(Sync* sync) const;
    /// Once the display the polygons were looked up in is back as it was then (the
    /// same polygons in the same geometries, arrays and places): they count as looked
    /// up, and the highlight as built, now. False, nothing changed, when one of them
    /// is hidden (a look-up would not find it).
    bool notePolygonsCurrent(Sync* sync);
    /// To vertices from the polygons held while they are current; else as every kind.
    Selection* convert(int mode, Sync* sync) const override;

protected:
    void buildHighlight(PointTable& points) override;
};

#endif
