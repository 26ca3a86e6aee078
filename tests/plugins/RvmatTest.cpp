#include <plugins/FilePlugins.h>
#include <plugins/ReaderWriterRVMAT.h>

#include <gtest/gtest.h>

#include <support/TestSupport.h>

#include <osg/Material>
#include <osgDB/FileNameUtils>
#include <osgDB/ReadFile>
#include <osgDB/WriteFile>

#include <fstream>
#include <sstream>
#include <sys/stat.h>
#include <unistd.h>

namespace {

const osg::Material::Face kFace = osg::Material::FRONT_AND_BACK;

osg::ref_ptr<osg::Material> readText(const std::string& text)
{
    std::istringstream in(text);
    osgDB::ReaderWriter::ReadResult result = ReaderWriterRVMAT().readObject(in);
    EXPECT_EQ(result.status(), osgDB::ReaderWriter::ReadResult::FILE_LOADED);
    return dynamic_cast<osg::Material*>(result.getObject());
}

} // namespace

TEST(Rvmat, ReadsTheColourTermsAndSpecularPower)
{
    const osg::ref_ptr<osg::Material> m = readText(
        "class Stage1 {\n"
        "Ambient[] = {0.5, 0.5, 0.5, 1.0};\n"
        "forcedDiffuse[]={1,0,0,1};\n"
        "diffuse[]={0.2,0.3,0.4};\n"
        "EMMISIVE[]={0.1,0.2,0.3,0.4};\n"
        "specularPower = 40;\n"
        "specular[]={0.9,0.8,0.7,0.6};\n"
        "};\n");
    ASSERT_TRUE(m.valid());
    EXPECT_EQ(m->getAmbient(kFace), osg::Vec4(0.5f, 0.5f, 0.5f, 1.0f));
    EXPECT_EQ(m->getDiffuse(kFace), osg::Vec4(0.2f, 0.3f, 0.4f, 0.0f)); // the missing component is 0
    EXPECT_EQ(m->getEmission(kFace), osg::Vec4(0.1f, 0.2f, 0.3f, 0.4f));
    EXPECT_FLOAT_EQ(m->getShininess(kFace), 10.0f);
    EXPECT_EQ(m->getSpecular(kFace), osg::Vec4(0.9f, 0.8f, 0.7f, 0.6f));
}

TEST(Rvmat, FileWithoutKnownKeysGivesTheDefaultMaterial)
{
    const osg::ref_ptr<osg::Material> defaults = new osg::Material;
    for (const char* text : {"", "PixelShaderID=\"Normal\";\nVertexShaderID=\"Basic\";\n",
                             "forcedDiffuse[]={1,0,0,1};\nclass Stage1\n{\ntexture=\"x.paa\";\n};\n"})
    {
        const osg::ref_ptr<osg::Material> m = readText(text);
        ASSERT_TRUE(m.valid());
        EXPECT_EQ(m->compare(*defaults), 0) << text;
    }
}

TEST(Rvmat, ParsesColourValues)
{
    struct Case
    {
        const char* line;
        osg::Vec4 expected;
    } cases[] = {
        {"ambient[]={0.2,0.3,0.4,1};", osg::Vec4(0.2f, 0.3f, 0.4f, 1.0f)},
        {"ambient[] = { 0.2 , 0.3 ,0.4, 1 } ;", osg::Vec4(0.2f, 0.3f, 0.4f, 1.0f)},
        {"ambient[]=1,2,3,4", osg::Vec4(1.0f, 1.0f, 1.0f, 1.0f)},
        {"ambient[]={0.5}", osg::Vec4(0.5f, 0.0f, 0.0f, 0.0f)},
        {"ambient[]={1e-1,x,2", osg::Vec4(0.1f, 0.0f, 2.0f, 0.0f)},
    };
    for (const Case& c : cases) EXPECT_EQ(ReaderWriterRVMAT::parseColor(c.line), c.expected) << c.line;
}

// A value that is no finite number (or beyond a float) in any colour term or the
// specular power refuses the material, saying which term.
TEST(Rvmat, NonFiniteValuesRefuseTheMaterial)
{
    const char* const lines[] = {"ambient[]={nan,1,1,1};",     "diffuse[]={1,inf,1,1};",
                                 "emmisive[]={1,1,-inf,1};",   "specular[]={1,1,1,1e999};",
                                 "ambient[]={1e39,0,0,1};",    "specularPower=nan;",
                                 "specularPower=1e999;"};
    for (const char* line : lines)
    {
        std::istringstream in(std::string("diffuse[]={0.5,0.5,0.5,1};\n") + line + "\n");
        osgDB::ReaderWriter::ReadResult result = ReaderWriterRVMAT().readObject(in);
        EXPECT_FALSE(result.success()) << line;
        EXPECT_EQ(result.getObject(), nullptr) << line;
        const std::string term = std::string(line).substr(0, std::string(line).find('='));
        EXPECT_NE(result.message().find(osgDB::convertToLowerCase(term)), std::string::npos) << result.message();
        EXPECT_NE(result.message().find("not a finite number"), std::string::npos) << result.message();
    }
    // Large but finite values are a material.
    EXPECT_TRUE(readText("ambient[]={1e30,0,0,1};\nspecularPower=1e30;\n").valid());

    // Read from a file, the message names the file; a FIFO or device is not read.
    zelktest::TempDir dir;
    std::ofstream(dir.file("bad.rvmat")) << "ambient[]={nan,1,1,1};\n";
    osgDB::ReaderWriter::ReadResult result = ReaderWriterRVMAT().readObject(dir.file("bad.rvmat"));
    EXPECT_EQ(result.message(), "RVMAT file " + dir.file("bad.rvmat") +
                                    ": ambient[] holds a value that is not a finite number, so the material is not used.");
    ASSERT_EQ(::mkfifo(dir.file("fifo.rvmat").c_str(), 0600), 0);
    ASSERT_EQ(::symlink("/dev/zero", dir.file("zero.rvmat").c_str()), 0);
    for (const char* name : {"fifo.rvmat", "zero.rvmat"})
        EXPECT_EQ(ReaderWriterRVMAT().readObject(dir.file(name)).message(),
                  "RVMAT file " + dir.file(name) + " cannot be read: not a regular file.");
}

