// The polygon attribute panel in the running program: two faces selected, the panel
// shown in the tool panel area, one field changed and applied, undo; the colour
// swatches and the Layer choice; a screenshot of each page.
#include "ToolWindowFixture.h"
#include "../display/DisplayTestSupport.h"
#include "../selection/SelectionTestSupport.h"

#include <attributes/AttributeTool.h>
#include <attributes/FaceAttributeGui.h>

#include <palettes/ColorChooser.h>
#include <palettes/MaterialPalette.h>
#include <palettes/MaterialPaletteUi.h>
#include <palettes/TextureMappingPalette.h>
#include <palettes/TextureMappingPaletteUi.h>
#include <palettes/TexturePalette.h>

#include <app/MainWindowUi.h>
#include <app/Model.h>

#include <viewport/ViewportHooks.h>

#include <display/SyncParts.h>

#include <framework/CommandHistory.h>

#include <fltapi/FltFile.h>
#include <fltapi/PrimaryRecords.h>

#include <support/GuiTestSupport.h>
#include <support/PreviewImages.h>

#include <functional>
#include <algorithm>

#include <FL/Fl_Button.H>
#include <FL/Fl_Image.H>
#include <FL/Fl_Check_Button.H>
#include <FL/Fl_Choice.H>
#include <FL/Fl_Tabs.H>
#include <FL/Fl_Value_Input.H>
#include <FL/Fl_Window.H>

// OpenSceneGraph keeps the lists of the off-screen previews' GL objects in process-wide
// per-context pools that outlive the test.
#ifndef ZELK_NO_LEAK_CHECK_HERE
#if defined(__SANITIZE_ADDRESS__)
#include <sanitizer/lsan_interface.h>
#define ZELK_NO_LEAK_CHECK_HERE __lsan::ScopedDisabler noLeakCheck
#else
#define ZELK_NO_LEAK_CHECK_HERE
#endif
#endif

