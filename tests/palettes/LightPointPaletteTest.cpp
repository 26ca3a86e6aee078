// The light point palette over databases: new entries and where they go, renumbering,
// removing, entries no light point uses, sequence states, the ".rlp" file (with
// continuation records and damaged files) and undo byte for byte.
#include "RecordPaletteTestSupport.h"

#include <palettes/LightPointPalette.h>
#include <palettes/LightPointPaletteUi.h>

#include <fltapi/LightPointRecords.h>
#include <fltapi/MorePaletteRecords.h>

#include <support/TestSupport.h>

#include <FL/Fl_Choice.H>

#include <gtest/gtest.h>

#include <fcntl.h>
#include <functional>
#include <unistd.h>

using namespace fltapi;

// With a display at hand the palette's window measures its lists with the display's
// fonts; Xft and fontconfig keep those for the life of the process.
extern "C" const char* __lsan_default_suppressions() { return "leak:libfontconfig.so\nleak:libXft.so\n"; }

namespace {

const int APPEARANCE = Palette::KIND_LIGHT_POINT_APPEARANCE;
const int ANIMATION = Palette::KIND_LIGHT_POINT_ANIMATION;

class LightPointModel : public RecordPaletteModel
{
public:
    using RecordPaletteModel::RecordPaletteModel;
    int getCurrentLightPointAppearanceIndex() const override { return appearance; }
    int getCurrentLightPointAnimationIndex() const override { return animation; }
    void setCurrentLightPointAppearanceIndex(int index, bool) override { appearance = index; }
    void setCurrentLightPointAnimationIndex(int index, bool) override { animation = index; }
    void updateRecord(Record*) override { ++resyncs; }

    int appearance = 0;
    int animation = -1;
    int resyncs = 0;
};

/// An appearance of `index` named "appearance<index>" with a field or two set, after
/// the header's last appearance (or its colour palette).
LightPointAppearancePaletteRecord* addAppearance(FltFile* db, int index)
{
    osg::ref_ptr<LightPointAppearancePaletteRecord> a =
        static_cast<LightPointAppearancePaletteRecord*>(db->createRecord(LightPointAppearancePaletteRecord::OPCODE));
    a->setIndex(index);
    a->setName("appearance" + std::to_string(index));
    a->setIntensity(0.5f + index);
    a->setBackColor(3 * 128 + 64);
    HeaderRecord* header = db->getHeader();
    Record* after = header->getLastChildWithOpcode(LightPointAppearancePaletteRecord::OPCODE);
    if (!after) after = header->getFirstChildWithOpcode(ColorPaletteRecord::OPCODE);
    header->insertChildAfter(a.get(), after);
    db->resetLightPointPalettes();
    return a.get();
}

/// An animation of `index` with `states` sequence states, after the header's last
/// light point palette record.
LightPointAnimationPaletteRecord* addAnimation(FltFile* db, int index, int states)
{
    osg::ref_ptr<LightPointAnimationPaletteRecord> n =
        static_cast<LightPointAnimationPaletteRecord*>(db->createRecord(LightPointAnimationPaletteRecord::OPCODE));
    n->setIndex(index);
    n->setName("animation" + std::to_string(index));
    n->setMorseCodeString("SOS");
    n->resizeSequences(states, -1);
    for (int i = 0; i < states; ++i)
    {
        n->setSequenceState(i, i % 3);
        n->setSequenceDuration(i, 0.25f * i);
        n->setSequenceColor(i, i);
    }
    HeaderRecord* header = db->getHeader();
    Record* after = header->getLastChildWithOpcode(LightPointAnimationPaletteRecord::OPCODE);
    if (!after) after = header->getLastChildWithOpcode(LightPointAppearancePaletteRecord::OPCODE);
    if (!after) after = header->getFirstChildWithOpcode(ColorPaletteRecord::OPCODE);
    header->insertChildAfter(n.get(), after);
    db->resetLightPointPalettes();
    return n.get();
}

/// An indexed light point under `parent` that uses appearance `a` and animation `n`.
IndexedLightPointRecord* addIndexedLightPoint(FltFile* db, PrimNodeRecord* parent, int a, int n)
{
    osg::ref_ptr<IndexedLightPointRecord> lp =
        static_cast<IndexedLightPointRecord*>(db->createRecord(IndexedLightPointRecord::OPCODE));
    lp->setAppearanceIndex(a);
    lp->setAnimationIndex(n);
    parent->addChild(lp.get(), true);
    return lp.get();
}

/// A new database without the default appearance that new databases carry.
osg::ref_ptr<FltFile> bareDatabase(const std::string& fileName = "untitled.flt")
{
    osg::ref_ptr<FltFile> db = newDatabase(fileName);
    HeaderRecord* header = db->getHeader();
    header->removeChildRefs(header->getChildrenWithOpcodes({LightPointAppearancePaletteRecord::OPCODE,
                                                             LightPointAnimationPaletteRecord::OPCODE}));
    db->resetLightPointPalettes();
    return db;
}

std::vector<int> appearanceIndexes(FltFile* db) { return indexesOf<LightPointAppearancePaletteRecord>(db); }
std::vector<int> animationIndexes(FltFile* db) { return indexesOf<LightPointAnimationPaletteRecord>(db); }

/// Appearances 0, 2 and 5, animations 1 (two states) and 4 (none); an indexed light
/// point uses appearance 2 and animation 4.
struct LightPointFixture
{
    osg::ref_ptr<FltFile> db = bareDatabase("/models/lp.flt");
    LightPointModel model{db.get()};

