// The material palette over databases: attributes through the editor, new,
// renumbering and removing materials, the ".rmp" file, and undo byte for byte.
#include "RecordPaletteTestSupport.h"

#include <palettes/MaterialPalette.h>
#include <palettes/MaterialPaletteUi.h>

#include <fltapi/MeshRecords.h>

#include <support/TestSupport.h>

#include <gtest/gtest.h>

#include <FL/Fl_Value_Input.H>
#include <FL/Fl_Window.H>

#include <functional>
#include <sys/stat.h>
#include <unistd.h>

using namespace fltapi;

namespace {

using Bytes = std::vector<std::string>;

/// Appends a material after the header's last material (or its colour palette).
MaterialPaletteRecord* addMaterial(FltFile* db, int index, float diffuseRed = 0.5f)
{
    osg::ref_ptr<MaterialPaletteRecord> m =
        static_cast<MaterialPaletteRecord*>(db->createRecord(MaterialPaletteRecord::OPCODE));
    m->setIndex(index);
    m->setDiffuse(osg::Vec3f(diffuseRed, 0.25f, 0.75f));
    HeaderRecord* header = db->getHeader();
    Record* after = header->getLastChildWithOpcode(MaterialPaletteRecord::OPCODE);
    if (!after) after = header->getFirstChildWithOpcode(ColorPaletteRecord::OPCODE);
    if (after)
        header->insertChildAfter(m.get(), after);
    else
        header->addChild(m.get(), true);
    db->resetMaterialPalettes();
    return m.get();
}

Bytes materialBytes(FltFile* db) { return recordBytes(db, MaterialPaletteRecord::OPCODE); }

std::vector<int> materialIndexes(FltFile* db) { return indexesOf<MaterialPaletteRecord>(db); }

/// Materials 0, 2, 3 and 5 (in index order); faces under a group use 0 and 3 and
/// one under an external reference uses 2; a mesh uses 5.
struct MaterialFixture
{
    osg::ref_ptr<FltFile> db = newDatabase("/models/m.flt");
    RecordPaletteModel model{db.get()};

    MaterialFixture()
    {
        for (int i : {0, 2, 3, 5}) addMaterial(db.get(), i, 0.1f * static_cast<float>(i));
        osg::ref_ptr<PrimNodeRecord> group = static_cast<PrimNodeRecord*>(db->createRecord(2));
        db->getHeader()->addChild(group.get(), true);
        osg::ref_ptr<PrimNodeRecord> inner = static_cast<PrimNodeRecord*>(db->createRecord(2));
        group->addChild(inner.get(), true);
        addFace(db.get(), group.get(), -1)->setMaterialIndex(0);
        addFace(db.get(), inner.get(), -1)->setMaterialIndex(3);
        osg::ref_ptr<PrimNodeRecord> external = static_cast<PrimNodeRecord*>(db->createRecord(63));
        group->addChild(external.get(), true);
        addFace(db.get(), external.get(), -1)->setMaterialIndex(2);
        osg::ref_ptr<MeshRecord> mesh = static_cast<MeshRecord*>(db->createRecord(MeshRecord::OPCODE));
        mesh->setField<int16_t>(34, 5);
        group->addChild(mesh.get(), true);
    }
};

} // namespace