namespace faceattributesguitest {

class FaceAttributesGuiTest : public ToolWindowFixture
{
protected:
    /// o1 holding f1 (colour index 130, texture 0 "checker.png", layer 1 texture 2)
    /// and f2 (colour index 740, half transparent, layer 1 texture 5).
    void SetUp() override
    {
        ToolWindowFixture::SetUp();
        if (!gui) return;
        displaytest::Builder b;
        fltapi::PrimNodeRecord* o1 = b.node(b.header, 4);
        o1->setName("o1", true);
        fltapi::FaceRecord* f1 = b.face(o1, {{0, 0, 0}, {4, 0, 1}, {4, 3, 2}, {0, 3, 1}});
        f1->setName("f1", true);
        f1->setPrimaryColorIndex(130);
        f1->setLayerTextureIndex(1, 2);
        ASSERT_TRUE(displaytest::writeCheckerImage(dir.file("checker.png")));
        b.texture(0, dir.file("checker.png"));
        f1->setTextureIndex(0, 0);
        fltapi::FaceRecord* f2 = b.face(o1, {{5, 0, 0}, {9, 0, 1}, {9, 3, 2}, {5, 3, 1}});
        f2->setName("f2", true);
        f2->setPrimaryColorIndex(740);
        f2->setTransparency(32768);
        f2->setLayerTextureIndex(1, 5);
        ASSERT_TRUE(displaytest::writeCopy(*b.file, dir.file("tree.flt")));
        script("zelk.openModel('" + dir.file("tree.flt") + "')\n");
        ASSERT_NE(gui->getCurrentModel(), nullptr);
    }
    fltapi::FaceRecord* faceNamed(const std::string& name) const
    {
        for (fltapi::Record* child : node("o1")->getChildrenWithOpcode(5))
            if (child->getName() == name) return static_cast<fltapi::FaceRecord*>(child);
        return nullptr;
    }
    FaceAttributeGui* panel() const
    {
        auto* tool = dynamic_cast<AttributeTool*>(gui->getCurrentModel()->getTool());
        return tool ? dynamic_cast<FaceAttributeGui*>(tool->getPanel()) : nullptr;
    }
};

TEST_F(FaceAttributesGuiTest, TwoFacesOneFieldAppliedAndUndoneThroughThePanel)
{
    if (!gui) GTEST_SKIP() << "no display";
    MainWindowUi* ui = gui->getMainWindow();
    ZelkButton* attributes = ui->toolButton("AttributeTool");
    ASSERT_NE(attributes, nullptr);
    script("zelk.selectByName({'f1', 'f2'})\n");
    settle();
    attributes->value(1); // a click turns the toggle on, then runs its callback
    attributes->do_callback();
    settle();
    FaceAttributeGui* shown = panel();
    ASSERT_NE(shown, nullptr);
    ASSERT_TRUE(shown->getWindow()->visible());
    EXPECT_EQ(shown->getWindow()->parent(), ui->toolPanelArea);
    EXPECT_FALSE(shown->applyButton->active());
    // What the faces share shows its value; what differs the mixed look.
    EXPECT_STREQ(shown->name->value(), "");
    EXPECT_EQ(shown->name->color(), FL_DARK3);
    EXPECT_EQ(shown->transparency->color(), FL_DARK3);
    EXPECT_EQ(shown->drawMode->color(), FL_BACKGROUND2_COLOR);
    EXPECT_EQ(shown->hidden->value(), 0);
    EXPECT_EQ(shown->primary.index->color(), FL_DARK3);
    EXPECT_EQ(shown->primary.swatch->color(), FL_DARK3);
    EXPECT_FALSE(shown->primary.red->active());
    EXPECT_FALSE(shown->textureEffect->active());

    const char* pages[4] = {"general", "drawing", "color", "surface"};
    for (int page = 0; page < 4; ++page)
    {
        shown->tabs->value(shown->tabs->child(page));
        settle();
        zelktest::screenshot(ui->window, (std::string("face-attributes-") + pages[page]).c_str());
    }

    // Layer 1: both faces have a texture there, of different indexes.
    shown->layer->value(1);
    shown->layer->do_callback();
    EXPECT_TRUE(shown->textureEffect->active());
    EXPECT_EQ(shown->textureIndex->color(), FL_DARK3);
    shown->layer->value(0);
    shown->layer->do_callback();
    EXPECT_FALSE(shown->textureEffect->active());
    EXPECT_EQ(shown->textureIndex->color(), FL_DARK3); // 0 and -1 on layer 0
    EXPECT_EQ(shown->texturePreview->image(), nullptr);

    // Hidden on both faces, nothing else.
    Model* model = gui->getCurrentModel();
    const std::vector<unsigned char> before = saved();
    fltapi::FaceRecord* f1 = faceNamed("f1");
    fltapi::FaceRecord* f2 = faceNamed("f2");
    f1->setHidden(true);
    f2->setHidden(true);
    const std::vector<unsigned char> expected = saved();
    f1->setHidden(false);
    f2->setHidden(false);
    // Hidden alone keeps the faces' polygons where they are, shown again by the undo.
    Sync* sync = model->getSync();
    ASSERT_NE(sync, nullptr);
    ZelkPolygon* p1 = sync->getFaceNode(f1);
    ASSERT_NE(p1, nullptr);
    shown->tabs->value(shown->tabs->child(1));
    shown->hidden->value(1);
    shown->hidden->do_callback();
    EXPECT_TRUE(shown->applyButton->active());
    shown->applyButton->do_callback();
    settle();
    EXPECT_TRUE(f1->isHidden());
    EXPECT_TRUE(f2->isHidden());
    EXPECT_EQ(sync->getFaceNode(f1), nullptr);
    EXPECT_EQ(sync->getFaceNode(f2), nullptr);
    EXPECT_EQ(sync->maps().getNumFacesHiddenInPlace(), 2u);
    EXPECT_EQ(saved(), expected);
    const auto& undo = model->getCommandHistory().getUndoList();
    ASSERT_FALSE(undo.empty());
    EXPECT_EQ(undo.back()->getName(), "Apply Attributes");
    EXPECT_EQ(undo.back()->getScriptText(), "zelk.applyAttributes(\"Hidden\", true)");
    // A fresh panel shows the faces as they are now, on the same page.
    FaceAttributeGui* refilled = panel();
    ASSERT_NE(refilled, nullptr);
    EXPECT_EQ(refilled->hidden->value(), 1);
    EXPECT_EQ(refilled->hidden->selection_color(), FL_BLACK);
    EXPECT_STREQ(refilled->tabs->value()->label(), "Drawing");
    zelktest::screenshot(ui->window, "face-attributes-applied");

    model->getCommandHistory().undo();
    settle();
    EXPECT_EQ(saved(), before);
    EXPECT_FALSE(f1->isHidden());
    EXPECT_EQ(sync->getFaceNode(f1), p1);
    EXPECT_EQ(sync->maps().getNumFacesHiddenInPlace(), 0u);
    zelktest::screenshot(ui->window, "face-attributes-undone");
    ASSERT_NE(panel(), nullptr);
    EXPECT_EQ(panel()->hidden->value(), 0);
}

TEST_F(FaceAttributesGuiTest, TheHighlightFollowsEachFieldAppliedThroughThePanel)
{
    if (!gui) GTEST_SKIP() << "no display";
    MainWindowUi* ui = gui->getMainWindow();
    ZELK_NO_LEAK_CHECK_HERE;
    ZelkButton* attributes = ui->toolButton("AttributeTool");
    ASSERT_NE(attributes, nullptr);
    script("zelk.newMaterial()\nzelk.selectByName({'f1', 'f2'})\n");
    settle();
    attributes->value(1);
    attributes->do_callback();
    settle();
    Model* model = gui->getCurrentModel();
    Sync* sync = model->getSync();
    const std::vector<fltapi::FaceRecord*> faces = {faceNamed("f1"), faceNamed("f2")};
    // Each field is applied to both faces; the highlight then draws what one built
    // now would, from the display's arrays as they are. A face built again (colour,
    // material, texture) gets a new highlight; faces hidden in place keep it.
    struct Case
    {
        const char* name;
        std::function<Fl_Widget*(FaceAttributeGui&)> set;
        bool kept;
    };
    const std::vector<Case> cases = {
        {"primary colour", [](FaceAttributeGui& p) { p.primary.index->value(200); return p.primary.index; }, false},
        {"material", [](FaceAttributeGui& p) { p.materialIndex->value(0); return p.materialIndex; }, false},
        {"texture", [](FaceAttributeGui& p) { p.textureIndex->value(-1); return p.textureIndex; }, false},
        {"hidden", [](FaceAttributeGui& p) { p.hidden->value(1); return p.hidden; }, true},
        {"shown", [](FaceAttributeGui& p) { p.hidden->value(0); return p.hidden; }, true},
    };
    for (const Case& c : cases)
    {
        auto* member = dynamic_cast<FaceSelection*>(model->getSelectionSet()->getSelectionForMode(POLYGON_MODE));
        ASSERT_NE(member, nullptr) << c.name;
        const seltest::HighlightPicture before(*member);
        FaceAttributeGui* shown = panel();
        ASSERT_NE(shown, nullptr) << c.name;
        c.set(*shown)->do_callback();
        ASSERT_TRUE(shown->applyButton->active()) << c.name;
        shown->applyButton->do_callback();
        settle();
        ASSERT_EQ(model->getSelectionSet()->getSelectionForMode(POLYGON_MODE), member) << c.name;
        const seltest::HighlightPicture after(*member);
        FaceSelection fresh(sync, FaceSelection::Records(faces.begin(), faces.end()));
        const seltest::HighlightPicture wanted(fresh);
        EXPECT_EQ(after.first, wanted.first) << c.name;
        EXPECT_EQ(after.second, wanted.second) << c.name;
        EXPECT_EQ(after.geometries == before.geometries, c.kept) << c.name;
        for (fltapi::FaceRecord* face : faces)
        {
            ZelkPolygon* polygon = sync->getFaceNode(face);
            const bool drawn = std::any_of(after.first.begin(), after.first.end(),
                                           [&](const seltest::DrawnPolygon& d) { return d.polygon == polygon; });
            EXPECT_EQ(drawn, polygon != nullptr) << c.name;
            EXPECT_EQ(polygon == nullptr, face->isHidden()) << c.name;
        }
    }
}

TEST_F(FaceAttributesGuiTest, ColourFieldsRefreshTheSwatchFromThePalette)
{
    if (!gui) GTEST_SKIP() << "no display";
    script("zelk.selectByName('f1')\n");
    settle();
    // What a double click on the selected face (viewport or hierarchy row) asks for.
    viewportHooks().startAttributeTool(gui->getCurrentModel());
    EXPECT_EQ(gui->getMainWindow()->toolButton("AttributeTool")->value(), 1);
    settle();
    FaceAttributeGui* shown = panel();
    ASSERT_NE(shown, nullptr);
    EXPECT_EQ(shown->primary.index->value(), 1);
    EXPECT_EQ(shown->primary.intensity->value(), 2);
    // The texture's preview (8 x 8 as it is, smaller than 64), named by its file; none
    // for the empty detail texture.
    ASSERT_NE(shown->texturePreview->image(), nullptr);
    EXPECT_EQ(shown->texturePreview->image()->w(), 8);
    EXPECT_EQ(std::string(shown->texturePreview->tooltip()), dir.file("checker.png"));
    EXPECT_EQ(shown->detailPreview->image(), nullptr);
    shown->tabs->value(shown->tabs->child(3));
    settle();
    zelktest::screenshot(gui->getMainWindow()->window, "face-attributes-texture");
    shown->textureIndex->value(-1);
    shown->textureIndex->do_callback();
    EXPECT_EQ(shown->texturePreview->image(), nullptr);
    EXPECT_EQ(shown->texturePreview->tooltip(), nullptr);
    fltapi::ColorPaletteRecord* palette = gui->getCurrentModel()->getFltFile()->getColorPalette();
    shown->primary.index->value(3);
    shown->primary.intensity->value(64);
    shown->primary.index->do_callback();
    const fltapi::PackedColor expected = palette->getIndexedColor(3 * 128 + 64);
    EXPECT_EQ(shown->primary.red->value(), expected.r);
    EXPECT_EQ(shown->primary.green->value(), expected.g);
    EXPECT_EQ(shown->primary.blue->value(), expected.b);
    const Fl_Color swatch = (expected.r | expected.g | expected.b)
                                ? fl_rgb_color(expected.r, expected.g, expected.b)
                                : FL_BLACK;
    EXPECT_EQ(shown->primary.swatch->color(), swatch);
    EXPECT_EQ(shown->primary.swatch->selection_color(), swatch);
    // Index -1 with intensity 127 is no colour: white.
    shown->primary.index->value(-1);
    shown->primary.intensity->value(127);
    shown->primary.intensity->do_callback();
    EXPECT_EQ(shown->primary.red->value(), 255);
    EXPECT_EQ(shown->primary.swatch->color(), fl_rgb_color(255, 255, 255));
    shown->tabs->value(shown->tabs->child(2));
    settle();
    zelktest::screenshot(gui->getMainWindow()->window, "face-attributes-swatch");
}

TEST_F(FaceAttributesGuiTest, MaterialIndexShowsItsSphereAndItsButtonPicksFromThePalette)
{
    if (!gui) GTEST_SKIP() << "no display";
    ZELK_NO_LEAK_CHECK_HERE;
    script("zelk.newMaterial()\nzelk.newMaterial()\nzelk.selectByName('f1')\n");
    settle();
    viewportHooks().startAttributeTool(gui->getCurrentModel());
    settle();
    FaceAttributeGui* shown = panel();
    ASSERT_NE(shown, nullptr);
    MaterialPalette* materials = gui->getCurrentModel()->getMaterialPalette();
    ASSERT_NE(materials, nullptr);
    static int newest;
    newest = materials->getMaxIndex();
    ASSERT_GE(newest, 1);
    shown->materialIndex->value(newest);
    shown->materialIndex->do_callback();
    ASSERT_NE(shown->materialPreview->image(), nullptr);
    EXPECT_EQ(shown->materialPreview->image()->w(), 50);
    shown->materialIndex->value(999);
    shown->materialIndex->do_callback();
    EXPECT_EQ(shown->materialPreview->image(), nullptr);

    // The preview button: the palette as a chooser; OK on a swatch puts its index in the field.
    static MaterialPaletteUi* mp;
    static std::string title;
    mp = materials->getUi();
    title.clear();
    zelktest::whenShown([] {
        if (!mp->window->shown()) return;
        title = mp->window->label();
        mp->swatches.at(newest)->do_callback();
        mp->okButton->do_callback();
    });
    shown->materialPreview->do_callback();
    EXPECT_EQ(title, "Pick Polygon Material");
    EXPECT_EQ(shown->materialIndex->value(), newest);
    ASSERT_NE(shown->materialPreview->image(), nullptr);
    shown->tabs->value(shown->tabs->child(3));
    settle();
    zelktest::screenshot(gui->getMainWindow()->window, "face-attributes-material");
    // As the program does at its end: the previews' GL objects go with their surface.
    MaterialPalette::destroyPreviewBuffer();
}

} // namespace faceattributesguitest

