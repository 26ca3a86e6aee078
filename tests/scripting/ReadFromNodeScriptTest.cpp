// zelk.readColor, zelk.readMaterial, zelk.readShader, zelk.readTexture and
// zelk.readTextureMapping without a window: the value the selected vertices, edges and
// nodes agree on becomes the document's current one as one undoable step (undo and
// redo exchange it with the one before), disagreement or nothing to read warns and
// changes nothing, subfaces are not read, external references are, and no record,
// modified mark or file byte changes.
#include "DocumentScriptTest.h"

#include <app/CurrentEntries.h>

#include <tools/ColorFromNodeTool.h>
#include <tools/IndexFromNodeTool.h>

#include <framework/CommandHistory.h>

#include <fltapi/ExternalReferences.h>
#include <fltapi/PrimaryRecords.h>
#include <fltapi/VertexRecords.h>

#include <fstream>
#include <functional>

using scripttest::DocumentScriptTest;

namespace readscripttest {

fltapi::PackedColor rgba(int r, int g, int b, int a)
{
    fltapi::PackedColor c;
    c.r = static_cast<unsigned char>(r);
    c.g = static_cast<unsigned char>(g);
    c.b = static_cast<unsigned char>(b);
    c.a = static_cast<unsigned char>(a);
    return c;
}

class ReadFromNodeScriptTest : public DocumentScriptTest
{
protected:
    /// tree.flt: g1 holds o1 (f1, f2, f3), o2 (f4, f5) and o3 (the quad q1 with the
    /// subface s1); g2 holds o4 (f6) and an external reference to ext.flt, whose
    /// object xo holds the polygon xf. Every polygon has colour index 2 × 128 + 100.
    void SetUp() override
    {
        DocumentScriptTest::SetUp();
        displaytest::Builder b;
        fltapi::PrimNodeRecord* g1 = b.node(b.header, 2);
        g1->setName("g1", true);
        auto object = [&b](fltapi::PrimNodeRecord* parent, const char* name, std::vector<const char*> faces, double z) {
            fltapi::PrimNodeRecord* o = b.node(parent, 4);
            o->setName(name, true);
            for (const char* face : faces)
            {
                fltapi::FaceRecord* f = b.face(o, {{0, 0, z}, {1, 0, z}, {0, 1, z}});
                f->setName(face, true);
                f->setPrimaryColorIndex(2 * 128 + 100);
                z += 1;
            }
        };
        object(g1, "o1", {"f1", "f2", "f3"}, 0);
        object(g1, "o2", {"f4", "f5"}, 5);
        object(g1, "o3", {"q1"}, 8);
        fltapi::FaceRecord* s1 = b.face(find(b, "q1"), {{1, 1, 8}, {2, 1, 8}, {2, 2, 8}});
        s1->setName("s1", true);
        s1->setPrimaryColorIndex(7 * 128 + 1);
        fltapi::PrimNodeRecord* g2 = b.node(b.header, 2);
        g2->setName("g2", true);
        object(g2, "o4", {"f6"}, 10);
        auto* x1 = dynamic_cast<fltapi::ExternalRecord*>(b.node(g2, 63));
        ASSERT_NE(x1, nullptr);
        x1->setFilename("ext.flt");
        displaytest::Builder e;
        fltapi::PrimNodeRecord* xo = e.node(e.header, 4);
        xo->setName("xo", true);
        fltapi::FaceRecord* xf = e.face(xo, {{0, 0, 20}, {1, 0, 20}, {1, 1, 20}});
        xf->setName("xf", true);
        xf->setPrimaryColorIndex(2 * 128 + 100);
        ASSERT_TRUE(displaytest::writeCopy(*e.file, dir.file("ext.flt")));
        writeTree(b);
    }