TEST(MaterialPalette, NewMaterialTakesTheNextIndexAndItsPlace)
{
    struct Case
    {
        std::vector<int> indexes;
        bool colorPalette;
        int expected;
        std::vector<int> order;
        const char* what;
    };
    const Case cases[] = {
        {{0, 1, 7}, true, 8, {0, 1, 7, 8}, "after the largest"},
        {{7, 1, 7}, true, 8, {7, 8, 1, 7}, "after the first record of the largest index"},
        {{}, true, 0, {0}, "an empty palette"},
        {{}, false, 0, {0}, "no colour palette"},
    };
    for (const Case& c : cases)
    {
        MessageHooks hooks;
        osg::ref_ptr<FltFile> db = newDatabase();
        if (!c.colorPalette)
        {
            db->getHeader()->removeChild(db->getColorPalette());
            db->resetColorPalette();
        }
        for (int i : c.indexes) addMaterial(db.get(), i);
        RecordPaletteModel model(db.get());
        MaterialPalette palette(&model);
        model.currentMaterial = 1;
        ASSERT_EQ(palette.newMaterial(), c.expected) << c.what;
        EXPECT_EQ(materialIndexes(db.get()), c.order) << c.what;
        EXPECT_EQ(palette.getSelectedIndex(), c.expected);
        Record* made = palette.getEntries().at(c.expected).record.get();
        if (c.indexes.empty())
        {
            EXPECT_EQ(childPosition(db.get(), made), c.colorPalette ? 1 : 2) << c.what;
        }
        EXPECT_FLOAT_EQ(palette.getAlpha(c.expected), 1.0);
        EXPECT_FLOAT_EQ(palette.getShininess(c.expected), 10.0);
        EXPECT_EQ(model.materialResyncs, 1);
        EXPECT_TRUE(model.modified);
        ASSERT_TRUE(lastCommand(model));
        EXPECT_EQ(lastCommand(model)->getName(), "New Material");
        EXPECT_EQ(lastCommand(model)->getScriptText(), "zelk.newMaterial()");
        // Undo makes the previous material current again, redo the new one.
        model.history.undo();
        EXPECT_EQ(model.currentMaterial, 1);
        EXPECT_EQ(palette.getEntries().count(c.expected), 0u);
        model.history.redo();
        EXPECT_EQ(model.currentMaterial, c.expected);
        EXPECT_EQ(palette.getEntries().count(c.expected), 1u);
        EXPECT_TRUE(hooks.warnings.empty()) << c.what;
    }
}

TEST(MaterialPalette, SettersGoThroughTheEditor)
{
    MessageHooks hooks;
    MaterialFixture f;
    MaterialPalette palette(&f.model);
    palette.selectIndex(3);

    // Index -1 is the selected material; the line names it.
    palette.setAlpha(-1, 0.5, true);
    EXPECT_FLOAT_EQ(palette.getAlpha(3), 0.5);
    ASSERT_TRUE(lastCommand(f.model));
    EXPECT_EQ(lastCommand(f.model)->getName(), "Set Material Alpha");
    EXPECT_EQ(lastCommand(f.model)->getScriptText(), "zelk.setMaterialAlpha(3, 0.5)");
    EXPECT_EQ(lastCommand(f.model)->getDescriptionText(),
              "--\n-- zelk.setMaterialAlpha(index, alpha)\n-- Sets the alpha of the material with the given index.\n"
              "-- index: The zero-based index of the material.\n-- alpha: The alpha as a number (0.0 - 1.0).\n");

    struct Case
    {
        std::function<void()> call;
        std::string warning; // empty: accepted
        std::string script;
        int selected;
    };
    const Case cases[] = {
        {[&] { palette.setAlpha(2, 1.5, true); }, "Invalid material alpha.", "", 2},
        {[&] { palette.setAlpha(2, -0.001, true); }, "Invalid material alpha.", "", 2},
        {[&] { palette.setAlpha(0, 0.0, true); }, "", "zelk.setMaterialAlpha(0, 0)", 0},
        {[&] { palette.setShininess(3, 128.0, true); }, "", "zelk.setMaterialShininess(3, 128)", 3},
        {[&] { palette.setShininess(3, 128.5, true); }, "Invalid material shininess.", "", 3},
        {[&] { palette.setShininess(3, std::nan(""), true); }, "Invalid material shininess.", "", 3},
        {[&] { palette.setAlpha(9, 0.5, true); }, "Invalid material index for setting material alpha.", "", 3},
        {[&] { palette.setEmissive(9, 1, 2, 3, true); }, "Invalid material index for setting material emissive.", "",
         3},
        {[&] { palette.setSpecular(5, 255, 0, 7, true); }, "", "zelk.setMaterialSpecular(5, 255, 0, 7)", 5},
        {[&] { palette.setDiffuse(-1, 1, 2, 3, false); }, "", "", 5},
    };
    for (const Case& c : cases)
    {
        hooks.warnings.clear();
        const size_t commands = f.model.history.getUndoList().size();
        const Bytes before = materialBytes(f.db.get());
        c.call();
        EXPECT_EQ(palette.getSelectedIndex(), c.selected) << c.script << c.warning;
        if (!c.warning.empty())
        {
            EXPECT_EQ(hooks.warnings, std::vector<std::string>{c.warning});
            EXPECT_EQ(materialBytes(f.db.get()), before) << c.warning;
            EXPECT_EQ(f.model.history.getUndoList().size(), commands);
            continue;
        }
        EXPECT_TRUE(hooks.warnings.empty()) << c.script;
        if (c.script.empty())
            EXPECT_EQ(f.model.history.getUndoList().size(), commands); // not recorded
        else
            EXPECT_EQ(lastCommand(f.model)->getScriptText(), c.script);
    }
    uint8_t r, g, b;
    ASSERT_TRUE(palette.getSpecular(5, r, g, b));
    EXPECT_EQ(std::vector<int>({r, g, b}), std::vector<int>({255, 0, 7}));
    ASSERT_TRUE(palette.getDiffuse(5, r, g, b));
    EXPECT_EQ(std::vector<int>({r, g, b}), std::vector<int>({1, 2, 3}));
    hooks.warnings.clear();
    EXPECT_FALSE(palette.getAmbient(9, r, g, b));
    EXPECT_EQ(r + g + b, 0);
    EXPECT_EQ(palette.getAlpha(9), 0.0);
    EXPECT_EQ(hooks.warnings, (std::vector<std::string>{"Invalid index for reporting material ambient.",
                                                        "Invalid index for reporting material alpha."}));
}

