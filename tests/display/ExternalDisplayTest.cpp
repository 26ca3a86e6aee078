// External references show the file loaded below them, each file and set of palette
// override flags translated once; instance references share their definition's
// display without taking their siblings' display away.

#include "DisplayTestSupport.h"
#include <display/TranslateVisitor.h>
#include <support/TestSupport.h>

#include <fltapi/ExternalReferences.h>
#include <fltapi/FltFile.h>
#include <fltapi/MorePaletteRecords.h>
#include <fltapi/PrimaryRecords.h>
#include <fltapi/RecordVisitor.h>

#include <osg/Geode>
#include <osg/Geometry>
#include <osg/NodeVisitor>
#include <osg/Program>
#include <osg/Texture2D>

#include <gtest/gtest.h>

#include <sys/stat.h>

#include <array>
#include <cmath>
#include <fstream>
#include <memory>
#include <set>

using namespace displaytest;

namespace {

/// Every record of a kind below a record, through the loaded external files; only
/// those of `file` when it is given.
template <class R>
class CollectVisitor : public fltapi::RecordVisitor
{
public:
    explicit CollectVisitor(const fltapi::FltFile* f) : fltapi::RecordVisitor(TRAVERSE_ALL), file(f) {}
    void apply(fltapi::PrimNodeRecord& record) override
    {
        if (auto* r = dynamic_cast<R*>(&record))
            if (!file || r->getFltFile() == file) found.push_back(r);
        traverse(record);
    }
    using fltapi::RecordVisitor::apply;
    const fltapi::FltFile* file;
    std::vector<R*> found;
};

template <class R>
std::vector<R*> collect(fltapi::Record& root, const fltapi::FltFile* file = nullptr)
{
    CollectVisitor<R> visitor(file);
    root.accept(visitor);
    return visitor.found;
}

/// The face of the file whose name ends in `name`.
fltapi::FaceRecord* faceOfFile(fltapi::Record& root, const std::string& name)
{
    for (fltapi::FaceRecord* face : collect<fltapi::FaceRecord>(root))
    {
        const std::string file = face->getFltFile() ? face->getFltFile()->getFileName() : std::string();
        if (file.size() >= name.size() && file.compare(file.size() - name.size(), name.size(), name) == 0) return face;
    }
    return nullptr;
}

using Colour = std::array<int, 4>;

Colour quantise(const osg::Vec4& c)
{
    return Colour{int(std::lround(c.r() * 255)), int(std::lround(c.g() * 255)), int(std::lround(c.b() * 255)),
                  int(std::lround(c.a() * 255))};
}

/// The colour the display gives a face (that of its first corner).
Colour faceColour(Sync& sync, fltapi::FaceRecord* face)
{
    ZelkPolygon* polygon = face ? sync.getFaceNode(face) : nullptr;
    osg::Geometry* geometry = polygon ? polygon->getGeometry() : nullptr;
    const osg::Array* colours = geometry ? geometry->getColorArray() : nullptr;
    if (!colours || colours->getNumElements() == 0) return Colour{-1, -1, -1, -1};
    const size_t at = colours->getNumElements() == 1 ? 0 : static_cast<size_t>(polygon->getFirst());
    return at < colours->getNumElements() ? quantise(colourAt(colours, at)) : Colour{-1, -1, -1, -1};
}

/// The distinct colours of every geometry drawn below a node.
class ColourVisitor : public osg::NodeVisitor
{
public:
    ColourVisitor() : osg::NodeVisitor(TRAVERSE_ALL_CHILDREN) {}
    void apply(osg::Geode& geode) override
    {
        for (unsigned i = 0; i < geode.getNumDrawables(); ++i)
            if (osg::Geometry* g = geode.getDrawable(i)->asGeometry())
                if (const osg::Array* colours = g->getColorArray())
                    for (unsigned c = 0; c < colours->getNumElements(); ++c) found.insert(quantise(colourAt(colours, c)));
    }
    std::set<Colour> found;
};

std::set<Colour> coloursOf(osg::Node& node)
{
    ColourVisitor visitor;
    node.accept(visitor);
    return visitor.found;
}

/// The nested reference databases copied into `temp` (master/ and shared/), with
/// master's external reference to a.flt given `flags`, a second reference to it
/// moved by (50, 0, 0) with `secondFlags` when `second`, and a.flt's colour of its
/// face changed to pure green.
std::string copyNested(const zelktest::TempDir& temp, uint32_t flags, bool second, uint32_t secondFlags)
{
    const std::string from = zelktest::sharedFltDir() + "/nested/";
    if (::mkdir((temp.path() + "/master").c_str(), 0700) != 0 || ::mkdir((temp.path() + "/shared").c_str(), 0700) != 0)
        return "folders";
    osg::ref_ptr<fltapi::FltFile> b = new fltapi::FltFile;
    if (!b->read(from + "shared/b.flt") || !writeCopy(*b, temp.path() + "/shared/b.flt")) return "b.flt";

    osg::ref_ptr<fltapi::FltFile> a = new fltapi::FltFile;
    if (!a->read(from + "shared/a.flt")) return "reading a.flt";
    fltapi::FaceRecord* face = collect<fltapi::FaceRecord>(*a->getHeader(), a.get()).at(0);
    const int entry = static_cast<int>(face->getField<uint32_t>(68) / 128);
    fltapi::PackedColor green;
    green.r = 0;
    green.g = 255;
    green.b = 0;
    green.a = 255;
    a->getColorPalette()->setColor(entry, green);
    if (!writeCopy(*a, temp.path() + "/shared/a.flt")) return "writing a.flt";

    osg::ref_ptr<fltapi::FltFile> master = new fltapi::FltFile;
    if (!master->read(from + "master/master.flt")) return "reading master.flt";
    std::vector<fltapi::ExternalRecord*> externals = collect<fltapi::ExternalRecord>(*master->getHeader(), master.get());
    if (externals.size() != 1) return "references in master.flt";
    externals[0]->setField<uint32_t>(208, flags);
    if (second)
    {
        auto* parent = externals[0]->getParent()->asPrimNode();
        osg::ref_ptr<fltapi::Record> copy = master->createRecord(63);
        auto* reference = static_cast<fltapi::ExternalRecord*>(copy.get());
        reference->setFilename(externals[0]->getFilename());
        reference->setField<uint32_t>(208, secondFlags);
        parent->addChild(reference, true);
        osg::ref_ptr<fltapi::Record> matrix = master->createRecord(49);
        const osg::Matrixd t = osg::Matrixd::translate(50, 0, 0);
        for (int k = 0; k < 16; ++k) matrix->setField<float>(4 + 4 * k, static_cast<float>(t(k / 4, k % 4)));
        reference->addChild(matrix.get(), true);
    }
    return writeCopy(*master, temp.path() + "/master/master.flt") ? std::string() : "writing master.flt";
}

const Colour GREEN{0, 255, 0, 255};

} // namespace

