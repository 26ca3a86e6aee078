// Per-record display state and the LOD states of a tree.

#include <support/TestHooks.h>
#include "DisplayTestSupport.h"
#include <support/TestSupport.h>

#include <display/DisplayHooks.h>
#include <display/ModUserData.h>

#include <fltapi/LodSwitchDofRecords.h>

#include <osg/Geode>
#include <osg/Geometry>
#include <osg/LOD>
#include <osgDB/WriteFile>

#include <gtest/gtest.h>

using namespace displaytest;

// OpenSceneGraph 3.6's OpenFlight writer loses a few objects of its own on every export.
extern "C" const char* __lsan_default_suppressions()
{
    return "leak:flt::FltExportVisitor::FltExportVisitor\nleak:flt::VertexPaletteManager::add\n";
}

namespace {

/// Two viewports (bits 1 and 2) of the current document, whose synchroniser is `sync`.
class TwoViewports : public zelktest::TestDisplayHooks
{
public:
    explicit TwoViewports(Sync* s) : sync(s) { installDisplayHooks(this); }
    ~TwoViewports() override { zelktest::installTestDisplayHooks(); }
    Sync* currentSync() const override { return sync; }
    std::vector<Viewport*> currentViewports() const override { return {first, second}; }
    unsigned viewportBit(const Viewport* viewport) const override
    {
        return viewport == first ? 1u : viewport == second ? 2u : 0u;
    }
    Sync* sync;
    // Viewports are only keys here; the display never looks into them.
    Viewport* first = reinterpret_cast<Viewport*>(0x1000);
    Viewport* second = reinterpret_cast<Viewport*>(0x2000);
};

fltapi::LodRecord* lod(Builder& db, fltapi::PrimNodeRecord* parent, double in, double out)
{
    auto* record = db.add<fltapi::LodRecord>(parent, 73);
    record->setSwitchInDistance(in);
    record->setSwitchOutDistance(out);
    return record;
}

std::vector<std::pair<double, double>> ranges(const std::vector<LodState>& states)
{
    std::vector<std::pair<double, double>> out;
    for (const LodState& s : states) out.emplace_back(s.getNearDistance(), s.getFarDistance());
    return out;
}

} // namespace

TEST(ModUserData, ShowingHidingAndViewportVisibility)
{
    Builder db;
    auto* group = db.add<fltapi::GroupRecord>(db.header, 2);
    fltapi::FaceRecord* face = db.face(group, {{0, 0, 0}, {1, 0, 0}, {1, 1, 0}});
    fltapi::FaceRecord* subface = db.face(face, {{0, 0, 0}, {1, 0, 0}, {1, 1, 0}});
    Document document(db.file.get());
    document.build();
    TwoViewports hooks(&document.sync);

    ModUserData fresh(group);
    EXPECT_TRUE(fresh.isVisibleIn(hooks.first));
    EXPECT_TRUE(fresh.isLodVisible());
    EXPECT_EQ(fresh.getNodeMask(), 0xFFFFFFFFu);

    ModUserData* data = ModUserData::get(group);
    data->setShown(false, &document.sync);
    EXPECT_FALSE(data->isVisibleIn(hooks.first));
    EXPECT_FALSE(data->isVisibleIn(hooks.second));
    EXPECT_EQ(data->getNodeMask() & 3u, 0u);
    EXPECT_EQ(document.sync.getGroupNode(group)->getNodeMask() & 3u, 0u);
    // Showing in one viewport does not show a hidden record.
    data->setViewportVisible(true, hooks.first, &document.sync);
    EXPECT_FALSE(data->isVisibleIn(hooks.first));
    data->setShown(true, &document.sync);
    EXPECT_EQ(data->getNodeMask() & 3u, 3u);
    // Without a viewport or synchroniser nothing changes.
    data->setViewportVisible(false, nullptr, &document.sync);
    data->setViewportVisible(false, hooks.first, nullptr);
    EXPECT_TRUE(data->isVisibleIn(hooks.first));

    // A face passes its visibility to its subfaces, which get display state for it.
    ModUserData* faceData = ModUserData::get(face);
    faceData->setViewportVisible(false, hooks.second, &document.sync);
    ASSERT_TRUE(ModUserData::find(subface));
    EXPECT_FALSE(ModUserData::find(subface)->isVisibleIn(hooks.second));
    EXPECT_EQ(document.sync.getFaceNode(face)->getMask() & 3u, 1u);
    EXPECT_EQ(document.sync.getFaceNode(subface)->getMask() & 3u, 1u);

    // LOD visibility hides in every viewport, keeping the viewport entries.
    data->setLodVisible(false, &document.sync, false);
    EXPECT_FALSE(data->isViewportVisible(hooks.first));
    EXPECT_TRUE(data->isVisibleIn(hooks.first));
    EXPECT_EQ(data->getNodeMask() & 3u, 0u);
}

