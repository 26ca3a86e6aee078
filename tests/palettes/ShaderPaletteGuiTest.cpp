// The "Shader Palette" window on a real (virtual) display: the shaders and the
// panel of the current one's type, one undo step per edit, the picker's answers,
// the program lists with their dialog, and the menu's prompts and file names.
#include <support/GuiTestSupport.h>
#include <support/ImageReference.h>

#include "PaletteTestSupport.h"

#include <palettes/ShaderPalette.h>
#include <palettes/ShaderPaletteUi.h>

#include <fltapi/MorePaletteRecords.h>

#include <support/TestSupport.h>

#include <FL/Fl.H>
#include <FL/Fl_Browser.H>
#include <FL/Fl_Button.H>
#include <FL/Fl_Double_Window.H>
#include <FL/Fl_Group.H>
#include <FL/Fl_Input.H>
#include <FL/Fl_Int_Input.H>
#include <FL/Fl_Menu_Bar.H>
#include <FL/Fl_Menu_Item.H>
#include <FL/Fl_Round_Button.H>
#include <FL/fl_draw.H>

#include <cstring>
#include <functional>
#include <sys/stat.h>
#include <string>
#include <vector>

using namespace fltapi;

// Named: the unity build joins the window tests.
namespace shaderwindowtest {

/// A document that keeps the current shader.
class ShaderWindowModel : public TestModel
{
public:
    using TestModel::TestModel;
    int getCurrentShader() const override { return currentShader; }
    void setCurrentShader(int index) override { currentShader = index; }
    int currentShader = -1;
};

/// Not in script mode; answers prompts and file dialogs from lists.
class ShaderWindowHooks : public MessageHooks
{
public:
    bool isScriptMode() const override { return false; }
    std::string input(const std::string& prompt, const std::string&) override
    {
        prompts.push_back(prompt);
        return answer;
    }
    std::string chooseFile(const std::string& title, const std::string&, bool, const std::string& start,
                           std::string&) override
    {
        titles.push_back(title);
        starts.push_back(start);
        return chosen;
    }
    std::vector<std::string> chooseFiles(const std::string& title, const std::string&, const std::string&,
                                         std::string&) override
    {
        titles.push_back(title);
        return files;
    }
    std::string answer;
    std::vector<std::string> prompts;
    std::vector<std::string> titles;
    std::vector<std::string> starts;
    std::string chosen;
    std::vector<std::string> files;
};

ShaderPaletteRecord* addWindowShader(FltFile* db, int index, const std::string& name, int type)
{
    osg::ref_ptr<ShaderPaletteRecord> shader =
        static_cast<ShaderPaletteRecord*>(db->createRecord(ShaderPaletteRecord::OPCODE));
    if (type != 0 && type != 2)
        shader->setData(allocateRecordData(ShaderPaletteRecord::OPCODE, ShaderPaletteRecord::COMMON_SIZE));
    shader->setIndex(index);
    shader->setField<int32_t>(8, type);
    shader->setTextField(12, 1024, name);
    if (type == 2) shader->setShaderType(2);
    HeaderRecord* header = db->getHeader();
    if (Record* last = header->getLastChildWithOpcode(ShaderPaletteRecord::OPCODE))
        header->insertChildAfter(shader.get(), last);
    else
        header->addChild(shader.get(), true);
    db->resetShaderPalettes();
    return shader.get();
}

/// A GLSL shader 0 (two vertex programs, one fragment program), a Cg shader 2 with
/// its fields, a CgFX shader 5 and a typeless shader 7, in a palette with its window.
struct ShaderWindowFixture
{
    zelktest::TempDir dir;
    ShaderWindowHooks hooks;
    osg::ref_ptr<FltFile> db = newDatabase(dir.file("model.flt"));
    ShaderWindowModel model{db.get()};
    std::unique_ptr<ShaderPalette> palette;
    ShaderPaletteUi* ui = nullptr;

    ShaderWindowFixture()
    {
        fl_open_display();
        ShaderPaletteRecord* glsl = addWindowShader(db.get(), 0, "water", 2);
        glsl->addOpenGLVertexProgram("C:/shaders/a.vert");
        glsl->addOpenGLVertexProgram("b.vert");
        glsl->addOpenGLFragmentProgram("water.frag");
        ShaderPaletteRecord* cg = addWindowShader(db.get(), 2, "metal", 0);
        cg->setTextField(1036, 1024, "C:\\cg\\metal.cg");
        cg->setTextField(2060, 1024, "metal_f.cg");
        cg->setCgVertexProgramProfile(7);
        cg->setCgFragmentProgramProfile(9);
        cg->setTextField(3092, 256, "mainV");
        cg->setTextField(3348, 256, "mainF");
        addWindowShader(db.get(), 5, "fx", 1);
        addWindowShader(db.get(), 7, "new", -1);
        palette.reset(new ShaderPalette(&model, false));
        ui = palette->getUi();
    }
    ~ShaderWindowFixture()
    {
        palette.reset();
        Fl::check();
    }

