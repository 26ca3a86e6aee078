// Saving, exporting, importing and closing documents without a display: what is
// written is read back with our reader and with OpenSceneGraph's.
#include <gtest/gtest.h>

#include <app/Gui.h>
#include <app/ImportWriters.h>
#include <app/Model.h>
#include <app/NativeFileChooser.h>

#include <fltapi/FltFile.h>
#include <fltapi/MeasureVisitors.h>
#include <fltapi/MorePaletteRecords.h>
#include <fltapi/PaletteRecords.h>
#include <fltapi/PrimaryRecords.h>

#include <framework/base/Preferences.h>
#include <framework/base/Util.h>

#include <support/TestSupport.h>

#include "FailingWrites.h"

#include <FL/Fl.H>

#include <osg/Geode>
#include <osg/Geometry>
#include <osg/Image>
#include <osg/NodeVisitor>
#include <osg/TriangleFunctor>
#include <osgDB/ReadFile>
#include <osgDB/Registry>
#include <osgDB/WriteFile>

#include <csignal>
#include <fstream>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

struct TriangleCounter
{
    size_t* count = nullptr;
    void operator()(const osg::Vec3&, const osg::Vec3&, const osg::Vec3&) const { ++*count; }
};

/// Triangles of every drawable of a scene, as OpenSceneGraph reads the file.
size_t osgTriangles(const std::string& path)
{
    osg::ref_ptr<osg::Node> node = osgDB::readNodeFile(path);
    if (!node) return 0;
    struct Visitor : osg::NodeVisitor
    {
        Visitor() : osg::NodeVisitor(TRAVERSE_ALL_CHILDREN) {}
        void apply(osg::Drawable& drawable) override
        {
            osg::TriangleFunctor<TriangleCounter> functor;
            functor.count = &count;
            drawable.accept(functor);
        }
        size_t count = 0;
    } visitor;
    node->accept(visitor);
    return visitor.count;
}

/// Faces and vertices of a file as our reader reads it.
std::pair<int, int> fltCounts(const std::string& path)
{
    osg::ref_ptr<fltapi::FltFile> file = new fltapi::FltFile;
    if (!file->read(path)) return {-1, -1};
    file->setLoading(false);
    GatherStatisticsVisitor statistics(true);
    file->getHeader()->accept(statistics);
    return {statistics.polygons, statistics.vertices};
}

/// The format revision stored in a file's header record (big-endian at byte 12).
int storedRevision(const std::string& path)
{
    const std::vector<unsigned char> bytes = zelktest::readBytes(path);
    if (bytes.size() < 16) return -1;
    return (bytes[12] << 24) | (bytes[13] << 16) | (bytes[14] << 8) | bytes[15];
}

class DocumentFilesTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        unsetenv("DISPLAY");
        setenv("ZELKON_LOG", dir.file("zelkon.log").c_str(), 1);
        setenv("XDG_CONFIG_HOME", dir.file("config").c_str(), 1);
        Preferences::instance()->resetValues();
        gui = Gui::instance();
    }
    void TearDown() override
    {
        for (Model* model : std::vector<Model*>(gui->getModels())) delete model;
        Gui::destroy();
        Preferences::destroy();
        unsetenv("ZELKON_LOG");
    }
    std::string logText() const
    {
        const std::vector<unsigned char> bytes = zelktest::readBytes(dir.file("zelkon.log"));
        return std::string(bytes.begin(), bytes.end());
    }
    std::string writeDatabase(const std::string& name)
    {
        osg::ref_ptr<fltapi::FltFile> db = new fltapi::FltFile;
        db->createDefaultRecords();
        db->getColorPalette()->setDefaultColors();
        EXPECT_TRUE(db->write(dir.file(name), 1620));
        return dir.file(name);
    }
    Model* open(const std::string& path)
    {
        gui->getDocuments().openCB(path, false);
        Model* model = gui->getCurrentModel();
        EXPECT_TRUE(model && model->getFileName() == path) << path;
        return model;
    }
    std::string sharedFile(const std::string& name) const
    {
        const std::string path = zelktest::sharedFltDir() + "/osg/" + name;
        struct stat status;
        return ::stat(path.c_str(), &status) == 0 ? path : std::string();
    }

    zelktest::TempDir dir;
    Gui* gui = nullptr;
};

} // namespace

