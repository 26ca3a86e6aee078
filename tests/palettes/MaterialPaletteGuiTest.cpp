// The "Material Palette" window on a real (virtual) display: materials shown as
// rendered spheres, one undo step per edit, the window as a chooser, and its
// menu's prompts and file names.
#include <support/GuiTestSupport.h>
#include <support/ImageReference.h>

#include "RecordPaletteTestSupport.h"

#include <palettes/MaterialPalette.h>
#include <palettes/MaterialPaletteUi.h>

#include <support/TestSupport.h>

#include <FL/Fl.H>
#include <FL/Fl_Button.H>
#include <FL/Fl_Double_Window.H>
#include <FL/Fl_Menu_Item.H>
#include <FL/Fl_Output.H>
#include <FL/Fl_Scroll.H>
#include <FL/Fl_Value_Input.H>

#include <algorithm>
#include <chrono>
#include <sys/stat.h>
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

namespace {

/// Not in script mode; answers the window's prompts and file dialogs from lists.
class WindowHooks : public MessageHooks
{
public:
    bool isScriptMode() const override { return false; }
    std::string input(const std::string& prompt, const std::string&) override
    {
        prompts.push_back(prompt);
        return answers.empty() ? std::string() : answers.front();
    }
    std::string chooseFile(const std::string& title, const std::string&, bool, const std::string& start,
                           std::string& pattern) override
    {
        pattern.clear();
        titles.push_back(title);
        starts.push_back(start);
        return chosen;
    }
    std::vector<std::string> answers;
    std::vector<std::string> prompts;
    std::vector<std::string> titles;
    std::vector<std::string> starts;
    std::string chosen;
};

MaterialPaletteRecord* addMaterial(FltFile* db, int index, const osg::Vec3f& diffuse)
{
    osg::ref_ptr<MaterialPaletteRecord> m =
        static_cast<MaterialPaletteRecord*>(db->createRecord(MaterialPaletteRecord::OPCODE));
    m->setIndex(index);
    m->setAmbient(diffuse * 0.3f);
    m->setDiffuse(diffuse);
    m->setSpecular(osg::Vec3f(1, 1, 1));
    m->setShininess(40.0f);
    HeaderRecord* header = db->getHeader();
    Record* after = header->getLastChildWithOpcode(MaterialPaletteRecord::OPCODE);
    if (!after) after = header->getFirstChildWithOpcode(ColorPaletteRecord::OPCODE);
    header->insertChildAfter(m.get(), after);
    db->resetMaterialPalettes();
    return m.get();
}

/// Nine materials 0-8 of different diffuse colours (the new database's default
/// material is replaced), with a palette over them.
struct WindowFixture
{
    WindowHooks hooks;
    osg::ref_ptr<FltFile> db = newDatabase();
    RecordPaletteModel model{db.get()};
    std::unique_ptr<MaterialPalette> palette;
    MaterialPaletteUi* ui = nullptr;

    WindowFixture()
    {
        fl_open_display();
        HeaderRecord* header = db->getHeader();
        header->removeChildRefs(header->getChildrenWithOpcode(MaterialPaletteRecord::OPCODE));
        const osg::Vec3f colours[9] = {{0.9f, 0.1f, 0.1f}, {0.1f, 0.9f, 0.1f}, {0.1f, 0.1f, 0.9f},
                                       {0.9f, 0.9f, 0.1f}, {0.1f, 0.9f, 0.9f}, {0.9f, 0.1f, 0.9f},
                                       {0.8f, 0.8f, 0.8f}, {0.5f, 0.3f, 0.1f}, {0.2f, 0.2f, 0.2f}};
        for (int i = 0; i < 9; ++i) addMaterial(db.get(), i, colours[i]);
        palette.reset(new MaterialPalette(&model));
        ui = palette->getUi();
    }
    ~WindowFixture()
    {
        palette.reset();
        Fl::check();
    }

