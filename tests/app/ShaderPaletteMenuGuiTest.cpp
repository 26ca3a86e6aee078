// Palettes > Shader Palette... over the main window of the program: the picker of the
// document's current shader on a database that holds shaders, an edit in it as one
// undo step whose recorded line replays to the same database.
#include "MainWindowFixture.h"

#include <app/Model.h>

#include <palettes/ShaderPalette.h>
#include <palettes/ShaderPaletteUi.h>

#include <scripting/ScriptRunner.h>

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

/// A database with a GLSL shader 0 and a Cg shader 3, written by our writer.
void writeShaderDatabase(const std::string& path)
{
    osg::ref_ptr<fltapi::FltFile> db = new fltapi::FltFile;
    db->createDefaultRecords();
    fltapi::HeaderRecord* header = db->getHeader();
    fltapi::Record* after = nullptr;
    for (int index : {0, 3})
    {
        osg::ref_ptr<fltapi::ShaderPaletteRecord> shader =
            static_cast<fltapi::ShaderPaletteRecord*>(db->createRecord(fltapi::ShaderPaletteRecord::OPCODE));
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
    ASSERT_TRUE(db->write(path, 1620));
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