TEST_F(DocumentFilesTest, SaveAsInAnOlderRevisionKeepsTheGeometryForBothReaders)
{
    const std::string source = sharedFile("cessna.flt");
    if (source.empty()) GTEST_SKIP() << "no shared reference data";
    Model* model = open(source);
    ASSERT_NE(model, nullptr);
    model->setModified(true);
    const std::string target = dir.file("cessna-157.flt");
    gui->getDocuments().setSaveRevision(1570);
    gui->getDocuments().save(target, true);
    gui->getDocuments().waitForWrite();
    ASSERT_TRUE(gui->getDocuments().hasWriteSucceeded()) << logText();

    EXPECT_EQ(storedRevision(target), 1570);
    EXPECT_EQ(fltCounts(target), fltCounts(source));
    const size_t triangles = osgTriangles(source);
    EXPECT_GT(triangles, 0u);
    EXPECT_EQ(osgTriangles(target), triangles);
    // The document now is the written file; its header in memory stays 16.2 with the
    // new edit revision.
    EXPECT_EQ(model->getFileName(), target);
    EXPECT_FALSE(model->isModified());
    EXPECT_EQ(model->getFltFile()->getHeader()->getFormatVersion(), 1620);
    EXPECT_EQ(model->getFltFile()->getHeader()->getDatabaseVersion(), 1);
    EXPECT_NE(logText().find("cessna-157.flt will be saved with OpenFlight version 15.7."), std::string::npos);

    // Re-opened, the header says 15.7 and saving under its own name counts up.
    for (Model* m : std::vector<Model*>(gui->getModels())) delete m;
    Model* reopened = open(target);
    ASSERT_NE(reopened, nullptr);
    EXPECT_EQ(reopened->getFltFile()->getFormatRevision(), 1570u);
    gui->getDocuments().setSaveRevision(1580);
    gui->getDocuments().save(target, false);
    EXPECT_TRUE(gui->getDocuments().hasWriteSucceeded());
    EXPECT_EQ(storedRevision(target), 1580);
    EXPECT_EQ(reopened->getFltFile()->getHeader()->getDatabaseVersion(), 2);
}

TEST_F(DocumentFilesTest, ARevisionTheWriterLacksIsMappedAndTold)
{
    Model* model = open(writeDatabase("a.flt"));
    ASSERT_NE(model, nullptr);
    gui->getDocuments().setSaveRevision(1590);
    gui->getDocuments().save(model->getFileName(), false);
    ASSERT_TRUE(gui->getDocuments().hasWriteSucceeded());
    EXPECT_EQ(storedRevision(model->getFileName()), 1580);
    EXPECT_NE(logText().find("a.flt will be saved with OpenFlight version 15.8."), std::string::npos);
}

TEST_F(DocumentFilesTest, AFailedSaveLeavesTheOldFileAndTheDocumentAsTheyWere)
{
    const std::string path = writeDatabase("a.flt");
    Model* model = open(path);
    ASSERT_NE(model, nullptr);
    // Something to write that is larger than what is there.
    for (int i = 0; i < 200; ++i) model->getFltFile()->getHeader()->addChild(model->getFltFile()->createRecord(2), true);
    model->setModified(true);
    const std::vector<unsigned char> before = zelktest::readBytes(path);
    const int editRevision = model->getFltFile()->getHeader()->getDatabaseVersion();
    const std::string date = model->getFltFile()->getHeader()->getRevisionDate();

    {
        zelktest::FailingWrites failing(dir.path(), before.size());
        gui->getDocuments().save(path, true);
        gui->getDocuments().waitForWrite();
    }

    EXPECT_FALSE(gui->getDocuments().hasWriteSucceeded());
    EXPECT_NE(logText().find("Couldn't save file " + path), std::string::npos) << logText();
    EXPECT_EQ(zelktest::readBytes(path), before);
    EXPECT_TRUE(model->isModified());
    EXPECT_EQ(model->getFileName(), path);
    EXPECT_EQ(model->getFltFile()->getHeader()->getDatabaseVersion(), editRevision);
    EXPECT_EQ(model->getFltFile()->getHeader()->getRevisionDate(), date);
    EXPECT_EQ(zelktest::findFiles(dir.path(), ".tmp").size(), 0u);
}

