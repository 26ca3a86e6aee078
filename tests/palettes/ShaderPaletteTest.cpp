// The shader palette over databases: records of every type, renumbering, removing,
// the ".rsp" file (saved, reopened, refused when damaged), undo through palette
// snapshots, the program files behind GLSL shaders and the one-second poll.
#include "PaletteTestSupport.h"

#include <palettes/ShaderPalette.h>

#include <framework/base/Preferences.h>
#include <framework/base/Util.h>

#include <fltapi/MeshRecords.h>
#include <fltapi/MorePaletteRecords.h>

#include <support/TestSupport.h>

#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <fstream>
#include <functional>
#include <sys/stat.h>
#include <utime.h>

using namespace fltapi;

namespace {

/// A document that also keeps the current shader and counts display refreshes.
class ShaderModel : public TestModel
{
public:
    using TestModel::TestModel;
    int getCurrentShader() const override { return currentShader; }
    void setCurrentShader(int index) override { currentShader = index; }
    void clearShaderPrograms() override { ++programClears; }
    void updateRecord(Record* record) override { updated = record; }
    bool isClosing() const override { return closing; }

    int currentShader = -1;
    int programClears = 0;
    Record* updated = nullptr;
    bool closing = false;
};

/// Message hooks outside script mode, so that the poll may run.
class GuiHooks : public MessageHooks
{
public:
    bool isScriptMode() const override { return false; }
};

/// The raw bytes of every shader record under the header, in child order.
std::vector<std::string> shaderBytes(FltFile* db)
{
    std::vector<std::string> out;
    for (Record* r : db->getHeader()->getChildrenWithOpcode(ShaderPaletteRecord::OPCODE))
        out.emplace_back(reinterpret_cast<const char*>(r->getData()), r->getDataLength());
    return out;
}

ShaderPaletteRecord* addShader(FltFile* db, int index, const std::string& name, int type)
{
    osg::ref_ptr<ShaderPaletteRecord> shader =
        static_cast<ShaderPaletteRecord*>(db->createRecord(ShaderPaletteRecord::OPCODE));
    // CgFX (1) and typeless (-1) shaders hold the common part only.
    if (type != 0 && type != 2)
        shader->setData(allocateRecordData(ShaderPaletteRecord::OPCODE, ShaderPaletteRecord::COMMON_SIZE));
    shader->setIndex(index);
    shader->setField<int32_t>(8, type);
    shader->setTextField(12, 1024, name);
    if (type == 2) shader->setShaderType(2);
    HeaderRecord* header = db->getHeader();
    if (Record* last = header->getLastChildWithOpcode(ShaderPaletteRecord::OPCODE))
        header->insertChildAfter(shader.get(), last);
    else
        header->addChild(shader.get(), true);
    db->resetShaderPalettes();
    return shader.get();
}

ObjectRecord* addObject(FltFile* db, PrimNodeRecord* parent)
{
    osg::ref_ptr<ObjectRecord> object = static_cast<ObjectRecord*>(db->createRecord(ObjectRecord::OPCODE));
    parent->addChild(object.get(), true);
    return object.get();
}

void writeFile(const std::string& path, const std::string& text)
{
    std::ofstream out(path, std::ios::binary);
    out << text;
}

bool sameFile(const std::string& a, const std::string& b)
{
    struct stat sa, sb;
    return ::stat(a.c_str(), &sa) == 0 && ::stat(b.c_str(), &sb) == 0 && sa.st_ino == sb.st_ino &&
           sa.st_dev == sb.st_dev;
}

std::string readFile(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

/// A database with a GLSL shader 0 (two vertex files, one fragment file), a Cg shader
/// 2 with its fields, a CgFX shader 5 (common part only) and a typeless shader 7.
struct ShaderFixture
{
    zelktest::TempDir dir;
    osg::ref_ptr<FltFile> db = newDatabase(dir.file("model.flt"));
    ShaderModel model{db.get()};
    MessageHooks hooks;

    ShaderFixture()
    {
        ::mkdir(dir.file("shaders").c_str(), 0700);
        ::mkdir(dir.file("x").c_str(), 0700);
        for (const char* name : {"water.vert", "shaders/waves.vert", "water.frag", "x/y.frag"})
            writeFile(dir.file(name), "void main() {}\n");
        ShaderPaletteRecord* glsl = addShader(db.get(), 0, "water", 2);
        glsl->addOpenGLVertexProgram("water.vert");
        glsl->addOpenGLVertexProgram("shaders\\waves.vert");
        glsl->addOpenGLFragmentProgram("water.frag");
        ShaderPaletteRecord* cg = addShader(db.get(), 2, "metal", 0);
        cg->setTextField(1036, 1024, "C:\\cg\\metal.cg");
        cg->setTextField(2060, 1024, "metal_f.cg");
        cg->setCgVertexProgramProfile(7);
        cg->setCgFragmentProgramProfile(9);
        cg->setTextField(3092, 256, "mainV");
        cg->setTextField(3348, 256, "mainF");
        addShader(db.get(), 5, "fx", 1);
        addShader(db.get(), 7, "new", -1);
        addObject(db.get(), db->getHeader());
        db->resetShaderPalettes();
    }
};

TEST(ShaderPaletteTest, SavedFileReopensToTheSameRecordsOfEveryKind)
{
    ShaderFixture f;
    ShaderPalette palette(&f.model, false);
    const std::vector<std::string> before = shaderBytes(f.db.get());
    ASSERT_EQ(before.size(), 4u);
    EXPECT_EQ(before[0].size(), 1044u + 3 * 1024);
    EXPECT_EQ(before[1].size(), 3604u);
    EXPECT_EQ(before[2].size(), 1036u);
    EXPECT_EQ(before[3].size(), 1036u);

    const std::string path = f.dir.file("shaders.rsp");
    writeFile(path, "old");
    // A recorded save asks before it overwrites; saving for undo never asks.
    f.hooks.answer = 1;
    EXPECT_FALSE(palette.save(path, true));
    EXPECT_EQ(readFile(path), "old");
    EXPECT_EQ(f.hooks.questions, (std::vector<std::string>{"Overwrite file " + path + "?"}));
    ASSERT_TRUE(palette.save(path, false));
    EXPECT_EQ(f.hooks.questions.size(), 1u);

    osg::ref_ptr<FltFile> other = newDatabase(f.dir.file("other.flt"));
    addObject(other.get(), other->getHeader());
    ShaderModel otherModel(other.get());
    ShaderPalette reopened(&otherModel, false);
    ASSERT_TRUE(reopened.open(path, false, true));
    EXPECT_EQ(shaderBytes(other.get()), before);
    // The shaders go together before the header's first primary child.
    HeaderRecord* header = other->getHeader();
    EXPECT_EQ(header->getChild(header->getNumChildren() - 1)->getOpcode(), ObjectRecord::OPCODE);
    EXPECT_TRUE(f.hooks.warnings.empty()) << f.hooks.warnings.front();

    ShaderPaletteRecord* cg = static_cast<ShaderPaletteRecord*>(other->getShaderPalettes()[1]);
    EXPECT_EQ(cg->getCgVertexProgram(), "C:\\cg\\metal.cg");
    EXPECT_EQ(cg->getCgFragmentProgramProfile(), 9);
    EXPECT_EQ(cg->getCgVertexProgramEntryPoint(), "mainV");
    ShaderPaletteRecord* glsl = static_cast<ShaderPaletteRecord*>(other->getShaderPalettes()[0]);
    EXPECT_EQ(glsl->getOpenGLVertexPrograms(), (std::vector<std::string>{"water.vert", "shaders\\waves.vert"}));
}

TEST(ShaderPaletteTest, ShaderLongerThanOneRecordSurvivesTheFile)
{
    // 70 program files: the writer splits the record into continuation records.
    ShaderFixture f;
    ShaderPaletteRecord* big = static_cast<ShaderPaletteRecord*>(f.db->getShaderPalettes()[0]);
    for (int i = 0; i < 70; ++i) big->addOpenGLFragmentProgram("f" + std::to_string(i) + ".frag");
    ShaderPalette palette(&f.model, false);
    const std::vector<std::string> before = shaderBytes(f.db.get());
    ASSERT_GT(before[0].size(), 65535u);
    const std::string path = f.dir.file("big.rsp");
    ASSERT_TRUE(palette.save(path, false));
    f.db->getHeader()->removeChildRefs(f.db->getHeader()->getChildrenWithOpcode(ShaderPaletteRecord::OPCODE));
    f.db->resetShaderPalettes();
    ASSERT_TRUE(palette.open(path, false, false));
    EXPECT_EQ(shaderBytes(f.db.get()), before);
}

TEST(ShaderPaletteTest, OpenKeepsOnlyShaderRecordsInFileOrder)
{
    ShaderFixture f;
    ShaderPalette palette(&f.model, false);
    const std::string path = f.dir.file("mixed.rsp");
    ASSERT_TRUE(palette.save(path, false));
    // Another record in front.
    std::string bytes = readFile(path);
    const std::string comment("\x00\x1f\x00\x08" "abcd", 8);
    writeFile(path, comment + bytes.substr(3 * 1024 + 1044));

    ASSERT_TRUE(palette.open(path, true, true));
    std::vector<int> indexes;
    for (ShaderPaletteRecord* s : f.db->getShaderPalettes()) indexes.push_back(s->getIndex());
    EXPECT_EQ(indexes, (std::vector<int>{2, 5, 7}));
    EXPECT_TRUE(f.hooks.warnings.empty());
    EXPECT_EQ(f.model.history.getUndoList().back()->getScriptText(),
              "zelk.openShaderPalette(" + Util::quoteLuaString(path) + ")");
}

TEST(ShaderPaletteTest, DamagedOrWronglyNamedFilesAreRefusedAndChangeNothing)
{
    ShaderFixture f;
    ShaderPalette palette(&f.model, false);
    const std::string good = f.dir.file("good.rsp");
    ASSERT_TRUE(palette.save(good, false));
    const std::string bytes = readFile(good);
    const std::vector<std::string> before = shaderBytes(f.db.get());

    std::string tooManyNames = bytes;
    tooManyNames[1036 + 3] = 9; // nine vertex names in a record with room for three
    std::string negativeCount = bytes;
    negativeCount.replace(1040, 4, std::string("\xff\xff\xff\xff", 4));
    std::string shortCg = bytes.substr(0, 3 * 1024 + 1044) + bytes.substr(3 * 1024 + 1044, 1036);
    shortCg[3 * 1024 + 1044 + 2] = 0x04;
    shortCg[3 * 1024 + 1044 + 3] = 0x0c;
    std::string shortShader = std::string("\x00\x85\x00\x10", 4) + std::string(12, '\0');
    std::string zeroLength = bytes + std::string("\x00\x85\x00\x00", 4);

    struct Case
    {
        std::string name;
        std::string content; // empty: the file is made by hand below
        std::string warning;
    };
    const std::vector<Case> cases = {
        {"cut.rsp", bytes.substr(0, bytes.size() - 10), "Invalid shader palette file " + f.dir.file("cut.rsp") + ": "},
        {"tail.rsp", bytes + std::string("\x00\x85", 2), "Invalid shader palette file " + f.dir.file("tail.rsp") + ": "},
        {"zero.rsp", zeroLength, "Invalid shader palette file " + f.dir.file("zero.rsp") + ": "},
        {"names.rsp", tooManyNames, "Invalid shader palette file " + f.dir.file("names.rsp") + ": "},
        {"count.rsp", negativeCount, "Invalid shader palette file " + f.dir.file("count.rsp") + ": "},
        {"cg.rsp", shortCg, "Invalid shader palette file " + f.dir.file("cg.rsp") + ": "},
        {"short.rsp", shortShader, "Invalid shader palette file " + f.dir.file("short.rsp") + ": "},
        {"folder.rsp", "", "Failed to open shader palette file: "},
        {"missing.rsp", "", "Failed to open shader palette file: "},
        {"a.Rsp", bytes, "Invalid shader palette file."},
        {"b.rspx", bytes, "Invalid shader palette file."},
    };
    ::mkdir(f.dir.file("folder.rsp").c_str(), 0700);
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.name);
        if (!c.content.empty()) writeFile(f.dir.file(c.name), c.content);
        f.hooks.warnings.clear();
        EXPECT_FALSE(palette.open(f.dir.file(c.name), true, true));
        ASSERT_EQ(f.hooks.warnings.size(), 1u);
        EXPECT_EQ(f.hooks.warnings[0].rfind(c.warning, 0), 0u) << f.hooks.warnings[0];
        EXPECT_EQ(shaderBytes(f.db.get()), before);
        EXPECT_TRUE(f.model.history.getUndoList().empty());
    }
    // The name must be longer than the extension; the upper-case extension is fine.
    f.hooks.warnings.clear();
    EXPECT_FALSE(palette.open(".rsp", false, false));
    EXPECT_EQ(f.hooks.warnings, (std::vector<std::string>{"Invalid shader palette file."}));
    writeFile(f.dir.file("UPPER.RSP"), bytes);
    EXPECT_TRUE(palette.open(f.dir.file("UPPER.RSP"), false, false));
}

