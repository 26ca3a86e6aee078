#include "FltTestUtil.h"

#include <fltapi/MorePaletteRecords.h>

#include <framework/base/AppHooks.h>
#include <support/TestSupport.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <functional>
#include <random>

using namespace fltapi;
using namespace flttest;

namespace {

/// Collects warnings while it lives.
struct WarningCapture : zelk::AppHooks
{
    std::vector<std::string> warnings;
    WarningCapture() { zelk::installAppHooks(this); }
    ~WarningCapture() override { zelk::installAppHooks(nullptr); }
    void warning(const std::string& text, bool, int) override { warnings.push_back(text); }
};

uint32_t be32(const Bytes& b, size_t at)
{
    return (uint32_t(b[at]) << 24) | (uint32_t(b[at + 1]) << 16) | (uint32_t(b[at + 2]) << 8) | b[at + 3];
}

/// Writes `record` alone in `revision` and reads the file back with a database of
/// that revision.
struct RoundTrip
{
    zelktest::TempDir tmp;
    osg::ref_ptr<FltFile> file;
    Bytes bytes;
    std::vector<osg::ref_ptr<Record>> back;
    std::string error;

    RoundTrip(Record& record, int revision) : file(databaseOfRevision(revision))
    {
        const std::string path = tmp.file("palette.flt");
        FileOutput output;
        output.setTargetRevision(revision);
        EXPECT_TRUE(output.open(path));
        EXPECT_TRUE(output.writeRecord(record));
        EXPECT_TRUE(output.close());
        bytes = zelktest::readBytes(path);
        back = readAllRecords(path, file.get(), &error);
    }
};

/// Reads raw file bytes as records of a database of `revision`.
std::vector<osg::ref_ptr<Record>> readBytes(const Bytes& bytes, int revision, std::string* error = nullptr)
{
    zelktest::TempDir tmp;
    const std::string path = tmp.file("in.flt");
    EXPECT_TRUE(zelktest::writeBytes(path, bytes));
    osg::ref_ptr<FltFile> file = databaseOfRevision(revision);
    return readAllRecords(path, file.get(), error);
}

Bytes be32Bytes(uint32_t v)
{
    return {static_cast<unsigned char>(v >> 24), static_cast<unsigned char>(v >> 16), static_cast<unsigned char>(v >> 8),
            static_cast<unsigned char>(v)};
}

void putBody(Bytes& body, size_t recordOffset, const Bytes& value)
{
    std::copy(value.begin(), value.end(), body.begin() + (recordOffset - 4));
}

/// A GLSL shader record as a file holds it, with the given counts and names.
Bytes glslFileRecord(int32_t vertices, int32_t fragments, const std::vector<std::string>& names, int32_t index = 4)
{
    Bytes body(1044 - 4 + 1024 * names.size(), 0);
    putBody(body, 4, be32Bytes(static_cast<uint32_t>(index)));
    putBody(body, 8, be32Bytes(2));
    putBody(body, 12, textBody("glsl", 4));
    putBody(body, 1036, be32Bytes(static_cast<uint32_t>(vertices)));
    putBody(body, 1040, be32Bytes(static_cast<uint32_t>(fragments)));
    for (size_t i = 0; i < names.size(); ++i) putBody(body, 1044 + 1024 * i, textBody(names[i], 1024));
    return rawRecord(133, body);
}

/// An animation record as a file holds it: `count` stored, `entries` present.
Bytes animationFileRecord(int32_t count, int entries)
{
    Bytes body(1340 - 4 + 12 * entries, 0);
    putBody(body, 8, textBody("blink", 5));
    putBody(body, 264, be32Bytes(9));
    putBody(body, 1336, be32Bytes(static_cast<uint32_t>(count)));
    for (int i = 0; i < entries; ++i) putBody(body, 1348 + 12 * i, be32Bytes(static_cast<uint32_t>(100 + i)));
    return rawRecord(129, body);
}

osg::ref_ptr<ShaderPaletteRecord> glslShader(const std::vector<std::string>& vertex,
                                             const std::vector<std::string>& fragment)
{
    osg::ref_ptr<ShaderPaletteRecord> s = new ShaderPaletteRecord;
    s->setShaderType(2);
    for (const std::string& v : vertex) s->addOpenGLVertexProgram(v);
    for (const std::string& f : fragment) s->addOpenGLFragmentProgram(f);
    return s;
}

} // namespace

// ---------------------------------------------------------------------------
// Shader palette

TEST(ShaderPalette, NewRecordHoldsTheCgFormAndTypeChangesRebuildTheBody)
{
    osg::ref_ptr<ShaderPaletteRecord> s = new ShaderPaletteRecord;
    EXPECT_EQ(s->getDataLength(), 3604u); // the Cg fields are there to be written
    EXPECT_EQ(s->getShaderType(), 0);
    EXPECT_EQ(s->getIndex(), -1);
    EXPECT_TRUE(s->hasCgFields());
    EXPECT_EQ(s->getCgVertexProgram(), "");
    EXPECT_EQ(s->getCgFragmentProgramProfile(), 0);
    EXPECT_TRUE(s->getOpenGLVertexPrograms().empty());
    EXPECT_EQ(s->getSize(1580), 0u);
    EXPECT_EQ(s->getSize(1600), 3604u);

    // The palette writes the texts straight into the raw bytes, up to the full widths.
    unsigned char* raw = s->getData();
    std::memset(raw + 12, 'n', 1024); // a name that fills its field: no terminator
    std::memset(raw + 1036, 'v', 1024);
    std::memset(raw + 3348, 'f', 256);
    s->setCgVertexProgramProfile(7);
    EXPECT_EQ(s->getName(), std::string(1024, 'n'));
    EXPECT_EQ(s->getCgVertexProgram(), std::string(1024, 'v'));
    EXPECT_EQ(s->getCgFragmentProgram(), "");
    EXPECT_EQ(s->getCgFragmentProgramEntryPoint(), std::string(256, 'f'));
    EXPECT_EQ(s->getCgVertexProgramProfile(), 7);
    EXPECT_EQ(static_cast<Record&>(*s).getName(), "?"); // the record operation stays "?"
    s->setIndex(3);

    // GLSL drops the Cg body; back to Cg gives empty Cg fields, same name and index.
    s->setShaderType(2);
    EXPECT_EQ(s->getDataLength(), 1044u);
    EXPECT_EQ(s->getField<int32_t>(1036), 0);
    EXPECT_EQ(s->getField<int32_t>(1040), 0);
    EXPECT_EQ(s->getCgVertexProgramProfile(), 0);
    s->setCgVertexProgramProfile(9); // not Cg: nothing
    EXPECT_EQ(s->getDataLength(), 1044u);
    s->setShaderType(0);
    EXPECT_EQ(s->getDataLength(), 3604u);
    EXPECT_EQ(s->getCgVertexProgram(), "");
    EXPECT_EQ(s->getCgVertexProgramProfile(), 0);
    EXPECT_EQ(s->getIndex(), 3);
    EXPECT_EQ(s->getName(), std::string(1024, 'n'));

    // CgFX and unknown types change nothing.
    osg::ref_ptr<Record> before = s->cloneType();
    copyRecordData(before->getData(), s->getData(), 0);
    for (int type : {1, 3, -1})
    {
        s->setShaderType(type);
        EXPECT_TRUE(s->isEqual(*before)) << type;
    }
}

