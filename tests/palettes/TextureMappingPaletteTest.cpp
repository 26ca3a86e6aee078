// The texture mapping palette over databases: renumbering and removing mappings,
// the ".rxp" file with every mapping kind, and undo byte for byte.
#include "RecordPaletteTestSupport.h"

#include <palettes/TextureMappingPalette.h>

#include <fltapi/ExternalReferences.h>
#include <fltapi/MeshRecords.h>

#include <support/TestSupport.h>

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <functional>
#include <memory>

using namespace fltapi;

namespace {

using Mappings = std::map<int, std::string>;

/// Appends a mapping of `type` after the header's last mapping (or its colour
/// palette), with parameters of its type set; `warped` adds a warp block.
TextureMappingPaletteRecord* addMapping(FltFile* db, int index, int type, bool warped = false)
{
    osg::ref_ptr<TextureMappingPaletteRecord> m =
        static_cast<TextureMappingPaletteRecord*>(db->createRecord(TextureMappingPaletteRecord::OPCODE));
    m->setType(type);
    m->setIndex(index);
    m->setName("map" + std::to_string(index), true);
    for (int p = 1; p <= 4; ++p) m->setTexturePoint(p, osg::Vec3d(0.5 * p, 0.25 * p, 0.0));
    m->setSphericalScale(2.5f);
    m->setRadialScale(3.5f);
    if (warped)
    {
        const uint64_t n = m->getDataLength();
        unsigned char* buffer = allocateRecordData(TextureMappingPaletteRecord::OPCODE, n + 400);
        std::memcpy(buffer + 4, m->getData() + 4, n - 4);
        for (uint64_t i = 0; i < 400; ++i) buffer[n + i] = static_cast<unsigned char>(i * 7);
        m->setData(buffer);
        m->setWarped(true);
    }
    m->updateMatrices();
    HeaderRecord* header = db->getHeader();
    Record* after = header->getLastChildWithOpcode(TextureMappingPaletteRecord::OPCODE);
    if (!after) after = header->getFirstChildWithOpcode(ColorPaletteRecord::OPCODE);
    header->insertChildAfter(m.get(), after);
    db->resetTextureMappingPalettes();
    return m.get();
}

Mappings mappingsOf(FltFile* db) { return recordsByIndex<TextureMappingPaletteRecord>(db); }

std::vector<int> mappingIndexes(FltFile* db) { return indexesOf<TextureMappingPaletteRecord>(db); }

/// Mappings 0 to 9 of the four kinds; faces name 1 (layer 0), 3 (layer 7) and 5
/// (layer 2); 6 is named only by a face inside an external reference and 8 only by
/// a mesh.
struct MappingFixture
{
    osg::ref_ptr<FltFile> db = newDatabase("/models/m.flt");
    RecordPaletteModel model{db.get()};

    MappingFixture()
    {
        const int types[] = {1, 2, 4, 5};
        for (int i = 0; i < 10; ++i) addMapping(db.get(), i, types[i % 4]);
        osg::ref_ptr<PrimNodeRecord> group = static_cast<PrimNodeRecord*>(db->createRecord(2));
        db->getHeader()->addChild(group.get(), true);
        addFace(db.get(), group.get(), 0)->setTextureMappingIndex(0, 1);
        FaceRecord* layered = addFace(db.get(), group.get(), 0);
        for (int layer : {2, 7}) layered->setLayerTextureIndex(layer, 0);
        layered->setTextureMappingIndex(7, 3);
        layered->setTextureMappingIndex(2, 5);
        osg::ref_ptr<PrimNodeRecord> external = static_cast<PrimNodeRecord*>(db->createRecord(ExternalRecord::OPCODE));
        group->addChild(external.get(), true);
        addFace(db.get(), external.get(), 0)->setTextureMappingIndex(0, 6);
        osg::ref_ptr<MeshRecord> mesh = static_cast<MeshRecord*>(db->createRecord(MeshRecord::OPCODE));
        group->addChild(mesh.get(), true);
    }
};

} // namespace