    LightPointFixture()
    {
        for (int i : {0, 2, 5}) addAppearance(db.get(), i);
        addAnimation(db.get(), 1, 2);
        addAnimation(db.get(), 4, 0);
        osg::ref_ptr<PrimNodeRecord> group = static_cast<PrimNodeRecord*>(db->createRecord(2));
        db->getHeader()->addChild(group.get(), true);
        addIndexedLightPoint(db.get(), group.get(), 2, 4);
    }
};

/// The bytes of an animation of `states` states as a file holds its records.
std::string savedAnimation(int states)
{
    osg::ref_ptr<FltFile> db = bareDatabase();
    LightPointModel model(db.get());
    addAnimation(db.get(), 0, states);
    LightPointPalette palette(&model);
    zelktest::TempDir tmp;
    EXPECT_TRUE(palette.save(tmp.file("a.rlp"), false));
    return readFileBytes(tmp.file("a.rlp"));
}

} // namespace

TEST(LightPointPalette, StartsWithTheDatabasesEntriesAndItsOwnCurrentEntries)
{
    LightPointFixture f;
    f.model.appearance = 5;
    f.model.animation = 1;
    LightPointPalette palette(&f.model);
    EXPECT_EQ(palette.getCurrentAppearance(), 0);
    EXPECT_EQ(palette.getCurrentAnimation(), -1);
    EXPECT_EQ(palette.getFirstAppearanceIndex(), 0);
    EXPECT_EQ(palette.getMaxAppearanceIndex(), 5);
    EXPECT_EQ(palette.getFirstAnimationIndex(), 1);
    EXPECT_EQ(palette.getMaxAnimationIndex(), 4);
    EXPECT_EQ(palette.getNumSequenceStates(1), 2);
    EXPECT_EQ(palette.getNumSequenceStates(3), 0);
    EXPECT_EQ(palette.getCurrentIndex(APPEARANCE), 5);
    EXPECT_EQ(palette.getCurrentIndex(ANIMATION), 1);
    EXPECT_EQ(palette.getCurrentIndex(Palette::KIND_TEXTURE_MAPPING), -1);
    palette.setCurrentIndex(2, Palette::KIND_TEXTURE_MAPPING);
    EXPECT_EQ(f.model.appearance, 5);

    // setCurrentIndex sets both the document's and the palette's current entry.
    palette.setCurrentIndex(2, APPEARANCE);
    EXPECT_EQ(f.model.appearance, 2);
    EXPECT_EQ(palette.getCurrentAppearance(), 2);
    EXPECT_FALSE(palette.setCurrentAppearance(3));
    EXPECT_EQ(palette.getCurrentAppearance(), 2);
    EXPECT_TRUE(palette.setCurrentAppearance(-1));
    EXPECT_FALSE(palette.getUi()->areEntryItemsActive());
    EXPECT_TRUE(palette.setCurrentAppearance(0));
    EXPECT_TRUE(palette.getUi()->areEntryItemsActive());

    LightPointPalette without(nullptr);
    EXPECT_EQ(without.getCurrentIndex(APPEARANCE), -1);
    EXPECT_EQ(without.newEntry(APPEARANCE), -1);
    EXPECT_FALSE(without.open("/x.rlp", true, true));
    EXPECT_FALSE(without.save("/x.rlp", false));
}

