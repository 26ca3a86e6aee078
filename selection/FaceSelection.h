// -*- c++ -*-
#ifndef ZELK_SELECTION_FACESELECTION
#define ZELK_SELECTION_FACESELECTION 1

#include <selection/RecordSets.h>
#include <selection/Selection.h>

#include <display/FaceDisplayClasses.h>

#include <fltapi/PrimaryRecords.h>

#include <memory>
#include <vector>

/// Polygon mode: selected faces with the display polygons that draw them.
class FaceSelection : public Selection
{
public:
    using Records = RecordIdSet<fltapi::FaceRecord>;
    using Polygons = std::set<osg::ref_ptr<ZelkPolygon>>;
    /// The polygons held, ordered by address: a vector takes a sixth of a set's room.
    using PolygonList = std::vector<osg::ref_ptr<ZelkPolygon>>;

    /// From picked polygons; the records through `sync`.
    FaceSelection(Sync* sync, const Polygons& polygons);
    /// From records; the polygons through `sync`.
    FaceSelection(Sync* sync, const Records& records);
    ~FaceSelection() override;

    const Records& getRecords() const { return *_records; }
    const PolygonList& getPolygons() const { return *_polygons; }

    Selection* clone(Sync* sync) const override;
    void add(const Selection& other) override;
    bool remove(const Selection& other) override;
    void toggle(const Selection& other) override;
    int getNumPrimitives() const override { return static_cast<int>(_records->size()); }
    std::set<std::string> getNames() const override;
    void getBoundingBox(osg::Vec3d& min, osg::Vec3d& max) const override;
    void getDisplayBoundingBox(osg::Vec3d& min, osg::Vec3d& max) const override;
    bool operator==(const Selection& other) const override;
    void markRecords() override { selectionsets::markAll(*_records, true); }
    void unmarkRecords() override { selectionsets::markAll(*_records, false); }
    void update(Sync* sync) override;
    bool containsExternalGeometry() const override { return selectionsets::anyExternal(*_records); }
    void replaceRecord(fltapi::Record* oldRecord, fltapi::Record* newRecord, Sync* sync) override;
    Selection* convert(int mode, Sync* sync) const override;
    int getMode() const override { return POLYGON_MODE; }

protected:
    void buildHighlight(PointTable& points) override;

private:
    /// A copy sharing the records, and the polygons when `withPolygons`.
    FaceSelection(const FaceSelection& other, bool withPolygons);
    void lookUpPolygons(Sync* sync);
    /// The sets for changing, no longer shared with a copy.
    Records& records();

    // Copies (the set's member, the commands' before and after) share the sets
    // until one of them changes: a select all holds a million faces.
    std::shared_ptr<Records> _records;
    std::shared_ptr<const PolygonList> _polygons;
    /// The display the polygons were looked up in (kept current by `update`).
    Sync* _display = nullptr;
};

#endif