TEST(ShaderPalette, ShortCgRecordsAndTheFiller)
{
    // The filler and a record read in the common form only (1036 bytes).
    unsigned char* buffer = allocateRecordData(133, 1036);
    std::memset(buffer + 4, 0x55, 1032);
    FltFile::fillDefaults(133, buffer);
    osg::ref_ptr<ShaderPaletteRecord> s = new ShaderPaletteRecord(buffer);
    EXPECT_EQ(s->getIndex(), -1);
    EXPECT_EQ(s->getShaderType(), 0);
    EXPECT_EQ(s->getName(), "");
    EXPECT_FALSE(s->hasCgFields());
    EXPECT_EQ(s->getCgFragmentProgram(), "");
    EXPECT_EQ(s->getCgVertexProgramEntryPoint(), "");
    s->setCgFragmentProgramProfile(5);
    EXPECT_EQ(s->getDataLength(), 1036u);
    EXPECT_EQ(s->getCgFragmentProgramProfile(), 0);

    // Choosing Cg again gives it the Cg fields, keeping the common part.
    std::memcpy(s->getData() + 12, "cg", 2);
    s->setShaderType(0);
    EXPECT_EQ(s->getDataLength(), 3604u);
    EXPECT_TRUE(s->hasCgFields());
    EXPECT_EQ(s->getName(), "cg");
    s->setCgFragmentProgramProfile(5);
    EXPECT_EQ(s->getCgFragmentProgramProfile(), 5);
}

TEST(ShaderPalette, GlslListsGrowAndShrinkBySlots)
{
    osg::ref_ptr<ShaderPaletteRecord> s = glslShader({"a.vert", "b.vert"}, {"c.frag"});
    EXPECT_EQ(s->getDataLength(), 1044u + 3 * 1024);
    s->addOpenGLVertexProgram("d.vert");
    EXPECT_EQ(s->getField<int32_t>(1036), 3);
    EXPECT_EQ(getFixedText(s->getData(), s->getDataLength(), 1044 + 2 * 1024, 1024), "d.vert");
    EXPECT_EQ(getFixedText(s->getData(), s->getDataLength(), 1044 + 3 * 1024, 1024), "c.frag");
    EXPECT_EQ(s->getOpenGLVertexPrograms(), (std::vector<std::string>{"a.vert", "b.vert", "d.vert"}));
    EXPECT_EQ(s->getOpenGLFragmentPrograms(), std::vector<std::string>{"c.frag"});

    s->removeOpenGLFragmentProgram(0);
    EXPECT_EQ(s->getField<int32_t>(1040), 0);
    EXPECT_EQ(s->getDataLength(), 1044u + 3 * 1024);
    s->removeOpenGLVertexProgram(0);
    EXPECT_EQ(s->getOpenGLVertexPrograms(), (std::vector<std::string>{"b.vert", "d.vert"}));
    for (int bad : {-1, 2, 1000})
    {
        s->removeOpenGLVertexProgram(bad);
        s->removeOpenGLFragmentProgram(bad);
    }
    EXPECT_EQ(s->getDataLength(), 1044u + 2 * 1024);

    // A file name keeps its bytes, the ones behind its NUL included, when it moves.
    std::memcpy(s->getData() + 1044 + 1024 + 7, "tail", 4);
    s->addOpenGLFragmentProgram(std::string(1030, 'x')); // cut to the field
    EXPECT_EQ(std::memcmp(s->getData() + 1044 + 1024 + 7, "tail", 4), 0);
    EXPECT_EQ(s->getOpenGLFragmentPrograms(), std::vector<std::string>{std::string(1024, 'x')});

    // List operations on a Cg record change nothing.
    osg::ref_ptr<ShaderPaletteRecord> cg = new ShaderPaletteRecord;
    cg->addOpenGLVertexProgram("x");
    cg->addOpenGLFragmentProgram("y");
    cg->removeOpenGLVertexProgram(0);
    EXPECT_EQ(cg->getDataLength(), 3604u);
    EXPECT_TRUE(cg->getOpenGLFragmentPrograms().empty());
}

TEST(ShaderPalette, EquivalenceIgnoresTheIndexOnly)
{
    osg::ref_ptr<ShaderPaletteRecord> a = glslShader({"a", "b"}, {"c"});
    osg::ref_ptr<ShaderPaletteRecord> b = glslShader({"a", "b"}, {"c"});
    b->setIndex(12);
    EXPECT_TRUE(a->isEquivalent(*b));
    osg::ref_ptr<ShaderPaletteRecord> swapped = glslShader({"b", "a"}, {"c"});
    EXPECT_FALSE(a->isEquivalent(*swapped));
    osg::ref_ptr<ShaderPaletteRecord> moved = glslShader({"a"}, {"b", "c"});
    EXPECT_FALSE(a->isEquivalent(*moved));

    osg::ref_ptr<ShaderPaletteRecord> cg1 = new ShaderPaletteRecord, cg2 = new ShaderPaletteRecord;
    EXPECT_TRUE(cg1->isEquivalent(*cg2));
    cg2->setCgFragmentProgramProfile(1);
    EXPECT_FALSE(cg1->isEquivalent(*cg2));
    EXPECT_FALSE(cg1->isEquivalent(*glslShader({}, {}))); // type differs
}