    /// Runs the event loop until every swatch has its preview (or a few seconds passed).
    void waitForPreviews()
    {
        const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(20);
        while (palette->hasPendingPreviews() && std::chrono::steady_clock::now() < end) Fl::wait(0.01);
        Fl::flush();
    }
};

bool exists(const std::string& path)
{
    struct stat status;
    return ::stat(path.c_str(), &status) == 0;
}

/// The RGB of pixel (x, y) of an image read from the off-screen surface (bottom row first).
osg::Vec3 pixel(const osg::Image& image, int x, int y)
{
    const osg::Vec4 c = image.getColor(static_cast<unsigned>(x), static_cast<unsigned>(y));
    return osg::Vec3(c.r(), c.g(), c.b());
}

} // namespace

TEST(MaterialPaletteGuiTest, SwatchesShowEachMaterialAsASphereEightToARow)
{
    REQUIRE_DISPLAY();
    ZELK_NO_LEAK_CHECK_HERE;
    WindowFixture f;
    f.palette->show("Material Palette", 2);
    f.waitForPreviews();
    ASSERT_TRUE(f.palette->isShown());
    EXPECT_STREQ("Material Palette", f.ui->window->label());
    EXPECT_EQ(480, f.ui->window->w());
    ASSERT_EQ(9u, f.ui->swatches.size());
    const int top = f.ui->swatchArea->y();
    for (int i = 0; i < 9; ++i)
    {
        Fl_Button* swatch = f.ui->swatches.at(i);
        EXPECT_EQ(i < 8 ? 58 * i : 0, swatch->x()) << i;
        EXPECT_EQ(i < 8 ? top : top + 58, swatch->y()) << i;
        ASSERT_NE(nullptr, swatch->image()) << i;
        EXPECT_EQ(50, swatch->image()->w());
        EXPECT_EQ(i == 2 ? 1 : 0, swatch->value()) << i;
    }
    EXPECT_STREQ("2", f.ui->indexOutput->value());

    // A sphere of the material's colour over the checkerboard.
    osg::ref_ptr<osg::Image> red = f.palette->getPreviewImage(0, 64);
    osg::ref_ptr<osg::Image> blue = f.palette->getPreviewImage(2, 64);
    ASSERT_TRUE(red && blue);
    EXPECT_EQ(50, red->s());
    EXPECT_EQ(50, red->t());
    const osg::Vec3 redCentre = pixel(*red, 25, 25), blueCentre = pixel(*blue, 25, 25);
    EXPECT_GT(redCentre.x(), redCentre.y() + 0.2f);
    EXPECT_GT(blueCentre.z(), blueCentre.x() + 0.2f);
    const osg::Vec3 corner = pixel(*red, 1, 1), next = pixel(*red, 8, 1);
    EXPECT_NEAR(corner.x(), corner.y(), 0.02f);
    EXPECT_NEAR(std::abs(corner.x() - next.x()), 0.3f, 0.03f) << "the checkerboard's two greys";
    zelktest::expectLikeReference(*red, std::string(ZELK_TEST_SOURCE_DIR) + "/MaterialPreviewReference.png");

    // Previews for other windows are scaled down, never up.
    osg::ref_ptr<osg::Image> small = f.palette->getPreviewImage(0, 28);
    ASSERT_TRUE(small);
    EXPECT_EQ(28, small->s());
    EXPECT_EQ(28, small->t());
    EXPECT_FALSE(f.palette->getPreviewImage(42, 28));
    zelktest::screenshot(f.ui->window, "material_palette");
    f.palette->hide();
}

TEST(MaterialPaletteGuiTest, AStoredShininessAboveTheRangePreviewsAsTheHighestOne)
{
    REQUIRE_DISPLAY();
    ZELK_NO_LEAK_CHECK_HERE;
    WindowFixture f;
    f.palette.reset();
    const float shininess[] = {200.0f, 128.0f, 0.0f};
    for (int i = 0; i < 3; ++i)
        addMaterial(f.db.get(), 20 + i, osg::Vec3f(0.2f, 0.4f, 0.8f))->setShininess(shininess[i]);
    f.palette.reset(new MaterialPalette(&f.model));
    osg::ref_ptr<osg::Image> above = f.palette->getPreviewImage(20, 50);
    osg::ref_ptr<osg::Image> highest = f.palette->getPreviewImage(21, 50);
    osg::ref_ptr<osg::Image> none = f.palette->getPreviewImage(22, 50);
    ASSERT_TRUE(above && highest && none);
    const auto bytes = [](const osg::Image& image) {
        return std::string(reinterpret_cast<const char*>(image.data()), image.getTotalSizeInBytes());
    };
    EXPECT_EQ(bytes(*highest), bytes(*above));
    EXPECT_NE(bytes(*none), bytes(*above));
}

