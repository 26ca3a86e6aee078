// zelk.applyColor without a window: the current colour given to the polygons below the
// selected nodes (subfaces too) and to selected vertices and edges, in colour index and
// packed colour mode; undo that gives every face and vertex exactly the colour fields
// and flags it had (faces without colour stay without), redo, replay of the recorded
// line, the display roll-up of the re-synchronised nodes, and the neutral results.
#include "DocumentScriptTest.h"

#include <app/CurrentEntries.h>

#include <tools/ColorizeTool.h>

#include <framework/CommandHistory.h>

#include <fltapi/ExternalReferences.h>
#include <fltapi/PaletteRecords.h>
#include <fltapi/PrimaryRecords.h>
#include <fltapi/VertexRecords.h>

#include <osg/Geode>
#include <osg/Geometry>
#include <osg/NodeVisitor>

#include <algorithm>
#include <cmath>

using scripttest::DocumentScriptTest;

namespace colorscripttest {

class ApplyColorScriptTest : public DocumentScriptTest
{
protected:
    /// tree.flt: g1 holds o1 with ten triangles f0 to f9 (f0 without colour, f1 packed,
    /// the others colour index 2 × 128 + 127), o2 with the quad q1 holding the subface
    /// s1, and the light point lp1.
    void SetUp() override
    {
        DocumentScriptTest::SetUp();
        displaytest::Builder b;
        fltapi::PrimNodeRecord* g1 = b.node(b.header, 2);
        g1->setName("g1", true);
        fltapi::PrimNodeRecord* o1 = b.node(g1, 4);
        o1->setName("o1", true);
        for (int i = 0; i < 10; ++i)
        {
            fltapi::FaceRecord* f = b.face(o1, {{double(i), 0, 0}, {i + 1.0, 0, 0}, {double(i), 1, 0}});
            f->setName("f" + std::to_string(i), true);
            if (i == 0) f->setPrimaryColorIndex(0xFFFFFFFFu);
            else if (i == 1) displaytest::Builder::setColour(f, 10, 20, 30, 0);
            else f->setPrimaryColorIndex(2 * 128 + 127);
        }
        fltapi::PrimNodeRecord* o2 = b.node(g1, 4);
        o2->setName("o2", true);
        fltapi::FaceRecord* q1 = b.face(o2, {{0, 0, 5}, {4, 0, 5}, {4, 4, 5}, {0, 4, 5}});
        q1->setName("q1", true);
        q1->setPrimaryColorIndex(0xFFFFFFFFu);
        b.face(q1, {{1, 1, 5}, {2, 1, 5}, {2, 2, 5}})->setName("s1", true);
        b.node(g1, 111)->setName("lp1", true);
        // An external reference to ext.flt, whose object xo holds one polygon.
        auto* x1 = dynamic_cast<fltapi::ExternalRecord*>(b.node(b.header, 63));
        ASSERT_NE(x1, nullptr);
        x1->setFilename("ext.flt");
        displaytest::Builder e;
        fltapi::PrimNodeRecord* xo = e.node(e.header, 4);
        xo->setName("xo", true);
        e.face(xo, {{0, 0, 2}, {1, 0, 2}, {1, 1, 2}});
        ASSERT_TRUE(displaytest::writeCopy(*e.file, dir.file("ext.flt")));
        writeTree(b);
    }