TEST(ShaderPalette, LongGlslRecordIsSplitAndJoined)
{
    std::vector<std::string> names;
    for (int i = 0; i < 64; ++i) names.push_back("shaders/program" + std::to_string(i) + ".glsl");
    osg::ref_ptr<ShaderPaletteRecord> s = glslShader(std::vector<std::string>(names.begin(), names.begin() + 40),
                                                     std::vector<std::string>(names.begin() + 40, names.end()));
    s->setIndex(2);
    EXPECT_EQ(s->getDataLength(), 66580u);
    EXPECT_EQ(s->getData()[2] | s->getData()[3], 0); // the length lives in the register

    RoundTrip trip(*s, 1620);
    EXPECT_EQ(trip.error, "");
    ASSERT_EQ(trip.bytes.size(), 66580u + 4); // one Continuation record header more
    EXPECT_EQ(be32(trip.bytes, 0), (133u << 16) | 65528u);
    EXPECT_EQ(be32(trip.bytes, 65528), (23u << 16) | (66580u - 65528 + 4));
    ASSERT_EQ(trip.back.size(), 1u);
    EXPECT_TRUE(trip.back[0]->isEqual(*s));
    ShaderPaletteRecord* read = dynamic_cast<ShaderPaletteRecord*>(trip.back[0].get());
    ASSERT_NE(read, nullptr);
    EXPECT_EQ(read->getOpenGLFragmentPrograms().back(), names.back());
    EXPECT_EQ(s->getDataLength(), 66580u); // writing leaves the record whole

    RoundTrip old(*s, 1580);
    EXPECT_TRUE(old.bytes.empty()); // shaders do not exist before 16.0
}

// Damaged records read from a file: a message naming the counts, nothing read or
// written outside the record, the bytes kept as they were for writing back.
TEST(ShaderPalette, DamagedCountsAreReportedAndKept)
{
    struct Case
    {
        const char* what;
        int32_t vertices, fragments;
        std::vector<std::string> names;
        std::vector<std::string> vertexList, fragmentList;
    };
    const Case cases[] = {
        {"counts beyond the names", 5, 2, {"v0", "v1"}, {"v0", "v1"}, {}},
        {"fragments beyond", 1, 3, {"v0", "f0"}, {"v0"}, {"f0"}},
        {"negative vertex count", -4, 1, {"f0"}, {}, {"f0"}},
        {"negative fragment count", 1, -1, {"v0"}, {"v0"}, {}},
        {"huge counts", 0x7FFFFFFF, 0x7FFFFFFF, {"v0"}, {"v0"}, {}},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.what);
        WarningCapture capture;
        const Bytes file = glslFileRecord(c.vertices, c.fragments, c.names);
        std::string error;
        auto records = readBytes(file, 1620, &error);
        EXPECT_EQ(error, "");
        ASSERT_EQ(records.size(), 1u);
        ShaderPaletteRecord* s = dynamic_cast<ShaderPaletteRecord*>(records[0].get());
        ASSERT_NE(s, nullptr);
        ASSERT_EQ(capture.warnings.size(), 1u);
        EXPECT_NE(capture.warnings[0].find("Shader palette record 4"), std::string::npos) << capture.warnings[0];
        EXPECT_NE(capture.warnings[0].find(std::to_string(c.vertices) + " vertex"), std::string::npos);
        EXPECT_EQ(s->getOpenGLVertexPrograms(), c.vertexList);
        EXPECT_EQ(s->getOpenGLFragmentPrograms(), c.fragmentList);

        // Kept: written back byte for byte, and no second message.
        RoundTrip trip(*s, 1620);
        EXPECT_EQ(trip.bytes, file);
        EXPECT_EQ(capture.warnings.size(), 2u); // the one of reading the copy back

        // Edited: rebuilt from the names it lists.
        s->addOpenGLFragmentProgram("new.frag");
        EXPECT_EQ(s->getField<int32_t>(1036), static_cast<int32_t>(c.vertexList.size()));
        EXPECT_EQ(s->getField<int32_t>(1040), static_cast<int32_t>(c.fragmentList.size() + 1));
        EXPECT_EQ(s->getDataLength(), 1044u + 1024 * (c.vertexList.size() + c.fragmentList.size() + 1));
        EXPECT_EQ(s->getOpenGLFragmentPrograms().back(), "new.frag");
    }

    // A sound record gives no message.
    WarningCapture capture;
    readBytes(glslFileRecord(1, 1, {"v", "f"}), 1620);
    EXPECT_TRUE(capture.warnings.empty());
}

// ---------------------------------------------------------------------------
// Light point appearance palette

TEST(LightPointAppearance, DefaultsFlagsAndSizes)
{
    osg::ref_ptr<LightPointAppearancePaletteRecord> a = new LightPointAppearancePaletteRecord;
    EXPECT_EQ(a->getDataLength(), 412u);
    EXPECT_EQ(a->getField<int32_t>(4), 1);
    EXPECT_EQ(a->getBackColor(), 127);
    EXPECT_EQ(a->getField<uint32_t>(380), 0x740C0000u);
    EXPECT_FALSE(a->getUseBackColor());
    EXPECT_EQ(a->getRandomizeIntensity(), 2);
    EXPECT_EQ(a->getQuality(), 0);
    EXPECT_TRUE(a->getDisplayAtNight() && a->getDisplayAtDusk() && !a->getDisplayInDaylight());
    EXPECT_FALSE(a->getFading());
    EXPECT_FALSE(a->getFogPunch());
    EXPECT_TRUE(a->getDirectional());
    EXPECT_FLOAT_EQ(a->getMaximumPixelSize(), 4.0f);
    EXPECT_FLOAT_EQ(a->getTransparentFalloffClamp(), 0.0f);
    EXPECT_FLOAT_EQ(a->getFogScalar(), 0.25f);
    EXPECT_FLOAT_EQ(a->getDirectionalAmbientIntensity(), 0.1f);
    EXPECT_FLOAT_EQ(a->getVisibilityRange(), 3000.0f);
    EXPECT_EQ(a->getTexturePatternIndex(), -1);

    a->setField<uint32_t>(380, 0x0E000000u);
    a->setRandomizeIntensity(1);
    EXPECT_EQ(a->getField<uint32_t>(380), 0x02000000u);
    a->setQuality(1);
    a->setQuality(2);
    EXPECT_EQ(a->getField<uint32_t>(380), 0x02400000u);
    for (int bad : {-1, 4})
    {
        a->setRandomizeIntensity(bad);
        a->setQuality(bad);
    }
    EXPECT_EQ(a->getField<uint32_t>(380), 0x02400000u);
    a->setUseBackColor(true);
    EXPECT_EQ(a->getField<uint32_t>(380) & 0x40000000u, 0u);

    a->setFading(true);
    EXPECT_EQ(a->getField<int32_t>(296), 0);
    a->setSurfaceMaterialCode(-2);
    EXPECT_EQ(a->getSurfaceMaterialCode(), -2);

    EXPECT_EQ(a->getSize(1570), 0u);
    EXPECT_EQ(a->getSize(1580), 408u);
    EXPECT_EQ(a->getSize(1599), 408u);
    EXPECT_EQ(a->getSize(1600), 412u);
    EXPECT_EQ(a->getSize(1620), 412u);
}