TEST(LightPointPalette, NewEntriesTakeTheNextIndexAndTheirPlace)
{
    osg::ref_ptr<FltFile> db = bareDatabase();
    LightPointModel model(db.get());
    LightPointPalette palette(&model);
    HeaderRecord* header = db->getHeader();
    const int colors = childPosition(db.get(), header->getFirstChildWithOpcode(ColorPaletteRecord::OPCODE));
    ASSERT_GE(colors, 0);

    EXPECT_EQ(palette.newEntry(APPEARANCE), 0);
    EXPECT_EQ(childPosition(db.get(), palette.getAppearance(0)), colors + 1);
    EXPECT_EQ(palette.getCurrentAppearance(), 0);
    ASSERT_TRUE(palette.changeIndex(0, 5, false, APPEARANCE));
    EXPECT_EQ(palette.newEntry(APPEARANCE), 6);
    // The first animation follows the appearance of the largest index.
    EXPECT_EQ(palette.newEntry(ANIMATION), 0);
    EXPECT_EQ(childPosition(db.get(), palette.getAnimation(0)), childPosition(db.get(), palette.getAppearance(6)) + 1);
    EXPECT_EQ(palette.getCurrentAnimation(), 0);
    EXPECT_EQ(palette.getNumSequenceStates(0), 1);
    EXPECT_EQ(palette.newEntry(Palette::KIND_SHADER), -1);
    EXPECT_EQ(appearanceIndexes(db.get()), (std::vector<int>{5, 6}));
    EXPECT_TRUE(palette.isPicked());
    EXPECT_TRUE(model.modified);
    // New entries are recorded whatever asked for them.
    ASSERT_EQ(model.history.getUndoList().size(), 3u);
    EXPECT_EQ(model.history.getUndoList().back()->getName(), "New Light Point Animation");
    EXPECT_EQ(model.history.getUndoList().back()->getScriptText(), "zelk.newLightPointAnimation()");
    EXPECT_EQ(model.history.getUndoList().back()->getDescriptionText(),
              "--\n-- zelk.newLightPointAnimation()\n-- Creates a new light point animation in the palette.\n"
              "-- returns: The palette index of the new light point animation.\n");
}

TEST(LightPointPalette, ChangeIndexRenumbersOnlyTheEntryAndRefusesBadIndexes)
{
    MessageHooks hooks;
    LightPointFixture f;
    LightPointPalette palette(&f.model);
    const auto before = headerRecordBytes(f.db.get());

    EXPECT_FALSE(palette.changeIndex(2, 2, true, APPEARANCE));
    EXPECT_FALSE(palette.changeIndex(2, -1, true, APPEARANCE));
    EXPECT_FALSE(palette.changeIndex(2, 5, true, APPEARANCE));
    EXPECT_FALSE(palette.changeIndex(1, 4, true, ANIMATION));
    EXPECT_FALSE(palette.changeIndex(3, 7, true, APPEARANCE)); // no appearance 3: no message
    EXPECT_EQ(hooks.warnings, (std::vector<std::string>{"Invalid light point appearance index.",
                                                        "Light point appearance index is already occupied.",
                                                        "Light point animation index is already occupied."}));
    EXPECT_TRUE(f.model.history.getUndoList().empty());
    EXPECT_EQ(headerRecordBytes(f.db.get()), before);

    ASSERT_TRUE(palette.changeIndex(2, 7, true, APPEARANCE));
    EXPECT_EQ(appearanceIndexes(f.db.get()), (std::vector<int>{0, 7, 5}));
    EXPECT_EQ(palette.getAppearance(2), nullptr);
    ASSERT_NE(palette.getAppearance(7), nullptr);
    EXPECT_EQ(palette.getAppearance(7)->getName(), "appearance2");
    EXPECT_EQ(palette.getCurrentAppearance(), 7);
    // Light points keep their numbers.
    auto* group = dynamic_cast<PrimNodeRecord*>(f.db->getHeader()->getLastChildWithOpcode(2));
    ASSERT_NE(group, nullptr);
    auto* lp = static_cast<IndexedLightPointRecord*>(group->getFirstChildWithOpcode(130));
    EXPECT_EQ(lp->getAppearanceIndex(), 2);
    ASSERT_EQ(f.model.history.getUndoList().size(), 1u);
    EXPECT_EQ(f.model.history.getUndoList().back()->getScriptText(), "zelk.changeLightPointAppearanceIndex(2, 7)");
    f.model.history.undo();
    EXPECT_EQ(headerRecordBytes(f.db.get()), before);
    EXPECT_NE(palette.getAppearance(2), nullptr);
}

