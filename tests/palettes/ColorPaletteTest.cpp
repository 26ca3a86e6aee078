// The colour palette over databases: entry changes with undo, the ".rcp" file
// (written, read, refused whole), and the current colour index and intensity.
#include "RecordPaletteTestSupport.h"

#include <palettes/ColorPalette.h>

#include <fltapi/FltFile.h>
#include <fltapi/PaletteRecords.h>

#include <support/TestSupport.h>

#include <gtest/gtest.h>

#include <FL/Fl_Group.H>
#include <FL/fl_draw.H>

#include <sys/stat.h>

using namespace fltapi;

namespace {

class ColorModel : public TestModel
{
public:
    using TestModel::TestModel;
    int getCurrentColorIndex() const override { return colorIndex; }
    void setCurrentColorIndex(int index, bool) override { colorIndex = index; }
    int getCurrentColorIntensity() const override { return intensity; }
    void setCurrentColorIntensity(int value, bool) override { intensity = value; }
    void updateRecord(Record* record) override { resynced.push_back(record); }
    void updateCurrentColorSwatch() override { ++swatchUpdates; }

    int colorIndex = -1;
    int intensity = 127;
    std::vector<Record*> resynced;
    int swatchUpdates = 0;
};

PackedColor rgba(int r, int g, int b, int a = 255)
{
    PackedColor c;
    c.r = static_cast<unsigned char>(r);
    c.g = static_cast<unsigned char>(g);
    c.b = static_cast<unsigned char>(b);
    c.a = static_cast<unsigned char>(a);
    return c;
}

bool same(const PackedColor& x, const PackedColor& y) { return x.r == y.r && x.g == y.g && x.b == y.b && x.a == y.a; }

std::string paletteBytes(ColorPaletteRecord* record)
{
    return std::string(reinterpret_cast<const char*>(record->getData()), record->getDataLength());
}

struct ColorFixture
{
    osg::ref_ptr<FltFile> db = newDatabase("/models/c.flt");
    ColorModel model{db.get()};
    ColorPalette palette{&model, db->getColorPalette()};
    zelktest::TempDir dir;

    ColorPaletteRecord* record() { return db->getColorPalette(); }
};

const Command* lastCommand(ColorModel& model)
{
    return model.history.getUndoList().empty() ? nullptr : model.history.getUndoList().back().get();
}

} // namespace

TEST(ColorPalette, SavedFileHas1024CrlfLinesAndReopensByteIdentical)
{
    MessageHooks hooks;
    ColorFixture f;
    ASSERT_NE(f.record(), nullptr);
    f.record()->setColor(5, rgba(255, 0, 0));
    f.record()->setColor(1023, rgba(1, 2, 3, 4));
    const std::string path = f.dir.file("p.rcp");
    ASSERT_TRUE(f.palette.save(path, false));
    const std::string text = readFileBytes(path);
    size_t lines = 0, bareLineFeeds = 0;
    for (size_t i = 0; i < text.size(); ++i)
        if (text[i] == '\n') (i > 0 && text[i - 1] == '\r' ? lines : bareLineFeeds)++;
    EXPECT_EQ(lines, 1024u);
    EXPECT_EQ(bareLineFeeds, 0u);
    EXPECT_NE(text.find("\r\n5 255 0 0 255\r\n"), std::string::npos);
    EXPECT_EQ(text.compare(text.size() - 14, 14, "1023 1 2 3 4\r\n"), 0);

    // Another database takes every entry, and saves the same bytes.
    const std::string before = paletteBytes(f.record());
    osg::ref_ptr<FltFile> other = newDatabase("/models/d.flt");
    ColorModel otherModel(other.get());
    ColorPalette otherPalette(&otherModel, other->getColorPalette());
    ASSERT_TRUE(otherPalette.open(path, false, false));
    EXPECT_TRUE(paletteBytes(other->getColorPalette()) == before);
    EXPECT_TRUE(otherModel.modified);
    EXPECT_EQ(otherModel.resynced, std::vector<Record*>{other->getHeader()});
    EXPECT_EQ(otherModel.swatchUpdates, 1);
    const std::string again = f.dir.file("again.rcp");
    ASSERT_TRUE(otherPalette.save(again, false));
    EXPECT_EQ(readFileBytes(again), text);
    EXPECT_TRUE(hooks.warnings.empty());
}

