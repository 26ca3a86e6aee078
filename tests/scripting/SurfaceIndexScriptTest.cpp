// The surface functions that apply and remove materials, shaders, textures and
// texture mappings, without a window: every polygon below the selected nodes (subfaces
// too, external references not entered) takes the document's current index or loses
// its own; undo gives back exactly what was there (indices, the texture layers, the
// vertex records with their coordinates), redo the same records as the apply, and the
// recorded line replays to the same file. Nothing to change gives false and no command.
#include "DocumentScriptTest.h"

#include <app/CurrentEntries.h>

#include <tools/ApplyIndexTools.h>
#include <tools/DetextureTool.h>
#include <tools/RemoveIndexTools.h>

#include <framework/CommandHistory.h>

#include <fltapi/ExternalReferences.h>
#include <fltapi/PrimaryRecords.h>
#include <fltapi/TextureRecords.h>
#include <fltapi/VertexRecords.h>

#include <osg/Geode>
#include <osg/Geometry>
#include <osg/Material>
#include <osg/NodeVisitor>

#include <cmath>
#include <functional>
#include <set>

using scripttest::DocumentScriptTest;

namespace surfaceindextest {

class SurfaceIndexScriptTest : public DocumentScriptTest
{
protected:
    /// tree.flt: g1 holds o1 and the light point lp1; o1 holds f0 (vertices with
    /// normal, material 0, shader 1), f1 (vertices with normal and coordinates,
    /// texture 1, detail texture 0, mapping 0, layer 1 with texture 0 and mapping 0,
    /// material 3, and the subface s1 of material 3) and f2 (vertices with
    /// coordinates, texture 0). o2 holds q1, whose corners alternate between the
    /// kinds with and without coordinates (texture 1, material 2), and t0, a polygon
    /// with coordinates but no texture. The external reference x1 holds a polygon with
    /// texture 0 and material 1. Materials 0 to 3, textures 0 and 1, spherical
    /// mappings 0 and 1.
    void SetUp() override
    {
        DocumentScriptTest::SetUp();
        ASSERT_TRUE(displaytest::writeCheckerImage(dir.file("checker.png")));
        displaytest::Builder b;
        for (int i = 0; i < 4; ++i) b.material(i, osg::Vec3f(0.2f * i, 0.5f, 1.0f - 0.2f * i));
        b.texture(0, "checker.png");
        b.texture(1, "checker.png");
        b.mapping(0, 4);
        b.mapping(1, 4)->setSphericalCenter(osg::Vec3d(1, 1, -2));

        fltapi::PrimNodeRecord* g1 = b.node(b.header, 2);
        g1->setName("g1", true);
        fltapi::PrimNodeRecord* o1 = b.node(g1, 4);
        o1->setName("o1", true);
        fltapi::FaceRecord* f0 = b.face(o1, {{0, 0, 0}, {1, 0, 0}, {0, 1, 0}});
        f0->setName("f0", true);
        f0->setMaterialIndex(0);
        f0->setShaderIndex(1);
        fltapi::FaceRecord* f1 = b.uvFace(o1, {{2, 0, 0}, {3, 0, 0}, {3, 1, 0}, {2, 1, 0}},
                                          {{0, 0}, {1, 0}, {1, 1}, {0, 1}});
        f1->setName("f1", true);
        f1->setTextureIndex(0, 1);
        f1->setDetailTextureIndex(0);
        f1->setMaterialIndex(3);
        f1->setLayerTextureIndex(1, 0);
        f1->setLayerUvs(1, {{0.5f, 0.5f}, {2, 0.5f}, {2, 2}, {0.5f, 2}});
        f1->setTextureMappingIndex(1, 0);
        f1->setTextureMappingIndex(0, 0);
        fltapi::FaceRecord* s1 = b.face(f1, {{2.2, 0.2, 0}, {2.5, 0.2, 0}, {2.5, 0.5, 0}});
        s1->setName("s1", true);
        s1->setMaterialIndex(3);
        fltapi::FaceRecord* f2 = textureFace(b, o1, {{4, 0, 0}, {5, 0, 0}, {4, 1, 0}});
        f2->setName("f2", true);
        f2->setTextureIndex(0, 0);
        b.node(g1, 111)->setName("lp1", true);

        fltapi::PrimNodeRecord* o2 = b.node(b.header, 4);
        o2->setName("o2", true);
        fltapi::FaceRecord* q1 = b.uvFace(o2, {{0, 0, 5}, {4, 0, 5}, {4, 4, 5}, {0, 4, 5}},
                                          {{0, 0}, {1, 0}, {1, 1}, {0, 1}});
        q1->setName("q1", true);
        q1->setTextureIndex(0, 1);
        q1->setMaterialIndex(2);
        for (int i : {1, 3}) fltapi::convertToNormalVertex(q1->getVertex(i), q1->getVertexList());
        textureFace(b, o2, {{0, 0, 7}, {1, 0, 7}, {1, 1, 7}})->setName("t0", true);
        // White, so that OpenSceneGraph's reader shows the materials' own colours.
        for (fltapi::FaceRecord* f : {f0, f1, q1, static_cast<fltapi::FaceRecord*>(o2->getPrimaryChild(1))})
            displaytest::Builder::setColour(f, 255, 255, 255, 0);

        auto* x1 = dynamic_cast<fltapi::ExternalRecord*>(b.node(b.header, 63));
        ASSERT_NE(x1, nullptr);
        x1->setFilename("ext.flt");
        displaytest::Builder e;
        e.texture(0, "checker.png");
        e.material(1, osg::Vec3f(1, 0, 0));
        fltapi::PrimNodeRecord* xo = e.node(e.header, 4);
        xo->setName("xo", true);
        fltapi::FaceRecord* xf = textureFace(e, xo, {{0, 0, 2}, {1, 0, 2}, {1, 1, 2}});
        xf->setTextureIndex(0, 0);
        xf->setMaterialIndex(1);
        ASSERT_TRUE(displaytest::writeCopy(*e.file, dir.file("ext.flt")));
        writeTree(b);
    }