TEST(LightPointPalette, RemoveAndRemoveUnusedKeepWhatLightPointsUse)
{
    LightPointFixture f;
    LightPointPalette palette(&f.model);
    ASSERT_TRUE(palette.setCurrentAppearance(5));
    EXPECT_FALSE(palette.remove(-1, true, APPEARANCE));
    EXPECT_FALSE(palette.remove(3, true, APPEARANCE));
    ASSERT_TRUE(palette.remove(5, true, APPEARANCE));
    EXPECT_EQ(palette.getCurrentAppearance(), -1);
    EXPECT_FALSE(palette.getUi()->areEntryItemsActive());
    EXPECT_EQ(appearanceIndexes(f.db.get()), (std::vector<int>{0, 2}));
    EXPECT_EQ(f.model.history.getUndoList().back()->getScriptText(), "zelk.removeLightPointAppearanceFromPalette(5)");

    // Appearance 0 and animation 1 are unused; each kind's removal leaves the other alone.
    const int resyncs = f.model.resyncs;
    ASSERT_TRUE(palette.removeUnused(true, APPEARANCE));
    EXPECT_EQ(appearanceIndexes(f.db.get()), std::vector<int>{2});
    EXPECT_EQ(animationIndexes(f.db.get()), (std::vector<int>{1, 4}));
    EXPECT_EQ(f.model.history.getUndoList().back()->getName(), "Remove Unused Light Point Appearances");
    EXPECT_FALSE(palette.removeUnused(true, APPEARANCE));
    ASSERT_TRUE(palette.removeUnused(true, ANIMATION));
    EXPECT_EQ(animationIndexes(f.db.get()), std::vector<int>{4});
    EXPECT_EQ(appearanceIndexes(f.db.get()), std::vector<int>{2});
    EXPECT_EQ(f.model.history.getUndoList().back()->getScriptText(),
              "zelk.removeUnusedLightPointAnimationsFromPalette()");
    EXPECT_EQ(f.model.resyncs, resyncs); // nothing drawn used them
    EXPECT_EQ(f.model.history.getUndoList().size(), 3u);
}

TEST(LightPointPalette, SequenceStatesAreAddedAndRemovedInTheCurrentAnimation)
{
    LightPointFixture f;
    LightPointPalette palette(&f.model);
    EXPECT_EQ(palette.addSequenceState(true), -1); // no current animation
    Fl_Choice* choice = palette.getUi()->sequenceNumberChoice;

    ASSERT_TRUE(palette.setCurrentAnimation(1));
    EXPECT_EQ(choice->size(), 3); // two items and the end
    EXPECT_EQ(palette.addSequenceState(true), 2);
    LightPointAnimationPaletteRecord* animation = palette.getAnimation(1);
    ASSERT_EQ(animation->getNumSequences(), 3);
    EXPECT_EQ(animation->getSequenceState(2), 0);
    EXPECT_EQ(animation->getSequenceDuration(2), 0.0f);
    EXPECT_EQ(animation->getSequenceColor(2), 127);
    EXPECT_EQ(choice->value(), 2);
    EXPECT_EQ(f.model.history.getUndoList().back()->getScriptText(), "zelk.addLightPointSequenceState(1)");

    ASSERT_TRUE(palette.selectSequenceState(0));
    EXPECT_FALSE(palette.selectSequenceState(3));
    ASSERT_TRUE(palette.removeSequenceState(true));
    EXPECT_EQ(f.model.history.getUndoList().back()->getScriptText(), "zelk.removeLightPointSequenceState(1, 0)");
    ASSERT_EQ(animation->getNumSequences(), 2);
    EXPECT_EQ(animation->getSequenceState(0), 1); // the old second state
    EXPECT_EQ(animation->getSequenceColor(1), 127);

    // Nothing chosen: true, and the record is left alone.
    choice->value(-1);
    const std::string bytes(reinterpret_cast<const char*>(animation->getData()), animation->getDataLength());
    EXPECT_TRUE(palette.removeSequenceState(false));
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(animation->getData()), animation->getDataLength()), bytes);

    // An animation without states has no items: nothing to remove.
    ASSERT_TRUE(palette.setCurrentAnimation(4));
    EXPECT_FALSE(palette.removeSequenceState(true));
    EXPECT_FALSE(choice->active());
    EXPECT_EQ(palette.addSequenceState(false), 0);
    EXPECT_TRUE(choice->active());
}