// Every mapping kind, warped or not, is written at its length and read back to the
// same bytes, parameters of kinds that cannot be edited included.
TEST(TextureMappingPaletteFile, EveryMappingKindRoundTrips)
{
    struct Case
    {
        int type;
        bool warped;
        size_t length;
    };
    const Case cases[] = {{1, false, 400}, {2, false, 584}, {4, false, 208}, {5, false, 360}, {0, false, 168},
                          {3, false, 168}, {6, false, 168}, {1, true, 800}, {2, true, 984}, {4, true, 608},
                          {5, true, 760}, {0, true, 568}};
    zelktest::TempDir tmp;
    MessageHooks hooks;
    for (const Case& c : cases)
    {
        osg::ref_ptr<FltFile> db = newDatabase();
        addMapping(db.get(), 3, c.type, c.warped);
        RecordPaletteModel model(db.get());
        TextureMappingPalette palette(&model);
        const std::string path = tmp.file("kind.rxp");
        ASSERT_TRUE(palette.save(path, false)) << c.type;
        const std::string bytes = readFileBytes(path);
        ASSERT_EQ(bytes.size(), c.length) << c.type << (c.warped ? " warped" : "");
        EXPECT_EQ(bytes.substr(0, 4), fileRecord(112, "", static_cast<int>(c.length)));

        osg::ref_ptr<FltFile> other = newDatabase();
        addMapping(other.get(), 7, 1);
        RecordPaletteModel otherModel(other.get());
        TextureMappingPalette copy(&otherModel);
        ASSERT_TRUE(copy.open(path, false, true)) << c.type;
        EXPECT_EQ(mappingsOf(other.get()), mappingsOf(db.get())) << c.type << (c.warped ? " warped" : "");
        EXPECT_EQ(copy.getEntry(3).record->getName(), "map3");
        EXPECT_EQ(copy.getSelectedIndex(), 3);
    }
    EXPECT_TRUE(hooks.warnings.empty()) << hooks.warnings.front();
}

TEST(TextureMappingPaletteFile, OpenKeepsTheFileOrderAndRecomputesCoordinates)
{
    zelktest::TempDir tmp;
    MessageHooks hooks;
    // Records of indexes 5, 2 and 9, in that order.
    osg::ref_ptr<FltFile> source = newDatabase();
    std::string bytes;
    for (int index : {5, 2, 9})
    {
        osg::ref_ptr<FltFile> one = newDatabase();
        addMapping(one.get(), index, 4);
        RecordPaletteModel model(one.get());
        TextureMappingPalette palette(&model);
        ASSERT_TRUE(palette.save(tmp.file("one.rxp"), false));
        bytes += readFileBytes(tmp.file("one.rxp"));
    }
    writeFileBytes(tmp.file("three.rxp"), bytes);

    // A face whose layer 1 names mapping 2, which the database does not have yet.
    osg::ref_ptr<FltFile> db = newDatabase();
    osg::ref_ptr<PrimNodeRecord> group = static_cast<PrimNodeRecord*>(db->createRecord(2));
    db->getHeader()->addChild(group.get(), true);
    FaceRecord* face = addFace(db.get(), group.get(), 0);
    face->setLayerTextureIndex(1, 0);
    face->setTextureMappingIndex(1, 2);
    const std::vector<osg::Vec2f> defaults = face->getLayerUvs(1);
    RecordPaletteModel model(db.get());
    TextureMappingPalette palette(&model);
    ASSERT_TRUE(palette.open(tmp.file("three.rxp"), true, true));
    EXPECT_EQ(mappingIndexes(db.get()), (std::vector<int>{5, 2, 9}));
    EXPECT_EQ(childPosition(db.get(), palette.getEntry(5).record.get()), 1); // after the colour palette
    EXPECT_EQ(palette.getSelectedIndex(), 2);
    EXPECT_EQ(model.mappingResyncs, 1);
    EXPECT_TRUE(model.droppedAllMappings);
    EXPECT_TRUE(model.modified);

    // The layer now holds what the record library computes for the mapping.
    std::vector<osg::Vec3d> corners;
    const int listOpcode = VertexListRecord::OPCODE;
    VertexListRecord* list = static_cast<VertexListRecord*>(face->getFirstChildWithOpcode(listOpcode));
    for (int i = 0; i < 3; ++i) corners.push_back(getVertexCoordinates(list->getVertex(i)));
    std::vector<osg::Vec2f> expected;
    ASSERT_TRUE(palette.getEntry(2).record->calculateUvs(corners, expected));
    EXPECT_EQ(face->getLayerUvs(1), expected);
    EXPECT_NE(face->getLayerUvs(1), defaults);
    EXPECT_TRUE(hooks.warnings.empty());
}