    /// A face through `corners` of vertices with colour and texture coordinates.
    static fltapi::FaceRecord* textureFace(displaytest::Builder& b, fltapi::PrimNodeRecord* parent,
                                           const std::vector<osg::Vec3d>& corners)
    {
        auto* f = b.add<fltapi::FaceRecord>(parent, 5);
        auto* list = b.add<fltapi::VertexListRecord>(f, 72);
        for (size_t k = 0; k < corners.size(); ++k)
        {
            osg::ref_ptr<fltapi::Record> v = b.file->createRecord(71);
            fltapi::setVertexCoordinates(v.get(), corners[k]);
            fltapi::setVertexColorIndex(v.get(), 5 * 128 + 100);
            static_cast<fltapi::TextureVertexRecord*>(v.get())->setUv(osg::Vec2f(0.25f * k, 0.5f));
            list->addVertex(v.get());
        }
        return f;
    }

    CurrentEntries& entries(Model* model) { return static_cast<CurrentEntries&>(model->getCurrentEntries()); }
    size_t commands(Model* model, const std::string& name)
    {
        size_t n = 0;
        for (const auto& command : model->getCommandHistory().getUndoList()) n += command->getName() == name;
        return n;
    }
    std::vector<fltapi::Record*> vertices(Model* model, const std::string& name)
    {
        std::vector<fltapi::Record*> list;
        fltapi::FaceRecord* f = face(model, name);
        for (int32_t i = 0; f && i < f->getNumVertices(); ++i) list.push_back(f->getVertex(i));
        return list;
    }
    std::vector<int> opcodes(Model* model, const std::string& name)
    {
        std::vector<int> list;
        for (fltapi::Record* v : vertices(model, name)) list.push_back(v->getOpcode());
        return list;
    }
    fltapi::FaceRecord* externalFace(Model* model)
    {
        fltapi::PrimNodeRecord* xo = find(model, "xo");
        return xo ? dynamic_cast<fltapi::FaceRecord*>(xo->getPrimaryChild(0)) : nullptr;
    }

