// `zelkon script.lua` with the model-file functions that write other files: an
// export takes the File menu's road (the model written as OpenFlight, read back and
// written by the target format's plug-in), and an import writes the images its
// source only carries inside itself to the folder the script names.
#include <support/TestSupport.h>

#include <gtest/gtest.h>

#include <osg/Geode>
#include <osg/Geometry>
#include <osg/Image>
#include <osg/NodeVisitor>
#include <osg/Texture2D>
#include <osgDB/ReadFile>
#include <osgDB/WriteFile>

#include <dirent.h>
#include <sys/stat.h>

#include <cstdlib>
#include <fstream>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "ProgramRunSupport.h"

using apptest::readText;
using apptest::runScript;

namespace {

/// The vertices of every geometry below a node.
class VertexCounter : public osg::NodeVisitor
{
public:
    VertexCounter() : osg::NodeVisitor(TRAVERSE_ALL_CHILDREN) {}
    void apply(osg::Geometry& geometry) override
    {
        if (const osg::Array* vertices = geometry.getVertexArray()) count += vertices->getNumElements();
    }
    unsigned count = 0;
};

unsigned vertexCount(const std::string& path)
{
    osg::ref_ptr<osg::Node> node = osgDB::readNodeFile(path);
    if (!node) return 0;
    VertexCounter counter;
    node->accept(counter);
    return counter.count;
}

std::set<std::string> filesEndingIn(const std::string& folder, const std::string& suffix)
{
    std::set<std::string> names;
    if (DIR* d = ::opendir(folder.c_str()))
    {
        while (dirent* entry = ::readdir(d))
        {
            const std::string name = entry->d_name;
            if (name.size() > suffix.size() && name.compare(name.size() - suffix.size(), suffix.size(), suffix) == 0)
                names.insert(name);
        }
        ::closedir(d);
    }
    return names;
}

} // namespace

TEST(ScriptFilesTest, ExportWritesTheModelsGeometryInEachFormatAndFailsWithFalse)
{
    const std::string robot = zelktest::sharedFltDir() + "/osg/robot.flt";
    if (!std::ifstream(robot).good()) GTEST_SKIP() << "no shared reference data";
    zelktest::TempDir dir;
    ASSERT_EQ(::mkdir(dir.file("sub").c_str(), 0700), 0);
    const unsigned original = vertexCount(robot);
    ASSERT_GT(original, 0u);

    // (Debian's COLLADA writer reports success and writes nothing: it is left out.)
    const std::vector<std::string> targets = {"r.osgt", "r.osgb", "r.osg", "r.obj", "r.ac", "sub/r.stl"};
    std::string script = "print(zelk.exportModel(\"none.osgt\"))\n"
                         "assert(zelk.openModel(\"" + robot + "\"))\n";
    for (const std::string& target : targets) script += "print(zelk.exportModel(\"" + target + "\"))\n";
    // Written over without a question; a folder that does not exist and a format
    // without a writer fail.
    script += "print(zelk.exportModel(\"r.osgt\"))\n"
              "print(zelk.exportModel(\"missing/r.osgt\"))\n"
              "print(zelk.exportModel(\"r.nowriter\"))\n";
    std::string output;
    ASSERT_EQ(runScript(dir, script, output), 0) << output;
    std::string expected = "false\n";
    for (size_t i = 0; i < targets.size(); ++i) expected += "true\n";
    expected += "true\nfalse\nfalse\n";
    // The results in order, the warnings between them left out.
    std::string results;
    std::istringstream lines(output);
    for (std::string line; std::getline(lines, line);)
        if (line == "true" || line == "false") results += line + "\n";
    EXPECT_EQ(results, expected) << output;
    EXPECT_NE(output.find("Failed exporting"), std::string::npos) << output;

    for (const std::string& target : targets)
    {
        SCOPED_TRACE(target);
        EXPECT_GT(vertexCount(dir.file(target)), 0u);
    }
    // The OpenSceneGraph formats keep every vertex the model has.
    EXPECT_EQ(vertexCount(dir.file("r.osgt")), original);
    // The material file of the OBJ export lies beside it, and there is no other.
    EXPECT_EQ(filesEndingIn(dir.path(), ".mtl"), std::set<std::string>{"r.mtl"});
    EXPECT_TRUE(filesEndingIn(dir.path(), ".flt").empty());
}

