// The read-from-node buttons and menu items of the running program: each makes the
// selection's colour, material, shader, texture or texture mapping current once per
// press (the colour swatch follows), leaves no tool behind, also reads inside an
// external reference, and a Script Editor recording of the work replays to the same
// file and the same current entries.
#include "ToolWindowFixture.h"
#include "../display/DisplayTestSupport.h"

#include <app/CurrentEntries.h>
#include <app/Model.h>
#include <app/ScriptSession.h>

#include <scripting/ScriptEditorWindow.h>
#include <selection/SelectionSet.h>

#include <framework/CommandHistory.h>

#include <fltapi/ExternalReferences.h>
#include <fltapi/FltFile.h>
#include <fltapi/PaletteRecords.h>
#include <fltapi/PrimaryRecords.h>

#include <FL/Fl_Button.H>
#include <FL/Fl_Light_Button.H>
#include <FL/Fl_Menu_Bar.H>

namespace readguitest {

class ReadFromNodeGuiTest : public ToolWindowFixture
{
protected:
    /// o1 holds f1 (colour 3 × 128 + 90, material 4, texture 1), o2 holds f2 (colour
    /// 5 × 128 + 127, material 0, texture 0), and the external reference ext.flt holds
    /// xo with xf (colour 6 × 128 + 60).
    void SetUp() override
    {
        ToolWindowFixture::SetUp();
        if (!gui) return;
        displaytest::Builder b;
        b.material(0, osg::Vec3f(1, 1, 1));
        b.material(4, osg::Vec3f(0.2f, 0.8f, 0.2f));
        ASSERT_TRUE(displaytest::writeCheckerImage(dir.file("checker.rgb")));
        b.texture(0, dir.file("checker.rgb"));
        b.texture(1, dir.file("checker.rgb"));
        struct Face
        {
            const char* object;
            const char* name;
            uint32_t colour;
            int material, texture;
            double x;
        };
        for (const Face& f : {Face{"o1", "f1", 3 * 128 + 90, 4, 1, 0}, Face{"o2", "f2", 5 * 128 + 127, 0, 0, 6}})
        {
            fltapi::PrimNodeRecord* o = b.node(b.header, 4);
            o->setName(f.object, true);
            fltapi::FaceRecord* face = b.face(o, {{f.x, 0, 0}, {f.x + 4, 0, 0}, {f.x + 4, 0, 4}});
            face->setName(f.name, true);
            face->setPrimaryColorIndex(f.colour);
            face->setMaterialIndex(f.material);
            face->setTextureIndex(0, f.texture);
        }
        auto* x1 = dynamic_cast<fltapi::ExternalRecord*>(b.node(b.header, 63));
        ASSERT_NE(x1, nullptr);
        x1->setFilename("ext.flt");
        displaytest::Builder e;
        fltapi::PrimNodeRecord* xo = e.node(e.header, 4);
        xo->setName("xo", true);
        fltapi::FaceRecord* xf = e.face(xo, {{0, 0, 6}, {4, 0, 6}, {4, 0, 10}});
        xf->setName("xf", true);
        xf->setPrimaryColorIndex(6 * 128 + 60);
        ASSERT_TRUE(displaytest::writeCopy(*e.file, dir.file("ext.flt")));
        ASSERT_TRUE(displaytest::writeCopy(*b.file, dir.file("tree.flt")));
        openTree();
    }
    void openTree()
    {
        script("zelk.closeAllModels()\nzelk.openModel('" + dir.file("tree.flt") + "')\n");
        ASSERT_NE(gui->getCurrentModel(), nullptr);
    }
    /// Selects as a click in the hierarchy view does, recorded when the editor records.
    void select(const std::string& name)
    {
        gui->getCurrentModel()->getSelectionSet()->selectByName(name, true, false, true);
        Fl::check();
    }
    void press(const char* tool)
    {
        ZelkButton* button = gui->getMainWindow()->toolButton(tool);
        ASSERT_NE(button, nullptr) << tool;
        ASSERT_TRUE(button->active()) << tool;
        button->value(1);
        button->do_callback();
        settle();
        EXPECT_FALSE(button->value()) << tool;
        EXPECT_EQ(gui->getCurrentModel()->getTool(), nullptr) << tool;
    }
    CurrentEntries& entries() { return static_cast<CurrentEntries&>(gui->getCurrentModel()->getCurrentEntries()); }
    std::string lastCommand()
    {
        const auto& undo = gui->getCurrentModel()->getCommandHistory().getUndoList();
        return undo.empty() ? std::string() : undo.back()->getName();
    }
};

TEST_F(ReadFromNodeGuiTest, ButtonsAndMenuItemsMakeTheSelectionsValuesCurrent)
{
    MainWindowUi* ui = gui->getMainWindow();
    Model* model = gui->getCurrentModel();
    struct Button
    {
        const char* tool;
        const char* tooltip;
    };
    for (const Button& b : {Button{"ColorFromNodeTool", "Read Color From Node"},
                            Button{"TextureFromNodeTool", "Read Texture From Node"},
                            Button{"TextureMappingFromNodeTool", "Read Texture Mapping From Node"},
                            Button{"MaterialFromNodeTool", "Read Material From Node"},
                            Button{"ShaderFromNodeTool", "Read Shader From Node"}})
    {
        ZelkButton* button = ui->toolButton(b.tool);
        ASSERT_NE(button, nullptr) << b.tool;
        EXPECT_TRUE(button->active()) << b.tool;
        EXPECT_STREQ(button->tooltip(), b.tooltip);
    }
    const std::vector<unsigned char> before = saved();

    select("o1");
    press("ColorFromNodeTool");
    EXPECT_EQ(entries().getCurrentColorIndex(), 3);
    EXPECT_EQ(entries().getCurrentColorIntensity(), 90);
    EXPECT_EQ(lastCommand(), "Read Color From Node");
    EXPECT_EQ(ui->colorSwatch->color(), static_cast<Fl_Color>(entries().currentSwatchColor()));
    zelktest::screenshot(ui->window, "read-color-from-node");
    press("MaterialFromNodeTool");
    EXPECT_EQ(entries().getCurrentMaterial(), 4);
    press("TextureFromNodeTool");
    EXPECT_EQ(entries().getCurrentTexture(), 1);

    // The menu item acts through the button.
    select("o2");
    Fl_Menu_Item* item = ui->findMenuItem("Read M&aterial From Node");
    ASSERT_NE(item, nullptr);
    ui->menuBar->picked(item);
    settle();
    EXPECT_EQ(entries().getCurrentMaterial(), 0);
    EXPECT_EQ(model->getTool(), nullptr);

    // A read is no edit: the polygon inside the external reference is read.
    select("xo");
    press("ColorFromNodeTool");
    EXPECT_EQ(entries().getCurrentColorIndex(), 6);
    EXPECT_EQ(entries().getCurrentColorIntensity(), 60);

    model->getCommandHistory().undo();
    settle();
    EXPECT_EQ(entries().getCurrentColorIndex(), 3);
    EXPECT_EQ(ui->colorSwatch->color(), static_cast<Fl_Color>(entries().currentSwatchColor()));
    EXPECT_EQ(saved(), before);
    EXPECT_FALSE(model->isModified());
}

TEST_F(ReadFromNodeGuiTest, ARecordingOfReadsAndAppliesReplaysToTheSameFileAndCurrentEntries)
{
    gui->getWindowController().showScriptEditor();
    ScriptEditorWindow* editor = gui->getScriptSession().getScriptEditor();
    ASSERT_NE(editor, nullptr);
    Fl::check();
    zelktest::click(editor->window, editor->record->x() + 10, editor->record->y() + 10);
    ASSERT_TRUE(gui->getScriptSession().isRecording());

    select("o1");
    press("ColorFromNodeTool");
    press("MaterialFromNodeTool");
    select("o2");
    press("ColorizeTool");
    press("TextureFromNodeTool");
    zelktest::click(editor->window, editor->record->x() + 10, editor->record->y() + 10);
    ASSERT_FALSE(gui->getScriptSession().isRecording());
    const std::string recorded = editor->getScript();
    for (const char* line : {"zelk.readColor()", "zelk.readMaterial()", "zelk.applyColor()", "zelk.readTexture()"})
        EXPECT_NE(recorded.find(line), std::string::npos) << line << " in\n" << recorded;

    const std::vector<unsigned char> guiBytes = saved();
    const int colour = entries().getCurrentColorIndex(), intensity = entries().getCurrentColorIntensity();
    const int material = entries().getCurrentMaterial(), texture = entries().getCurrentTexture();
    EXPECT_EQ(std::make_pair(colour, intensity), std::make_pair(3, 90));
    EXPECT_EQ(material, 4);
    EXPECT_EQ(texture, 0);
    auto* f2 = dynamic_cast<fltapi::FaceRecord*>(node("o2")->getPrimaryChild(0));
    ASSERT_NE(f2, nullptr);
    EXPECT_EQ(f2->getPrimaryColorIndex(), 3 * 128 + 90) << "the colour read was applied";

    openTree();
    script(recorded);
    EXPECT_EQ(saved(), guiBytes) << recorded;
    EXPECT_EQ(entries().getCurrentColorIndex(), colour);
    EXPECT_EQ(entries().getCurrentColorIntensity(), intensity);
    EXPECT_EQ(entries().getCurrentMaterial(), material);
    EXPECT_EQ(entries().getCurrentTexture(), texture);
}

} // namespace readguitest
