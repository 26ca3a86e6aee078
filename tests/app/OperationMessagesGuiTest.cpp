// The messages of one file operation in the window: opening a database whose
// external references each bring a notice shows them together in one message box.
#include "MainWindowFixture.h"
#include "DisplayTestSupport.h"

#include <app/DocumentController.h>
#include <app/Model.h>

#include <tools/MoveTool.h>
#include <tools/RotateTool.h>
#include <tools/ScaleTool.h>
#include <tools/TransformSupport.h>
#include <tools/mesh/SubdivideTool.h>

#include <framework/base/Parallel.h>

#include <selection/SelectionSet.h>

#include <framework/CommandHistory.h>

#include <fltapi/FltFile.h>
#include <fltapi/PrimaryRecords.h>

#include <FL/Fl_Button.H>
#include <FL/Fl_Multiline_Output.H>

#include <fstream>
#include <functional>
#include <iterator>
#include <string>
#include <vector>

namespace {

Fl_Widget* findFirst(Fl_Group* group, bool (*match)(Fl_Widget*))
{
    for (int i = 0; group && i < group->children(); ++i)
    {
        Fl_Widget* child = group->child(i);
        if (match(child)) return child;
        if (Fl_Widget* found = findFirst(child->as_group(), match)) return found;
    }
    return nullptr;
}

/// A database of one group, written in `revision`, referring to `externals`.
void writeDatabase(const std::string& path, int revision, const std::vector<std::string>& externals = {})
{
    osg::ref_ptr<fltapi::FltFile> db = new fltapi::FltFile;
    db->createDefaultRecords();
    osg::ref_ptr<fltapi::Record> group = db->createRecord(fltapi::GroupRecord::OPCODE);
    db->getHeader()->addChild(group.get(), true);
    for (const std::string& external : externals)
    {
        osg::ref_ptr<fltapi::Record> reference = db->createRecord(fltapi::ExternalRecord::OPCODE);
        static_cast<fltapi::ExternalRecord*>(reference.get())->setFilename(external);
        group->asPrimNode()->addChild(reference.get(), true);
    }
    ASSERT_TRUE(db->write(path, revision));
}

class OperationMessagesTest : public MainWindowFixture
{
protected:
    void SetUp() override
    {
        MainWindowFixture::SetUp();
        if (gui) Fl::add_timeout(0.05, answerMessages, this);
    }
    void TearDown() override
    {
        if (gui)
        {
            Fl::remove_timeout(answerMessages, this);
            for (Model* model : std::vector<Model*>(gui->getModels())) delete model;
        }
        MainWindowFixture::TearDown();
    }
    /// Takes the text of every message box that comes up and presses its OK.
    static void answerMessages(void* data)
    {
        auto* test = static_cast<OperationMessagesTest*>(data);
        std::vector<Fl_Window*> windows;
        for (Fl_Window* w = Fl::first_window(); w; w = Fl::next_window(w)) windows.push_back(w);
        for (Fl_Window* w : windows)
        {
            if (w == test->gui->getMainWindow()->window || !w->shown() || !w->visible()) continue;
            auto* text = static_cast<Fl_Multiline_Output*>(
                findFirst(w, [](Fl_Widget* c) { return dynamic_cast<Fl_Multiline_Output*>(c) != nullptr; }));
            auto* ok = static_cast<Fl_Button*>(findFirst(w, [](Fl_Widget* c) {
                return dynamic_cast<Fl_Button*>(c) && c->label() && std::string(c->label()) == "OK";
            }));
            if (!text || !ok) continue;
            zelktest::screenshot(w, ("operation-message-" + std::to_string(test->boxes.size())).c_str());
            test->boxes.push_back(text->value());
            ok->do_callback();
        }
        Fl::repeat_timeout(0.05, answerMessages, data);
    }
    /// Opens `path` as File > Open does and waits until it is shown and quiet.
    void openAndSettle(const std::string& path)
    {
        gui->getDocuments().openCB(path, true); // as File > Open: read by a worker
        runFor(20, [&] { return gui->getCurrentModel() != nullptr && gui->getDocuments().getFileOperation() == nullptr; });
        runFor(1.5, [] { return false; });
    }
    static int count(const std::string& text, const std::string& part)
    {
        int n = 0;
        for (size_t at = text.find(part); at != std::string::npos; at = text.find(part, at + 1)) ++n;
        return n;
    }