TEST(LodStates, EventsAndStatesOfSiblingAndNestedLods)
{
    {
        Builder db;
        lod(db, db.header, 100, 0);
        lod(db, db.header, 500, 100);
        CreateLodStatesVisitor visitor;
        db.header->accept(visitor);
        std::vector<std::pair<bool, double>> events;
        for (const auto& e : visitor.getEvents()) events.emplace_back(e.starts, e.distance);
        EXPECT_EQ(events, (std::vector<std::pair<bool, double>>{{true, 0}, {false, 100}, {true, 100}, {false, 500}}));
        Document document(db.file.get());
        document.build();
        const auto& states = document.sync.lodStates().getLodStates();
        EXPECT_EQ(ranges(states), (std::vector<std::pair<double, double>>{{0, 100}, {100, 500}}));
        ASSERT_EQ(states.size(), 2u);
        EXPECT_EQ(states[0].getVisibleRecords().size(), 1u);
        EXPECT_EQ(states[0].getHiddenRecords().size(), 1u);
    }
    {
        // A nested LOD is clipped to its parent's range and merges with its events.
        Builder db;
        fltapi::LodRecord* parent = lod(db, db.header, 200, 50);
        lod(db, parent, 1000, 0);
        CreateLodStatesVisitor visitor;
        db.header->accept(visitor);
        const auto events = visitor.getEvents();
        ASSERT_EQ(events.size(), 2u);
        EXPECT_EQ(events.begin()->distance, 50);
        EXPECT_EQ(events.begin()->records.size(), 2u);
        EXPECT_EQ(events.rbegin()->distance, 200);
    }
    {
        // A LOD whose range is not wider than the tolerance adds nothing, but the
        // LODs below it are still visited, within its clipped range.
        Builder db;
        fltapi::LodRecord* narrow = lod(db, db.header, 10, 10);
        lod(db, narrow, 100, 0);
        CreateLodStatesVisitor visitor;
        db.header->accept(visitor);
        EXPECT_TRUE(visitor.getEvents().empty());
        EXPECT_EQ(visitor.getLodRecords().size(), 2u);
    }
}

TEST(LodStates, ApplyingAStateHidesTheOtherLodsSubtrees)
{
    Builder db;
    fltapi::LodRecord* nearLod = lod(db, db.header, 100, 0);
    fltapi::LodRecord* farLod = lod(db, db.header, 500, 100);
    auto* nearGroup = db.add<fltapi::GroupRecord>(nearLod, 2);
    auto* farGroup = db.add<fltapi::GroupRecord>(farLod, 2);
    Document document(db.file.get());
    document.build();
    TwoViewports hooks(&document.sync);
    for (auto* r : {nearLod, farLod, static_cast<fltapi::LodRecord*>(nullptr)})
        if (r) ModUserData::get(r)->setViewportVisible(true, hooks.first, &document.sync);
    ASSERT_EQ(document.sync.lodStates().getLodStates().size(), 2u);
    LodState state = document.sync.lodStates().getLodStates()[0];
    state.apply();
    EXPECT_TRUE(ModUserData::find(nearGroup)->isLodVisible());
    EXPECT_FALSE(ModUserData::find(farGroup)->isLodVisible());
    EXPECT_FALSE(ModUserData::find(farLod)->isLodVisible());
    state.remove(farLod);
    state.remove(farLod); // in neither set: unchanged
    EXPECT_TRUE(state.getHiddenRecords().empty());
    EXPECT_EQ(state.getVisibleRecords().size(), 1u);
}

namespace {

/// A face below a group below `parent`, to see what an LOD state does to the display.
fltapi::FaceRecord* content(Builder& db, fltapi::PrimNodeRecord* parent)
{
    return db.face(db.add<fltapi::GroupRecord>(parent, 2), {{0, 0, 0}, {1, 0, 0}, {1, 1, 0}});
}

} // namespace