// Each operation's undo gives the header's records back byte for byte, and its redo
// the changed ones, the current entries following.
TEST(LightPointPalette, UndoAndRedoRestoreTheRecordsByteForByte)
{
    zelktest::TempDir tmp;
    MessageHooks hooks;
    LightPointFixture source;
    {
        LightPointPalette other(&source.model);
        other.newEntry(APPEARANCE);
        ASSERT_TRUE(other.save(tmp.file("other.rlp"), false));
    }
    struct Step
    {
        const char* name;
        std::function<bool(LightPointPalette&)> run;
    };
    const std::vector<Step> steps = {
        {"new appearance", [](LightPointPalette& p) { return p.newEntry(APPEARANCE) == 6; }},
        {"new animation", [](LightPointPalette& p) { return p.newEntry(ANIMATION) == 5; }},
        {"change index", [](LightPointPalette& p) { return p.changeIndex(4, 9, true, ANIMATION); }},
        {"remove", [](LightPointPalette& p) { return p.remove(0, true, APPEARANCE); }},
        {"remove unused", [](LightPointPalette& p) { return p.removeUnused(true, ANIMATION); }},
        {"add state",
         [](LightPointPalette& p) { return p.setCurrentAnimation(1) && p.addSequenceState(true) == 2; }},
        {"remove state",
         [](LightPointPalette& p) {
             return p.setCurrentAnimation(1) && p.selectSequenceState(1) && p.removeSequenceState(true);
         }},
        {"open", [&tmp](LightPointPalette& p) { return p.open(tmp.file("other.rlp"), true, true); }},
    };
    for (const Step& step : steps)
    {
        LightPointFixture f;
        LightPointPalette palette(&f.model);
        const auto before = headerRecordBytes(f.db.get());
        const int current = f.model.appearance;
        ASSERT_TRUE(step.run(palette)) << step.name;
        const auto after = headerRecordBytes(f.db.get());
        ASSERT_NE(after, before) << step.name;
        ASSERT_FALSE(f.model.history.getUndoList().empty()) << step.name;
        f.model.history.undo();
        EXPECT_EQ(headerRecordBytes(f.db.get()), before) << step.name;
        EXPECT_EQ(f.model.appearance, current) << step.name;
        f.model.history.redo();
        EXPECT_EQ(headerRecordBytes(f.db.get()), after) << step.name;
        f.model.history.undo();
        EXPECT_EQ(headerRecordBytes(f.db.get()), before) << step.name;
        // The maps follow the records.
        EXPECT_EQ(palette.getMaxAppearanceIndex(), 5) << step.name;
        EXPECT_EQ(palette.getMaxAnimationIndex(), 4) << step.name;
    }
    EXPECT_TRUE(hooks.warnings.empty());
}