TEST(TextureMappingPalette, ChangeIndexRenumbersOnlyTheMapping)
{
    MessageHooks hooks;
    MappingFixture f;
    TextureMappingPalette palette(&f.model);
    struct Case
    {
        int from, to;
        std::string warning;
    };
    for (const Case& c : {Case{3, 3, ""}, Case{3, -1, "Invalid texture mapping index."},
                          Case{3, 5, "Texture mapping index is already occupied."}, Case{12, 20, ""}})
    {
        hooks.warnings.clear();
        EXPECT_FALSE(palette.changeIndex(c.from, c.to, true, 0)) << c.from << "->" << c.to;
        EXPECT_EQ(hooks.warnings, c.warning.empty() ? std::vector<std::string>{} : std::vector<std::string>{c.warning});
    }
    EXPECT_TRUE(f.model.history.getUndoList().empty());

    ASSERT_TRUE(palette.changeIndex(3, 17, true, 0));
    EXPECT_EQ(palette.getSelectedIndex(), 17);
    EXPECT_EQ(palette.getEntries().count(3), 0u);
    EXPECT_EQ(palette.getEntry(17).record->getName(), "map3");
    EXPECT_EQ(f.model.droppedMappings, (std::vector<int>{3, 17}));
    EXPECT_EQ(lastCommand(f.model)->getName(), "Change Texture Mapping Index");
    EXPECT_EQ(lastCommand(f.model)->getScriptText(), "zelk.changeTextureMappingIndex(3, 17)");
    // The face that used 3 on layer 7 still does.
    std::set<int> used{3};
    FindTextureMappingVisitor visitor(&used);
    f.db->getHeader()->accept(visitor);
    EXPECT_TRUE(used.empty());
}

TEST(TextureMappingPalette, RemoveAndRemoveUnused)
{
    MessageHooks hooks;
    MappingFixture f;
    TextureMappingPalette palette(&f.model);
    EXPECT_FALSE(palette.remove(12, true, 0));
    EXPECT_FALSE(palette.remove(-1, true, 0));

    palette.selectIndex(0);
    ASSERT_TRUE(palette.remove(0, true, 0));
    EXPECT_EQ(palette.getSelectedIndex(), 1);
    EXPECT_EQ(f.model.droppedMappings, std::vector<int>{0});
    EXPECT_EQ(lastCommand(f.model)->getScriptText(), "zelk.removeTextureMappingFromPalette(0)");

    // Used on layers 0, 2 and 7 or inside an external reference stay; named only by a mesh goes.
    palette.selectIndex(4);
    const int resyncs = f.model.mappingResyncs;
    ASSERT_TRUE(palette.removeUnused(true, 0));
    EXPECT_EQ(mappingIndexes(f.db.get()), (std::vector<int>{1, 3, 5, 6}));
    EXPECT_EQ(palette.getSelectedIndex(), 1);
    EXPECT_EQ(f.model.mappingResyncs, resyncs); // no face showed a removed mapping
    EXPECT_EQ(f.model.history.getUndoList().size(), 2u);
    EXPECT_EQ(lastCommand(f.model)->getScriptText(), "zelk.removeUnusedTextureMappingsFromPalette()");
    EXPECT_FALSE(palette.removeUnused(true, 0));
    EXPECT_EQ(f.model.history.getUndoList().size(), 2u);

    for (int index : {1, 3, 5, 6}) ASSERT_TRUE(palette.remove(index, false, 0));
    EXPECT_EQ(palette.getSelectedIndex(), -1);
    EXPECT_EQ(palette.getMaxIndex(), -1);
    EXPECT_EQ(palette.getMinIndex(), -1);
    EXPECT_TRUE(hooks.warnings.empty());
}

