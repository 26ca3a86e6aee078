// Palettes > Shader Palette... over the main window of the program: the picker of the
// document's current shader on a database that holds shaders, an edit in it as one
// undo step whose recorded line replays to the same database.
#include "MainWindowFixture.h"
#include "DisplayTestSupport.h"

#include <app/Model.h>

#include <palettes/ShaderPalette.h>
#include <palettes/ShaderPaletteUi.h>

#include <scripting/ScriptEditorWindow.h>
#include <scripting/ScriptRunner.h>

#include <app/ScriptSession.h>

#include <selection/SelectionSet.h>

#include <framework/ZelkButton.h>

#include <support/TestSupport.h>

#include <framework/Command.h>
#include <framework/CommandHistory.h>

#include <fltapi/FltFile.h>
#include <fltapi/MorePaletteRecords.h>
#include <fltapi/PrimaryRecords.h>

#include <FL/Fl_Browser.H>
#include <FL/Fl_Button.H>
#include <FL/Fl_Input.H>
#include <FL/Fl_Menu_Bar.H>
#include <FL/Fl_Menu_Item.H>

#include <cstring>
#include <fstream>
#include <string>

namespace {

/// A database with a GLSL shader 0 and a Cg shader 3 and, in object o1, the square f1.
void writeShaderDatabase(const std::string& path)
{
    displaytest::Builder b;
    fltapi::HeaderRecord* header = b.header;
    fltapi::Record* after = nullptr;
    for (int index : {0, 3})
    {
        osg::ref_ptr<fltapi::ShaderPaletteRecord> shader =
            static_cast<fltapi::ShaderPaletteRecord*>(b.file->createRecord(fltapi::ShaderPaletteRecord::OPCODE));
        shader->setIndex(index);
        shader->setTextField(12, 1024, index == 0 ? "water" : "metal");
        if (index == 0)
        {
            shader->setShaderType(2);
            shader->addOpenGLVertexProgram("water.vert");
        }
        else
            shader->setCgVertexProgramProfile(4);
        if (after)
            header->insertChildAfter(shader.get(), after);
        else if (fltapi::Record* primary = header->getFirstPrimaryChild())
            header->insertChildBefore(shader.get(), primary);
        else
            header->addChild(shader.get(), true);
        after = shader.get();
    }
    fltapi::PrimNodeRecord* o1 = b.node(header, fltapi::ObjectRecord::OPCODE);
    o1->setName("o1", true);
    b.face(o1, {{0, 0, 0}, {1, 0, 0}, {1, 1, 0}, {0, 1, 0}})->setName("f1", true);
    ASSERT_TRUE(displaytest::writeCopy(*b.file, path));
}

Fl_Window* shownWindow(const char* label)
{
    for (Fl_Window* w = Fl::first_window(); w; w = Fl::next_window(w))
        if (w->shown() && w->label() && std::strcmp(w->label(), label) == 0) return w;
    return nullptr;
}

std::string shaderBytes(Model* model)
{
    std::string out;
    for (fltapi::Record* r : model->getFltFile()->getHeader()->getChildrenWithOpcode(fltapi::ShaderPaletteRecord::OPCODE))
        out.append(reinterpret_cast<const char*>(r->getData()), r->getDataLength());
    return out;
}

/// Runs `text` as a script of its own, as the Script Editor's Execute does.
void runScript(const std::string& path, const std::string& text)
{
    std::ofstream(path) << text;
    ScriptRunner runner(false);
    ScriptRunner* previous = ScriptRunner::getScriptRunner();
    ScriptRunner::setScriptRunner(&runner);
    std::string error;
    EXPECT_TRUE(runner.runScriptFile(path, error, {}, {}, std::string())) << error << "\n" << text;
    ScriptRunner::setScriptRunner(previous);
}

using ShaderPaletteMenuTest = MainWindowFixture;

} // namespace