TEST(LightPointAppearance, EquivalenceIgnoresIndexAndTexturePattern)
{
    osg::ref_ptr<LightPointAppearancePaletteRecord> a = new LightPointAppearancePaletteRecord;
    osg::ref_ptr<LightPointAppearancePaletteRecord> b = new LightPointAppearancePaletteRecord;
    b->setIndex(5);
    b->setTexturePatternIndex(3);
    b->setField<uint32_t>(380, b->getField<uint32_t>(380) | 0x00000001u); // an unnamed bit
    a->setMinimumDefocus(0.0f);
    b->setMinimumDefocus(-0.0f);
    EXPECT_TRUE(a->isEquivalent(*b));
    b->setFading(true);
    EXPECT_FALSE(a->isEquivalent(*b));
    b->setFading(false);
    b->setLodScale(2.0f);
    EXPECT_FALSE(a->isEquivalent(*b));
    b->setLodScale(1.0f);
    b->setField<int32_t>(304, 7); // directional off, stored as another non-zero value
    a->setDirectional(false);
    EXPECT_TRUE(a->isEquivalent(*b));
    std::memcpy(b->getData() + 8, "beacon", 6);
    EXPECT_FALSE(a->isEquivalent(*b));
}

// ---------------------------------------------------------------------------
// Light point animation palette

TEST(LightPointAnimation, SequenceEntries)
{
    osg::ref_ptr<LightPointAnimationPaletteRecord> a = new LightPointAnimationPaletteRecord;
    EXPECT_EQ(a->getDataLength(), 1352u);
    EXPECT_EQ(a->getNumSequences(), 1);
    EXPECT_EQ(a->getSequenceState(0), 0);
    EXPECT_EQ(a->getSequenceColor(0), 127);
    EXPECT_EQ(a->getAnimationType(), 1);
    EXPECT_FLOAT_EQ(a->getPeriod(), 5.0f);
    EXPECT_FLOAT_EQ(a->getEnabledPeriod(), 5.0f);
    EXPECT_EQ(a->getRotationAxis(), osg::Vec3f(0, 0, 1));
    EXPECT_EQ(a->getWordRate(), 5);
    EXPECT_EQ(a->getCharacterRate(), 5);
    EXPECT_EQ(a->getField<int32_t>(4), 1);

    a->setName("blink");
    a->setIndex(4);
    a->setSequenceState(0, 2);
    EXPECT_EQ(a->addSequence(), 1);
    EXPECT_EQ(a->getDataLength(), 1364u);
    EXPECT_EQ(a->getSequenceState(1), 0);
    EXPECT_FLOAT_EQ(a->getSequenceDuration(1), 0.0f);
    EXPECT_EQ(a->getSequenceColor(1), 127);
    a->setSequenceDuration(1, 0.5f);
    a->removeSequence(0);
    EXPECT_EQ(a->getNumSequences(), 1);
    EXPECT_FLOAT_EQ(a->getSequenceDuration(0), 0.5f);
    EXPECT_EQ(a->getSequenceState(0), 0);
    EXPECT_EQ(a->getName(), "blink");
    EXPECT_EQ(a->getIndex(), 4);

    a->removeSequence(0);
    EXPECT_EQ(a->getDataLength(), 1340u);
    EXPECT_EQ(a->getNumSequences(), 0);
    EXPECT_EQ(a->getSequenceState(0), 1);
    EXPECT_EQ(a->getSequenceColor(0), -1);
    a->setSequenceColor(0, 5); // nothing to set
    a->removeSequence(0);
    a->resizeSequences(-1, -1);
    EXPECT_EQ(a->getDataLength(), 1340u);

    // resize keeps A, B in order and appends a default entry.
    a->resizeSequences(2, -1);
    a->setSequenceColor(0, 11);
    a->setSequenceColor(1, 22);
    a->resizeSequences(3, -1);
    EXPECT_EQ(a->getSequenceColor(0), 11);
    EXPECT_EQ(a->getSequenceColor(1), 22);
    EXPECT_EQ(a->getSequenceColor(2), 127);
    a->resizeSequences(2, 0);
    EXPECT_EQ(a->getSequenceColor(0), 22);
    for (int bad : {-1, 2, 100}) EXPECT_EQ(a->getSequenceState(bad), 1);

    // The Morse code string fills its field without harming the count behind it.
    a->setMorseCodeString(std::string(1030, '.'));
    EXPECT_EQ(a->getMorseCodeString(), std::string(1024, '.'));
    EXPECT_EQ(a->getNumSequences(), 2);
    a->setName(std::string(300, 'n'));
    EXPECT_EQ(a->getName(), std::string(256, 'n'));
    EXPECT_EQ(a->getIndex(), 4);

    EXPECT_EQ(a->getSize(1570), 0u);
    EXPECT_EQ(a->getSize(1580), a->getDataLength());
}

TEST(LightPointAnimation, Equivalence)
{
    osg::ref_ptr<LightPointAnimationPaletteRecord> a = new LightPointAnimationPaletteRecord;
    osg::ref_ptr<LightPointAnimationPaletteRecord> b = new LightPointAnimationPaletteRecord;
    b->setIndex(8);
    b->setSequenceDuration(0, -0.0f);
    EXPECT_TRUE(a->isEquivalent(*b));
    b->addSequence();
    EXPECT_FALSE(a->isEquivalent(*b));
    a->addSequence();
    a->setSequenceColor(1, 1);
    EXPECT_FALSE(a->isEquivalent(*b));
    a->setSequenceColor(1, 127);
    a->setRotateCounterClockwise(true);
    EXPECT_FALSE(a->isEquivalent(*b));
    b->setRotateCounterClockwise(true);
    a->setMorseCodeString("SOS");
    EXPECT_FALSE(a->isEquivalent(*b));
}

