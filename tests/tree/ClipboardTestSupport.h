// -*- c++ -*-
// Documents for the clipboard and hierarchy tests: databases built by hand and
// opened as the program opens files, the warnings they raised, and the record
// bytes and display graph a change must leave as they were after its undo.
#ifndef ZELK_TESTS_TREE_CLIPBOARDTESTSUPPORT
#define ZELK_TESTS_TREE_CLIPBOARDTESTSUPPORT 1

#include <app/Gui.h>
#include <app/Model.h>

#include <tree/Clipboard.h>

#include <selection/SelectionSet.h>

#include <framework/base/Preferences.h>

#include <fltapi/FltFile.h>
#include <fltapi/PrimNodeRecord.h>

#include "../display/DisplayTestSupport.h"
#include "../display/GraphDump.h"

#include <support/TestSupport.h>

#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>
#include <map>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

namespace treetest {

/// Every record of the subtree, depth first, as opcode and bytes: equal strings
/// mean equal records in an equal order.
inline std::string treeBytes(const fltapi::Record* record)
{
    std::string out;
    if (!record) return out;
    out.append(reinterpret_cast<const char*>(record->getData()), record->getDataLength());
    out += '|';
    if (const fltapi::PrimNodeRecord* node = record->asPrimNode())
    {
        out += '(';
        for (const auto& child : node->getChildren()) out += treeBytes(child.get());
        out += ')';
    }
    return out;
}

/// The names of the node's children, in order ("?" for records without one).
inline std::string childNames(const fltapi::PrimNodeRecord* node)
{
    std::string out;
    for (const auto& child : node->getChildren())
        if (child->isPrimary() && child->getOpcode() != 72) out += (out.empty() ? "" : ",") + child->getName();
    return out;
}

class TreeTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        unsetenv("DISPLAY"); // nothing here may open one
        setenv("ZELKON_LOG", dir.file("zelkon.log").c_str(), 1);
        Preferences::instance()->resetValues();
        gui = Gui::instance();
    }
    void TearDown() override
    {
        Clipboard::destroy();
        for (Model* model : std::vector<Model*>(gui->getModels())) delete model;
        Gui::destroy();
        Preferences::destroy();
        unsetenv("ZELKON_LOG");
    }
    /// Opens the database as the program does (its display built) and makes it current.
    Model* open(fltapi::FltFile& file, const std::string& name)
    {
        const std::string path = dir.file(name);
        EXPECT_TRUE(displaytest::writeCopy(file, path));
        return open(path);
    }
    Model* open(const std::string& path)
    {
        gui->getDocuments().openCB(path, false);
        Model* model = gui->getCurrentModel();
        EXPECT_NE(model, nullptr);
        if (model)
        {
            EXPECT_EQ(model->getFileName(), path);
        }
        return model;
    }
    std::string log() const
    {
        std::ifstream in(dir.file("zelkon.log"));
        std::stringstream s;
        s << in.rdbuf();
        return s.str();
    }
    /// The node named `name` of the model.
    static fltapi::PrimNodeRecord* find(Model* model, const std::string& name)
    {
        return findBelow(model->getFltFile()->getHeader(), name);
    }
    static fltapi::PrimNodeRecord* findBelow(fltapi::PrimNodeRecord* node, const std::string& name)
    {
        if (!node) return nullptr;
        if (node->getName() == name) return node;
        for (const auto& child : node->getChildren())
            if (fltapi::PrimNodeRecord* below = child->isPrimary() ? findBelow(child->asPrimNode(), name) : nullptr)
                return below;
        return nullptr;
    }
    /// Selects exactly these records (all of one kind) in the model.
    static void select(Model* model, const std::vector<fltapi::Record*>& records)
    {
        model->getSelectionSet()->clear(false, false);
        std::map<int, std::vector<fltapi::Record*>> byMode;
        for (fltapi::Record* record : records) byMode[modeOfRecord(record)].push_back(record);
        for (auto& kind : byMode)
        {
            std::unique_ptr<Selection> selection(makeFromRecords(kind.first, kind.second, model->getSync()));
            model->getSelectionSet()->select(selection.get(), false);
        }
    }
    static std::string graph(Model* model) { return displaytest::dumpGraph(*model->getModelNode()); }

    zelktest::TempDir dir;
    Gui* gui = nullptr;
};

/// A database of one group "g" holding groups and objects with faces: the
/// names are the ones each test asks for.
struct Scene
{
    Scene() : header(builder.header) {}
    fltapi::PrimNodeRecord* group(fltapi::PrimNodeRecord* parent, const std::string& name)
    {
        fltapi::PrimNodeRecord* node = builder.node(parent, 2);
        node->setName(name, true);
        return node;
    }
    fltapi::PrimNodeRecord* object(fltapi::PrimNodeRecord* parent, const std::string& name)
    {
        fltapi::PrimNodeRecord* node = builder.node(parent, 4);
        node->setName(name, true);
        return node;
    }
    fltapi::FaceRecord* face(fltapi::PrimNodeRecord* parent, const std::string& name, double x = 0.0)
    {
        fltapi::FaceRecord* f = builder.face(parent, {{x, 0, 0}, {x + 1, 0, 0}, {x + 1, 1, 0}, {x, 1, 0}});
        f->setName(name, true);
        return f;
    }
    displaytest::Builder builder;
    fltapi::PrimNodeRecord* header;
};

} // namespace treetest

#endif
