// Foreign scene files read in the helper process: the scene comes back with its
// images and the names of the files read, the readers' messages are shown here, and
// a reader that crashes or never ends costs only the helper.
#include <plugins/ForeignReader.h>

#include "PluginTestSupport.h"

#include <support/TestSupport.h>

#include <gtest/gtest.h>

#include <osg/Geometry>
#include <osg/Image>
#include <osg/NodeVisitor>
#include <osg/ProxyNode>
#include <osg/Texture2D>
#include <osgDB/Options>
#include <osgDB/WriteFile>

#include <dirent.h>
#include <sys/stat.h>

#include <cstdlib>
#include <fstream>

namespace {

/// The first texture image and the number of vertices below a node.
class SceneSummary : public osg::NodeVisitor
{
public:
    SceneSummary() : osg::NodeVisitor(TRAVERSE_ALL_CHILDREN) {}
    void apply(osg::Geometry& geometry) override
    {
        if (const osg::Array* array = geometry.getVertexArray()) vertices += array->getNumElements();
        if (const osg::StateSet* state = geometry.getStateSet())
            if (auto* texture = dynamic_cast<const osg::Texture2D*>(
                    state->getTextureAttribute(0, osg::StateAttribute::TEXTURE)))
                if (!image) image = const_cast<osg::Image*>(texture->getImage());
    }
    unsigned vertices = 0;
    osg::ref_ptr<osg::Image> image;
};

bool endsWith(const std::string& text, const std::string& end)
{
    return text.size() >= end.size() && text.compare(text.size() - end.size(), end.size(), end) == 0;
}

bool anyEndsWith(const std::set<std::string>& names, const std::string& end)
{
    for (const std::string& name : names)
        if (endsWith(name, end)) return true;
    return false;
}

int entriesIn(const std::string& folder)
{
    int count = 0;
    if (DIR* dir = ::opendir(folder.c_str()))
    {
        while (const dirent* entry = ::readdir(dir)) count += entry->d_name[0] != '.';
        ::closedir(dir);
    }
    return count;
}

/// A textured quad in OBJ with its material file and a 4 by 4 image.
void writeTexturedQuad(const zelktest::TempDir& dir)
{
    osg::ref_ptr<osg::Image> image = new osg::Image;
    image->allocateImage(4, 4, 1, GL_RGB, GL_UNSIGNED_BYTE);
    for (unsigned i = 0; i < image->getTotalSizeInBytes(); ++i) image->data()[i] = static_cast<unsigned char>(i * 7);
    ASSERT_TRUE(osgDB::writeImageFile(*image, dir.file("tex.rgb")));
    std::ofstream(dir.file("quad.mtl")) << "newmtl skin\nKd 1 1 1\nmap_Kd tex.rgb\n";
    std::ofstream(dir.file("quad.obj")) << "mtllib quad.mtl\nv 0 0 0\nv 1 0 0\nv 1 1 0\nv 0 1 0\n"
                                           "vt 0 0\nvt 1 0\nvt 1 1\nvt 0 1\nusemtl skin\nf 1/1 2/2 3/3 4/4\n";
}

class ForeignReaderTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        ASSERT_EQ(::mkdir(tmp.c_str(), 0700), 0);
        const char* old = std::getenv("TMPDIR");
        savedTmp = old ? old : "";
        hadTmp = old != nullptr;
        setenv("TMPDIR", tmp.c_str(), 1);
    }
    void TearDown() override
    {
        // No read leaves anything behind.
        EXPECT_EQ(entriesIn(tmp), 0);
        if (hadTmp) setenv("TMPDIR", savedTmp.c_str(), 1);
        else unsetenv("TMPDIR");
    }
    zelktest::TempDir dir;
    const std::string tmp = dir.file("tmp");
    std::string savedTmp;
    bool hadTmp = false;
};

} // namespace

TEST_F(ForeignReaderTest, SceneComesBackWithItsImagesAndTheFilesRead)
{
    writeTexturedQuad(dir);
    zelk::ForeignReads reads;
    std::string failure = "unchanged";
    osg::ref_ptr<osg::Node> node = zelk::readForeignNode(dir.file("quad.obj"), nullptr, {dir.path()}, &reads, failure);
    ASSERT_TRUE(node.valid()) << failure;
    EXPECT_EQ(failure, "");
    SceneSummary summary;
    node->accept(summary);
    EXPECT_EQ(summary.vertices, 4u);
    ASSERT_TRUE(summary.image.valid());
    EXPECT_TRUE(endsWith(summary.image->getFileName(), "tex.rgb")) << summary.image->getFileName();
    ASSERT_EQ(summary.image->s(), 4);
    ASSERT_NE(summary.image->data(), nullptr);
    EXPECT_EQ(summary.image->data()[5], 35); // the pixels themselves, not only the name
    EXPECT_EQ(reads.imageNames, std::set<std::string>{"tex.rgb"});
    EXPECT_TRUE(anyEndsWith(reads.sourceFiles, "tex.rgb"));
}