TEST(LightPointAnimation, DamagedCountsAreReportedAndKept)
{
    struct Case
    {
        const char* what;
        int32_t count;
        int entries;
        int32_t usable;
    };
    const Case cases[] = {
        {"count beyond the entries", 1000, 2, 2},
        {"negative count", -3, 1, 0},
        {"huge count", 0x7FFFFFFF, 2, 2},
        {"count one too many", 2, 1, 1},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.what);
        WarningCapture capture;
        const Bytes file = animationFileRecord(c.count, c.entries);
        auto records = readBytes(file, 1620);
        ASSERT_EQ(records.size(), 1u);
        LightPointAnimationPaletteRecord* a = dynamic_cast<LightPointAnimationPaletteRecord*>(records[0].get());
        ASSERT_NE(a, nullptr);
        ASSERT_EQ(capture.warnings.size(), 1u);
        EXPECT_NE(capture.warnings[0].find("Light point animation palette record 9 (\"blink\")"), std::string::npos)
            << capture.warnings[0];
        EXPECT_NE(capture.warnings[0].find(std::to_string(c.count) + " sequence entries"), std::string::npos);
        EXPECT_EQ(a->getNumSequences(), c.usable);
        if (c.usable > 0)
        {
            EXPECT_EQ(a->getSequenceColor(c.usable - 1), 100 + c.usable - 1);
        }
        EXPECT_EQ(a->getSequenceColor(c.usable), -1);
        a->setSequenceColor(c.usable, 1); // outside: nothing

        RoundTrip trip(*a, 1620);
        EXPECT_EQ(trip.bytes, file);
        // Edited: rebuilt from the entries it holds.
        EXPECT_EQ(a->addSequence(), c.usable);
        EXPECT_EQ(a->getField<int32_t>(1336), c.usable + 1);
        EXPECT_EQ(a->getDataLength(), 1340u + 12 * (c.usable + 1));
    }
}

// ---------------------------------------------------------------------------
// Light source, line style, linkage, sound and eyepoint palettes

TEST(CarriedPalettes, Defaults)
{
    osg::ref_ptr<LightSourcePaletteRecord> ls = new LightSourcePaletteRecord;
    EXPECT_EQ(ls->getDataLength(), 240u);
    EXPECT_EQ(ls->getField<int32_t>(4), -1);
    EXPECT_EQ(ls->getName(), "");
    EXPECT_EQ(ls->getField<int32_t>(36), 1);
    const float color[] = {0, 0, 0, 1, 1, 1, 1, 1, 1, 1, 1, 1};
    for (int i = 0; i < 12; ++i) EXPECT_EQ(ls->getField<float>(40 + 4 * i), color[i]) << i;
    EXPECT_EQ(ls->getField<int32_t>(88), 0);
    EXPECT_EQ(ls->getField<float>(140), 135.0f);
    EXPECT_EQ(ls->getField<float>(144), 45.0f);
    EXPECT_EQ(ls->getField<float>(148), 1.0f);
    EXPECT_EQ(ls->getField<int32_t>(160), 1);
    EXPECT_TRUE(ls->setName(std::string("abcdefghijklmnopqrstuvwxy"), false));
    EXPECT_EQ(ls->getName(), "abcdefghijklmnopqrs");
    EXPECT_EQ(ls->getData()[16 + 19], 0);

    osg::ref_ptr<LineStylePaletteRecord> line = new LineStylePaletteRecord;
    EXPECT_EQ(line->getDataLength(), 12u);
    EXPECT_EQ(line->getField<int16_t>(4), -1);
    for (int revision : {13, 1570, 1620}) EXPECT_EQ(line->getSize(revision), 12u);

    for (int opcode : {90, 93})
    {
        osg::ref_ptr<FltFile> file = new FltFile;
        osg::ref_ptr<Record> r = file->createRecord(opcode);
        EXPECT_EQ(r->getDataLength(), 32u);
        EXPECT_EQ(r->getField<int32_t>(4), 1);
    }

    osg::ref_ptr<EyepointTrackplanePaletteRecord> eye = new EyepointTrackplanePaletteRecord;
    EXPECT_EQ(eye->getDataLength(), 4008u);
    for (int k = 0; k < 10; ++k)
    {
        const uint64_t e = 8 + 272 * k, t = 2728 + 128 * k;
        EXPECT_EQ(eye->getField<int32_t>(e + 212), 1);
        EXPECT_EQ(eye->getField<int32_t>(e + 216), 0);
        EXPECT_EQ(eye->getField<int32_t>(e + 220), 1);
        EXPECT_EQ(eye->getField<double>(e), 0.0);
        EXPECT_EQ(eye->getField<int32_t>(t), 1);
        EXPECT_EQ(eye->getData()[t + 80], 1);
        EXPECT_EQ(eye->getData()[t + 82], 2);
        EXPECT_EQ(eye->getField<double>(t + 88), 1.0);
        EXPECT_EQ(eye->getField<double>(t + 96), 1.0);
        EXPECT_EQ(eye->getData()[t + 105], 1);
        EXPECT_EQ(eye->getData()[t + 106], 1);
        EXPECT_EQ(eye->getField<double>(t + 112), 10.0);
        EXPECT_EQ(eye->getField<uint32_t>(t + 120), 0xFFFFFFFFu);
    }
}