    using DocumentScriptTest::find;
    static fltapi::PrimNodeRecord* find(displaytest::Builder& b, const std::string& name)
    {
        fltapi::SearchByNameVisitor search(name, true);
        b.header->accept(search);
        const std::set<fltapi::Record*> found = search.getFoundRecords();
        return found.empty() ? nullptr : dynamic_cast<fltapi::PrimNodeRecord*>(*found.begin());
    }
public:
    // What the cases' preparations reach.
    using DocumentScriptTest::face;
    /// The polygon xf inside the external reference.
    fltapi::FaceRecord* externalFace(Model* model)
    {
        fltapi::PrimNodeRecord* xo = find(model, "xo");
        return xo ? dynamic_cast<fltapi::FaceRecord*>(xo->getPrimaryChild(0)) : nullptr;
    }

protected:
    CurrentEntries& entries(Model* model) { return static_cast<CurrentEntries&>(model->getCurrentEntries()); }
    void packedMode(Model* model, bool on)
    {
        model->getFltFile()->getHeader()->setFlags(64, fltapi::HeaderRecord::PACKED_COLOR_MODE, on);
    }
    size_t commands(Model* model) { return model->getCommandHistory().getUndoList().size(); }
    /// The current colour index and intensity.
    std::pair<int, int> colour(Model* model)
    {
        return {entries(model).getCurrentColorIndex(), entries(model).getCurrentColorIntensity()};
    }
};

// ------------------------------------------------------------ colour

TEST_F(ReadFromNodeScriptTest, IndexModeReadsTheColourOfTheNodesPolygonsAndUndoRedoExchangeIt)
{
    Model* model = open();
    ASSERT_NE(model, nullptr);
    // One polygon of the other mode is passed over.
    face(model, "f3")->setPrimaryPackedColor(rgba(9, 9, 9, 255));
    entries(model).setCurrentColorIndex(6, false);
    entries(model).setCurrentColorIntensity(50, false);
    const std::vector<unsigned char> before = bytes(model);
    const size_t count = commands(model);

    EXPECT_EQ(run("zelk.selectByName('o1')\nprint(zelk.readColor(5))\n"), "true\n");
    EXPECT_EQ(colour(model), std::make_pair(2, 100));
    ASSERT_EQ(commands(model), count + 2) << "the selection and the read";
    const Command* command = lastCommand(model, "Read Color From Node");
    ASSERT_NE(command, nullptr);
    EXPECT_EQ(command->getScriptText(), "zelk.readColor()");
    EXPECT_EQ(command->getDescriptionText(),
              "--\n-- zelk.readColor()\n"
              "-- Reads the color from the currently selected node(s). The retrieved color will be the current color.\n"
              "-- returns: true if a color was retrieved.\n");
    EXPECT_EQ(bytes(model), before);
    EXPECT_FALSE(model->isModified());

    model->getCommandHistory().undo();
    EXPECT_EQ(colour(model), std::make_pair(6, 50));
    model->getCommandHistory().redo();
    EXPECT_EQ(colour(model), std::make_pair(2, 100));
    model->getCommandHistory().undo();
    EXPECT_EQ(colour(model), std::make_pair(6, 50));
    EXPECT_EQ(bytes(model), before);
}

TEST_F(ReadFromNodeScriptTest, PackedModeComparesAllFourBytesAndUndoRestoresThePackedColour)
{
    Model* model = open();
    ASSERT_NE(model, nullptr);
    packedMode(model, true);
    face(model, "f1")->setPrimaryPackedColor(rgba(1, 2, 3, 255));
    face(model, "f2")->setPrimaryPackedColor(rgba(1, 2, 3, 128));
    entries(model).setCurrentRgbColor(0x11223344u, false);
    const size_t count = commands(model);

    // Only the alpha differs.
    std::string log = run("zelk.selectByName({'f1', 'f2'})\nprint(zelk.readColor())\n");
    EXPECT_NE(log.find("Ambiguous or no color found."), std::string::npos) << log;
    EXPECT_NE(log.find("false"), std::string::npos) << log;
    EXPECT_EQ(entries(model).getCurrentPackedColor(), 0x11223344u);
    EXPECT_EQ(lastCommand(model, "Read Color From Node"), nullptr);

    // f3 keeps its colour index: in packed mode it is passed over.
    face(model, "f2")->setPrimaryPackedColor(rgba(1, 2, 3, 255));
    EXPECT_EQ(run("zelk.selectByName('o1')\nprint(zelk.readColor())\n"), "true\n");
    EXPECT_EQ(entries(model).getCurrentPackedColor(), 0x010203FFu);
    EXPECT_EQ(colour(model), std::make_pair(0, 127)) << "the colour index stays";
    model->getCommandHistory().undo();
    EXPECT_EQ(entries(model).getCurrentPackedColor(), 0x11223344u);
    model->getCommandHistory().redo();
    EXPECT_EQ(entries(model).getCurrentPackedColor(), 0x010203FFu);
    EXPECT_GT(commands(model), count);
}

TEST_F(ReadFromNodeScriptTest, ColourCasesThatReadOrWarn)
{
    struct Case
    {
        const char* what;
        std::function<void(ReadFromNodeScriptTest&, Model*)> prepare;
        const char* select;
        bool read;
        std::pair<int, int> colour; ///< index mode: the colour made current
    };
    const Case cases[] = {
        {"index mode, only packed polygons below the node",
         [](ReadFromNodeScriptTest& t, Model* m) {
             for (const char* f : {"f4", "f5"}) t.face(m, f)->setPrimaryPackedColor(rgba(1, 2, 3, 255));
         },
         "zelk.selectByName('o2')", false, {}},
        {"the subface's other colour is not read", [](ReadFromNodeScriptTest& t, Model* m) {
             t.face(m, "q1")->setPrimaryColorIndex(5 * 128 + 10);
         },
         "zelk.selectByName('q1')", true, {5, 10}},
        {"polygons without colour", [](ReadFromNodeScriptTest& t, Model* m) {
             for (const char* f : {"f4", "f5"}) t.face(m, f)->setPrimaryColorIndex(0xFFFFFFFFu);
         },
         "zelk.selectByName('o2')", true, {-1, 127}},
        {"a group whose external reference agrees", [](ReadFromNodeScriptTest&, Model*) {},
         "zelk.selectByName('g2')", true, {2, 100}},
        {"a group whose external reference differs", [](ReadFromNodeScriptTest& t, Model* m) {
             t.externalFace(m)->setPrimaryColorIndex(3 * 128 + 100);
         },
         "zelk.selectByName('g2')", false, {}},
        {"a polygon inside an external reference is read, not refused", [](ReadFromNodeScriptTest& t, Model* m) {
             t.externalFace(m)->setPrimaryColorIndex(3 * 128 + 90);
         },
         "zelk.selectByName('xo')", true, {3, 90}},
        {"two nodes that differ", [](ReadFromNodeScriptTest& t, Model* m) {
             t.face(m, "f4")->setPrimaryColorIndex(4 * 128 + 100);
         },
         "zelk.selectByName({'f1', 'f4'})", false, {}},
        {"the vertices of a polygon", [](ReadFromNodeScriptTest& t, Model* m) {
             for (int i = 0; i < 3; ++i) fltapi::setVertexColorIndex(t.face(m, "f1")->getVertex(i), 8 * 128 + 8);
         },
         "zelk.selectByName('f1')\nzelk.convertSelection('vertex')", true, {8, 8}},
        {"a packed vertex is passed over in index mode", [](ReadFromNodeScriptTest& t, Model* m) {
             for (int i = 0; i < 3; ++i) fltapi::setVertexColorIndex(t.face(m, "f1")->getVertex(i), 8 * 128 + 8);
             fltapi::setVertexPackedColor(t.face(m, "f1")->getVertex(1), rgba(1, 1, 1, 1));
         },
         "zelk.selectByName('f1')\nzelk.convertSelection('edge')", true, {8, 8}},
        {"vertices that differ", [](ReadFromNodeScriptTest& t, Model* m) {
             for (int i = 0; i < 3; ++i) fltapi::setVertexColorIndex(t.face(m, "f1")->getVertex(i), 8 * 128 + i);
         },
         "zelk.selectByName('f1')\nzelk.convertSelection('vertex')", false, {}},
        {"an external reference node itself is not read", [](ReadFromNodeScriptTest&, Model*) {},
         "zelk.selectByName('ext.flt')", false, {}},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.what);
        Model* model = open();
        ASSERT_NE(model, nullptr);
        c.prepare(*this, model);
        entries(model).setCurrentColorIndex(6, false);
        entries(model).setCurrentColorIntensity(50, false);
        const std::vector<unsigned char> before = bytes(model);
        const std::string log = run(std::string(c.select) + "\nprint(zelk.readColor())\n");
        EXPECT_NE(log.find(c.read ? "true" : "false"), std::string::npos) << log;
        EXPECT_EQ(log.find("Ambiguous or no color found.") == std::string::npos, c.read) << log;
        EXPECT_EQ(colour(model), c.read ? c.colour : std::make_pair(6, 50));
        EXPECT_EQ(lastCommand(model, "Read Color From Node") != nullptr, c.read);
        EXPECT_EQ(bytes(model), before);
        for (Model* m : std::vector<Model*>(gui->getModels())) delete m;
    }
}

