// A textured, coloured and lit object copied into a document with other palettes,
// saved and read again, draws as it did in its own document; the target's
// palettes hold no entry twice. Needs an X display (run under xvfb-run).
#include "ClipboardTestSupport.h"

#include "../display/OffscreenView.h"

#include <support/ImageReference.h>

#include <display/DisplaySync.h>

#include <fltapi/PaletteRecords.h>
#include <fltapi/TextureRecords.h>
#include <fltapi/VertexRecords.h>

#include <osgDB/WriteFile>

#include <set>
#include <sys/stat.h>

using namespace treetest;

// The GL driver keeps some memory of a graphics context, from libraries it unloads,
// until the process ends: nothing to find there. What is allocated while the test
// draws is left out of the leak check (the test runner's options turn it on).
#if defined(__SANITIZE_ADDRESS__)
#include <sanitizer/lsan_interface.h>
#define ZELK_NO_LEAK_CHECK_HERE __lsan::ScopedDisabler noLeakCheck
#else
#define ZELK_NO_LEAK_CHECK_HERE
#endif

namespace {

const int SIZE = 96;

fltapi::FaceRecord* litFace(displaytest::Builder& db, fltapi::PrimNodeRecord* parent, double x)
{
    return db.uvFace(parent, {{x, 0, 0}, {x + 1, 0, 0}, {x + 1, 1, 0}, {x, 1, 0}}, {{0, 0}, {2, 0}, {2, 2}, {0, 2}});
}

class PasteLookGlTest : public TreeTest
{
protected:
    void SetUp() override
    {
        const char* display = std::getenv("DISPLAY");
        screen = display ? display : "";
        TreeTest::SetUp();
        // This one draws.
        if (!screen.empty()) setenv("DISPLAY", screen.c_str(), 1);
    }
    std::string screen;
    /// One graphics context for every picture: drivers keep some of each context's
    /// memory until the process ends.
    osg::ref_ptr<osg::Image> draw(Model* model)
    {
        if (!view)
            view.reset(new displaytest::OffscreenView(model->getModelNode(), SIZE, osg::Vec4(0.1f, 0.1f, 0.15f, 1),
                                                      -0.5, 3.5, -1.5, 2.5));
        else
            view->viewer.setSceneData(model->getModelNode());
        if (!view->context) return nullptr;
        // The display shows a node in the contexts whose masks it carries.
        model->getSync()->setContextMask(view->contextId(), 1);
        view->viewer.frame();
        view->viewer.frame();
        return new osg::Image(*view->image, osg::CopyOp::DEEP_COPY_ALL);
    }
    void TearDown() override
    {
        view.reset();
        TreeTest::TearDown();
    }
    std::unique_ptr<displaytest::OffscreenView> view;
};

} // namespace

TEST_F(PasteLookGlTest, PastedObjectLooksTheSameAfterSavingAndReading)
{
    ZELK_NO_LEAK_CHECK_HERE;
    if (screen.empty()) GTEST_SKIP() << "no display (run under xvfb-run)";

    // The source lives in its own folder, its texture named relative to it.
    ASSERT_EQ(mkdir(dir.file("src").c_str(), 0700), 0);
    ASSERT_TRUE(displaytest::writeCheckerImage(dir.file("src/checker.png")));
    Scene a;
    a.builder.material(0, osg::Vec3f(0.9f, 0.2f, 0.2f));
    a.builder.material(1, osg::Vec3f(0.3f, 0.5f, 1.0f));
    a.builder.texture(0, "checker.png");
    fltapi::PrimNodeRecord* o = a.object(a.header, "thing");
    fltapi::FaceRecord* textured = litFace(a.builder, o, 0.0);
    textured->setTextureIndex(0, 0);
    textured->setMaterialIndex(0);
    textured->setPrimaryColorIndex(3 * 128 + 100);
    fltapi::FaceRecord* coloured = litFace(a.builder, o, 2.0);
    coloured->setMaterialIndex(1);
    coloured->setPrimaryColorIndex(10 * 128 + 127);
    Model* source = open(*a.builder.file, "src/a.flt");
    ASSERT_NE(source, nullptr);

    // The target: other materials and textures, its colours in another order.
    Scene b;
    b.builder.material(0, osg::Vec3f(0.3f, 0.5f, 1.0f));
    b.builder.material(2, osg::Vec3f(0.1f, 0.9f, 0.1f));
    b.builder.texture(0, "elsewhere.png");
    fltapi::ColorPaletteRecord* colours = b.builder.file->getColorPalette();
    fltapi::ColorPaletteRecord* original = a.builder.file->getColorPalette();
    for (int entry = 0; entry < 1024; ++entry)
        colours->setColor(entry, original->getIndexedColor(((entry + 37) % 1024) * 128 + 127));
    b.group(b.header, "t");
    Model* target = open(*b.builder.file, "b.flt");
    ASSERT_NE(target, nullptr);

    osg::ref_ptr<osg::Image> expected = draw(source);
    if (!expected) GTEST_SKIP() << "no graphics context";

    gui->setCurrentModel(source);
    select(source, {find(source, "thing")});
    gui->getEditActions().copy();
    gui->setCurrentModel(target);
    target->setCurrentParent(find(target, "t"), false);
    gui->getEditActions().paste();
    gui->getEditActions().paste(); // a second paste adds no entry
    ASSERT_TRUE(target->getFltFile()->write(dir.file("b.flt"), 1620));
    for (Model* model : std::vector<Model*>(gui->getModels())) delete model;

    // The document read again: only the first copy is drawn, as the source drew it.
    Model* reread = open(dir.file("b.flt"));
    ASSERT_NE(reread, nullptr);
    fltapi::PrimNodeRecord* t = find(reread, "t");
    ASSERT_EQ(childNames(t), "thing,thing_1");
    reread->getSelectionSet()->clear(false, false);
    select(reread, {find(reread, "thing_1")});
    gui->setCurrentModel(reread);
    gui->getEditActions().cut();
    osg::ref_ptr<osg::Image> drawn = draw(reread);
    ASSERT_TRUE(drawn.valid());
    ASSERT_TRUE(osgDB::writeImageFile(*expected, dir.file("expected.png")));
    if (const char* keep = std::getenv("ZELK_KEEP_IMAGES")) osgDB::writeImageFile(*drawn, std::string(keep) + "/drawn.png"), osgDB::writeImageFile(*expected, std::string(keep) + "/expected.png");
    zelktest::expectLikeReference(*drawn, dir.file("expected.png"));
    // The textured face is drawn with its checks, not as a plain colour.
    std::set<unsigned> shades;
    for (int x = SIZE / 8; x < SIZE / 4; ++x) shades.insert(drawn->data(x, SIZE / 2)[1] / 32);
    EXPECT_GT(shades.size(), 1u);

    // No palette entry twice.
    std::set<std::string> files;
    for (auto* texture : reread->getFltFile()->getTexturePalettes())
        EXPECT_TRUE(files.insert(texture->getFilename()).second) << texture->getFilename();
    EXPECT_EQ(files.size(), 2u);
    std::vector<fltapi::MaterialPaletteRecord*> materials = reread->getFltFile()->getMaterialPalettes();
    EXPECT_EQ(materials.size(), 3u);
    for (size_t i = 0; i < materials.size(); ++i)
        for (size_t j = i + 1; j < materials.size(); ++j) EXPECT_FALSE(materials[i]->isEquivalent(*materials[j]));
}