TEST(MaterialPalette, ASetterRoundsEveryColourOfTheMaterial)
{
    MessageHooks hooks;
    osg::ref_ptr<FltFile> db = newDatabase();
    MaterialPaletteRecord* m = addMaterial(db.get(), 0, 0.3333f);
    m->setAmbient(osg::Vec3f(2.0f, -0.5f, std::nanf(""))); // out of range and no number: no crash
    RecordPaletteModel model(db.get());
    MaterialPalette palette(&model);
    uint8_t r, g, b;
    ASSERT_TRUE(palette.getAmbient(0, r, g, b));
    EXPECT_EQ(std::vector<int>({r, g, b}), std::vector<int>({254, 128, 0})); // low 8 bits of 510, -128
    palette.setEmissive(0, 10, 20, 30, true);
    EXPECT_FLOAT_EQ(m->getDiffuse().x(), 85.0f / 255.0f);
    EXPECT_FLOAT_EQ(m->getEmissive().z(), 30.0f / 255.0f);
    EXPECT_TRUE(palette.isAccepted());
    EXPECT_TRUE(model.modified);
}

TEST(MaterialPalette, ChangeIndexRenumbersOnlyTheMaterial)
{
    MessageHooks hooks;
    MaterialFixture f;
    MaterialPalette palette(&f.model);
    struct Case
    {
        int from, to;
        std::string warning;
    };
    for (const Case& c : {Case{2, 2, ""}, Case{2, -1, "Invalid material index."},
                          Case{2, 5, "Material index is already occupied."}, Case{4, 9, ""}})
    {
        hooks.warnings.clear();
        EXPECT_FALSE(palette.changeIndex(c.from, c.to, true, 0)) << c.from << "->" << c.to;
        EXPECT_EQ(hooks.warnings, c.warning.empty() ? std::vector<std::string>{} : std::vector<std::string>{c.warning});
    }
    EXPECT_TRUE(f.model.history.getUndoList().empty());

    const Bytes before = materialBytes(f.db.get());
    ASSERT_TRUE(palette.changeIndex(3, 9, true, 0));
    EXPECT_EQ(materialIndexes(f.db.get()), (std::vector<int>{0, 2, 9, 5}));
    EXPECT_EQ(palette.getSelectedIndex(), 9);
    EXPECT_EQ(palette.getEntries().count(3), 0u);
    EXPECT_EQ(lastCommand(f.model)->getScriptText(), "zelk.changeMaterialIndex(3, 9)");
    // The face that used 3 still does.
    std::set<int> used{3};
    FindMaterialVisitor visitor(&used);
    f.db->getHeader()->accept(visitor);
    EXPECT_TRUE(used.empty());
    f.model.history.undo();
    EXPECT_EQ(materialBytes(f.db.get()), before);
}