TEST(ShaderPaletteTest, EveryOperationUndoesAndRedoesByteForByte)
{
    ShaderFixture f;
    // Shader 0 on a face two levels down, shader 5 only on a mesh.
    ObjectRecord* object = addObject(f.db.get(), addObject(f.db.get(), f.db->getHeader()));
    addFace(f.db.get(), object, -1)->setShaderIndex(0);
    osg::ref_ptr<MeshRecord> mesh = static_cast<MeshRecord*>(f.db->createRecord(MeshRecord::OPCODE));
    mesh->setField<int16_t>(82, 5);
    object->addChild(mesh.get(), true);
    ShaderPalette palette(&f.model, false);
    palette.setCurrentIndex(2, 0);
    const std::string saved = f.dir.file("saved.rsp");
    ASSERT_TRUE(palette.save(saved, false));
    const std::string other = f.dir.file("other.rsp");
    ASSERT_TRUE(palette.remove(7, false, 0));
    ASSERT_TRUE(palette.save(other, false));
    ASSERT_TRUE(palette.open(saved, false, false));

    struct Case
    {
        const char* label;
        std::function<bool()> edit;
        std::vector<int> indexesAfter;
        int currentAfter;
        std::string script;
    };
    const std::vector<Case> cases = {
        {"change index", [&] { return palette.changeIndex(7, 9, true, 0); }, {0, 2, 5, 9}, 9,
         "zelk.changeShaderIndex(7, 9)"},
        {"remove current", [&] { return palette.remove(2, true, 0); }, {0, 5, 7}, -1,
         "zelk.removeShaderFromPalette(2)"},
        {"remove other", [&] { return palette.remove(7, true, 0); }, {0, 2, 5}, 2, "zelk.removeShaderFromPalette(7)"},
        {"remove unused", [&] { return palette.removeUnused(true, 0); }, {0, 5}, -1,
         "zelk.removeUnusedShadersFromPalette()"},
        {"new shader", [&] { return palette.newShader("a \"b\"\\c") == 8; }, {0, 2, 5, 7, 8}, 8,
         "zelk.newShader(\"a \\\"b\\\"\\\\c\")"},
        {"set type", [&] { palette.setShaderType(5, ShaderPalette::CG); return true; }, {0, 2, 5, 7}, 2,
         "zelk.setShaderType(5, \"Cg\")"},
        {"add program", [&] { palette.addGlslFragmentProgram(0, "x\\y.frag", true); return true; }, {0, 2, 5, 7},
         2, "zelk.addOpenGLShaderFragmentProgram(0, \"x\\\\y.frag\")"},
        {"remove program", [&] { palette.removeGlslVertexProgram(0, 1, true); return true; }, {0, 2, 5, 7}, 2,
         "zelk.removeOpenGLShaderVertexProgram(0, 1)"},
        {"open", [&] { return palette.open(other, true, true); }, {0, 2, 5}, -1,
         "zelk.openShaderPalette(" + Util::quoteLuaString(other) + ")"},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.label);
        f.model.history.clear();
        palette.setCurrentIndex(2, 0);
        const std::vector<std::string> before = shaderBytes(f.db.get());
        ASSERT_TRUE(c.edit());
        ASSERT_EQ(f.model.history.getUndoList().size(), 1u);
        EXPECT_EQ(f.model.history.getUndoList().back()->getScriptText(), c.script);
        std::vector<int> indexes;
        for (ShaderPaletteRecord* s : f.db->getShaderPalettes()) indexes.push_back(s->getIndex());
        EXPECT_EQ(indexes, c.indexesAfter);
        EXPECT_EQ(palette.getSelectedIndex(), c.currentAfter);
        const std::vector<std::string> after = shaderBytes(f.db.get());
        EXPECT_NE(after, before);
        for (int round = 0; round < 2; ++round)
        {
            f.model.history.undo();
            EXPECT_EQ(shaderBytes(f.db.get()), before);
            EXPECT_EQ(f.model.currentShader, 2);
            f.model.history.redo();
            EXPECT_EQ(shaderBytes(f.db.get()), after);
            EXPECT_EQ(palette.getSelectedIndex(), c.currentAfter);
        }
        // Back to the fixture's records for the next case.
        f.model.history.undo();
        palette.open(saved, false, false);
        EXPECT_TRUE(f.hooks.warnings.empty()) << f.hooks.warnings.front();
    }
}

