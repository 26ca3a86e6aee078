// zelk.createPolygon, zelk.createLightPoint, zelk.create and zelk.createExternals
// without a window: what they make and where, their script lines, undo back to the
// same bytes, redo and replays of the recorded lines to the same bytes, the parents
// each refuses, and the created polygons as OpenSceneGraph's OpenFlight reader sees them.
#include "DocumentScriptTest.h"
#include "../display/DisplayTestSupport.h"

#include <tools/CreateExternalTool.h>
#include <tools/CreatePolygonTool.h>
#include <tools/CreateTool.h>

#include <viewport/Viewport.h>

#include <selection/NodeSelections.h>
#include <selection/FaceSelection.h>
#include <selection/SelectionSet.h>

#include <framework/CommandHistory.h>
#include <framework/base/Util.h>

#include <app/CurrentEntries.h>
#include <app/GuiFrameworkHooks.h>

#include <fltapi/ExternalReferences.h>
#include <fltapi/FltFile.h>
#include <fltapi/LightPointRecords.h>
#include <fltapi/PrimaryRecords.h>
#include <fltapi/VertexRecords.h>

#include <fstream>

using scripttest::DocumentScriptTest;

namespace creationscripttest {

/// The program's hooks with the file dialog answering what the test chose, and the
/// warnings kept rather than shown.
class ChosenFilesHooks : public GuiFrameworkHooks
{
public:
    using GuiFrameworkHooks::GuiFrameworkHooks;
    std::vector<std::string> chooseFiles(const std::string& title, const std::string& filter,
                                         const std::string& startFolder, std::string&) override
    {
        asked.push_back(title + "|" + filter + "|" + startFolder);
        return chosen;
    }
    void warning(const std::string& text, bool, int) override { warnings.push_back(text); }
    void info(const std::string& text, bool, int) override { infos.push_back(text); }
    std::vector<std::string> chosen, asked, warnings, infos;
};

/// Installs `hooks` for the life of the object.
struct HooksScope
{
    explicit HooksScope(zelk::FrameworkHooks& hooks) { zelk::installFrameworkHooks(&hooks); }
    ~HooksScope() { zelk::installFrameworkHooks(previous); }
    zelk::FrameworkHooks* previous = &zelk::frameworkHooks();
};

class CreationScriptTest : public DocumentScriptTest
{
protected:
    /// tree.flt: g1 moving by (10, 0, 0) over o1 (f1); lps1, a light point system; o2.
    void SetUp() override
    {
        DocumentScriptTest::SetUp();
        displaytest::Builder b;
        fltapi::PrimNodeRecord* g1 = b.node(b.header, 2);
        g1->setName("g1", true);
        b.matrix(g1, osg::Matrixd::translate(10, 0, 0));
        fltapi::PrimNodeRecord* o1 = b.node(g1, 4);
        o1->setName("o1", true);
        b.face(o1, {{0, 0, 0}, {1, 0, 0}, {0, 1, 0}})->setName("f1", true);
        b.node(b.header, 131)->setName("lps1", true);
        b.node(b.header, 4)->setName("o2", true);
        writeTree(b);
    }

    const Command* lastCommand(Model* model) const
    {
        const auto& undo = model->getCommandHistory().getUndoList();
        return undo.empty() ? nullptr : undo.back().get();
    }
    size_t commandCount(Model* model) const { return model->getCommandHistory().getUndoList().size(); }

    /// Undo gives `before`, redo `after`, undo `before` again; then the recorded line,
    /// replayed, gives `after` and records the same line.
    void expectUndoRedoAndReplay(Model* model, const std::vector<unsigned char>& before,
                                 const std::vector<unsigned char>& after, const std::string& what)
    {
        const Command* command = lastCommand(model);
        ASSERT_NE(command, nullptr) << what;
        const std::string line = command->getScriptText();
        model->getCommandHistory().undo();
        EXPECT_EQ(bytes(model), before) << what << ": undo";
        model->getCommandHistory().redo();
        EXPECT_EQ(bytes(model), after) << what << ": redo";
        model->getCommandHistory().undo();
        EXPECT_EQ(bytes(model), before) << what << ": undo after redo";
        run(line + "\n");
        ASSERT_TRUE(succeeded) << error;
        EXPECT_EQ(bytes(model), after) << what << ": replay of " << line;
        ASSERT_NE(lastCommand(model), nullptr);
        EXPECT_EQ(lastCommand(model)->getScriptText(), line) << what;
    }