TEST(ExternalDisplay, NestedMasterShowsEachFileBelowItsReference)
{
    ZELK_REQUIRE_SHARED_DATA();
    OpenedDocument opened(zelktest::sharedFltDir() + "/nested/master/master.flt");
    ASSERT_TRUE(opened.ok);
    Sync& sync = opened.document->sync;
    const std::vector<fltapi::ExternalRecord*> externals = collect<fltapi::ExternalRecord>(*opened.db->getHeader());
    ASSERT_EQ(externals.size(), 2u);
    for (fltapi::ExternalRecord* external : externals)
    {
        SCOPED_TRACE(external->getFilename());
        osg::Node* node = sync.getExternalNode(external);
        ASSERT_TRUE(node);
        ASSERT_TRUE(external->getExternalFile());
        // The loaded file's top-level records are displayed below the reference.
        ASSERT_GT(external->getNumPrimaryChildren(), 0u);
        for (unsigned i = 0; i < external->getNumPrimaryChildren(); ++i)
        {
            osg::Node* child = sync.getNode(external->getPrimaryChild(static_cast<int>(i)));
            ASSERT_TRUE(child);
            EXPECT_TRUE(node->asGroup()->containsNode(child));
        }
    }
    // Each of the three files has its face displayed once.
    for (const char* file : {"master.flt", "a.flt", "b.flt"})
    {
        fltapi::FaceRecord* face = faceOfFile(*opened.db->getHeader(), file);
        ASSERT_TRUE(face) << file;
        ASSERT_TRUE(sync.getFaceNode(face)) << file;
    }
    EXPECT_EQ(sync.resources().getNumExternalContents(), 2u);
    EXPECT_EQ(coloursOf(*opened.document->root), coloursOf(*readWithOsg(zelktest::sharedFltDir() +
                                                                      "/nested/master/master.flt")));

    // A second build translates the files again: their records have display again.
    const std::set<Corner> before = distinct(collectCorners(*opened.document->root).triangles);
    sync.updateRecord(opened.db->getHeader(), true, true);
    EXPECT_TRUE(sync.getFaceNode(faceOfFile(*opened.db->getHeader(), "b.flt")));
    EXPECT_EQ(distinct(collectCorners(*opened.document->root).triangles), before);
}