TEST(ShaderPaletteTest, RefusedEditsWarnAndLeaveNoCommand)
{
    ShaderFixture f;
    ShaderPalette palette(&f.model, false);
    const std::vector<std::string> before = shaderBytes(f.db.get());
    struct Case
    {
        const char* label;
        std::function<bool()> edit;
        std::vector<std::string> warnings;
    };
    const std::vector<Case> cases = {
        {"same index", [&] { return palette.changeIndex(2, 2, true, 0); }, {}},
        {"negative index", [&] { return palette.changeIndex(2, -2, true, 0); }, {"Invalid shader index."}},
        {"occupied index", [&] { return palette.changeIndex(2, 5, true, 0); }, {"Shader index is already occupied."}},
        {"unknown shader", [&] { return palette.changeIndex(3, 4, true, 0); }, {}},
        {"remove unknown", [&] { return palette.remove(3, true, 0); }, {}},
        {"program index", [&] { palette.removeGlslFragmentProgram(0, 1, true); return false; },
         {"Invalid shader program index."}},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.label);
        f.hooks.warnings.clear();
        EXPECT_FALSE(c.edit());
        EXPECT_EQ(f.hooks.warnings, c.warnings);
        EXPECT_TRUE(f.model.history.getUndoList().empty());
        EXPECT_EQ(shaderBytes(f.db.get()), before);
    }
    // Nothing is used: removing the unused shaders of an unused palette empties it.
    EXPECT_TRUE(palette.removeUnused(false, 0));
    EXPECT_EQ(palette.getMaxIndex(), -1);
    EXPECT_FALSE(palette.removeUnused(false, 0));
}