TEST(LodSwitching, SteppingThroughTheStatesOfNestedLods)
{
    // Near: A [0, 100]; far: B [100, 500], holding C [100, 300] and D [300, 1000],
    // which B's range clips to [300, 500].
    Builder db;
    fltapi::LodRecord* a = lod(db, db.header, 100, 0);
    fltapi::LodRecord* b = lod(db, db.header, 500, 100);
    fltapi::LodRecord* c = lod(db, b, 300, 100);
    fltapi::LodRecord* d = lod(db, b, 1000, 300);
    fltapi::FaceRecord* faceA = content(db, a);
    fltapi::FaceRecord* faceC = content(db, c);
    fltapi::FaceRecord* faceD = content(db, d);
    Document document(db.file.get());
    TwoViewports hooks(&document.sync);
    document.build();
    Sync& sync = document.sync;
    ASSERT_EQ(sync.getLodStateCount(), 3u);
    EXPECT_EQ(ranges(sync.lodStates().getLodStates()), (std::vector<std::pair<double, double>>{{0, 100}, {100, 300}, {300, 500}}));
    EXPECT_EQ(sync.getLodStateIndex(), 0u);

    // Viewport bits of each LOD's node and of the faces below them, per state.
    const auto masks = [&]() {
        std::vector<unsigned> out;
        for (fltapi::LodRecord* r : {a, b, c, d}) out.push_back(sync.maps().lods().getNode(r)->getNodeMask() & 3u);
        for (fltapi::FaceRecord* f : {faceA, faceC, faceD}) out.push_back(sync.getFaceNode(f)->getMask() & 3u);
        return out;
    };
    EXPECT_EQ(masks(), (std::vector<unsigned>{3, 0, 0, 0, 3, 0, 0}));
    struct Step
    {
        unsigned index;
        std::vector<unsigned> masks;
    };
    for (const Step& step : {Step{1, {0, 3, 3, 0, 0, 3, 0}}, Step{2, {0, 3, 0, 3, 0, 0, 3}}, Step{0, {3, 0, 0, 0, 3, 0, 0}}})
    {
        sync.setLodStateIndex(step.index);
        sync.applyCurrentLodState();
        EXPECT_EQ(masks(), step.masks) << "state " << step.index;
    }
    // A record hidden in one viewport stays hidden there whatever the state.
    sync.setLodStateIndex(1);
    sync.applyCurrentLodState();
    ModUserData::get(faceC)->setViewportVisible(false, hooks.second, &sync);
    sync.applyCurrentLodState();
    EXPECT_EQ(sync.getFaceNode(faceC)->getMask() & 3u, 1u);

    // Show All: every LOD met by the build, nothing hidden.
    sync.applyLodState();
    EXPECT_EQ(sync.lodStates().getWorkingLodState().getVisibleRecords().size(), 4u);
    EXPECT_TRUE(sync.lodStates().getWorkingLodState().getHiddenRecords().empty());
    for (fltapi::LodRecord* r : {a, b, c, d}) EXPECT_EQ(sync.maps().lods().getNode(r)->getNodeMask() & 3u, 3u);
    EXPECT_EQ(sync.getFaceNode(faceA)->getMask() & 3u, 3u);

    // An index past the end does nothing, and the next rebuild takes the last state.
    sync.setLodStateIndex(7);
    sync.applyCurrentLodState();
    EXPECT_EQ(sync.maps().lods().getNode(a)->getNodeMask() & 3u, 3u);
    sync.steps().rebuildLodStates({a, b, c, d});
    EXPECT_EQ(sync.getLodStateIndex(), 2u);
    EXPECT_EQ(sync.maps().lods().getNode(d)->getNodeMask() & 3u, 3u);
    EXPECT_EQ(sync.maps().lods().getNode(a)->getNodeMask() & 3u, 0u);
}

TEST(LodSwitching, RemovingLodsFromTheStates)
{
    Builder db;
    fltapi::LodRecord* nearLod = lod(db, db.header, 100, 0);
    fltapi::LodRecord* farLod = lod(db, db.header, 500, 100);
    fltapi::LodRecord* alsoFar = lod(db, db.header, 500, 100);
    Document document(db.file.get());
    document.build();
    Sync& sync = document.sync;
    ASSERT_EQ(sync.getLodStateCount(), 2u);

    // One of two LODs of a state: the state stays, without it anywhere.
    sync.remove(alsoFar);
    ASSERT_EQ(sync.getLodStateCount(), 2u);
    for (const LodState& state : sync.lodStates().getLodStates())
    {
        EXPECT_FALSE(state.getVisibleRecords().count(alsoFar));
        EXPECT_FALSE(state.getHiddenRecords().count(alsoFar));
    }
    EXPECT_FALSE(sync.lodStates().getWorkingLodState().getVisibleRecords().count(alsoFar));
    EXPECT_EQ(sync.maps().lods().getNode(alsoFar), nullptr);

    // The only LOD of a state: the state goes, though the other state still hides it.
    sync.remove(nearLod);
    ASSERT_EQ(sync.getLodStateCount(), 1u);
    EXPECT_EQ(sync.lodStates().getLodStates()[0].getVisibleRecords(), LodState::LodSet{farLod});
    EXPECT_TRUE(sync.lodStates().getLodStates()[0].getHiddenRecords().empty());
    EXPECT_EQ(sync.maps().lods().getNode(nearLod), nullptr);
    EXPECT_TRUE(sync.maps().lods().getNode(farLod));

    // A full rebuild of a tree without LODs leaves no state behind.
    for (fltapi::LodRecord* r : {nearLod, farLod, alsoFar}) db.header->removeChild(r);
    sync.updateRecord(db.header, true, true);
    EXPECT_EQ(sync.getLodStateCount(), 0u);
    EXPECT_TRUE(sync.lodStates().getWorkingLodState().getVisibleRecords().empty());
}