TEST(ColorPalette, RealDatabasesRoundTripTheirPalettes)
{
    ZELK_REQUIRE_SHARED_DATA();
    MessageHooks hooks;
    zelktest::TempDir dir;
    for (const std::string& path : zelktest::findFiles(zelktest::sharedFltDir(), ".flt"))
    {
        osg::ref_ptr<FltFile> db = new FltFile;
        if (!db->read(path) || !db->getColorPalette()) continue;
        ColorModel model(db.get());
        ColorPalette palette(&model, db->getColorPalette());
        const std::string rcp = dir.file("real.rcp");
        ASSERT_TRUE(palette.save(rcp, false)) << path;
        const std::string text = readFileBytes(rcp);

        osg::ref_ptr<FltFile> fresh = newDatabase();
        ColorModel freshModel(fresh.get());
        ColorPalette freshPalette(&freshModel, fresh->getColorPalette());
        ASSERT_TRUE(freshPalette.open(rcp, true, false)) << path;
        for (int i = 0; i < ColorPalette::NUM_ENTRIES; ++i)
            ASSERT_TRUE(same(fresh->getColorPalette()->getColor(i), db->getColorPalette()->getColor(i)))
                << path << " entry " << i;
        ASSERT_TRUE(freshPalette.save(rcp, false));
        EXPECT_EQ(readFileBytes(rcp), text) << path;
    }
    EXPECT_TRUE(hooks.warnings.empty());
}

TEST(ColorPalette, OpenSetsOnlyTheEntriesTheFileNames)
{
    struct Case
    {
        const char* text;
        std::vector<std::pair<int, PackedColor>> changed;
    };
    const std::vector<Case> cases = {
        {"7 1 2 3 4", {{7, rgba(1, 2, 3, 4)}}},
        {"7 1 2 3 4\r\n5 255 0 254 0\r\n", {{7, rgba(1, 2, 3, 4)}, {5, rgba(255, 0, 254, 0)}}},
        {"3 1 1 1 1 3\t9 9 9 +9\n", {{3, rgba(9, 9, 9, 9)}}},
        {"1023 1 2 3 4\n2 5 5 5 5\n", {{1023, rgba(1, 2, 3, 4)}, {2, rgba(5, 5, 5, 5)}}},
        {"\n\n  0 10 20 30 40  \n\n", {{0, rgba(10, 20, 30, 40)}}},
    };
    for (const Case& c : cases)
    {
        MessageHooks hooks;
        ColorFixture f;
        std::vector<PackedColor> expected;
        for (int i = 0; i < ColorPalette::NUM_ENTRIES; ++i) expected.push_back(f.record()->getColor(i));
        for (const auto& change : c.changed) expected[change.first] = change.second;
        const std::string path = f.dir.file("x.RCP");
        writeFileBytes(path, c.text);
        ASSERT_TRUE(f.palette.open(path, false, false)) << c.text;
        for (int i = 0; i < ColorPalette::NUM_ENTRIES; ++i)
            EXPECT_TRUE(same(f.record()->getColor(i), expected[i])) << c.text << " entry " << i;
        EXPECT_TRUE(hooks.warnings.empty());
    }
}

TEST(ColorPalette, ABadFileChangesNothingWithOneMessage)
{
    struct Case
    {
        std::string name;
        std::string text; // written when not empty or when `write`
        bool write;
        std::string warning;
    };
    const std::string invalid = "Invalid color palette file.";
    // A damaged file is named with what is wrong in it; entries and components a
    // script could not set are refused, not dropped or cut to eight bits.
    const std::vector<Case> cases = {
        {"cut.rcp", "7 1 2 3 4\n8 1 2 3", true, ": its last entry has fewer than five numbers."},
        {"word.rcp", "7 1 2 3 x", true, ": \"x\" is not a whole number of 32 bits."},
        {"fraction.rcp", "7 1 2 3 4.5", true, ": \"4.5\" is not a whole number of 32 bits."},
        {"hex.rcp", "0x7 1 2 3 4", true, ": \"0x7\" is not a whole number of 32 bits."},
        {"huge.rcp", "7 1 2 3 99999999999", true, ": \"99999999999\" is not a whole number of 32 bits."},
        {"sign.rcp", "7 1 2 3 -", true, ": \"-\" is not a whole number of 32 bits."},
        {"empty.rcp", "", true, ": it holds no entry."},
        {"blank.rcp", " \r\n\r\n", true, ": it holds no entry."},
        {"entry.rcp", "7 1 2 3 4\n1024 1 2 3 4\n", true, ": the entry 1024 is not between 0 and 1023."},
        {"negative.rcp", "-1 1 2 3 4\n", true, ": the entry -1 is not between 0 and 1023."},
        {"component.rcp", "5 256 0 0 0\n", true, ": entry 5 has the colour component 256, not between 0 and 255."},
        {"below.rcp", "5 0 0 -1 0\n", true, ": entry 5 has the colour component -1, not between 0 and 255."},
        {"palette.Rcp", "7 1 2 3 4", true, invalid},
        {"palette.txt", "7 1 2 3 4", true, invalid},
        {"missing.rcp", "", false, "Failed to open color palette file: "},
    };
    for (const Case& c : cases)
    {
        MessageHooks hooks;
        ColorFixture f;
        const std::string before = paletteBytes(f.record());
        const std::string path = f.dir.file(c.name);
        if (c.write) writeFileBytes(path, c.text);
        EXPECT_FALSE(f.palette.open(path, true, false)) << c.name;
        const std::string warning = c.warning == invalid      ? invalid
                                    : c.warning[0] == ':' ? "Invalid color palette file " + path + c.warning
                                                          : c.warning + path;
        EXPECT_EQ(hooks.warnings, std::vector<std::string>{warning}) << c.name;
        EXPECT_TRUE(paletteBytes(f.record()) == before) << c.name;
        EXPECT_TRUE(f.model.history.getUndoList().empty()) << c.name;
        EXPECT_FALSE(f.model.modified) << c.name;
    }
    // A folder is no palette file; a name of four characters has no name before its extension.
    MessageHooks hooks;
    ColorFixture f;
    EXPECT_FALSE(f.palette.open(".rcp", true, false));
    EXPECT_EQ(hooks.warnings, std::vector<std::string>{"Invalid color palette file."});
    hooks.warnings.clear();
    const std::string folder = f.dir.file("folder.rcp");
    ASSERT_EQ(::mkdir(folder.c_str(), 0700), 0);
    EXPECT_FALSE(f.palette.open(folder, true, false));
    EXPECT_EQ(hooks.warnings, std::vector<std::string>{"Failed to open color palette file: " + folder});
}