    /// Clicks the shader list's line `line` (1-based; 0 clears the selection).
    void pickLine(int line)
    {
        if (line)
            ui->shaderList->value(line);
        else
            ui->shaderList->deselect();
        ui->shaderList->do_callback();
    }
    /// Types `text` into `input` and ends the edit.
    static void edit(Fl_Input* input, const char* text)
    {
        input->value(text);
        input->do_callback();
    }
    void pick(Fl_Menu_Item* item) { ui->menuBar->picked(item); }
    size_t commands() const { return model.history.getUndoList().size(); }
    std::string lastLine() const { return model.history.getUndoList().back()->getScriptText(); }
    std::vector<std::string> lines(Fl_Browser* list) const
    {
        std::vector<std::string> out;
        for (int i = 1; i <= list->size(); ++i) out.push_back(list->text(i));
        return out;
    }
};

/// The pixels of `window` as an RGB image (bottom row first).
osg::ref_ptr<osg::Image> grabShaderWindow(Fl_Window* window)
{
    window->redraw();
    Fl::flush();
    window->make_current();
    uchar* pixels = fl_read_image(nullptr, 0, 0, window->w(), window->h());
    osg::ref_ptr<osg::Image> image = new osg::Image;
    image->allocateImage(window->w(), window->h(), 1, GL_RGB, GL_UNSIGNED_BYTE);
    std::memcpy(image->data(), pixels, static_cast<size_t>(window->w() * window->h() * 3));
    delete[] pixels;
    image->flipVertical();
    return image;
}

bool shaderFileExists(const std::string& path)
{
    struct stat status;
    return ::stat(path.c_str(), &status) == 0;
}

} // namespace shaderwindowtest

using namespace shaderwindowtest;

TEST(ShaderPaletteGuiTest, TheWindowListsTheShadersAndShowsThePanelOfTheCurrentOnesType)
{
    REQUIRE_DISPLAY();
    ShaderWindowFixture f;
    f.palette->show("Shader Palette", 0);
    ASSERT_TRUE(f.palette->isShown());
    Fl::check();
    f.ui->window->wait_for_expose();
    EXPECT_STREQ("Shader Palette", f.ui->window->label());
    EXPECT_EQ(480, f.ui->window->w());
    EXPECT_EQ(670, f.ui->window->h());
    EXPECT_EQ(f.lines(f.ui->shaderList), std::vector<std::string>({"0: water", "2: metal", "5: fx", "7: new"}));
    EXPECT_EQ(1, f.ui->shaderList->value());
    EXPECT_TRUE(f.ui->typeRow->visible());
    EXPECT_TRUE(f.ui->glslButton->value());
    EXPECT_FALSE(f.ui->cgButton->value());
    EXPECT_TRUE(f.ui->glslPanel->visible());
    EXPECT_FALSE(f.ui->cgPanel->visible());
    EXPECT_EQ(f.lines(f.ui->vertexList), std::vector<std::string>({"C:/shaders/a.vert", "b.vert"}));
    EXPECT_EQ(f.lines(f.ui->fragmentList), std::vector<std::string>({"water.frag"}));
    EXPECT_FALSE(f.ui->vertexRemoveButton->active());
    for (Fl_Menu_Item* item : {f.ui->removeItem, f.ui->changeIndexItem, f.ui->changeNameItem, f.ui->removePathsItem})
        EXPECT_TRUE(item->active());
    zelktest::screenshot(f.ui->window, "shader_palette_glsl");
    zelktest::expectLikeReference(*grabShaderWindow(f.ui->window),
                                  std::string(ZELK_TEST_SOURCE_DIR) + "/ShaderPaletteReference.png");

    // The Cg shader shows its six fields; a CgFX shader the type row with neither
    // button on and no panel; no shader no row and the four items inactive.
    f.pickLine(2);
    EXPECT_EQ(2, f.palette->getSelectedIndex());
    EXPECT_TRUE(f.ui->cgButton->value());
    EXPECT_TRUE(f.ui->cgPanel->visible());
    EXPECT_FALSE(f.ui->glslPanel->visible());
    EXPECT_STREQ("C:\\cg\\metal.cg", f.ui->vertexProgramInput->value());
    EXPECT_STREQ("metal_f.cg", f.ui->fragmentProgramInput->value());
    EXPECT_STREQ("7", f.ui->vertexProfileInput->value());
    EXPECT_STREQ("9", f.ui->fragmentProfileInput->value());
    EXPECT_STREQ("mainV", f.ui->vertexEntryPointInput->value());
    EXPECT_STREQ("mainF", f.ui->fragmentEntryPointInput->value());
    zelktest::screenshot(f.ui->window, "shader_palette_cg");
    f.pickLine(3);
    EXPECT_TRUE(f.ui->typeRow->visible());
    EXPECT_FALSE(f.ui->glslButton->value() || f.ui->cgButton->value());
    EXPECT_FALSE(f.ui->glslPanel->visible() || f.ui->cgPanel->visible());
    f.pickLine(0);
    EXPECT_EQ(-1, f.palette->getSelectedIndex());
    EXPECT_FALSE(f.ui->typeRow->visible());
    EXPECT_FALSE(f.ui->glslPanel->visible() || f.ui->cgPanel->visible());
    for (Fl_Menu_Item* item : {f.ui->removeItem, f.ui->changeIndexItem, f.ui->changeNameItem, f.ui->removePathsItem})
        EXPECT_FALSE(item->active());
    EXPECT_EQ(0u, f.commands()) << "selecting is no edit";
    f.palette->hide();
}