TEST(ExternalDisplay, ReferencesToOneFileWithEqualFlagsShareItsDisplay)
{
    ZELK_REQUIRE_SHARED_DATA();
    struct Case
    {
        uint32_t secondFlags;
        bool shared;
    };
    for (const Case& c : {Case{0xE0000000u, true}, Case{0x60000000u, false}})
    {
        SCOPED_TRACE(c.secondFlags);
        zelktest::TempDir temp;
        ASSERT_EQ(copyNested(temp, 0xE0000000u, true, c.secondFlags), "");
        const std::string path = temp.path() + "/master/master.flt";
        OpenedDocument opened(path);
        ASSERT_TRUE(opened.ok);
        Sync& sync = opened.document->sync;
        std::vector<fltapi::ExternalRecord*> toA;
        for (fltapi::ExternalRecord* e : collect<fltapi::ExternalRecord>(*opened.db->getHeader()))
            if (e->getFilename() == "../shared/a.flt") toA.push_back(e);
        ASSERT_EQ(toA.size(), 2u);
        osg::Group* first = sync.getExternalNode(toA[0])->asGroup();
        osg::Group* second = sync.getExternalNode(toA[1])->asGroup();
        ASSERT_TRUE(first && second);
        ASSERT_GT(first->getNumChildren(), 0u);
        std::set<osg::Node*> firstChildren, secondChildren;
        for (unsigned i = 0; i < first->getNumChildren(); ++i) firstChildren.insert(first->getChild(i));
        for (unsigned i = 0; i < second->getNumChildren(); ++i) secondChildren.insert(second->getChild(i));
        EXPECT_EQ(firstChildren == secondChildren, c.shared);
        EXPECT_EQ(sync.resources().getNumExternalContents(), c.shared ? 2u : 3u);

        // Both references draw what OpenSceneGraph's reader draws from the file.
        const Corners ours = collectCorners(*opened.document->root);
        const Corners theirs = collectCorners(*readWithOsg(path));
        EXPECT_FALSE(ours.triangles.empty());
        EXPECT_EQ(distinct(ours.triangles), distinct(theirs.triangles));
    }
}

TEST(ExternalDisplay, ColourOverrideChoosesTheExternalFilesPalette)
{
    ZELK_REQUIRE_SHARED_DATA();
    // With the colour flag a.flt's face takes a.flt's own (changed) colour; without
    // it, the colour of the same index in the master's palette.
    for (const uint32_t flags : {0xE0000000u, 0x60000000u})
    {
        SCOPED_TRACE(flags);
        zelktest::TempDir temp;
        ASSERT_EQ(copyNested(temp, flags, false, 0), "");
        const std::string path = temp.path() + "/master/master.flt";
        OpenedDocument opened(path);
        ASSERT_TRUE(opened.ok);
        const Colour colour = faceColour(opened.document->sync, faceOfFile(*opened.db->getHeader(), "a.flt"));
        EXPECT_EQ(colour == GREEN, (flags & 0x80000000u) != 0);
        // b.flt below a.flt keeps its own palette through its own flags.
        EXPECT_NE(faceColour(opened.document->sync, faceOfFile(*opened.db->getHeader(), "b.flt")), GREEN);
        EXPECT_EQ(coloursOf(*opened.document->root), coloursOf(*readWithOsg(path)));
    }
}