TEST(MaterialPalette, RemoveAndRemoveUnused)
{
    MessageHooks hooks;
    MaterialFixture f;
    MaterialPalette palette(&f.model);
    EXPECT_FALSE(palette.remove(7, true, 0));
    EXPECT_FALSE(palette.remove(-1, true, 0));
    EXPECT_TRUE(hooks.warnings.empty());

    palette.selectIndex(2);
    ASSERT_TRUE(palette.remove(2, true, 0));
    EXPECT_EQ(palette.getSelectedIndex(), 0);
    EXPECT_EQ(lastCommand(f.model)->getScriptText(), "zelk.removeMaterialFromPalette(2)");
    f.model.history.undo();
    EXPECT_EQ(materialIndexes(f.db.get()), (std::vector<int>{0, 2, 3, 5}));

    // A face below the header keeps its material; one used only by a mesh goes, as
    // does one used only inside an external reference.
    palette.selectIndex(5);
    ASSERT_TRUE(palette.removeUnused(true, 0));
    EXPECT_EQ(materialIndexes(f.db.get()), (std::vector<int>{0, 3}));
    EXPECT_EQ(palette.getSelectedIndex(), 0);
    EXPECT_EQ(f.model.history.getUndoList().size(), 1u);
    EXPECT_EQ(lastCommand(f.model)->getScriptText(), "zelk.removeUnusedMaterialsFromPalette()");
    EXPECT_FALSE(palette.removeUnused(true, 0));
    EXPECT_EQ(f.model.history.getUndoList().size(), 1u);

    ASSERT_TRUE(palette.remove(0, false, 0));
    ASSERT_TRUE(palette.remove(3, false, 0));
    EXPECT_EQ(palette.getSelectedIndex(), -1);
    EXPECT_TRUE(hooks.warnings.empty());
}

// Every recorded operation: undo gives back the records' bytes before it, redo
// those after it, over several cycles (in index order, as palette files hold them).
TEST(MaterialPalette, UndoAndRedoRestoreTheRecordsByteForByte)
{
    zelktest::TempDir tmp;
    MessageHooks hooks;
    MaterialFixture f;
    MaterialPalette palette(&f.model);
    {
        MaterialFixture other;
        other.db->getHeader()->removeChildRefs(other.db->getHeader()->getChildrenWithOpcode(113));
        addMaterial(other.db.get(), 1, 0.9f);
        addMaterial(other.db.get(), 4, 0.8f);
        MaterialPalette source(&other.model);
        ASSERT_TRUE(source.save(tmp.file("other.rmp"), false));
    }
    const std::pair<const char*, std::function<void()>> operations[] = {
        {"alpha", [&] { palette.setAlpha(2, 0.25, true); }},
        {"ambient", [&] { palette.setAmbient(5, 1, 2, 3, true); }},
        {"new", [&] { palette.newMaterial(); }},
        {"change index", [&] { palette.changeIndex(0, 11, true, 0); }},
        {"remove", [&] { palette.remove(3, true, 0); }},
        {"remove unused", [&] { palette.removeUnused(true, 0); }},
        {"open", [&] { palette.open(tmp.file("other.rmp"), true, true); }},
    };
    const auto records = [&] { return recordsByIndex<MaterialPaletteRecord>(f.db.get()); };
    for (const auto& operation : operations)
    {
        const auto before = records();
        const size_t commands = f.model.history.getUndoList().size();
        operation.second();
        ASSERT_EQ(f.model.history.getUndoList().size(), commands + 1) << operation.first;
        const auto after = records();
        EXPECT_NE(after, before) << operation.first;
        for (int cycle = 0; cycle < 2; ++cycle)
        {
            f.model.history.undo();
            EXPECT_EQ(records(), before) << operation.first;
            f.model.history.redo();
            EXPECT_EQ(records(), after) << operation.first;
        }
    }
    EXPECT_TRUE(hooks.warnings.empty()) << hooks.warnings.front();
}