TEST(ShaderPaletteGuiTest, ThePickerTakesTheShaderOnlyWhenConfirmed)
{
    REQUIRE_DISPLAY();
    ShaderWindowFixture f;
    // Close after a selection: nothing taken.
    f.palette->show("Pick Current Shader", -1);
    EXPECT_FALSE(f.ui->typeRow->visible());
    f.pickLine(2);
    f.ui->closeButton->do_callback();
    EXPECT_FALSE(f.palette->isShown());
    EXPECT_FALSE(f.palette->isAccepted());
    // OK takes the selected shader, also none.
    f.palette->show("Pick Current Shader", 0);
    f.pickLine(4);
    f.ui->okButton->do_callback();
    EXPECT_FALSE(f.palette->isShown());
    EXPECT_TRUE(f.palette->isAccepted());
    EXPECT_EQ(7, f.palette->getSelectedIndex());
    f.palette->show("Pick Current Shader", -1);
    EXPECT_FALSE(f.palette->isAccepted()) << "showing starts unconfirmed";
    f.ui->okButton->do_callback();
    EXPECT_TRUE(f.palette->isAccepted());
    EXPECT_EQ(-1, f.palette->getSelectedIndex());
    // A new shader counts as confirmed even when the window is then closed.
    f.palette->show("Pick Current Shader", 0);
    f.hooks.answer = "fresh";
    f.pick(const_cast<Fl_Menu_Item*>(f.ui->menuBar->find_item("&Edit/&New")));
    EXPECT_EQ(f.hooks.prompts.back(), "New Shader Name:");
    EXPECT_EQ(8, f.palette->getSelectedIndex());
    EXPECT_EQ("fresh", f.palette->getShaderName(8));
    EXPECT_FALSE(f.ui->glslButton->value() || f.ui->cgButton->value()) << "a new shader has no type";
    f.ui->closeButton->do_callback();
    EXPECT_TRUE(f.palette->isAccepted());
    EXPECT_EQ(-1, f.model.currentShader) << "the picker leaves the document's current shader to its caller";
}

