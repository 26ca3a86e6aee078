// zelk.getTextureAttributes, zelk.applyTextureAttributes and zelk.setTextureAttributes
// on a document of the application: values by field name, argument errors, and the
// line a save in the Texture Attributes window records replaying to the same file.
#include "ScriptTestSupport.h"

#include <palettes/TextureAttributesUi.h>
#include <palettes/TexturePalette.h>

#include <framework/Command.h>
#include <framework/CommandHistory.h>

#include <fltapi/Attr.h>
#include <fltapi/FltFile.h>
#include <fltapi/PaletteRecords.h>
#include <fltapi/PrimaryRecords.h>

#include <FL/Fl_Choice.H>
#include <FL/Fl_Group.H>
#include <FL/Fl_Text_Buffer.H>
#include <FL/Fl_Text_Editor.H>
#include <FL/Fl_Value_Input.H>

#include <osgDB/WriteFile>

#include <cstring>
#include <fstream>
#include <iterator>

namespace scripttest {
namespace {

class TextureAttributeScriptTest : public ScriptTest
{
protected:
    /// db.flt with texture 0, tex.rgb (4 x 2), and its attribute file.
    void SetUp() override
    {
        ScriptTest::SetUp();
        image = dir.file("tex.rgb");
        osg::ref_ptr<osg::Image> picture = new osg::Image;
        picture->allocateImage(4, 2, 1, GL_RGB, GL_UNSIGNED_BYTE);
        std::memset(picture->data(), 120, picture->getTotalSizeInBytes());
        ASSERT_TRUE(osgDB::writeImageFile(*picture, image));
        osg::ref_ptr<fltapi::Attr> attr = new fltapi::Attr;
        attr->texels_u = 4;
        attr->texels_v = 2;
        attr->extFormat = 1;
        attr->useTile = 1;
        original = attr->encode();
        std::ofstream(image + ".attr", std::ios::binary) << original;
        osg::ref_ptr<fltapi::FltFile> db = new fltapi::FltFile;
        db->createDefaultRecords();
        osg::ref_ptr<fltapi::TexturePaletteRecord> record =
            static_cast<fltapi::TexturePaletteRecord*>(db->createRecord(fltapi::TexturePaletteRecord::OPCODE));
        record->setFilename(image);
        record->setPatternIndex(0);
        db->getHeader()->insertChildBefore(record.get(), db->getHeader()->getChild(0));
        db->resetTexturePalettes();
        ASSERT_TRUE(db->write(dir.file("db.flt"), 1620));
    }
    std::string attrBytes()
    {
        std::ifstream in(image + ".attr", std::ios::binary);
        return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    }
    std::string open() { return "zelk.openModel('" + dir.file("db.flt") + "')\n"; }