    fltapi::PrimNodeRecord* lastChild(fltapi::PrimNodeRecord* parent) const
    {
        const unsigned n = parent->getNumPrimaryChildren();
        return n ? parent->getPrimaryChild(static_cast<int>(n) - 1) : nullptr;
    }
};

// ------------------------------------------------------------ polygon

TEST_F(CreationScriptTest, CreatePolygonAppendsAFaceInTheGivenOrderSelectsItAndRecordsItsLine)
{
    Model* model = open();
    ASSERT_NE(model, nullptr);
    model->getCurrentEntries().setCurrentColorIndex(3, false);
    const std::vector<unsigned char> original = bytes(model);
    const std::string log = run("print(zelk.createPolygon(0, 0, 0, 1, 0, 0, 1, 1, 0))\n");
    ASSERT_TRUE(succeeded) << error;
    fltapi::PrimNodeRecord* header = model->getFltFile()->getHeader();
    auto* face = dynamic_cast<fltapi::FaceRecord*>(lastChild(header));
    ASSERT_NE(face, nullptr);
    EXPECT_EQ(log, face->getName() + "\n");
    EXPECT_EQ(face->getName().substr(0, 1), "p");
    EXPECT_EQ(face->getAllVertexCoordinates(), (std::vector<osg::Vec3d>{{0, 0, 0}, {1, 0, 0}, {1, 1, 0}}));
    EXPECT_EQ(face->getVertex(0)->getOpcode(), 68);
    // Current colour 3 at the full intensity 127.
    EXPECT_EQ(face->getPrimaryColorIndex(), 511);
    auto* selected = dynamic_cast<FaceSelection*>(model->getSelectionSet()->getSelection(typeid(FaceSelection)));
    ASSERT_NE(selected, nullptr);
    EXPECT_EQ(selected->getRecords().size(), 1u);
    EXPECT_EQ(*selected->getRecords().begin(), face);

    const Command* command = lastCommand(model);
    ASSERT_NE(command, nullptr);
    EXPECT_EQ(command->getName(), "Create Polygon");
    EXPECT_EQ(command->getScriptText(), "zelk.createPolygon(0,0,0, 1,0,0, 1,1,0)\n");
    EXPECT_EQ(command->getDescriptionText(),
              "--\n-- zelk.createPolygon(x1, y1, z1, x2, y2, z2, ... , xn, yn, zn)\n-- Creates a polygon.\n"
              "-- x1, y1, z1: Coordinate for the first point in the polygon.\n"
              "-- x2, y2, z2: Coordinate for the second point in the polygon.\n"
              "-- xn, yn, zn: Coordinate for the last point in the polygon.\n"
              "-- returns: The name of the new polygon, empty string if no polygon was created.\n");
    const std::vector<unsigned char> created = bytes(model);
    // Undo also gives the selection before back: none.
    model->getCommandHistory().undo();
    EXPECT_FALSE(model->getSelectionSet()->hasSelection());
    model->getCommandHistory().redo();
    expectUndoRedoAndReplay(model, original, created, "createPolygon");

    // The table form makes the same polygon.
    model->getCommandHistory().undo();
    run("zelk.createPolygon({0, 0, 0, 1, 0, 0, 1, 1, 0})\n");
    ASSERT_TRUE(succeeded) << error;
    EXPECT_EQ(bytes(model), created);
}

TEST_F(CreationScriptTest, CreatePolygonArgumentsAreCheckedBeforeAnythingIsMade)
{
    Model* model = open();
    ASSERT_NE(model, nullptr);
    const std::vector<unsigned char> original = bytes(model);
    const struct
    {
        const char* call;
        const char* error;
    } refused[] = {
        {"zelk.createPolygon()", "Incorrect number of arguments for creating polygon."},
        {"zelk.createPolygon(0, 0, 0, 1)", "Incorrect number of arguments for creating polygon."},
        {"zelk.createPolygon(0, 0, 'x')", "Incorrect argument for creating polygon."},
        {"zelk.createPolygon(0, 0, 0/0)", "Incorrect argument for creating polygon."},
        {"zelk.createLightPoint(false, 0, 0)", "Incorrect number of arguments for creating light point."},
        {"zelk.createLightPoint(true, 0, 0, {})", "Incorrect argument for creating light point."},
        {"zelk.createLightPoint(false, 1/0, 0, 0)", "Incorrect argument for creating light point."},
        {"zelk.create('POLYGON')", "Invalid selection mode for creation."},
        {"zelk.create('nothing')", "Invalid selection mode for creation."},
    };
    for (const auto& c : refused)
    {
        run(std::string(c.call) + "\n");
        EXPECT_FALSE(succeeded) << c.call;
        EXPECT_NE(error.find(c.error), std::string::npos) << c.call << ": " << error;
    }
    EXPECT_EQ(commandCount(model), 0u);
    EXPECT_EQ(bytes(model), original);

    // A table's incomplete last point is dropped; an empty list makes nothing.
    EXPECT_EQ(run("print(zelk.createPolygon({}))\nprint(zelk.createLightPoint(true))\n"), "\n\n");
    EXPECT_EQ(bytes(model), original);
    run("zelk.createPolygon({0, 0, 0, 1, 0, 0, 1, 1})\n");
    ASSERT_TRUE(succeeded) << error;
    auto* face = dynamic_cast<fltapi::FaceRecord*>(lastChild(model->getFltFile()->getHeader()));
    ASSERT_NE(face, nullptr);
    EXPECT_EQ(face->getAllVertexCoordinates(), (std::vector<osg::Vec3d>{{0, 0, 0}, {1, 0, 0}}));
}

TEST_F(CreationScriptTest, CreatePolygonUnderATransformedParentKeepsThePointsWhereTheyWereGivenInTheWorld)
{
    Model* model = open();
    ASSERT_NE(model, nullptr);
    fltapi::PrimNodeRecord* o1 = find(model, "o1");
    model->setCurrentParent(o1, false);
    const std::vector<unsigned char> original = bytes(model);
    const std::vector<osg::Vec3d> world = {{10, 0, 2}, {12, 0, 2}, {12, 3, 2}, {10, 3, 2}};
    run("zelk.createPolygon(10, 0, 2, 12, 0, 2, 12, 3, 2, 10, 3, 2)\n");
    ASSERT_TRUE(succeeded) << error;
    auto* face = dynamic_cast<fltapi::FaceRecord*>(lastChild(o1));
    ASSERT_NE(face, nullptr);
    // Stored in o1's frame, 10 to the left of the world.
    EXPECT_EQ(face->getVertexCoordinates(0), osg::Vec3d(0, 0, 2));
    EXPECT_EQ(face->getVertexCoordinates(2), osg::Vec3d(2, 3, 2));

    // OpenSceneGraph's reader puts the new square's triangles at the given world points.
    const std::string path = dir.file("created.flt");
    ASSERT_TRUE(displaytest::writeCopy(*model->getFltFile(), path));
    osg::ref_ptr<osg::Node> read = displaytest::readWithOsg(path);
    ASSERT_TRUE(read.valid());
    const std::set<displaytest::Corner> corners = displaytest::distinct(displaytest::collectCorners(*read).triangles);
    for (const osg::Vec3d& p : world)
    {
        const displaytest::Corner c = {std::llround(p.x() * 1000), std::llround(p.y() * 1000),
                                       std::llround(p.z() * 1000)};
        EXPECT_EQ(corners.count(c), 1u) << p.x() << " " << p.y() << " " << p.z();
    }
    expectUndoRedoAndReplay(model, original, bytes(model), "createPolygon under o1");
}

TEST_F(CreationScriptTest, EachCreationRefusesTheParentsItsNodesCannotHang)
{
    Model* model = open();
    ASSERT_NE(model, nullptr);
    const std::vector<unsigned char> original = bytes(model);
    // Under a light point system a light point can be made, a polygon cannot.
    model->setCurrentParent(find(model, "lps1"), false);
    std::string log = run("print(zelk.createPolygon(0, 0, 0, 1, 0, 0, 1, 1, 0))\n");
    EXPECT_NE(log.find("Invalid parent for polygon creation."), std::string::npos) << log;
    EXPECT_EQ(bytes(model), original);
    log = run("print(zelk.create('group'))\nprint(zelk.createExternals('a.flt'))\n");
    EXPECT_NE(log.find("Invalid parent for external reference creation."), std::string::npos) << log;
    // The node kind was the script's own: refused without a word.
    EXPECT_EQ(log.find("Invalid parent for group creation."), std::string::npos) << log;
    EXPECT_NE(log.find("\nfalse\n"), std::string::npos) << log;
    EXPECT_EQ(bytes(model), original);
    EXPECT_EQ(commandCount(model), 0u);
    log = run("print(zelk.createLightPoint(false, 0, 0, 0))\n");
    EXPECT_EQ(log.substr(0, 2), "lp") << log;
    EXPECT_EQ(lastChild(find(model, "lps1"))->getOpcode(), 111);

    // Under an object a polygon can be made, a node cannot.
    model->getCommandHistory().undo();
    model->setCurrentParent(find(model, "o2"), false);
    EXPECT_EQ(run("print(zelk.create('OBJECT'))\n"), "\n");
    EXPECT_EQ(bytes(model), original);
    EXPECT_NE(run("print(zelk.createPolygon(0, 0, 0, 1, 0, 0, 1, 1, 0))\n"), "\n");
    EXPECT_EQ(lastChild(find(model, "o2"))->getOpcode(), 5);
}

// ------------------------------------------------------------ node

TEST_F(CreationScriptTest, CreateMakesEachNodeKindAndItsRedoRepointsLaterCommands)
{
    Model* model = open();
    ASSERT_NE(model, nullptr);
    const std::vector<unsigned char> original = bytes(model);
    fltapi::PrimNodeRecord* header = model->getFltFile()->getHeader();
    const struct
    {
        const char* mode;
        int opcode;
    } kinds[] = {{"object", 4}, {"GROUP", 2}, {"Lod", 73}, {"DOF", 14}, {"SWITCH", 96}, {"LIGHTPOINTSYSTEM", 131}};
    for (const auto& k : kinds)
    {
        const std::vector<unsigned char> before = bytes(model);
        const std::string log = run(std::string("print(zelk.create('") + k.mode + "'))\n");
        ASSERT_TRUE(succeeded) << error;
        fltapi::PrimNodeRecord* node = lastChild(header);
        ASSERT_NE(node, nullptr);
        EXPECT_EQ(node->getOpcode(), k.opcode) << k.mode;
        EXPECT_EQ(log, node->getName() + "\n") << k.mode;
        const Command* command = lastCommand(model);
        ASSERT_NE(command, nullptr);
        EXPECT_EQ(command->getName(), "Create Node");
        EXPECT_EQ(command->getScriptText(), "zelk.create(\"" + Util::toUpper(k.mode) + "\")");
        expectUndoRedoAndReplay(model, before, bytes(model), k.mode);
    }
    EXPECT_EQ(lastCommand(model)->getDescriptionText(),
              "--\n-- zelk.create(selectionMode)\n-- Creates a primitive of given type.\n"
              "-- selectionMode: The selection mode as a string, one of the following:\n"
              "--   \"OBJECT\"\n--   \"GROUP\"\n--   \"LOD\"\n--   \"DOF\"\n--   \"SWITCH\"\n--   \"LIGHTPOINTSYSTEM\"\n"
              "-- returns: The name of the new node, empty string if no node was created.\n");
    for (size_t i = 0; i < std::size(kinds); ++i) model->getCommandHistory().undo();
    EXPECT_EQ(bytes(model), original);

    // A polygon made under a new group: after both are undone and redone, the polygon
    // hangs under the group's new record.
    const std::string group = run("print(zelk.create('GROUP'))\n");
    model->setCurrentParent(lastChild(header), false);
    run("zelk.createPolygon(0, 0, 0, 1, 0, 0, 1, 1, 0)\n");
    ASSERT_TRUE(succeeded) << error;
    const std::vector<unsigned char> both = bytes(model);
    model->setCurrentParent(nullptr, false);
    model->getCommandHistory().undo();
    model->getCommandHistory().undo();
    EXPECT_EQ(bytes(model), original);
    model->getCommandHistory().redo();
    model->getCommandHistory().redo();
    fltapi::PrimNodeRecord* again = lastChild(header);
    EXPECT_EQ(again->getName() + "\n", group);
    ASSERT_EQ(again->getNumPrimaryChildren(), 1u);
    EXPECT_EQ(again->getPrimaryChild(0)->getOpcode(), 5);
    EXPECT_EQ(bytes(model), both);
}

TEST_F(CreationScriptTest, CreateNodeInTheCurrentModeExplainsWhatItCannotMake)
{
    Model* model = open();
    ASSERT_NE(model, nullptr);
    // A run without a main window has no viewports: the document gets one, never shown.
    model->begin();
    auto* pane = new Viewport(model->x(), model->y(), 200, 100);
    pane->end();
    model->end();
    model->getPanes().updateViewports();
    model->getPanes().setActivePane(pane);
    ASSERT_EQ(model->getPanes().getCurrentViewport(), pane);
    const std::vector<unsigned char> original = bytes(model);
    ChosenFilesHooks hooks(*gui, gui->getWindowController(), gui->getScriptSession());
    HooksScope scope(hooks);
    auto createInMode = [&](int mode) {
        pane->setSelectionMode(mode);
        CreateTool tool;
        tool.setModel(model);
        tool.recordOnNextApply = true;
        if (tool.canApply()) tool.run();
        return tool.getCreatedRecord();
    };
    EXPECT_EQ(createInMode(3), nullptr);
    EXPECT_EQ(createInMode(10), nullptr);
    model->setCurrentParent(find(model, "o2"), false);
    EXPECT_EQ(createInMode(4), nullptr);
    EXPECT_EQ(hooks.warnings, (std::vector<std::string>{"A polygon can't be created this way.",
                                                        "A light point can't be created this way.",
                                                        "Invalid parent for object creation."}));
    EXPECT_EQ(bytes(model), original);
    EXPECT_EQ(commandCount(model), 0u);
    model->setCurrentParent(nullptr, false);
    fltapi::PrimNodeRecord* made = createInMode(9);
    ASSERT_NE(made, nullptr);
    EXPECT_EQ(made->getOpcode(), 96);
    EXPECT_EQ(made, lastChild(model->getFltFile()->getHeader()));
    EXPECT_EQ(commandCount(model), 1u);
}

TEST_F(CreationScriptTest, UndoOfACreationForgetsOnlyItsOwnName)
{
    Model* model = open();
    ASSERT_NE(model, nullptr);
    fltapi::FltFile* file = model->getFltFile();
    ASSERT_EQ(file->countName("f1"), 1u);
    // A polygon that takes the name of an existing one (as a redo may).
    CreatePolygonTool tool(false);
    tool.setModel(model);
    tool.recordOnNextApply = true;
    tool.setName("f1");
    tool.setOrientation(1.0);
    tool.setPointsAndApply({{0, 0, 0}, {1, 0, 0}, {1, 1, 0}});
    ASSERT_NE(tool.getCreatedFace(), nullptr);
    EXPECT_EQ(file->countName("f1"), 2u);
    model->getCommandHistory().undo();
    EXPECT_EQ(file->countName("f1"), 1u);
    model->getCommandHistory().redo();
    EXPECT_EQ(file->countName("f1"), 2u);

}

TEST_F(CreationScriptTest, ARedoWhoseParentLeftTheModelMakesNothingAndSaysSo)
{
    Model* model = open();
    ASSERT_NE(model, nullptr);
    fltapi::PrimNodeRecord* o2 = find(model, "o2");
    model->setCurrentParent(o2, false);
    run("zelk.createPolygon(0, 0, 0, 1, 0, 0, 1, 1, 0)\nzelk.createLightPoint(false, 0, 0, 0)\n");
    ASSERT_TRUE(succeeded) << error;
    model->setCurrentParent(nullptr, false);
    model->getCommandHistory().undo();
    model->getCommandHistory().undo();
    // o2 leaves the tree behind the history's back.
    osg::ref_ptr<fltapi::PrimNodeRecord> hold = o2;
    model->getFltFile()->getHeader()->removeChild(o2);
    const std::vector<unsigned char> without = bytes(model);
    ChosenFilesHooks hooks(*gui, gui->getWindowController(), gui->getScriptSession());
    HooksScope scope(hooks);
    model->getCommandHistory().redo();
    model->getCommandHistory().redo();
    EXPECT_EQ(hooks.warnings, (std::vector<std::string>{
                                  "The polygon was not created again: its parent is no longer in the model.",
                                  "The light point was not created again: its parent is no longer in the model."}));
    // Undo then finds nothing of theirs to take away.
    model->getCommandHistory().undo();
    model->getCommandHistory().undo();
    EXPECT_EQ(o2->getNumPrimaryChildren(), 0u);
    EXPECT_EQ(bytes(model), without);
}

// Subdivision replaces the polygon set as the parent without knowing it is the parent:
// the next polygon goes under the header, where the file holds it, and undo and redo
// of the whole sequence give the bytes of each end.
TEST_F(CreationScriptTest, AParentThatAnEditTookOutOfTheTreeGivesWayToTheHeader)
{
    Model* model = open();
    ASSERT_NE(model, nullptr);
    const std::vector<unsigned char> before = bytes(model);
    run("zelk.selectByName('f1') zelk.setParent()\nzelk.selectByName('o1') zelk.subdivide(1, true)\n"
        "zelk.createPolygon(0, 0, 0, 1, 0, 0, 1, 1, 0)\n");
    ASSERT_TRUE(succeeded) << error;
    fltapi::FaceRecord* made = dynamic_cast<fltapi::FaceRecord*>(lastChild(model->getFltFile()->getHeader()));
    ASSERT_NE(made, nullptr);
    EXPECT_EQ(model->getCurrentParent(), model->getFltFile()->getHeader());
    const std::vector<unsigned char> after = bytes(model);
    CommandHistory& history = model->getCommandHistory();
    const size_t count = history.getUndoList().size();
    for (size_t i = 0; i < count; ++i) history.undo();
    EXPECT_EQ(bytes(model), before);
    for (size_t i = 0; i < count; ++i) history.redo();
    EXPECT_EQ(bytes(model), after);
}

TEST_F(CreationScriptTest, ABatchRunCreatesAsAnEditorRunDoes)
{
    // A batch run closes its documents at its end: it saves what it made.
    const std::string out = dir.file("out.flt");
    run("zelk.openModel('" + tree + "')\nzelk.create('GROUP')\nzelk.createPolygon(0, 0, 0, 1, 0, 0, 1, 1, 0)\n"
        "zelk.createLightPoint(true, 1, 2, 3)\nzelk.saveModelAs('" + out + "')\n",
        true);
    ASSERT_TRUE(succeeded) << error;
    osg::ref_ptr<fltapi::FltFile> saved = new fltapi::FltFile;
    ASSERT_TRUE(saved->read(out));
    fltapi::PrimNodeRecord* header = saved->getHeader();
    const unsigned n = header->getNumPrimaryChildren();
    ASSERT_GE(n, 3u);
    EXPECT_EQ(header->getPrimaryChild(static_cast<int>(n) - 3)->getOpcode(), 2);
    EXPECT_EQ(header->getPrimaryChild(static_cast<int>(n) - 2)->getOpcode(), 5);
    EXPECT_EQ(header->getPrimaryChild(static_cast<int>(n) - 1)->getOpcode(), 130);
}

// ------------------------------------------------------------ light point

TEST_F(CreationScriptTest, CreateLightPointMakesInlineOrIndexedNodesWithAVertexPerPoint)
{
    Model* model = open();
    ASSERT_NE(model, nullptr);
    model->getCurrentEntries().setCurrentColorIndex(2, false);
    model->getCurrentEntries().setCurrentLightPointAppearanceIndex(2);
    const std::vector<unsigned char> original = bytes(model);
    fltapi::PrimNodeRecord* header = model->getFltFile()->getHeader();
    std::string log = run("print(zelk.createLightPoint(false, 0, 0, 0, 1, 0, 0, 2, 5, 1))\n");
    ASSERT_TRUE(succeeded) << error;
    auto* light = dynamic_cast<fltapi::LightPointRecord*>(lastChild(header));
    ASSERT_NE(light, nullptr);
    EXPECT_EQ(log, light->getName() + "\n");
    auto* list = dynamic_cast<fltapi::VertexListRecord*>(light->getFirstChildWithOpcode(72));
    ASSERT_NE(list, nullptr);
    ASSERT_EQ(list->getNumVertices(), 3);
    const osg::Vec3d at[] = {{0, 0, 0}, {1, 0, 0}, {2, 5, 1}};
    for (int i = 0; i < 3; ++i)
    {
        auto* vertex = dynamic_cast<fltapi::NormalVertexRecord*>(list->getVertex(i));
        ASSERT_NE(vertex, nullptr);
        EXPECT_EQ(vertex->getCoordinates(), at[i]);
        EXPECT_EQ(vertex->getNormal(), osg::Vec3f(0, 0, 1));
        EXPECT_EQ(vertex->getColorIndex(), 2 * 128 + 127);
    }
    EXPECT_NE(model->getSelectionSet()->getSelection(typeid(LightPointSelection)), nullptr);
    const Command* command = lastCommand(model);
    ASSERT_NE(command, nullptr);
    EXPECT_EQ(command->getName(), "Create Light Point");
    EXPECT_EQ(command->getScriptText(), "zelk.createLightPoint(false, 0,0,0, 1,0,0, 2,5,1)");
    EXPECT_NE(command->getDescriptionText().find("-- indexed: true if an indexed light point is wanted"),
              std::string::npos);
    expectUndoRedoAndReplay(model, original, bytes(model), "inline light point");
    model->getCommandHistory().undo();

    log = run("print(zelk.createLightPoint(1, 4, 4, 4))\n");
    auto* indexed = dynamic_cast<fltapi::IndexedLightPointRecord*>(lastChild(header));
    ASSERT_NE(indexed, nullptr);
    EXPECT_EQ(log, indexed->getName() + "\n");
    EXPECT_EQ(indexed->getAppearanceIndex(), 2);
    EXPECT_EQ(indexed->getAnimationIndex(), -1);
    EXPECT_EQ(lastCommand(model)->getScriptText(), "zelk.createLightPoint(true, 4,4,4)");
    const std::string name = indexed->getName();
    expectUndoRedoAndReplay(model, original, bytes(model), "indexed light point");
    // Undo and redo give an indexed light point of the same name again.
    model->getCommandHistory().undo();
    model->getCommandHistory().redo();
    auto* again = dynamic_cast<fltapi::IndexedLightPointRecord*>(lastChild(header));
    ASSERT_NE(again, nullptr);
    EXPECT_EQ(again->getName(), name);
}

TEST_F(CreationScriptTest, PackedColourModeGivesTheCurrentRgbColour)
{
    Model* model = open();
    ASSERT_NE(model, nullptr);
    model->getFltFile()->getHeader()->setPackedColorMode(true);
    model->getCurrentEntries().setCurrentRgbColor(0x10203000u, false);
    run("zelk.createPolygon(0, 0, 0, 1, 0, 0, 1, 1, 0)\nzelk.createLightPoint(false, 0, 0, 0)\n");
    ASSERT_TRUE(succeeded) << error;
    fltapi::PrimNodeRecord* header = model->getFltFile()->getHeader();
    auto* light = lastChild(header);
    auto* face = dynamic_cast<fltapi::FaceRecord*>(header->getPrimaryChild(static_cast<int>(header->getNumPrimaryChildren()) - 2));
    ASSERT_NE(face, nullptr);
    EXPECT_TRUE(face->hasPackedColor());
    const fltapi::PackedColor colour = face->getPrimaryPackedColor();
    EXPECT_EQ(colour.r, 0x10);
    EXPECT_EQ(colour.g, 0x20);
    EXPECT_EQ(colour.b, 0x30);
    auto* list = dynamic_cast<fltapi::VertexListRecord*>(light->getFirstChildWithOpcode(72));
    ASSERT_NE(list, nullptr);
    auto* vertex = dynamic_cast<fltapi::NormalVertexRecord*>(list->getVertex(0));
    ASSERT_NE(vertex, nullptr);
    EXPECT_TRUE(vertex->isPackedColor());
    EXPECT_TRUE(vertex->hasColor());
    EXPECT_EQ(vertex->getPackedColor().g, 0x20);
}

// ------------------------------------------------------------ external references

TEST_F(CreationScriptTest, CreateExternalsMakesOneSelectedNodePerNameInNameOrder)
{
    Model* model = open();
    ASSERT_NE(model, nullptr);
    const std::vector<unsigned char> original = bytes(model);
    fltapi::PrimNodeRecord* header = model->getFltFile()->getHeader();
    const unsigned children = header->getNumPrimaryChildren();
    EXPECT_EQ(run("print(zelk.createExternals())\n"), "true\n");
    EXPECT_EQ(commandCount(model), 0u);

    // The tree itself, named twice and with forward slashes: stored with backslashes.
    const std::string log = run("print(zelk.createExternals('b/tree.flt', 'a/tree.flt', 'b/tree.flt'))\n");
    ASSERT_TRUE(succeeded) << error;
    EXPECT_EQ(log.substr(log.size() - 5), "true\n") << log;
    ASSERT_EQ(header->getNumPrimaryChildren(), children + 2);
    auto* first = dynamic_cast<fltapi::ExternalRecord*>(header->getPrimaryChild(static_cast<int>(children)));
    auto* second = dynamic_cast<fltapi::ExternalRecord*>(header->getPrimaryChild(static_cast<int>(children) + 1));
    ASSERT_NE(first, nullptr);
    ASSERT_NE(second, nullptr);
    EXPECT_EQ(first->getFilename(), "a\\tree.flt");
    EXPECT_EQ(second->getFilename(), "b\\tree.flt");
    auto* selected =
        dynamic_cast<ExternalSelection*>(model->getSelectionSet()->getSelection(typeid(ExternalSelection)));
    ASSERT_NE(selected, nullptr);
    EXPECT_EQ(selected->getRecords().size(), 2u);
    const Command* command = lastCommand(model);
    ASSERT_NE(command, nullptr);
    EXPECT_EQ(command->getName(), "Create External Reference");
    EXPECT_EQ(command->getScriptText(), "zelk.createExternals(\"a\\\\tree.flt\", \"b\\\\tree.flt\")");
    EXPECT_EQ(command->getDescriptionText(),
              "--\n-- zelk.createExternals(filename1, filename2, ...)\n-- Creates one or more external references.\n"
              "-- filenameX: The filename for the external number X to be created.\n"
              "-- returns: true if any external reference nodes were created.\n");
    const std::vector<unsigned char> created = bytes(model);
    model->getCommandHistory().undo();
    EXPECT_FALSE(model->getSelectionSet()->hasSelection());
    model->getCommandHistory().redo();
    EXPECT_EQ(model->getSelectionSet()->getSelection(typeid(ExternalSelection))->getNumPrimitives(), 2);
    expectUndoRedoAndReplay(model, original, created, "createExternals");
}

TEST_F(CreationScriptTest, CreateExternalsRefusesAPathLongerThanTheRecordHolds)
{
    Model* model = open();
    ASSERT_NE(model, nullptr);
    const std::vector<unsigned char> original = bytes(model);
    const std::string longPath = std::string(200, 'a') + ".flt";
    const std::string log = run("print(zelk.createExternals('short.flt', '" + longPath + "'))\n");
    ASSERT_TRUE(succeeded) << error;
    EXPECT_NE(log.find("at most 199 characters: " + longPath), std::string::npos) << log;
    EXPECT_NE(log.find("false"), std::string::npos) << log;
    EXPECT_EQ(bytes(model), original);
    EXPECT_EQ(commandCount(model), 0u);
    // 199 characters fit.
    const std::string fits = run("print(zelk.createExternals('" + std::string(195, 'b') + ".flt'))\n");
    EXPECT_EQ(fits.substr(fits.size() - 5), "true\n") << fits;
}

TEST_F(CreationScriptTest, CreateExternalReferenceAsksForFilesAndChecksEachBeforeMakingAny)
{
    Model* model = open();
    ASSERT_NE(model, nullptr);
    const std::vector<unsigned char> original = bytes(model);
    ChosenFilesHooks hooks(*gui, gui->getWindowController(), gui->getScriptSession());
    HooksScope scope(hooks);
    CreateExternalTool::rememberedFolder().clear();
    auto runTool = [&](const std::vector<std::string>& chosen) {
        hooks.chosen = chosen;
        CreateExternalTool tool;
        tool.setModel(model);
        tool.recordOnNextApply = true;
        if (tool.canApply()) tool.run();
        return tool.getCreatedRecords().size();
    };
    const std::string a = dir.file("a.flt"), b = dir.file("b.flt");

    // A cancelled dialog, a file of another kind, one bad file among good ones: nothing made.
    EXPECT_EQ(runTool({}), 0u);
    EXPECT_TRUE(hooks.warnings.empty());
    EXPECT_EQ(runTool({dir.file("x.txt")}), 0u);
    EXPECT_EQ(runTool({a, dir.file("x.txt")}), 0u);
    EXPECT_EQ(hooks.warnings, (std::vector<std::string>{"Invalid OpenFlight file: " + dir.file("x.txt"),
                                                        "At least one of the OpenFlight files was invalid."}));
    EXPECT_EQ(hooks.asked.front(), "Open External File|OpenFlight (*.flt)|");
    EXPECT_EQ(bytes(model), original);
    EXPECT_EQ(commandCount(model), 0u);

    // b and a of one folder: a's node first, both selected, the folder remembered.
    hooks.warnings.clear();
    EXPECT_EQ(runTool({b, a}), 2u);
    fltapi::PrimNodeRecord* header = model->getFltFile()->getHeader();
    const int n = static_cast<int>(header->getNumPrimaryChildren());
    EXPECT_EQ(static_cast<fltapi::ExternalRecord*>(header->getPrimaryChild(n - 2))->getFilename(), a);
    EXPECT_EQ(static_cast<fltapi::ExternalRecord*>(header->getPrimaryChild(n - 1))->getFilename(), b);
    EXPECT_EQ(model->getSelectionSet()->getSelection(typeid(ExternalSelection))->getNumPrimitives(), 2);
    EXPECT_EQ(CreateExternalTool::rememberedFolder(), Util::getDirectory(a));
    ASSERT_EQ(commandCount(model), 1u);
    EXPECT_EQ(lastCommand(model)->getScriptText(),
              "zelk.createExternals(" + Util::quoteLuaString(a) + ", " + Util::quoteLuaString(b) + ")");
    // The referenced files do not exist: the nodes are made all the same.

    // With the preference off the user is told that the files are not loaded.
    Preferences::instance()->loadExternalReferences = false;
    EXPECT_EQ(runTool({a}), 1u);
    size_t told = 0;
    for (const std::string& text : hooks.infos)
        told += text.find("Unique external reference(s) won't be loaded directly") == 0 &&
                text.find("\nSeparate external references can be enabled") != std::string::npos;
    EXPECT_EQ(told, 1u);
    model->getCommandHistory().undo();
    model->getCommandHistory().undo();
    EXPECT_EQ(bytes(model), original);
}

} // namespace creationscripttest