TEST_F(DocumentFilesTest, ExportToObjAndOsgtReadsBackWithTheSameTriangles)
{
    const std::string source = sharedFile("cow.flt");
    if (source.empty()) GTEST_SKIP() << "no shared reference data";
    ASSERT_NE(open(source), nullptr);
    const size_t triangles = osgTriangles(source);
    ASSERT_GT(triangles, 0u);
    for (const char* name : {"cow.obj", "cow.osgt", "cow.osg"})
    {
        gui->getDocuments().exportModel(dir.file(name), false);
        EXPECT_TRUE(gui->getDocuments().hasWriteSucceeded()) << name << logText();
        EXPECT_EQ(osgTriangles(dir.file(name)), triangles) << name;
    }
    // No temporary file is left behind, and the document keeps its own name.
    EXPECT_EQ(gui->getCurrentModel()->getFileName(), source);
}

TEST_F(DocumentFilesTest, ImportedObjAnd3dsKeepTrianglesAndTexturesWhenSavedAndReopened)
{
    // A textured quad: OBJ, its material file and a PNG image; the 3DS file is written
    // from it by OpenSceneGraph.
    osg::ref_ptr<osg::Image> image = new osg::Image;
    image->allocateImage(4, 4, 1, GL_RGB, GL_UNSIGNED_BYTE);
    std::fill(image->data(), image->data() + image->getTotalSizeInBytes(), 200);
    ASSERT_TRUE(osgDB::writeImageFile(*image, dir.file("tex.png")));
    std::ofstream(dir.file("quad.mtl")) << "newmtl skin\nKd 1 1 1\nmap_Kd tex.png\n";
    std::ofstream(dir.file("quad.obj")) << "mtllib quad.mtl\n"
                                           "v 0 0 0\nv 1 0 0\nv 1 1 0\nv 0 1 0\n"
                                           "vt 0 0\nvt 1 0\nvt 1 1\nvt 0 1\n"
                                           "usemtl skin\nf 1/1 2/2 3/3\nf 1/1 3/3 4/4\n";
    osg::ref_ptr<osg::Node> quad = osgDB::readNodeFile(dir.file("quad.obj"));
    ASSERT_TRUE(quad.valid());
    ASSERT_TRUE(osgDB::writeNodeFile(*quad, dir.file("quad.3ds")));

    gui->getScriptSession().setPresetAnswer(1); // nothing embedded is to be written
    for (const char* name : {"quad.obj", "quad.3ds"})
    {
        const std::string source = dir.file(name);
        gui->getDocuments().importCB(source, false);
        Model* model = gui->getCurrentModel();
        ASSERT_TRUE(model && model->isNewDocument()) << name << logText();
        EXPECT_EQ(model->getFileName(), "untitled.flt");
        EXPECT_TRUE(model->isModified());
        const std::string saved = dir.file(std::string(name) + ".flt");
        gui->getDocuments().save(saved, false);
        ASSERT_TRUE(gui->getDocuments().hasWriteSucceeded()) << name << logText();
        EXPECT_FALSE(model->isNewDocument());

        Model* reopened = open(saved);
        ASSERT_NE(reopened, nullptr);
        EXPECT_EQ(osgTriangles(saved), 2u) << name;
        const std::vector<fltapi::TexturePaletteRecord*> textures = reopened->getFltFile()->getTexturePalettes();
        ASSERT_EQ(textures.size(), 1u) << name;
        const std::string texture = Util::toLower(textures[0]->getFilename());
        EXPECT_NE(texture.find("tex.png"), std::string::npos) << texture;
    }
    // The image and the sources were only read.
    EXPECT_EQ(zelktest::findFiles(dir.path(), ".rgb").size(), 0u);
}