TEST(ShaderPaletteTest, NewShaderTakesTheNextIndexAndHasNoType)
{
    zelktest::TempDir dir;
    osg::ref_ptr<FltFile> db = newDatabase(dir.file("m.flt"));
    ShaderModel model(db.get());
    MessageHooks hooks;
    ShaderPalette palette(&model, false);
    EXPECT_EQ(palette.getMaxIndex(), -1);
    EXPECT_EQ(palette.newShader("first"), 0);
    addShader(db.get(), 5, "five", 2);
    EXPECT_EQ(palette.newShader("next"), 6);
    ShaderPaletteRecord* made = db->getShaderPalettes().back();
    EXPECT_EQ(made->getShaderType(), -1);
    EXPECT_EQ(made->getDataLength(), 1036u);
    EXPECT_EQ(made->getShaderName(), "next");
    EXPECT_TRUE(model.modified);
    EXPECT_GT(model.programClears, 0);
    EXPECT_EQ(model.updated, db->getHeader());
}

// ---- Program files ----

struct ProgramFixture
{
    zelktest::TempDir dir;
    osg::ref_ptr<FltFile> db;
    ShaderModel model;
    MessageHooks hooks;
    ShaderPaletteRecord* shader;

    ProgramFixture() : db(newDatabase(dir.file("models/m.flt"))), model(db.get())
    {
        ::mkdir(dir.file("models").c_str(), 0700);
        ::mkdir(dir.file("models/glsl").c_str(), 0700);
        writeFile(dir.file("models/glsl/light.vert"), "void main() { gl_Position = ftransform(); }\n");
        writeFile(dir.file("models/light.frag"), "void main() { gl_FragColor = vec4(1.0); }\n");
        writeFile(dir.file("models/extra.vert"), "void main() { gl_Position = ftransform(); }\n");
        shader = addShader(db.get(), 3, "light", 2);
        // Names as a Windows tool stores them.
        shader->addOpenGLVertexProgram("glsl\\light.vert");
        shader->addOpenGLFragmentProgram("D:\\project\\glsl\\light.frag");
        shader->addOpenGLFragmentProgram("gone.frag");
        addShader(db.get(), 4, "metal", 0);
    }
};

