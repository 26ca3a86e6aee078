// The "Texture Mapping Palette" window on a real (virtual) display: each mapping
// shown as a rendered sample surface of its type, six to a row; the editor of the
// selected mapping with one undo step per edit; the points dragged on the
// "Pick Texture Mapping Points" window; and the window as a chooser.
#include <support/GuiTestSupport.h>
#include <support/ImageReference.h>

#include "RecordPaletteTestSupport.h"

#include <palettes/TextureMappingPalette.h>
#include <palettes/TextureMappingPaletteUi.h>
#include <palettes/TexturePalette.h>

#include <support/TestSupport.h>

#include <FL/Fl.H>
#include <FL/Fl_Button.H>
#include <FL/Fl_Double_Window.H>
#include <FL/Fl_Input.H>
#include <FL/Fl_Menu_Item.H>
#include <FL/Fl_Output.H>
#include <FL/Fl_Round_Button.H>
#include <FL/Fl_Value_Input.H>

#include <osgDB/WriteFile>

#include <chrono>
#include <memory>
#include <string>
#include <vector>

#if defined(__SANITIZE_ADDRESS__)
#include <sanitizer/lsan_interface.h>
// The GL driver keeps a block of its one-time set-up that it frees in no way we see.
#define ZELK_NO_LEAK_CHECK_HERE __lsan::ScopedDisabler noLeakCheck
#else
#define ZELK_NO_LEAK_CHECK_HERE
#endif

using namespace fltapi;

// Named: the unity build joins this file with the other windows' tests.
namespace texturemappingguitest {

/// A document whose texture palette holds texture 0.
class MappingWindowModel : public RecordPaletteModel
{
public:
    using RecordPaletteModel::RecordPaletteModel;
    TexturePalette* getTexturePalette() const override { return textures.get(); }
    std::unique_ptr<TexturePalette> textures;
};

/// 64 x 64: red on the left half, blue on the right.
void writeHalves(const std::string& path)
{
    osg::ref_ptr<osg::Image> image = new osg::Image;
    image->allocateImage(64, 64, 1, GL_RGB, GL_UNSIGNED_BYTE);
    for (int y = 0; y < 64; ++y)
        for (int x = 0; x < 64; ++x)
        {
            unsigned char* p = image->data(static_cast<unsigned>(x), static_cast<unsigned>(y));
            p[0] = x < 32 ? 230 : 20;
            p[1] = 20;
            p[2] = x < 32 ? 20 : 230;
        }
    osgDB::writeImageFile(*image, path);
}

/// Thirteen mappings 0-12 of types 1, 2, 4, 5, 0 in turn, put points (0, 0),
/// (1, 0), (1, 1), (0, 1); the current texture is the red and blue one.
struct WindowFixture
{
    MessageHooks hooks;
    zelktest::TempDir dir;
    osg::ref_ptr<FltFile> db = newDatabase(dir.file("m.flt"));
    MappingWindowModel model{db.get()};
    std::unique_ptr<TextureMappingPalette> palette;
    TextureMappingPaletteUi* ui = nullptr;

    WindowFixture()
    {
        fl_open_display();
        writeHalves(dir.file("halves.png"));
        osg::ref_ptr<TexturePaletteRecord> texture =
            static_cast<TexturePaletteRecord*>(db->createRecord(TexturePaletteRecord::OPCODE));
        texture->setFilename(dir.file("halves.png"));
        texture->setPatternIndex(0);
        db->getHeader()->insertChildAfter(texture.get(),
                                          db->getHeader()->getFirstChildWithOpcode(ColorPaletteRecord::OPCODE));
        model.textures = std::make_unique<TexturePalette>(&model);
        model.currentTexture = 0;
        const int types[] = {1, 2, 4, 5, 0};
        for (int i = 0; i < 13; ++i)
        {
            osg::ref_ptr<TextureMappingPaletteRecord> m =
                static_cast<TextureMappingPaletteRecord*>(db->createRecord(TextureMappingPaletteRecord::OPCODE));
            m->setType(types[i % 5]);
            m->setIndex(i);
            m->setName("map" + std::to_string(i), true);
            const osg::Vec3d corners[4] = {{0, 0, 0}, {1, 0, 0}, {1, 1, 0}, {0, 1, 0}};
            for (int p = 1; p <= 4; ++p) m->setTexturePoint(p, corners[p - 1]);
            m->setSphericalScale(2.0f);
            m->setRadialScale(3.0f);
            m->updateMatrices();
            db->getHeader()->addChild(m.get(), true);
        }
        db->resetTextureMappingPalettes();
        palette.reset(new TextureMappingPalette(&model));
        ui = palette->getUi();
    }
    ~WindowFixture()
    {
        palette.reset();
        model.textures.reset();
        Fl::check();
    }