TEST(CarriedPalettes, WrittenSizesAndSwappedFields)
{
    // Light source and line style records longer than their layout are written at it.
    unsigned char* longLight = allocateRecordData(102, 260);
    LightSourcePaletteRecord::setDefaults(longLight);
    osg::ref_ptr<LightSourcePaletteRecord> ls = new LightSourcePaletteRecord(longLight);
    ls->setField<float>(140, 90.0f);
    RoundTrip lightTrip(*ls, 1620);
    ASSERT_EQ(lightTrip.bytes.size(), 240u);
    EXPECT_EQ(be32(lightTrip.bytes, 140), 0x42B40000u); // 90.0f big-endian
    EXPECT_EQ(be32(lightTrip.bytes, 36), 0x01000000u);  // reserved: carried as bytes

    unsigned char* longLine = allocateRecordData(97, 20);
    osg::ref_ptr<LineStylePaletteRecord> line = new LineStylePaletteRecord(longLine);
    line->setField<uint16_t>(6, 0x1234);
    RoundTrip lineTrip(*line, 1570);
    ASSERT_EQ(lineTrip.bytes.size(), 12u);
    EXPECT_EQ(lineTrip.bytes[6], 0x12);

    // A sound palette of 96 bytes: written whole, only its four header words swapped.
    unsigned char* soundBytes = allocateRecordData(93, 96);
    for (int i = 4; i < 96; ++i) soundBytes[i] = static_cast<unsigned char>(i);
    osg::ref_ptr<SoundPaletteRecord> sound = new SoundPaletteRecord(soundBytes);
    const Bytes before(sound->getData(), sound->getData() + 96);
    RoundTrip soundTrip(*sound, 1620);
    ASSERT_EQ(soundTrip.bytes.size(), 96u);
    for (int w = 4; w < 20; w += 4)
        EXPECT_EQ(be32(soundTrip.bytes, w), sound->getField<uint32_t>(w)) << w;
    EXPECT_TRUE(std::equal(before.begin() + 20, before.end(), soundTrip.bytes.begin() + 20));
    EXPECT_EQ(Bytes(sound->getData(), sound->getData() + 96), before);

    // The eyepoint palette is built directly; read back, it is kept as an unknown record.
    osg::ref_ptr<EyepointTrackplanePaletteRecord> eye = new EyepointTrackplanePaletteRecord;
    eye->setField<double>(8 + 272 * 3, 2.5);
    eye->setField<float>(8 + 272 * 3 + 24, 30.0f);
    eye->setField<double>(2728 + 128 * 9 + 112, 20.0);
    const Bytes eyeBefore(eye->getData(), eye->getData() + 4008);
    RoundTrip eyeTrip(*eye, 1620);
    ASSERT_EQ(eyeTrip.bytes.size(), 4008u);
    EXPECT_EQ(be32(eyeTrip.bytes, 8 + 272 * 3), 0x40040000u);      // 2.5 big-endian, high word
    EXPECT_EQ(be32(eyeTrip.bytes, 8 + 272 * 3 + 24), 0x41F00000u); // 30.0f
    EXPECT_EQ(be32(eyeTrip.bytes, 8 + 272 * 5 + 212), 1u);
    EXPECT_EQ(be32(eyeTrip.bytes, 2728 + 128 * 9 + 112), 0x40340000u);
    EXPECT_EQ(be32(eyeTrip.bytes, 2728 + 128 * 2 + 120), 0xFFFFFFFFu);
    EXPECT_EQ(eyeTrip.bytes[2728 + 80], 1);
    EXPECT_EQ(Bytes(eye->getData(), eye->getData() + 4008), eyeBefore);
    ASSERT_EQ(eyeTrip.back.size(), 1u);
    EXPECT_STREQ(eyeTrip.back[0]->className(), "UnknownRecord");
    EXPECT_TRUE(std::equal(eyeTrip.bytes.begin() + 4, eyeTrip.bytes.end(), eyeTrip.back[0]->getData() + 4));

    // A copy stays of its class, and so swaps and writes like the original.
    osg::ref_ptr<FltFile> file = new FltFile;
    eye->setFltFile(file.get());
    osg::ref_ptr<Record> copy = eye->clone(nullptr);
    EXPECT_STREQ(copy->className(), "EyepointTrackplanePaletteRecord");
    EXPECT_TRUE(copy->isEqual(*eye));
    RoundTrip copyTrip(*copy, 1620);
    EXPECT_EQ(copyTrip.bytes, eyeTrip.bytes);
}

// A palette's name is no node name: it never enters the name registry, so it must not
// take a node's name out of it either.
TEST(CarriedPalettes, LightSourcePaletteLeavesNodeNamesRegistered)
{
    osg::ref_ptr<FltFile> file = databaseOfRevision(1620);
    ASSERT_TRUE(file->checkName("g1", 2, false));
    {
        osg::ref_ptr<Record> ls = file->createRecord(102);
        ls->setName("g1", false);
        file->getHeader()->addChild(ls.get(), true);
        file->getHeader()->removeChild(ls.get());
    }
    EXPECT_EQ(file->countName("g1"), 1u);
}

// ---------------------------------------------------------------------------
// All kinds together

// Built records written in each revision where their size depends on it, and read
// back with a database of that revision.
TEST(MorePaletteRecords, WrittenAndReadBackInEachRevision)
{
    struct Case
    {
        const char* what;
        std::function<osg::ref_ptr<Record>()> make;
        std::vector<std::pair<int, uint64_t>> sizes; // revision, bytes in the file
    };
    const auto cg = [] {
        osg::ref_ptr<ShaderPaletteRecord> s = new ShaderPaletteRecord;
        s->setIndex(3);
        std::memcpy(s->getData() + 12, "phong", 5);
        std::memcpy(s->getData() + 1036, "phong.vp", 8);
        std::memcpy(s->getData() + 3348, "main", 4);
        s->setCgVertexProgramProfile(6);
        s->setCgFragmentProgramProfile(7);
        return osg::ref_ptr<Record>(s.get());
    };
    const auto glsl = [] {
        osg::ref_ptr<ShaderPaletteRecord> s = glslShader({"a.vert", "b.vert"}, {"c.frag"});
        s->setIndex(1);
        return osg::ref_ptr<Record>(s.get());
    };
    const auto cgfx = [] {
        unsigned char* b = allocateRecordData(133, 1036 + 40);
        const int32_t type = 1;
        std::memcpy(b + 8, &type, 4);
        for (int i = 1036; i < 1076; ++i) b[i] = static_cast<unsigned char>(i);
        return osg::ref_ptr<Record>(new ShaderPaletteRecord(b));
    };
    const auto appearance = [] {
        osg::ref_ptr<LightPointAppearancePaletteRecord> a = new LightPointAppearancePaletteRecord;
        a->setIndex(2);
        a->setSurfaceMaterialCode(-7);
        a->setFeatureId(300);
        a->setIntensity(0.5f);
        a->setQuality(3);
        a->setLodScale(2.0f);
        a->setTexturePatternIndex(5); // a free record: written big-endian all the same
        return osg::ref_ptr<Record>(a.get());
    };
    const auto animation = [](int entries) {
        return [entries] {
            osg::ref_ptr<LightPointAnimationPaletteRecord> a = new LightPointAnimationPaletteRecord;
            a->resizeSequences(entries, -1);
            for (int i = 0; i < entries; ++i)
            {
                a->setSequenceState(i, i % 3);
                a->setSequenceDuration(i, 0.25f * i);
                a->setSequenceColor(i, 128 * i + 1);
            }
            a->setName("strobe");
            a->setMorseCodeString("... --- ...");
            a->setRotationAxis(osg::Vec3f(1, 2, 3));
            a->setFlashing(true);
            return osg::ref_ptr<Record>(a.get());
        };
    };
    const auto light = [] {
        osg::ref_ptr<LightSourcePaletteRecord> l = new LightSourcePaletteRecord;
        l->setName("sun", false);
        l->setField<int32_t>(4, 6);
        l->setField<float>(56, 0.3f);
        l->setField<int32_t>(88, 2);
        return osg::ref_ptr<Record>(l.get());
    };
    const auto lineStyle = [] {
        osg::ref_ptr<Record> l = new LineStylePaletteRecord;
        l->setField<int16_t>(4, 3);
        l->setField<uint16_t>(6, 0xF0F0);
        l->setField<int32_t>(8, 2);
        return l;
    };
    const auto keyTable = [](int opcode) {
        return [opcode] {
            unsigned char* b = allocateRecordData(static_cast<uint16_t>(opcode), 64);
            KeyTablePaletteRecord::setDefaults(b);
            const int32_t words[] = {2, 64, 8, 4};
            std::memcpy(b + 4, words, sizeof(words));
            for (int i = 32; i < 64; ++i) b[i] = static_cast<unsigned char>(i * 7);
            return opcode == 90 ? osg::ref_ptr<Record>(new LinkagePaletteRecord(b))
                                : osg::ref_ptr<Record>(new SoundPaletteRecord(b));
        };
    };
    const Case cases[] = {
        {"Cg shader", cg, {{1580, 0}, {1600, 3604}, {1620, 3604}}},
        {"GLSL shader", glsl, {{1580, 0}, {1620, 1044 + 3 * 1024}}},
        {"CgFX shader", cgfx, {{1620, 1076}}},
        {"appearance", appearance, {{1570, 0}, {1580, 408}, {1600, 412}, {1620, 412}}},
        {"animation", animation(3), {{1570, 0}, {1580, 1376}, {1620, 1376}}},
        {"animation without entries", animation(0), {{1580, 1340}, {1620, 1340}}},
        {"long animation", animation(5500), {{1620, 1340 + 12 * 5500 + 4}}},
        {"light source", light, {{1420, 240}, {1620, 240}}},
        {"line style", lineStyle, {{1620, 12}}},
        {"linkage", keyTable(90), {{1620, 64}}},
        {"sound", keyTable(93), {{1570, 64}}},
    };
    for (const Case& c : cases)
        for (const auto& [revision, size] : c.sizes)
        {
            SCOPED_TRACE(std::string(c.what) + " in " + std::to_string(revision));
            WarningCapture capture;
            osg::ref_ptr<Record> record = c.make();
            RoundTrip trip(*record, revision);
            EXPECT_EQ(trip.error, "");
            ASSERT_EQ(trip.bytes.size(), size);
            EXPECT_TRUE(capture.warnings.empty());
            if (size == 0)
            {
                EXPECT_TRUE(trip.back.empty());
                continue;
            }
            ASSERT_EQ(trip.back.size(), 1u);
            Record& back = *trip.back[0];
            EXPECT_STREQ(back.className(), record->className());
            if (revision == 1580 && record->getOpcode() == 128)
            {
                // 15.8 has no texture pattern index: it comes back as the default.
                auto* a = dynamic_cast<LightPointAppearancePaletteRecord*>(&back);
                ASSERT_NE(a, nullptr);
                EXPECT_EQ(a->getTexturePatternIndex(), -1);
                EXPECT_TRUE(a->isEquivalent(static_cast<LightPointAppearancePaletteRecord&>(*record)));
                EXPECT_EQ(a->getDataLength(), 412u);
                EXPECT_EQ(std::memcmp(a->getData(), record->getData(), 408), 0);
            }
            else
                EXPECT_TRUE(back.isEqual(*record));
        }
}