namespace faceattributesguitest {

TEST_F(FaceAttributesGuiTest, InPackedColourModeTheSwatchPicksWithTheColourChooser)
{
    if (!gui) GTEST_SKIP() << "no display";
    gui->getCurrentModel()->getFltFile()->getHeader()->setFlags(64, fltapi::HeaderRecord::PACKED_COLOR_MODE, true);
    script("zelk.selectByName('f1')\n");
    settle();
    viewportHooks().startAttributeTool(gui->getCurrentModel());
    FaceAttributeGui* shown = panel();
    ASSERT_NE(shown, nullptr);
    auto* tool = dynamic_cast<AttributeTool*>(gui->getCurrentModel()->getTool());
    ASSERT_NE(tool, nullptr);
    std::string title;
    zelktest::whenShown([&] {
        const ColorChooserPopupUi* popup = currentColorChooserPopup();
        ASSERT_NE(popup, nullptr);
        title = popup->window->label();
        popup->chooser->rgb(1, 0, 0);
        popup->okButton->do_callback();
    });
    shown->primary.swatch->do_callback();
    EXPECT_EQ(title, "Primary Color");
    EXPECT_EQ(shown->primary.red->value(), 255);
    EXPECT_EQ(shown->primary.green->value(), 0);
    EXPECT_EQ(shown->primary.blue->value(), 0);
    EXPECT_EQ(shown->primary.index->value(), -1);
    EXPECT_EQ(shown->secondary.intensity->value(), 127);
    EXPECT_EQ(shown->primary.swatch->color(), fl_rgb_color(255, 0, 0));
    EXPECT_EQ(tool->changedWidgets, std::set<Fl_Widget*>{shown->primary.swatch});
    EXPECT_TRUE(shown->applyButton->active());
}

// The texture previews are the texture palette's: wide, BGR, 16-bit and DXT textures
// are shown, with their aspect, named by their files.
TEST_F(FaceAttributesGuiTest, TexturePreviewsShowEveryKindOfTextureWithItsAspect)
{
    if (!gui) GTEST_SKIP() << "no display";
    script("zelk.selectByName('f1')\n");
    settle();
    viewportHooks().startAttributeTool(gui->getCurrentModel());
    settle();
    FaceAttributeGui* shown = panel();
    ASSERT_NE(shown, nullptr);
    TexturePalette* textures = gui->getCurrentModel()->getTexturePalette();
    shown->tabs->value(shown->tabs->child(3));
    for (const zelktest::PreviewImageCase& c : zelktest::previewImageCases())
    {
        const std::string path = zelktest::writePreviewImage(dir.path(), c);
        ASSERT_FALSE(path.empty()) << c.name;
        const int index = textures->loadTexture(path, false);
        ASSERT_GE(index, 0) << c.name;
        // A driver that decodes no DXT textures shows none anywhere.
        std::shared_ptr<std::vector<unsigned char>> pixels;
        if (zelktest::isCompressedCase(c) &&
            !std::unique_ptr<Fl_RGB_Image>(TexturePalette::makeFlImage(textures->getImage(index), pixels)))
            continue;
        for (auto [field, button] : {std::pair{shown->textureIndex, shown->texturePreview},
                                     std::pair{shown->detailIndex, shown->detailPreview}})
        {
            field->value(index);
            field->do_callback();
            Fl_Image* image = button->image();
            ASSERT_NE(image, nullptr) << c.name;
            EXPECT_EQ(image->w(), c.previewWidth) << c.name;
            EXPECT_EQ(image->h(), c.previewHeight) << c.name;
            EXPECT_NEAR(static_cast<unsigned char>(image->data()[0][0]), c.red, 1) << c.name;
            ASSERT_NE(button->tooltip(), nullptr) << c.name;
            EXPECT_EQ(std::string(button->tooltip()), path) << c.name;
        }
        if (c.previewWidth != c.previewHeight)
        {
            settle();
            zelktest::screenshot(gui->getMainWindow()->window, "face-attributes-wide-texture");
        }
    }
}

} // namespace faceattributesguitest