TEST(ColorPalette, RecordedOpenIsUndoneAndRedone)
{
    MessageHooks hooks;
    ColorFixture f;
    const std::string before = paletteBytes(f.record());
    const std::string path = f.dir.file("it's \"odd\".rcp");
    writeFileBytes(path, "7 1 2 3 4\n");
    f.model.colorIndex = 9;
    ASSERT_TRUE(f.palette.open(path, true, false));
    const std::string after = paletteBytes(f.record());
    ASSERT_NE(after, before);
    const Command* command = lastCommand(f.model);
    ASSERT_NE(command, nullptr);
    EXPECT_EQ(command->getName(), "Open Color Palette");
    EXPECT_EQ(command->getScriptText(), "zelk.openColorPalette(\"" + f.dir.path() + "/it's \\\"odd\\\".rcp\")");
    EXPECT_EQ(command->getDescriptionText(), "--\n"
                                             "-- zelk.openColorPalette(filename)\n"
                                             "-- Opens a palette of colors from disk.\n"
                                             "-- filename: The filename of the color palette on disk.\n"
                                             "-- returns: true if the palette was opened correctly.\n");
    f.model.history.undo();
    EXPECT_TRUE(paletteBytes(f.record()) == before);
    f.model.history.redo();
    EXPECT_TRUE(paletteBytes(f.record()) == after);
    // The current colour is left alone.
    EXPECT_EQ(f.model.colorIndex, 9);
    EXPECT_TRUE(hooks.warnings.empty());
}

TEST(ColorPalette, EntryChangeIsUndoableWithItsScriptLine)
{
    MessageHooks hooks;
    ColorFixture f;
    const PackedColor old = f.record()->getColor(1023);
    EXPECT_FALSE(f.palette.setPaletteColor(1024, rgba(1, 1, 1), true));
    EXPECT_FALSE(f.palette.setPaletteColor(-1, rgba(1, 1, 1), true));
    EXPECT_TRUE(f.model.history.getUndoList().empty());
    EXPECT_FALSE(f.model.modified);

    ASSERT_TRUE(f.palette.setPaletteColor(1023, rgba(255, 0, 7, 9), true));
    EXPECT_TRUE(same(f.record()->getColor(1023), rgba(255, 0, 7, 9)));
    EXPECT_TRUE(f.palette.isPicked());
    EXPECT_TRUE(f.model.modified);
    EXPECT_EQ(f.model.resynced, std::vector<Record*>{f.db->getHeader()});
    ASSERT_EQ(f.model.history.getUndoList().size(), 1u);
    const Command* command = lastCommand(f.model);
    EXPECT_EQ(command->getName(), "Set Palette Color");
    EXPECT_EQ(command->getScriptText(), "zelk.setPaletteColor(1023, 255, 0, 7)");
    EXPECT_NE(command->getDescriptionText().find("-- zelk.setPaletteColor(index, red, green, blue)\n"),
              std::string::npos);

    f.model.history.undo();
    EXPECT_TRUE(same(f.record()->getColor(1023), old));
    EXPECT_EQ(f.model.history.getRedoList().size(), 1u);
    EXPECT_TRUE(f.model.history.getUndoList().empty());
    EXPECT_EQ(f.model.history.getRedoList().back()->getScriptText(),
              "zelk.setPaletteColor(1023, " + std::to_string(old.r) + ", " + std::to_string(old.g) + ", " +
                  std::to_string(old.b) + ")");
    f.model.history.redo();
    EXPECT_TRUE(same(f.record()->getColor(1023), rgba(255, 0, 7, 9)));

    fltapi::PackedColor read;
    EXPECT_TRUE(f.palette.getPaletteColor(1023, read));
    EXPECT_FALSE(f.palette.getPaletteColor(1024, read));

    // Without a record nothing is changed.
    ColorPalette bare(&f.model, nullptr);
    EXPECT_FALSE(bare.setPaletteColor(3, rgba(1, 1, 1), true));
    EXPECT_FALSE(bare.save(f.dir.file("bare.rcp"), false));
}