TEST_F(ReadFromNodeScriptTest, PackedVerticesAndPolygonsReadTogether)
{
    for (const bool same : {true, false})
    {
        SCOPED_TRACE(same ? "same colour" : "different colours");
        Model* model = open();
        ASSERT_NE(model, nullptr);
        packedMode(model, true);
        entries(model).setCurrentRgbColor(0x11223344u, false);
        for (int i = 0; i < 3; ++i) fltapi::setVertexPackedColor(face(model, "f1")->getVertex(i), rgba(4, 5, 6, 7));
        face(model, "f2")->setPrimaryPackedColor(same ? rgba(4, 5, 6, 7) : rgba(4, 5, 6, 8));
        const std::string log = run("zelk.selectByName('f1')\nzelk.convertSelection('vertex')\n"
                                    "zelk.selectByName('f2', false, true)\nprint(zelk.readColor())\n");
        ASSERT_NE(model->getSelectionSet()->getSelectionForMode(VERTEX_MODE), nullptr);
        ASSERT_NE(model->getSelectionSet()->getSelectionForMode(POLYGON_MODE), nullptr);
        EXPECT_NE(log.find(same ? "true" : "false"), std::string::npos) << log;
        EXPECT_EQ(entries(model).getCurrentPackedColor(), same ? 0x04050607u : 0x11223344u);
        for (Model* m : std::vector<Model*>(gui->getModels())) delete m;
    }
}