TEST(ExternalDisplay, TexturesAndShadersOfAnExternalFileAreBuiltOncePerFile)
{
    zelktest::TempDir temp;
    const std::string image = temp.file("check.png");
    ASSERT_TRUE(writeCheckerImage(image));
    ::mkdir(temp.file("parts").c_str(), 0700);
    {
        std::ofstream shader(temp.file("parts/tint.vert"));
        shader << "void main() { gl_Position = ftransform(); }\n";
    }
    {
        Builder part;
        part.texture(2, image);
        osg::ref_ptr<fltapi::Record> record = part.file->createRecord(fltapi::ShaderPaletteRecord::OPCODE);
        auto* shader = static_cast<fltapi::ShaderPaletteRecord*>(record.get());
        shader->setShaderType(2);
        shader->setIndex(4);
        shader->addOpenGLVertexProgram("tint.vert");
        shader->addOpenGLVertexProgram("missing.vert");
        part.header->insertChildAfter(shader, part.file->getColorPalette());
        fltapi::FaceRecord* face = part.face(part.node(part.header, 2), {{0, 0, 0}, {1, 0, 0}, {1, 1, 0}});
        face->setField<int16_t>(28, 2);
        ASSERT_TRUE(writeCopy(*part.file, temp.file("parts/part.flt")));
    }
    Builder master;
    auto* group = master.node(master.header, 2);
    // Textures and shaders of the part's own palettes; the second reference differs
    // in its colour flag only.
    for (uint32_t flags : {0x21000000u, 0xA1000000u})
    {
        auto* reference = master.add<fltapi::ExternalRecord>(group, 63);
        reference->setFilename("parts/part.flt");
        reference->setField<uint32_t>(208, flags);
    }
    const std::string path = temp.file("master.flt");
    ASSERT_TRUE(writeCopy(*master.file, path));
    OpenedDocument opened(path);
    ASSERT_TRUE(opened.ok);
    Sync& sync = opened.document->sync;

    const std::vector<fltapi::ExternalRecord*> references = collect<fltapi::ExternalRecord>(*opened.db->getHeader());
    ASSERT_EQ(references.size(), 2u);
    std::set<osg::Texture2D*> textures;
    for (fltapi::ExternalRecord* reference : references)
    {
        fltapi::FltFile* part = reference->getExternalFile();
        ASSERT_TRUE(part);
        const TextureTable* table = sync.resources().getFileTextureTable(part);
        ASSERT_TRUE(table);
        ASSERT_EQ(table->count(2), 1u);
        textures.insert(table->at(2).texture.get());
        fltapi::FaceRecord* face = collect<fltapi::FaceRecord>(*reference).at(0);
        ZelkPolygon* polygon = sync.getFaceNode(face);
        ASSERT_TRUE(polygon);
        osg::StateSet* state = polygon->getGeometry()->getStateSet();
        ASSERT_TRUE(state);
        EXPECT_EQ(state->getTextureAttribute(0, osg::StateAttribute::TEXTURE), table->at(2).texture.get());

        // The vertex program named without a folder is found beside the part; the
        // missing one is left out.
        osg::Program* program = sync.resources().getShaderProgram(part, 4);
        ASSERT_TRUE(program);
        EXPECT_EQ(program->getNumShaders(), 1u);
    }
    // The image is read once for both loaded copies of the file.
    EXPECT_EQ(textures.size(), 1u);
}