TEST(TextureMappingPalette, UndoAndRedoRestoreTheRecordsByteForByte)
{
    zelktest::TempDir tmp;
    MessageHooks hooks;
    MappingFixture f;
    TextureMappingPalette palette(&f.model);
    {
        osg::ref_ptr<FltFile> other = newDatabase();
        addMapping(other.get(), 4, 2, true);
        addMapping(other.get(), 1, 5);
        RecordPaletteModel model(other.get());
        TextureMappingPalette source(&model);
        ASSERT_TRUE(source.save(tmp.file("other.rxp"), false));
    }
    palette.setCurrentIndex(2, 0);
    const std::pair<const char*, std::function<void()>> operations[] = {
        {"change index", [&] { palette.changeIndex(2, 11, true, 0); }},
        {"remove", [&] { palette.remove(9, true, 0); }},
        {"remove unused", [&] { palette.removeUnused(true, 0); }},
        {"open", [&] { palette.open(tmp.file("other.rxp"), true, true); }},
        {"open keeping the current mapping", [&] { palette.open(tmp.file("other.rxp"), true, false); }},
    };
    const auto records = [&] { return mappingsOf(f.db.get()); };
    for (const auto& operation : operations)
    {
        const Mappings before = records();
        const int current = f.model.currentMapping;
        const size_t commands = f.model.history.getUndoList().size();
        operation.second();
        ASSERT_EQ(f.model.history.getUndoList().size(), commands + 1) << operation.first;
        const Mappings after = records();
        for (int cycle = 0; cycle < 2; ++cycle)
        {
            f.model.history.undo();
            EXPECT_EQ(records(), before) << operation.first;
            EXPECT_EQ(f.model.currentMapping, current) << operation.first;
            f.model.history.redo();
            EXPECT_EQ(records(), after) << operation.first;
        }
    }
    EXPECT_TRUE(hooks.warnings.empty()) << hooks.warnings.front();
}

TEST(TextureMappingPaletteFile, SaveAsksBeforeOverwriting)
{
    zelktest::TempDir tmp;
    MessageHooks hooks;
    MappingFixture f;
    TextureMappingPalette palette(&f.model);
    const std::string path = tmp.file("a\\b.rxp");
    writeFileBytes(path, "old");
    hooks.answer = 2;
    EXPECT_FALSE(palette.save(path, true));
    EXPECT_EQ(hooks.questions, std::vector<std::string>{"Overwrite file " + path + "?"});
    EXPECT_EQ(readFileBytes(path), "old");
    hooks.answer = 0;
    ASSERT_TRUE(palette.save(path, true));
    EXPECT_NE(readFileBytes(path), "old");
    EXPECT_FALSE(palette.save("", true));
    const std::string unwritable = tmp.path() + "/no/such/folder.rxp";
    EXPECT_FALSE(palette.save(unwritable, false));
    EXPECT_EQ(hooks.warnings, std::vector<std::string>{"Failed to open texture mapping palette file: " + unwritable});
}