TEST(Rvmat, WritesTheSevenLines)
{
    osg::ref_ptr<osg::Material> m = new osg::Material;
    m->setAmbient(kFace, osg::Vec4(0.2f, 0.2f, 0.2f, 1.0f));
    m->setDiffuse(kFace, osg::Vec4(0.8f, 0.5f, 0.25f, 1.0f));
    m->setEmission(kFace, osg::Vec4(0.0f, 0.0f, 0.0f, 1.0f));
    m->setSpecular(kFace, osg::Vec4(1.0f, 1.0f, 1.0f, 0.5f));
    m->setShininess(kFace, 10.0f);
    std::ostringstream out;
    EXPECT_TRUE(ReaderWriterRVMAT().writeObject(*m, out).success());
    EXPECT_EQ(out.str(),
              "ambient[]={0.2,0.2,0.2,1};\n"
              "diffuse[]={0.8,0.5,0.25,1};\n"
              "emmisive[]={0,0,0,1};\n"
              "specular[]={1,1,1,0.5};\n"
              "specularpower=40;\n"
              "PixelShaderID=\"Normal\";\n"
              "VertexShaderID=\"Basic\";\n");
}

TEST(Rvmat, RoundTripsThroughTheRegistry)
{
    zelk::registerFilePlugins();
    zelktest::TempDir dir;
    osg::ref_ptr<osg::Material> m = new osg::Material;
    m->setAmbient(kFace, osg::Vec4(0.123457f, 0.5f, 0.75f, 1.0f));
    m->setDiffuse(kFace, osg::Vec4(0.3f, 0.6f, 0.9f, 0.8f));
    m->setEmission(kFace, osg::Vec4(0.01f, 0.02f, 0.03f, 1.0f));
    m->setSpecular(kFace, osg::Vec4(0.4f, 0.4f, 0.4f, 1.0f));
    m->setShininess(kFace, 37.5f);
    const std::string path = dir.file("stone.RVMAT");
    ASSERT_TRUE(osgDB::writeObjectFile(*m, path));

    osg::ref_ptr<osg::Material> back = dynamic_cast<osg::Material*>(osgDB::readObjectFile(path));
    ASSERT_TRUE(back.valid());
    for (auto get : {&osg::Material::getAmbient, &osg::Material::getDiffuse, &osg::Material::getEmission,
                     &osg::Material::getSpecular})
        for (int i = 0; i < 4; ++i) EXPECT_NEAR(((*back).*get)(kFace)[i], ((*m).*get)(kFace)[i], 1e-6);
    EXPECT_FLOAT_EQ(back->getShininess(kFace), 37.5f);
}

TEST(Rvmat, RefusesWhatItCannotWrite)
{
    zelktest::TempDir dir;
    ReaderWriterRVMAT rw;
    osg::ref_ptr<osg::Material> m = new osg::Material;
    EXPECT_EQ(rw.writeObject(*m, dir.file("m.txt")).status(), osgDB::ReaderWriter::WriteResult::FILE_NOT_HANDLED);
    EXPECT_FALSE(rw.writeObject(*m, dir.file("missing/m.rvmat")).success());
    osg::ref_ptr<osg::Node> notAMaterial = new osg::Node;
    EXPECT_FALSE(rw.writeObject(*notAMaterial, dir.file("n.rvmat")).success());
    EXPECT_TRUE(zelktest::readBytes(dir.file("n.rvmat")).empty());

    // A failed write leaves the old file as it was.
    {
        std::ofstream old(dir.file("keep.rvmat"));
        old << "ambient[]={1,0,0,1};\n";
    }
    EXPECT_FALSE(rw.writeObject(*notAMaterial, dir.file("keep.rvmat")).success());
    const std::vector<unsigned char> kept = zelktest::readBytes(dir.file("keep.rvmat"));
    EXPECT_EQ(std::string(kept.begin(), kept.end()), "ambient[]={1,0,0,1};\n");

    EXPECT_EQ(rw.readObject(dir.file("absent.rvmat")).status(), osgDB::ReaderWriter::ReadResult::FILE_NOT_FOUND);
    EXPECT_EQ(rw.readObject(dir.file("keep.txt")).status(), osgDB::ReaderWriter::ReadResult::FILE_NOT_HANDLED);
}