TEST_F(ShaderPaletteMenuTest, TheMenuItemPicksTheCurrentShaderAndEditsAreOneUndoStep)
{
    MainWindowUi* ui = gui->getMainWindow();
    Fl_Menu_Item* item = ui->findMenuItem("&Shader Palette...");
    ASSERT_NE(item, nullptr);
    EXPECT_FALSE(item->active()) << "inactive without a document";

    const std::string path = dir.file("shaders.flt");
    writeShaderDatabase(path);
    // Beside the database, so that no warning about a missing program stops the test.
    std::ofstream(dir.file("water.vert")) << "void main() { gl_Position = ftransform(); }\n";
    gui->getDocuments().openCB(path, false);
    Model* model = gui->getCurrentModel();
    ASSERT_NE(model, nullptr);
    ASSERT_NE(model->getShaderPalette(), nullptr);
    EXPECT_TRUE(item->active());
    EXPECT_EQ(model->getCurrentEntries().getCurrentShader(), -1);
    const size_t commands = model->getCommandHistory().getUndoList().size();
    const std::string before = shaderBytes(model);

    static ShaderPalette* palette;
    static ShaderPaletteUi* sp;
    static bool seen;
    static std::vector<std::string> lines;
    static std::string edited;
    palette = model->getShaderPalette();
    sp = palette->getUi();
    seen = false;
    lines.clear();
    zelktest::whenShown([] {
        Fl_Window* w = shownWindow("Pick Current Shader");
        seen = w && sp && w == sp->window;
        if (!seen) return;
        for (int i = 1; i <= sp->shaderList->size(); ++i) lines.push_back(sp->shaderList->text(i));
        // The Cg shader's entry point, typed and confirmed.
        sp->shaderList->value(2);
        sp->shaderList->do_callback();
        sp->vertexEntryPointInput->value("vmain");
        sp->vertexEntryPointInput->do_callback();
        edited = sp->vertexEntryPointInput->value();
        zelktest::screenshot(w, "shader-picker");
        zelktest::click(w, sp->okButton->x() + 10, sp->okButton->y() + 10);
    });
    ui->menuBar->picked(item);
    ASSERT_TRUE(seen);
    EXPECT_EQ(lines, std::vector<std::string>({"0: water", "3: metal"}));
    EXPECT_EQ(edited, "vmain");
    EXPECT_FALSE(sp->window->shown());
    EXPECT_EQ(palette->getCgVertexEntryPoint(3), "vmain");
    EXPECT_EQ(model->getCurrentEntries().getCurrentShader(), 3);

    // The edit and the pick: two steps, each with its line.
    const auto& undo = model->getCommandHistory().getUndoList();
    ASSERT_EQ(undo.size(), commands + 2);
    const std::string editLine = undo[undo.size() - 2]->getScriptText();
    EXPECT_EQ(editLine, "zelk.setCgShaderVertexProgramEntryPoint(3, \"vmain\")");
    EXPECT_EQ(undo.back()->getScriptText(), "zelk.setCurrentShaderIndex(3)");
    const std::string after = shaderBytes(model);
    model->getCommandHistory().undo();
    EXPECT_EQ(model->getCurrentEntries().getCurrentShader(), -1);
    model->getCommandHistory().undo();
    EXPECT_EQ(shaderBytes(model), before);

    // The recorded line replays to the same shaders.
    std::ofstream(dir.file("replay.lua")) << editLine << "\n";
    ScriptRunner runner(false);
    ScriptRunner* previous = ScriptRunner::getScriptRunner();
    ScriptRunner::setScriptRunner(&runner);
    std::string error;
    EXPECT_TRUE(runner.runScriptFile(dir.file("replay.lua"), error, {}, {}, std::string())) << error;
    ScriptRunner::setScriptRunner(previous);
    EXPECT_EQ(shaderBytes(model), after);

    // Closed with Close, the picker takes nothing.
    seen = false;
    zelktest::whenShown([] {
        Fl_Window* w = shownWindow("Pick Current Shader");
        seen = w && w == sp->window;
        if (!w) return;
        sp->shaderList->value(1);
        sp->shaderList->do_callback();
        zelktest::click(w, sp->closeButton->x() + 10, sp->closeButton->y() + 10);
    });
    const size_t steps = model->getCommandHistory().getUndoList().size();
    ui->menuBar->picked(item);
    EXPECT_TRUE(seen);
    EXPECT_EQ(model->getCurrentEntries().getCurrentShader(), -1);
    EXPECT_EQ(model->getCommandHistory().getUndoList().size(), steps);
}

