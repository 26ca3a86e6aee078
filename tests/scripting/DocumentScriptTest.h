// -*- c++ -*-
// A script test on one document built in the test: opening it, finding its records
// by name and comparing its saved bytes.
#ifndef ZELK_TESTS_SCRIPTING_DOCUMENTSCRIPTTEST
#define ZELK_TESTS_SCRIPTING_DOCUMENTSCRIPTTEST 1

#include "ScriptTestSupport.h"

#include "../display/DisplayTestSupport.h"

#include <framework/Command.h>
#include <framework/CommandHistory.h>

#include <fltapi/PrimaryRecords.h>
#include <fltapi/FltFile.h>
#include <fltapi/SearchVisitors.h>

#include <set>
#include <string>
#include <vector>

namespace scripttest {

class DocumentScriptTest : public ScriptTest
{
protected:
    /// Writes the database the fixture built as tree.flt.
    void writeTree(displaytest::Builder& b)
    {
        tree = dir.file("tree.flt");
        ASSERT_TRUE(displaytest::writeCopy(*b.file, tree));
    }

    /// Opens tree.flt in a run of its own; the document it made current.
    Model* open()
    {
        run("zelk.openModel('" + tree + "')\n");
        EXPECT_TRUE(succeeded) << error;
        return gui->getCurrentModel();
    }

    fltapi::PrimNodeRecord* find(Model* model, const std::string& name)
    {
        fltapi::SearchByNameVisitor search(name, true);
        model->getFltFile()->getHeader()->accept(search);
        const std::set<fltapi::Record*> found = search.getFoundRecords();
        return found.empty() ? nullptr : dynamic_cast<fltapi::PrimNodeRecord*>(*found.begin());
    }
    fltapi::FaceRecord* face(Model* model, const std::string& name)
    {
        return dynamic_cast<fltapi::FaceRecord*>(find(model, name));
    }

    /// The document as saved, without the header's save stamp.
    std::vector<unsigned char> bytes(Model* model)
    {
        const std::string path = dir.file("saved.flt");
        EXPECT_TRUE(displaytest::writeCopy(*model->getFltFile(), path));
        return zelktest::readSavedFlt(path);
    }

    /// The newest command of the document's history when it is named `name`, else null.
    const Command* lastCommand(Model* model, const std::string& name)
    {
        const auto& undo = model->getCommandHistory().getUndoList();
        return undo.empty() || undo.back()->getName() != name ? nullptr : undo.back().get();
    }

    /// Undo gives `before`, redo `after` again, undo `before`; then `line`, run on the
    /// same selection, gives `after` and records `line` again as a command `name`.
    void expectUndoRedoAndReplay(Model* model, const std::string& name, const std::vector<unsigned char>& before,
                                 const std::vector<unsigned char>& after, const std::string& line)
    {
        model->getCommandHistory().undo();
        EXPECT_EQ(bytes(model), before) << name << ": undo";
        model->getCommandHistory().redo();
        EXPECT_EQ(bytes(model), after) << name << ": redo";
        model->getCommandHistory().undo();
        EXPECT_EQ(bytes(model), before) << name << ": undo after redo";
        run(line + "\n");
        ASSERT_TRUE(succeeded) << error;
        EXPECT_EQ(bytes(model), after) << name << ": replay";
        const Command* command = lastCommand(model, name);
        ASSERT_NE(command, nullptr) << name;
        EXPECT_EQ(command->getScriptText(), line);
    }

    std::string tree;
};

} // namespace scripttest

#endif
