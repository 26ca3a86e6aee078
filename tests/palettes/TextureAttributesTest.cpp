// The fields of texture attribute files as the "Texture Attributes" window shows and
// saves them (read and applied by name, as scripts do), the undo of a save, and the
// poll that reloads changed texture files.
#include "PaletteTestSupport.h"

#include <palettes/TextureAttributeCommand.h>
#include <palettes/TextureAttributesUi.h>
#include <palettes/TexturePalette.h>

#include <framework/base/Preferences.h>

#include <support/TestSupport.h>

#include <gtest/gtest.h>

#include <FL/Fl_Group.H>
#include <FL/Fl_Valuator.H>

#include <fstream>
#include <iterator>
#include <map>
#include <sys/stat.h>
#include <unistd.h>

using namespace fltapi;

namespace {

std::string bytesOf(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

void writeAttrFile(const std::string& path, const Attr& attr)
{
    const std::string bytes = attr.encode();
    ASSERT_TRUE(zelktest::writeBytes(path, std::vector<unsigned char>(bytes.begin(), bytes.end())));
}

osg::ref_ptr<Attr> readAttrFile(const std::string& path)
{
    osg::ref_ptr<Attr> attr = new Attr;
    EXPECT_TRUE(attr->read(path)) << path;
    return attr;
}

ScriptValue text(const std::string& value) { return ScriptValue::ofText(value); }
ScriptValue number(double value) { return ScriptValue::ofNumber(value); }
ScriptValue flag(bool value) { return ScriptValue::ofFlag(value); }

/// A database in a temporary folder with textures a.rgb (index 0) and b.rgb (index
/// 1), each with an attribute file beside it.
struct TwoTextures
{
    TwoTextures()
    {
        EXPECT_TRUE(writeImage(image("a"), 8, 4));
        EXPECT_TRUE(writeImage(image("b"), 2, 2));
        osg::ref_ptr<Attr> a = new Attr;
        a->texels_u = 8;
        a->texels_v = 4;
        a->extFormat = 5;      // no pack name: "Default"
        a->projection = 3;     // "Lambert Conic"
        a->wrapMode_u = 2;     // no item of its own: "None"
        a->wrapMode = 3;       // no item of its own: "Repeat"
        a->useTile = 1;
        a->txTile_ll_u = 0.25f;
        a->pivot_x = 16;
        a->minFilterMode = 1;
        a->setComment("a\rb");
        writeAttrFile(attrPath("a"), *a);
        osg::ref_ptr<Attr> b = new Attr;
        b->texels_u = 2;
        b->texels_v = 2;
        b->projection = 5;
        writeAttrFile(attrPath("b"), *b);
        addTextureRecord(db.get(), 0, image("a"));
        addTextureRecord(db.get(), 1, image("b"));
        palette = std::make_unique<TexturePalette>(&model);
    }
    std::string image(const std::string& name) const { return tmp.file(name + ".rgb"); }
    std::string attrPath(const std::string& name) const { return image(name) + ".attr"; }

    zelktest::TempDir tmp;
    osg::ref_ptr<FltFile> db = newDatabase(tmp.file("m.flt"));
    TestModel model{db.get()};
    std::unique_ptr<TexturePalette> palette;
};

} // namespace

TEST(TextureAttributes, ReadingGivesEachFieldInTheWindowsTerms)
{
    MessageHooks hooks;
    TwoTextures fixture;
    const std::vector<std::string> names = {"projection", "Wrap Method u", "WRAP METHOD U,V", "Use Tile",
                                            "Pivot x",    "Texture Size u", "External Format", "Comments",
                                            "Filename",   "minification filter", "Lower Left u", "Nonsense"};
    const std::vector<ScriptValue> values = fixture.palette->getAttributes(0, names);
    ASSERT_EQ(values.size(), names.size());
    const std::vector<std::pair<int, std::string>> texts = {{0, "Lambert Conic"}, {1, "None"},   {2, "Repeat"},
                                                            {5, "8"},             {6, "Default"}, {7, "ab"},
                                                            {8, fixture.image("a")}, {9, "BILINEAR"}};
    for (const auto& expected : texts)
    {
        EXPECT_EQ(values[expected.first].type, ScriptValue::STRING) << names[expected.first];
        EXPECT_EQ(values[expected.first].text, expected.second) << names[expected.first];
    }
    EXPECT_EQ(values[3].type, ScriptValue::BOOLEAN);
    EXPECT_TRUE(values[3].flag);
    EXPECT_EQ(values[4].type, ScriptValue::NUMBER);
    EXPECT_EQ(values[4].number, 16.0);
    EXPECT_EQ(values[10].number, 0.25);
    EXPECT_EQ(values[11].type, ScriptValue::NONE);
    EXPECT_EQ(hooks.warnings, std::vector<std::string>{"Invalid texture attribute for retrieving: NONSENSE"});

    // A code of no item shows the table's catch-all item.
    EXPECT_EQ(fixture.palette->getAttributes(1, {"Projection"})[0].text, "Undefined");
    EXPECT_TRUE(fixture.palette->getAttributes(7, {"Projection"}).empty());
    EXPECT_EQ(hooks.warnings.back(), "Invalid texture index.");
}

TEST(TextureAttributes, ApplyingStoresTheFieldsAndRecordsOneLineInTableOrder)
{
    MessageHooks hooks;
    TwoTextures fixture;
    const std::map<std::string, ScriptValue> values = {
        {"Use Tile", flag(false)},          {"Kernel Value 1", number(0.1)}, {"wrap method u", text("none")},
        {"Minification Filter", text("mipmap")}, {"Pivot x", number(2.9)},     {"Pivot y", number(-2.9)},
        {"Projection", text("Undefined")},  {"Comments", text("a\nb")},      {"LOD 7", number(1.5)},
        {"Scale 0", number(3.0)}};
    EXPECT_TRUE(fixture.palette->applyAttributes(0, values, true));
    EXPECT_TRUE(hooks.warnings.empty()) << hooks.warnings.front();

    osg::ref_ptr<Attr> saved = readAttrFile(fixture.attrPath("a"));
    EXPECT_EQ(saved->useTile, 0);
    EXPECT_EQ(saved->txTile_ll_u, 0.25f); // governed by Use Tile, not edited: kept
    EXPECT_EQ(saved->mips[0], 0.1f);
    EXPECT_EQ(saved->wrapMode_u, 3);
    EXPECT_EQ(saved->wrapMode, 3); // not edited: the stored code stays, though it shows as "Repeat"
    EXPECT_EQ(saved->minFilterMode, 2);
    EXPECT_EQ(saved->pivot_x, 2);
    EXPECT_EQ(saved->pivot_y, -2);
    EXPECT_EQ(saved->projection, 7);
    EXPECT_EQ(saved->getComment(), "a\r\nb");
    EXPECT_EQ(saved->lod7, 1.5f);
    EXPECT_EQ(saved->scale0, 3.0f);
    EXPECT_EQ(saved->extFormat, 0); // written on every save: "Default" is 0
    EXPECT_EQ(saved->texels_u, 8);
    EXPECT_EQ(bytesOf(fixture.attrPath("a")).size(), Attr::FILE_SIZE);

    ASSERT_EQ(fixture.model.history.getUndoList().size(), 1u);
    const Command& command = *fixture.model.history.getUndoList().back();
    EXPECT_EQ(command.getName(), "Save Texture Attributes");
    EXPECT_EQ(command.getScriptText(),
              "zelk.applyTextureAttributes(0, \"Comments\", \"a\\nb\", \"Projection\", \"Undefined\", \"Pivot x\", "
              "2.9, \"Pivot y\", -2.9, \"Minification Filter\", \"MIPMAP\", \"Wrap Method u\", \"None\", "
              "\"Kernel Value 1\", 0.1, \"LOD 7\", 1.5, \"Scale 0\", 3, \"Use Tile\", false)");
    const auto& saveCommand = static_cast<const TextureAttributeCommand&>(command);
    // What was stored, truncated and rounded, is what undo and redo write.
    ASSERT_EQ(saveCommand.getNewValues().size(), 10u);
    EXPECT_EQ(saveCommand.getNewValues()[2].number, 2.0);
    EXPECT_EQ(saveCommand.getNewValues()[6].number, static_cast<double>(0.1f));
    EXPECT_EQ(saveCommand.getOldValues()[0].text, "a\rb");

    // The index alone writes the file as read and records a line that does the same.
    ::unlink(fixture.attrPath("b").c_str());
    EXPECT_FALSE(fixture.palette->applyAttributes(1, {}, true));
    EXPECT_EQ(bytesOf(fixture.attrPath("b")).size(), Attr::FILE_SIZE);
    EXPECT_EQ(fixture.model.history.getUndoList().back()->getScriptText(), "zelk.applyTextureAttributes(1)");
}

TEST(TextureAttributes, RefusedValuesAreNamedAndChangeNothing)
{
    struct Case
    {
        std::map<std::string, ScriptValue> values;
        std::vector<std::string> warnings;
    };
    const std::vector<Case> cases = {
        {{{"Pivot x", text("12")}},
         {"Invalid texture attribute for applying: PIVOT X (or invalid texture attribute type)"}},
        {{{"Filename", text("other.rgb")}},
         {"Invalid texture attribute for applying: FILENAME (or invalid texture attribute type)"}},
        {{{"Texture Size u", text("99")}},
         {"Invalid texture attribute for applying: TEXTURE SIZE U (or invalid texture attribute type)"}},
        {{{"Projection", text("Sideways")}},
         {"Invalid value SIDEWAYS for attribute PROJECTION",
          "Invalid texture attribute for applying: PROJECTION (or invalid texture attribute type)"}},
        {{{"Use Detail", text("yes")}, {"Colour", number(1)}},
         {"Invalid texture attribute for applying: COLOUR (or invalid texture attribute type)",
          "Invalid texture attribute for applying: USE DETAIL (or invalid texture attribute type)"}},
    };
    for (const Case& c : cases)
    {
        MessageHooks hooks;
        TwoTextures fixture;
        const std::string before = bytesOf(fixture.attrPath("a"));
        EXPECT_FALSE(fixture.palette->applyAttributes(0, c.values, true)) << c.warnings.back();
        EXPECT_EQ(hooks.warnings, c.warnings);
        EXPECT_EQ(bytesOf(fixture.attrPath("a")), before);
        EXPECT_TRUE(fixture.model.history.getUndoList().empty());
    }

    // What fits is still applied beside what does not.
    MessageHooks hooks;
    TwoTextures fixture;
    EXPECT_TRUE(fixture.palette->applyAttributes(0, {{"Pivot x", text("1")}, {"Pivot y", number(4)}}, false));
    EXPECT_EQ(readAttrFile(fixture.attrPath("a"))->pivot_y, 4);
    EXPECT_EQ(readAttrFile(fixture.attrPath("a"))->pivot_x, 16);
    EXPECT_TRUE(fixture.model.history.getUndoList().empty()); // not recorded

    EXPECT_FALSE(fixture.palette->applyAttributes(4, {{"Pivot y", number(4)}}, true));
    EXPECT_EQ(hooks.warnings.back(), "Invalid texture index.");
}

TEST(TextureAttributes, ALongCommentIsCutWithinItsField)
{
    MessageHooks hooks;
    TwoTextures fixture;
    const std::string line(300, 'x');
    EXPECT_TRUE(fixture.palette->applyAttributes(0, {{"Comments", text(line + "\n" + line)}}, false));
    const std::string comment = readAttrFile(fixture.attrPath("a"))->getComment();
    EXPECT_EQ(comment.size(), 511u);
    EXPECT_EQ(comment.substr(0, 302), line + "\r\n");
    EXPECT_EQ(bytesOf(fixture.attrPath("a")).size(), Attr::FILE_SIZE);

    // A cut never leaves the CR of a line end without its LF.
    EXPECT_TRUE(fixture.palette->applyAttributes(0, {{"Comments", text(std::string(510, 'y') + "\nz")}}, false));
    EXPECT_EQ(readAttrFile(fixture.attrPath("a"))->getComment(), std::string(510, 'y'));
}

TEST(TextureAttributes, UndoAndRedoWriteTheirOwnTexturesFieldsOnly)
{
    MessageHooks hooks;
    TwoTextures fixture;
    ASSERT_TRUE(fixture.palette->applyAttributes(0, {{"Pivot x", number(7)}, {"Wrap Method v", text("Clamp")}}, true));
    // The window now shows the other texture, and a's file changes elsewhere meanwhile.
    const std::string otherFile = bytesOf(fixture.attrPath("b"));
    fixture.palette->getAttributes(1, {"Pivot x"});
    {
        osg::ref_ptr<Attr> a = readAttrFile(fixture.attrPath("a"));
        a->pivot_y = 5;
        writeAttrFile(fixture.attrPath("a"), *a);
    }

    CommandHistory& history = fixture.model.history;
    history.undo();
    EXPECT_EQ(hooks.questions, std::vector<std::string>{"Save old attributes to " + fixture.attrPath("a") + "?"});
    osg::ref_ptr<Attr> a = readAttrFile(fixture.attrPath("a"));
    EXPECT_EQ(a->pivot_x, 16);
    EXPECT_EQ(a->wrapMode_v, 3); // the code stored before, not the one of the item shown
    EXPECT_EQ(a->pivot_y, 5);
    EXPECT_EQ(a->texels_u, 8); // never the shown texture's size
    EXPECT_EQ(bytesOf(fixture.attrPath("b")), otherFile);

    history.redo();
    EXPECT_EQ(hooks.questions.back(), "Save new attributes to " + fixture.attrPath("a") + "?");
    a = readAttrFile(fixture.attrPath("a"));
    EXPECT_EQ(a->pivot_x, 7);
    EXPECT_EQ(a->wrapMode_v, 1);
    EXPECT_EQ(a->texels_u, 8);

    // Answered No, the file keeps what it has; the command still moves.
    hooks.answer = 1;
    const std::string saved = bytesOf(fixture.attrPath("a"));
    history.undo();
    EXPECT_EQ(bytesOf(fixture.attrPath("a")), saved);
    EXPECT_EQ(history.getRedoList().size(), 1u);
}

TEST(TextureAttributes, CloseAsksAboutPendingEditsAndCancelKeepsThem)
{
    MessageHooks hooks;
    TwoTextures fixture;
    ASSERT_TRUE(fixture.palette->openAttributes(1));
    TextureAttributesUi* ui = fixture.palette->getAttributesUi();
    ASSERT_NE(ui, nullptr);
    const std::string before = bytesOf(fixture.attrPath("b"));
    fixture.palette->confirmCloseAttributes();
    EXPECT_TRUE(hooks.questions.empty()); // nothing edited: no question

    Fl_Widget* pivot = nullptr;
    for (Fl_Widget* widget : ui->fields)
        if (widget->label() && std::string(widget->label()) == "y:" && widget->parent()->label() &&
            std::string(widget->parent()->label()) == "Pivot")
            pivot = widget;
    ASSERT_NE(pivot, nullptr);
    static_cast<Fl_Valuator*>(pivot)->value(-3);
    pivot->do_callback();
    EXPECT_TRUE(fixture.palette->isAttributeChanged(pivot));

    for (int answer : {2, 1})
    {
        hooks.answer = answer;
        fixture.palette->confirmCloseAttributes();
        EXPECT_EQ(bytesOf(fixture.attrPath("b")), before) << answer;
        EXPECT_TRUE(fixture.palette->isAttributeChanged(pivot)) << answer;
    }
    EXPECT_EQ(hooks.questions.back(), "Save attributes to " + fixture.image("b") + ".attr before closing?");
    // Yes saves the texture the window shows, though another is current.
    fixture.palette->selectIndex(0);
    hooks.answer = 0;
    fixture.palette->confirmCloseAttributes();
    EXPECT_EQ(readAttrFile(fixture.attrPath("b"))->pivot_y, -3);
    EXPECT_EQ(readAttrFile(fixture.attrPath("a"))->pivot_y, 0);
    ASSERT_EQ(fixture.model.history.getUndoList().size(), 1u);
    EXPECT_EQ(fixture.model.history.getUndoList().back()->getScriptText(),
              "zelk.applyTextureAttributes(1, \"Pivot y\", -3)");
    EXPECT_FALSE(fixture.palette->isAttributeChanged(pivot));
}

namespace {

/// "Automatic Texture Reload" on for one test.
struct AutomaticReload
{
    explicit AutomaticReload(bool on) : kept(Preferences::instance()->autoTextureReload)
    {
        Preferences::instance()->autoTextureReload = on;
    }
    ~AutomaticReload() { Preferences::instance()->autoTextureReload = kept; }
    bool kept;
};

/// A run of the program with its window: no script runs, so the poll works.
class ProgramHooks : public MessageHooks
{
public:
    bool isScriptMode() const override { return false; }
};

int widthOf(const TexturePalette& palette, int index) { return palette.getTextureFileName(index).image->s(); }

} // namespace

TEST(TexturePoll, AChangedFileIsReloadedOnceItHasSettled)
{
    ProgramHooks hooks;
    AutomaticReload reload(true);
    TwoTextures fixture;
    TexturePalette& palette = *fixture.palette;
    ASSERT_EQ(widthOf(palette, 0), 8);

    // Written: seen on one tick, reloaded on the next when it looks the same.
    ASSERT_TRUE(writeImage(fixture.image("a"), 16, 4));
    palette.poll();
    EXPECT_EQ(widthOf(palette, 0), 8);
    palette.poll();
    EXPECT_EQ(widthOf(palette, 0), 16);
    palette.poll();
    EXPECT_EQ(widthOf(palette, 0), 16);

    // Still being written on the second tick: left until it stops changing.
    ASSERT_TRUE(writeImage(fixture.image("a"), 4, 4));
    palette.poll();
    ASSERT_TRUE(writeImage(fixture.image("a"), 32, 4));
    palette.poll();
    EXPECT_EQ(widthOf(palette, 0), 16);
    palette.poll();
    EXPECT_EQ(widthOf(palette, 0), 32);
    EXPECT_EQ(widthOf(palette, 1), 2);

    // A deleted file gives the placeholder.
    ASSERT_EQ(::unlink(fixture.image("b").c_str()), 0);
    palette.poll();
    palette.poll();
    EXPECT_FALSE(palette.getTextureFileName(1).found);
    EXPECT_EQ(widthOf(palette, 1), 16);

    // The file changed, not the document.
    EXPECT_FALSE(fixture.model.modified);
    EXPECT_TRUE(fixture.model.history.getUndoList().empty());
    EXPECT_TRUE(hooks.warnings.empty());
}

TEST(TexturePoll, WithoutTheReloadPreferenceOnlyAnExplicitReloadReads)
{
    ProgramHooks hooks;
    AutomaticReload reload(false);
    TwoTextures fixture;
    TexturePalette& palette = *fixture.palette;
    ASSERT_TRUE(writeImage(fixture.image("a"), 16, 4));
    palette.poll();
    palette.poll();
    EXPECT_EQ(widthOf(palette, 0), 8);
    EXPECT_TRUE(palette.reloadChangedTextures());
    EXPECT_EQ(widthOf(palette, 0), 16);
    EXPECT_FALSE(palette.reloadChangedTextures());
}