    /// Runs the event loop until every swatch has its preview (or some seconds passed).
    void waitForPreviews()
    {
        const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(20);
        while (palette->hasPendingPreviews() && std::chrono::steady_clock::now() < end) Fl::wait(0.01);
        Fl::flush();
    }
};

/// The RGB of pixel (x, y) of an image read from the off-screen surface (bottom row first).
osg::Vec3 pixel(const osg::Image& image, int x, int y)
{
    const osg::Vec4 c = image.getColor(static_cast<unsigned>(x), static_cast<unsigned>(y));
    return osg::Vec3(c.r(), c.g(), c.b());
}

/// Press at `from`, drag and release at `to` (window coordinates).
void drag(Fl_Window* window, int fx, int fy, int tx, int ty)
{
    Fl::e_x = fx;
    Fl::e_y = fy;
    Fl::e_x_root = window->x() + fx;
    Fl::e_y_root = window->y() + fy;
    Fl::e_keysym = FL_Button + FL_LEFT_MOUSE;
    Fl::e_state = FL_BUTTON1;
    Fl::handle(FL_PUSH, window);
    Fl::e_x = tx;
    Fl::e_y = ty;
    Fl::e_x_root = window->x() + tx;
    Fl::e_y_root = window->y() + ty;
    Fl::handle(FL_DRAG, window);
    Fl::e_state = 0;
    Fl::handle(FL_RELEASE, window);
}

TEST(TextureMappingPaletteGuiTest, SwatchesShowEachMappingsSurfaceSixToARow)
{
    REQUIRE_DISPLAY();
    ZELK_NO_LEAK_CHECK_HERE;
    WindowFixture f;
    f.palette->show("Texture Mapping Palette", 2);
    f.waitForPreviews();
    ASSERT_TRUE(f.palette->isShown());
    EXPECT_EQ(690, f.ui->window->w());
    EXPECT_EQ(650, f.ui->window->h());
    ASSERT_EQ(13u, f.ui->swatches.size());
    const int left = f.ui->list->x(), top = f.ui->list->y();
    for (int i = 0; i < 13; ++i)
    {
        Fl_Button* swatch = f.ui->swatches.at(i);
        EXPECT_EQ(left + 72 * (i % 6), swatch->x()) << i;
        EXPECT_EQ(top + 72 * (i / 6), swatch->y()) << i;
        ASSERT_NE(nullptr, swatch->image()) << i;
        EXPECT_EQ(64, swatch->image()->w());
        EXPECT_EQ(i == 2 ? 1 : 0, swatch->value()) << i;
    }
    EXPECT_STREQ("2", f.ui->indexField->value());
    // A spherical mapping: repetitions, no points, no image under them.
    EXPECT_TRUE(f.ui->spherical->value());
    EXPECT_TRUE(f.ui->repetitions->active());
    EXPECT_EQ(2.0, f.ui->repetitions->value());
    EXPECT_FALSE(f.ui->pointGroup->active());
    EXPECT_EQ(nullptr, f.ui->surface->getImage());

    // Covered with the texture: the sphere's middle shows red or blue; a mapping of
    // type 0 shows the background only.
    osg::ref_ptr<osg::Image> sphere = f.palette->getPreviewImage(2, 64);
    osg::ref_ptr<osg::Image> other = f.palette->getPreviewImage(4, 64);
    osg::ref_ptr<osg::Image> square = f.palette->getPreviewImage(0, 64);
    ASSERT_TRUE(sphere && other && square);
    EXPECT_EQ(64, sphere->s());
    const osg::Vec3 centre = pixel(*sphere, 32, 32);
    EXPECT_GT(std::max(centre.x(), centre.z()), centre.y() + 0.3f);
    EXPECT_EQ(pixel(*other, 32, 32), pixel(*other, 1, 1));
    EXPECT_EQ(pixel(*other, 5, 60), pixel(*other, 60, 5));
    zelktest::expectLikeReference(*square, std::string(ZELK_TEST_SOURCE_DIR) + "/TextureMappingPreviewReference.png");

    // Previews for other windows are scaled down, never up.
    osg::ref_ptr<osg::Image> small = f.palette->getPreviewImage(0, 28);
    ASSERT_TRUE(small);
    EXPECT_EQ(28, small->s());
    EXPECT_EQ(28, small->t());
    EXPECT_EQ(64, f.palette->getPreviewImage(0, 100)->s());
    EXPECT_FALSE(f.palette->getPreviewImage(42, 28));
    f.ui->swatches.at(0)->do_callback();
    zelktest::screenshot(f.ui->window, "texture_mapping_palette");

    // A click on the list's empty part selects nothing.
    zelktest::click(f.ui->window, 300, 500);
    EXPECT_STREQ("-1", f.ui->indexField->value());
    EXPECT_FALSE(f.ui->removeItem->active());
    EXPECT_FALSE(f.ui->changeIndexItem->active());
    for (const auto& item : f.ui->swatches) EXPECT_EQ(0, item.second->value()) << item.first;
    f.palette->hide();
}

TEST(TextureMappingPaletteGuiTest, EditsInTheWindowAndOnThePickWindowAreOneUndoStepEach)
{
    REQUIRE_DISPLAY();
    ZELK_NO_LEAK_CHECK_HERE;
    WindowFixture f;
    f.palette->show("Texture Mapping Palette", 0);
    f.waitForPreviews();
    EXPECT_TRUE(f.ui->threePoint->value());
    EXPECT_FALSE(f.ui->pointU[3]->active());
    ASSERT_NE(nullptr, f.ui->surface->getImage());
    EXPECT_TRUE(f.ui->surface->getShowPoints());
    EXPECT_EQ(0.0, f.ui->pointU[3]->value()); // (0, 0) - (1, 0) + (1, 1)
    EXPECT_EQ(1.0, f.ui->pointV[3]->value());
    const std::vector<std::string> before = recordBytes(f.db.get(), TextureMappingPaletteRecord::OPCODE);

    // Typing a u: one command with the line a script would record.
    f.ui->pointU[1]->value(0.5);
    f.ui->pointU[1]->do_callback();
    ASSERT_EQ(1u, f.model.history.getUndoList().size());
    EXPECT_EQ("zelk.setTextureMappingUV(0, 2, 0.5,0)", f.model.history.getUndoList().back()->getScriptText());
    EXPECT_EQ(osg::Vec3d(0.5, 0, 0), f.palette->getEntry(0).record->getTexturePoint(2));
    EXPECT_EQ(0.5, f.ui->pointU[3]->value());

    f.ui->name->value("floor");
    f.ui->name->do_callback();
    EXPECT_EQ("floor", f.palette->getName(0));
    ASSERT_EQ(2u, f.model.history.getUndoList().size());

    // The pick window shows the texture at its size: 64 + 16 by 64 + 45.
    f.ui->fullView->do_callback();
    ASSERT_NE(nullptr, f.ui->pickWindow);
    EXPECT_EQ(80, f.ui->pickWindow->w());
    EXPECT_EQ(109, f.ui->pickWindow->h());
    f.ui->pickWindow->wait_for_expose();
    Fl::flush();
    zelktest::screenshot(f.ui->pickWindow, "texture_mapping_pick_points");
    // Point 3 at (1, 1) is the image's top right corner; dragged to its middle.
    TextureMappingSurface* pick = f.ui->pickSurface;
    int sx = 0, sy = 0, tx = 0, ty = 0;
    pick->toScreen(osg::Vec2d(1, 1), sx, sy);
    pick->toScreen(osg::Vec2d(0.75, 0.5), tx, ty);
    drag(f.ui->pickWindow, sx, sy, tx, ty);
    ASSERT_EQ(3u, f.model.history.getUndoList().size());
    EXPECT_EQ("Set Texture Mapping UV", f.model.history.getUndoList().back()->getName());
    const osg::Vec3d moved = f.palette->getEntry(0).record->getTexturePoint(3);
    EXPECT_NEAR(0.75, moved.x(), 0.02);
    EXPECT_NEAR(0.5, moved.y(), 0.02);
    EXPECT_NEAR(moved.x(), f.ui->pointU[2]->value(), 1e-9);
    // Point 4 follows as the parallelogram's corner, on both swatches.
    EXPECT_NEAR(moved.x() - 0.5, f.ui->pointU[3]->value(), 1e-9);
    EXPECT_EQ(f.ui->surface->getPoints()[3], pick->getPoints()[3]);

    // Dragged onto point 1, the point goes back and nothing is recorded.
    pick->toScreen(osg::Vec2d(0, 0), tx, ty);
    pick->toScreen(osg::Vec2d(moved.x(), moved.y()), sx, sy);
    drag(f.ui->pickWindow, sx, sy, tx, ty);
    EXPECT_EQ(3u, f.model.history.getUndoList().size());
    EXPECT_EQ(moved, f.palette->getEntry(0).record->getTexturePoint(3));
    EXPECT_EQ(osg::Vec2d(moved.x(), moved.y()), pick->getPoints()[2]);
    f.palette->closePickWindow();

    f.model.history.undo();
    f.model.history.undo();
    f.model.history.undo();
    EXPECT_EQ(before, recordBytes(f.db.get(), TextureMappingPaletteRecord::OPCODE));
    EXPECT_EQ(1.0, f.ui->pointU[1]->value()) << "the editor shows the undone mapping";
    f.palette->hide();
}

/// One mouse event with the left button at (x, y) of `window`.
void mouse(Fl_Window* window, int event, int x, int y)
{
    Fl::e_x = x;
    Fl::e_y = y;
    Fl::e_x_root = window->x() + x;
    Fl::e_y_root = window->y() + y;
    Fl::e_keysym = FL_Button + FL_LEFT_MOUSE;
    Fl::e_state = event == FL_RELEASE ? 0 : FL_BUTTON1;
    Fl::handle(event, window);
}

/// The eight point fields as (u, v) pairs.
std::vector<osg::Vec2d> fields(const TextureMappingPaletteUi* ui)
{
    std::vector<osg::Vec2d> uv;
    for (size_t k = 0; k < 4; ++k) uv.emplace_back(ui->pointU[k]->value(), ui->pointV[k]->value());
    return uv;
}

TEST(TextureMappingPaletteGuiTest, ADraggedPointStaysOnTheImageAndTheFieldsFollowTheDrag)
{
    REQUIRE_DISPLAY();
    ZELK_NO_LEAK_CHECK_HERE;
    WindowFixture f;
    f.palette->show("Texture Mapping Palette", 0);
    f.waitForPreviews();
    Fl_Window* window = f.ui->window;
    TextureMappingSurface* surface = f.ui->surface;
    ASSERT_NE(nullptr, surface->getImage());
    const int texels = surface->getImage()->w();
    // Point 1 a little off the left edge, typed; point 3 is (1, 1).
    f.ui->pointU[0]->value(0.2 / texels);
    f.ui->pointU[0]->do_callback();
    ASSERT_EQ(1u, f.model.history.getUndoList().size());

    // Point 3 dragged past the right edge: while the button is down the fields show
    // it held on the edge and point 4, the parallelogram's corner, within a texel of
    // the left edge put on it; nothing is applied yet.
    int sx = 0, sy = 0, tx = 0, ty = 0;
    surface->toScreen(osg::Vec2d(1, 1), sx, sy);
    surface->toScreen(osg::Vec2d(1.3, 0.6), tx, ty);
    mouse(window, FL_PUSH, sx, sy);
    mouse(window, FL_DRAG, tx, ty);
    const std::vector<osg::Vec2d> during = fields(f.ui);
    EXPECT_EQ(osg::Vec2d(0.2 / texels, 0), during[0]);
    EXPECT_EQ(1.0, during[2].x());
    EXPECT_NEAR(0.6, during[2].y(), 1.5 / texels);
    EXPECT_EQ(osg::Vec2d(0, during[2].y()), during[3]);
    EXPECT_EQ(1u, f.model.history.getUndoList().size());
    // Further, past the corner: u and v are exactly the corner's.
    surface->toScreen(osg::Vec2d(1.21, -0.24), tx, ty);
    mouse(window, FL_DRAG, tx, ty);
    surface->toScreen(osg::Vec2d(1.21, 1.24), tx, ty);
    mouse(window, FL_DRAG, tx, ty);
    EXPECT_EQ(osg::Vec2d(1, 1), fields(f.ui)[2]);
    surface->toScreen(osg::Vec2d(1.3, 0.6), tx, ty);
    mouse(window, FL_DRAG, tx, ty);
    mouse(window, FL_RELEASE, tx, ty);
    ASSERT_EQ(2u, f.model.history.getUndoList().size());
    const osg::Vec3d stored = f.palette->getEntry(0).record->getTexturePoint(3);
    EXPECT_EQ(1.0, stored.x());
    EXPECT_EQ(during[2].y(), stored.y());
    EXPECT_EQ(osg::Vec3d(0.2 / texels, 0, 0), f.palette->getEntry(0).record->getTexturePoint(1));

    // Points 1 and 2 four pixels apart: a press one pixel from point 2 and three from
    // point 1 grabs point 1, the first within six pixels.
    f.ui->pointU[1]->value(4.0 / texels);
    f.ui->pointU[1]->do_callback();
    ASSERT_EQ(3u, f.model.history.getUndoList().size());
    surface->toScreen(osg::Vec2d(0, 0), sx, sy);
    surface->toScreen(osg::Vec2d(0.3, 0.7), tx, ty);
    mouse(window, FL_PUSH, sx + 3, sy);
    mouse(window, FL_DRAG, tx, ty);
    mouse(window, FL_RELEASE, tx, ty);
    ASSERT_EQ(4u, f.model.history.getUndoList().size());
    EXPECT_NEAR(0.3, f.palette->getEntry(0).record->getTexturePoint(1).x(), 1.5 / texels);
    EXPECT_EQ(4.0 / texels, f.palette->getEntry(0).record->getTexturePoint(2).x());
    f.palette->hide();
}

/// Answers every prompt with `answer` and every file dialog with `chosen`.
class PromptHooks : public MessageHooks
{
public:
    std::string input(const std::string& prompt, const std::string&) override
    {
        prompts.push_back(prompt);
        return answer;
    }
    std::string chooseFile(const std::string&, const std::string&, bool, const std::string& start,
                           std::string& pattern) override
    {
        pattern.clear();
        starts.push_back(start);
        return chosen;
    }
    std::string answer;
    std::vector<std::string> prompts;
    std::vector<std::string> starts;
    std::string chosen;
};

TEST(TextureMappingPaletteGuiTest, ChangeIndexTakesTheLeadingNumberOfDigitsAndMinusSigns)
{
    REQUIRE_DISPLAY();
    ZELK_NO_LEAK_CHECK_HERE;
    WindowFixture f;
    PromptHooks hooks;
    f.palette->show("Texture Mapping Palette", 3);
    struct Case
    {
        const char* answer;
        const char* warning;
        int moved; // where mapping 3 is afterwards
    };
    const Case cases[] = {
        {"", nullptr, 3},
        {"1x2", "Invalid texture mapping index.", 3},
        {"-3", "Invalid texture mapping index.", 3},
        {"1-2", "Texture mapping index is already occupied.", 3},
        {"20-3", nullptr, 20},
    };
    for (const Case& c : cases)
    {
        hooks.warnings.clear();
        hooks.answer = c.answer;
        f.ui->menuBar->picked(f.ui->changeIndexItem);
        EXPECT_EQ("New Texture Mapping Index:", hooks.prompts.back());
        EXPECT_EQ(c.warning ? std::vector<std::string>{c.warning} : std::vector<std::string>(), hooks.warnings)
            << c.answer;
        EXPECT_TRUE(f.palette->getEntry(c.moved).record) << c.answer;
        EXPECT_EQ(c.moved == 3, f.palette->getEntry(3).record != nullptr) << c.answer;
        EXPECT_EQ(13u, f.palette->getEntries().size()) << c.answer;
    }
    EXPECT_EQ(20, f.palette->getSelectedIndex());
    f.palette->hide();
}

TEST(TextureMappingPaletteGuiTest, ACancelledPaletteFileDialogForgetsItsFolder)
{
    REQUIRE_DISPLAY();
    ZELK_NO_LEAK_CHECK_HERE;
    WindowFixture f;
    PromptHooks hooks;
    hooks.chosen = f.dir.file("mappings");
    f.palette->saveAsDialog();
    hooks.chosen.clear();
    f.palette->openDialog();
    EXPECT_EQ(f.dir.file(""), hooks.starts.back());
    f.palette->saveAsDialog();
    EXPECT_EQ("", hooks.starts.back());
    EXPECT_EQ(13u, f.palette->getEntries().size());
}

TEST(TextureMappingPaletteGuiTest, TheChooserReportsTheSwatchTakenWithOkOrAnEdit)
{
    REQUIRE_DISPLAY();
    ZELK_NO_LEAK_CHECK_HERE;
    WindowFixture f;
    f.palette->show("Pick Polygon Texture Mapping", 1);
    EXPECT_STREQ("Pick Polygon Texture Mapping", f.ui->window->label());
    EXPECT_TRUE(f.ui->fourPoint->value());
    EXPECT_TRUE(f.ui->pointU[3]->active());
    f.ui->swatches.at(6)->do_callback();
    f.ui->close->do_callback();
    EXPECT_FALSE(f.palette->isShown());
    EXPECT_FALSE(f.palette->isAccepted()) << "Close alone takes nothing";

    f.palette->show("Pick Polygon Texture Mapping", 1);
    EXPECT_EQ(1, f.palette->getSelectedIndex());
    f.ui->swatches.at(6)->do_callback();
    f.ui->ok->do_callback();
    EXPECT_TRUE(f.palette->isAccepted());
    EXPECT_EQ(6, f.palette->getSelectedIndex());

    // An edit counts as a choice; a mapping of type 0 has no editor.
    f.palette->show("Pick Polygon Texture Mapping", 3);
    EXPECT_TRUE(f.ui->cylindrical->value());
    f.ui->repetitions->value(5);
    f.ui->repetitions->do_callback();
    EXPECT_EQ(5.0, f.palette->getRepetitions(3));
    f.ui->swatches.at(4)->do_callback();
    EXPECT_FALSE(f.ui->editor->visible());
    EXPECT_TRUE(f.ui->removeItem->active());
    f.ui->close->do_callback();
    EXPECT_TRUE(f.palette->isAccepted());
    EXPECT_EQ(4, f.palette->getSelectedIndex());
}

} // namespace texturemappingguitest