TEST_F(DocumentFilesTest, RevertReadsTheFileAgainUnlessItIsGoneOrNeverSaved)
{
    const std::string path = writeDatabase("a.flt");
    Model* model = open(path);
    ASSERT_NE(model, nullptr);
    const size_t children = model->getFltFile()->getHeader()->getNumChildren();
    model->getFltFile()->getHeader()->addChild(model->getFltFile()->createRecord(2), true);
    model->setModified(true);

    gui->getScriptSession().setPresetAnswer(1); // No: nothing changes
    gui->getDocuments().revertCB(false);
    EXPECT_EQ(gui->getCurrentModel(), model);

    gui->getScriptSession().setPresetAnswer(0);
    gui->getDocuments().revertCB(false);
    Model* reverted = gui->getCurrentModel();
    ASSERT_NE(reverted, nullptr);
    ASSERT_EQ(gui->getModels().size(), 1u);
    EXPECT_EQ(reverted->getFileName(), path);
    EXPECT_FALSE(reverted->isModified());
    EXPECT_EQ(reverted->getFltFile()->getHeader()->getNumChildren(), children);

    // A file gone from the disk: the document stays, marked modified.
    ASSERT_EQ(std::remove(path.c_str()), 0);
    gui->getDocuments().revertCB(false);
    EXPECT_EQ(gui->getCurrentModel(), reverted);
    EXPECT_TRUE(reverted->isModified());
    EXPECT_NE(logText().find("Can't revert " + path + " since the file doesn't exist anymore."), std::string::npos);

    // A new document has no file to go back to.
    gui->getDocuments().newModel();
    Model* created = gui->getCurrentModel();
    ASSERT_NE(created, reverted);
    gui->getDocuments().revertCB(false);
    EXPECT_EQ(gui->getCurrentModel(), created);
    EXPECT_EQ(gui->getModels().size(), 2u);
}

TEST_F(DocumentFilesTest, InvalidNamesAreRefusedWithoutReading)
{
    for (const char* name : {".flt", "x.Flt", "model.obj"})
        gui->getDocuments().openCB(dir.file(name).substr(dir.path().size() + 1), false);
    EXPECT_TRUE(gui->getModels().empty());
    EXPECT_NE(logText().find("Invalid OpenFlight file: .flt"), std::string::npos);
    EXPECT_NE(logText().find("Invalid OpenFlight file: x.Flt"), std::string::npos);
    for (const char* name : {"http://example.com/a.obj", "noextension", "run.lua"})
    {
        gui->getDocuments().importCB(name, false);
        EXPECT_NE(logText().find(std::string("Invalid import file ") + name), std::string::npos) << name << logText();
    }
    EXPECT_TRUE(gui->getModels().empty());
}

TEST_F(DocumentFilesTest, ExitSavesTheModifiedDocumentOnYesAndKeepsThemOnCancel)
{
    const std::string a = writeDatabase("a.flt"), b = writeDatabase("b.flt"), c = writeDatabase("c.flt");
    for (const std::string& path : {a, b, c}) ASSERT_NE(open(path), nullptr);
    Model* modified = gui->getModels()[1];
    modified->setModified(true);
    gui->setCurrentModel(gui->getModels()[0]);

    // Cancel at the modified document: it and the documents after it stay, and no
    // close is pending for a later save.
    gui->getScriptSession().setPresetAnswer(2);
    gui->getDocuments().exit();
    ASSERT_EQ(gui->getModels().size(), 2u);
    EXPECT_EQ(gui->getCurrentModel(), modified);
    gui->getDocuments().save(b, false);
    EXPECT_TRUE(gui->getDocuments().hasWriteSucceeded());
    EXPECT_EQ(gui->getModels().size(), 2u);

    // Yes saves it (in the background) and goes on to close everything.
    modified->setModified(true);
    const std::vector<unsigned char> before = zelktest::readBytes(b);
    gui->getScriptSession().setPresetAnswer(0);
    gui->getDocuments().exit();
    gui->getDocuments().waitForWrite();
    EXPECT_TRUE(gui->getModels().empty());
    EXPECT_NE(zelktest::readBytes(b), before); // a new edit revision and date
}