TEST(ScriptFilesTest, ImportWritesEmbeddedImagesToTheGivenFolder)
{
    zelktest::TempDir dir;
    // A textured quad whose image is stored in the file itself, under a name no file has.
    osg::ref_ptr<osg::Image> image = new osg::Image;
    image->allocateImage(4, 4, 1, GL_RGB, GL_UNSIGNED_BYTE);
    for (unsigned i = 0; i < image->getTotalSizeInBytes(); ++i) image->data()[i] = static_cast<unsigned char>(i * 13);
    image->setFileName("checker.png");
    image->setWriteHint(osg::Image::STORE_INLINE);
    osg::ref_ptr<osg::Geometry> quad = osg::createTexturedQuadGeometry(osg::Vec3(), osg::X_AXIS, osg::Y_AXIS);
    quad->getOrCreateStateSet()->setTextureAttributeAndModes(0, new osg::Texture2D(image.get()));
    osg::ref_ptr<osg::Geode> geode = new osg::Geode;
    geode->addDrawable(quad.get());
    ASSERT_TRUE(osgDB::writeNodeFile(*geode, dir.file("quad.osgb")));
    ASSERT_EQ(::mkdir(dir.file("tex").c_str(), 0700), 0);

    std::string output;
    ASSERT_EQ(runScript(dir,
                        "print(zelk.importModel(\"quad.osgb\", \"quad.flt\", \"tex/\", \"\", \"\", \"\"))\n"
                        "print(zelk.saveModel())\n",
                        output),
              0)
        << output;
    EXPECT_EQ(output.find("false"), std::string::npos) << output;
    osg::ref_ptr<osg::Image> written = osgDB::readImageFile(dir.file("tex/checker.rgb"));
    ASSERT_TRUE(written.valid()) << output;
    EXPECT_EQ(written->s(), 4);
    EXPECT_EQ(written->t(), 4);
    EXPECT_TRUE(std::ifstream(dir.file("tex/checker.rgb.attr")).good());
    // The saved model names the image where it was written.
    EXPECT_NE(readText(dir.file("quad.flt")).find("tex/checker.rgb"), std::string::npos);
}

TEST(ScriptFilesTest, ReaderThatCrashesLeavesTheUnsavedModelIntact)
{
    zelktest::TempDir dir;
    std::ofstream(dir.file("quad.obj")) << "v 0 0 0\nv 1 0 0\nv 1 1 0\nv 0 1 0\nf 1 2 3 4\n";
    // A face naming a vertex far past the end: OpenSceneGraph's OBJ reader faults on it.
    std::ofstream(dir.file("crash.obj")) << "v 0 0 0\nv 1 0 0\nv 0 1 0\nf 1 2 99999999\n";
    std::string output;
    ASSERT_EQ(runScript(dir,
                        "print(zelk.importModel(\"quad.obj\", \"work.flt\"))\n"
                        "print(zelk.importModel(\"crash.obj\", \"crash.flt\"))\n"
                        "print(zelk.getCurrentModelFilename(), zelk.isModelUnsaved())\n"
                        "print(zelk.saveModel())\n",
                        output),
              0)
        << output;
    // What the script printed, in order; the reader's report of its fault left out.
    std::string results;
    std::istringstream lines(output);
    for (std::string line; std::getline(lines, line);)
        if (line == "true" || line == "false" || line.rfind("work.flt", 0) == 0 || line.rfind("Executed", 0) == 0)
            results += line + "\n";
    EXPECT_EQ(results, "true\nfalse\nwork.flt true\ntrue\nExecuted run.lua.\n") << output;
    EXPECT_NE(output.find("WARNING: Invalid model: crash.obj (the reader crashed"), std::string::npos) << output;
    EXPECT_NE(output.find("WARNING: Couldn't import file crash.obj"), std::string::npos) << output;
    EXPECT_EQ(vertexCount(dir.file("work.flt")), 6u); // the quad's two triangles
    EXPECT_FALSE(std::ifstream(dir.file("crash.flt")).good());
}

