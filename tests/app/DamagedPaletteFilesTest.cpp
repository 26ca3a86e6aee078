// `zelkon script.lua` opening damaged palette files of every kind: each is refused
// whole, named with what is wrong in it, and the document's palettes stay as they
// were. A value the program would refuse from a script is damage too.
#include <palettes/PaletteRecordFile.h>

#include <fltapi/FltFile.h>
#include <fltapi/MorePaletteRecords.h>
#include <fltapi/PaletteRecords.h>
#include <fltapi/PrimaryRecords.h>
#include <fltapi/TextureRecords.h>

#include <support/TestSupport.h>

#include <gtest/gtest.h>

#include <osg/Image>
#include <osgDB/WriteFile>

#include <algorithm>
#include <cctype>
#include <cmath>
#include <fstream>
#include <functional>
#include <limits>
#include <string>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

#include "ProgramRunSupport.h"

using apptest::readText;
using apptest::runScript;

namespace {

/// Writes one palette record of `opcode`, made by `make` in a fresh database, with
/// the program's own palette file writer.
void writeRecordFile(const std::string& path, int opcode, const std::function<void(fltapi::Record&)>& make)
{
    osg::ref_ptr<fltapi::FltFile> db = new fltapi::FltFile;
    db->createDefaultRecords();
    osg::ref_ptr<fltapi::Record> record = db->createRecord(opcode);
    make(*record);
    ASSERT_TRUE(zelk::writePaletteRecords(path, {record.get()}));
}

fltapi::MaterialPaletteRecord& material(fltapi::Record& r)
{
    auto& m = static_cast<fltapi::MaterialPaletteRecord&>(r);
    m.setIndex(3);
    return m;
}

fltapi::TextureMappingPaletteRecord& mapping(fltapi::Record& r)
{
    auto& m = static_cast<fltapi::TextureMappingPaletteRecord&>(r);
    m.setType(1);
    m.setIndex(2);
    for (int p = 1; p <= 3; ++p) m.setTexturePoint(p, osg::Vec3d(0.5 * p, 0.25 * p, 0.0));
    return m;
}

fltapi::ShaderPaletteRecord& shader(fltapi::Record& r)
{
    auto& s = static_cast<fltapi::ShaderPaletteRecord&>(r);
    s.setIndex(4);
    s.setShaderType(2);
    return s;
}

} // namespace