TEST_F(ReadFromNodeScriptTest, NothingSelectedReadsNothingWithoutAWordAndABatchReadIsStillUndoable)
{
    Model* model = open();
    ASSERT_NE(model, nullptr);
    entries(model).setCurrentMaterial(1, false);
    for (const char* read : {"readColor", "readMaterial", "readShader", "readTexture", "readTextureMapping"})
    {
        EXPECT_EQ(run(std::string("zelk.selectNone()\nprint(zelk.") + read + "())\n"), "false\n") << read;
        EXPECT_EQ(run(std::string("zelk.closeAllModels()\nprint(zelk.") + read + "())\n"), "false\n") << read;
        model = open();
        ASSERT_NE(model, nullptr);
    }
    // A command-line run works on the documents it opens and closes them when it ends:
    // its document is looked at before.
    std::ofstream(dir.file("batch.lua")) << "zelk.openModel('" << tree
                                         << "')\nzelk.selectByName({'f1', 'f2'})\nzelk.readColor()\n";
    ScriptRunner* previous = ScriptRunner::getScriptRunner();
    {
        ScriptRunner batch(true);
        ScriptRunner::setScriptRunner(&batch);
        EXPECT_TRUE(batch.runScriptFile(dir.file("batch.lua"), error, {}, {}, std::string())) << error;
        Model* run = gui->getCurrentModel();
        ASSERT_NE(run, nullptr);
        EXPECT_NE(run, model);
        EXPECT_EQ(colour(run), std::make_pair(2, 100));
        EXPECT_NE(lastCommand(run, "Read Color From Node"), nullptr);
        run->getCommandHistory().undo();
        EXPECT_EQ(colour(run), std::make_pair(0, 127));
        ScriptRunner::setScriptRunner(previous);
    }
}