TEST(ShaderPaletteGuiTest, EachFieldEditIsOneUndoStep)
{
    REQUIRE_DISPLAY();
    ShaderWindowFixture f;
    f.palette->show("Shader Palette", 2);
    struct Case
    {
        Fl_Input* input;
        const char* text;
        std::string line;
        std::function<std::string()> stored;
    };
    ShaderPalette& p = *f.palette;
    const std::vector<Case> cases = {
        {f.ui->vertexProgramInput, "D:\\x\\v.cg", "zelk.setCgShaderVertexProgram(2, \"D:\\\\x\\\\v.cg\")",
         [&] { return p.getCgVertexProgram(2); }},
        {f.ui->fragmentProgramInput, "f.cg", "zelk.setCgShaderFragmentProgram(2, \"f.cg\")",
         [&] { return p.getCgFragmentProgram(2); }},
        {f.ui->vertexProfileInput, "11", "zelk.setCgShaderVertexProgramProfile(2, \"11\")",
         [&] { return std::to_string(p.getCgVertexProfile(2)); }},
        {f.ui->fragmentProfileInput, "12", "zelk.setCgShaderFragmentProgramProfile(2, \"12\")",
         [&] { return std::to_string(p.getCgFragmentProfile(2)); }},
        {f.ui->vertexEntryPointInput, "vmain", "zelk.setCgShaderVertexProgramEntryPoint(2, \"vmain\")",
         [&] { return p.getCgVertexEntryPoint(2); }},
        {f.ui->fragmentEntryPointInput, "fmain", "zelk.setCgShaderFragmentProgramEntryPoint(2, \"fmain\")",
         [&] { return p.getCgFragmentEntryPoint(2); }},
    };
    for (const Case& c : cases)
    {
        const std::string before = c.stored();
        const size_t commands = f.commands();
        ShaderWindowFixture::edit(c.input, c.text);
        ASSERT_EQ(commands + 1, f.commands()) << c.line;
        EXPECT_EQ(c.line, f.lastLine());
        EXPECT_EQ(c.text, c.stored());
        f.model.history.undo();
        EXPECT_EQ(before, c.stored()) << c.line;
        EXPECT_EQ(before, std::string(c.input->value())) << "the field shows the undone value";
        f.model.history.redo();
        EXPECT_EQ(c.text, c.stored());
    }

    // "Cg" on the GLSL shader makes it an empty Cg shader; undo brings the programs back.
    f.pickLine(1);
    const size_t commands = f.commands();
    f.ui->cgButton->setonly();
    f.ui->cgButton->do_callback();
    ASSERT_EQ(commands + 1, f.commands());
    EXPECT_EQ("zelk.setShaderType(0, \"Cg\")", f.lastLine());
    EXPECT_EQ(ShaderPalette::CG, p.getShaderType(0));
    EXPECT_TRUE(f.ui->cgPanel->visible());
    EXPECT_FALSE(f.ui->glslPanel->visible());
    EXPECT_STREQ("", f.ui->vertexProgramInput->value());
    EXPECT_STREQ("0", f.ui->vertexProfileInput->value());
    EXPECT_STREQ("0", f.ui->fragmentProfileInput->value());
    f.model.history.undo();
    EXPECT_EQ(ShaderPalette::GLSL, p.getShaderType(0));
    EXPECT_TRUE(f.ui->glslButton->value());
    EXPECT_TRUE(f.ui->glslPanel->visible()) << "the panel follows the undone type";
    EXPECT_EQ(2u, f.ui->vertexList->size());

    // Change Name... asks for the name; Remove Paths keeps the bare file names.
    f.hooks.answer = "sea";
    f.pick(f.ui->changeNameItem);
    EXPECT_EQ("zelk.setShaderName(0, \"sea\")", f.lastLine());
    EXPECT_STREQ("0: sea", f.ui->shaderList->text(1));
    f.pick(f.ui->removePathsItem);
    EXPECT_EQ("zelk.removeShaderPaths(0)", f.lastLine());
    EXPECT_EQ(f.lines(f.ui->vertexList), std::vector<std::string>({"a.vert", "b.vert"}));
    f.model.history.undo();
    EXPECT_EQ(f.lines(f.ui->vertexList), std::vector<std::string>({"C:/shaders/a.vert", "b.vert"}));
    f.palette->hide();
}

TEST(ShaderPaletteGuiTest, ProgramListsAddFromTheDialogAndRemoveTheSelectedLine)
{
    REQUIRE_DISPLAY();
    ShaderWindowFixture f;
    f.palette->show("Shader Palette", 0);
    // Remove with no line selected does nothing.
    f.ui->vertexRemoveButton->do_callback();
    EXPECT_EQ(0u, f.commands());
    EXPECT_EQ(2u, f.ui->vertexList->size());

    f.ui->vertexList->value(2);
    f.ui->vertexList->do_callback();
    EXPECT_TRUE(f.ui->vertexRemoveButton->active());
    f.ui->vertexRemoveButton->do_callback();
    ASSERT_EQ(1u, f.commands());
    EXPECT_EQ("zelk.removeOpenGLShaderVertexProgram(0, 1)", f.lastLine());
    EXPECT_EQ(f.lines(f.ui->vertexList), std::vector<std::string>({"C:/shaders/a.vert"}));
    EXPECT_EQ(0, f.ui->vertexList->value());
    EXPECT_FALSE(f.ui->vertexRemoveButton->active());

    // Three files of one dialog: three steps in path order.
    f.hooks.files = {f.dir.file("z.frag"), f.dir.file("a.frag"), f.dir.file("m.glsl")};
    f.ui->fragmentAddButton->do_callback();
    EXPECT_EQ(f.hooks.titles.back(), "Choose Fragment Program File");
    ASSERT_EQ(4u, f.commands());
    EXPECT_EQ("zelk.addOpenGLShaderFragmentProgram(0, \"" + f.dir.file("z.frag") + "\")", f.lastLine());
    EXPECT_EQ(f.lines(f.ui->fragmentList),
              std::vector<std::string>({"water.frag", f.dir.file("a.frag"), f.dir.file("m.glsl"), f.dir.file("z.frag")}));
    f.model.history.undo();
    EXPECT_EQ(3u, f.ui->fragmentList->size());
    // A cancelled dialog adds nothing.
    f.hooks.files.clear();
    f.ui->vertexAddButton->do_callback();
    EXPECT_EQ(3u, f.commands());
    f.palette->hide();
}

