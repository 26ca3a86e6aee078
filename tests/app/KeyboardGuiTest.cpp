// Keys typed as the user types them, through the X server (xdotool), into the
// running program's windows: names typed into the file choosers, the palette
// windows' own shortcuts, and undo and redo in the Texture Palette of a document
// opened from a file. Skipped without xdotool.
#include <support/GuiTestSupport.h>

#include <app/Gui.h>
#include <app/MainWindowController.h>
#include <app/MainWindowUi.h>
#include <app/Model.h>
#include <app/NativeFileChooser.h>
#include <app/ScriptSession.h>
#include <app/SelectByAttributesDialog.h>

#include <framework/CommandHistory.h>
#include <framework/ZelkButton.h>
#include <framework/base/Util.h>

#include <palettes/ColorPalette.h>
#include <palettes/TextureAttributesUi.h>
#include <palettes/TextureMappingPalette.h>
#include <palettes/TextureMappingPaletteUi.h>
#include <palettes/TexturePalette.h>

#include <scripting/ScriptEditorWindow.h>

#include <selection/SelectionSet.h>

#include <tools/mesh/DifferencesTool.h>

#include <fltapi/FltFile.h>
#include <fltapi/PaletteRecords.h>
#include <fltapi/TextureRecords.h>

#include <support/TestSupport.h>

#include "MainWindowFixture.h"

#include <osg/Image>
#include <osgDB/WriteFile>

#include <FL/Fl_Button.H>
#include <FL/Fl_File_Chooser.H>
#include <FL/Fl_File_Input.H>
#include <FL/Fl_Group.H>
#include <FL/Fl_Input.H>
#include <FL/Fl_Menu_Bar.H>
#include <FL/Fl_Round_Button.H>
#include <FL/Fl_Tabs.H>

#include <algorithm>
#include <cstdlib>
#include <functional>
#include <string>
#include <sys/stat.h>
#include <vector>

// Last: the X11 headers define macros that would clash with the headers above.
#include <FL/x.H>