namespace {

/// Instance definition 3 (a group with a face) and `n` references, each below a group
/// of its own that also holds a face of its own.
struct InstanceScene
{
    explicit InstanceScene(int n)
    {
        definition = static_cast<fltapi::InstanceDefinitionRecord*>(db.file->createRecord(62));
        definition->setInstanceDefinitionNumber(3);
        db.file->setInstanceDefinition(3, definition.get());
        content = db.node(definition.get(), 2);
        db.face(content, {{0, 0, 0}, {1, 0, 0}, {1, 1, 0}});
        for (int i = 0; i < n; ++i)
        {
            fltapi::PrimNodeRecord* parent = db.node(db.header, 2);
            db.face(parent, {{5, 0, 0}, {6, 0, 0}, {6, 1, 0}});
            auto* reference = db.add<fltapi::InstanceReferenceRecord>(parent, 61);
            reference->setField<int16_t>(6, 3);
            parents.push_back(parent);
            references.push_back(reference);
        }
    }
    Builder db;
    osg::ref_ptr<fltapi::InstanceDefinitionRecord> definition;
    fltapi::PrimNodeRecord* content;
    std::vector<fltapi::PrimNodeRecord*> parents;
    std::vector<fltapi::InstanceReferenceRecord*> references;
};

} // namespace

TEST(InstanceDisplay, EveryReferenceShowsOneBuildAndKeepsItsSiblings)
{
    InstanceScene scene(3);
    Document document(scene.db.file.get());
    document.build();
    Sync& sync = document.sync;
    osg::Node* shared = sync.getNode(scene.content);
    ASSERT_TRUE(shared);
    EXPECT_EQ(shared->getNumParents(), 3u);
    EXPECT_EQ(sync.getInstanceReferences(scene.definition.get()).size(), 3u);
    for (fltapi::PrimNodeRecord* parent : scene.parents)
    {
        osg::Group* group = sync.getNode(parent)->asGroup();
        EXPECT_TRUE(group->containsNode(shared));
        // The parent's own face geode stays beside the shared content.
        bool ownFaces = false;
        for (unsigned i = 0; i < group->getNumChildren(); ++i)
            ownFaces = ownFaces || group->getChild(i)->getName() == "facegeode";
        EXPECT_TRUE(ownFaces);
    }
    EXPECT_EQ(collectCorners(*document.root).triangles.size(), 6u * 3u);
}

TEST(InstanceDisplay, DefinitionShowingItselfIsNotEnteredAgain)
{
    InstanceScene scene(1);
    auto* loop = scene.db.add<fltapi::InstanceReferenceRecord>(scene.content, 61);
    loop->setField<int16_t>(6, 3);
    auto* unknown = scene.db.add<fltapi::InstanceReferenceRecord>(scene.parents[0], 61);
    unknown->setField<int16_t>(6, 9);
    Document document(scene.db.file.get());
    document.build();
    osg::Node* shared = document.sync.getNode(scene.content);
    ASSERT_TRUE(shared);
    EXPECT_EQ(shared->getNumParents(), 1u);
    // No reference to a definition that is not there.
    EXPECT_EQ(document.sync.maps().getNumInstanceDefinitions(), 1u);
}

TEST(InstanceDisplay, RebuildingOneReferenceMovesEveryReferenceToTheNewDisplay)
{
    InstanceScene scene(3);
    Document document(scene.db.file.get());
    document.build();
    Sync& sync = document.sync;
    const osg::ref_ptr<osg::Node> oldShared = sync.getNode(scene.content);
    ASSERT_TRUE(oldShared.valid());

    // The first reference's group is taken out and built again, as an edit of it does.
    osg::Node* oldGroup = sync.getNode(scene.parents[0]);
    sync.remove(scene.parents[0]);
    document.root->removeChild(oldGroup);
    TranslateVisitor visitor(&sync, &document.model, false, true, false, sync.getContextMasks(),
                             &sync.getDofGadgets(), sync.resources().getDefaultMaterial(), true);
    scene.parents[0]->accept(visitor);

    osg::Node* shared = sync.getNode(scene.content);
    ASSERT_TRUE(shared);
    EXPECT_NE(shared, oldShared.get());
    EXPECT_EQ(oldShared->getNumParents(), 0u);
    EXPECT_EQ(shared->getNumParents(), 3u);
    for (fltapi::PrimNodeRecord* parent : scene.parents)
    {
        osg::Group* group = sync.getNode(parent)->asGroup();
        ASSERT_TRUE(group);
        EXPECT_TRUE(group->containsNode(shared));
        EXPECT_EQ(group->getNumChildren(), 2u) << "the parent's own faces and the shared content";
    }
    EXPECT_EQ(collectCorners(*document.root).triangles.size(), 6u * 3u);
}