TEST(MorePaletteRecords, FactoryFillerAndVisitor)
{
    osg::ref_ptr<FltFile> file = new FltFile;
    struct Expect
    {
        int opcode;
        const char* name;
        uint64_t length;
    };
    for (const Expect& e : {Expect{90, "LinkagePaletteRecord", 32}, Expect{93, "SoundPaletteRecord", 32},
                            Expect{97, "LineStylePaletteRecord", 12}, Expect{102, "LightSourcePaletteRecord", 240},
                            Expect{128, "LightPointAppearancePaletteRecord", 412},
                            Expect{129, "LightPointAnimationPaletteRecord", 1352},
                            Expect{133, "ShaderPaletteRecord", 3604}})
    {
        SCOPED_TRACE(e.name);
        osg::ref_ptr<Record> r = file->createRecord(e.opcode);
        EXPECT_STREQ(r->className(), e.name);
        EXPECT_EQ(r->classOpcode(), e.opcode);
        EXPECT_EQ(r->getDataLength(), e.length);
        EXPECT_FALSE(r->isPrimary());
        EXPECT_STREQ(osg::ref_ptr<Record>(r->cloneType())->className(), e.name);

        // The filler gives a buffer of the table's size the constructor's defaults.
        const uint32_t size = FltFile::getDefaultSize(e.opcode);
        unsigned char* filled = allocateRecordData(static_cast<uint16_t>(e.opcode), size);
        std::memset(filled + 4, 0xAB, size - 4);
        FltFile::fillDefaults(e.opcode, filled);
        EXPECT_EQ(std::memcmp(filled + 4, r->getData() + 4, size - 4), 0);
        freeRecordData(filled);

        // Copies keep class and bytes.
        osg::ref_ptr<Record> copy = r->clone(nullptr);
        EXPECT_STREQ(copy->className(), e.name);
        EXPECT_TRUE(copy->isEqual(*r));
    }
    EXPECT_STREQ(osg::ref_ptr<Record>(file->createRecord(83))->className(), "UnknownRecord");

    // Each class reaches its own overload, and by default the general one.
    struct Visitor : RecordVisitor
    {
        std::vector<std::string> own, general;
        void apply(ShaderPaletteRecord& r) override { own.push_back("shader"); RecordVisitor::apply(r); }
        void apply(LinkagePaletteRecord& r) override { own.push_back("linkage"); RecordVisitor::apply(r); }
        void apply(LineStylePaletteRecord& r) override { own.push_back("line"); RecordVisitor::apply(r); }
        void apply(SoundPaletteRecord& r) override { own.push_back("sound"); RecordVisitor::apply(r); }
        void apply(LightPointAnimationPaletteRecord& r) override { own.push_back("animation"); RecordVisitor::apply(r); }
        void apply(LightPointAppearancePaletteRecord& r) override { own.push_back("appearance"); RecordVisitor::apply(r); }
        void apply(LightSourcePaletteRecord& r) override { own.push_back("light"); RecordVisitor::apply(r); }
        void apply(Record& r) override { general.push_back(r.className()); }
        using RecordVisitor::apply;
    } visitor;
    for (int opcode : {133, 90, 97, 93, 129, 128, 102})
        osg::ref_ptr<Record>(file->createRecord(opcode))->accept(visitor);
    osg::ref_ptr<EyepointTrackplanePaletteRecord>(new EyepointTrackplanePaletteRecord)->accept(visitor);
    EXPECT_EQ(visitor.own, (std::vector<std::string>{"shader", "linkage", "line", "sound", "animation",
                                                     "appearance", "light"}));
    EXPECT_EQ(visitor.general.size(), 8u);
    EXPECT_EQ(visitor.general.back(), "EyepointTrackplanePaletteRecord");
}