TEST(ShaderProgramFilesTest, ProgramsAreBuiltFromResolvedFilesAndMissingOnesWarnOnce)
{
    ProgramFixture f;
    ShaderPalette palette(&f.model, false);
    const ShaderPalette::ProgramEntry& entry = palette.getPrograms().at(3);
    EXPECT_EQ(entry.program->getNumShaders(), 2u);
    EXPECT_EQ(entry.program->getName(), "light");
    ASSERT_EQ(entry.vertexShaders.size(), 1u);
    EXPECT_TRUE(sameFile(entry.vertexShaders.begin()->second, f.dir.file("models/glsl/light.vert")));
    EXPECT_EQ(entry.vertexShaders.begin()->first->getShaderSource(), readFile(f.dir.file("models/glsl/light.vert")));
    EXPECT_TRUE(sameFile(entry.fragmentShaders.begin()->second, f.dir.file("models/light.frag")));
    EXPECT_NE(palette.getProgram(3), nullptr);
    // A Cg shader gets a program without shaders.
    EXPECT_EQ(palette.getPrograms().at(4).program->getNumShaders(), 0u);
    EXPECT_EQ(palette.getProgram(7), nullptr);

    EXPECT_EQ(f.hooks.warnings, (std::vector<std::string>{"Shader program file not found: gone.frag"}));
    palette.refresh();
    palette.reload();
    palette.reloadChangedShaders();
    EXPECT_EQ(f.hooks.warnings.size(), 1u);
}

