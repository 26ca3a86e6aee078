// -*- c++ -*-
#ifndef ZELK_DISPLAY_POLYGON_REMOVAL
#define ZELK_DISPLAY_POLYGON_REMOVAL 1

#include <display/FaceDisplayClasses.h>

#include <osg/Drawable>
#include <osg/ref_ptr>

#include <set>
#include <vector>

class DisplayMaps;
class DroppedFaceGeometries;
class ShapeChanges;
class SharedResources;
namespace fltapi {
class Record;
}

/// Taking faces and meshes out of the geometries they share with other faces, and
/// their pairs out of the maps. Each step that empties drawables returns the face
/// geodes that now hold drawables marked for removal, for the caller's sweep.
class PolygonRemoval
{
public:
    using GeodeSet = std::set<osg::ref_ptr<ZelkGeode>>;

    PolygonRemoval(DisplayMaps& maps, SharedResources& resources, ShapeChanges& shapes);

    /// The face's polygon, its subfaces' polygons, their copies, the light points
    /// placed on them and their labels.
    GeodeSet detachFaceDisplay(ZelkPolygon* polygon);
    GeodeSet detachMeshDisplay(osg::Drawable* drawable);
    /// Takes the polygon (and its copies) out of its geometry, filling the gap with
    /// the last polygon that fits; a geometry left without polygons is marked for
    /// removal.
    GeodeSet removePolygon(ZelkPolygon* polygon);
    /// Of `records`, which leave the display for good (or, with `placedToo`, also
    /// those still placed, whose display is to be built again): drops whole every face
    /// geometry whose polygons all go with them, where each of those faces is shown by
    /// its polygon alone (no user data, no subfaces), instead of closing its ranges
    /// one by one; their faces leave the maps. Returns which records it took care of
    /// (empty when none); the emptied face geodes are added to `geodes`. With
    /// `leaving`, the polygons of those faces are added to it instead of leaving the
    /// face table, for a caller that drops many groups to let them go at once
    /// (`FaceAssociation::unassociateAll`) when it is done.
    /// With `keep`, the geometries dropped whole stay as they are, only marked for the
    /// sweep, and are noted in `keep` for the caller to keep or empty
    /// (`keepEmptiedGeodes`).
    std::vector<bool> dropEmptiedGeometries(const std::vector<fltapi::Record*>& records, GeodeSet& geodes,
                                            bool placedToo = false, std::vector<ZelkPolygon*>* leaving = nullptr,
                                            DroppedFaceGeometries* keep = nullptr);
    /// Before the sweep of `geodes` of `parent`: the geodes that every one of their
    /// drawables leaves, each a geometry of `keep`'s pending ones, are kept with them;
    /// the other pending geometries are emptied as a removal empties them.
    void keepEmptiedGeodes(const GeodeSet& geodes, const fltapi::Record* parent, DroppedFaceGeometries& keep);
    /// Moves the polygon's range by `delta`, its vertex and edge associations with it.
    void offsetPolygon(ZelkPolygon* polygon, const int& delta);
    /// Takes the polygons of the faces hidden in place out of their geometries (a
    /// geometry whose polygons are all hidden goes whole), as hiding them would have
    /// done: the update that follows may change what they would show.
    void flushHiddenFaces();

private:
    DisplayMaps& _maps;
    SharedResources& _resources;
    ShapeChanges& _shapes;
};

#endif
