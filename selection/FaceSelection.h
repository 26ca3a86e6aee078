// -*- c++ -*-
#ifndef ZELK_SELECTION_FACESELECTION
#define ZELK_SELECTION_FACESELECTION 1

#include <selection/RecordSets.h>
#include <selection/Selection.h>

#include <display/FaceDisplayClasses.h>

#include <fltapi/PrimaryRecords.h>

/// Polygon mode: selected faces with the display polygons that draw them.
class FaceSelection : public Selection
{
public:
    using Records = RecordIdSet<fltapi::FaceRecord>;
    using Polygons = std::set<osg::ref_ptr<ZelkPolygon>>;

    /// From picked polygons; the records through `sync`.
    FaceSelection(Sync* sync, const Polygons& polygons);
    /// From records; the polygons through `sync`.
    FaceSelection(Sync* sync, const Records& records);
    ~FaceSelection() override;

    const Records& getRecords() const { return _records; }
    const Polygons& getPolygons() const { return _polygons; }

    Selection* clone(Sync* sync) const override;
    void add(const Selection& other) override;
    bool remove(const Selection& other) override;
    void toggle(const Selection& other) override;
    int getNumPrimitives() const override { return static_cast<int>(_records.size()); }
    std::set<std::string> getNames() const override;
    void getBoundingBox(osg::Vec3d& min, osg::Vec3d& max) const override;
    void getDisplayBoundingBox(osg::Vec3d& min, osg::Vec3d& max) const override;
    bool operator==(const Selection& other) const override;
    void markRecords() override { selectionsets::markAll(_records, true); }
    void unmarkRecords() override { selectionsets::markAll(_records, false); }
    void update(Sync* sync) override;
    bool containsExternalGeometry() const override { return selectionsets::anyExternal(_records); }
    void replaceRecord(fltapi::Record* oldRecord, fltapi::Record* newRecord, Sync* sync) override;
    Selection* convert(int mode, Sync* sync) const override;
    int getMode() const override { return POLYGON_MODE; }

protected:
    void buildHighlight(PointTable& points) override;

private:
    void lookUpPolygons(Sync* sync);

    Records _records;
    Polygons _polygons;
};

#endif
