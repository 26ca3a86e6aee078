// `zelkon script.lua` handed what a user may hand it by mistake or on purpose: FIFOs,
// devices and folders under file names, damaged files, links, leftovers of a killed
// save and a disk that fills up. Nothing hangs (every run is bounded by `timeout`,
// so a hang fails the test), nothing is lost, and every refusal says why.
#include "../plugins/PluginTestSupport.h"

#include <fltapi/ExternalReferences.h>
#include <fltapi/FltFile.h>
#include <fltapi/PaletteRecords.h>
#include <fltapi/PrimaryRecords.h>

#include <support/TestSupport.h>

#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <fstream>
#include <string>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include "ProgramRunSupport.h"

using apptest::readText;
using apptest::runScript;

namespace {

/// A database of `groups` empty groups, written by our writer.
void writeDatabase(const std::string& path, int groups, const std::string& external = std::string())
{
    osg::ref_ptr<fltapi::FltFile> db = new fltapi::FltFile;
    db->createDefaultRecords();
    for (int i = 0; i < groups; ++i)
    {
        osg::ref_ptr<fltapi::Record> group = db->createRecord(fltapi::GroupRecord::OPCODE);
        db->getHeader()->addChild(group.get(), true);
        if (i == 0 && !external.empty())
        {
            osg::ref_ptr<fltapi::Record> reference = db->createRecord(fltapi::ExternalRecord::OPCODE);
            static_cast<fltapi::ExternalRecord*>(reference.get())->setFilename(external);
            group->asPrimNode()->addChild(reference.get(), true);
        }
    }
    ASSERT_TRUE(db->write(path, 1620));
}

bool contains(const std::string& text, const std::string& part) { return text.find(part) != std::string::npos; }

/// A FIFO, a link to /dev/zero and a folder: "fifo", "zero" and "folder" + `extension`.
void makeSpecialFiles(const zelktest::TempDir& dir, const std::string& extension)
{
    ASSERT_EQ(::mkfifo(dir.file("fifo" + extension).c_str(), 0600), 0);
    ASSERT_EQ(::symlink("/dev/zero", dir.file("zero" + extension).c_str()), 0);
    ASSERT_EQ(::mkdir(dir.file("folder" + extension).c_str(), 0700), 0);
}

} // namespace

TEST(HostileFiles, OpeningSpecialFilesIsRefusedAtOnce)
{
    zelktest::TempDir dir;
    makeSpecialFiles(dir, ".flt");
    std::string output;
    EXPECT_EQ(runScript(dir,
                        "print(zelk.openModel('fifo.flt'))\n"
                        "print(zelk.openModel('zero.flt'))\n"
                        "print(zelk.openModel('folder.flt'))\n",
                        output),
              0)
        << output;
    for (const char* name : {"fifo.flt", "zero.flt"})
        EXPECT_TRUE(contains(output, std::string("Failed opening file ") + name + " for reading.\nnot a regular file"))
            << name << "\n" << output;
    EXPECT_TRUE(contains(output, "Failed opening file folder.flt for reading.\na folder, not a file")) << output;
    EXPECT_FALSE(contains(output, "true")) << output;
}

// macro.cfg is read at the first zelk.executeMacro: a FIFO or device there is
// refused with a warning, and the macro still runs.
TEST(HostileFiles, SpecialMacroFilesAreRefusedAndTheMacroRuns)
{
    for (const char* kind : {"fifo", "zero"})
    {
        SCOPED_TRACE(kind);
        zelktest::TempDir dir;
        ASSERT_EQ(::mkdir(dir.file("config").c_str(), 0700), 0);
        ASSERT_EQ(::mkdir(dir.file("config/Zelkon").c_str(), 0700), 0);
        const std::string macros = dir.file("config/Zelkon/macro.cfg");
        ASSERT_EQ(std::string(kind) == "fifo" ? ::mkfifo(macros.c_str(), 0600) : ::symlink("/dev/zero", macros.c_str()),
                  0);
        std::ofstream(dir.file("m.lua")) << "print('macro ran')\n";
        std::string output;
        EXPECT_EQ(runScript(dir, "zelk.executeMacro('" + dir.file("m.lua") + "')\n", output), 0) << output;
        EXPECT_TRUE(contains(output, "All macros couldn't be read from " + macros + "\n(not a regular file)")) << output;
        EXPECT_TRUE(contains(output, "macro ran")) << output;
    }
}