TEST(TextureMappingPaletteFile, NamesAndDamagedFilesAreRefusedAndChangeNothing)
{
    zelktest::TempDir tmp;
    MessageHooks hooks;
    MappingFixture f;
    TextureMappingPalette palette(&f.model);
    ASSERT_TRUE(palette.save(tmp.file("good.rxp"), false));
    const std::string good = readFileBytes(tmp.file("good.rxp"));
    ASSERT_TRUE(palette.save(tmp.file("GOOD.RXP"), false));
    ASSERT_TRUE(palette.open(tmp.file("GOOD.RXP"), false, false));
    const Mappings before = mappingsOf(f.db.get());

    for (const std::string& name : {std::string("p.Rxp"), std::string(".rxp"), std::string("p.rxpx")})
    {
        hooks.warnings.clear();
        EXPECT_FALSE(palette.open(name, true, true)) << name;
        EXPECT_EQ(hooks.warnings, std::vector<std::string>{"Invalid texture mapping palette file."}) << name;
    }
    // Mapping 0 is a three-point put of 400 bytes.
    const std::string first = good.substr(0, 400);
    std::string spherical = first; // claims a kind of 208 bytes
    spherical.replace(32, 4, be32(4));
    std::string warped = first; // claims a warp block it does not have
    warped.replace(36, 4, be32(1));
    const std::string damaged[] = {
        good.substr(0, good.size() - 3),
        good + fileRecord(112, first.substr(4, 100), 400),
        fileRecord(112, first.substr(4, 160)), // shorter than the common part
        spherical,
        warped,
        first + fileRecord(23, "") + first, // one index twice
    };
    for (const std::string& bytes : damaged)
    {
        hooks.warnings.clear();
        writeFileBytes(tmp.file("bad.rxp"), bytes);
        EXPECT_FALSE(palette.open(tmp.file("bad.rxp"), true, true)) << bytes.size();
        ASSERT_EQ(hooks.warnings.size(), 1u) << bytes.size();
        EXPECT_EQ(hooks.warnings[0].rfind("Invalid texture mapping palette file " + tmp.file("bad.rxp") + ": ", 0), 0u)
            << hooks.warnings[0];
        EXPECT_EQ(mappingsOf(f.db.get()), before);
    }
    hooks.warnings.clear();
    EXPECT_FALSE(palette.open(tmp.file("missing.rxp"), true, true));
    EXPECT_EQ(hooks.warnings,
              std::vector<std::string>{"Failed to open texture mapping palette file: " + tmp.file("missing.rxp")});
    EXPECT_EQ(mappingsOf(f.db.get()), before);
    EXPECT_TRUE(f.model.history.getUndoList().empty());

    // A file without mappings leaves the document with none; other records are skipped.
    writeFileBytes(tmp.file("none.rxp"), fileRecord(31, "note"));
    hooks.warnings.clear();
    ASSERT_TRUE(palette.open(tmp.file("none.rxp"), true, true));
    EXPECT_TRUE(mappingsOf(f.db.get()).empty());
    EXPECT_EQ(palette.getSelectedIndex(), -1);
    f.model.history.undo();
    EXPECT_EQ(mappingsOf(f.db.get()), before);
    EXPECT_TRUE(hooks.warnings.empty());
}

// Palette files hold the layout of 16.2 whatever the revision of the document.
TEST(TextureMappingPaletteFile, OlderDatabasesWriteAndReadTheLayoutOf162)
{
    zelktest::TempDir tmp;
    MessageHooks hooks;
    osg::ref_ptr<FltFile> db = newDatabase();
    db->getHeader()->setFormatVersion(1570);
    addMapping(db.get(), 0, 1, true);
    addMapping(db.get(), 1, 2);
    RecordPaletteModel model(db.get());
    TextureMappingPalette palette(&model);
    ASSERT_TRUE(palette.save(tmp.file("old.rxp"), false));
    EXPECT_EQ(readFileBytes(tmp.file("old.rxp")).size(), 800u + 584u);

    osg::ref_ptr<FltFile> other = newDatabase();
    other->getHeader()->setFormatVersion(1570);
    RecordPaletteModel otherModel(other.get());
    TextureMappingPalette copy(&otherModel);
    ASSERT_TRUE(copy.open(tmp.file("old.rxp"), false, true));
    EXPECT_EQ(mappingsOf(other.get()), mappingsOf(db.get()));
    EXPECT_TRUE(hooks.warnings.empty());
}