TEST(LightPointPaletteFile, RecordsAreWrittenByKindAndIndexAndReadBackAlike)
{
    zelktest::TempDir tmp;
    osg::ref_ptr<FltFile> db = bareDatabase();
    LightPointModel model(db.get());
    addAppearance(db.get(), 5);
    addAppearance(db.get(), 2);
    addAnimation(db.get(), 0, 3);
    LightPointPalette palette(&model);
    ASSERT_TRUE(palette.save(tmp.file("pal.rlp"), false));
    const std::string bytes = readFileBytes(tmp.file("pal.rlp"));
    ASSERT_EQ(bytes.size(), 412u + 412u + 1340u + 36u);
    EXPECT_EQ(bytes.substr(0, 4), fileRecord(128, "", 412).substr(0, 4));
    EXPECT_EQ(bytes.substr(264, 4), be32(2));
    EXPECT_EQ(bytes.substr(412 + 264, 4), be32(5));
    EXPECT_EQ(bytes.substr(824, 4), fileRecord(129, "", 1376).substr(0, 4));

    // Another database gets the same entries with the same bytes; the smallest
    // indexes become current even though a larger one came first.
    LightPointFixture other;
    other.model.history.clear();
    LightPointPalette target(&other.model);
    ASSERT_TRUE(target.open(tmp.file("pal.rlp"), true, true));
    EXPECT_EQ(recordsByIndex<LightPointAppearancePaletteRecord>(other.db.get()),
              recordsByIndex<LightPointAppearancePaletteRecord>(db.get()));
    EXPECT_EQ(recordsByIndex<LightPointAnimationPaletteRecord>(other.db.get()),
              recordsByIndex<LightPointAnimationPaletteRecord>(db.get()));
    EXPECT_EQ(appearanceIndexes(other.db.get()), (std::vector<int>{2, 5}));
    EXPECT_EQ(target.getCurrentAppearance(), 2);
    EXPECT_EQ(target.getCurrentAnimation(), 0);
    EXPECT_EQ(other.model.history.getUndoList().back()->getScriptText(),
              "zelk.openLightPointPalette(\"" + tmp.file("pal.rlp") + "\")");

    // With select off the current entries stay, even when gone.
    ASSERT_TRUE(target.setCurrentAppearance(5));
    ASSERT_TRUE(target.open(tmp.file("pal.rlp"), false, false));
    EXPECT_EQ(target.getCurrentAppearance(), 5);

    // An empty palette is an empty file, and opening it empties the palette.
    LightPointPalette empty(&other.model);
    osg::ref_ptr<FltFile> bare = bareDatabase();
    LightPointModel bareModel(bare.get());
    LightPointPalette none(&bareModel);
    ASSERT_TRUE(none.save(tmp.file("none.RLP"), false));
    EXPECT_EQ(readFileBytes(tmp.file("none.RLP")), "");
    ASSERT_TRUE(target.open(tmp.file("none.RLP"), true, true));
    EXPECT_TRUE(appearanceIndexes(other.db.get()).empty());
    EXPECT_TRUE(animationIndexes(other.db.get()).empty());
    EXPECT_EQ(target.getCurrentAppearance(), -1);
}

TEST(LightPointPaletteFile, LongAnimationsGoOnInContinuationRecords)
{
    const std::string fits = savedAnimation(5349);
    ASSERT_EQ(fits.size(), 65528u);
    EXPECT_EQ(fits.substr(0, 4), fileRecord(129, "", 65528).substr(0, 4));
    const std::string longer = savedAnimation(5350);
    ASSERT_EQ(longer.size(), 65528u + 16u);
    EXPECT_EQ(longer.substr(65528, 4), fileRecord(23, "", 16).substr(0, 4));

    zelktest::TempDir tmp;
    writeFileBytes(tmp.file("long.rlp"), longer + longer.substr(0, 264) + be32(1) + longer.substr(268));
    osg::ref_ptr<FltFile> db = bareDatabase();
    LightPointModel model(db.get());
    LightPointPalette palette(&model);
    ASSERT_TRUE(palette.open(tmp.file("long.rlp"), false, true));
    ASSERT_EQ(palette.getNumSequenceStates(0), 5350);
    ASSERT_EQ(palette.getNumSequenceStates(1), 5350);
    EXPECT_EQ(palette.getAnimation(0)->getSequenceColor(5349), 5349);
    ASSERT_TRUE(palette.save(tmp.file("again.rlp"), false));
    EXPECT_EQ(readFileBytes(tmp.file("again.rlp")), readFileBytes(tmp.file("long.rlp")));
}

namespace {
/// A header that counts the children its insertions move (those after the new child).
class CountingHeader : public HeaderRecord
{
public:
    void insertChildAfter(Record* child, Record* sibling) override
    {
        if (sibling) moved += getNumChildren() - 1 - static_cast<size_t>(sibling->getPosition());
        HeaderRecord::insertChildAfter(child, sibling);
    }
    void insertChildBefore(Record* child, Record* sibling) override
    {
        moved += getNumChildren() - (sibling ? static_cast<size_t>(sibling->getPosition()) : 0);
        HeaderRecord::insertChildBefore(child, sibling);
    }
    size_t moved = 0;

protected:
    ~CountingHeader() override = default;
};
} // namespace

