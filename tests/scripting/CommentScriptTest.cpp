// zelk.getComment, zelk.applyComment and zelk.setComment without a window: the comment
// of the selected nodes read and set through the comment tool's panel, the recorded
// line (quotes, backslashes and line breaks replay exactly), undo that takes a new
// Comment record away again, redo, replay, and comments too long for a record.
#include "DocumentScriptTest.h"

#include <tools/CommentTool.h>

#include <framework/CommandHistory.h>

#include <fltapi/ExternalReferences.h>
#include <fltapi/PrimNodeRecord.h>

using scripttest::DocumentScriptTest;

namespace commentscripttest {

class CommentScriptTest : public DocumentScriptTest
{
protected:
    /// tree.flt: o1 (comment "old one") with the polygon p1; o2 without comment with p2;
    /// g1, a group with the comment "old one" as well.
    void SetUp() override
    {
        DocumentScriptTest::SetUp();
        displaytest::Builder b;
        fltapi::PrimNodeRecord* g1 = b.node(b.header, 2);
        g1->setName("g1", true);
        g1->setComment("old one");
        fltapi::PrimNodeRecord* o1 = b.node(g1, 4);
        o1->setName("o1", true);
        o1->setComment("old one");
        b.face(o1, {{0, 0, 0}, {1, 0, 0}, {1, 1, 0}})->setName("p1", true);
        fltapi::PrimNodeRecord* o2 = b.node(g1, 4);
        o2->setName("o2", true);
        b.face(o2, {{0, 0, 1}, {1, 0, 1}, {1, 1, 1}})->setName("p2", true);
        // x1 shows ext.flt, whose object xo has a comment of its own.
        auto* x1 = dynamic_cast<fltapi::ExternalRecord*>(b.node(b.header, 63));
        ASSERT_NE(x1, nullptr);
        x1->setFilename("ext.flt");
        displaytest::Builder e;
        fltapi::PrimNodeRecord* xo = e.node(e.header, 4);
        xo->setName("xo", true);
        xo->setComment("ext note");
        e.face(xo, {{0, 0, 2}, {1, 0, 2}, {1, 1, 2}});
        ASSERT_TRUE(displaytest::writeCopy(*e.file, dir.file("ext.flt")));
        writeTree(b);
    }

