// The "Texture Attributes" window over the main window of the program, and texture
// files changed on disk shown again in the viewports (the poll and File > Revert
// Textures), on a document with one textured face.
#include "MainWindowFixture.h"

#include <app/Model.h>

#include <display/DisplaySync.h>

#include <viewport/Viewport.h>

#include <palettes/TextureAttributesUi.h>
#include <palettes/TexturePalette.h>

#include <framework/Command.h>
#include <framework/CommandHistory.h>

#include <fltapi/Attr.h>
#include <fltapi/FltFile.h>
#include <fltapi/PaletteRecords.h>
#include <fltapi/PrimaryRecords.h>
#include <fltapi/VertexRecords.h>

#include <support/ImageReference.h>

#include <FL/Fl_Button.H>
#include <FL/Fl_Choice.H>
#include <FL/Fl_Double_Window.H>
#include <FL/Fl_Menu_Bar.H>
#include <FL/Fl_Multiline_Output.H>
#include <FL/Fl_Output.H>
#include <FL/Fl_Tabs.H>
#include <FL/Fl_Value_Input.H>

#include <osgDB/WriteFile>

#include <FL/gl.h>

#include <cstring>
#include <fstream>
#include <functional>
#include <iterator>

namespace {

std::string bytesOf(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

/// An image of one colour, `size` x `size`.
bool writeImage(const std::string& path, int size, unsigned char red)
{
    osg::ref_ptr<osg::Image> image = new osg::Image;
    image->allocateImage(size, size, 1, GL_RGB, GL_UNSIGNED_BYTE);
    for (int i = 0; i < size * size; ++i)
    {
        image->data()[3 * i] = red;
        image->data()[3 * i + 1] = 90;
        image->data()[3 * i + 2] = 40;
    }
    return osgDB::writeImageFile(*image, path);
}

Fl_Widget* findWidget(Fl_Group* group, const std::function<bool(Fl_Widget*)>& match)
{
    for (int i = 0; group && i < group->children(); ++i)
    {
        Fl_Widget* child = group->child(i);
        if (match(child)) return child;
        if (Fl_Widget* found = findWidget(child->as_group(), match)) return found;
    }
    return nullptr;
}

Fl_Widget* labelled(Fl_Group* group, const char* label)
{
    return findWidget(group, [label](Fl_Widget* w) { return w->label() && std::strcmp(w->label(), label) == 0; });
}

class TextureAttributesGuiTest : public MainWindowFixture
{
protected:
    void SetUp() override
    {
        MainWindowFixture::SetUp();
        if (HasFatalFailure() || IsSkipped()) return;
        image = dir.file("wall.rgb");
        ASSERT_TRUE(writeImage(image, 16, 200));
        osg::ref_ptr<fltapi::Attr> attr = new fltapi::Attr;
        attr->texels_u = 16;
        attr->texels_v = 16;
        attr->extFormat = 1;
        attr->projection = 3;
        attr->pivot_x = 8;
        attr->setComment("Brick wall\r\nsouth side");
        const std::string bytes = attr->encode();
        std::ofstream(image + ".attr", std::ios::binary) << bytes;
        writeDatabase(dir.file("wall.flt"));
        Fl::add_timeout(0.05, answerDialogs, this);
        gui->getDocuments().openCB(dir.file("wall.flt"), false);
        model = gui->getCurrentModel();
        ASSERT_NE(model, nullptr);
        palette = model->getTexturePalette();
        ASSERT_NE(palette, nullptr);
    }
    void TearDown() override
    {
        Fl::remove_timeout(answerDialogs, this);
        MainWindowFixture::TearDown();
    }

    /// One face of texture 0 under an object and a group.
    void writeDatabase(const std::string& path)
    {
        osg::ref_ptr<fltapi::FltFile> db = new fltapi::FltFile;
        db->createDefaultRecords();
        fltapi::HeaderRecord* header = db->getHeader();
        osg::ref_ptr<fltapi::TexturePaletteRecord> texture =
            static_cast<fltapi::TexturePaletteRecord*>(db->createRecord(fltapi::TexturePaletteRecord::OPCODE));
        // Stored relative, found beside the database: the window shows the same name in every run.
        texture->setFilename("wall.rgb");
        texture->setPatternIndex(0);
        header->insertChildBefore(texture.get(), header->getChild(0));
        db->resetTexturePalettes();
        fltapi::PrimNodeRecord* group = static_cast<fltapi::PrimNodeRecord*>(db->createRecord(2));
        header->addChild(group, true);
        fltapi::PrimNodeRecord* object = static_cast<fltapi::PrimNodeRecord*>(db->createRecord(4));
        group->addChild(object, true);
        osg::ref_ptr<fltapi::FaceRecord> face =
            static_cast<fltapi::FaceRecord*>(db->createRecord(fltapi::FaceRecord::OPCODE));
        face->setTextureIndex(0, 0);
        object->addChild(face.get(), true);
        osg::ref_ptr<fltapi::VertexListRecord> list =
            static_cast<fltapi::VertexListRecord*>(db->createRecord(fltapi::VertexListRecord::OPCODE));
        face->addChild(list.get(), true);
        const osg::Vec3d corners[] = {{0, 0, 0}, {1, 0, 0}, {1, 0, 1}, {0, 0, 1}};
        const osg::Vec2f uvs[] = {{0, 0}, {1, 0}, {1, 1}, {0, 1}};
        for (int i = 0; i < 4; ++i)
        {
            auto* v = static_cast<fltapi::TextureVertexRecord*>(db->createRecord(fltapi::TextureVertexRecord::OPCODE));
            fltapi::setVertexCoordinates(v, corners[i]);
            v->setUv(uvs[i]);
            list->addVertex(v);
        }
        ASSERT_TRUE(db->write(path, 1620));
    }

    /// Answers every question with Yes while the loop runs.
    static void answerDialogs(void* data)
    {
        auto* test = static_cast<TextureAttributesGuiTest*>(data);
        for (Fl_Window* w = Fl::first_window(); w; w = Fl::next_window(w))
        {
            if (w == test->gui->getMainWindow()->window || !w->shown() || !w->visible()) continue;
            auto* text = dynamic_cast<Fl_Multiline_Output*>(
                findWidget(w, [](Fl_Widget* c) { return dynamic_cast<Fl_Multiline_Output*>(c) != nullptr; }));
            Fl_Widget* yes = labelled(w, "&Yes");
            if (!text || !yes) continue;
            test->questions.push_back(text->value());
            yes->do_callback();
            break;
        }
        Fl::repeat_timeout(0.05, answerDialogs, data);
    }

    void shoot(Fl_Window* window, const char* name)
    {
        window->wait_for_expose();
        runFor(0.3, [] { return false; });
        zelktest::screenshot(window, name);
    }

    /// The width of the image the display shows for texture 0.
    int shownWidth()
    {
        const TextureTable& table = model->getSync()->getPatternTextures();
        auto it = table.find(0);
        if (it == table.end() || !it->second.texture || !it->second.texture->getImage()) return -1;
        return it->second.texture->getImage()->s();
    }

    /// The red of the pixel at the middle of the first viewport, drawn afresh: the
    /// face fills it.
    int middleRed()
    {
        Viewport* pane = model->getPanes().getViewports().front();
        pane->redraw();
        Fl::flush();
        pane->make_current();
        unsigned char pixel[3] = {0, 0, 0};
        glReadBuffer(GL_BACK);
        glPixelStorei(GL_PACK_ALIGNMENT, 1);
        glReadPixels(pane->w() / 2, pane->h() / 2, 1, 1, GL_RGB, GL_UNSIGNED_BYTE, pixel);
        return pixel[0];
    }

    std::string image;
    Model* model = nullptr;
    TexturePalette* palette = nullptr;
    std::vector<std::string> questions;
};

/// The pixels of `window`, top row first as the reference pictures keep them.
osg::ref_ptr<osg::Image> pictureOf(Fl_Window* window)
{
    window->redraw();
    Fl::flush();
    window->make_current();
    const int w = window->w(), h = window->h();
    uchar* pixels = fl_read_image(nullptr, 0, 0, w, h);
    osg::ref_ptr<osg::Image> picture = new osg::Image;
    picture->allocateImage(w, h, 1, GL_RGB, GL_UNSIGNED_BYTE);
    for (int row = 0; row < h && pixels; ++row)
        std::memcpy(picture->data(0, h - 1 - row), pixels + row * w * 3, static_cast<size_t>(w) * 3);
    delete[] pixels;
    return picture;
}

} // namespace

TEST_F(TextureAttributesGuiTest, TheWindowShowsATexturesAttributesAndSavesAnEditAsOneUndoStep)
{
    ASSERT_TRUE(palette->openAttributes(0));
    TextureAttributesUi* ui = palette->getAttributesUi();
    ASSERT_NE(ui, nullptr);
    Fl_Double_Window* window = ui->window;
    ASSERT_TRUE(window->shown());
    EXPECT_STREQ(window->label(), "Texture Attributes");
    EXPECT_EQ(window->w(), 336);
    EXPECT_EQ(window->h(), 408);
    EXPECT_TRUE(window->modal());
    EXPECT_STREQ(ui->fileName->value(), "wall.rgb");
    EXPECT_STREQ(static_cast<Fl_Output*>(labelled(window, "External Format:"))->value(), "PACK_8");
    EXPECT_FALSE(ui->saveButton->active());
    shoot(window, "texture-attributes-general");
    zelktest::expectLikeReference(*pictureOf(window),
                                  std::string(ZELK_TEST_SOURCE_DIR) + "/TextureAttributesReference.png");

    // The Geometry tab: the stored projection code 3 and the pivot.
    Fl_Group* geometry = static_cast<Fl_Group*>(labelled(window, "Geometry"));
    ui->tabs->value(geometry);
    auto* projection = static_cast<Fl_Choice*>(labelled(window, "Projection:"));
    EXPECT_STREQ(projection->text(), "Lambert Conic");
    auto* pivot = static_cast<Fl_Value_Input*>(labelled(static_cast<Fl_Group*>(labelled(window, "Pivot")), "x:"));
    EXPECT_EQ(pivot->value(), 8.0);

    // One edit: "Save" becomes active and flashes; saving writes the file and records it.
    projection->value(2);
    projection->do_callback();
    EXPECT_TRUE(ui->saveButton->active());
    EXPECT_TRUE(Fl::has_timeout(TexturePalette::flashWidget, ui->saveButton));
    runFor(0.6, [] { return false; });
    EXPECT_FALSE(Fl::has_timeout(TexturePalette::flashWidget, ui->saveButton));
    shoot(window, "texture-attributes-geometry-edited");
    const std::string before = bytesOf(image + ".attr");
    ui->saveButton->do_callback();
    const std::string after = bytesOf(image + ".attr");
    osg::ref_ptr<fltapi::Attr> saved = new fltapi::Attr;
    ASSERT_TRUE(saved->read(image + ".attr"));
    EXPECT_EQ(saved->projection, 4);
    EXPECT_EQ(saved->pivot_x, 8);
    EXPECT_EQ(saved->getComment(), "Brick wall\r\nsouth side");
    const auto& undo = model->getCommandHistory().getUndoList();
    ASSERT_EQ(undo.size(), 1u);
    EXPECT_EQ(undo.back()->getScriptText(), "zelk.applyTextureAttributes(0, \"Projection\", \"UTM\")");
    EXPECT_TRUE(gui->getMainWindow()->menu.undoItem->active());
    EXPECT_FALSE(ui->saveButton->active());

    // "Close" without edits hides the window without a question.
    labelled(window, "Close")->do_callback();
    EXPECT_FALSE(window->shown());
    EXPECT_TRUE(questions.empty());

    // Undo asks and writes the texture's file back; redo writes the edit again.
    model->getCommandHistory().undo();
    ASSERT_EQ(questions.size(), 1u);
    EXPECT_EQ(questions[0], "Save old attributes to " + image + ".attr?");
    EXPECT_EQ(bytesOf(image + ".attr"), before);
    model->getCommandHistory().redo();
    EXPECT_EQ(bytesOf(image + ".attr"), after);

    // A number typed into a field counts as a change only once Enter confirms it.
    ASSERT_TRUE(palette->openAttributes(0));
    ui->tabs->value(geometry);
    runFor(0.3, [] { return false; });
    pivot->take_focus();
    Fl::e_keysym = '3';
    Fl::e_text = const_cast<char*>("3");
    Fl::e_length = 1;
    Fl::handle(FL_KEYBOARD, window);
    EXPECT_FALSE(palette->isAttributeChanged(pivot));
    EXPECT_FALSE(ui->saveButton->active());
    Fl::e_keysym = FL_Enter;
    Fl::e_text = const_cast<char*>("\r");
    Fl::handle(FL_KEYBOARD, window);
    EXPECT_TRUE(palette->isAttributeChanged(pivot));
    EXPECT_TRUE(ui->saveButton->active());
    const double typed = pivot->value();
    EXPECT_NE(typed, 8.0);

    // "Close" with that edit asks, and Yes saves it.
    questions.clear();
    labelled(window, "Close")->do_callback();
    ASSERT_EQ(questions.size(), 1u);
    EXPECT_EQ(questions[0], "Save attributes to wall.rgb.attr before closing?");
    EXPECT_FALSE(window->shown());
    ASSERT_TRUE(saved->read(image + ".attr"));
    EXPECT_EQ(saved->pivot_x, static_cast<int>(typed));
    EXPECT_EQ(model->getCommandHistory().getUndoList().size(), 2u);
}

TEST_F(TextureAttributesGuiTest, AChangedTextureFileIsShownAgainInTheViewports)
{
    EXPECT_TRUE(palette->isPolling());
    ASSERT_EQ(shownWidth(), 16);
    Preferences::instance()->autoTextureReload = true;
    shoot(gui->getMainWindow()->window, "texture-reload-before");
    EXPECT_GT(middleRed(), 150);

    // Another program writes the file: the poll shows it once it has settled.
    ASSERT_TRUE(writeImage(image, 32, 30));
    palette->poll();
    EXPECT_EQ(shownWidth(), 16);
    palette->poll();
    EXPECT_EQ(shownWidth(), 32);
    EXPECT_EQ(palette->getTextureFileName(0).image->s(), 32);
    EXPECT_FALSE(model->isModified());
    shoot(gui->getMainWindow()->window, "texture-reload-after");
    EXPECT_LT(middleRed(), 60);

    // With the preference off only File > Revert Textures reads it.
    Preferences::instance()->autoTextureReload = false;
    ASSERT_TRUE(writeImage(image, 8, 120));
    palette->poll();
    palette->poll();
    EXPECT_EQ(shownWidth(), 32);
    Fl_Menu_Item* revert = gui->getMainWindow()->findMenuItem("Rever&t Textures");
    ASSERT_NE(revert, nullptr);
    ASSERT_TRUE(revert->active());
    revert->do_callback(gui->getMainWindow()->menuBar);
    EXPECT_EQ(shownWidth(), 8);
    EXPECT_TRUE(model->getCommandHistory().getUndoList().empty());
}