    /// How OpenSceneGraph's reader draws the file: per drawable, its corners, whether
    /// it is textured and the diffuse colour of its material (alpha 0 without one).
    struct Drawn
    {
        std::vector<osg::Vec3> corners;
        bool textured = false;
        osg::Vec4 diffuse;
    };
    std::vector<Drawn> drawnOf(Model* model)
    {
        // A name of its own each time: the reader keeps what it read.
        const std::string path = dir.file("look" + std::to_string(++looks) + ".flt");
        EXPECT_TRUE(displaytest::writeCopy(*model->getFltFile(), path));
        osg::ref_ptr<osg::Node> read = displaytest::readWithOsg(path);
        EXPECT_TRUE(read.valid());
        struct Walk : osg::NodeVisitor
        {
            Walk() : osg::NodeVisitor(TRAVERSE_ALL_CHILDREN) {}
            void apply(osg::Geode& geode) override
            {
                for (unsigned i = 0; i < geode.getNumDrawables(); ++i)
                {
                    osg::Geometry* geometry = geode.getDrawable(i)->asGeometry();
                    const auto* points =
                        geometry ? dynamic_cast<const osg::Vec3Array*>(geometry->getVertexArray()) : nullptr;
                    if (!points) continue;
                    Drawn d;
                    d.corners.assign(points->begin(), points->end());
                    for (const osg::StateSet* set : {geode.getStateSet(), geometry->getStateSet()})
                    {
                        if (!set) continue;
                        d.textured = d.textured || set->getTextureAttribute(0, osg::StateAttribute::TEXTURE);
                        const osg::StateAttribute* material = set->getAttribute(osg::StateAttribute::MATERIAL);
                        if (const auto* m = dynamic_cast<const osg::Material*>(material))
                            d.diffuse = m->getDiffuse(osg::Material::FRONT);
                    }
                    drawn.push_back(d);
                }
                traverse(geode);
            }
            std::vector<Drawn> drawn;
        } walk;
        if (read.valid()) read->accept(walk);
        return walk.drawn;
    }
    int looks = 0;
    /// Every face at any depth below `node`, in the file's order.
    static void facesBelow(fltapi::PrimNodeRecord& node, std::vector<fltapi::FaceRecord*>& out)
    {
        for (unsigned i = 0; i < node.getNumPrimaryChildren(); ++i)
        {
            fltapi::PrimNodeRecord* child = node.getPrimaryChild(static_cast<int>(i));
            if (auto* face = dynamic_cast<fltapi::FaceRecord*>(child)) out.push_back(face);
            if (child) facesBelow(*child, out);
        }
    }
    /// The file when the record library maps each face below "o" of a fresh opening
    /// itself, its vertex records made, with mapping `mapping` in the first layer.
    std::vector<unsigned char> mappedByRecordLibrary(int mapping)
    {
        Model* other = open();
        EXPECT_NE(other, nullptr);
        if (!other) return {};
        std::vector<fltapi::FaceRecord*> faces;
        facesBelow(*find(other, "o"), faces);
        for (fltapi::FaceRecord* face : faces)
        {
            face->getVertexList()->ensureVertices();
            face->setTextureMappingIndex(0, mapping);
            face->applyTextureMapping(8);
        }
        return bytes(other);
    }
    /// The drawable that draws the corner `p`.
    static Drawn at(const std::vector<Drawn>& drawn, const osg::Vec3& p)
    {
        for (const Drawn& d : drawn)
            for (const osg::Vec3& c : d.corners)
                if ((c - p).length() < 1e-4f) return d;
        ADD_FAILURE() << "nothing drawn at " << p.x() << " " << p.y() << " " << p.z();
        return Drawn();
    }
};

TEST_F(SurfaceIndexScriptTest, ApplyGivesEveryPolygonBelowTheNodesTheCurrentIndexAndUndoGivesTheOldBack)
{
    struct Case
    {
        const char* function;
        const char* name;
        std::function<void(CurrentEntries&)> setCurrent;
        std::function<int(const fltapi::FaceRecord&)> field;
        int value;
        const char* help;
    };
    const Case cases[] = {
        {"applyMaterial", "Apply Material", [](CurrentEntries& c) { c.setCurrentMaterial(2, false); },
         [](const fltapi::FaceRecord& f) { return f.getMaterialIndex(); }, 2,
         "-- Applies the current material to the currently selected nodes.\n"
         "-- returns: true if any material was applied.\n"},
        {"applyShader", "Apply Shader", [](CurrentEntries& c) { c.setCurrentShader(4); },
         [](const fltapi::FaceRecord& f) { return f.getShaderIndex(); }, 4,
         "-- Applies the current shader to the currently selected nodes.\n"
         "-- returns: true if any shader was applied.\n"},
        {"applyTexture", "Apply Texture", [](CurrentEntries& c) { c.setCurrentTexture(1, false); },
         [](const fltapi::FaceRecord& f) { return f.getTextureIndex(0); }, 1,
         "-- Applies the current texture to the currently selected nodes.\n"
         "-- returns: true if any texture was applied.\n"},
        // With no current texture the polygons lose theirs.
        {"applyTexture", "Apply Texture", [](CurrentEntries& c) { c.setCurrentTexture(-1, false); },
         [](const fltapi::FaceRecord& f) { return f.getTextureIndex(0); }, -1,
         "-- Applies the current texture to the currently selected nodes.\n"
         "-- returns: true if any texture was applied.\n"},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(std::string(c.function) + " " + std::to_string(c.value));
        Model* model = open();
        ASSERT_NE(model, nullptr);
        c.setCurrent(entries(model));
        const int q1Before = c.field(*face(model, "q1"));
        const int externalBefore = c.field(*externalFace(model));
        const std::vector<fltapi::FaceRecord::TextureLayer> layers = face(model, "f1")->getTextureLayers();
        const std::vector<unsigned char> before = bytes(model);

        // Arguments are not looked at.
        EXPECT_EQ(run(std::string("zelk.selectByName('o1')\nprint(zelk.") + c.function + "(7))\n"), "true\n");
        for (const char* name : {"f0", "f1", "s1", "f2"}) EXPECT_EQ(c.field(*face(model, name)), c.value) << name;
        EXPECT_EQ(c.field(*face(model, "q1")), q1Before) << "not selected";
        EXPECT_EQ(c.field(*externalFace(model)), externalBefore) << "inside an external reference";
        // Only the one field: layer 1 and the mapping of layer 0 stay.
        EXPECT_EQ(face(model, "f1")->getTextureMappingIndex(0), 0);
        const std::vector<fltapi::FaceRecord::TextureLayer> layersAfter = face(model, "f1")->getTextureLayers();
        ASSERT_EQ(layersAfter.size(), layers.size());
        EXPECT_EQ(layersAfter[0].texture, layers[0].texture);
        EXPECT_EQ(layersAfter[0].uvs, layers[0].uvs);

        const Command* command = lastCommand(model, c.name);
        ASSERT_NE(command, nullptr);
        EXPECT_EQ(command->getDescriptionText(),
                  std::string("--\n-- zelk.") + c.function + "()\n" + c.help);
        // All three polygons of o1 changed: the object is built again, not each polygon.
        const auto& records = static_cast<const SurfaceCommand*>(command)->getRecords();
        EXPECT_EQ(records.size(), 1u);
        EXPECT_EQ(records.begin()->get(), find(model, "o1"));
        const std::vector<unsigned char> after = bytes(model);
        expectUndoRedoAndReplay(model, c.name, before, after, std::string("zelk.") + c.function + "()");
        for (Model* m : std::vector<Model*>(gui->getModels())) delete m;
    }
}

TEST_F(SurfaceIndexScriptTest, TheAppliedTextureAndMaterialAreWhatOpenSceneGraphDraws)
{
    Model* model = open();
    ASSERT_NE(model, nullptr);
    const osg::Vec3 f0(0, 1, 0), t0(1, 1, 7), f1(3, 1, 0), q1(4, 4, 5);
    const std::vector<Drawn> before = drawnOf(model);
    EXPECT_FALSE(at(before, f0).textured);
    EXPECT_FALSE(at(before, t0).textured);
    EXPECT_TRUE(at(before, f1).textured);
    const osg::Vec4 material3 = at(before, f1).diffuse;
    EXPECT_NE(at(before, f0).diffuse, material3);

    entries(model).setCurrentTexture(0, false);
    entries(model).setCurrentMaterial(3, false);
    EXPECT_EQ(run("zelk.selectByName({'f0', 't0'})\nprint(zelk.applyTexture(), zelk.applyMaterial())\n"),
              "true true\n");
    const std::vector<Drawn> applied = drawnOf(model);
    for (const osg::Vec3& p : {f0, t0})
    {
        EXPECT_TRUE(at(applied, p).textured);
        EXPECT_EQ(at(applied, p).diffuse, material3);
    }

    EXPECT_EQ(run("zelk.selectByName({'f0', 't0', 'f1', 'q1'})\nprint(zelk.removeTexture(), zelk.removeMaterial())\n"),
              "true true\n");
    const std::vector<Drawn> removed = drawnOf(model);
    for (const osg::Vec3& p : {f0, t0, f1, q1})
    {
        EXPECT_FALSE(at(removed, p).textured);
        EXPECT_NE(at(removed, p).diffuse, material3);
    }
}

TEST_F(SurfaceIndexScriptTest, ApplyTextureMappingComputesTheCoordinatesAndUndoPutsTheOldOnesBack)
{
    Model* model = open();
    ASSERT_NE(model, nullptr);
    entries(model).setCurrentTextureMapping(1, false);
    const std::vector<fltapi::Record*> f0Vertices = vertices(model, "f0");
    // Layer 1 of f1 as mapping 0 gives it, then moved by hand.
    const std::vector<osg::Vec2f> layer1 = face(model, "f1")->getLayerUvs(1);
    face(model, "f1")->setLayerUvs(1, std::vector<osg::Vec2f>(layer1.size(), osg::Vec2f(9, 9)));
    const std::vector<unsigned char> before = bytes(model);

    EXPECT_EQ(run("zelk.selectByName({'f0', 'f1'})\nprint(zelk.applyTextureMapping())\n"), "true\n");
    for (const char* name : {"f0", "f1", "s1"}) EXPECT_EQ(face(model, name)->getTextureMappingIndex(0), 1) << name;
    // f0's corners now carry the coordinates mapping 1 gives them.
    EXPECT_EQ(opcodes(model, "f0"), std::vector<int>({70, 70, 70}));
    std::vector<osg::Vec2f> expected;
    ASSERT_TRUE(model->getFltFile()->findTextureMappingPalette(1)->calculateUvs(
        face(model, "f0")->getAllVertexCoordinates(), expected));
    for (size_t i = 0; i < expected.size(); ++i)
        EXPECT_EQ(static_cast<fltapi::NormalTextureVertexRecord*>(vertices(model, "f0")[i])->getUv(), expected[i]) << i;
    // Layer 1 of f1 keeps mapping 0 and is computed again from it.
    EXPECT_EQ(face(model, "f1")->getLayerUvs(1), layer1);
    const std::vector<fltapi::Record*> f0Mapped = vertices(model, "f0");
    const std::vector<unsigned char> after = bytes(model);

    model->getCommandHistory().undo();
    EXPECT_EQ(vertices(model, "f0"), f0Vertices) << "the records without coordinates come back";
    model->getCommandHistory().redo();
    EXPECT_EQ(vertices(model, "f0"), f0Mapped) << "redo puts the same records back";
    const Command* command = lastCommand(model, "Apply Texture Mapping");
    ASSERT_NE(command, nullptr);
    EXPECT_EQ(command->getDescriptionText(), "--\n-- zelk.applyTextureMapping()\n"
                                             "-- Applies the current texture mapping to the currently selected nodes.\n"
                                             "-- returns: true if any texture mapping was applied.\n");
    expectUndoRedoAndReplay(model, "Apply Texture Mapping", before, after, "zelk.applyTextureMapping()");
}

TEST_F(SurfaceIndexScriptTest, MappingVerticesLeftInTheStoreGivesWhatMappingTheirRecordsGives)
{
    // f1 (vertices with normal and coordinates, a mapped layer 1) and f2 (vertices with
    // coordinates) keep the vertices read from the file in the store; q1 mixes in kinds
    // without coordinates, which become records as before. Once as read, once with
    // every list's records made first: the same files after the apply, undo and redo.
    std::vector<unsigned char> mapped[2];
    for (const bool madeFirst : {false, true})
    {
        SCOPED_TRACE(madeFirst ? "records made first" : "as read");
        Model* model = open();
        ASSERT_NE(model, nullptr);
        entries(model).setCurrentTextureMapping(1, false);
        fltapi::VertexListRecord* f1 = face(model, "f1")->getVertexList();
        fltapi::VertexListRecord* f2 = face(model, "f2")->getVertexList();
        ASSERT_TRUE(f1 && f2 && f1->isDeferred() && f2->isDeferred());
        if (madeFirst)
            for (const char* name : {"f1", "f2", "q1"}) face(model, name)->getVertexList()->ensureVertices();
        const std::vector<unsigned char> before = bytes(model);

        EXPECT_EQ(run("zelk.selectByName({'f1', 'f2', 'q1'})\nprint(zelk.applyTextureMapping())\n"), "true\n");
        EXPECT_EQ(f1->isDeferred(), !madeFirst) << "no vertex records made";
        EXPECT_EQ(f2->isDeferred(), !madeFirst);
        EXPECT_EQ(opcodes(model, "q1"), std::vector<int>({70, 70, 70, 70}));
        mapped[madeFirst] = bytes(model);
        EXPECT_NE(mapped[madeFirst], before);
        model->getCommandHistory().undo();
        EXPECT_EQ(bytes(model), before);
        EXPECT_EQ(f1->isDeferred(), !madeFirst);
        model->getCommandHistory().redo();
        EXPECT_EQ(bytes(model), mapped[madeFirst]);

        // Records made after the apply take the coordinates of the undo and redo in place.
        f1->ensureVertices();
        model->getCommandHistory().undo();
        EXPECT_EQ(bytes(model), before);
        model->getCommandHistory().redo();
        EXPECT_EQ(bytes(model), mapped[madeFirst]);
    }
    EXPECT_EQ(mapped[0], mapped[1]);
}

TEST_F(SurfaceIndexScriptTest, MappingStoredVerticesSharedBetweenPolygonsUndoesToTheSameBytes)
{
    // a and b share two corners: the palette holds them once, so b's list names stored
    // vertices that do not follow one another (a's run back to back).
    displaytest::Builder b;
    b.mapping(0, 4);
    fltapi::PrimNodeRecord* o = b.node(b.header, 4);
    fltapi::FaceRecord* a = textureFace(b, o, {{0, 0, 0}, {1, 0, 0}, {1, 1, 0}});
    a->setName("a", true);
    fltapi::FaceRecord* shared = b.add<fltapi::FaceRecord>(o, 5);
    shared->setName("b", true);
    auto* list = b.add<fltapi::VertexListRecord>(shared, 72);
    list->addVertex(a->getVertex(2));
    list->addVertex(a->getVertex(1));
    osg::ref_ptr<fltapi::Record> own = b.file->createRecord(71);
    fltapi::setVertexCoordinates(own.get(), osg::Vec3d(2, 1, 0));
    list->addVertex(own.get());
    writeTree(b);

    Model* model = open();
    ASSERT_NE(model, nullptr);
    entries(model).setCurrentTextureMapping(0, false);
    fltapi::VertexListRecord* read = face(model, "b")->getVertexList();
    ASSERT_TRUE(read && read->isDeferred());
    ASSERT_GT(read->getVertexOffset(0), read->getVertexOffset(1)) << "b's vertices out of order in the palette";
    const std::vector<unsigned char> before = bytes(model);
    EXPECT_EQ(run("zelk.selectByName({'a', 'b'})\nprint(zelk.applyTextureMapping())\n"), "true\n");
    EXPECT_TRUE(read->isDeferred()) << "no vertex records made";
    const std::vector<unsigned char> mapped = bytes(model);
    EXPECT_NE(mapped, before);
    for (const bool madeSince : {false, true})
    {
        SCOPED_TRACE(madeSince ? "records made since" : "left in the store");
        if (madeSince) read->ensureVertices();
        model->getCommandHistory().undo();
        EXPECT_EQ(bytes(model), before);
        model->getCommandHistory().redo();
        EXPECT_EQ(bytes(model), mapped);
    }
}

TEST_F(SurfaceIndexScriptTest, MappingFacesInFileOrderUndoesEachOfThemToTheSameBytes)
{
    // Five faces whose stored vertices follow one another in the palette, met in that
    // order: undo and redo keep them as one stretch of lists. Any one of them (or none)
    // makes its records after the apply; every face is put back all the same, and a
    // redo after an undo gives the bytes of the apply again.
    displaytest::Builder b;
    b.mapping(0, 4);
    fltapi::PrimNodeRecord* o = b.node(b.header, 4);
    o->setName("o", true);
    const int faces = 5;
    for (int k = 0; k < faces; ++k)
        textureFace(b, o, {{2.0 * k, 0, 0}, {2.0 * k + 1, 0, 0}, {2.0 * k + 1, 1, 0}, {2.0 * k, 1, 0}})
            ->setName("f" + std::to_string(k), true);
    writeTree(b);

    for (const int madeSince : {-1, 0, 2, faces - 1})
    {
        SCOPED_TRACE("records made since by face " + std::to_string(madeSince));
        Model* model = open();
        ASSERT_NE(model, nullptr);
        entries(model).setCurrentTextureMapping(0, false);
        const std::vector<unsigned char> before = bytes(model);
        EXPECT_EQ(run("zelk.selectByName({'o'})\nprint(zelk.applyTextureMapping())\n"), "true\n");
        const std::vector<unsigned char> mapped = bytes(model);
        EXPECT_NE(mapped, before);
        for (int k = 0; k < faces; ++k)
            EXPECT_TRUE(face(model, "f" + std::to_string(k))->getVertexList()->isDeferred()) << "no records made";
        if (madeSince >= 0) face(model, "f" + std::to_string(madeSince))->getVertexList()->ensureVertices();
        for (int round = 0; round < 2; ++round)
        {
            model->getCommandHistory().undo();
            EXPECT_EQ(bytes(model), before);
            model->getCommandHistory().redo();
            EXPECT_EQ(bytes(model), mapped);
        }
    }
}

TEST_F(SurfaceIndexScriptTest, MappingStoredFacesGivesWhatTheRecordLibrarysMappingGives)
{
    // Faces whose stored vertices take their coordinates in one pass of the tool
    // (kinds 70 and 71, one vertex on the sphere's centre, where no coordinate can be
    // computed) against each face mapped by the record library with its records made:
    // the same file; a second apply over the first changes nothing, and undo and redo
    // give their bytes.
    displaytest::Builder b;
    b.mapping(0, 1);
    b.mapping(1, 4);
    fltapi::PrimNodeRecord* o = b.node(b.header, 4);
    o->setName("o", true);
    textureFace(b, o, {{0, 0, 0}, {1, 0, 0}, {1, 1, 0}, {0, 1, 0}});
    b.uvFace(o, {{2, 0, 1}, {3, 0, 1}, {3, 1, 2}}, {{0, 0}, {1, 0}, {1, 1}});
    textureFace(b, o, {{4, 0, 0}, {5, 2, 0}, {4, 1, 3}});
    writeTree(b);

    for (const int mapping : {0, 1})
    {
        SCOPED_TRACE("mapping " + std::to_string(mapping));
        Model* model = open();
        ASSERT_NE(model, nullptr);
        entries(model).setCurrentTextureMapping(mapping, false);
        const std::vector<unsigned char> before = bytes(model);
        EXPECT_EQ(run("zelk.selectByName({'o'})\nprint(zelk.applyTextureMapping())\n"), "true\n");
        const std::vector<unsigned char> mapped = bytes(model);
        EXPECT_NE(mapped, before);
        EXPECT_TRUE(dynamic_cast<fltapi::FaceRecord*>(find(model, "o")->getPrimaryChild(0))->getVertexList()->isDeferred());
        // Again: each face's list was relinked once.
        EXPECT_EQ(run("print(zelk.applyTextureMapping())\n"), "true\n");
        EXPECT_EQ(bytes(model), mapped);
        model->getCommandHistory().undo();
        model->getCommandHistory().undo();
        EXPECT_EQ(bytes(model), before);
        model->getCommandHistory().redo();
        EXPECT_EQ(bytes(model), mapped);

        EXPECT_EQ(mappedByRecordLibrary(mapping), mapped);
    }
}

TEST_F(SurfaceIndexScriptTest, MappingALargeSelectionSizedOnThreadsGivesWhatTheRecordLibrarysMappingGives)
{
    // Enough selected polygons for the edit store to be sized on several threads: quads
    // of kinds 71 and 70, some without coordinates, one of ten corners and one with a
    // subface, under a put and a spherical mapping. The tool's apply, undo and redo
    // against each face mapped by the record library with its records made.
    displaytest::Builder b;
    b.mapping(0, 1);
    b.mapping(1, 4);
    fltapi::PrimNodeRecord* o = b.node(b.header, 4);
    o->setName("o", true);
    const int count = 4500;
    for (int k = 0; k < count; ++k)
    {
        const double x = 2.0 * (k % 100), y = 2.0 * (k / 100);
        const std::vector<osg::Vec3d> quad = {{x, y, 0}, {x + 1, y, 0.5}, {x + 1, y + 1, 1}, {x, y + 1, 0}};
        if (k == 1200)
        {
            std::vector<osg::Vec3d> ten;
            for (int c = 0; c < 10; ++c)
                ten.emplace_back(x + std::cos(0.6 * c), y + std::sin(0.6 * c), 0.1 * c);
            textureFace(b, o, ten);
        }
        else if (k == 2500)
            b.face(textureFace(b, o, quad), {{x + 0.2, y + 0.2, 0.1}, {x + 0.5, y + 0.2, 0.1}, {x + 0.5, y + 0.5, 0.1}});
        else if (k % 7 == 3)
            b.face(o, quad);
        else if (k % 5 == 0)
            b.uvFace(o, quad, {{0, 0}, {1, 0}, {1, 1}, {0, 1}});
        else
            textureFace(b, o, quad);
    }
    writeTree(b);

    for (const int mapping : {0, 1})
    {
        SCOPED_TRACE("mapping " + std::to_string(mapping));
        Model* model = open();
        ASSERT_NE(model, nullptr);
        entries(model).setCurrentTextureMapping(mapping, false);
        const std::vector<unsigned char> before = bytes(model);
        std::vector<fltapi::FaceRecord*> faces;
        facesBelow(*find(model, "o"), faces);
        ASSERT_EQ(faces.size(), static_cast<size_t>(count + 1));
        // The subface is mapped through its face, which alone is selected.
        EXPECT_EQ(run("zelk.selectAll('POLYGON')\nprint(zelk.getTotalNumSelectedPrimitives())\n"),
                  std::to_string(count) + "\n");
        EXPECT_EQ(run("print(zelk.applyTextureMapping())\n"), "true\n");
        const std::vector<unsigned char> mapped = bytes(model);
        EXPECT_NE(mapped, before);
        EXPECT_TRUE(faces[1]->getVertexList()->isDeferred()) << "no vertex records made";
        model->getCommandHistory().undo();
        EXPECT_EQ(bytes(model), before);
        model->getCommandHistory().redo();
        EXPECT_EQ(bytes(model), mapped);

        EXPECT_EQ(mappedByRecordLibrary(mapping), mapped);
    }
}

TEST_F(SurfaceIndexScriptTest, MappingALargeSelectionOfFacesOnThreadsGivesWhatTheWalkFaceByFaceGives)
{
    // Enough selected polygons, each a face whose one child is its list, for the faces
    // to be mapped in stretches on several threads: kinds 71 and 70, triangles among
    // quads, and lists that name vertices another face's list names first (out of the
    // palette's order). Selected as polygons (the stretches on threads) and through
    // their object (the walk face by face), under a put and a spherical mapping: the
    // same file after the apply, after a second apply, and after undo and redo, with
    // records made since by faces at the stretches' ends or not; and what the record
    // library's own mapping of each face gives.
    displaytest::Builder b;
    b.mapping(0, 1);
    b.mapping(1, 4);
    fltapi::PrimNodeRecord* o = b.node(b.header, 4);
    o->setName("o", true);
    const int count = 4500;
    fltapi::FaceRecord* last = nullptr;
    for (int k = 0; k < count; ++k)
    {
        const double x = 2.0 * (k % 100), y = 2.0 * (k / 100);
        std::vector<osg::Vec3d> corners = {{x, y, 0}, {x + 1, y, 0.5}, {x + 1, y + 1, 1}, {x, y + 1, 0}};
        if (k % 11 == 4) corners.pop_back();
        if (k % 13 == 6 && last)
        {
            // Two corners of the face before, taken in the other order, and one of its own.
            auto* f = b.add<fltapi::FaceRecord>(o, 5);
            auto* list = b.add<fltapi::VertexListRecord>(f, 72);
            list->addVertex(last->getVertex(2));
            list->addVertex(last->getVertex(1));
            osg::ref_ptr<fltapi::Record> own = b.file->createRecord(71);
            fltapi::setVertexCoordinates(own.get(), osg::Vec3d(x, y + 1, 2));
            list->addVertex(own.get());
            last = f;
        }
        else if (k % 5 == 0)
            last = b.uvFace(o, corners, {{0, 0}, {1, 0}, {1, 1}, {0, 1}});
        else
            last = textureFace(b, o, corners);
    }
    writeTree(b);

    for (const int mapping : {0, 1})
    {
        SCOPED_TRACE("mapping " + std::to_string(mapping));
        std::vector<unsigned char> files[2][2];
        for (const bool polygons : {true, false})
            for (const bool madeSince : {false, true})
            {
                SCOPED_TRACE(std::string(polygons ? "polygons" : "object") + (madeSince ? ", records made" : ""));
                Model* model = open();
                ASSERT_NE(model, nullptr);
                entries(model).setCurrentTextureMapping(mapping, false);
                const std::vector<unsigned char> before = bytes(model);
                std::vector<fltapi::FaceRecord*> faces;
                facesBelow(*find(model, "o"), faces);
                ASSERT_EQ(faces.size(), static_cast<size_t>(count));
                EXPECT_EQ(run(polygons ? "zelk.selectAll('POLYGON')\n" : "zelk.selectByName({'o'})\n"), "");
                EXPECT_EQ(run("print(zelk.applyTextureMapping())\n"), "true\n");
                const std::vector<unsigned char> mapped = bytes(model);
                EXPECT_NE(mapped, before);
                EXPECT_TRUE(faces[1]->getVertexList()->isDeferred()) << "no vertex records made";
                if (madeSince)
                    for (const size_t k : {size_t(0), size_t(281), size_t(282), size_t(count - 1)})
                        faces[k]->getVertexList()->ensureVertices();
                EXPECT_EQ(run("print(zelk.applyTextureMapping())\n"), "true\n");
                EXPECT_EQ(bytes(model), mapped);
                model->getCommandHistory().undo();
                EXPECT_EQ(bytes(model), mapped);
                model->getCommandHistory().undo();
                EXPECT_EQ(bytes(model), before);
                model->getCommandHistory().redo();
                EXPECT_EQ(bytes(model), mapped);
                model->getCommandHistory().undo();
                EXPECT_EQ(bytes(model), before);
                files[polygons][madeSince] = mapped;
            }
        EXPECT_EQ(files[1][0], files[0][0]);
        EXPECT_EQ(files[1][1], files[0][1]);
        EXPECT_EQ(mappedByRecordLibrary(mapping), files[1][0]);
    }
}

TEST_F(SurfaceIndexScriptTest, RemoveClearsOnlyTheIndicesThatAreSet)
{
    struct Case
    {
        const char* function;
        const char* name;
        std::function<int(const fltapi::FaceRecord&)> field;
        size_t cleared;
        const char* help;
    };
    const Case cases[] = {
        {"removeMaterial", "Remove Material", [](const fltapi::FaceRecord& f) { return f.getMaterialIndex(); }, 3,
         "-- Removes all material indices from the currently selected nodes.\n"
         "-- returns: true if any material was removed.\n"},
        {"removeShader", "Remove Shader", [](const fltapi::FaceRecord& f) { return f.getShaderIndex(); }, 1,
         "-- Removes all shader indices from the currently selected nodes.\n"
         "-- returns: true if any shader was removed.\n"},
        {"removeTextureMapping", "Remove TextureMapping",
         [](const fltapi::FaceRecord& f) { return f.getTextureMappingIndex(0); }, 1,
         "-- Removes all texture mapping indices from the currently selected nodes.\n"
         "-- returns: true if any texture mapping was removed.\n"},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.function);
        Model* model = open();
        ASSERT_NE(model, nullptr);
        const int q1Before = c.field(*face(model, "q1"));
        const std::vector<fltapi::Record*> f1Vertices = vertices(model, "f1");
        const std::vector<unsigned char> before = bytes(model);

        EXPECT_EQ(run(std::string("zelk.selectByName('g1')\nprint(zelk.") + c.function + "())\n"), "true\n");
        for (const char* name : {"f0", "f1", "s1", "f2"}) EXPECT_EQ(c.field(*face(model, name)), -1) << name;
        EXPECT_EQ(c.field(*face(model, "q1")), q1Before);
        // Layer 0 keeps the coordinates its mapping gave it.
        EXPECT_EQ(vertices(model, "f1"), f1Vertices);
        const auto* command = dynamic_cast<const FaceIndexCommand*>(lastCommand(model, c.name));
        ASSERT_NE(command, nullptr);
        EXPECT_EQ(command->getOldIndices().size(), c.cleared) << "the polygons without one are not kept";
        EXPECT_EQ(command->getDescriptionText(), std::string("--\n-- zelk.") + c.function + "()\n" + c.help);
        // The selected group is built again itself.
        ASSERT_EQ(command->getRecords().size(), 1u);
        EXPECT_EQ(command->getRecords().begin()->get(), find(model, "g1"));
        const std::vector<unsigned char> after = bytes(model);

        // A second run finds nothing to remove.
        const size_t made = commands(model, c.name);
        EXPECT_EQ(run(std::string("print(zelk.") + c.function + "())\n"), "false\n");
        EXPECT_EQ(commands(model, c.name), made);
        EXPECT_EQ(bytes(model), after);
        expectUndoRedoAndReplay(model, c.name, before, after, std::string("zelk.") + c.function + "()");
        for (Model* m : std::vector<Model*>(gui->getModels())) delete m;
    }
}

