// -*- c++ -*-
#ifndef ZELK_DISPLAY_UPDATE_STEPS
#define ZELK_DISPLAY_UPDATE_STEPS 1

#include <display/DisplaySync.h>
#include <display/ModUserData.h>
#include <display/PolygonRemoval.h>

#include <osg/Geometry>
#include <osg/ref_ptr>

#include <set>
#include <vector>

class TranslateVisitor;

/// The steps of the synchroniser's updates: finding and taking out a record's
/// display, translating it again in place, the whole build's walk, the LOD and
/// visibility passes, the refresh that ends an update, and the checks and writes of
/// the position passes. The synchroniser's own calls are made of them.
class UpdateSteps
{
public:
    using LodRecordSet = LodState::LodSet;
    using RecordGroup = Sync::RecordGroup;
    /// The display object of a record as the update operations find it.
    struct Display;
    enum TreeRefresh
    {
        TREE_NONE,
        TREE_STATES,
        TREE_REBUILD
    };

    UpdateSteps(Sync& sync, DisplayMaps& maps, SharedResources& resources, ShapeChanges& shapes);
    UpdateSteps(const UpdateSteps&) = delete;
    UpdateSteps& operator=(const UpdateSteps&) = delete;

    /// Taking faces and meshes out of the geometries they share.
    PolygonRemoval& removal() { return _removal; }

    /// The start of a walk that builds the whole display anew: everything shown goes,
    /// and the tables get room for `expectedFaces` faces.
    void startWholeWalk(TranslateVisitor& visitor, size_t expectedFaces);
    /// Sizes the face table and the polygons' room for `expectedFaces`, and has the
    /// walk's faces wait for their values (see `startWholeWalk`).
    void makeRoomForFaces(TranslateVisitor& visitor, size_t expectedFaces);
    /// The end of that walk: the waiting faces written, what went swept and purged.
    void endWholeWalk(TranslateVisitor& visitor);
    /// The worker of `updateRecord(s)`: sets the flags when the translation met an
    /// LOD or a switch (never clears them) and adds the LODs it met.
    void updateRecordNodes(fltapi::Record* record, const bool& replace, const bool& resetState, bool& lodFound,
                           bool& switchFound, LodRecordSet& lodRecords);
    /// Collects the distinct LOD states of the whole tree again, `records` (the LODs
    /// the translation met) making the show-all state, and applies the current one.
    void rebuildLodStates(const std::set<osg::ref_ptr<fltapi::LodRecord>>& records);
    /// Takes a deleted LOD out of every state (a state left with none goes) and out
    /// of the maps.
    void removeLodRecord(fltapi::LodRecord* lod);
    /// The worker of both `removeRecordGroups`.
    void removeGroups(const std::vector<RecordGroup>& groups, bool attach, bool resetState,
                      DroppedFaceGeometries* keep);
    /// Whether the kept ranges are still where, and as, they were kept: the display
    /// not changed otherwise since, nor shown shrunk or with vertex numbers.
    bool keptPositionsHold(const KeptFacePositions& kept) const;
    /// The workers of `updateVertexPositions`, over the faces found below its records:
    /// the check of their polygons (false when one does not fit), which only reads, and
    /// the writing of the checked faces.
    bool checkFacePositions(CheckedFacePositions::State& state) const;
    void writeCheckedFacePositions(CheckedFacePositions::State& state, bool updateTree, const GivenFaceNormals* given);
    /// After positions and normals were written into `geometries` (each at least once):
    /// their arrays and drawn state dirtied once each, and the update finished. With
    /// `normalsAlone` (the positions written are those shown), only the normals: the
    /// positions, their bounds and what is drawn from them stay.
    void refreshRewrittenGeometries(std::vector<osg::Geometry*>& geometries, bool updateTree,
                                    bool normalsAlone = false);
    /// Whether positions can be rewritten where they are: a display built, its polygons
    /// neither shrunk nor labelled with vertex numbers.
    bool positionsRewritable() const;
    /// Begins a face position pass as a rewrite begins, once; false when it is refused.
    bool beginFacePositions(FacePositionPass::State& state);
    /// Whether a pass that writes faces' positions may begin, the hidden faces then
    /// settled first; the beginning shared by the walk's pass and the parted one.
    bool readyForFacePositions();
    void writeFacePositionsOf(FacePositionPass& pass, fltapi::FaceRecord* face, const StoredFaceVertices* stored);
    void clearAssociations();
    Display findDisplay(fltapi::Record* record) const;
    /// Takes a record's display out of the graph and its associations out of the maps;
    /// the emptied face geodes are added to `geodes`.
    void takeOutDisplay(fltapi::Record* record, const Display& display, std::set<osg::ref_ptr<ZelkGeode>>& geodes);
    /// Builds the display of a record that has a place below `parent`, through every
    /// reference of `parent` when that is an instance definition.
    void translateInPlace(fltapi::Record* record, fltapi::Record* parent, TranslateVisitor& visitor);
    /// While polygons are shown shrunk, shrinks the record's new display to match.
    void shrinkDisplay(fltapi::Record* record);
    /// Whether `updateRecords` may replace the display of `record` together with
    /// other faces: a face shown at its own place below a plain parent, while no
    /// display option (shrinking, vertex numbers) adds to what a face shows.
    bool isReplacedWithOtherFaces(const fltapi::Record* record) const;
    /// Replaces the display of the faces (each accepted by `isReplacedWithOtherFaces`)
    /// as `updateRecordNodes` does one by one: all are taken out first, geometries
    /// that every polygon leaves go whole, then the faces of each parent are built
    /// again in their order with one translation, sharing its state and geometries.
    void replaceFaces(const std::vector<fltapi::Record*>& faces, bool& lodFound, bool& switchFound,
                      LodRecordSet& lodRecords);
    /// The LOD or visibility pass after translations that met LODs or switches.
    void updateDerivedState(bool lodFound, bool switchFound, const LodRecordSet& lodRecords);
    /// The refresh after an update: hierarchy view (rebuilt or its states refreshed,
    /// or left alone), viewports, texture layers, expired textures. Counts a change
    /// of shapes unless `shapesKept` (the update hid, showed or restyled in place).
    void finishUpdate(int treeRefresh, bool shapesKept = false);

private:
    Sync& _sync;
    PolygonRemoval _removal;
};

#endif