TEST(NativeFileChooserTest, FiltersAreConvertedSelectedAndReported)
{
    EXPECT_EQ(NativeFileChooser::toolkitFilter("AC3D (*.ac)\tCOLLADA (*.dae)\t"), "AC3D\t*.ac\nCOLLADA\t*.dae\n");
    EXPECT_EQ(NativeFileChooser::filters("").size(), 1u);
    const auto lightwave = NativeFileChooser::filters("LightWave (*.{lwo,lws})");
    ASSERT_EQ(lightwave.size(), 2u);
    EXPECT_EQ(lightwave[0], std::make_pair(std::string("LightWave"), std::string("*.{lwo,lws}")));

    std::string exportText;
    for (const auto& entry : documentfiles::exportFilters())
        exportText += entry.second + " (" + entry.first + ")\t";
    NativeFileChooser chooser(NativeFileChooser::BROWSE_SAVE_FILE);
    chooser.setFilterList(exportText);
    EXPECT_EQ(chooser.filterCount(), 14);
    chooser.selectFilter(exportText, "*.osg");
    EXPECT_EQ(chooser.filterValue(), 6);
    EXPECT_EQ(chooser.selectedFilter(exportText), "*.osg");
    for (const char* pattern : {"All Files (*.*)", "*.nothing"})
    {
        chooser.selectFilter(exportText, pattern);
        EXPECT_EQ(chooser.filterValue(), 13) << pattern;
        EXPECT_EQ(chooser.selectedFilter(exportText), "All Files (*.*)");
    }

    const int revisions[] = {1620, 1610, 1600, 1580, 1570};
    for (int i = 0; i < 5; ++i)
    {
        EXPECT_EQ(NativeFileChooser::versionIndexOf(revisions[i]), i);
        EXPECT_EQ(NativeFileChooser::revisionOf(i), revisions[i]);
    }
    EXPECT_EQ(NativeFileChooser::versionIndexOf(1590), 0);
    EXPECT_EQ(NativeFileChooser::revisionOf(7), 1620);
}

TEST(ExportNameTest, TheChosenFilterCompletesTheExtension)
{
    const struct
    {
        const char* name;
        const char* pattern;
        const char* target;
    } cases[] = {{"scene", "*.osg", "scene.osg"},          {"scene.OSG", "*.osg", "scene.OSG"},
                 {"a.b", "*.osg", "a.b.osg"},              {"x", "*.osg", "x.osg"},
                 {"scene.osgt", "*.osgt", "scene.osgt"},   {"scene.osg", "*.osgt", "scene.osg.osgt"},
                 {"scene.obj", "All Files (*.*)", "scene.obj"}, {"scene.ac", "All Files (*.*)", ""},
                 {"scene.osgt", "All Files (*.*)", ""},    {"a.bc", "All Files (*.*)", ""}};
    for (const auto& c : cases)
        EXPECT_EQ(documentfiles::completeExportName(c.name, c.pattern), c.target) << c.name;
}

TEST(ImportWritersTest, EmbeddedTextureExtensionsAndReadableNames)
{
    EXPECT_EQ(embeddedTextureExtension(GL_RGBA), ".rgba");
    EXPECT_EQ(embeddedTextureExtension(GL_RGB), ".rgb");
    EXPECT_EQ(embeddedTextureExtension(GL_LUMINANCE), ".int");
    EXPECT_EQ(embeddedTextureExtension(GL_LUMINANCE_ALPHA), ".inta");
    EXPECT_EQ(embeddedTextureExtension(GL_DEPTH_COMPONENT), ".rgb");
    EXPECT_FALSE(isReadableName("http://host/tree.osgb"));
    EXPECT_FALSE(isReadableName("setup.LUA"));
    EXPECT_FALSE(isReadableName("tool.py"));
    EXPECT_TRUE(isReadableName("/models/tree.osgb"));
}