TEST_F(SurfaceIndexScriptTest, ADatabaseOlderThanTheMappingFieldHasNoMappingToRemove)
{
    Model* model = open();
    ASSERT_NE(model, nullptr);
    model->getFltFile()->getHeader()->setField<int32_t>(12, 1420);
    const std::vector<unsigned char> before = bytes(model);
    EXPECT_EQ(run("zelk.selectByName('g1')\nprint(zelk.removeTextureMapping())\n"), "false\n");
    EXPECT_EQ(bytes(model), before);
    EXPECT_EQ(commands(model, "Remove TextureMapping"), 0u);
}

TEST_F(SurfaceIndexScriptTest, RemoveTextureTakesOffIndicesLayersAndCoordinatesAndUndoPutsTheRecordsBack)
{
    Model* model = open();
    ASSERT_NE(model, nullptr);
    const std::vector<fltapi::Record*> f2Before = vertices(model, "f2"), q1Before = vertices(model, "q1");
    fltapi::FaceRecord* f1 = face(model, "f1");
    osg::ref_ptr<fltapi::Record> multi = f1->getMultiTexture();
    ASSERT_TRUE(multi.valid());
    const std::vector<fltapi::FaceRecord::TextureLayer> layers = f1->getTextureLayers();
    ASSERT_EQ(layers.size(), 1u);
    const int32_t f2Colour = fltapi::getVertexColorIndex(f2Before[0]);
    const std::vector<unsigned char> before = bytes(model);

    EXPECT_EQ(run("zelk.selectByName({'o1', 'q1'})\nprint(zelk.removeTexture())\n"), "true\n");
    for (const char* name : {"f0", "f1", "s1", "f2", "q1"})
    {
        EXPECT_EQ(face(model, name)->getTextureIndex(0), -1) << name;
        EXPECT_EQ(face(model, name)->getTextureMappingIndex(0), -1) << name;
    }
    EXPECT_EQ(f1->getDetailTextureIndex(), -1);
    EXPECT_TRUE(f1->getTextureLayers().empty());
    EXPECT_EQ(f1->getMultiTexture(), nullptr);
    EXPECT_EQ(f1->getUvList(), nullptr);
    EXPECT_EQ(opcodes(model, "f1"), std::vector<int>({69, 69, 69, 69}));
    // Vertices with colour and coordinates become vertices with colour, in place.
    EXPECT_EQ(opcodes(model, "f2"), std::vector<int>({68, 68, 68}));
    for (size_t i = 0; i < 3; ++i)
    {
        fltapi::Record* v = vertices(model, "f2")[i];
        EXPECT_EQ(fltapi::getVertexCoordinates(v), fltapi::getVertexCoordinates(f2Before[i]));
        EXPECT_EQ(fltapi::getVertexColorIndex(v), f2Colour);
    }
    // Of q1's mixed corners only those with coordinates are replaced.
    EXPECT_EQ(opcodes(model, "q1"), std::vector<int>({69, 69, 69, 69}));
    EXPECT_NE(vertices(model, "q1")[0], q1Before[0]);
    EXPECT_EQ(vertices(model, "q1")[1], q1Before[1]);
    EXPECT_EQ(opcodes(model, "t0"), std::vector<int>({71, 71, 71})) << "not selected";
    const std::vector<fltapi::Record*> f2Plain = vertices(model, "f2");
    const std::vector<unsigned char> after = bytes(model);

    model->getCommandHistory().undo();
    EXPECT_EQ(vertices(model, "f2"), f2Before) << "the replaced records come back";
    EXPECT_EQ(vertices(model, "q1"), q1Before);
    EXPECT_EQ(f1->getMultiTexture(), multi.get());
    ASSERT_EQ(f1->getTextureLayers().size(), 1u);
    EXPECT_EQ(f1->getTextureLayers()[0].uvs, layers[0].uvs);
    model->getCommandHistory().redo();
    EXPECT_EQ(vertices(model, "f2"), f2Plain) << "redo makes no new records";
    const Command* command = lastCommand(model, "Remove Texture");
    ASSERT_NE(command, nullptr);
    EXPECT_EQ(command->getDescriptionText(),
              "--\n-- zelk.removeTexture()\n"
              "-- Removes all texture and texture mapping indices from the currently selected nodes.\n"
              "-- returns: true if any texture or texture mapping was removed.\n");
    expectUndoRedoAndReplay(model, "Remove Texture", before, after, "zelk.removeTexture()");
}