TEST(MaterialPaletteFile, SavedFileReopensToTheSameRecords)
{
    zelktest::TempDir tmp;
    MessageHooks hooks;
    MaterialFixture f;
    MaterialPalette palette(&f.model);
    palette.setShininess(2, 77.5, false);
    const std::string path = tmp.file("mats \"a\".rmp");
    ASSERT_TRUE(palette.save(path, true));
    EXPECT_EQ(readFileBytes(path).size(), 4u * 84u);
    EXPECT_EQ(readFileBytes(path).substr(0, 8), std::string("\0\x71\0\x54\0\0\0\0", 8));
    ASSERT_TRUE(lastCommand(f.model) == nullptr); // script-only, dropped unless the editor records

    // Overwriting asks; anything but Yes keeps the file.
    hooks.answer = 1;
    writeFileBytes(tmp.file("keep.rmp"), "keep");
    EXPECT_FALSE(palette.save(tmp.file("keep.rmp"), true));
    EXPECT_EQ(hooks.questions, std::vector<std::string>{"Overwrite file " + tmp.file("keep.rmp") + "?"});
    EXPECT_EQ(readFileBytes(tmp.file("keep.rmp")), "keep");
    EXPECT_TRUE(palette.save(tmp.file("keep.rmp"), false)); // unasked

    // Into a database with materials of its own, after its colour palette.
    osg::ref_ptr<FltFile> db = newDatabase();
    addMaterial(db.get(), 8);
    RecordPaletteModel model(db.get());
    MaterialPalette other(&model);
    ASSERT_TRUE(other.open(path, true, true));
    EXPECT_EQ(materialBytes(db.get()), materialBytes(f.db.get()));
    EXPECT_EQ(childPosition(db.get(), other.getEntries().at(0).record.get()), 1);
    EXPECT_EQ(other.getSelectedIndex(), 0);
    EXPECT_FLOAT_EQ(other.getShininess(2), 77.5);
    EXPECT_EQ(lastCommand(model)->getScriptText(),
              "zelk.openMaterialPalette(\"" + tmp.path() + "/mats \\\"a\\\".rmp\")");
    model.history.undo();
    EXPECT_EQ(materialIndexes(db.get()), std::vector<int>{8});
    EXPECT_TRUE(hooks.warnings.empty());
}

// A document may hold what no palette file may bring (values of another program's
// database): the palette's own undo snapshots still take it back.
TEST(MaterialPaletteFile, UndoKeepsValuesThatAFileWouldBeRefusedFor)
{
    MessageHooks hooks;
    MaterialFixture f;
    static_cast<MaterialPaletteRecord*>(f.db->getMaterialPalettes()[1])->setShininess(300.0f);
    static_cast<MaterialPaletteRecord*>(f.db->getMaterialPalettes()[2])->setAlpha(1.5f);
    MaterialPalette palette(&f.model);
    const Bytes before = materialBytes(f.db.get());
    palette.setShininess(5, 20.0, true);
    const Bytes after = materialBytes(f.db.get());
    ASSERT_NE(after, before);
    f.model.history.undo();
    EXPECT_EQ(materialBytes(f.db.get()), before);
    f.model.history.redo();
    EXPECT_EQ(materialBytes(f.db.get()), after);
    EXPECT_TRUE(hooks.warnings.empty()) << hooks.warnings.front();
}

