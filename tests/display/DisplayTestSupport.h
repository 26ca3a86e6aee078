// -*- c++ -*-
// Documents for the display tests: a database with its command history, its
// synchroniser and root display group; databases built by hand; and the corners
// that a display graph draws, in world space.
#ifndef ZELK_TESTS_DISPLAY_DISPLAYTESTSUPPORT
#define ZELK_TESTS_DISPLAY_DISPLAYTESTSUPPORT 1

#include <display/SyncParts.h>

#include <palettes/TexturePalette.h>

#include <framework/CommandHistory.h>
#include <framework/CurrentEntriesBase.h>
#include <framework/ModelBase.h>

#include <support/TestDocument.h>

#include <fltapi/FltFile.h>
#include <fltapi/MeshRecords.h>
#include <fltapi/PaletteRecords.h>
#include <fltapi/PrimaryRecords.h>
#include <fltapi/TextureRecords.h>
#include <fltapi/VertexRecords.h>

#include <osg/Group>
#include <osg/Node>

#include <array>
#include <memory>
#include <set>
#include <string>
#include <vector>

namespace displaytest {

class TestModel : public zelktest::TestDocument
{
public:
    explicit TestModel(fltapi::FltFile* db = nullptr) : file(db) { history.setOwner(this); }
    ~TestModel() override { history.clear(); }
    CommandHistory& getCommandHistory() override { return history; }
    Tool* getTool() const override { return nullptr; }
    CurrentEntriesBase& getCurrentEntries() override { return entries; }
    fltapi::FltFile* getFltFile() const override { return file.get(); }

    osg::ref_ptr<fltapi::FltFile> file;
    CommandHistory history;
    zelktest::TestCurrentEntries entries;
};

/// A document as the file operations set it up: database, synchroniser, root group.
struct Document
{
    explicit Document(fltapi::FltFile* db) : model(db), root(new osg::Group)
    {
        sync.setModel(&model);
    }
    ~Document() { sync.setRootNode(nullptr); }
    /// Builds the whole display, as opening a file does.
    void build()
    {
        sync.setRootNode(root.get());
        sync.setRootRecord(model.file->getHeader());
        sync.updateRecord(model.file->getHeader(), true, true);
    }

    TestModel model;
    Sync sync;
    osg::ref_ptr<osg::Group> root;
};

/// The database of a file with its external references, shown as the open file
/// operation shows it: with a texture palette, which external references need.
struct OpenedDocument
{
    explicit OpenedDocument(const std::string& path);
    ~OpenedDocument();

    bool ok = false;
    osg::ref_ptr<fltapi::FltFile> db;
    std::unique_ptr<Document> document;
    std::unique_ptr<TexturePalette> palette;
};

/// A database built by hand below a header with the default palettes.
struct Builder
{
    Builder();
    template <class T>
    T* add(fltapi::PrimNodeRecord* parent, int opcode)
    {
        osg::ref_ptr<fltapi::Record> record = file->createRecord(opcode);
        parent->addChild(record.get(), true);
        return static_cast<T*>(record.get());
    }
    fltapi::PrimNodeRecord* node(fltapi::PrimNodeRecord* parent, int opcode)
    {
        return add<fltapi::PrimNodeRecord>(parent, opcode);
    }
    /// A face below `parent` through the given corners (vertices with colour and normal).
    fltapi::FaceRecord* face(fltapi::PrimNodeRecord* parent, const std::vector<osg::Vec3d>& corners);
    /// A face through `corners` of vertices with normal (0, 0, 1) and the given UVs.
    fltapi::FaceRecord* uvFace(fltapi::PrimNodeRecord* parent, const std::vector<osg::Vec3d>& corners,
                               const std::vector<osg::Vec2f>& uvs);
    /// An instance definition of `number`, entered in the file's table (which holds it).
    fltapi::InstanceDefinitionRecord* definition(int number);
    /// A Matrix record (translation) below `parent`.
    void translate(fltapi::PrimNodeRecord* parent, const osg::Vec3d& by);
    /// A Matrix record of `m` below `parent`.
    void matrix(fltapi::PrimNodeRecord* parent, const osg::Matrixd& m);
    /// A mesh below `parent`: one triangle strip through a pool of the given positions
    /// (and normals, when given).
    fltapi::MeshRecord* mesh(fltapi::PrimNodeRecord* parent, const std::vector<osg::Vec3d>& positions,
                             const std::vector<osg::Vec3f>& normals = {});
    /// Palette entries, placed after the header's colour palette.
    fltapi::MaterialPaletteRecord* material(int index, const osg::Vec3f& diffuse, float alpha = 1.0f);
    fltapi::TexturePaletteRecord* texture(int index, const std::string& fileName);
    fltapi::TextureMappingPaletteRecord* mapping(int index, int type);
    /// A face's colour: packed (RGBA bytes), with a light mode.
    static void setColour(fltapi::FaceRecord* face, unsigned char r, unsigned char g, unsigned char b, int lightMode);

    osg::ref_ptr<fltapi::FltFile> file;
    fltapi::HeaderRecord* header;
};

/// An 8 by 8 RGBA image of four light and dark checks, written to `path`.
bool writeCheckerImage(const std::string& path);

/// `n` by `n` unit quads in z = 0, their coordinates spanning 0..1 once over the grid,
/// in one geode named `name` with the texture `image`, written to `path` by
/// OpenSceneGraph's OpenFlight writer, which names every polygon after its geode.
bool writeOsgQuadGrid(const std::string& path, const std::string& name, int n, const std::string& image);

/// Writes a copy of the database (writing uses its tree up) to `path`.
bool writeCopy(const fltapi::FltFile& file, const std::string& path);
/// The database of `path` as OpenSceneGraph's OpenFlight reader builds it (units as stored).
osg::ref_ptr<osg::Node> readWithOsg(const std::string& path);

using Corner = std::array<long long, 3>;
struct Corners
{
    std::multiset<Corner> triangles, lines, points;
    size_t drawables = 0;
};

/// The corners of the triangles, lines and points that `node` draws, in world space
/// (rounded to `grid`), through every child (switches, LODs: all) but those of node
/// mask 0.
Corners collectCorners(osg::Node& node, double grid = 1e-3);
/// The distinct corners.
std::set<Corner> distinct(const std::multiset<Corner>& corners);

/// What the polygon of each of `faces` shows in `model`'s display: positions and packed
/// normals, face by face; empty when a face has no polygon.
std::vector<float> shownPositionsAndNormals(ModelBase& model, const std::vector<fltapi::FaceRecord*>& faces);

} // namespace displaytest

#endif