    std::vector<std::string> boxes;
};

TEST_F(OperationMessagesTest, ExternalReferencesOfOneOpenShareOneMessageBox)
{
    // Every file in an older revision is converted as it is read, with a notice each.
    writeDatabase(dir.file("a.flt"), 1570);
    writeDatabase(dir.file("b.flt"), 1570);
    writeDatabase(dir.file("master.flt"), 1570, {"a.flt", "b.flt"});
    openAndSettle(dir.file("master.flt"));
    ASSERT_EQ(boxes.size(), 1u) << (boxes.empty() ? std::string() : boxes.back());
    for (const char* name : {"master.flt", "a.flt", "b.flt"})
        EXPECT_EQ(count(boxes[0], "Converted " + std::string(name)), 1) << boxes[0];

    // The next operation has a box of its own.
    boxes.clear();
    writeDatabase(dir.file("c.flt"), 1570);
    openAndSettle(dir.file("c.flt"));
    ASSERT_EQ(boxes.size(), 1u);
    EXPECT_EQ(count(boxes[0], "Converted"), 1) << boxes[0];
}

TEST_F(OperationMessagesTest, NestedMasterOfOtherSoftwareGivesOneMessageBox)
{
    const std::string master = zelktest::sharedFltDir() + "/nested/master/master.flt";
    if (!std::ifstream(master).good()) GTEST_SKIP() << "no shared data";
    openAndSettle(master);
    EXPECT_EQ(boxes.size(), 1u);
    ASSERT_FALSE(boxes.empty());
    EXPECT_GE(count(boxes[0], "\n"), 1) << boxes[0];
}

} // namespace

namespace {

/// The document as saved, without the header's save stamp.
std::vector<unsigned char> savedBytes(Model* model, const std::string& path)
{
    EXPECT_TRUE(displaytest::writeCopy(*model->getFltFile(), path));
    return zelktest::readSavedFlt(path);
}

} // namespace

TEST_F(OperationMessagesTest, ASubdivisionWhosePartOnAThreadRunsOutOfMemoryIsRefusedInTheWindow)
{
    // A part that runs out of memory: a message box, the document as it was, no
    // command, and the window goes on to the next operation.
    struct Defaults
    {
        ~Defaults()
        {
            subdivision::failPartForTest(0);
            subdivision::useParts(0);
        }
    } defaults;
    ZELK_REQUIRE_SHARED_DATA();
    openAndSettle(zelktest::sharedFltDir() + "/osg/robot.flt");
    Model* model = gui->getCurrentModel();
    ASSERT_NE(model, nullptr);
    model->getSelectionSet()->selectAll(POLYGON_MODE, true, false);
    const std::vector<unsigned char> before = savedBytes(model, dir.file("before.flt"));
    const size_t commands = model->getCommandHistory().getUndoList().size();
    boxes.clear();
    subdivision::useParts(3);
    for (long nth : {1L, 4L, 30L})
    {
        SCOPED_TRACE("part " + std::to_string(nth));
        subdivision::failPartForTest(nth);
        SubdivideOperation subdivision;
        subdivision.iterations = 1;
        EXPECT_FALSE(subdivision.run(*model, true));
        subdivision::failPartForTest(0);
        runFor(5, [&] { return !boxes.empty(); });
        ASSERT_EQ(boxes.size(), 1u);
        EXPECT_NE(boxes[0].find("Not enough memory to subdivide"), std::string::npos) << boxes[0];
        EXPECT_EQ(savedBytes(model, dir.file("after.flt")), before);
        EXPECT_EQ(model->getCommandHistory().getUndoList().size(), commands);
        boxes.clear();
    }
    // Memory again: it is taken, and undone to the file as it was.
    SubdivideOperation subdivision;
    subdivision.iterations = 1;
    EXPECT_TRUE(subdivision.run(*model, true));
    runFor(0.5, [] { return false; });
    EXPECT_TRUE(boxes.empty()) << boxes[0];
    EXPECT_EQ(model->getCommandHistory().getUndoList().size(), commands + 1);
    EXPECT_NE(savedBytes(model, dir.file("after.flt")), before);
    model->getCommandHistory().undo();
    EXPECT_EQ(savedBytes(model, dir.file("after.flt")), before);
}