TEST_F(ShaderPaletteMenuTest, TheShaderSwatchPicksAndShowsTheCurrentShaderAndItsRecordingReplays)
{
    MainWindowUi* ui = gui->getMainWindow();
    Fl_Button* swatch = ui->shaderSwatch;
    EXPECT_STREQ(swatch->label(), "SHD");
    const std::string path = dir.file("shaders.flt");
    writeShaderDatabase(path);
    std::ofstream(dir.file("water.vert")) << "void main() { gl_Position = ftransform(); }\n";
    const std::string open = "zelk.openModel('" + path + "')\n";
    runScript(dir.file("open.lua"), open);
    Model* model = gui->getCurrentModel();
    ASSERT_NE(model, nullptr);
    const auto savedBytes = [this] {
        EXPECT_TRUE(displaytest::writeCopy(*gui->getCurrentModel()->getFltFile(), dir.file("saved.flt")));
        return zelktest::readSavedFlt(dir.file("saved.flt"));
    };
    const std::vector<unsigned char> original = savedBytes();
    EXPECT_TRUE(swatch->active());
    EXPECT_STREQ(swatch->label(), "SHD");

    gui->getWindowController().showScriptEditor();
    ScriptEditorWindow* editor = gui->getScriptSession().getScriptEditor();
    ASSERT_NE(editor, nullptr);
    zelktest::click(editor->window, editor->record->x() + 10, editor->record->y() + 10);
    ASSERT_TRUE(gui->getScriptSession().isRecording());
    ui->menuBar->picked(ui->findMenuItem("&Polygon Mode"));
    model->getSelectionSet()->selectByName("f1", true, false, true);

    // A click on the swatch opens the picker on the current shader; the Cg shader and OK.
    static ShaderPaletteUi* sp;
    static std::string title;
    sp = model->getShaderPalette()->getUi();
    title.clear();
    zelktest::whenShown([] {
        Fl_Window* w = shownWindow("Pick Current Shader");
        if (!w || w != sp->window) return;
        title = w->label();
        sp->shaderList->value(2);
        sp->shaderList->do_callback();
        zelktest::click(w, sp->okButton->x() + 10, sp->okButton->y() + 10);
    });
    zelktest::click(ui->window, swatch->x() + 15, swatch->y() + 7);
    EXPECT_EQ(title, "Pick Current Shader");
    EXPECT_EQ(model->getCurrentEntries().getCurrentShader(), 3);
    EXPECT_STREQ(swatch->label(), "3");
    zelktest::screenshot(ui->window, "shader-swatch-3");

    // The shader goes onto the selected square; undoing the pick shows no shader again.
    ZelkButton* apply = ui->toolButton("ShaderizeTool");
    ASSERT_NE(apply, nullptr);
    apply->do_callback();
    Fl::check();
    zelktest::click(editor->window, editor->record->x() + 10, editor->record->y() + 10);
    ASSERT_FALSE(gui->getScriptSession().isRecording());
    const std::string recorded = editor->getScript();
    EXPECT_NE(recorded.find("zelk.setCurrentShaderIndex(3)\n"), std::string::npos) << recorded;
    EXPECT_NE(recorded.find("zelk.applyShader()"), std::string::npos) << recorded;
    const std::vector<unsigned char> applied = savedBytes();
    EXPECT_NE(applied, original);
    model->getCommandHistory().undo();
    model->getCommandHistory().undo();
    EXPECT_EQ(model->getCurrentEntries().getCurrentShader(), -1);
    EXPECT_STREQ(swatch->label(), "SHD");
    EXPECT_EQ(savedBytes(), original);

    // Replayed on the file as it was: the same bytes and the same current shader.
    runScript(dir.file("replay.lua"), "zelk.closeAllModels()\n" + open + recorded);
    ASSERT_NE(gui->getCurrentModel(), nullptr);
    EXPECT_EQ(savedBytes(), applied);
    EXPECT_EQ(gui->getCurrentModel()->getCurrentEntries().getCurrentShader(), 3);
    EXPECT_STREQ(swatch->label(), "3");
    // Each document shows its own.
    gui->getDocuments().newModel();
    EXPECT_STREQ(swatch->label(), "SHD");
    runScript(dir.file("switch.lua"), "zelk.setCurrentModel('" + path + "')\n");
    EXPECT_STREQ(swatch->label(), "3");
    runScript(dir.file("close.lua"), "zelk.closeAllModels()\n");
    EXPECT_STREQ(swatch->label(), "SHD");
}