TEST_F(SurfaceIndexScriptTest, CoordinatesWithoutATextureAreRemovedAsAChange)
{
    Model* model = open();
    ASSERT_NE(model, nullptr);
    const std::vector<fltapi::Record*> t0Before = vertices(model, "t0");
    const std::vector<unsigned char> before = bytes(model);
    EXPECT_EQ(run("zelk.selectByName('t0')\nprint(zelk.removeTexture())\n"), "true\n");
    EXPECT_EQ(opcodes(model, "t0"), std::vector<int>({68, 68, 68}));
    EXPECT_TRUE(model->isModified());
    ASSERT_NE(lastCommand(model, "Remove Texture"), nullptr);
    model->getCommandHistory().undo();
    EXPECT_EQ(vertices(model, "t0"), t0Before);
    EXPECT_EQ(bytes(model), before);
}

TEST_F(SurfaceIndexScriptTest, ASelectedHeaderReachesEveryPolygonButThoseOfExternalReferences)
{
    Model* model = open();
    ASSERT_NE(model, nullptr);
    fltapi::FaceRecord* external = externalFace(model);
    ASSERT_NE(external, nullptr);
    entries(model).setCurrentMaterial(0, false);
    const std::string header = model->getFltFile()->getHeader()->getName();
    EXPECT_EQ(run("zelk.selectByName('" + header + "')\nprint(zelk.removeTexture(), zelk.applyMaterial())\n"),
              "true true\n");
    for (const char* name : {"f1", "f2", "q1", "t0"})
    {
        EXPECT_EQ(face(model, name)->getTextureIndex(0), -1) << name;
        EXPECT_EQ(face(model, name)->getMaterialIndex(), 0) << name;
    }
    EXPECT_EQ(external->getTextureIndex(0), 0);
    EXPECT_EQ(external->getMaterialIndex(), 1);
    EXPECT_EQ(external->getVertex(0)->getOpcode(), 71);
}