TEST(ShaderPaletteGuiTest, MenuPromptsCheckTheIndexAndNameThePaletteFile)
{
    REQUIRE_DISPLAY();
    ShaderWindowFixture f;
    f.palette->show("Shader Palette", 2);
    // An empty answer is refused too; digits and '-' count by their leading number.
    for (const char* bad : {"4a", " 3", ""})
    {
        f.hooks.warnings.clear();
        f.hooks.answer = bad;
        f.pick(f.ui->changeIndexItem);
        EXPECT_EQ(std::vector<std::string>{"Invalid shader index."}, f.hooks.warnings) << bad;
    }
    for (const char* taken : {"7", "7-1", "-"})
    {
        f.hooks.answer = taken;
        f.pick(f.ui->changeIndexItem);
        EXPECT_EQ(f.hooks.warnings.back(), "Shader index is already occupied.") << taken;
    }
    EXPECT_EQ(0u, f.commands());
    f.hooks.answer = "3-1";
    f.pick(f.ui->changeIndexItem);
    EXPECT_EQ(f.hooks.prompts.back(), "New Shader Index:");
    EXPECT_EQ("zelk.changeShaderIndex(2, 3)", f.lastLine());
    EXPECT_STREQ("3: metal", f.ui->shaderList->text(2));

    // Save Palette As... adds the extension when it is missing; the file reopens.
    const std::vector<std::string> saved = [&] {
        std::vector<std::string> out;
        for (Record* r : f.db->getHeader()->getChildrenWithOpcode(ShaderPaletteRecord::OPCODE))
            out.emplace_back(reinterpret_cast<const char*>(r->getData()), r->getDataLength());
        return out;
    }();
    Fl_Menu_Item* saveAs = const_cast<Fl_Menu_Item*>(f.ui->menuBar->find_item("&File/&Save Palette As..."));
    Fl_Menu_Item* open = const_cast<Fl_Menu_Item*>(f.ui->menuBar->find_item("&File/&Open Palette..."));
    ASSERT_TRUE(saveAs && open);
    f.hooks.chosen = f.dir.file("shaders");
    f.pick(saveAs);
    EXPECT_EQ(f.hooks.titles.back(), "Save Shader Palette As");
    EXPECT_TRUE(shaderFileExists(f.dir.file("shaders.rsp")));
    f.hooks.chosen = f.dir.file("kept.rsp");
    f.pick(saveAs);
    EXPECT_TRUE(shaderFileExists(f.dir.file("kept.rsp")));
    EXPECT_FALSE(shaderFileExists(f.dir.file("kept.rsp.rsp")));
    f.pick(f.ui->removeItem);
    EXPECT_EQ("zelk.removeShaderFromPalette(3)", f.lastLine());
    EXPECT_EQ(3, f.ui->shaderList->size());
    f.hooks.chosen = f.dir.file("shaders.rsp");
    f.pick(open);
    EXPECT_EQ(f.hooks.titles.back(), "Open Shader Palette");
    EXPECT_EQ(4, f.ui->shaderList->size());
    std::vector<std::string> reopened;
    for (Record* r : f.db->getHeader()->getChildrenWithOpcode(ShaderPaletteRecord::OPCODE))
        reopened.emplace_back(reinterpret_cast<const char*>(r->getData()), r->getDataLength());
    EXPECT_EQ(saved, reopened);

    // A cancelled dialog forgets the folder: the one after it starts in none.
    f.hooks.chosen.clear();
    f.pick(open);
    EXPECT_EQ(f.dir.file(""), f.hooks.starts.back());
    f.pick(saveAs);
    EXPECT_EQ("", f.hooks.starts.back());
    EXPECT_EQ(4, f.ui->shaderList->size());
    f.palette->hide();
}