// ---------------------------------------------------------------------------
// Attribute setters and getters

namespace {

/// Mappings 0 (three-point), 1 (four-point), 2 (spherical), 3 (cylindrical) and 4
/// (type 0) with points (0, 0), (1, 0), (1, 1), (0, 1).
struct EditFixture
{
    osg::ref_ptr<FltFile> db = newDatabase();
    RecordPaletteModel model{db.get()};
    std::unique_ptr<TextureMappingPalette> palette;

    EditFixture()
    {
        const int types[] = {1, 2, 4, 5, 0};
        for (int i = 0; i < 5; ++i)
        {
            TextureMappingPaletteRecord* m = addMapping(db.get(), i, types[i]);
            const osg::Vec3d corners[4] = {{0, 0, 0}, {1, 0, 0}, {1, 1, 0}, {0, 1, 0}};
            for (int p = 1; p <= 4; ++p) m->setTexturePoint(p, corners[p - 1]);
            m->updateMatrices();
        }
        model.currentMapping = 3;
        palette.reset(new TextureMappingPalette(&model));
    }
};

} // namespace

TEST(TextureMappingPaletteEdit, SetUvRecordsOneUndoableStepAndCompletesTheParallelogram)
{
    MessageHooks hooks;
    EditFixture f;
    const std::vector<std::string> before = headerRecordBytes(f.db.get());
    f.palette->setUv(0, 2, 0.5, 0.25, true);
    EXPECT_TRUE(hooks.warnings.empty());
    EXPECT_EQ(f.palette->getEntry(0).record->getTexturePoint(2), osg::Vec3d(0.5, 0.25, 0));
    EXPECT_EQ(f.palette->getSelectedIndex(), 0);
    EXPECT_EQ(f.palette->getEditor().points[3], osg::Vec2d(0.5, 0.75));
    ASSERT_EQ(f.model.history.getUndoList().size(), 1u);
    EXPECT_EQ(lastCommand(f.model)->getName(), "Set Texture Mapping UV");
    EXPECT_EQ(lastCommand(f.model)->getScriptText(), "zelk.setTextureMappingUV(0, 2, 0.5,0.25)");
    double u = 0, v = 0;
    ASSERT_TRUE(f.palette->getUv(0, 2, u, v));
    EXPECT_EQ(osg::Vec2d(u, v), osg::Vec2d(0.5, 0.25));
    EXPECT_TRUE(f.model.modified);

    f.model.history.undo();
    EXPECT_EQ(headerRecordBytes(f.db.get()), before);
    EXPECT_EQ(f.model.currentMapping, 3); // undo leaves the current mapping alone

    // A four-point mapping takes its fourth point.
    f.palette->setUv(1, 4, 0.25, 0.75, true);
    EXPECT_EQ(f.palette->getEntry(1).record->getTexturePoint(4), osg::Vec3d(0.25, 0.75, 0));
}

