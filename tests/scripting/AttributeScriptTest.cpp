// zelk.getAttributes, zelk.applyAttributes and zelk.setAttributes without a window, on
// the object panel: labels in any case, mixed values, unknown labels, one flag applied
// to two objects and nothing else, undo and redo to the same bytes, the recorded line
// replayed, occupied names and transparencies out of range.
#include "DocumentScriptTest.h"
#include "../display/DisplayTestSupport.h"


#include <selection/NodeSelections.h>
#include <selection/SelectionSet.h>

#include <framework/CommandHistory.h>

#include <fltapi/FltFile.h>
#include <fltapi/PrimaryRecords.h>

#include <osg/NodeVisitor>

#include <set>

using scripttest::DocumentScriptTest;

namespace attributescripttest {

/// The names of the nodes OpenSceneGraph's reader made of a file.
std::set<std::string> osgNames(const std::string& path)
{
    struct Names : osg::NodeVisitor
    {
        Names() : osg::NodeVisitor(TRAVERSE_ALL_CHILDREN) {}
        void apply(osg::Node& node) override
        {
            names.insert(node.getName());
            traverse(node);
        }
        std::set<std::string> names;
    } visitor;
    osg::ref_ptr<osg::Node> root = displaytest::readWithOsg(path);
    EXPECT_NE(root, nullptr) << path;
    if (root) root->accept(visitor);
    return visitor.names;
}

class AttributeScriptTest : public DocumentScriptTest
{
protected:
    /// tree.flt: objects o1 (lit, opaque) and o2 (not illuminated, transparency
    /// 13107), each with a triangle; a group g1.
    void SetUp() override
    {
        DocumentScriptTest::SetUp();
        displaytest::Builder b;
        auto* o1 = static_cast<fltapi::ObjectRecord*>(b.node(b.header, 4));
        o1->setName("o1", true);
        b.face(o1, {{0, 0, 0}, {1, 0, 0}, {0, 1, 0}});
        auto* o2 = static_cast<fltapi::ObjectRecord*>(b.node(b.header, 4));
        o2->setName("o2", true);
        o2->setIlluminated(false);
        o2->setTransparency(13107);
        b.face(o2, {{2, 0, 0}, {3, 0, 0}, {2, 1, 0}});
        b.node(b.header, 2)->setName("g1", true);
        writeTree(b);
        model = open();
        ASSERT_NE(model, nullptr);
    }

    void select(const std::vector<std::string>& names, int mode = OBJECT_MODE)
    {
        std::vector<fltapi::Record*> records;
        for (const std::string& name : names) records.push_back(find(model, name));
        model->getSelectionSet()->setSelection(
            std::unique_ptr<Selection>(makeFromRecords(mode, records, model->getSync())), false);
    }
    fltapi::ObjectRecord* object(const std::string& name)
    {
        return dynamic_cast<fltapi::ObjectRecord*>(find(model, name));
    }
    /// Runs `text` and gives what it printed and warned.
    std::string output(const std::string& text)
    {
        const std::string log = run(text);
        EXPECT_TRUE(succeeded) << error;
        return log;
    }