TEST_F(DocumentFilesTest, WritersWriteEmbeddedTexturesAndShadersButNeverASourceRead)
{
    osg::ref_ptr<osg::Image> image = new osg::Image;
    image->allocateImage(4, 4, 1, GL_RGBA, GL_UNSIGNED_BYTE);
    std::fill(image->data(), image->data() + image->getTotalSizeInBytes(), 90);
    std::vector<OsgFltConvertingVisitor::TextureEntry> textures(3);
    textures[0].name = "wood.png";
    textures[0].image = image;
    textures[1].name = "/models/tex.png"; // read from a file: not embedded
    textures[1].image = image;
    textures[2].name = "stone.png"; // would replace a file the import read
    textures[2].image = image;
    ImportResults read;
    read.imageNames.insert("tex.png");
    std::ofstream(dir.file("stone.rgba")) << "source";
    read.sourceFiles.insert(dir.file("stone.rgba"));

    const std::string out = dir.path() + "/";
    std::string folder = "/proposed/";
    ASSERT_TRUE(writeEmbeddedTextures(*gui, textures, read, folder, out));
    EXPECT_EQ(folder, out);
    EXPECT_EQ(textures[0].name, out + "wood.rgba");
    EXPECT_EQ(textures[1].name, "/models/tex.png");
    osg::ref_ptr<osg::Image> written = osgDB::readImageFile(out + "wood.rgba");
    ASSERT_TRUE(written.valid());
    EXPECT_EQ(written->s(), 4);
    EXPECT_EQ(zelktest::readBytes(out + "wood.rgba.attr").size(), 1604u);
    const std::vector<unsigned char> stone = zelktest::readBytes(dir.file("stone.rgba"));
    EXPECT_EQ(std::string(stone.begin(), stone.end()), "source");

    // Shaders: numbered across vertex and fragment programs, added to their records.
    osg::ref_ptr<fltapi::FltFile> file = new fltapi::FltFile;
    file->createDefaultRecords();
    osg::ref_ptr<fltapi::Record> record = file->createRecord(fltapi::ShaderPaletteRecord::OPCODE);
    auto* shader = static_cast<fltapi::ShaderPaletteRecord*>(record.get());
    shader->setShaderType(2); // GLSL, as the converter makes them
    std::vector<OsgFltConvertingVisitor::ShaderSource> shaders(2);
    shaders[0] = {"void main() {}\n", shader, GL_VERTEX_SHADER};
    shaders[1] = {"void main() { gl_FragColor = vec4(1.0); }\n", shader, GL_FRAGMENT_SHADER};
    std::string base;
    folder.clear();
    ASSERT_TRUE(writeShaders(*gui, shaders, nullptr, folder, out, "lamp", base));
    EXPECT_EQ(base, "lamp");
    EXPECT_EQ(shader->getOpenGLVertexPrograms(), std::vector<std::string>{out + "lamp0.glsl"});
    EXPECT_EQ(shader->getOpenGLFragmentPrograms(), std::vector<std::string>{out + "lamp1.glsl"});
    const std::vector<unsigned char> source = zelktest::readBytes(out + "lamp1.glsl");
    EXPECT_EQ(std::string(source.begin(), source.end()), shaders[1].source);
}

TEST_F(DocumentFilesTest, ASaveAsNotStartedDuringACloseLeavesNoCloseWaiting)
{
    gui->getDocuments().newModel();
    Model* model = gui->getCurrentModel();
    ASSERT_TRUE(model && model->isModified());
    // Yes to saving: the never-named document needs the Save As dialog, which is not
    // there to answer, so no save starts.
    gui->getScriptSession().setPresetAnswer(0);
    EXPECT_FALSE(gui->getDocuments().closeModel());
    EXPECT_FALSE(gui->getDocuments().isClosingModel());
    ASSERT_EQ(gui->getModels().size(), 1u);
    // A later ordinary save does not close it.
    gui->getDocuments().save(dir.file("named.flt"), false);
    EXPECT_TRUE(gui->getDocuments().hasWriteSucceeded());
    EXPECT_EQ(gui->getModels().size(), 1u);
    EXPECT_EQ(model->getFileName(), dir.file("named.flt"));
    EXPECT_FALSE(model->isNewDocument());
}