TEST_F(ForeignReaderTest, ReaderOptionsReachTheReaders)
{
    // The OBJ reader turns y up into z up unless told not to.
    std::ofstream(dir.file("up.obj")) << "v 0 0 0\nv 1 0 0\nv 0 1 0\nf 1 2 3\n";
    for (const char* text : {"", "noRotation"})
    {
        osg::ref_ptr<osgDB::Options> options = new osgDB::Options(text);
        std::string failure;
        osg::ref_ptr<osg::Node> node = zelk::readForeignNode(dir.file("up.obj"), options.get(), {}, nullptr, failure);
        ASSERT_TRUE(node.valid()) << failure;
        const osg::BoundingSphere bound = node->getBound();
        EXPECT_NEAR(bound.center().y(), *text ? 0.5 : 0.0, 1e-6) << text;
        EXPECT_NEAR(bound.center().z(), *text ? 0.0 : 0.5, 1e-6) << text;
    }
}

TEST_F(ForeignReaderTest, ReadersMessagesAreShownHere)
{
    zelktest::MlodBuilder file;
    zelktest::MlodBuilder::Lod lod;
    lod.points = {{0, 0, 0}, {1, 0, 0}, {0, 0, 1}};
    lod.normals = {{0, -1, 0}};
    lod.faces.push_back({3, {{0, 0, 0, 0}, {1, 0, 1, 0}, {2, 0, 0, 1}}, "", ""});
    lod.faces.push_back({3, {{0, 0, 0, 0}, {7, 0, 1, 0}, {2, 0, 0, 1}}, "", ""});
    lod.resolution = 1.0f;
    file.lods = {lod};
    const std::vector<unsigned char> bytes = file.bytes();
    std::ofstream(dir.file("tri.p3d"), std::ios::binary).write(reinterpret_cast<const char*>(bytes.data()),
                                                                 static_cast<std::streamsize>(bytes.size()));

    zelktest::WarningCapture warnings;
    std::string failure;
    osg::ref_ptr<osg::Node> node = zelk::readForeignNode(dir.file("tri.p3d"), nullptr, {}, nullptr, failure);
    EXPECT_TRUE(node.valid()) << failure;
    EXPECT_TRUE(warnings.contains("skipped 1 bad face")) << (warnings.warnings.empty() ? "" : warnings.warnings[0]);
}

TEST_F(ForeignReaderTest, SceneIsReadBackWithoutReadingOtherFiles)
{
    // A proxy that loads its file at once: the helper reads it, this process must not.
    writeTexturedQuad(dir);
    osg::ref_ptr<osg::ProxyNode> proxy = new osg::ProxyNode;
    proxy->setFileName(0, "quad.obj");
    proxy->setLoadingExternalReferenceMode(osg::ProxyNode::LOAD_IMMEDIATELY);
    ASSERT_TRUE(osgDB::writeNodeFile(*proxy, dir.file("proxy.osgt")));

    zelk::ForeignReads reads;
    std::string failure;
    osg::ref_ptr<osg::Node> node =
        zelk::readForeignNode(dir.file("proxy.osgt"), nullptr, {dir.path()}, &reads, failure);
    osg::ProxyNode* read = dynamic_cast<osg::ProxyNode*>(node.get());
    ASSERT_NE(read, nullptr) << failure;
    EXPECT_EQ(read->getFileName(0), "quad.obj");
    EXPECT_EQ(read->getNumChildren(), 0u);
    EXPECT_TRUE(anyEndsWith(reads.sourceFiles, "quad.obj"));
}

TEST_F(ForeignReaderTest, FailingReaderLeavesNoSceneAndSaysHow)
{
    std::ofstream(dir.file("crash.obj")) << "v 0 0 0\nv 1 0 0\nv 0 1 0\nf 1 2 99999999\n";
    ASSERT_EQ(::mkfifo(dir.file("pipe.obj").c_str(), 0600), 0);
    // The OBJ reader opens its material file itself, and waits on a FIFO for ever.
    ASSERT_EQ(::mkfifo(dir.file("pipe.mtl").c_str(), 0600), 0);
    std::ofstream(dir.file("hang.obj")) << "mtllib pipe.mtl\nv 0 0 0\nv 1 0 0\nv 0 1 0\nf 1 2 3\n";
    struct Case
    {
        const char* file;
        std::string program;
        int timeout;
        const char* failure;
        bool reason;
    } cases[] = {
        {"crash.obj", "", 300, "the reader crashed", false},
        {"hang.obj", "", 2, "the reader did not finish within 2 seconds", false},
        // Refused unread, with the reason.
        {"pipe.obj", "", 300, "", true},
        {"missing.obj", "", 300, "", true},
        {"crash.obj", dir.file("no-such-reader"), 300, "the reader could not be started", false},
    };
    const std::string program = zelk::foreignReaderProgram();
    for (const Case& c : cases)
    {
        if (!c.program.empty()) zelk::setForeignReaderProgram(c.program);
        std::string failure;
        zelk::ForeignReads reads;
        osg::ref_ptr<osg::Node> node =
            zelk::readForeignNode(dir.file(c.file), nullptr, {dir.path()}, &reads, failure, c.timeout);
        zelk::setForeignReaderProgram(program);
        EXPECT_FALSE(node.valid()) << c.file;
        EXPECT_EQ(!reads.reason.empty(), c.reason) << c.file << ": " << reads.reason;
        EXPECT_EQ(failure.substr(0, std::string(c.failure).size()), c.failure) << c.file << ": " << failure;
        EXPECT_EQ(failure.empty(), !*c.failure) << c.file << ": " << failure;
    }
}