TEST(TextureMappingPaletteEdit, RefusedEditsWarnAndChangeNothing)
{
    MessageHooks hooks;
    EditFixture f;
    const std::vector<std::string> before = headerRecordBytes(f.db.get());
    const double nan = std::nan("");
    struct Case
    {
        std::function<void()> edit;
        std::string warning;
    };
    const Case cases[] = {
        {[&] { f.palette->setUv(9, 1, 0, 0, true); }, "Invalid texture mapping index for setting UV."},
        {[&] { f.palette->setUv(0, 4, 0, 0, true); }, "Invalid texture mapping type or point number for setting UV."},
        {[&] { f.palette->setUv(1, 5, 0, 0, true); }, "Invalid texture mapping type or point number for setting UV."},
        {[&] { f.palette->setUv(2, 1, 0.5, 0.25, true); },
         "Invalid texture mapping type or point number for setting UV."},
        {[&] { f.palette->setUv(0, 1, nan, 0, true); }, "Invalid texture coordinate for setting UV."},
        {[&] { f.palette->setUv(0, 2, 1, 1, true); }, "Texture mapping points coincide or lie on one line."},
        {[&] { f.palette->setUv(0, 2, 2, 2, true); }, "Texture mapping points coincide or lie on one line."},
        {[&] { f.palette->setUv(1, 4, 1, 0, true); }, "Texture mapping points coincide or lie on one line."},
        {[&] { f.palette->setRepetitions(9, 2, true); }, "Invalid texture mapping index for setting repetitions."},
        {[&] { f.palette->setRepetitions(2, HUGE_VAL, true); }, "Invalid texture mapping repetitions."},
        {[&] { f.palette->setName(9, "x", true); }, "Invalid texture mapping index for setting name."},
    };
    for (const Case& c : cases)
    {
        hooks.warnings.clear();
        c.edit();
        EXPECT_EQ(hooks.warnings, std::vector<std::string>{c.warning});
    }
    EXPECT_EQ(headerRecordBytes(f.db.get()), before);
    EXPECT_TRUE(f.model.history.getUndoList().empty());
}

TEST(TextureMappingPaletteEdit, RepetitionsNameAndType)
{
    MessageHooks hooks;
    EditFixture f;
    f.palette->setRepetitions(2, 3, true);
    f.palette->setRepetitions(3, 4, true);
    EXPECT_EQ(f.palette->getEntry(2).record->getSphericalScale(), 3.0f);
    EXPECT_EQ(f.palette->getEntry(3).record->getRadialScale(), 4.0f);
    EXPECT_EQ(f.palette->getRepetitions(3), 4.0);
    EXPECT_EQ(lastCommand(f.model)->getScriptText(), "zelk.setTextureMappingRepetitions(3, 4)");
    // A put mapping has no repetitions: the command is there, the record unchanged.
    const std::vector<std::string> before = headerRecordBytes(f.db.get());
    f.palette->setRepetitions(0, 3, true);
    EXPECT_EQ(lastCommand(f.model)->getName(), "Set Texture Mapping Repetitions");
    EXPECT_EQ(headerRecordBytes(f.db.get()), before);
    EXPECT_EQ(f.palette->getRepetitions(0), 0.0);

    // 19 characters are kept; the line quotes what the mapping holds.
    f.palette->setName(1, "a \"quoted\" name of 25 ch", true);
    EXPECT_EQ(f.palette->getName(1), "a \"quoted\" name of ");
    EXPECT_EQ(lastCommand(f.model)->getScriptText(), "zelk.setTextureMappingName(1, \"a \\\"quoted\\\" name of \")");
    EXPECT_TRUE(hooks.warnings.empty());

    const std::pair<int, std::string> types[] = {
        {0, "THREEPOINT"}, {1, "FOURPOINT"}, {2, "SPHERICAL"}, {3, "CYLINDRICAL"}, {4, ""}};
    for (const auto& [index, word] : types)
        EXPECT_EQ(TextureMappingPalette::typeWord(f.palette->getType(index)), word) << index;
    EXPECT_TRUE(hooks.warnings.empty());
    EXPECT_EQ(f.palette->getType(9), TextureMappingPalette::OTHER);
    double u = 1, v = 1;
    EXPECT_FALSE(f.palette->getUv(0, 4, u, v));
    EXPECT_FALSE(f.palette->getUv(9, 1, u, v));
    EXPECT_TRUE(f.palette->getUv(4, 7, u, v)); // a type that cannot be edited reads 0
    EXPECT_EQ(osg::Vec2d(u, v), osg::Vec2d(0, 0));
    EXPECT_EQ(hooks.warnings, (std::vector<std::string>{"Invalid texture mapping index for retrieving type.",
                                                        "Invalid texture mapping type or point number for retrieving UV.",
                                                        "Invalid texture mapping index for retrieving UV."}));
}