// A P3D import that is refused says what the reader found; nothing waits on a FIFO
// or reads a device.
TEST(HostileFiles, RefusedP3DImportsGiveTheReadersReason)
{
    zelktest::TempDir dir;
    makeSpecialFiles(dir, ".p3d");
    std::ofstream(dir.file("short.p3d")) << "MLOD";
    std::string output;
    EXPECT_EQ(runScript(dir,
                        "for _, name in ipairs({'fifo', 'zero', 'folder', 'short'}) do\n"
                        "  print(zelk.importModel(name .. '.p3d', name .. '.flt', '', '', '', ''))\n"
                        "end\n",
                        output),
              0)
        << output;
    EXPECT_FALSE(contains(output, "true")) << output;
    for (const char* name : {"fifo", "zero"})
        EXPECT_TRUE(contains(output, "Couldn't import file " + std::string(name) + ".p3d\nnot a regular file")) << output;
    EXPECT_TRUE(contains(output, "Couldn't import file folder.p3d\na folder, not a file")) << output;
    EXPECT_TRUE(contains(output, "Couldn't import file short.p3d\nP3D file short.p3d is too short for its header."))
        << output;
}

// A material of "nan" or "inf" colours is refused with a message, and the saved
// database holds no such material.
TEST(HostileFiles, NonFiniteMaterialColoursAreRefused)
{
    zelktest::TempDir dir;
    zelktest::MlodBuilder file;
    zelktest::MlodBuilder::Lod lod;
    lod.points = {{0, 0, 0}, {1, 0, 0}, {0, 0, 1}};
    lod.normals = {{0, -1, 0}};
    lod.faces.push_back({3, {{0, 0, 0, 0}, {1, 0, 1, 0}, {2, 0, 0, 1}}, "", "bad.rvmat"});
    lod.resolution = 1.0f;
    file.lods = {lod};
    ASSERT_TRUE(zelktest::writeBytes(dir.file("x.p3d"), file.bytes()));
    for (const char* colour : {"{nan,1,1,1}", "{1,inf,1,1}", "{1,1,1e999,1}"})
    {
        SCOPED_TRACE(colour);
        std::ofstream(dir.file("bad.rvmat")) << "ambient[]=" << colour << ";\ndiffuse[]={0.5,0.5,0.5,1};\n";
        std::string output;
        EXPECT_EQ(runScript(dir, "assert(zelk.importModel('x.p3d', 'x.flt', '', '', '', ''))\nassert(zelk.saveModel())\n",
                            output),
                  0)
            << output;
        EXPECT_TRUE(contains(output, "Failed to load material: bad.rvmat in ")) << output;
        EXPECT_TRUE(contains(output, "ambient[] holds a value that is not a finite number")) << output;
        osg::ref_ptr<fltapi::FltFile> saved = new fltapi::FltFile;
        ASSERT_TRUE(saved->read(dir.file("x.flt")));
        for (fltapi::Record* record : saved->getHeader()->getChildrenWithOpcode(fltapi::MaterialPaletteRecord::OPCODE))
        {
            auto* material = static_cast<fltapi::MaterialPaletteRecord*>(record);
            for (const osg::Vec3f& c : {material->getAmbient(), material->getDiffuse(), material->getSpecular(),
                                        material->getEmissive()})
                EXPECT_TRUE(std::isfinite(c.x()) && std::isfinite(c.y()) && std::isfinite(c.z()));
        }
    }
}