// A file whose kinds alternate puts each record right after the one before it: no
// record of the palette is moved again for each one that follows (which made a
// palette of 70 000 records take seconds). The order is appearances, then animations,
// each in file order.
TEST(LightPointPaletteFile, OpeningMovesNoRecordOnceForEveryOtherRecord)
{
    zelktest::TempDir tmp;
    osg::ref_ptr<FltFile> db = bareDatabase();
    osg::ref_ptr<CountingHeader> header = new CountingHeader;
    header->setFltFile(db.get());
    for (const auto& child : std::vector<osg::ref_ptr<Record>>(db->getHeader()->getChildren().begin(),
                                                               db->getHeader()->getChildren().end()))
    {
        db->getHeader()->removeChild(child.get());
        header->addChild(child.get(), true);
    }
    db->setHeader(header.get());
    LightPointModel model(db.get());
    const size_t others = header->getNumChildren();

    const int count = 2000;
    std::string file;
    for (int i = 0; i < count; ++i)
    {
        std::string appearance = fileRecord(128, std::string(408, '\0'));
        appearance.replace(264, 4, be32(i));
        std::string animation = fileRecord(129, std::string(1336, '\0'));
        animation.replace(264, 4, be32(count - i));
        file += appearance + animation;
    }
    writeFileBytes(tmp.file("alternating.rlp"), file);
    LightPointPalette palette(&model);
    ASSERT_TRUE(palette.open(tmp.file("alternating.rlp"), false, true));
    EXPECT_EQ(header->getNumChildren(), others + 2 * count);
    EXPECT_LE(header->moved, 2 * count * others);
    std::vector<int> expected;
    for (int i = 0; i < count; ++i) expected.push_back(i);
    EXPECT_EQ(appearanceIndexes(db.get()), expected);
    std::vector<int> order;
    for (Record* child : header->getChildrenWithOpcode(LightPointAnimationPaletteRecord::OPCODE))
        order.push_back(static_cast<LightPointAnimationPaletteRecord*>(child)->getIndex());
    ASSERT_EQ(order.size(), static_cast<size_t>(count));
    EXPECT_EQ(order.front(), count);
    EXPECT_EQ(order.back(), 1);
    EXPECT_LT(header->getChildrenWithOpcode(LightPointAppearancePaletteRecord::OPCODE).back()->getPosition(),
              header->getChildrenWithOpcode(LightPointAnimationPaletteRecord::OPCODE).front()->getPosition());
}