TEST_F(SurfaceIndexScriptTest, EverySelectedNodeThatReachesASharedInstanceIsChanged)
{
    // ga and gb refer to one instance definition: each reaches its polygon, so each is
    // a node the apply changed, as it would be if it alone were selected.
    displaytest::Builder b;
    fltapi::PrimNodeRecord* ga = b.node(b.header, 2);
    ga->setName("ga", true);
    fltapi::PrimNodeRecord* gb = b.node(b.header, 2);
    gb->setName("gb", true);
    fltapi::PrimNodeRecord* gc = b.node(b.header, 2);
    gc->setName("gc", true);
    b.face(gc, {{0, 0, 2}, {1, 0, 2}, {1, 1, 2}})->setName("fc", true);
    b.face(b.node(b.definition(1), 4), {{0, 0, 0}, {1, 0, 0}, {1, 1, 0}})->setName("fi", true);
    b.node(ga, 61)->setField<int16_t>(6, 1);
    b.node(gb, 61)->setField<int16_t>(6, 1);
    writeTree(b);
    Model* model = open();
    ASSERT_NE(model, nullptr);
    entries(model).setCurrentMaterial(2, false);
    fltapi::FaceRecord* fi = face(model, "fi");
    fltapi::FaceRecord* fc = face(model, "fc");
    ASSERT_TRUE(fi && fc);

    EXPECT_EQ(run("zelk.selectByName({'ga', 'gb'})\nprint(zelk.applyMaterial())\n"), "true\n");
    EXPECT_EQ(fi->getMaterialIndex(), 2);
    EXPECT_NE(fc->getMaterialIndex(), 2) << "not selected";
    const Command* command = lastCommand(model, "Apply Material");
    ASSERT_NE(command, nullptr);
    std::set<fltapi::Record*> changed;
    for (const auto& record : static_cast<const SurfaceCommand*>(command)->getRecords()) changed.insert(record.get());
    EXPECT_EQ(changed, (std::set<fltapi::Record*>{find(model, "ga"), find(model, "gb")}));
}