namespace faceattributesguitest {

TEST_F(FaceAttributesGuiTest, TextureMappingIndexShowsItsPreviewAndItsButtonPicksFromThePalette)
{
    if (!gui) GTEST_SKIP() << "no display";
    ZELK_NO_LEAK_CHECK_HERE;
    // Mapping 0 (three-point) on f1, mapping 3 (spherical) unused, added as a paste adds them.
    Model* model = gui->getCurrentModel();
    fltapi::FltFile* file = model->getFltFile();
    for (const auto& [index, type] : {std::pair<int, int>{0, 1}, {3, 4}})
    {
        osg::ref_ptr<fltapi::TextureMappingPaletteRecord> mapping = static_cast<fltapi::TextureMappingPaletteRecord*>(
            file->createRecord(fltapi::TextureMappingPaletteRecord::OPCODE));
        mapping->setType(type);
        mapping->setIndex(index);
        mapping->setName(index == 0 ? "floor" : "ball", true);
        mapping->updateMatrices();
        file->getHeader()->addChild(mapping.get(), true);
    }
    file->resetTextureMappingPalettes();
    model->getTextureMappingPalette()->reload();
    faceNamed("f1")->setTextureMappingIndex(0, 0);
    script("zelk.selectByName('f1')\n");
    settle();
    viewportHooks().startAttributeTool(gui->getCurrentModel());
    settle();
    FaceAttributeGui* shown = panel();
    ASSERT_NE(shown, nullptr);
    ASSERT_EQ(shown->mappingIndex->value(), 0);
    ASSERT_NE(shown->mappingPreview->image(), nullptr);
    EXPECT_EQ(shown->mappingPreview->image()->w(), 64);
    ASSERT_NE(shown->mappingPreview->tooltip(), nullptr);
    EXPECT_STREQ(shown->mappingPreview->tooltip(), "floor");
    shown->mappingIndex->value(999);
    shown->mappingIndex->do_callback();
    EXPECT_EQ(shown->mappingPreview->image(), nullptr);
    EXPECT_EQ(shown->mappingPreview->tooltip(), nullptr);

    // The preview button: the palette as a chooser; OK on a swatch puts its index in the field.
    static TextureMappingPaletteUi* mp;
    static std::string title;
    mp = gui->getCurrentModel()->getTextureMappingPalette()->getUi();
    title.clear();
    zelktest::whenShown([] {
        if (!mp->window || !mp->window->shown()) return;
        title = mp->window->label();
        mp->swatches.at(3)->do_callback();
        mp->ok->do_callback();
    });
    shown->mappingPreview->do_callback();
    EXPECT_EQ(title, "Pick Polygon Texture Mapping");
    EXPECT_EQ(shown->mappingIndex->value(), 3);
    ASSERT_NE(shown->mappingPreview->image(), nullptr);
    // Closed here, where leaks are not checked: OpenSceneGraph frees the per-context lists of
    // the closed display's GL objects only at exit.
    script("zelk.closeModel()\n");
    settle();
    TextureMappingPalette::destroyPreviewBuffer();
}

} // namespace faceattributesguitest