TEST(LightPointPaletteFile, NamesAndDamagedFilesAreRefusedAndChangeNothing)
{
    zelktest::TempDir tmp;
    MessageHooks hooks;
    LightPointFixture f;
    LightPointPalette palette(&f.model);
    ASSERT_TRUE(palette.save(tmp.file("good.rlp"), false));
    const std::string good = readFileBytes(tmp.file("good.rlp"));
    const auto before = headerRecordBytes(f.db.get());

    for (const std::string& name : {std::string("p.Rlp"), std::string(".rlp"), std::string("p.rlpx")})
    {
        hooks.warnings.clear();
        EXPECT_FALSE(palette.open(name, true, true)) << name;
        EXPECT_EQ(hooks.warnings, std::vector<std::string>{"Invalid light point palette file."}) << name;
    }
    const std::string appearance = good.substr(0, 412);
    const std::string animation = good.substr(3 * 412, 1340 + 24); // animation 1, two states
    std::string miscounted = animation;
    miscounted.replace(1336, 4, be32(3));
    std::string negativeCount = animation;
    negativeCount.replace(1336, 4, be32(-1));
    std::string partState = animation.substr(0, 1340 + 20);
    partState.replace(2, 2, fileRecord(0, "", 1360).substr(2, 2));
    std::string shortAppearance = appearance.substr(0, 408);
    shortAppearance.replace(2, 2, fileRecord(0, "", 408).substr(2, 2));
    // Numbers no light can have and choices of no item, in the file's byte order.
    const auto at = [](std::string bytes, size_t offset, const std::string& value) {
        return bytes.replace(offset, value.size(), value);
    };
    const std::string nan = be32(0x7fc00000), inf = be32(0x7f800000);
    std::string negative = appearance;
    negative.replace(264, 4, be32(-3));
    const std::pair<std::string, std::string> damaged[] = {
        {good.substr(0, good.size() - 3), "a record is cut off"},
        {good + std::string(3, '\0'), "a record is cut off"},
        {std::string(64, '\0'), "a record is cut off"}, // NUL bytes: a record shorter than its header
        {miscounted, "an animation's number of sequence states does not match its length"},
        {negativeCount, "an animation's number of sequence states does not match its length"},
        {partState, "an animation's number of sequence states does not match its length"},
        {shortAppearance, "an appearance record is not 412 bytes long"}, // a 15.8 appearance
        {good + fileRecord(23, "", 2), "a record is cut off"},          // a continuation shorter than its header
        {appearance.substr(0, 100) + fileRecord(23, "", 4), "a record is cut off"},
        {fileRecord(33, std::string(8, 'z')) + good,
         "it holds a record of opcode 33, which is not a light point appearance or animation"},
        {negative + good.substr(412), "an appearance has the negative index -3"},
        {at(appearance, 280, nan), "an appearance holds a number that is not finite (index 0)"},
        {at(appearance, 404, inf), "an appearance holds a number that is not finite (index 0)"},
        {at(appearance, 276, be32(3)), "an appearance holds an unknown choice (index 0)"},
        {at(appearance, 352, be32(-1)), "an appearance holds an unknown choice (index 0)"},
        {at(animation, 268, nan), "an animation holds a number that is not finite (index 1)"},
        {at(animation, 296, be32(4)), "an animation holds an unknown choice (index 1)"},
        {at(animation, 1340 + 12 + 4, inf), "an animation holds a number that is not finite (index 1)"},
        {at(animation, 1340 + 12, be32(3)), "an animation holds an unknown choice (index 1)"},
    };
    for (const auto& bad : damaged)
    {
        hooks.warnings.clear();
        writeFileBytes(tmp.file("bad.rlp"), bad.first);
        EXPECT_FALSE(palette.open(tmp.file("bad.rlp"), true, true)) << bad.second;
        EXPECT_EQ(hooks.warnings, std::vector<std::string>{"Invalid light point palette file " + tmp.file("bad.rlp") +
                                                           ": " + bad.second + "."});
        EXPECT_EQ(headerRecordBytes(f.db.get()), before) << bad.second;
    }

    // Larger than any palette: refused without being read.
    {
        const int fd = ::open(tmp.file("huge.rlp").c_str(), O_CREAT | O_WRONLY | O_TRUNC, 0600);
        ASSERT_GE(fd, 0);
        ASSERT_EQ(::ftruncate(fd, static_cast<off_t>(zelk::MAX_LIGHT_POINT_PALETTE_BYTES + 1)), 0);
        ::close(fd);
        hooks.warnings.clear();
        EXPECT_FALSE(palette.open(tmp.file("huge.rlp"), true, true));
        EXPECT_EQ(hooks.warnings, std::vector<std::string>{"Invalid light point palette file " +
                                                           tmp.file("huge.rlp") + ": it is larger than any palette."});
    }
    hooks.warnings.clear();
    EXPECT_FALSE(palette.open(tmp.file("missing.rlp"), true, true));
    EXPECT_EQ(hooks.warnings,
              std::vector<std::string>{"Failed to open light point palette file: " + tmp.file("missing.rlp")});
    EXPECT_EQ(headerRecordBytes(f.db.get()), before);
    EXPECT_TRUE(f.model.history.getUndoList().empty());

    // One index twice: both records join the database, the palette keeps the later.
    std::string renamed = appearance;
    renamed.replace(8, 6, std::string("second", 6));
    writeFileBytes(tmp.file("twice.rlp"), appearance + renamed);
    hooks.warnings.clear();
    ASSERT_TRUE(palette.open(tmp.file("twice.rlp"), true, true));
    EXPECT_TRUE(hooks.warnings.empty());
    EXPECT_EQ(appearanceIndexes(f.db.get()), (std::vector<int>{0, 0}));
    ASSERT_NE(palette.getAppearance(0), nullptr);
    EXPECT_EQ(palette.getAppearance(0)->getName().substr(0, 6), "second");
}

TEST(LightPointPaletteFile, SaveAsksBeforeOverwritingAndRecordsItsLine)
{
    zelktest::TempDir tmp;
    MessageHooks hooks;
    LightPointFixture f;
    LightPointPalette palette(&f.model);
    writeFileBytes(tmp.file("old.rlp"), "old");
    hooks.answer = 1;
    EXPECT_FALSE(palette.save(tmp.file("old.rlp"), true));
    EXPECT_EQ(readFileBytes(tmp.file("old.rlp")), "old");
    EXPECT_EQ(hooks.questions, std::vector<std::string>{"Overwrite file " + tmp.file("old.rlp") + "?"});
    hooks.answer = 0;
    EXPECT_TRUE(palette.save(tmp.file("old.rlp"), true));
    EXPECT_EQ(readFileBytes(tmp.file("old.rlp")).size(), 3u * 412u + 1340u + 24u + 1340u);
    hooks.warnings.clear();
    EXPECT_FALSE(palette.save(tmp.file("no/such/folder/p.rlp"), false));
    EXPECT_EQ(hooks.warnings,
              std::vector<std::string>{"Failed to open light point palette file: " + tmp.file("no/such/folder/p.rlp")});
}