TEST_F(SurfaceIndexScriptTest, NothingToChangeGivesFalseWithoutACommand)
{
    const char* const functions[] = {"applyMaterial", "applyShader",    "applyTexture",  "applyTextureMapping",
                                     "removeMaterial", "removeShader", "removeTexture", "removeTextureMapping"};
    Model* model = open();
    ASSERT_NE(model, nullptr);
    const std::vector<unsigned char> before = bytes(model);
    for (const char* function : functions)
    {
        SCOPED_TRACE(function);
        const std::string call = std::string("print(zelk.") + function + "())\n";
        // Nothing selected, only a light point, only vertices: nothing to change.
        for (const char* select : {"zelk.selectNone()", "zelk.selectByName('lp1')",
                                   "zelk.selectByName('f1')\nzelk.convertSelection('vertex')"})
        {
            EXPECT_EQ(run(std::string(select) + "\n" + call), "false\n") << select;
            EXPECT_EQ(bytes(model), before) << select;
        }
        // An external reference among the selected nodes: refused with a warning.
        const std::string log = run("zelk.selectByName({'o1', 'xo'})\n" + call);
        EXPECT_NE(log.find("Can't modify externally referenced geometry."), std::string::npos) << log;
        EXPECT_NE(log.find("false"), std::string::npos) << log;
        EXPECT_EQ(bytes(model), before);
    }
    // The selections are commands of their own; none of the tools added one.
    const std::set<std::string> names = {"Apply Material",  "Apply Shader",  "Apply Texture",  "Apply Texture Mapping",
                                         "Remove Material", "Remove Shader", "Remove Texture", "Remove TextureMapping"};
    for (const auto& command : model->getCommandHistory().getUndoList())
        EXPECT_EQ(names.count(command->getName()), 0u) << command->getName();
}