TEST(MaterialPaletteGuiTest, AnEditInTheWindowIsOneUndoStepAndRendersTheSwatchAgain)
{
    REQUIRE_DISPLAY();
    ZELK_NO_LEAK_CHECK_HERE;
    WindowFixture f;
    f.palette->show("Material Palette", 0);
    f.waitForPreviews();
    f.ui->swatches.at(4)->do_callback();
    EXPECT_EQ(4, f.palette->getSelectedIndex());
    EXPECT_STREQ("4", f.ui->indexOutput->value());
    EXPECT_TRUE(f.ui->ambientButton->active());
    const std::vector<std::string> before = recordBytes(f.db.get(), MaterialPaletteRecord::OPCODE);
    const osg::Vec3 oldCentre = pixel(*f.palette->getPreviewImage(4, 64), 25, 25);
    Fl_Image* oldImage = f.ui->swatches.at(4)->image();

    f.palette->setDiffuse(-1, 255, 0, 0, true);
    ASSERT_EQ(1u, f.model.history.getUndoList().size());
    EXPECT_EQ("zelk.setMaterialDiffuse(4, 255, 0, 0)", f.model.history.getUndoList().back()->getScriptText());
    EXPECT_NE(oldImage, f.ui->swatches.at(4)->image());
    const osg::Vec3 newCentre = pixel(*f.palette->getPreviewImage(4, 64), 25, 25);
    EXPECT_GT(newCentre.x(), newCentre.y() + 0.2f) << "the swatch shows the new diffuse colour";
    EXPECT_GT(f.model.materialResyncs, 0) << "faces show the new colour";

    f.ui->shininessInput->value(300);
    f.ui->shininessInput->do_callback();
    EXPECT_EQ(128.0, f.ui->shininessInput->value());
    EXPECT_FLOAT_EQ(128.0f, f.palette->getShininess(4));
    EXPECT_EQ(2u, f.model.history.getUndoList().size());

    f.model.history.undo();
    f.model.history.undo();
    EXPECT_EQ(before, recordBytes(f.db.get(), MaterialPaletteRecord::OPCODE));
    f.waitForPreviews();
    const osg::Vec3 undone = pixel(*f.palette->getPreviewImage(4, 64), 25, 25);
    EXPECT_NEAR(oldCentre.x(), undone.x(), 0.01f);
    EXPECT_NEAR(oldCentre.y(), undone.y(), 0.01f);
    f.palette->hide();
}

TEST(MaterialPaletteGuiTest, TheChooserReportsTheSwatchTakenWithOkOrAnEdit)
{
    REQUIRE_DISPLAY();
    ZELK_NO_LEAK_CHECK_HERE;
    WindowFixture f;
    f.palette->show("Pick Current Material", 1);
    EXPECT_STREQ("Pick Current Material", f.ui->window->label());
    EXPECT_FALSE(f.palette->isAccepted());
    f.ui->swatches.at(6)->do_callback();
    f.ui->closeButton->do_callback();
    EXPECT_FALSE(f.palette->isShown());
    EXPECT_FALSE(f.palette->isAccepted()) << "Close alone takes nothing";

    f.palette->show("Pick Current Material", 1);
    EXPECT_EQ(1, f.palette->getSelectedIndex());
    f.ui->swatches.at(6)->do_callback();
    f.ui->okButton->do_callback();
    EXPECT_FALSE(f.palette->isShown());
    EXPECT_TRUE(f.palette->isAccepted());
    EXPECT_EQ(6, f.palette->getSelectedIndex());

    // An edit counts as a choice of the edited material.
    f.palette->show("Pick Current Material", 3);
    f.ui->alphaInput->value(0.5);
    f.ui->alphaInput->do_callback();
    f.ui->closeButton->do_callback();
    EXPECT_TRUE(f.palette->isAccepted());
    EXPECT_EQ(3, f.palette->getSelectedIndex());

    // Without a material selected the editor and the entry items are inactive.
    f.palette->show("Pick Current Material", 42);
    EXPECT_FALSE(f.ui->ambientButton->active());
    EXPECT_FALSE(f.ui->shininessInput->active());
    EXPECT_FALSE(f.ui->removeItem->active());
    EXPECT_FALSE(f.ui->changeIndexItem->active());
    f.ui->swatches.at(0)->do_callback();
    EXPECT_TRUE(f.ui->removeItem->active());
    f.palette->hide();
}