namespace {

osg::ref_ptr<osg::Geode> triangle(float x)
{
    osg::ref_ptr<osg::Geometry> geometry = new osg::Geometry;
    osg::ref_ptr<osg::Vec3Array> corners = new osg::Vec3Array;
    corners->push_back(osg::Vec3(x, 0, 0));
    corners->push_back(osg::Vec3(x + 1, 0, 0));
    corners->push_back(osg::Vec3(x + 1, 1, 0));
    geometry->setVertexArray(corners.get());
    geometry->addPrimitiveSet(new osg::DrawArrays(GL_TRIANGLES, 0, 3));
    osg::ref_ptr<osg::Geode> geode = new osg::Geode;
    geode->addDrawable(geometry.get());
    return geode;
}

/// Every LOD record below `record`, in file order.
void collectLods(fltapi::Record& record, std::vector<fltapi::LodRecord*>& out)
{
    if (auto* lod = dynamic_cast<fltapi::LodRecord*>(&record)) out.push_back(lod);
    if (fltapi::PrimNodeRecord* node = record.asPrimNode())
        for (unsigned i = 0; i < node->getNumPrimaryChildren(); ++i)
            collectLods(*node->getPrimaryChild(static_cast<int>(i)), out);
}

} // namespace

TEST(LodSwitching, NestedLodsOfAFileWrittenByOpenSceneGraph)
{
    // Near: A [0, 100]; far: B [100, 500], holding C [100, 300] and D [300, 1000].
    osg::ref_ptr<osg::LOD> inner = new osg::LOD;
    inner->addChild(triangle(2).get(), 100, 300);
    inner->addChild(triangle(3).get(), 300, 1000);
    osg::ref_ptr<osg::Group> far = new osg::Group;
    far->addChild(inner.get());
    osg::ref_ptr<osg::LOD> outer = new osg::LOD;
    outer->addChild(triangle(0).get(), 0, 100);
    outer->addChild(far.get(), 100, 500);
    zelktest::TempDir temp;
    const std::string path = temp.file("lods.flt");
    ASSERT_TRUE(osgDB::writeNodeFile(*outer, path));

    OpenedDocument opened(path);
    ASSERT_TRUE(opened.ok);
    Sync& sync = opened.document->sync;
    TwoViewports hooks(&sync);
    std::vector<fltapi::LodRecord*> lods;
    collectLods(*opened.db->getHeader(), lods);
    ASSERT_EQ(lods.size(), 4u);
    sync.steps().rebuildLodStates({lods.begin(), lods.end()});
    ASSERT_EQ(sync.getLodStateCount(), 3u);
    EXPECT_EQ(ranges(sync.lodStates().getLodStates()), (std::vector<std::pair<double, double>>{{0, 100}, {100, 300}, {300, 500}}));
    struct Step
    {
        unsigned index;
        std::vector<unsigned> masks;
    };
    for (const Step& step : {Step{0, {3, 0, 0, 0}}, Step{1, {0, 3, 3, 0}}, Step{2, {0, 3, 0, 3}}})
    {
        sync.setLodStateIndex(step.index);
        sync.applyCurrentLodState();
        std::vector<unsigned> masks;
        for (fltapi::LodRecord* r : lods) masks.push_back(sync.maps().lods().getNode(r)->getNodeMask() & 3u);
        EXPECT_EQ(masks, step.masks) << "state " << step.index;
    }

    // Deleting the only LOD of the nearest state takes that state away.
    sync.remove(lods[0]);
    EXPECT_EQ(ranges(sync.lodStates().getLodStates()), (std::vector<std::pair<double, double>>{{100, 300}, {300, 500}}));
}
