// The texture palette's "Texture List" window: one line per texture in index order,
// the size only for loaded images; the menu item builds a new window each time and
// "OK" hides it.
#include <support/GuiTestSupport.h>
#include <support/TestSupport.h>

#include "PaletteTestSupport.h"

#include <palettes/TextureListWindow.h>
#include <palettes/TexturePalette.h>
#include <palettes/TexturePaletteWindow.h>

#include <FL/Fl.H>
#include <FL/Fl_Browser.H>
#include <FL/Fl_Button.H>
#include <FL/Fl_Double_Window.H>
#include <FL/Fl_Menu_Bar.H>

#include <cstring>
#include <string>
#include <vector>

namespace {

std::vector<std::string> linesOf(const Fl_Browser* browser)
{
    std::vector<std::string> lines;
    for (int i = 1; i <= browser->size(); ++i) lines.push_back(browser->text(i));
    return lines;
}

Fl_Button* okButtonOf(Fl_Double_Window* window)
{
    for (int i = 0; i < window->children(); ++i)
        if (Fl_Group* group = window->child(i)->as_group())
            for (int k = 0; k < group->children(); ++k)
                if (group->child(k)->label() && std::strcmp(group->child(k)->label(), "OK") == 0)
                    return dynamic_cast<Fl_Button*>(group->child(k));
    return nullptr;
}

} // namespace

TEST(TextureListGuiTest, TheMenuItemListsTheTexturesAndBuildsANewWindowEachTime)
{
    REQUIRE_DISPLAY();
    zelktest::TempDir dir;
    const std::string image = dir.file("wall.rgb");
    ASSERT_TRUE(writeImage(image, 8, 4));
    osg::ref_ptr<fltapi::FltFile> db = newDatabase(dir.file("m.flt"));
    addTextureRecord(db.get(), 3, "@missing.rgb");
    addTextureRecord(db.get(), 0, image);
    TestModel model(db.get());
    TexturePalette palette(&model);

    const Fl_Menu_Item* item = palette.getPaletteUi()->menuBar->find_item("&View/&Texture List...");
    ASSERT_NE(item, nullptr);
    palette.getPaletteUi()->menuBar->picked(item);
    TextureListWindow* list = palette.getTextureList();
    ASSERT_NE(list, nullptr);
    ASSERT_NE(list->window, nullptr);
    Fl_Double_Window* first = list->window;
    EXPECT_STREQ(first->label(), "Texture List");
    EXPECT_EQ(first->w(), 318);
    EXPECT_EQ(first->h(), 394);
    EXPECT_TRUE(first->modal());
    EXPECT_TRUE(first->shown());
    EXPECT_EQ(list->browser->textsize(), 11);
    EXPECT_EQ(linesOf(list->browser), (std::vector<std::string>{"0. " + image + " (8x4)", "3. @missing.rgb"}));
    for (int i = 0; i < 10; ++i) Fl::wait(0.02);
    zelktest::screenshot(first, "texture-list");

    // Resizing grows the list and keeps "OK" at the bottom right.
    Fl_Button* ok = okButtonOf(first);
    ASSERT_NE(ok, nullptr);
    first->size(418, 494);
    EXPECT_EQ(list->browser->w(), 418);
    EXPECT_EQ(list->browser->h(), 464);
    EXPECT_EQ(ok->x() + ok->w(), 418 - 4);
    EXPECT_EQ(ok->y(), 494 - 26);

    ok->do_callback();
    EXPECT_FALSE(first->shown());

    // Again: a new window, with what the palette holds now.
    addTextureRecord(db.get(), 5, "five.rgb");
    palette.refreshFromRecords(false);
    palette.showTextureList();
    ASSERT_NE(list->window, nullptr);
    EXPECT_TRUE(list->window->shown());
    EXPECT_EQ(linesOf(list->browser),
              (std::vector<std::string>{"0. " + image + " (8x4)", "3. @missing.rgb", "5. five.rgb"}));
    list->window->hide();
}