    Model* model = nullptr;
};

TEST_F(AttributeScriptTest, GetsObjectAttributesByLabelInAnyCase)
{
    select({"o1"});
    const std::string log = output("print(zelk.getAttributes('name', 'TRANSPARENCY', 'Illuminated', 'display at night', "
                                   "'Flat Shaded'))\n");
    EXPECT_NE(log.find("o1 1 true true false"), std::string::npos) << log;

    // Two objects that disagree: nil for what differs, the shared value for the rest;
    // an unknown label gives nil and one warning naming it in upper case.
    select({"o1", "o2"});
    const std::string mixed =
        output("print(zelk.getAttributes('Name', 'Transparency', 'Illuminated', 'Shadow', 'Colour'))\n");
    EXPECT_NE(mixed.find("<nil>  <nil>  <nil>  false <nil>"), std::string::npos) << mixed;
    const std::string warning = "Invalid attribute for retrieving: COLOUR";
    ASSERT_NE(mixed.find(warning), std::string::npos) << mixed;
    EXPECT_EQ(mixed.find(warning, mixed.find(warning) + 1), std::string::npos) << mixed;

    // Records of several kinds: no panel, no values.
    std::unique_ptr<Selection> group(makeFromRecords(GROUP_MODE, {find(model, "g1")}, model->getSync()));
    model->getSelectionSet()->select(group.get(), false);
    const std::string none = output("print(select(\"#\", zelk.getAttributes('Name')))\n");
    EXPECT_NE(none.find("Can't handle attributes for multiple primitive types."), std::string::npos) << none;
    EXPECT_NE(none.find("\n0\n"), std::string::npos) << none;
}

TEST_F(AttributeScriptTest, OneFlagAppliedToTwoObjectsChangesOnlyThatFlag)
{
    select({"o1", "o2"});
    const std::vector<unsigned char> before = bytes(model);
    const uint16_t o2Transparency = object("o2")->getTransparency();
    const std::string log = output("print(zelk.applyAttributes('shadow', true))\n");
    EXPECT_NE(log.find("true"), std::string::npos) << log;
    EXPECT_TRUE(object("o1")->isShadow());
    EXPECT_TRUE(object("o2")->isShadow());
    // Nothing else: the mixed Illuminated and Transparency stay each object's own.
    EXPECT_TRUE(object("o1")->isIlluminated());
    EXPECT_FALSE(object("o2")->isIlluminated());
    EXPECT_EQ(object("o1")->getTransparency(), 0);
    EXPECT_EQ(object("o2")->getTransparency(), o2Transparency);
    const std::vector<unsigned char> after = bytes(model);
    std::vector<unsigned char> expected = before;
    // The flags word at byte 12 of each object record carries the shadow bit, and nothing else differs.
    size_t differing = 0;
    for (size_t i = 0; i < before.size() && i < after.size(); ++i) differing += before[i] != after[i];
    EXPECT_EQ(before.size(), after.size());
    EXPECT_EQ(differing, 2u);

    expectUndoRedoAndReplay(model, "Apply Attributes", before, after, "zelk.applyAttributes(\"Shadow\", true)");
    // The alias applies the same way.
    model->getCommandHistory().undo();
    run("zelk.setAttributes('Shadow', 1)\n");
    EXPECT_EQ(bytes(model), after);
}

TEST_F(AttributeScriptTest, UndoGivesEachObjectItsOwnOldValues)
{
    select({"o1", "o2"});
    const std::vector<unsigned char> before = bytes(model);
    output("zelk.applyAttributes('Illuminated', false, 'Transparency', 0.5, 'Display At Dusk', 0.7)\n");
    EXPECT_FALSE(object("o1")->isIlluminated());
    EXPECT_EQ(object("o1")->getTransparency(), 32767); // 65535 - round(32767.5), halves away from zero
    EXPECT_EQ(object("o2")->getTransparency(), 32767);
    EXPECT_FALSE(object("o1")->isDisplayAtDusk()); // 0.7 has integer part 0: off
    const std::vector<unsigned char> after = bytes(model);
    model->getCommandHistory().undo();
    EXPECT_EQ(bytes(model), before);
    // The selection holds both objects again.
    EXPECT_EQ(model->getSelectionSet()->getNumPrimitives(), 2u);
    // Redo applies to the objects of the apply, whatever is selected by then.
    select({"o2"});
    model->getCommandHistory().redo();
    EXPECT_EQ(bytes(model), after);
    EXPECT_EQ(model->getSelectionSet()->getNumPrimitives(), 2u);
}

TEST_F(AttributeScriptTest, RefusalsLeaveRecordsAsTheyWere)
{
    // A transparency outside 0 to 1 is not wrapped: the objects keep theirs.
    select({"o1", "o2"});
    const std::vector<unsigned char> before = bytes(model);
    for (const char* value : {"1.5", "-0.2", "65536"})
    {
        output(std::string("zelk.applyAttributes('Transparency', ") + value + ")\n");
        EXPECT_EQ(bytes(model), before) << value;
    }
    // A name already used is refused for the object, with its message.
    select({"o2"});
    const size_t steps = model->getCommandHistory().getUndoList().size();
    const std::string log = output("zelk.applyAttributes('Name', 'o1')\n");
    EXPECT_NE(log.find("Node name already occupied: o1"), std::string::npos) << log;
    EXPECT_EQ(object("o2")->getName(), "o2");
    // An apply that every record refused leaves no undo step behind.
    EXPECT_EQ(model->getCommandHistory().getUndoList().size(), steps);
    // A name with quotes and a backslash is recorded as a Lua string that replays to the same name.
    output("zelk.applyAttributes('Name', 'a\"b\\\\c')\n");
    ASSERT_NE(find(model, "a\"b\\c"), nullptr);
    // OpenSceneGraph's reader finds the renamed object in the saved file.
    const std::string saved = dir.file("renamed.flt");
    ASSERT_TRUE(displaytest::writeCopy(*model->getFltFile(), saved));
    EXPECT_EQ(osgNames(saved).count("a\"b\\c"), 1u);
    const Command* command = lastCommand(model, "Apply Attributes");
    ASSERT_NE(command, nullptr);
    EXPECT_EQ(command->getScriptText(), "zelk.applyAttributes(\"Name\", \"a\\\"b\\\\c\")");

    // Unknown labels, values of the wrong type, and argument errors.
    const std::string unknown = output("print(zelk.applyAttributes('Colour', 3, 'Shadow', 'yes'))\n");
    EXPECT_NE(unknown.find("Invalid attribute for applying: COLOUR (or invalid attribute type)"), std::string::npos)
        << unknown;
    EXPECT_NE(unknown.find("Invalid attribute for applying: SHADOW (or invalid attribute type)"), std::string::npos);
    EXPECT_NE(unknown.find("false"), std::string::npos);
    run("zelk.applyAttributes('Shadow')\n");
    EXPECT_FALSE(succeeded);
    EXPECT_NE(error.find("Invalid number of applyAttributes parameters."), std::string::npos) << error;
    run("zelk.setAttributes('Shadow', {})\n");
    EXPECT_NE(error.find("Parameter 2 to applyAttributes for Shadow is of invalid type."), std::string::npos)
        << error;
    run("zelk.getAttributes()\n");
    EXPECT_NE(error.find("Invalid number of getAttributes parameters."), std::string::npos) << error;
    EXPECT_NE(output("print(zelk.applyAttributes())\n").find("false"), std::string::npos);
}

} // namespace attributescripttest