// ------------------------------------------------------------ material, shader, texture, texture mapping

struct IndexKind
{
    const char* function;
    const char* name;
    const char* noun;
    void (*set)(fltapi::FaceRecord* face, int index);
    int (*current)(CurrentEntries& entries);
    void (*makeCurrent)(CurrentEntries& entries, int index);
};

const IndexKind KINDS[] = {
    {"readMaterial", "Read Material From Node", "material",
     [](fltapi::FaceRecord* f, int i) { f->setMaterialIndex(i); },
     [](CurrentEntries& e) { return e.getCurrentMaterial(); },
     [](CurrentEntries& e, int i) { e.setCurrentMaterial(i, false); }},
    {"readShader", "Read Shader From Node", "shader", [](fltapi::FaceRecord* f, int i) { f->setShaderIndex(i); },
     [](CurrentEntries& e) { return e.getCurrentShader(); }, [](CurrentEntries& e, int i) { e.setCurrentShader(i); }},
    {"readTexture", "Read Texture From Node", "texture",
     [](fltapi::FaceRecord* f, int i) { f->setTextureIndex(0, i); },
     [](CurrentEntries& e) { return e.getCurrentTexture(); },
     [](CurrentEntries& e, int i) { e.setCurrentTexture(i, false); }},
    // The field alone: the mappings are not in the palette.
    {"readTextureMapping", "Read Texture Mapping From Node", "texture mapping",
     [](fltapi::FaceRecord* f, int i) { f->setField<int16_t>(64, static_cast<int16_t>(i)); },
     [](CurrentEntries& e) { return e.getCurrentTextureMapping(); },
     [](CurrentEntries& e, int i) { e.setCurrentTextureMapping(i, false); }},
};

TEST_F(ReadFromNodeScriptTest, EachIndexIsReadAndUndoRedoExchangeIt)
{
    for (const IndexKind& kind : KINDS)
    {
        SCOPED_TRACE(kind.function);
        Model* model = open();
        ASSERT_NE(model, nullptr);
        for (const char* f : {"f1", "f2"}) kind.set(face(model, f), 4);
        kind.makeCurrent(entries(model), 1);
        const std::vector<unsigned char> before = bytes(model);
        const size_t count = commands(model);

        EXPECT_EQ(run(std::string("zelk.selectByName({'f1', 'f2'})\nprint(zelk.") + kind.function + "(3))\n"),
                  "true\n");
        EXPECT_EQ(kind.current(entries(model)), 4);
        EXPECT_EQ(commands(model), count + 2) << "the selection and the read, nothing of the palettes";
        const Command* command = lastCommand(model, kind.name);
        ASSERT_NE(command, nullptr);
        const std::string line = std::string("zelk.") + kind.function + "()";
        EXPECT_EQ(command->getScriptText(), line);
        const std::string noun = kind.noun;
        EXPECT_EQ(command->getDescriptionText(), "--\n-- " + line + "\n-- Reads the " + noun +
                                                     " from the currently selected node(s). The retrieved " + noun +
                                                     " will be the current " + noun + ".\n-- returns: true if a " +
                                                     noun + " was retrieved.\n");
        EXPECT_EQ(bytes(model), before);
        EXPECT_FALSE(model->isModified());

        model->getCommandHistory().undo();
        EXPECT_EQ(kind.current(entries(model)), 1);
        model->getCommandHistory().redo();
        EXPECT_EQ(kind.current(entries(model)), 4);
        model->getCommandHistory().undo();
        EXPECT_EQ(kind.current(entries(model)), 1);
        for (Model* m : std::vector<Model*>(gui->getModels())) delete m;
    }
}