namespace keyboardguitest {

using Clock = std::chrono::steady_clock;

bool haveXdotool()
{
    static const bool have = std::system("command -v xdotool >/dev/null 2>&1") == 0;
    return have;
}

/// Sends real input through the X server, one xdotool command after the other,
/// without waiting for it: the event loop goes on meanwhile. With `window`, the
/// pointer goes over it first (without a window manager the keys go to the window
/// under the pointer).
void xdotool(Fl_Window* window, const std::vector<std::string>& commands)
{
    std::string line = "(";
    if (window) line += "xdotool mousemove --window " + std::to_string(fl_xid(window)) + " 40 60 sleep 0.3; ";
    for (const std::string& command : commands) line += "xdotool " + command + "; ";
    line += ") >/dev/null 2>&1 &";
    if (std::system(line.c_str()) != 0) ADD_FAILURE() << line;
}

/// Runs the event loop until `done` or for `seconds`; whether `done` came.
bool runUntil(const std::function<bool()>& done, double seconds)
{
    const Clock::time_point end = Clock::now() + std::chrono::milliseconds(static_cast<int>(seconds * 1000));
    while (Clock::now() < end && !done()) Fl::wait(0.02);
    return done();
}

Fl_Window* shownWindow(const std::string& label)
{
    for (Fl_Window* w = Fl::first_window(); w; w = Fl::next_window(w))
        if (w->shown() && w->label() && label == w->label()) return w;
    return nullptr;
}

using zelktest::findWidget;

bool fileExists(const std::string& path)
{
    struct stat info;
    return ::stat(path.c_str(), &info) == 0;
}

/// Runs `step` from the event loop once a window labelled `label` is up (the loop of
/// the window, or of the dialog that shows it).
void whenWindowShown(const std::string& label, std::function<void(Fl_Window*)> step)
{
    struct Pending
    {
        std::string label;
        std::function<void(Fl_Window*)> step;
        Clock::time_point start;
        static void search(void* data)
        {
            auto* pending = static_cast<Pending*>(data);
            Fl_Window* window = shownWindow(pending->label);
            if (!window)
            {
                if (Clock::now() - pending->start < std::chrono::seconds(20)) Fl::repeat_timeout(0.1, search, data);
                else ADD_FAILURE() << "no window " << pending->label;
                return;
            }
            window->wait_for_expose();
            Fl::flush();
            std::function<void(Fl_Window*)> run = std::move(pending->step);
            run(window);
        }
    };
    static Pending pending;
    pending = Pending{label, std::move(step), Clock::now()};
    Fl::add_timeout(0.1, Pending::search, &pending);
}

/// Closes the message boxes (modal windows titled "Zelkon") that come while `run`
/// runs, keeping their texts' count.
int closingMessages(const std::function<void()>& run)
{
    static int closed;
    closed = 0;
    struct Closer
    {
        static void tick(void*)
        {
            Fl_Window* modal = Fl::modal();
            if (modal && modal->label() && std::string(modal->label()) == "Zelkon" && !NativeFileChooser::shownChooser())
            {
                modal->hide();
                ++closed;
            }
            Fl::repeat_timeout(0.05, tick);
        }
    };
    Fl::add_timeout(0.05, Closer::tick);
    run();
    Fl::remove_timeout(Closer::tick);
    return closed;
}

/// A database with three textures (64 x 32 pictures beside it) and three texture
/// mappings.
std::string writeTexturedFile(const zelktest::TempDir& dir)
{
    const std::string path = dir.file("textured.flt");
    osg::ref_ptr<fltapi::FltFile> db = new fltapi::FltFile;
    db->createDefaultRecords();
    fltapi::HeaderRecord* header = db->getHeader();
    fltapi::Record* after = header->getFirstChildWithOpcode(fltapi::ColorPaletteRecord::OPCODE);
    for (int i = 0; i < 3; ++i)
    {
        osg::ref_ptr<osg::Image> image = new osg::Image;
        image->allocateImage(64, 32, 1, GL_RGB, GL_UNSIGNED_BYTE);
        std::fill(image->data(), image->data() + image->getTotalSizeInBytes(), static_cast<unsigned char>(60 + 80 * i));
        const std::string name = dir.file("t" + std::to_string(i) + ".png");
        EXPECT_TRUE(osgDB::writeImageFile(*image, name));
        osg::ref_ptr<fltapi::TexturePaletteRecord> texture =
            static_cast<fltapi::TexturePaletteRecord*>(db->createRecord(fltapi::TexturePaletteRecord::OPCODE));
        texture->setFilename(name);
        texture->setPatternIndex(i);
        header->insertChildAfter(texture.get(), after);
        after = texture.get();
    }
    for (int i = 0; i < 3; ++i)
    {
        osg::ref_ptr<fltapi::TextureMappingPaletteRecord> mapping = static_cast<fltapi::TextureMappingPaletteRecord*>(
            db->createRecord(fltapi::TextureMappingPaletteRecord::OPCODE));
        mapping->setType(1);
        mapping->setIndex(i);
        header->insertChildAfter(mapping.get(), after);
        after = mapping.get();
    }
    EXPECT_TRUE(db->write(path, 1620));
    return path;
}

/// Answers a text prompt ("New Shader Name:") with "s1" once it is up.
void answerNamePrompt(void*)
{
    if (Fl_Window* prompt = shownWindow("Zelkon"))
    {
        auto* name = dynamic_cast<Fl_Input*>(findWidget(prompt, [](Fl_Widget* w) {
            auto* input = dynamic_cast<Fl_Input*>(w);
            return input && !input->readonly();
        }));
        Fl_Widget* ok = findWidget(prompt, [](Fl_Widget* w) { return w->label() && std::string(w->label()) == "OK"; });
        if (name && ok)
        {
            name->value("s1");
            ok->do_callback();
            return;
        }
    }
    Fl::repeat_timeout(0.1, answerNamePrompt);
}

class KeyboardTest : public MainWindowFixture
{
protected:
    void SetUp() override
    {
        MainWindowFixture::SetUp();
        if (IsSkipped()) return;
        if (!haveXdotool()) GTEST_SKIP() << "xdotool is not installed";
        ui = gui->getMainWindow();
        // As the program's main installs it.
        Fl::add_handler(EventHandler::dropHandler);
    }
    void TearDown() override
    {
        Fl::remove_handler(EventHandler::dropHandler);
        MainWindowFixture::TearDown();
    }
    /// Opens `path` as the program does with a file of its command line: read on a
    /// worker thread, its palettes made there.
    Model* openOnWorker(const std::string& path)
    {
        gui->getDocuments().openFiles({path});
        runUntil([this] { return !gui->getDocuments().isOpening(); }, 30);
        return gui->getCurrentModel();
    }
    size_t commands(Model* model) { return model->getCommandHistory().getUndoList().size(); }
    std::string newestCommand(Model* model)
    {
        const auto& undo = model->getCommandHistory().getUndoList();
        return undo.empty() ? std::string() : undo.back()->getScriptText();
    }