TEST(ScriptFilesTest, TextureAttributesAreReadAndWrittenWithoutADisplay)
{
    const std::string shared = zelktest::sharedFltDir() + "/osg";
    if (!std::ifstream(shared + "/lz.flt").good()) GTEST_SKIP() << "no shared reference data";
    zelktest::TempDir dir;
    ASSERT_EQ(::mkdir(dir.file("Images").c_str(), 0700), 0);
    for (const char* name : {"lz.flt", "Images/lz.rgb"})
    {
        const std::vector<unsigned char> bytes = zelktest::readBytes(shared + "/" + name);
        ASSERT_FALSE(bytes.empty()) << name;
        ASSERT_TRUE(zelktest::writeBytes(dir.file(name), bytes)) << name;
    }
    // The texture has no attribute file yet: applying makes it beside the image.
    const std::string script =
        "assert(zelk.openModel('lz.flt'))\n"
        "print(zelk.getTextureAttributes(0, 'Filename', 'Texture Size u', 'Wrap Method u'))\n"
        "print(zelk.applyTextureAttributes(0, 'wrap method u', 'clamp', 'Comments', 'lz\\nterrain'))\n"
        "print(zelk.setTextureAttributes(0, 'Texture Size u', '7'))\n"
        "print(zelk.getTextureAttributes(0, 'Wrap Method u', 'Comments'))\n";
    std::string output;
    ASSERT_EQ(runScript(dir, script, output), 0) << output;
    EXPECT_NE(output.find("Images/lz.rgb 256 None\ntrue\n"), std::string::npos) << output;
    EXPECT_NE(output.find("Invalid texture attribute for applying: TEXTURE SIZE U (or invalid texture attribute "
                          "type)"),
              std::string::npos)
        << output;
    EXPECT_NE(output.find("false\nClamp lz\nterrain\n"), std::string::npos) << output;
    EXPECT_EQ(zelktest::readBytes(dir.file("Images/lz.rgb.attr")).size(), 1604u);
}

// Texture paths made absolute and relative again, and a texture loaded by its absolute
// path while they are absolute: each saved file names its textures so that
// OpenSceneGraph's reader, run from another folder, finds every one.
TEST(ScriptFilesTest, TexturePathsMadeAbsoluteOrRelativeNameFilesThatOtherReadersFind)
{
    const std::string shared = zelktest::sharedFltDir() + "/osg";
    if (!std::ifstream(shared + "/lz.flt").good()) GTEST_SKIP() << "no shared reference data";
    if (std::system("command -v osgconv >/dev/null 2>&1") != 0) GTEST_SKIP() << "osgconv is not installed";
    zelktest::TempDir dir;
    const std::string folder = dir.file("folder");
    for (const std::string& sub : {folder, folder + "/Images", folder + "/tex"})
        ASSERT_EQ(::mkdir(sub.c_str(), 0700), 0);
    for (const auto& [from, to] : std::vector<std::pair<std::string, std::string>>{
             {"lz.flt", "lz.flt"}, {"Images/lz.rgb", "Images/lz.rgb"}, {"Images/tank.rgb", "Images/tank.rgb"},
             {"Images/reflect.rgb", "tex/rockwall.rgb"}, {"Images/reflect.rgb", "tex/other.rgb"}})
        ASSERT_TRUE(zelktest::writeBytes(folder + "/" + to, zelktest::readBytes(shared + "/" + from))) << to;
    const std::string names = "for i = 0, zelk.getMaxTextureIndex() do print(zelk.getTextureFilename(i)) end\n";
    const std::string script = "assert(zelk.openModel('" + folder + "/lz.flt'))\n"
                               "print(zelk.loadTexture('" + folder + "/tex/rockwall.rgb'))\n"
                               "zelk.makeTexturePathsAbsolute()\n" + names +
                               "assert(zelk.saveModelAs('" + folder + "/absolute.flt'))\n"
                               "zelk.makeTexturePathsRelative()\n" + names +
                               "assert(zelk.saveModelAs('" + folder + "/relative.flt'))\n"
                               "zelk.makeTexturePathsAbsolute()\n"
                               "print(zelk.loadTexture('" + folder + "/tex/other.rgb'))\n" + names +
                               "assert(zelk.saveModelAs('" + folder + "/loaded.flt'))\n";
    std::string output;
    ASSERT_EQ(runScript(dir, script, output), 0) << output;
    const std::string expected = "2\n" + folder + "/Images/lz.rgb\n" + folder + "/Images/tank.rgb\n" + folder +
                                 "/tex/rockwall.rgb\n"
                                 "Images/lz.rgb\nImages/tank.rgb\ntex/rockwall.rgb\n"
                                 "3\n" + folder + "/Images/lz.rgb\n" + folder + "/Images/tank.rgb\n" + folder +
                                 "/tex/rockwall.rgb\n" + folder + "/tex/other.rgb\n";
    EXPECT_NE(output.find(expected), std::string::npos) << output;
    for (const char* saved : {"absolute.flt", "relative.flt", "loaded.flt"})
    {
        const std::string said = zelktest::osgconvSays(folder + "/" + saved, dir.file("out.osgt"));
        EXPECT_EQ(said.find("Can't find texture"), std::string::npos) << saved << ":\n" << said;
        EXPECT_NE(said.find("Data written"), std::string::npos) << saved << ":\n" << said;
    }
}
