// The texture palette over databases: adding, renumbering, removing, the ".rtp"
// palette file, and undo through palette snapshots.
#include "PaletteTestSupport.h"

#include <palettes/TexturePalette.h>

#include <fltapi/ExternalReferences.h>
#include <fltapi/MeshRecords.h>

#include <support/TestSupport.h>

#include <gtest/gtest.h>

#include <cstdlib>
#include <algorithm>
#include <fstream>
#include <memory>

using namespace fltapi;
using Records = std::vector<std::pair<int, std::string>>;

namespace {

/// The records in index order, as undoing through a palette snapshot leaves them.
Records sortedRecordsOf(FltFile* db)
{
    Records records = textureRecordsOf(db);
    std::stable_sort(records.begin(), records.end(),
                     [](const auto& a, const auto& b) { return a.first < b.first; });
    return records;
}

void writeText(const std::string& path, const std::string& text)
{
    std::ofstream out(path, std::ios::binary);
    out << text;
}

std::string readText(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

/// A database with textures 0, 1, 3, 4, 5 and 6: 0 on a face, 1 as a face's detail
/// texture, 3 on a face's layer 3, 4 only on a mesh, 5 only on a face inside an
/// external reference, 6 on nothing.
struct UsageFixture
{
    osg::ref_ptr<FltFile> db = newDatabase("/models/m.flt");
    TestModel model{db.get()};

    UsageFixture()
    {
        for (int i : {0, 1, 3, 4, 5, 6}) addTextureRecord(db.get(), i, "t" + std::to_string(i) + ".rgb");
        osg::ref_ptr<PrimNodeRecord> group = static_cast<PrimNodeRecord*>(db->createRecord(2));
        db->getHeader()->addChild(group.get(), true);
        addFace(db.get(), group.get(), 0);
        addFace(db.get(), group.get(), -1, 1);
        addFace(db.get(), group.get(), -1)->setLayerTextureIndex(3, 3);
        osg::ref_ptr<MeshRecord> mesh = static_cast<MeshRecord*>(db->createRecord(MeshRecord::OPCODE));
        mesh->setField<int16_t>(28, 4);
        group->addChild(mesh.get(), true);
        osg::ref_ptr<PrimNodeRecord> external = static_cast<PrimNodeRecord*>(db->createRecord(ExternalRecord::OPCODE));
        group->addChild(external.get(), true);
        addFace(db.get(), external.get(), 5);
    }
};

} // namespace

TEST(TexturePalette, AddTextureTakesTheLowestFreeIndexAndPlacesTheRecord)
{
    MessageHooks hooks;
    osg::ref_ptr<FltFile> db = newDatabase("/models/m.flt");
    TestModel model(db.get());
    TexturePalette palette(&model);
    // No texture records yet: the new one becomes the header's first child.
    EXPECT_EQ(palette.addTexture("C:\\tex\\a.rgb", 1), 1);
    EXPECT_EQ(db->getHeader()->getChild(0)->getOpcode(), TexturePaletteRecord::OPCODE);
    EXPECT_EQ(palette.addTexture("b.rgb", 0), 0);
    EXPECT_EQ(palette.addTexture("d.rgb", 3), 3);
    EXPECT_EQ(palette.addTexture("e.rgb", -1), 2);
    EXPECT_EQ(palette.getSelectedIndex(), 2);
    EXPECT_EQ(textureRecordsOf(db.get()),
              (Records{{1, "C:\\tex\\a.rgb"}, {0, "b.rgb"}, {3, "d.rgb"}, {2, "e.rgb"}}));
    // Each after the last texture record, ahead of the other palettes.
    EXPECT_EQ(db->getHeader()->getChild(3)->getOpcode(), TexturePaletteRecord::OPCODE);

    // Names are compared byte for byte.
    EXPECT_EQ(palette.addTexture("C:\\tex\\a.rgb", -1), -1);
    EXPECT_EQ(hooks.warnings, std::vector<std::string>{"The selected texture is already in the palette."});
    EXPECT_EQ(palette.addTexture("C:\\TEX\\A.RGB", -1), 4);
    EXPECT_TRUE(palette.getEntries().empty()); // callers refresh
}

TEST(TexturePalette, AddTextureRefusesAFullPalette)
{
    MessageHooks hooks;
    osg::ref_ptr<FltFile> db = newDatabase();
    TestModel model(db.get());
    TexturePalette palette(&model);
    for (int i = 0; i <= 65535; ++i)
    {
        osg::ref_ptr<TexturePaletteRecord> r = static_cast<TexturePaletteRecord*>(db->createRecord(64));
        r->setPatternIndex(i);
        db->getHeader()->addChild(r.get(), true);
    }
    db->resetTexturePalettes();
    const size_t before = db->getHeader()->getNumChildren();
    EXPECT_EQ(palette.addTexture("new.rgb", -1), -1);
    EXPECT_EQ(hooks.warnings, std::vector<std::string>{"Texture palette is full."});
    EXPECT_EQ(db->getHeader()->getNumChildren(), before);
}

TEST(TexturePalette, RefreshFollowsTheRecordsAndTellsRelativePaths)
{
    struct Case
    {
        std::vector<std::string> names;
        bool relative;
    };
    for (const Case& c : {Case{{"C:\\t\\a.rgb", "b.rgb"}, false}, Case{{"t\\a.rgb"}, true}, Case{{}, true}})
    {
        MessageHooks hooks;
        osg::ref_ptr<FltFile> db = newDatabase();
        int index = 0;
        for (const std::string& name : c.names) addTextureRecord(db.get(), index++, name);
        TestModel model(db.get());
        TexturePalette palette(&model);
        EXPECT_EQ(palette.isRelativePaths(), c.relative) << (c.names.empty() ? "(none)" : c.names[0]);
        EXPECT_EQ(palette.isRelativePathsChecked(), c.relative);
        EXPECT_EQ(palette.getEntries().size(), c.names.size());
        EXPECT_TRUE(hooks.warnings.empty()); // the first fill does not warn
    }
    // Two records of one index: the entry is made from the first.
    osg::ref_ptr<FltFile> db = newDatabase();
    addTextureRecord(db.get(), 2, "first.rgb");
    addTextureRecord(db.get(), 2, "second.rgb");
    TestModel model(db.get());
    TexturePalette palette(&model);
    EXPECT_EQ(palette.getTextureFileName(2).fileName, "first.rgb");
    EXPECT_EQ(palette.getTextureFileName(7).fileName, "");
    EXPECT_EQ(palette.getFirstIndex(), 2);
}

TEST(TexturePalette, ChangeIndexMovesTheRecordAndUndoes)
{
    MessageHooks hooks;
    UsageFixture f;
    TexturePalette palette(&f.model);
    EXPECT_FALSE(palette.changeIndex(0, 0, true, 0));
    EXPECT_TRUE(hooks.warnings.empty());
    EXPECT_FALSE(palette.changeIndex(0, -1, true, 0));
    EXPECT_FALSE(palette.changeIndex(0, 3, true, 0));
    EXPECT_FALSE(palette.changeIndex(2, 8, true, 0)); // no such texture: nothing changes
    EXPECT_EQ(hooks.warnings, (std::vector<std::string>{"Invalid texture index.", "Texture index is already occupied."}));
    EXPECT_TRUE(f.model.history.getUndoList().empty());
    const Records before = textureRecordsOf(f.db.get());

    ASSERT_TRUE(palette.changeIndex(0, 7, true, 0));
    EXPECT_EQ(textureRecordsOf(f.db.get())[0], (std::pair<int, std::string>(7, "t0.rgb")));
    EXPECT_EQ(palette.getTextureFileName(7).fileName, "t0.rgb");
    EXPECT_EQ(palette.getEntries().count(0), 0u);
    EXPECT_EQ(palette.getSelectedIndex(), 7);
    EXPECT_TRUE(f.model.modified);
    ASSERT_EQ(f.model.history.getUndoList().size(), 1u);
    const Command& command = *f.model.history.getUndoList().back();
    EXPECT_EQ(command.getName(), "Change Texture Index");
    EXPECT_EQ(command.getScriptText(), "zelk.changeTextureIndex(0, 7)");
    EXPECT_NE(command.getDescriptionText().find("-- returns: true if the index change was successful.\n"),
              std::string::npos);

    f.model.history.undo();
    EXPECT_EQ(textureRecordsOf(f.db.get()), before);
    EXPECT_EQ(palette.getEntries().count(7), 0u);
    f.model.history.redo();
    EXPECT_EQ(sortedRecordsOf(f.db.get()).back(), (std::pair<int, std::string>(7, "t0.rgb")));
    EXPECT_EQ(hooks.warnings.size(), 2u);
}

TEST(TexturePalette, RemoveUnusedCountsOnlyFacesOutsideExternalReferences)
{
    MessageHooks hooks;
    UsageFixture f;
    TexturePalette palette(&f.model);
    palette.setCurrentIndex(6, 0);
    ASSERT_TRUE(palette.removeUnused(true, 0));
    EXPECT_EQ(textureRecordsOf(f.db.get()), (Records{{0, "t0.rgb"}, {1, "t1.rgb"}, {3, "t3.rgb"}}));
    EXPECT_EQ(palette.getEntries().size(), 3u);
    EXPECT_EQ(palette.getSelectedIndex(), 0); // the current texture went
    ASSERT_EQ(f.model.history.getUndoList().size(), 1u);
    EXPECT_EQ(f.model.history.getUndoList().back()->getScriptText(), "zelk.removeUnusedTexturesFromPalette()");

    // Nothing left to remove: false, and no command.
    EXPECT_FALSE(palette.removeUnused(true, 0));
    EXPECT_EQ(f.model.history.getUndoList().size(), 1u);

    f.model.history.undo();
    EXPECT_EQ(textureRecordsOf(f.db.get()).size(), 6u);
    EXPECT_EQ(palette.getEntries().size(), 6u);
    EXPECT_EQ(f.model.currentTexture, 6);
    EXPECT_TRUE(hooks.warnings.empty());
}

TEST(TexturePalette, RemoveMakesTheSmallestIndexCurrentAndRefusesAMissingTexture)
{
    MessageHooks hooks;
    osg::ref_ptr<FltFile> db = newDatabase();
    addTextureRecord(db.get(), 4, "a.rgb");
    addTextureRecord(db.get(), 2, "b.rgb");
    TestModel model(db.get());
    TexturePalette palette(&model);
    palette.selectIndex(4);
    ASSERT_TRUE(palette.remove(4, true, 0));
    EXPECT_EQ(palette.getSelectedIndex(), 2);
    EXPECT_TRUE(palette.isPicked());
    EXPECT_EQ(textureRecordsOf(db.get()), (Records{{2, "b.rgb"}}));
    EXPECT_EQ(model.history.getUndoList().back()->getScriptText(), "zelk.removeTextureFromPalette(4)");

    EXPECT_FALSE(palette.remove(9, true, 0));
    EXPECT_FALSE(palette.remove(-1, true, 0));
    EXPECT_EQ(hooks.warnings, std::vector<std::string>{"Failed to find texture for deletion."});
    EXPECT_EQ(model.history.getUndoList().size(), 1u);

    ASSERT_TRUE(palette.remove(2, false, 0));
    EXPECT_EQ(palette.getSelectedIndex(), -1);
    EXPECT_EQ(model.history.getUndoList().size(), 1u); // not recorded

    model.history.undo(); // back to a.rgb and b.rgb, where they were
    EXPECT_EQ(textureRecordsOf(db.get()), (Records{{4, "a.rgb"}, {2, "b.rgb"}}));
}

// Each command keeps copies of its own, which later edits do not touch; undo puts
// back the bytes and places, and a record that lives on stays the same record.
TEST(PaletteCommand, SnapshotsAreCopiesOfTheRecordsKeptPerCommand)
{
    MessageHooks hooks;
    UsageFixture f;
    TexturePalette palette(&f.model);
    const Records all = textureRecordsOf(f.db.get());
    TexturePaletteRecord* first =
        static_cast<TexturePaletteRecord*>(f.db->getHeader()->getFirstChildWithOpcode(TexturePaletteRecord::OPCODE));
    ASSERT_EQ(first->getPatternIndex(), 0);
    first->setField<int32_t>(208, 77); // its placement in the palette window
    std::vector<osg::ref_ptr<Record>> children;
    for (const auto& child : f.db->getHeader()->getChildren()) children.push_back(child.get());
    {
        PaletteCommand inert(&palette, "A", 0);
        EXPECT_EQ(inert.getKind(), Palette::KIND_TEXTURE);
        EXPECT_TRUE(inert.hasSnapshot());
    }
    ASSERT_TRUE(palette.removeTexturePath(0, true));
    ASSERT_TRUE(palette.remove(6, true, 0));
    first->setFilename("renamed.rgb"); // an edit behind the commands' backs
    f.model.history.undo();
    f.model.history.undo();
    EXPECT_EQ(textureRecordsOf(f.db.get()), all);
    EXPECT_EQ(first->getField<int32_t>(208, 0), 77);
    // The same records, in the same places: the one removed came back where it was.
    ASSERT_EQ(f.db->getHeader()->getNumChildren(), children.size());
    for (size_t i = 0; i < children.size(); ++i)
    {
        Record* now = f.db->getHeader()->getChild(static_cast<int>(i));
        const bool removed = children[i]->getOpcode() == TexturePaletteRecord::OPCODE &&
                             static_cast<TexturePaletteRecord*>(children[i].get())->getPatternIndex() == 6;
        if (removed)
            EXPECT_EQ(static_cast<TexturePaletteRecord*>(now)->getPatternIndex(), 6);
        else
            EXPECT_EQ(now, children[i].get()) << i;
    }
    f.model.history.redo();
    f.model.history.redo();
    EXPECT_EQ(sortedRecordsOf(f.db.get()),
              (Records{{0, "renamed.rgb"}, {1, "t1.rgb"}, {3, "t3.rgb"}, {4, "t4.rgb"}, {5, "t5.rgb"}}));
    EXPECT_TRUE(hooks.warnings.empty());
}

TEST(PaletteCommand, UndoAndRedoAlternateWithTheCurrentIndex)
{
    MessageHooks hooks;
    UsageFixture f;
    TexturePalette palette(&f.model);
    palette.setCurrentIndex(1, 0);
    const Records six = textureRecordsOf(f.db.get());
    PaletteCommand* command = new PaletteCommand(&palette, "Change", 0);
    EXPECT_EQ(command->beforeIndex, 1);
    ASSERT_TRUE(palette.changeIndex(6, 9, false, 0));
    palette.setCurrentIndex(9, 0);
    command->afterIndex = 9;
    command->afterRelative = palette.isRelativePaths();
    f.model.history.add(std::unique_ptr<Command>(command));
    const Records changed = textureRecordsOf(f.db.get());
    for (int cycle = 0; cycle < 3; ++cycle)
    {
        f.model.history.undo();
        EXPECT_EQ(textureRecordsOf(f.db.get()), six);
        EXPECT_EQ(f.model.currentTexture, 1);
        f.model.history.redo();
        EXPECT_EQ(textureRecordsOf(f.db.get()), changed);
        EXPECT_EQ(f.model.currentTexture, 9);
    }

    // A setter (both indexes -1) leaves the current index alone.
    PaletteCommand* setter = new PaletteCommand(&palette, "Setter", 0);
    setter->beforeIndex = setter->afterIndex = -1;
    f.model.history.add(std::unique_ptr<Command>(setter));
    f.model.currentTexture = 3;
    f.model.history.undo();
    EXPECT_EQ(f.model.currentTexture, 3);
    EXPECT_TRUE(hooks.warnings.empty());
}

// A document's textures may be missing (a palette file naming them is refused): the
// palette's own undo snapshot takes them back all the same.
TEST(PaletteCommand, UndoKeepsTexturesThatAreMissing)
{
    MessageHooks hooks;
    zelktest::TempDir tmp;
    osg::ref_ptr<FltFile> db = newDatabase(tmp.file("m.flt"));
    addTextureRecord(db.get(), 0, "gone.rgb");
    addTextureRecord(db.get(), 4, "nowhere/else.rgb");
    TestModel model(db.get());
    TexturePalette palette(&model);
    const Records before = textureRecordsOf(db.get());
    ASSERT_TRUE(palette.remove(4, true, 0));
    model.history.undo();
    EXPECT_EQ(textureRecordsOf(db.get()), before);
    for (const std::string& warning : hooks.warnings)
        EXPECT_EQ(warning.find("Couldn't restore"), std::string::npos) << warning;
}

TEST(PaletteCommand, AMissingSnapshotIsReportedAndChangesNothing)
{
    MessageHooks hooks;
    UsageFixture f;
    TexturePalette palette(&f.model);
    // A palette whose document has no database yet has nothing to copy.
    TestModel empty;
    TexturePalette unattached(&empty);
    PaletteCommand* command = new PaletteCommand(&unattached, "Remove", 0);
    EXPECT_FALSE(command->hasSnapshot());
    ASSERT_EQ(hooks.warnings.size(), 1u);
    EXPECT_EQ(hooks.warnings[0], "Couldn't save the palette for undoing \"Remove\".");
    empty.history.add(std::unique_ptr<Command>(command));
    empty.history.undo();
    ASSERT_EQ(hooks.warnings.size(), 2u);
    EXPECT_EQ(hooks.warnings[1], "Couldn't restore the palette for \"Remove\": its state before the change was not saved.");
    EXPECT_EQ(textureRecordsOf(f.db.get()).size(), 6u);
}

// Whatever texture records a database holds, undo gives them back: indices beyond
// 65535, a name filling the record's 200 bytes, a record without a name.
TEST(PaletteCommand, SnapshotsOfAnyTextureRecordsComeBack)
{
    MessageHooks hooks;
    osg::ref_ptr<FltFile> db = newDatabase("/models/m.flt");
    const std::string longName = "tex/" + std::string(196, 'w');
    addTextureRecord(db.get(), 70000, "far.rgb");
    addTextureRecord(db.get(), 2, "");
    addTextureRecord(db.get(), 3, longName);
    addTextureRecord(db.get(), 2147483647, "last.rgb");
    const Records all = textureRecordsOf(db.get());
    TestModel model(db.get());
    TexturePalette palette(&model);
    ASSERT_TRUE(palette.remove(3, true, 0));
    ASSERT_TRUE(palette.changeIndex(70000, 9, true, 0));
    model.history.undo();
    model.history.undo();
    EXPECT_EQ(textureRecordsOf(db.get()), all);
    model.history.redo();
    model.history.redo();
    EXPECT_EQ(textureRecordsOf(db.get()), (Records{{9, "far.rgb"}, {2, ""}, {2147483647, "last.rgb"}}));
    EXPECT_TRUE(hooks.warnings.empty()) << hooks.warnings.front();
}

/// Records script lines; the document the user works on is `current`.
class RecordingHooks : public MessageHooks
{
public:
    bool isRecording() const override { return true; }
    ModelBase* currentDocument() const override { return current; }
    ModelBase* current = nullptr;
};

// Saving a palette is recorded in the document the user works on, which may be
// another than the palette's; with none, nothing is recorded.
TEST(TexturePaletteFile, SaveIsRecordedInTheCurrentDocument)
{
    RecordingHooks hooks;
    zelktest::TempDir tmp;
    osg::ref_ptr<FltFile> db = newDatabase();
    addTextureRecord(db.get(), 0, "a.rgb");
    TestModel model(db.get());
    TestModel current(newDatabase().get());
    TexturePalette palette(&model);

    ASSERT_TRUE(palette.save(tmp.file("none.rtp"), true));
    EXPECT_TRUE(model.history.getUndoList().empty());

    hooks.current = &current;
    const std::string path = tmp.file("p.rtp");
    ASSERT_TRUE(palette.save(path, true));
    EXPECT_TRUE(model.history.getUndoList().empty());
    ASSERT_EQ(current.history.getUndoList().size(), 1u);
    EXPECT_EQ(current.history.getUndoList().back()->getName(), "Script Command: Save Texture Palette");
    EXPECT_EQ(current.history.getUndoList().back()->getScriptText(),
              "zelk.saveTexturePalette(\"" + path + "\")");
    // An unrecorded save (a snapshot) adds nothing anywhere.
    ASSERT_TRUE(palette.save(path, false));
    EXPECT_EQ(current.history.getUndoList().size(), 1u);
    EXPECT_TRUE(hooks.warnings.empty());
}

TEST(TexturePaletteFile, SaveAndOpenRoundTrip)
{
    MessageHooks hooks;
    zelktest::TempDir tmp;
    osg::ref_ptr<FltFile> db = newDatabase();
    addTextureRecord(db.get(), 3, "tex\\my wood.rgb");
    addTextureRecord(db.get(), 0, "C:\\data\\a b.rgb");
    TestModel model(db.get());
    TexturePalette palette(&model);
    const std::string path = tmp.file("p \"1\".rtp");
    ASSERT_TRUE(palette.save(path, true));
    EXPECT_EQ(readText(path), "0 C:\\data\\a b.rgb\n3 tex\\my wood.rgb\n");
    ASSERT_EQ(model.history.getUndoList().size(), 0u); // a script-only command is dropped unless recording

    // Overwriting asks; No keeps the file.
    hooks.answer = 1;
    EXPECT_FALSE(palette.save(path, true));
    EXPECT_EQ(hooks.questions, std::vector<std::string>{"Overwrite file " + path + "?"});

    // The textures are there for the database the palette is opened into.
    osg::ref_ptr<FltFile> other = newDatabase(tmp.file("other.flt"));
    ASSERT_EQ(::mkdir(tmp.file("tex").c_str(), 0700), 0);
    writeText(tmp.file("tex/my wood.rgb"), "image");
    writeText(tmp.file("a b.rgb"), "image");
    addTextureRecord(other.get(), 7, "old.rgb");
    TestModel otherModel(other.get());
    TexturePalette otherPalette(&otherModel);
    ASSERT_TRUE(otherPalette.open(path, true, true));
    EXPECT_EQ(textureRecordsOf(other.get()), (Records{{0, "C:\\data\\a b.rgb"}, {3, "tex\\my wood.rgb"}}));
    EXPECT_EQ(otherPalette.getSelectedIndex(), 0);
    EXPECT_FALSE(otherPalette.isRelativePaths());
    ASSERT_EQ(otherModel.history.getUndoList().size(), 1u);
    EXPECT_EQ(otherModel.history.getUndoList().back()->getScriptText(),
              "zelk.openTexturePalette(\"" + path.substr(0, path.size() - 9) + "p \\\"1\\\".rtp\")");
    otherModel.history.undo();
    EXPECT_EQ(textureRecordsOf(other.get()), (Records{{7, "old.rgb"}}));
    EXPECT_TRUE(hooks.warnings.empty());
}

TEST(TexturePaletteFile, OpenReadsIndicesAndNames)
{
    MessageHooks hooks;
    zelktest::TempDir tmp;
    osg::ref_ptr<FltFile> db = newDatabase(tmp.file("model.flt"));
    const std::string longName = std::string(246, 'n') + ".rgb";
    for (const std::string& name : {"a.rgb", "b.rgb", "b c.rgb", "x.rgb", "y.rgb", "n.rgb", "m.rgb", "c.rgb", "d.rgb",
                                    "e.rgb", "f.rgb", longName.c_str()})
        writeText(tmp.file(name), "image");
    TestModel model(db.get());
    TexturePalette palette(&model);
    struct Case
    {
        std::string text;
        Records records;
        int current;
    };
    const Case cases[] = {
        {"5 a.rgb\n9 b.rgb\n", {{5, "a.rgb"}, {9, "b.rgb"}}, 5},
        {"  5\ta.rgb\r\n\r\n9   b c.rgb", {{5, "a.rgb"}, {9, "b c.rgb"}}, 5}, // CR LF, blank lines, no last line end
        {"4 x.rgb\n4 y.rgb\n", {{4, "x.rgb"}, {4, "y.rgb"}}, 4},               // one index twice
        {"-1 n.rgb\n2 m.rgb\n", {{0, "n.rgb"}, {2, "m.rgb"}}, 2},              // negative: the lowest free
        {"-1 a.rgb\n0 b.rgb\n-1 c.rgb\n-1 d.rgb\n3 e.rgb\n-1 f.rgb\n", // the lowest free after each line
         {{0, "a.rgb"}, {0, "b.rgb"}, {1, "c.rgb"}, {2, "d.rgb"}, {3, "e.rgb"}, {4, "f.rgb"}}, 0},
        {"0 a.rgb\n1\n2 \n3\t\r\n", {{0, "a.rgb"}}, 0},                           // indices without names
        {"7b.rgb\n", {{7, "b.rgb"}}, 7},                                          // no blank after the index
        {"65536 a.rgb\n2147483647 b.rgb\n", {{65536, "a.rgb"}, {2147483647, "b.rgb"}}, 65536},
        {"0 " + longName + "\n", {{0, std::string(200, 'n')}}, 0}, // the record keeps 200 bytes
        {"", {}, -1},
    };
    for (const Case& c : cases)
    {
        const std::string path = tmp.file("case.rtp");
        writeText(path, c.text);
        ASSERT_TRUE(palette.open(path, false, true)) << c.text;
        EXPECT_EQ(textureRecordsOf(db.get()), c.records) << c.text;
        EXPECT_EQ(palette.getSelectedIndex(), c.current) << c.text;
    }
    EXPECT_TRUE(palette.getEntries().empty());
    EXPECT_TRUE(hooks.warnings.empty());
}

TEST(TexturePaletteFile, BadNamesAndDamagedFilesLeaveThePaletteAsItWas)
{
    MessageHooks hooks;
    zelktest::TempDir tmp;
    osg::ref_ptr<FltFile> db = newDatabase();
    addTextureRecord(db.get(), 1, "keep.rgb");
    TestModel model(db.get());
    TexturePalette palette(&model);
    const Records before = textureRecordsOf(db.get());

    for (const std::string& name : {std::string("p.Rtp"), std::string(".rtp"), std::string("a.rtpx")})
    {
        hooks.warnings.clear();
        EXPECT_FALSE(palette.open(name, true, true)) << name;
        EXPECT_EQ(hooks.warnings.back(), "Invalid texture palette file.") << name;
    }
    // Missing, or no regular file: a FIFO is not waited on, a device not read.
    ASSERT_EQ(::mkfifo(tmp.file("fifo.rtp").c_str(), 0600), 0);
    ASSERT_EQ(::symlink("/dev/zero", tmp.file("zero.rtp").c_str()), 0);
    ASSERT_EQ(::mkdir(tmp.file("folder.rtp").c_str(), 0700), 0);
    for (const char* name : {"missing.rtp", "fifo.rtp", "zero.rtp", "folder.rtp"})
    {
        hooks.warnings.clear();
        EXPECT_FALSE(palette.open(tmp.file(name), true, true));
        EXPECT_EQ(hooks.warnings, std::vector<std::string>{"Failed to open texture palette file: " + tmp.file(name)});
    }

    const std::string damaged[] = {
        "0 a.rgb\nb.rgb\n",                      // a line without an index
        "0 a.rgb\n\n x 1.rgb\n",                  // the same after a blank line
        std::string("0 a.rgb\n1 b\0.rgb\n", 17), // binary bytes
        "99999999999999999999 a.rgb\n",          // does not fit an int
        "-2147483649 a.rgb\n",
        std::string(600, '1') + " a.rgb\n",
        "0 " + std::string(5000, 'n') + "\n", // longer than any file name
    };
    for (const std::string& text : damaged)
    {
        hooks.warnings.clear();
        const std::string path = tmp.file("bad.rtp");
        writeText(path, text);
        EXPECT_FALSE(palette.open(path, true, true)) << text;
        ASSERT_EQ(hooks.warnings.size(), 1u) << text;
        EXPECT_EQ(hooks.warnings[0].rfind("Invalid texture palette file " + path + ": ", 0), 0u) << hooks.warnings[0];
        EXPECT_EQ(textureRecordsOf(db.get()), before) << text;
        EXPECT_EQ(palette.getEntries().size(), 1u);
    }
    EXPECT_TRUE(model.history.getUndoList().empty());

    // A file far larger than any palette is refused without reading it all.
    {
        std::ofstream out(tmp.file("huge.rtp"), std::ios::binary);
        const std::string line = "1 " + std::string(100, 'x') + ".rgb\n";
        for (int i = 0; i < 170000; ++i) out << line;
    }
    hooks.warnings.clear();
    EXPECT_FALSE(palette.open(tmp.file("huge.rtp"), true, true));
    EXPECT_EQ(hooks.warnings, std::vector<std::string>{"Invalid texture palette file " + tmp.file("huge.rtp") +
                                                       ": it is larger than any palette."});
    EXPECT_EQ(textureRecordsOf(db.get()), before);
}

TEST(TexturePalette, RealDatabasesKeepTheirTexturesThroughEditsAndUndo)
{
    ZELK_REQUIRE_SHARED_DATA();
    MessageHooks hooks;
    int withTextures = 0;
    for (const std::string& path : zelktest::findFiles(zelktest::sharedFltDir() + "/osg", ".flt"))
    {
        osg::ref_ptr<FltFile> db = new FltFile;
        ASSERT_TRUE(db->read(path)) << path;
        db->setLoading(false);
        TestModel model(db.get());
        TexturePalette palette(&model);
        const Records records = textureRecordsOf(db.get());
        ASSERT_EQ(palette.getEntries().size(), records.size()) << path;
        if (records.empty()) continue;
        ++withTextures;
        for (const auto& item : palette.getEntries())
        {
            EXPECT_TRUE(item.second.found) << path << ": " << item.second.fileName;
            EXPECT_GT(item.second.image->s(), 16) << path;
            EXPECT_GT(item.second.modificationTime, 0) << path;
            ASSERT_TRUE(item.second.attr);
            EXPECT_EQ(item.second.attr->texels_u, item.second.image->s());
        }
        const Records sorted = sortedRecordsOf(db.get());
        const int first = sorted.front().first;
        ASSERT_TRUE(palette.changeIndex(first, 200, true, 0)) << path;
        ASSERT_TRUE(palette.remove(200, true, 0)) << path;
        palette.removeUnused(true, 0);
        EXPECT_LT(textureRecordsOf(db.get()).size(), records.size());
        while (!model.history.getUndoList().empty()) model.history.undo();
        EXPECT_EQ(sortedRecordsOf(db.get()), sorted) << path;
        EXPECT_TRUE(palette.getTextureFileName(first).found);
        while (!model.history.getRedoList().empty()) model.history.redo();
        EXPECT_EQ(palette.getEntries().count(first), 0u);
        EXPECT_EQ(palette.getEntries().count(200), 0u);
    }
    EXPECT_GE(withTextures, 2);
    EXPECT_TRUE(hooks.warnings.empty()) << hooks.warnings.front();
}