// The search path before the document's folder: the stored name in each folder in
// order, then the bare name in each, and only then the document's folder.
TEST(ShaderProgramFilesTest, SearchPathFoldersComeInOrderBeforeTheDocumentFolder)
{
    ProgramFixture f;
    for (const char* folder : {"first", "second", "second/glsl", "first/glsl"}) ::mkdir(f.dir.file(folder).c_str(), 0700);
    ShaderPalette palette(&f.model, false);
    struct Scope
    {
        explicit Scope(const std::string& value) { ::setenv("ZELKON_FILE_PATH", value.c_str(), 1); }
        ~Scope() { ::unsetenv("ZELKON_FILE_PATH"); }
    } path(f.dir.file("first") + ";" + f.dir.file("second"));
    const std::string stored = "glsl\\light.vert";
    EXPECT_TRUE(sameFile(palette.findProgramFile(stored), f.dir.file("models/glsl/light.vert")));
    writeFile(f.dir.file("first/light.vert"), "// bare, first\n");
    EXPECT_TRUE(sameFile(palette.findProgramFile(stored), f.dir.file("first/light.vert")));
    writeFile(f.dir.file("second/light.vert"), "// bare, second\n");
    EXPECT_TRUE(sameFile(palette.findProgramFile(stored), f.dir.file("first/light.vert")));
    writeFile(f.dir.file("second/glsl/light.vert"), "// stored, second\n");
    EXPECT_TRUE(sameFile(palette.findProgramFile(stored), f.dir.file("second/glsl/light.vert")));
    writeFile(f.dir.file("first/glsl/light.vert"), "// stored, first\n");
    EXPECT_TRUE(sameFile(palette.findProgramFile(stored), f.dir.file("first/glsl/light.vert")));
    EXPECT_EQ(palette.findProgramFile("http://example.com/light.vert"), "");
}

TEST(ShaderProgramFilesTest, UnreadableProgramFilesAreLeftOutWithOneWarning)
{
    ProgramFixture f;
    // A folder and an oversized file where program files are expected.
    ::mkdir(f.dir.file("models/dir.vert").c_str(), 0700);
    writeFile(f.dir.file("models/huge.frag"), std::string(ShaderPalette::MAX_PROGRAM_FILE_SIZE + 1, ' '));
    f.shader->addOpenGLVertexProgram(f.dir.file("models/dir.vert"));
    f.shader->addOpenGLFragmentProgram("huge.frag");
    ShaderPalette palette(&f.model, false);
    EXPECT_EQ(palette.getPrograms().at(3).program->getNumShaders(), 2u);
    // The folder is no file (not found), gone.frag is missing, huge.frag too large.
    ASSERT_EQ(f.hooks.warnings.size(), 3u);
    EXPECT_NE(f.hooks.warnings[0].find("dir.vert"), std::string::npos);
    EXPECT_NE(f.hooks.warnings[2].find("huge.frag"), std::string::npos);
    palette.reload();
    EXPECT_EQ(f.hooks.warnings.size(), 3u);
}