TEST(MaterialPaletteFile, NamesAndDamagedFilesAreRefusedAndChangeNothing)
{
    zelktest::TempDir tmp;
    MessageHooks hooks;
    MaterialFixture f;
    MaterialPalette palette(&f.model);
    ASSERT_TRUE(palette.save(tmp.file("good.rmp"), false));
    const std::string good = readFileBytes(tmp.file("good.rmp"));
    ASSERT_TRUE(palette.save(tmp.file("GOOD.RMP"), false));
    EXPECT_TRUE(palette.open(tmp.file("GOOD.RMP"), false, false));
    const Bytes before = materialBytes(f.db.get());

    for (const std::string& name : {std::string("p.Rmp"), std::string(".rmp"), std::string("p.rmpx")})
    {
        hooks.warnings.clear();
        EXPECT_FALSE(palette.open(name, true, true)) << name;
        EXPECT_EQ(hooks.warnings, std::vector<std::string>{"Invalid material palette file."}) << name;
    }
    const std::string record = good.substr(0, 84);
    const std::string damaged[] = {
        good.substr(0, good.size() - 1),                                  // the last record cut off
        good + std::string("\0\x71\0", 3),                               // a header cut off
        good + fileRecord(5, "", 2),                                     // shorter than its header
        good + fileRecord(5, "abc", 200),                                // longer than the file
        fileRecord(113, record.substr(4, 76)),                            // a material of 80 bytes
        fileRecord(113, record.substr(4) + std::string(4, '\0')),        // a material of 88 bytes
        record + record,                                                  // one index twice
    };
    for (const std::string& bytes : damaged)
    {
        hooks.warnings.clear();
        writeFileBytes(tmp.file("bad.rmp"), bytes);
        EXPECT_FALSE(palette.open(tmp.file("bad.rmp"), true, true)) << bytes.size();
        ASSERT_EQ(hooks.warnings.size(), 1u) << bytes.size();
        EXPECT_EQ(hooks.warnings[0].rfind("Invalid material palette file " + tmp.file("bad.rmp") + ": ", 0), 0u)
            << hooks.warnings[0];
        EXPECT_EQ(materialBytes(f.db.get()), before);
    }

    // A file too large for any palette is not read (a sparse file: no disk used).
    const std::string huge = tmp.file("huge.rmp");
    writeFileBytes(huge, good);
    ASSERT_EQ(::truncate(huge.c_str(), (64 << 20) + 1), 0);
    // Not a regular file, and no file at all.
    ASSERT_EQ(::mkfifo(tmp.file("fifo.rmp").c_str(), 0600), 0);
    const std::pair<std::string, std::string> refused[] = {
        {huge, "Invalid material palette file " + huge + ": it is larger than any palette."},
        {tmp.file("fifo.rmp"), "Failed to open material palette file: " + tmp.file("fifo.rmp")},
        {tmp.path() + "/dir.rmp", "Failed to open material palette file: " + tmp.path() + "/dir.rmp"},
        {tmp.file("missing.rmp"), "Failed to open material palette file: " + tmp.file("missing.rmp")},
    };
    ASSERT_EQ(::mkdir((tmp.path() + "/dir.rmp").c_str(), 0700), 0);
    for (const auto& c : refused)
    {
        hooks.warnings.clear();
        EXPECT_FALSE(palette.open(c.first, true, true)) << c.first;
        EXPECT_EQ(hooks.warnings, std::vector<std::string>{c.second});
    }
    EXPECT_EQ(materialBytes(f.db.get()), before);
    EXPECT_TRUE(f.model.history.getUndoList().empty());

    // Other records are skipped.
    hooks.warnings.clear();
    writeFileBytes(tmp.file("mixed.rmp"), fileRecord(31, "note") + good.substr(84, 84));
    ASSERT_TRUE(palette.open(tmp.file("mixed.rmp"), false, true));
    EXPECT_EQ(materialIndexes(f.db.get()), std::vector<int>{2});
    EXPECT_TRUE(hooks.warnings.empty());
}