TEST(ColorPalette, SaveAsksBeforeOverwritingAndReportsFailure)
{
    MessageHooks hooks;
    ColorFixture f;
    const std::string path = f.dir.file("kept.rcp");
    writeFileBytes(path, "old");
    hooks.answer = 1; // No
    EXPECT_FALSE(f.palette.save(path, true));
    EXPECT_EQ(hooks.questions, std::vector<std::string>{"Overwrite file " + path});
    EXPECT_EQ(readFileBytes(path), "old");
    hooks.answer = 0; // Yes
    EXPECT_TRUE(f.palette.save(path, true));
    EXPECT_GT(readFileBytes(path).size(), 1024u * 10);

    EXPECT_FALSE(f.palette.save("", true));
    const std::string unwritable = f.dir.file("no/such/folder/p.rcp");
    EXPECT_FALSE(f.palette.save(unwritable, true));
    EXPECT_EQ(hooks.warnings, std::vector<std::string>{"Failed to open color palette file: " + unwritable});
}

TEST(ColorPalette, CurrentIndexAndIntensity)
{
    ColorFixture f;
    f.palette.setCurrentIndex(12, Palette::KIND_COLOR_INDEX);
    f.palette.setCurrentIndex(64, Palette::KIND_COLOR_INTENSITY);
    EXPECT_EQ(f.model.colorIndex, 12);
    EXPECT_EQ(f.model.intensity, 64);
    EXPECT_EQ(f.palette.getCombinedIndex(), 12 * 128 + 64);
    EXPECT_EQ(f.palette.getCurrentIndex(Palette::KIND_COLOR_INDEX), 12);
    EXPECT_EQ(f.palette.getCurrentIndex(Palette::KIND_COLOR_INTENSITY), 64);
    EXPECT_EQ(f.palette.getCurrentIndex(3), -1);
    f.palette.setCurrentIndex(5, 3);
    EXPECT_EQ(f.model.colorIndex, 12);

    ColorPalette detached(nullptr, f.record());
    detached.setCurrentIndex(7, Palette::KIND_COLOR_INDEX);
    EXPECT_EQ(detached.getColorIndex(), -1);
    EXPECT_EQ(detached.getCurrentIndex(Palette::KIND_COLOR_INDEX), -1);
    EXPECT_FALSE(detached.open("x.rcp", false, false));
}

TEST(ColorPalette, SaveDialogNamesGetTheExtension)
{
    for (const auto& c : std::vector<std::pair<std::string, std::string>>{{"/p/palette", "/p/palette.rcp"},
                                                                          {"/p/palette.rcp", "/p/palette.rcp"},
                                                                          {"/p/palette.RCP", "/p/palette.RCP.rcp"},
                                                                          {"a.b", "a.b"}})
        EXPECT_EQ(ColorPalette::withExtension(c.first), c.second) << c.first;
}

TEST(ColorPalette, SwatchesShowTheEntriesInRowOrder)
{
    ColorFixture f;
    f.record()->setColor(32, rgba(10, 20, 30));
    f.palette.updateSwatches();
    Fl_Group* area = f.palette.getUi()->swatchArea;
    ASSERT_EQ(area->children(), 1024);
    Fl_Widget* swatch = area->child(32);
    EXPECT_EQ(swatch->x(), area->x());
    EXPECT_EQ(swatch->y(), area->y() + 15);
    EXPECT_EQ(swatch->w(), 16);
    EXPECT_EQ(swatch->color(), fl_rgb_color(10, 20, 30));
}