    /// The node's comment as the panel shows it (no CR, no NUL padding).
    std::string shown(Model* model, const std::string& name)
    {
        const std::string text = find(model, name)->getComment();
        std::string result;
        for (const char c : text)
        {
            if (c == '\0') break;
            if (c != '\r') result += c;
        }
        return result;
    }
    bool hasCommentRecord(Model* model, const std::string& name)
    {
        return find(model, name)->getFirstChildWithOpcode(31) != nullptr;
    }
    size_t commentCommands(Model* model)
    {
        size_t n = 0;
        for (const auto& command : model->getCommandHistory().getUndoList()) n += command->getName() == "Apply Comment";
        return n;
    }
};

TEST_F(CommentScriptTest, AppliesToEveryNodeAndUndoRedoAndReplayGiveTheSameBytes)
{
    Model* model = open();
    ASSERT_NE(model, nullptr);
    EXPECT_EQ(run("zelk.selectByName({'o1', 'o2'})\nprint(zelk.getComment())\n"), "\n") << "differing comments";
    EXPECT_EQ(run("zelk.selectByName('o1')\nprint(zelk.getComment())\n"), "old one\n");
    const std::vector<unsigned char> before = bytes(model);

    // Two lines, a double quote and a backslash: the record keeps CR LF, the line keeps
    // a line feed, and the quoter escapes what Lua would read otherwise.
    EXPECT_EQ(run("zelk.selectByName({'o1', 'o2'})\n"
                  "print(zelk.applyComment('first \"line\"\\nsecond \\\\ line'))\n"
                  "print(zelk.getComment())\n"),
              "true\nfirst \"line\"\nsecond \\ line\n");
    EXPECT_EQ(shown(model, "o1"), "first \"line\"\nsecond \\ line");
    EXPECT_EQ(find(model, "o2")->getComment().substr(0, 21), "first \"line\"\r\nsecond ");
    EXPECT_EQ(shown(model, "g1"), "old one") << "only the selected nodes";
    const std::vector<unsigned char> after = bytes(model);
    const std::string line = "zelk.applyComment(\"first \\\"line\\\"\\nsecond \\\\ line\")";
    const Command* command = lastCommand(model, "Apply Comment");
    ASSERT_NE(command, nullptr);
    EXPECT_EQ(command->getScriptText(), line);
    EXPECT_EQ(command->getDescriptionText(),
              "--\n-- zelk.applyComment(comment)\n"
              "-- (zelk.setComment is an alias that works exactly in the same way)\n"
              "-- Applies a comment to the currently selected nodes.\n"
              "-- comment: The comment string to set on the selected nodes.\n"
              "-- returns: true if a comment was applied.\n");

    model->getCommandHistory().undo();
    EXPECT_EQ(shown(model, "o1"), "old one");
    EXPECT_FALSE(hasCommentRecord(model, "o2")) << "a node without a comment loses its Comment record again";
    model->getCommandHistory().redo();
    expectUndoRedoAndReplay(model, "Apply Comment", before, after, line);

    // The alias does the same.
    model->getCommandHistory().undo();
    run("zelk.setComment('first \"line\"\\nsecond \\\\ line')\n");
    EXPECT_EQ(bytes(model), after);
}

TEST_F(CommentScriptTest, ControlCharactersAndLoneCarriageReturnsReplayExactly)
{
    Model* model = open();
    ASSERT_NE(model, nullptr);
    run("zelk.selectByName('o2')\nzelk.applyComment('a\\rb\\tc\\r\\nd\\1e]]f')\n");
    ASSERT_TRUE(succeeded) << error;
    const std::vector<unsigned char> after = bytes(model);
    const Command* command = lastCommand(model, "Apply Comment");
    ASSERT_NE(command, nullptr);
    const std::string line = command->getScriptText();
    EXPECT_EQ(line.find('\n'), std::string::npos) << line;
    EXPECT_EQ(line.find('\r'), std::string::npos) << line;
    model->getCommandHistory().undo();
    run(line + "\n");
    ASSERT_TRUE(succeeded) << error;
    EXPECT_EQ(bytes(model), after) << line;
}

TEST_F(CommentScriptTest, AnEmptyCommentRemovesTheRecordAndUndoPutsItBack)
{
    Model* model = open();
    ASSERT_NE(model, nullptr);
    const std::vector<unsigned char> before = bytes(model);
    EXPECT_EQ(run("zelk.selectByName({'o1', 'p1'})\nprint(zelk.applyComment(''))\n"), "true\n");
    EXPECT_FALSE(hasCommentRecord(model, "o1"));
    EXPECT_FALSE(hasCommentRecord(model, "p1"));
    const std::vector<unsigned char> after = bytes(model);
    expectUndoRedoAndReplay(model, "Apply Comment", before, after, "zelk.applyComment(\"\")");
}

TEST_F(CommentScriptTest, NothingToCommentGivesFalseAndChangesNothing)
{
    Model* model = open();
    ASSERT_NE(model, nullptr);
    const std::vector<unsigned char> before = bytes(model);
    struct Case
    {
        const char* select;
        const char* why;
    };
    const Case cases[] = {
        {"zelk.selectNone()\n", "nothing selected"},
        {"zelk.selectByName('p1')\nzelk.convertSelection('vertex')\n", "vertices have no comments"},
        {"zelk.selectByName('p1')\nzelk.convertSelection('edge')\n", "edges have no comments"},
    };
    for (const Case& c : cases)
    {
        EXPECT_EQ(run(std::string(c.select) + "print(zelk.applyComment('x'))\nprint(zelk.getComment())\n"), "false\n\n")
            << c.why;
        EXPECT_EQ(bytes(model), before) << c.why;
        EXPECT_EQ(commentCommands(model), 0u) << c.why;
    }
    // Without a document.
    for (Model* m : std::vector<Model*>(gui->getModels())) delete m;
    EXPECT_EQ(run("print(zelk.applyComment('x'))\nprint(zelk.getComment())\n"), "false\n\n");
    EXPECT_NE(run("zelk.applyComment()\n").find("string expected"), std::string::npos);
    EXPECT_FALSE(succeeded) << "the comment is a string argument";
}

TEST_F(CommentScriptTest, CommentsLongerThanARecordHoldsAreRefused)
{
    Model* model = open();
    ASSERT_NE(model, nullptr);
    const size_t most = CommentTool::MAX_COMMENT_LENGTH;
    ASSERT_EQ(most, 65530u);
    const std::vector<unsigned char> before = bytes(model);

    // One character too many, and a text that fits until its line break becomes CR LF.
    for (const std::string& text : {"string.rep('x', " + std::to_string(most + 1) + ")",
                                    "string.rep('x', " + std::to_string(most - 1) + ") .. '\\n'"})
    {
        const std::string log = run("zelk.selectByName('o2')\nprint(zelk.applyComment(" + text + "))\n");
        EXPECT_NE(log.find("Comment too long"), std::string::npos) << log;
        EXPECT_NE(log.find("false"), std::string::npos) << log;
        EXPECT_EQ(bytes(model), before);
        EXPECT_EQ(commentCommands(model), 0u);
    }

    // The longest comment fits, is saved in one record and reads back whole.
    EXPECT_EQ(run("zelk.selectByName('o2')\nprint(zelk.applyComment(string.rep('y', " + std::to_string(most) +
                  ")))\n"),
              "true\n");
    const std::string path = dir.file("long.flt");
    ASSERT_TRUE(displaytest::writeCopy(*model->getFltFile(), path));
    osg::ref_ptr<fltapi::FltFile> read = new fltapi::FltFile;
    ASSERT_TRUE(read->read(path));
    fltapi::SearchByNameVisitor search("o2", true);
    read->getHeader()->accept(search);
    ASSERT_EQ(search.getFoundRecords().size(), 1u);
    auto* o2 = dynamic_cast<fltapi::PrimNodeRecord*>(*search.getFoundRecords().begin());
    ASSERT_NE(o2, nullptr);
    const std::string comment = o2->getComment();
    EXPECT_EQ(comment.substr(0, most), std::string(most, 'y'));
    EXPECT_EQ(comment.size(), most + 1) << "the text and its NUL: one record of 65535 bytes";
    // OpenSceneGraph's reader reads the file with its longest comment.
    EXPECT_TRUE(displaytest::readWithOsg(path).valid());
}

TEST_F(CommentScriptTest, NodesInsideExternalReferencesKeepTheirComments)
{
    Model* model = open();
    ASSERT_NE(model, nullptr);
    fltapi::PrimNodeRecord* xo = find(model, "xo");
    ASSERT_NE(xo, nullptr) << "the external reference is loaded";
    ASSERT_TRUE(xo->isExternallyReferenced());
    const std::string log = run("zelk.selectByName({'o2', 'xo'})\nprint(zelk.applyComment('new'))\n");
    EXPECT_NE(log.find("Can't apply comment to externally referenced geometry."), std::string::npos) << log;
    EXPECT_NE(log.find("true"), std::string::npos) << log;
    EXPECT_EQ(shown(model, "o2"), "new");
    EXPECT_EQ(shown(model, "xo"), "ext note");
    const std::string refused = run("zelk.selectByName('xo')\nprint(zelk.applyComment('new'))\n");
    EXPECT_NE(refused.find("externally referenced"), std::string::npos) << refused;
    EXPECT_NE(refused.find("false"), std::string::npos) << "only refused nodes: nothing applied";
    EXPECT_EQ(commentCommands(model), 1u);
}

} // namespace commentscripttest