TEST(MaterialPaletteFile, RealDatabasesRoundTripTheirMaterials)
{
    ZELK_REQUIRE_SHARED_DATA();
    zelktest::TempDir tmp;
    MessageHooks hooks;
    int withMaterials = 0;
    for (const std::string& path : zelktest::findFiles(zelktest::sharedFltDir(), ".flt"))
    {
        osg::ref_ptr<FltFile> db = new FltFile;
        ASSERT_TRUE(db->read(path)) << path;
        db->setLoading(false);
        hooks.warnings.clear(); // what the reader says of the file itself
        RecordPaletteModel model(db.get());
        MaterialPalette palette(&model);
        if (palette.getEntries().empty()) continue;
        ++withMaterials;
        ASSERT_TRUE(palette.save(tmp.file("real.rmp"), false)) << path;
        osg::ref_ptr<FltFile> fresh = newDatabase();
        RecordPaletteModel freshModel(fresh.get());
        MaterialPalette copy(&freshModel);
        ASSERT_TRUE(copy.open(tmp.file("real.rmp"), false, true)) << path;
        Bytes sorted;
        for (const auto& item : palette.getEntries())
            sorted.emplace_back(reinterpret_cast<const char*>(item.second.record->getData()),
                                item.second.record->getDataLength());
        EXPECT_EQ(materialBytes(fresh.get()), sorted) << path;

        palette.removeUnused(true, 0);
        palette.newMaterial();
        while (!model.history.getUndoList().empty()) model.history.undo();
        // Undone through a snapshot: the same records, now in index order.
        EXPECT_EQ(materialBytes(db.get()), sorted) << path;
        EXPECT_TRUE(hooks.warnings.empty()) << path << ": " << hooks.warnings.front();
    }
    EXPECT_GE(withMaterials, 2);
}

TEST(MaterialPaletteUi, ValueInputsAreCorrectedBeforeTheCurrentMaterialTakesThem)
{
    MessageHooks hooks;
    MaterialFixture f;
    MaterialPalette palette(&f.model);
    palette.selectIndex(2);
    Fl_Window window(200, 100);
    Fl_Value_Input shininess(10, 10, 50, 20);
    Fl_Value_Input alpha(10, 40, 50, 20);
    window.end();
    MaterialPaletteUi ui;
    ui.shininessInput = &shininess;
    ui.alphaInput = &alpha;
    window.user_data(&ui);

    // Without an owning palette the inputs do nothing.
    shininess.value(50);
    MaterialPaletteUi::shininessCallback(&shininess, nullptr);
    EXPECT_TRUE(f.model.history.getUndoList().empty());

    ui.owner = &palette;
    struct Case
    {
        Fl_Value_Input* input;
        void (*callback)(Fl_Widget*, void*);
        double typed;
        double applied;
        double (MaterialPalette::*stored)(const int&) const;
    };
    const std::vector<Case> cases = {
        {&shininess, MaterialPaletteUi::shininessCallback, 200, 128, &MaterialPalette::getShininess},
        {&shininess, MaterialPaletteUi::shininessCallback, -3, 0, &MaterialPalette::getShininess},
        {&shininess, MaterialPaletteUi::shininessCallback, 64, 64, &MaterialPalette::getShininess},
        {&alpha, MaterialPaletteUi::alphaCallback, -0.5, 0, &MaterialPalette::getAlpha},
        {&alpha, MaterialPaletteUi::alphaCallback, 1.5, 1, &MaterialPalette::getAlpha},
        {&alpha, MaterialPaletteUi::alphaCallback, 0.25, 0.25, &MaterialPalette::getAlpha},
    };
    size_t commands = 0;
    for (const Case& c : cases)
    {
        c.input->value(c.typed);
        c.callback(c.input, nullptr);
        EXPECT_EQ(c.input->value(), c.applied) << c.typed;
        EXPECT_FLOAT_EQ((palette.*c.stored)(2), c.applied) << c.typed;
        EXPECT_EQ(f.model.history.getUndoList().size(), ++commands) << c.typed;
    }
    EXPECT_TRUE(hooks.warnings.empty());
}