TEST(MaterialPaletteGuiTest, MenuPromptsAndFileNames)
{
    REQUIRE_DISPLAY();
    ZELK_NO_LEAK_CHECK_HERE;
    WindowFixture f;
    zelktest::TempDir dir;
    f.palette->selectIndex(2);
    struct Case
    {
        const char* answer;
        const char* warning;
        std::vector<int> indexes;
    };
    const std::vector<Case> cases = {
        {"abc", "Invalid material index.", {0, 1, 2, 3, 4, 5, 6, 7, 8}},
        {"-3", "Invalid material index.", {0, 1, 2, 3, 4, 5, 6, 7, 8}},
        // Digits and '-' only: the leading number counts, as C's conversion reads it.
        {"1-2", "Material index is already occupied.", {0, 1, 2, 3, 4, 5, 6, 7, 8}},
        {"-", "Material index is already occupied.", {0, 1, 2, 3, 4, 5, 6, 7, 8}},
        {"5", "Material index is already occupied.", {0, 1, 2, 3, 4, 5, 6, 7, 8}},
        {"", nullptr, {0, 1, 2, 3, 4, 5, 6, 7, 8}},
        {"12-2", nullptr, {0, 1, 3, 4, 5, 6, 7, 8, 12}},
        {"20", nullptr, {0, 1, 3, 4, 5, 6, 7, 8, 20}},
    };
    for (const Case& c : cases)
    {
        f.hooks.warnings.clear();
        f.hooks.answers = {c.answer};
        f.palette->changeIndexPrompt();
        EXPECT_EQ("New Material Index:", f.hooks.prompts.back());
        if (c.warning)
            EXPECT_EQ(std::vector<std::string>{c.warning}, f.hooks.warnings) << c.answer;
        else
            EXPECT_TRUE(f.hooks.warnings.empty()) << c.answer;
        std::vector<int> indexes;
        for (const auto& e : f.palette->getEntries()) indexes.push_back(e.first);
        EXPECT_EQ(c.indexes, indexes) << c.answer;
    }

    // Save As adds the lower-case extension unless the name has it.
    const std::vector<std::pair<std::string, std::string>> names = {
        {"lib", "lib.rmp"}, {"lib.rmp", "lib.rmp"}, {"lib.RMP", "lib.RMP.rmp"}};
    for (const auto& [typed, written] : names)
    {
        f.hooks.chosen = dir.file(typed);
        f.palette->saveAsDialog();
        EXPECT_EQ("Save Material Palette As", f.hooks.titles.back());
        EXPECT_TRUE(exists(dir.file(written))) << typed;
    }
    EXPECT_FALSE(exists(dir.file("lib.RMP")));

    // Opening the saved file gives the same materials back (in index order), as one undo step.
    std::vector<std::string> saved = recordBytes(f.db.get(), MaterialPaletteRecord::OPCODE);
    std::rotate(saved.begin() + 2, saved.begin() + 3, saved.end());
    f.palette->remove(0, true, 0);
    const size_t commands = f.model.history.getUndoList().size();
    f.hooks.chosen = dir.file("lib.rmp");
    f.palette->openDialog();
    EXPECT_EQ("Open Material Palette", f.hooks.titles.back());
    EXPECT_EQ(saved, recordBytes(f.db.get(), MaterialPaletteRecord::OPCODE));
    EXPECT_EQ(commands + 1, f.model.history.getUndoList().size());

    // A cancelled dialog forgets the folder: the one after it starts in none.
    f.hooks.chosen.clear();
    f.palette->saveAsDialog();
    EXPECT_EQ(dir.file(""), f.hooks.starts.back());
    f.palette->openDialog();
    EXPECT_EQ("", f.hooks.starts.back());
    EXPECT_EQ(commands + 1, f.model.history.getUndoList().size());
}