TEST(DamagedPaletteFiles, EveryKindIsRefusedWholeWithTheReasonAndChangesNothing)
{
    zelktest::TempDir dir;
    {
        osg::ref_ptr<fltapi::FltFile> db = new fltapi::FltFile;
        db->createDefaultRecords();
        ASSERT_TRUE(db->write(dir.file("a.flt"), 1620));
    }
    const float nan = std::numeric_limits<float>::quiet_NaN();
    writeRecordFile(dir.file("nan.rmp"), 113, [&](fltapi::Record& r) { material(r).setShininess(nan); });
    writeRecordFile(dir.file("colour.rmp"), 113,
                    [&](fltapi::Record& r) { material(r).setDiffuse(osg::Vec3f(0.5f, nan, 0.5f)); });
    writeRecordFile(dir.file("shiny.rmp"), 113, [](fltapi::Record& r) { material(r).setShininess(500); });
    writeRecordFile(dir.file("alpha.rmp"), 113, [](fltapi::Record& r) { material(r).setAlpha(2); });
    writeRecordFile(dir.file("minus.rmp"), 113, [](fltapi::Record& r) { material(r).setIndex(-1); });
    writeRecordFile(dir.file("lowest.rmp"), 113,
                    [](fltapi::Record& r) { material(r).setIndex(std::numeric_limits<int32_t>::min()); });
    writeRecordFile(dir.file("minus.rsp"), 133, [](fltapi::Record& r) { shader(r).setIndex(-2); });
    writeRecordFile(dir.file("type.rsp"), 133, [](fltapi::Record& r) { shader(r).setField<int32_t>(8, 7); });
    writeRecordFile(dir.file("minus.rxp"), 112, [](fltapi::Record& r) { mapping(r).setIndex(-5); });
    writeRecordFile(dir.file("nan.rxp"), 112,
                    [&](fltapi::Record& r) { mapping(r).setTexturePoint(2, osg::Vec3d(nan, 0.0, 0.0)); });
    // Texture names: a FIFO, a device, a folder, a missing file and a name cut short.
    osg::ref_ptr<osg::Image> image = new osg::Image;
    image->allocateImage(4, 4, 1, GL_RGB, GL_UNSIGNED_BYTE);
    std::fill(image->data(), image->data() + image->getTotalSizeInBytes(), 90);
    ASSERT_TRUE(osgDB::writeImageFile(*image, dir.file("keep.rgb")));
    ASSERT_EQ(::mkfifo(dir.file("fifo.rgb").c_str(), 0600), 0);
    ASSERT_EQ(::symlink("/dev/zero", dir.file("zero.rgb").c_str()), 0);
    ASSERT_EQ(::mkdir(dir.file("folder.rgb").c_str(), 0700), 0);
    std::ofstream(dir.file("fifo.rtp")) << "0 keep.rgb\n1 fifo.rgb\n";
    std::ofstream(dir.file("zero.rtp")) << "0 zero.rgb\n";
    std::ofstream(dir.file("folder.rtp")) << "0 keep.rgb\n\n2 folder.rgb\n";
    std::ofstream(dir.file("missing.rtp")) << "0 missing.rgb\n";
    std::ofstream(dir.file("cut.rtp")) << "0 keep.rgb\n1 kee";
    std::ofstream(dir.file("entry.rcp")) << "0 1 2 3 4\r\n1024 1 2 3 4\r\n";
    std::ofstream(dir.file("component.rcp")) << "7 1 256 3 4\r\n";
    std::ofstream(dir.file("cut.rcp")) << "0 1 2 3 4\r\n1 1 2";

    struct Case
    {
        const char* file;
        const char* function;
        std::string message;
    };
    const std::vector<Case> cases = {
        {"nan.rmp", "Material", "the shininess of material 3 is nan, not between 0 and 128"},
        {"colour.rmp", "Material", "the diffuse colour of material 3 is nan, not between 0 and 1"},
        {"shiny.rmp", "Material", "the shininess of material 3 is 500, not between 0 and 128"},
        {"alpha.rmp", "Material", "the alpha of material 3 is 2, not between 0 and 1"},
        {"minus.rmp", "Material", "a material has the negative index -1"},
        {"lowest.rmp", "Material", "a material has the negative index -2147483648"},
        {"minus.rsp", "Shader", "a shader has the negative index -2"},
        {"type.rsp", "Shader", "shader 4 has the unknown type 7"},
        {"minus.rxp", "TextureMapping", "a texture mapping has the negative index -5"},
        {"nan.rxp", "TextureMapping", "texture mapping 2 holds a number that is not finite"},
        {"fifo.rtp", "Texture", "line 2 names fifo.rgb, which is not a regular file"},
        {"zero.rtp", "Texture", "line 1 names zero.rgb, which is not a regular file"},
        {"folder.rtp", "Texture", "line 3 names folder.rgb, which is a folder, not a file"},
        {"missing.rtp", "Texture", "line 1 names missing.rgb, which is missing"},
        {"cut.rtp", "Texture", "line 2 names kee, which is not the name of an image file"},
        {"entry.rcp", "Color", "the entry 1024 is not between 0 and 1023"},
        {"component.rcp", "Color", "entry 7 has the colour component 256, not between 0 and 255"},
        {"cut.rcp", "Color", "its last entry has fewer than five numbers"},
    };
    const std::vector<std::pair<std::string, std::string>> kinds = {{"Material", "rmp"},
                                                                    {"Shader", "rsp"},
                                                                    {"TextureMapping", "rxp"},
                                                                    {"Texture", "rtp"},
                                                                    {"Color", "rcp"}};
    std::string script = "assert(zelk.openModel('a.flt'))\n"
                         "assert(zelk.loadTexture('keep.rgb') == 0)\n"
                         "assert(zelk.newMaterial() == 0)\n";
    for (const auto& kind : kinds)
        script += "assert(zelk.save" + kind.first + "Palette('before." + kind.second + "'))\n";
    for (const Case& c : cases)
        script += std::string("print('") + c.file + "', zelk.open" + c.function + "Palette('" + c.file + "'))\n";
    for (const auto& kind : kinds)
        script += "assert(zelk.save" + kind.first + "Palette('after." + kind.second + "'))\n";
    std::string output;
    EXPECT_EQ(runScript(dir, script, output), 0) << output;

    for (const Case& c : cases)
    {
        const std::string kind = std::string(c.function) == "TextureMapping" ? "texture mapping"
                                 : std::string(c.function) == "Color"        ? "color"
                                                                             : std::string(c.function);
        std::string lower = kind;
        lower[0] = static_cast<char>(std::tolower(static_cast<unsigned char>(lower[0])));
        const std::string message =
            "WARNING: Invalid " + lower + " palette file " + dir.file(c.file) + ": " + c.message + ".\n";
        EXPECT_NE(output.find(message), std::string::npos) << message << output;
        EXPECT_NE(output.find(std::string(c.file) + " false\n"), std::string::npos) << c.file << "\n" << output;
    }
    for (const auto& kind : kinds)
        EXPECT_EQ(readText(dir.file("after." + kind.second)), readText(dir.file("before." + kind.second)))
            << kind.first;
}