TEST_F(SurfaceIndexScriptTest, TheToolsRecordACommandOnlyWhenAskedTo)
{
    Model* model = open();
    ASSERT_NE(model, nullptr);
    run("zelk.selectByName('o2')\n");
    // As a batch run's calls: the polygons change, no command is made.
    {
        DematerializeTool dematerialize;
        DetextureTool detexture;
        for (SurfaceTool* tool : std::initializer_list<SurfaceTool*>{&dematerialize, &detexture})
        {
            tool->recordOnNextApply = false;
            tool->setModel(model);
            EXPECT_TRUE(tool->run());
        }
    }
    EXPECT_EQ(face(model, "q1")->getMaterialIndex(), -1);
    EXPECT_EQ(opcodes(model, "t0"), std::vector<int>({68, 68, 68}));
    EXPECT_EQ(commands(model, "Remove Material") + commands(model, "Remove Texture"), 0u);
    // As a button's press: one command.
    entries(model).setCurrentMaterial(1, false);
    MaterializeTool materialize;
    materialize.recordOnNextApply = true;
    materialize.setModel(model);
    EXPECT_TRUE(materialize.run());
    EXPECT_FALSE(materialize.recordOnNextApply);
    EXPECT_EQ(face(model, "q1")->getMaterialIndex(), 1);
    EXPECT_EQ(commands(model, "Apply Material"), 1u);
}

} // namespace surfaceindextest
