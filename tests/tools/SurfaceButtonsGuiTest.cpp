// The apply and remove buttons of the SURFACE section and their Tools menu items in the
// running program: each press changes the selected polygons once, as one undo step,
// and leaves no tool behind; undo and redo give the file before and after the press.
#include "ToolWindowFixture.h"
#include "../display/DisplayTestSupport.h"

#include <app/CurrentEntries.h>
#include <app/MainWindowUi.h>
#include <app/Model.h>

#include <selection/SelectionSet.h>

#include <framework/CommandHistory.h>
#include <framework/ZelkButton.h>

#include <fltapi/FltFile.h>
#include <fltapi/PrimaryRecords.h>

#include <FL/Fl_Menu_Bar.H>

#include <functional>

namespace surfacebuttonstest {

class SurfaceButtonsGuiTest : public ToolWindowFixture
{
protected:
    /// o1 holds f1, a quad with texture coordinates, texture 0 and material 1; o2 holds
    /// f2, a quad without. Texture 0 is a checker image; materials 0 to 2; mapping 0
    /// is spherical.
    void SetUp() override
    {
        ToolWindowFixture::SetUp();
        if (!gui) return;
        ASSERT_TRUE(displaytest::writeCheckerImage(dir.file("checker.png")));
        displaytest::Builder b;
        b.texture(0, "checker.png");
        for (int i = 0; i < 3; ++i) b.material(i, osg::Vec3f(1.0f - 0.4f * i, 0.3f * i, 0.2f));
        b.mapping(0, 4)->setSphericalCenter(osg::Vec3d(2, 2, 2));
        fltapi::PrimNodeRecord* o1 = b.node(b.header, 4);
        o1->setName("o1", true);
        fltapi::FaceRecord* f1 =
            b.uvFace(o1, {{0, 0, 0}, {4, 0, 0}, {4, 0, 4}, {0, 0, 4}}, {{0, 0}, {2, 0}, {2, 2}, {0, 2}});
        f1->setName("f1", true);
        f1->setTextureIndex(0, 0);
        f1->setMaterialIndex(1);
        fltapi::PrimNodeRecord* o2 = b.node(b.header, 4);
        o2->setName("o2", true);
        b.face(o2, {{5, 0, 0}, {9, 0, 0}, {9, 0, 4}, {5, 0, 4}})->setName("f2", true);
        ASSERT_TRUE(displaytest::writeCopy(*b.file, dir.file("tree.flt")));
        script("zelk.openModel('" + dir.file("tree.flt") + "')\n");
        ASSERT_NE(gui->getCurrentModel(), nullptr);
    }
    fltapi::FaceRecord* face(const std::string& object) const
    {
        return dynamic_cast<fltapi::FaceRecord*>(node(object)->getPrimaryChild(0));
    }
};

TEST_F(SurfaceButtonsGuiTest, EachButtonAndMenuItemChangesTheSelectionOncePerPress)
{
    struct Case
    {
        const char* tool;
        const char* tooltip;
        /// The menu item to pick; null to press the button.
        const char* menuItem;
        const char* object;
        std::function<void(CurrentEntries&)> setCurrent;
        std::function<bool(const fltapi::FaceRecord&)> changed;
        const char* command;
    };
    auto none = [](CurrentEntries&) {};
    const Case cases[] = {
        {"TexturizeTool", "Apply Texture", nullptr, "o2", [](CurrentEntries& c) { c.setCurrentTexture(0, false); },
         [](const fltapi::FaceRecord& f) { return f.getTextureIndex(0) == 0; }, "Apply Texture"},
        {"MaterializeTool", "Apply Material", "Apply &Material", "o2",
         [](CurrentEntries& c) { c.setCurrentMaterial(2, false); },
         [](const fltapi::FaceRecord& f) { return f.getMaterialIndex() == 2; }, "Apply Material"},
        {"ShaderizeTool", "Apply Shader", nullptr, "o2", [](CurrentEntries& c) { c.setCurrentShader(3); },
         [](const fltapi::FaceRecord& f) { return f.getShaderIndex() == 3; }, "Apply Shader"},
        {"ApplyTextureMappingTool", "Apply Texture Mapping", "Apply Te&xture Mapping", "o2",
         [](CurrentEntries& c) { c.setCurrentTextureMapping(0, false); },
         [](const fltapi::FaceRecord& f) {
             return f.getTextureMappingIndex(0) == 0 && f.getVertex(0)->getOpcode() == 70;
         },
         "Apply Texture Mapping"},
        {"RemoveTextureMappingTool", "Remove Texture Mapping", nullptr, "o2", none,
         [](const fltapi::FaceRecord& f) { return f.getTextureMappingIndex(0) == -1; }, "Remove TextureMapping"},
        {"DeshaderizeTool", "Remove Shader", "Remove S&hader", "o2", none,
         [](const fltapi::FaceRecord& f) { return f.getShaderIndex() == -1; }, "Remove Shader"},
        {"DematerializeTool", "Remove Material", nullptr, "o1", none,
         [](const fltapi::FaceRecord& f) { return f.getMaterialIndex() == -1; }, "Remove Material"},
        {"DetextureTool", "Remove Texture", "&Remove Texture", "o1", none,
         [](const fltapi::FaceRecord& f) { return f.getTextureIndex(0) == -1 && f.getVertex(0)->getOpcode() == 69; },
         "Remove Texture"},
    };
    MainWindowUi* ui = gui->getMainWindow();
    Model* model = gui->getCurrentModel();
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.tool);
        ZelkButton* button = ui->toolButton(c.tool);
        ASSERT_NE(button, nullptr);
        EXPECT_TRUE(button->active());
        EXPECT_STREQ(button->tooltip(), c.tooltip);
        c.setCurrent(static_cast<CurrentEntries&>(model->getCurrentEntries()));
        model->getSelectionSet()->selectByName(std::set<std::string>{c.object}, true, false, false);
        settle();
        EXPECT_FALSE(c.changed(*face(c.object)));
        const std::vector<unsigned char> before = saved();
        const size_t commands = model->getCommandHistory().getUndoList().size();

        if (c.menuItem)
        {
            Fl_Menu_Item* item = ui->findMenuItem(c.menuItem);
            ASSERT_NE(item, nullptr);
            EXPECT_TRUE(item->active());
            ui->menuBar->picked(item);
        }
        else
            button->do_callback();
        settle();
        EXPECT_TRUE(c.changed(*face(c.object)));
        EXPECT_FALSE(button->value());
        EXPECT_EQ(model->getTool(), nullptr);
        ASSERT_EQ(model->getCommandHistory().getUndoList().size(), commands + 1);
        EXPECT_EQ(model->getCommandHistory().getUndoList().back()->getName(), c.command);
        EXPECT_TRUE(model->isModified());
        const std::vector<unsigned char> after = saved();
        if (std::string(c.tool) == "ApplyTextureMappingTool") zelktest::screenshot(ui->window, "surface-mapped");

        model->getCommandHistory().undo();
        settle();
        EXPECT_FALSE(c.changed(*face(c.object)));
        EXPECT_EQ(saved(), before);
        model->getCommandHistory().redo();
        settle();
        EXPECT_EQ(saved(), after);
    }
    zelktest::screenshot(ui->window, "surface-removed");
}

} // namespace surfacebuttonstest