    /// The header's packed colour mode, the polygons' colours left as they are.
    void packedMode(Model* model, bool on)
    {
        model->getFltFile()->getHeader()->setFlags(64, fltapi::HeaderRecord::PACKED_COLOR_MODE, on);
    }
    size_t colorCommands(Model* model)
    {
        size_t n = 0;
        for (const auto& command : model->getCommandHistory().getUndoList()) n += command->getName() == "Apply Color";
        return n;
    }
    /// The geometries that OpenSceneGraph's reader colours `colour` (within 1/255) all over.
    static size_t countColour(osg::Node& node, const osg::Vec4& colour)
    {
        struct Count : osg::NodeVisitor
        {
            explicit Count(const osg::Vec4& c) : osg::NodeVisitor(TRAVERSE_ALL_CHILDREN), colour(c) {}
            void apply(osg::Geode& geode) override
            {
                for (unsigned i = 0; i < geode.getNumDrawables(); ++i)
                {
                    osg::Geometry* g = geode.getDrawable(i)->asGeometry();
                    auto* colours = g ? dynamic_cast<osg::Vec4Array*>(g->getColorArray()) : nullptr;
                    if (!colours || colours->empty()) continue;
                    bool all = true;
                    for (const osg::Vec4& c : *colours)
                        for (int k = 0; k < 3; ++k) all = all && std::fabs(c[k] - colour[k]) < 1.5f / 255.0f;
                    n += all;
                }
                traverse(geode);
            }
            osg::Vec4 colour;
            size_t n = 0;
        } count(colour);
        node.accept(count);
        return count.n;
    }
    CurrentEntries& entries(Model* model) { return static_cast<CurrentEntries&>(model->getCurrentEntries()); }
    const ColorizeCommand* lastColorize(Model* model)
    {
        return dynamic_cast<const ColorizeCommand*>(lastCommand(model, "Apply Color"));
    }
    /// The names of the nodes the last apply re-synchronised.
    std::set<std::string> resynced(Model* model)
    {
        std::set<std::string> names;
        if (const ColorizeCommand* command = lastColorize(model))
            for (const osg::ref_ptr<fltapi::Record>& record : command->getRecords()) names.insert(record->getName());
        return names;
    }
};

TEST_F(ApplyColorScriptTest, ColorIndexModeColoursEveryFaceBelowTheNodesAndUndoRestoresExactly)
{
    Model* model = open();
    ASSERT_NE(model, nullptr);
    entries(model).setCurrentColorIndex(3, false);
    entries(model).setCurrentColorIntensity(90, false);
    const std::vector<unsigned char> before = bytes(model);

    EXPECT_EQ(run("zelk.selectByName({'o1', 'o2'})\nprint(zelk.applyColor(5))\n"), "true\n");
    for (const char* name : {"f0", "f1", "f5", "q1", "s1"})
    {
        EXPECT_EQ(face(model, name)->getPrimaryColorIndex(), 3 * 128 + 90) << name;
        EXPECT_FALSE(face(model, name)->hasPackedColor()) << name;
    }
    const ColorizeCommand* command = lastColorize(model);
    ASSERT_NE(command, nullptr);
    EXPECT_EQ(command->getDescriptionText(), "--\n-- zelk.applyColor()\n"
                                             "-- Applies the current color to the currently selected nodes.\n"
                                             "-- returns: true if any color was applied.\n");
    const std::vector<unsigned char> after = bytes(model);

    // OpenSceneGraph's reader draws the polygons in the palette's colour of the index.
    {
        const std::string path = dir.file("coloured.flt");
        ASSERT_TRUE(displaytest::writeCopy(*model->getFltFile(), path));
        osg::ref_ptr<osg::Node> read = displaytest::readWithOsg(path);
        ASSERT_TRUE(read.valid());
        const fltapi::PackedColor c = model->getFltFile()->getColorPalette()->getIndexedColor(3 * 128 + 90);
        const osg::Vec4 expected(c.r / 255.0f, c.g / 255.0f, c.b / 255.0f, 1.0f);
        EXPECT_GE(countColour(*read, expected), 1u);
    }

    model->getCommandHistory().undo();
    EXPECT_FALSE(face(model, "f0")->hasColor()) << "a face without colour stays without";
    EXPECT_FALSE(face(model, "q1")->hasColor());
    EXPECT_TRUE(face(model, "f1")->hasPackedColor()) << "a packed colour stays packed";
    model->getCommandHistory().redo();
    expectUndoRedoAndReplay(model, "Apply Color", before, after, "zelk.applyColor()");
}

TEST_F(ApplyColorScriptTest, PackedModeWritesThePackedColourAndUndoRestoresFlagsAndFields)
{
    Model* model = open();
    ASSERT_NE(model, nullptr);
    packedMode(model, true);
    entries(model).setCurrentRgbColor(0x11223344u, false);
    const std::vector<unsigned char> before = bytes(model);

    EXPECT_EQ(run("zelk.selectByName('q1')\nprint(zelk.applyColor())\n"), "true\n");
    for (const char* name : {"q1", "s1"})
    {
        const fltapi::FaceRecord* f = face(model, name);
        EXPECT_TRUE(f->hasPackedColor()) << name;
        EXPECT_TRUE(f->hasColor()) << name;
        const fltapi::PackedColor c = f->getPrimaryPackedColor();
        EXPECT_EQ(std::vector<int>({c.r, c.g, c.b, c.a}), std::vector<int>({0x11, 0x22, 0x33, 0x44})) << name;
    }
    EXPECT_FALSE(face(model, "f2")->hasPackedColor()) << "not selected";
    const std::vector<unsigned char> after = bytes(model);
    model->getCommandHistory().undo();
    EXPECT_FALSE(face(model, "q1")->hasColor()) << "the face had no colour before";
    EXPECT_FALSE(face(model, "q1")->hasPackedColor());
    model->getCommandHistory().redo();
    expectUndoRedoAndReplay(model, "Apply Color", before, after, "zelk.applyColor()");
}

TEST_F(ApplyColorScriptTest, VerticesAndEdgesTakeTheColourAndSharedVerticesGetTheirOwnBack)
{
    struct Case
    {
        const char* select;
        bool packed;
    };
    const Case cases[] = {
        {"zelk.selectByName('q1')\nzelk.convertSelection('vertex')\n", false},
        {"zelk.selectByName('q1')\nzelk.convertSelection('vertex')\n", true},
        // Every side of q1 in both directions: each corner is reached four times.
        {"zelk.selectByName('q1')\nzelk.convertSelection('edge')\n", false},
        {"zelk.selectByName('q1')\nzelk.convertSelection('edge')\n", true},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(std::string(c.select) + (c.packed ? " packed" : " index"));
        Model* model = open();
        ASSERT_NE(model, nullptr);
        packedMode(model, c.packed);
        entries(model).setCurrentColorIndex(4, false);
        entries(model).setCurrentRgbColor(0x80A0C0FFu, false);
        // One corner had a packed colour of its own.
        fltapi::setVertexPackedColor(face(model, "q1")->getVertex(2), fltapi::PackedColor{255, 1, 2, 3});
        const std::vector<unsigned char> before = bytes(model);

        EXPECT_EQ(run(std::string(c.select) + "print(zelk.applyColor())\n"), "true\n");
        for (int i = 0; i < 4; ++i)
        {
            fltapi::Record* v = face(model, "q1")->getVertex(i);
            if (c.packed) EXPECT_EQ(fltapi::getVertexPackedColor(v).r, 0x80) << i;
            else EXPECT_EQ(fltapi::getVertexColorIndex(v), 4 * 128 + 127) << i;
        }
        EXPECT_FALSE(face(model, "q1")->hasColor()) << "the polygon keeps its own colour";
        const std::vector<unsigned char> after = bytes(model);
        expectUndoRedoAndReplay(model, "Apply Color", before, after, "zelk.applyColor()");
        for (Model* m : std::vector<Model*>(gui->getModels())) delete m;
    }
}

TEST_F(ApplyColorScriptTest, ManyChangedSiblingsAreReSynchronisedThroughTheirParent)
{
    Model* model = open();
    ASSERT_NE(model, nullptr);
    struct Case
    {
        const char* select;
        std::set<std::string> resynced;
    };
    const Case cases[] = {
        // 9 of 10 polygons of o1: the object instead of the polygons.
        {"zelk.selectByName({'f0', 'f1', 'f2', 'f3', 'f4', 'f5', 'f6', 'f7', 'f8'})", {"o1"}},
        // 8 of 10: the polygons themselves.
        {"zelk.selectByName({'f0', 'f1', 'f2', 'f3', 'f4', 'f5', 'f6', 'f7'})",
         {"f0", "f1", "f2", "f3", "f4", "f5", "f6", "f7"}},
        // Both objects of g1 (two of its three children): not 90%.
        {"zelk.selectByName({'o1', 'o2'})", {"o1", "o2"}},
        // Every polygon: both objects; g1 also holds the light point, so it stays.
        {"zelk.selectByName({'f0', 'f1', 'f2', 'f3', 'f4', 'f5', 'f6', 'f7', 'f8', 'f9', 'q1'})", {"o1", "o2"}},
    };
    for (const Case& c : cases)
    {
        EXPECT_EQ(run(std::string(c.select) + "\nprint(zelk.applyColor())\n"), "true\n") << c.select;
        EXPECT_EQ(resynced(model), c.resynced) << c.select;
        model->getCommandHistory().undo();
    }
}

TEST_F(ApplyColorScriptTest, ASelectedHeaderColoursEveryPolygonOutsideExternalReferences)
{
    Model* model = open();
    ASSERT_NE(model, nullptr);
    fltapi::PrimNodeRecord* xo = find(model, "xo");
    ASSERT_NE(xo, nullptr);
    auto* external = dynamic_cast<fltapi::FaceRecord*>(xo->getPrimaryChild(0));
    ASSERT_NE(external, nullptr);
    const int32_t externalColour = external->getPrimaryColorIndex();
    entries(model).setCurrentColorIndex(6, false);
    const std::string header = model->getFltFile()->getHeader()->getName();
    EXPECT_EQ(run("zelk.selectByName('" + header + "')\nprint(zelk.applyColor())\n"), "true\n");
    for (const char* name : {"f0", "f9", "q1", "s1"}) EXPECT_EQ(face(model, name)->getPrimaryColorIndex(), 6 * 128 + 127) << name;
    EXPECT_EQ(external->getPrimaryColorIndex(), externalColour);
}

TEST_F(ApplyColorScriptTest, NothingToColourGivesFalseWithoutACommand)
{
    Model* model = open();
    ASSERT_NE(model, nullptr);
    const std::vector<unsigned char> before = bytes(model);
    for (const char* select : {"zelk.selectNone()", "zelk.selectByName('lp1')"})
    {
        EXPECT_EQ(run(std::string(select) + "\nprint(zelk.applyColor())\n"), "false\n") << select;
        EXPECT_EQ(bytes(model), before) << select;
        EXPECT_EQ(colorCommands(model), 0u) << select;
    }
    // An external reference among the selected nodes: refused with a warning, nothing coloured.
    for (const char* select : {"zelk.selectByName('ext.flt')", "zelk.selectByName({'o1', 'xo'})"})
    {
        const std::string log = run(std::string(select) + "\nprint(zelk.applyColor())\n");
        EXPECT_NE(log.find("Can't modify externally referenced geometry."), std::string::npos) << log;
        EXPECT_NE(log.find("false"), std::string::npos) << log;
        EXPECT_EQ(bytes(model), before) << select;
        EXPECT_EQ(colorCommands(model), 0u) << select;
    }
}

} // namespace colorscripttest