// A document opened through a link is saved where the link leads, and the save
// removes the temporaries a killed save of the same file left, and only those.
TEST(HostileFiles, SavesFollowLinksAndRemoveTheirLeftovers)
{
    zelktest::TempDir dir;
    ASSERT_EQ(::mkdir(dir.file("real").c_str(), 0700), 0);
    writeDatabase(dir.file("real/a.flt"), 3);
    const std::string before = readText(dir.file("real/a.flt"));
    ASSERT_EQ(::symlink("real/a.flt", dir.file("link.flt").c_str()), 0);
    std::ofstream(dir.file("real/.a.flt.zelkon-Ab12Cd.flt")) << "left by a killed save";
    std::ofstream(dir.file("real/.a.flt.Ab12Cd.flt")) << "someone else's";
    std::ofstream(dir.file("real/.b.flt.zelkon-Ab12Cd.flt")) << "another file's";

    std::string output;
    EXPECT_EQ(runScript(dir, "assert(zelk.openModel('link.flt'))\nassert(zelk.saveModel())\n", output), 0) << output;
    struct stat st;
    ASSERT_EQ(::lstat(dir.file("link.flt").c_str(), &st), 0);
    EXPECT_TRUE(S_ISLNK(st.st_mode));
    const std::string after = readText(dir.file("real/a.flt"));
    EXPECT_NE(after, before); // the save counts the edit revision up
    EXPECT_EQ(after.size(), before.size());
    EXPECT_NE(::lstat(dir.file("real/.a.flt.zelkon-Ab12Cd.flt").c_str(), &st), 0);
    EXPECT_EQ(readText(dir.file("real/.a.flt.Ab12Cd.flt")), "someone else's");
    EXPECT_EQ(readText(dir.file("real/.b.flt.zelkon-Ab12Cd.flt")), "another file's");
}

// A save that fails as on a full disk says why in the system's words, and leaves the
// old file and no temporary.
TEST(HostileFiles, AFailedSaveSaysWhy)
{
    zelktest::TempDir dir;
    writeDatabase(dir.file("a.flt"), 10);
    writeDatabase(dir.file("big.flt"), 2000);
    const std::string before = readText(dir.file("a.flt"));
    std::string output;
    // Files of more than 20 blocks of 512 bytes cannot be written (the signal would kill the run).
    EXPECT_EQ(runScript(dir,
                        "assert(zelk.openModel('big.flt'))\n"
                        "print(zelk.saveModelAs('a.flt'))\n",
                        output, "trap '' XFSZ; ulimit -f 20;"),
              0)
        << output;
    EXPECT_TRUE(contains(output, "Failed writing records in file a.flt.\nFile too large")) << output;
    EXPECT_TRUE(contains(output, "false")) << output;
    EXPECT_EQ(readText(dir.file("a.flt")), before);
    EXPECT_TRUE(zelktest::findFiles(dir.path(), ".flt").size() == 2u);
}

// An external reference that cannot be read is reported with the reason.
TEST(HostileFiles, ACorruptExternalReferenceIsReportedWithItsReason)
{
    zelktest::TempDir dir;
    writeDatabase(dir.file("a.flt"), 1, "bad.flt");
    std::ofstream(dir.file("bad.flt")) << "not an OpenFlight file";
    std::string output;
    EXPECT_EQ(runScript(dir, "assert(zelk.openModel('a.flt'))\n", output), 0) << output;
    EXPECT_TRUE(contains(output, "INFO: Failed reading external reference bad.flt.\nFailed ")) << output;
    EXPECT_TRUE(contains(output, "runs past the end of the file")) << output;
}

// A script is read only from a regular file: a FIFO given as the script to run, or
// as a macro's script, is refused with the reason instead of blocking the program.
// A script's first line may start the program ("#!"); line numbers stay the file's.
TEST(HostileFiles, ScriptsAreReadOnlyFromRegularFiles)
{
    std::string output;
    {
        zelktest::TempDir fifoDir;
        EXPECT_NE(runScript(fifoDir, "", output, "rm -f run.lua && mkfifo run.lua && "), 137) << output;
        EXPECT_TRUE(contains(output, "FAILED TO EXECUTE run.lua.\ncannot open run.lua: not a regular file")) << output;
    }
    zelktest::TempDir dir;

    ASSERT_EQ(::mkfifo(dir.file("fifo.lua").c_str(), 0600), 0);
    EXPECT_EQ(runScript(dir, "print(pcall(zelk.executeMacro, 'fifo.lua'))\nprint('went on')\n", output), 0) << output;
    EXPECT_TRUE(contains(output, "cannot open fifo.lua: not a regular file")) << output;
    EXPECT_TRUE(contains(output, "went on")) << output;

    EXPECT_NE(runScript(dir, "#!/usr/bin/env zelkon\nprint('first')\nerror('on line three')\n", output), 0);
    EXPECT_TRUE(contains(output, "first")) << output;
    EXPECT_TRUE(contains(output, "run.lua:3: on line three")) << output;
}