    std::string image;
    std::string original;
};

} // namespace

TEST_F(TextureAttributeScriptTest, FieldsAreReadAndAppliedByName)
{
    const std::string out = run(open() +
                                "print(zelk.applyTextureAttributes(0, 'wrap method u', 'clamp', 'Pivot x', 12.7,"
                                " 'Use Tile', false, 'Comments', 'one\\ntwo'))\n"
                                "print(zelk.getTextureAttributes(0, 'Wrap Method u', 'pivot X', 'Use Tile',"
                                " 'Texture Size u', 'Comments', 'Nonsense'))\n"
                                "print(zelk.setTextureAttributes(0, 'Filename', 'other.rgb'))\n"
                                "print(zelk.applyTextureAttributes(0))\n"
                                "print(zelk.getTextureAttributes(3, 'Pivot x'))\n"
                                // Only -1 names the palette's current texture, which a renumbering makes it.
                                "zelk.changeTextureIndex(0, 4)\n"
                                "print(zelk.getTextureAttributes(-1, 'Pivot x'), zelk.getTextureAttributes(-2, 'Pivot x'))\n"
                                "print(zelk.applyTextureAttributes(-2, 'Pivot x', 3))\n");
    ASSERT_TRUE(succeeded) << error;
    EXPECT_EQ(out, "true\n"
                   "WARNING: Invalid texture attribute for retrieving: NONSENSE\n"
                   "Clamp 12 false 4 one\ntwo <nil> \n"
                   "WARNING: Invalid texture attribute for applying: FILENAME (or invalid texture attribute type)\n"
                   "false\n"
                   "false\n"
                   "WARNING: Invalid texture index.\n"
                   "\n"
                   "WARNING: Invalid texture index.\n"
                   "12\n"
                   "WARNING: Invalid texture index.\n"
                   "false\n");
    osg::ref_ptr<fltapi::Attr> attr = new fltapi::Attr;
    ASSERT_TRUE(attr->read(image + ".attr"));
    EXPECT_EQ(attr->wrapMode_u, 1);
    EXPECT_EQ(attr->pivot_x, 12);
    EXPECT_EQ(attr->useTile, 0);
    EXPECT_EQ(attr->getComment(), "one\r\ntwo");

    // Argument errors stop the script before anything changes.
    const std::pair<std::string, std::string> errors[] = {
        {"zelk.getTextureAttributes(0)", "Invalid number of getTextureAttributes parameters."},
        {"zelk.applyTextureAttributes(0, 'Wrap Method u')", "Invalid number of applyTextureAttributes parameters."},
        {"zelk.applyTextureAttributes(0, 'Pivot x', {})",
         "Parameter 3 to applyTextureAttributes for Pivot x is of invalid type."}};
    const std::string kept = attrBytes();
    for (const auto& e : errors)
    {
        run(open() + e.first + "\n");
        EXPECT_FALSE(succeeded) << e.first;
        EXPECT_NE(error.find(e.second), std::string::npos) << error;
    }
    EXPECT_EQ(attrBytes(), kept);

    // A number its field would keep as another number, or as none, is refused by name.
    const std::pair<std::string, std::string> refused[] = {{"'Pivot x', 0/0", "nan for attribute PIVOT X"},
                                                           {"'Pivot x', 1e12", "1e+12 for attribute PIVOT X"},
                                                           {"'Clamp', -1e39", "-1e+39 for attribute CLAMP"},
                                                           {"'Real World Size u', 1/0", "inf for attribute REAL WORLD SIZE U"}};
    for (const auto& r : refused)
    {
        const std::string out = run(open() + "print(zelk.applyTextureAttributes(0, " + r.first + "))\n");
        EXPECT_TRUE(succeeded) << error;
        EXPECT_NE(out.find("WARNING: Invalid value " + r.second + "\n"), std::string::npos) << out;
        EXPECT_EQ(out.substr(out.size() - 6), "false\n") << out;
    }
    EXPECT_EQ(attrBytes(), kept);
}

TEST_F(TextureAttributeScriptTest, ASaveInTheWindowRecordsALineThatReplaysToTheSameFile)
{
    run(open());
    ASSERT_TRUE(succeeded) << error;
    Model* model = gui->getCurrentModel();
    ASSERT_NE(model, nullptr);
    TexturePalette* palette = model->getTexturePalette();
    ASSERT_TRUE(palette->openAttributes(0));
    TextureAttributesUi* ui = palette->getAttributesUi();
    ASSERT_NE(ui, nullptr);

    // Edits as the user makes them: each field reports its change through its callback.
    auto field = [&](const char* label, const char* frame = nullptr) -> Fl_Widget* {
        for (Fl_Widget* widget : ui->fields)
            if (widget->label() && std::strcmp(widget->label(), label) == 0 &&
                (!frame || (widget->parent()->label() && std::strcmp(widget->parent()->label(), frame) == 0)))
                return widget;
        return nullptr;
    };
    auto* filter = static_cast<Fl_Choice*>(field("Magnification Filter Color:"));
    ASSERT_NE(filter, nullptr);
    filter->value(6);
    filter->do_callback();
    auto* kernel = static_cast<Fl_Value_Input*>(field("Kernel Value 3:"));
    kernel->value(0.3);
    kernel->do_callback();
    auto* corner = static_cast<Fl_Value_Input*>(field("u:", "Upper Right"));
    ASSERT_NE(corner, nullptr);
    corner->value(-1.25);
    corner->do_callback();
    Fl_Text_Buffer* comments = static_cast<Fl_Text_Editor*>(field("Comments:"))->buffer();
    comments->text("say \"hi\"\nback\\slash");
    field("Comments:")->do_callback();
    ui->saveButton->do_callback();

    const auto& undo = model->getCommandHistory().getUndoList();
    ASSERT_EQ(undo.size(), 1u);
    const std::string line = undo.back()->getScriptText();
    EXPECT_EQ(line, "zelk.applyTextureAttributes(0, \"Comments\", \"say \\\"hi\\\"\\nback\\\\slash\", "
                    "\"Magnification Filter Color\", \"MODULATE_DETAIL\", \"Kernel Value 3\", 0.3, "
                    "\"Upper Right u\", -1.25)");
    const std::string saved = attrBytes();
    EXPECT_NE(saved, original);

    // Undo writes the file back as it was; the recorded line makes it again.
    model->getCommandHistory().undo();
    EXPECT_EQ(attrBytes(), original);
    run(line + "\n");
    ASSERT_TRUE(succeeded) << error;
    EXPECT_EQ(attrBytes(), saved);
}

} // namespace scripttest