    MainWindowUi* ui = nullptr;
};

// ------------------------------------------------------------ file choosers

/// Types `name` over the preselected path of the next file chooser, once it shows
/// `folder` (as after the user went there), and confirms with Enter.
void typeIntoNextChooser(const std::string& folder, const std::string& name)
{
    struct Typing
    {
        std::string folder, name;
        Clock::time_point start;
        static void giveUp(void*)
        {
            if (!NativeFileChooser::shownChooser()) return;
            if (Fl_Window* modal = Fl::modal()) modal->hide();
            Fl::repeat_timeout(0.2, giveUp);
        }
        static void run(void* data)
        {
            auto* typing = static_cast<Typing*>(data);
            Fl_File_Chooser* chooser = NativeFileChooser::shownChooser();
            if (!chooser)
            {
                if (Clock::now() - typing->start < std::chrono::seconds(20)) Fl::repeat_timeout(0.1, run, data);
                return;
            }
            chooser->directory(typing->folder.c_str());
            Fl_Window* window = chooser->newButton->window();
            window->wait_for_expose();
            auto* field = static_cast<Fl_Input*>(
                findWidget(window, [](Fl_Widget* w) { return dynamic_cast<Fl_File_Input*>(w) != nullptr; }));
            // A click in the file list leaves the keys to the program's key handler: they
            // are the chooser's then too, not the main window's behind it (Ctrl+N: New).
            Fl::focus(EventHandler::instance()->widget());
            xdotool(window, {"key ctrl+n"});
            runUntil([] { return false; }, 1.0);
            if (field) field->take_focus();
            xdotool(window, {"key Home shift+End", "type --delay 40 '" + typing->name + "'"});
            const std::string typed = "/" + typing->name;
            runUntil(
                [&] {
                    const std::string text = field && field->value() ? field->value() : "";
                    return text.size() >= typed.size() && text.compare(text.size() - typed.size(), typed.size(), typed) == 0;
                },
                10);
            zelktest::screenshot(window, ("chooser-typed-" + typing->name).c_str());
            xdotool(window, {"key Return"});
            // A name that never confirms ends the chooser (and the alert of a name that is
            // not there), for the test to fail rather than hang.
            Fl::add_timeout(20.0, giveUp);
        }
    };
    static Typing typing;
    typing = Typing{folder, name, Clock::now()};
    Fl::add_timeout(0.1, Typing::run, &typing);
}

TEST_F(KeyboardTest, NamesTypedIntoTheFileChoosersAreTakenInTheFolderTheyShow)
{
    // Somewhere else than the working folder, which the chooser's own completion used.
    const std::string folder = dir.file("chosen");
    ASSERT_EQ(mkdir(folder.c_str(), 0700), 0);
    const std::string path = writeTexturedFile(dir);
    {
        osg::ref_ptr<osg::Image> image = new osg::Image;
        image->allocateImage(16, 16, 1, GL_RGB, GL_UNSIGNED_BYTE);
        std::fill(image->data(), image->data() + image->getTotalSizeInBytes(), static_cast<unsigned char>(200));
        ASSERT_TRUE(osgDB::writeImageFile(*image, folder + "/tex.png"));
        osg::ref_ptr<fltapi::FltFile> other = new fltapi::FltFile;
        other->createDefaultRecords();
        ASSERT_TRUE(other->write(folder + "/other.flt", 1620));
    }
    gui->getDocuments().openCB(path, false);
    Model* model = gui->getCurrentModel();
    ASSERT_NE(model, nullptr);

    gui->getWindowController().showScriptEditor();
    ScriptEditorWindow* editor = gui->getScriptSession().getScriptEditor();
    ASSERT_NE(editor, nullptr);

    struct Case
    {
        const char* chooser;
        const char* typed;
        std::function<void()> open;
        std::function<std::string()> taken;
    };
    DifferencesTool* differences = nullptr;
    const Case cases[] = {
        {"Script Editor > Save As", "cer.lua", [&] { editor->saveAs(); },
         [&] { return fileExists(folder + "/cer.lua") ? folder + "/cer.lua" : std::string(); }},
        {"File > Save As", "tank.flt",
         [&] {
             gui->getDocuments().saveModelAs();
             gui->getDocuments().waitForWrite();
         },
         [&] { return fileExists(folder + "/tank.flt") ? folder + "/tank.flt" : std::string(); }},
        {"Texture Palette > Load Texture", "tex.png", [&] { model->getTexturePalette()->showLoadTexturesDialog(); },
         [&] {
             for (const auto& item : model->getTexturePalette()->getEntries())
                 if (Util::toForwardSlashes(item.second.fileName) == folder + "/tex.png") return folder + "/tex.png";
             return std::string();
         }},
        {"Differences > Compare with a file", "other.flt",
         [&] {
             model->getSelectionSet()->selectAll(HEADER_MODE, true, false);
             ZelkButton* button = ui->toolButton("DifferencesTool");
             ASSERT_NE(button, nullptr);
             button->value(1);
             button->do_callback();
             differences = dynamic_cast<DifferencesTool*>(model->getTool());
             ASSERT_NE(differences, nullptr);
             ASSERT_NE(differences->getUi(), nullptr);
             differences->getUi()->file->setonly();
             differences->execute();
         },
         [&] { return differences ? differences->fileName : std::string(); }},
    };
    Fl_Tabs* tabs = ui->modelTabs;
    for (const Case& c : cases)
    {
        const int documents = tabs->children();
        typeIntoNextChooser(folder, c.typed);
        closingMessages(c.open);
        EXPECT_EQ(c.taken(), folder + "/" + c.typed) << c.chooser;
        EXPECT_EQ(tabs->children(), documents) << c.chooser << ": a key behind the chooser made a document";
    }
}

// ------------------------------------------------------------ palette windows

TEST_F(KeyboardTest, PaletteWindowsTakeTheirOwnShortcutsAndUndoAndRedo)
{
    Model* model = openOnWorker(writeTexturedFile(dir));
    ASSERT_NE(model, nullptr);
    Fl_Tabs* tabs = ui->modelTabs;
    ASSERT_EQ(tabs->children(), 1);

    // Each window opened from the Palettes menu, the pointer over it: its own key
    // edits the palette (one command; the colour palette's edit is made for it), the
    // document stays the only one, Ctrl+Z and Ctrl+Y undo and redo the edit, and
    // Escape closes the window where its menu says so.
    struct Case
    {
        const char* item;
        const char* title;
        const char* key;        // empty: none but Escape
        const char* command;    // the script line the key's edit begins with
        bool escapeCloses;
    };
    const Case cases[] = {
        {"&Color Palette...", "Pick Current Color", "", "zelk.setPaletteColor(", true},
        {"&Material Palette...", "Pick Current Material", "ctrl+n", "zelk.newMaterial(", true},
        {"&Light Point Palette...", "Pick Current Light Point", "ctrl+n", "zelk.newLightPointAppearance(", true},
        {"&Shader Palette...", "Pick Current Shader", "ctrl+n", "zelk.newShader(", true},
        {"&Texture Palette...", "Pick Current Texture", "Delete", "zelk.removeTextureFromPalette(0)", false},
        {"T&exture Mapping Palette...", "Pick Current Texture Mapping", "Delete",
         "zelk.removeTextureMappingFromPalette(1)", true},
    };
    for (const Case& c : cases)
    {
        static const Case* now;
        static Model* document;
        static bool edited, undone, redone, closed;
        static std::string edit;
        now = &c;
        document = model;
        edited = undone = redone = closed = false;
        edit.clear();
        const size_t before = commands(model);
        whenWindowShown(c.title, [this, before](Fl_Window* window) {
            if (!*now->key)
            {
                fltapi::PackedColor red;
                red.r = 255;
                red.a = 255;
                document->getColorPalette()->setPaletteColor(3, red, true);
                edited = commands(document) == before + 1;
            }
            else
            {
                // The mapping palette opens on no mapping: one is chosen first.
                if (std::string(now->title) == "Pick Current Texture Mapping")
                {
                    const auto& swatches = document->getTextureMappingPalette()->getUi()->swatches;
                    if (swatches.count(1)) swatches.at(1)->do_callback();
                }
                xdotool(window, {std::string("key ") + now->key});
                // New Shader asks for its name, in a loop of its own.
                Fl::add_timeout(0.1, answerNamePrompt);
                edited = runUntil([&] { return commands(document) == before + 1; }, 10);
                Fl::remove_timeout(answerNamePrompt);
                zelktest::screenshot(window, (std::string("keys-") + now->title).c_str());
            }
            edit = newestCommand(document);
            if (edited)
            {
                xdotool(window, {"key ctrl+z"});
                undone = runUntil([&] { return commands(document) == before; }, 10);
                xdotool(window, {"key ctrl+y"});
                redone = runUntil([&] { return commands(document) == before + 1; }, 10);
            }
            if (now->escapeCloses)
            {
                xdotool(window, {"key Escape"});
                closed = runUntil([window] { return !window->shown(); }, 10);
            }
            // Whatever came, the picker ends.
            if (window->shown()) window->do_callback();
        });
        ui->menuBar->picked(ui->findMenuItem(c.item));
        EXPECT_EQ(tabs->children(), 1) << c.title << ": the key made a document";
        EXPECT_TRUE(edited) << c.title;
        EXPECT_EQ(edit.rfind(c.command, 0), 0u) << c.title << ": " << edit;
        EXPECT_TRUE(undone) << c.title << ": Ctrl+Z";
        EXPECT_TRUE(redone) << c.title << ": Ctrl+Y";
        if (c.escapeCloses) EXPECT_TRUE(closed) << c.title;
    }
}

// Shift and a mode's letter, typed into the Select By Attributes dialog, switch its
// mode as its mode buttons do: the program's selection mode follows.
TEST_F(KeyboardTest, ShiftAndAModesLetterSwitchTheModeOfTheSelectByAttributesDialog)
{
    writeGroupDatabase(dir.file("group.flt"));
    ASSERT_NE(openOnWorker(dir.file("group.flt")), nullptr);
    static bool group, lightPoints, back;
    static int mode;
    group = lightPoints = back = false;
    mode = 0;
    whenWindowShown("Select By Attributes", [this](Fl_Window* window) {
        auto* dialog = static_cast<SelectByAttributesUi*>(window->user_data());
        AttributeSelector* selector = dialog->owner;
        xdotool(window, {"key shift+g"});
        group = runUntil([selector] { return selector->getMode() == GROUP_MODE; }, 10);
        xdotool(window, {"key shift+p"});
        lightPoints = runUntil([selector] { return selector->getMode() == LIGHTPOINT_MODE; }, 10) &&
                      dialog->lightPointTypeBox->visible();
        zelktest::screenshot(window, "keys-select-by-attributes");
        xdotool(window, {"key shift+t"});
        back = runUntil([selector] { return selector->getMode() == LIGHTPOINTSYSTEM_MODE; }, 10) &&
               !dialog->lightPointTypeBox->visible();
        mode = gui->getWindowController().getDisplaySwitches().selectionMode;
        dialog->closeButton->do_callback();
    });
    ui->menuBar->picked(ui->findMenuItem("Select &By Attributes..."));
    EXPECT_TRUE(group) << "Shift+G";
    EXPECT_TRUE(lightPoints) << "Shift+P";
    EXPECT_TRUE(back) << "Shift+T";
    EXPECT_EQ(mode, LIGHTPOINTSYSTEM_MODE);
}

// ------------------------------------------------------------ undo in palette windows

TEST_F(KeyboardTest, CtrlZAndCtrlYUndoAndRedoInTheTexturePaletteOfAFileOpenedOnAWorker)
{
    Model* model = openOnWorker(writeTexturedFile(dir));
    ASSERT_NE(model, nullptr);
    TexturePalette* palette = model->getTexturePalette();
    ASSERT_NE(palette, nullptr);
    ASSERT_EQ(palette->getEntries().size(), 3u);

    // In the window: Delete removes texture 0, Ctrl+Z brings it back, Ctrl+Y takes it
    // again; then the same two keys in its Texture Attributes window.
    static TexturePalette* shown;
    static size_t afterDelete, afterUndo, afterRedo, attributesUndo, attributesRedo;
    static bool attributesShown;
    shown = palette;
    afterDelete = afterUndo = afterRedo = attributesUndo = attributesRedo = 99;
    attributesShown = false;
    whenWindowShown("Pick Current Texture", [](Fl_Window* window) {
        // The entries once `key` typed over `in` has had its effect (or ten seconds on).
        auto press = [](Fl_Window* in, const char* key, size_t expected) {
            xdotool(in, {std::string("key ") + key});
            runUntil([&] { return shown->getEntries().size() == expected; }, 10);
            return shown->getEntries().size();
        };
        afterDelete = press(window, "Delete", 2);
        afterUndo = press(window, "ctrl+z", 3);
        afterRedo = press(window, "ctrl+y", 2);

        shown->selectIndex(1);
        // Without an attribute file beside the picture the window says so first.
        closingMessages([] { shown->openAttributes(-1); });
        Fl_Window* attributes = shown->getAttributesUi() ? shown->getAttributesUi()->window : nullptr;
        attributesShown = attributes && attributes->shown();
        if (attributesShown)
        {
            attributes->wait_for_expose();
            attributesUndo = press(attributes, "ctrl+z", 3);
            attributesRedo = press(attributes, "ctrl+y", 2);
            shown->closeAttributes();
        }
        window->do_callback();
    });
    ui->menuBar->picked(ui->findMenuItem("&Texture Palette..."));
    EXPECT_EQ(afterDelete, 2u);
    EXPECT_EQ(afterUndo, 3u);
    EXPECT_EQ(afterRedo, 2u);
    EXPECT_TRUE(attributesShown);
    EXPECT_EQ(attributesUndo, 3u);
    EXPECT_EQ(attributesRedo, 2u);
    EXPECT_EQ(newestCommand(model), "zelk.removeTextureFromPalette(0)");
}

} // namespace keyboardguitest