TEST_F(OperationMessagesTest, AMoveRotationOrScalingWhosePartOnAThreadRunsOutOfMemoryIsRefusedInTheWindow)
{
    // Parts of the walk, the display and the selection made to fail in turn: a message
    // box for each refusal, the window goes on, the file as it was and no command;
    // a part whose work has a fallback gives the operation's file.
    struct Defaults
    {
        ~Defaults()
        {
            zelk::failPartForTests(0);
            transform::ChangedRecords::setFaceFollowing();
            transform::SelectionWalk::setFaceParts();
        }
    } defaults;
    ZELK_REQUIRE_SHARED_DATA();
    zelk::GrainForTests small(true);
    transform::ChangedRecords::setFaceFollowing(1, 1);
    transform::SelectionWalk::setFaceParts(1, 1);
    openAndSettle(zelktest::sharedFltDir() + "/osg/robot.flt");
    Model* model = gui->getCurrentModel();
    ASSERT_NE(model, nullptr);
    model->getSelectionSet()->selectAll(POLYGON_MODE, true, false);
    const std::vector<unsigned char> before = savedBytes(model, dir.file("before.flt"));
    const size_t commands = model->getCommandHistory().getUndoList().size();
    const struct
    {
        const char* message;
        std::function<void()> run;
    } operations[] = {
        {"Not enough memory to move the selection.",
         [&] {
             // As the panel's exact move: the reach first.
             MoveOperation move;
             move.setModel(model);
             if (!move.fitsExactMove(osg::Vec3d(1, 2, 3), false)) return;
             move.setDelta(osg::Vec3d(1, 2, 3));
             move.run(true);
         }},
        {"Not enough memory to rotate the selection.",
         [&] {
             RotateOperation rotation;
             rotation.setModel(model);
             *rotation.record = true;
             rotation.normals = true;
             rotation.setAxis(osg::Vec3d(1, 2, 0.5));
             rotation.rotate(30);
         }},
        {"Not enough memory to scale the selection.",
         [&] {
             ScaleOperation scaling;
             scaling.setModel(model);
             *scaling.record = true;
             scaling.scale(osg::Vec3d(2, 0.5, -3));
         }},
    };
    for (const auto& operation : operations)
    {
        SCOPED_TRACE(operation.message);
        boxes.clear();
        operation.run();
        runFor(0.3, [] { return false; });
        ASSERT_TRUE(boxes.empty()) << boxes[0];
        const std::vector<unsigned char> done = savedBytes(model, dir.file("done.flt"));
        ASSERT_NE(done, before);
        model->getCommandHistory().undo();
        size_t refusals = 0;
        for (long nth = 1; nth < 200 && refusals < 4; nth += 1 + nth / 4)
        {
            SCOPED_TRACE("part " + std::to_string(nth));
            boxes.clear();
            zelk::failPartForTests(nth);
            operation.run();
            zelk::failPartForTests(0);
            if (model->getCommandHistory().getUndoList().size() == commands)
            {
                ++refusals;
                runFor(5, [&] { return !boxes.empty(); });
                runFor(0.2, [] { return false; });
                ASSERT_EQ(boxes.size(), 1u);
                EXPECT_NE(boxes[0].find(operation.message), std::string::npos) << boxes[0];
                EXPECT_EQ(savedBytes(model, dir.file("after.flt")), before);
                continue;
            }
            runFor(0.2, [] { return false; });
            EXPECT_TRUE(boxes.empty()) << boxes[0];
            EXPECT_EQ(savedBytes(model, dir.file("after.flt")), done);
            ASSERT_EQ(model->getCommandHistory().getUndoList().size(), commands + 1);
            model->getCommandHistory().undo();
        }
        EXPECT_GT(refusals, 0u);
        EXPECT_EQ(savedBytes(model, dir.file("after.flt")), before);
    }
}

TEST_F(OperationMessagesTest, ASelectionWhosePartOnAThreadRunsOutOfMemoryIsRefusedInTheWindow)
{
    // Selection > Invert with parts of its parallel calls made to fail in turn: a box,
    // the selection and the undo list as they were, and the window goes on.
    struct Defaults
    {
        ~Defaults() { zelk::failPartForTests(0); }
    } defaults;
    ZELK_REQUIRE_SHARED_DATA();
    zelk::GrainForTests small(true);
    openAndSettle(zelktest::sharedFltDir() + "/osg/robot.flt");
    Model* model = gui->getCurrentModel();
    ASSERT_NE(model, nullptr);
    SelectionSet* set = model->getSelectionSet();
    set->selectByNumberOfVertices(4, false, true);
    const unsigned selected = set->getNumPrimitives();
    ASSERT_GT(selected, 0u);
    const size_t commands = model->getCommandHistory().getUndoList().size();
    size_t refusals = 0;
    for (long nth = 1; nth < 60 && refusals < 3; ++nth)
    {
        SCOPED_TRACE("part " + std::to_string(nth));
        boxes.clear();
        zelk::failPartForTests(nth);
        set->invertSelection(POLYGON_MODE, true);
        zelk::failPartForTests(0);
        if (model->getCommandHistory().getUndoList().size() != commands)
        {
            // Taken: undone to the selection before.
            runFor(0.2, [] { return false; });
            EXPECT_TRUE(boxes.empty()) << boxes[0];
            model->getCommandHistory().undo();
            EXPECT_EQ(set->getNumPrimitives(), selected);
            continue;
        }
        ++refusals;
        runFor(5, [&] { return !boxes.empty(); });
        runFor(0.2, [] { return false; });
        ASSERT_EQ(boxes.size(), 1u);
        EXPECT_NE(boxes[0].find("Not enough memory to change the selection."), std::string::npos) << boxes[0];
        EXPECT_EQ(set->getNumPrimitives(), selected);
    }
    EXPECT_GT(refusals, 0u);
}