TEST(MorePaletteRecords, TypedPaletteLookUps)
{
    osg::ref_ptr<FltFile> file = databaseOfRevision(1620);
    PrimNodeRecord* header = file->getHeader();
    osg::ref_ptr<Record> s1 = file->createRecord(133), s2 = file->createRecord(133);
    osg::ref_ptr<Record> lp = file->createRecord(128), anim = file->createRecord(129);
    header->addChild(s1.get(), true);
    header->addChild(lp.get(), true);
    header->addChild(s2.get(), true);
    EXPECT_EQ(file->getShaderPalettes(), (std::vector<ShaderPaletteRecord*>{
                                             static_cast<ShaderPaletteRecord*>(s1.get()),
                                             static_cast<ShaderPaletteRecord*>(s2.get())}));
    EXPECT_EQ(file->getLightPointAppearancePalettes().size(), 1u);
    EXPECT_TRUE(file->getLightPointAnimationPalettes().empty());
    header->addChild(anim.get(), true); // adding resets the light point caches
    ASSERT_EQ(file->getLightPointAnimationPalettes().size(), 1u);
    EXPECT_EQ(file->getLightPointAnimationPalettes()[0], anim.get());
    header->removeChild(s1.get());
    EXPECT_EQ(file->getShaderPalettes().size(), 1u);
}

// Records of random bytes and of every length, read from a file or built around
// short buffers: whatever their counts and types say, nothing is read or written
// outside their bytes.
TEST(MorePaletteRecords, RandomBytesStayInside)
{
    std::mt19937 random(99);
    zelktest::TempDir tmp;
    const std::string path = tmp.file("out.flt");
    WarningCapture capture;
    const auto exercise = [&](Record& r) {
        if (auto* s = dynamic_cast<ShaderPaletteRecord*>(&r))
        {
            s->getOpenGLVertexPrograms();
            s->getOpenGLFragmentPrograms();
            s->getCgFragmentProgramEntryPoint();
            s->isEquivalent(*s);
            s->addOpenGLVertexProgram("v");
            s->removeOpenGLFragmentProgram(0);
            s->setShaderType(0);
            s->setCgVertexProgramProfile(1);
        }
        if (auto* a = dynamic_cast<LightPointAnimationPaletteRecord*>(&r))
        {
            for (int i = -1; i <= a->getNumSequences(); ++i) a->setSequenceDuration(i, a->getSequenceDuration(i));
            a->isEquivalent(*a);
            a->setMorseCodeString(std::string(2000, '-'));
            a->addSequence();
            a->removeSequence(0);
        }
        if (auto* a = dynamic_cast<LightPointAppearancePaletteRecord*>(&r))
        {
            a->isEquivalent(*a);
            a->setQuality(1);
            a->setTexturePatternIndex(2);
        }
        r.setName(std::string(40, 'x'), false);
        r.getName();
        FileOutput output;
        ASSERT_TRUE(output.open(path));
        EXPECT_TRUE(output.writeRecord(r));
        EXPECT_TRUE(output.close());
    };
    osg::ref_ptr<FltFile> file = databaseOfRevision(1620);
    for (int opcode : {90, 93, 97, 102, 128, 129, 133})
    {
        SCOPED_TRACE(opcode);
        const uint32_t size = FltFile::getDefaultSize(opcode);
        for (uint32_t length : {4u, 5u, 12u, 40u, 265u, 410u, 1339u, 1340u, 1345u, size - 1, size, size + 3,
                                1044u, 2070u, 3604u})
        {
            SCOPED_TRACE(length);
            Bytes body(length - 4);
            for (auto& b : body) b = static_cast<unsigned char>(random());
            if (opcode == 133 && body.size() >= 8) body[4] = body[5] = body[6] = 0, body[7] = random() % 3;
            auto records = readBytes(rawRecord(static_cast<uint16_t>(opcode), body), 1620);
            ASSERT_EQ(records.size(), 1u);
            exercise(*records[0]);

            unsigned char* buffer = allocateRecordData(static_cast<uint16_t>(opcode), length);
            std::copy(body.begin(), body.end(), buffer + 4);
            osg::ref_ptr<Record> direct = file->createRecordFromData(buffer);
            direct->setFileOrder(true);
            direct->byteSwap();
            exercise(*direct);
        }
    }
}

// A file that ends inside one of these records is an error naming the place.
TEST(MorePaletteRecords, TruncatedRecords)
{
    for (const Bytes& whole : {glslFileRecord(1, 1, {"v", "f"}), animationFileRecord(2, 2),
                               rawRecord(128, Bytes(408)), rawRecord(102, Bytes(236))})
        for (size_t cut : {size_t(3), size_t(6), whole.size() / 2, whole.size() - 1})
        {
            SCOPED_TRACE(cut);
            std::string error;
            auto records = readBytes(Bytes(whole.begin(), whole.begin() + cut), 1620, &error);
            EXPECT_TRUE(records.empty());
            EXPECT_NE(error.find("byte offset 0"), std::string::npos) << error;
        }
}

// The palettes of the reference files: light source palettes typed, eyepoint palettes
// kept as read.
TEST(MorePaletteRecords, ReferenceFiles)
{
    ZELK_REQUIRE_SHARED_DATA();
    int lightSources = 0, eyepoints = 0;
    for (const std::string& path : zelktest::findFiles(zelktest::sharedFltDir(), ".flt"))
    {
        SCOPED_TRACE(path);
        osg::ref_ptr<FltFile> file = new FltFile;
        for (const auto& record : readAllRecords(path, file.get()))
        {
            if (record->getOpcode() == 102)
            {
                ++lightSources;
                auto* ls = dynamic_cast<LightSourcePaletteRecord*>(record.get());
                ASSERT_NE(ls, nullptr);
                EXPECT_LT(ls->getName().size(), 20u);
                const float diffuseAlpha = ls->getField<float>(68);
                EXPECT_TRUE(diffuseAlpha >= 0.0f && diffuseAlpha <= 1.0f) << diffuseAlpha;
                EXPECT_TRUE(std::isfinite(ls->getField<float>(140)));
                RoundTrip trip(*ls, 1620);
                const Bytes original = zelktest::readBytes(path);
                EXPECT_NE(std::search(original.begin(), original.end(), trip.bytes.begin(), trip.bytes.end()),
                          original.end());
            }
            if (record->getOpcode() == 83)
            {
                ++eyepoints;
                EXPECT_STREQ(record->className(), "UnknownRecord");
                EXPECT_GE(record->getDataLength(), 4008u);
            }
        }
    }
    EXPECT_GT(lightSources, 0);
    EXPECT_GT(eyepoints, 0);
}