TEST_F(ReadFromNodeScriptTest, IndexCasesThatReadOrWarn)
{
    struct Case
    {
        const char* what;
        std::vector<std::pair<const char*, int>> indices;
        const char* select;
        int read; ///< -1: the warning, nothing changes
    };
    const Case cases[] = {
        {"two polygons that differ", {{"f1", 4}, {"f2", 5}}, "{'f1', 'f2'}", -1},
        {"a polygon without one gives way to the group after it", {{"f1", -1}, {"f4", 4}, {"f5", 4}},
         "{'f1', 'o2'}", 4},
        {"a polygon, then a group that disagrees", {{"f1", 4}, {"f4", 4}, {"f5", 5}}, "{'f1', 'o2'}", -1},
        {"a polygon, then a group with a polygon without one", {{"f1", 4}, {"f4", 4}, {"f5", -1}}, "{'f1', 'o2'}",
         -1},
        {"one group that disagrees", {{"f4", 4}, {"f5", 5}}, "'o2'", -1},
        {"the subface's other index is not read", {{"q1", 4}, {"s1", 9}}, "'q1'", 4},
        {"the polygons of the external reference count", {{"f6", 4}, {"xf", 5}}, "'g2'", -1},
        {"vertices are not read", {{"f1", 4}}, "'f1')\nzelk.convertSelection('vertex'", -1},
    };
    for (const IndexKind& kind : KINDS)
        for (const Case& c : cases)
        {
            SCOPED_TRACE(std::string(kind.function) + ": " + c.what);
            Model* model = open();
            ASSERT_NE(model, nullptr);
            for (const auto& index : c.indices)
                kind.set(index.first == std::string("xf") ? externalFace(model) : face(model, index.first),
                         index.second);
            kind.makeCurrent(entries(model), 1);
            const std::string log =
                run(std::string("zelk.selectByName(") + c.select + ")\nprint(zelk." + kind.function + "())\n");
            const std::string warning = std::string("Ambiguous or no ") + kind.noun + " found.";
            EXPECT_EQ(log.find(warning) == std::string::npos, c.read >= 0) << log;
            EXPECT_NE(log.find(c.read >= 0 ? "true" : "false"), std::string::npos) << log;
            EXPECT_EQ(kind.current(entries(model)), c.read >= 0 ? c.read : 1);
            EXPECT_EQ(lastCommand(model, kind.name) != nullptr, c.read >= 0);
            for (Model* m : std::vector<Model*>(gui->getModels())) delete m;
        }
}

TEST_F(ReadFromNodeScriptTest, TextureMappingsOfADatabaseOlderThan14_2ReadAsNone)
{
    Model* model = open();
    ASSERT_NE(model, nullptr);
    for (const char* f : {"f1", "f2"}) face(model, f)->setField<int16_t>(64, 2);
    fltapi::HeaderRecord* header = model->getFltFile()->getHeader();
    const int32_t revision = header->getField<int32_t>(12);
    header->setField<int32_t>(12, 1420);
    const std::string log = run("zelk.selectByName({'f1', 'f2'})\nprint(zelk.readTextureMapping())\n");
    EXPECT_NE(log.find("Ambiguous or no texture mapping found."), std::string::npos) << log;
    EXPECT_EQ(entries(model).getCurrentTextureMapping(), -1);
    header->setField<int32_t>(12, revision);
    EXPECT_EQ(run("print(zelk.readTextureMapping())\n"), "true\n");
    EXPECT_EQ(entries(model).getCurrentTextureMapping(), 2);
}

} // namespace readscripttest