TEST(ShaderProgramFilesTest, CurrentShaderFollowsItsFileLists)
{
    ProgramFixture f;
    ShaderPalette palette(&f.model, false);
    palette.setCurrentIndex(3, 0);
    const osg::Program* program = palette.getProgram(3);
    ASSERT_NE(program, nullptr);
    palette.addGlslVertexProgram(-1, "extra.vert", true);
    EXPECT_EQ(palette.getProgram(3), program);
    EXPECT_EQ(program->getNumShaders(), 3u);
    // Listed again under the same path: the shader object stays.
    palette.addGlslVertexProgram(3, "glsl/light.vert", true);
    EXPECT_EQ(program->getNumShaders(), 3u);
    palette.removeGlslVertexProgram(-1, 2, true);
    EXPECT_EQ(program->getNumShaders(), 3u);
    palette.removeGlslVertexProgram(-1, 0, true);
    EXPECT_EQ(program->getNumShaders(), 2u);
    EXPECT_TRUE(sameFile(palette.getPrograms().at(3).vertexShaders.begin()->second, f.dir.file("models/extra.vert")));
    // A renumbered shader gets a new program; the old index has none.
    ASSERT_TRUE(palette.changeIndex(3, 10, false, 0));
    EXPECT_EQ(palette.getProgram(3), nullptr);
    EXPECT_NE(palette.getProgram(10), nullptr);
}

TEST(ShaderProgramFilesTest, ChangedFilesAreRereadAndNewNamesKeepTheOldProgram)
{
    ProgramFixture f;
    ShaderPalette palette(&f.model, false);
    const ShaderPalette::ProgramEntry& entry = palette.getPrograms().at(3);
    const std::string vertex = f.dir.file("models/glsl/light.vert");
    palette.reloadChangedShaders();
    EXPECT_EQ(entry.vertexShaders.begin()->first->getShaderSource(), readFile(vertex));

    writeFile(vertex, "// changed\nvoid main() { gl_Position = ftransform(); }\n");
    struct utimbuf later = {entry.latestModification + 10, entry.latestModification + 10};
    ASSERT_EQ(::utime(vertex.c_str(), &later), 0);
    palette.reloadChangedShaders();
    EXPECT_EQ(entry.vertexShaders.begin()->first->getShaderSource(), readFile(vertex));
    EXPECT_EQ(entry.latestModification, later.modtime);

    // A renamed shader keeps its program's name until the programs are rebuilt.
    f.shader->setTextField(12, 1024, "renamed");
    palette.refresh();
    EXPECT_EQ(palette.getPrograms().at(3).program->getName(), "light");
    palette.reload();
    EXPECT_EQ(palette.getPrograms().at(3).program->getName(), "renamed");
}

TEST(ShaderProgramFilesTest, PollRunsOnlyOutsideScriptModeAndLeavesClosingDocumentsAlone)
{
    ProgramFixture f;
    {
        ShaderPalette palette(&f.model);
        EXPECT_FALSE(palette.isPolling()); // the default hooks are in script mode
    }
    GuiHooks gui;
    ShaderPalette palette(&f.model);
    EXPECT_TRUE(palette.isPolling());
    Preferences::instance()->autoShaderReload = true;
    const ShaderPalette::ProgramEntry& entry = palette.getPrograms().at(3);
    const std::string vertex = f.dir.file("models/glsl/light.vert");
    writeFile(vertex, "// new\n");
    struct utimbuf later = {entry.latestModification + 10, entry.latestModification + 10};
    ASSERT_EQ(::utime(vertex.c_str(), &later), 0);

    f.model.closing = true;
    palette.poll();
    EXPECT_NE(entry.vertexShaders.begin()->first->getShaderSource(), "// new\n");
    f.model.closing = false;
    palette.poll();
    EXPECT_EQ(entry.vertexShaders.begin()->first->getShaderSource(), "// new\n");
    Preferences::instance()->autoShaderReload = false;
}

} // namespace
