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
#include <dirent.h>
#include <fstream>
#include <set>
#include <string>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <fcntl.h>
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

/// The names in `folder` that start with a dot: the program's temporaries are hidden.
std::set<std::string> hiddenEntries(const std::string& folder)
{
    std::set<std::string> names;
    if (DIR* dir = ::opendir(folder.c_str()))
    {
        while (struct dirent* entry = ::readdir(dir))
            if (entry->d_name[0] == '.' && std::string(entry->d_name) != "." && std::string(entry->d_name) != "..")
                names.insert(entry->d_name);
        ::closedir(dir);
    }
    return names;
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
// removes the temporaries killed saves left in that folder, and only those.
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
    EXPECT_NE(::lstat(dir.file("real/.b.flt.zelkon-Ab12Cd.flt").c_str(), &st), 0);
}

// Opening a file removes the temporaries that killed saves and exports left beside
// it, whatever file they were for; one that a running save holds (here this test's
// process holds its lock), and files of other names, stay.
TEST(HostileFiles, AnOpenRemovesStaleTemporariesOfItsFolder)
{
    zelktest::TempDir dir;
    writeDatabase(dir.file("a.flt"), 3);
    const std::vector<std::string> stale = {".a.flt.zelkon-Ab12Cd.flt", ".b.flt.zelkon-Ab12Cd.flt",
                                            ".c.osgt.zelkon-0aZ9xY.osgt", ".d.obj.zelkon-Qw34Er"};
    const std::vector<std::string> kept = {".a.flt.Ab12Cd.flt", "a.flt.zelkon-Ab12Cd.flt", ".a.flt.zelkon-Ab12.flt",
                                           ".e.flt.zelkon-Ab12Cd.rgb", ".held.flt.zelkon-Zx56Cv.flt"};
    for (const std::string& name : stale)
        if (name.find(".obj.") != std::string::npos)
        {
            // A staging folder of an export, with what its writer had written.
            ASSERT_EQ(::mkdir(dir.file(name).c_str(), 0700), 0);
            std::ofstream(dir.file(name + "/d.obj")) << "v 0 0 0\n";
        }
        else
            std::ofstream(dir.file(name)) << "left by a killed save";
    for (const std::string& name : kept) std::ofstream(dir.file(name)) << "kept";
    const int held = ::open(dir.file(".held.flt.zelkon-Zx56Cv.flt").c_str(), O_RDONLY);
    ASSERT_GE(held, 0);
    ASSERT_EQ(::flock(held, LOCK_EX), 0);

    std::string output;
    EXPECT_EQ(runScript(dir, "assert(zelk.openModel('a.flt'))\n", output), 0) << output;
    ::close(held);
    struct stat st;
    for (const std::string& name : stale) EXPECT_NE(::lstat(dir.file(name).c_str(), &st), 0) << name;
    for (const std::string& name : kept) EXPECT_EQ(readText(dir.file(name)), "kept") << name;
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

// Saves and exports to a FIFO, a device or a folder are refused at once with the
// reason (before, a save renamed a file over a FIFO or a device, and an export
// waited on a FIFO for ever); so are exports into a missing folder or under a name
// the system cannot take, which reported success and wrote nothing.
TEST(HostileFiles, SavesAndExportsThatCannotBeWrittenAreRefusedWithTheReason)
{
    zelktest::TempDir dir;
    writeDatabase(dir.file("a.flt"), 3);
    ASSERT_EQ(::mkfifo(dir.file("fifo.osgt").c_str(), 0600), 0);
    ASSERT_EQ(::mkdir(dir.file("folder.osgt").c_str(), 0700), 0);
    // A device of our own (only root may make one): the null device under another name.
    const bool device = ::mknod(dir.file("device.osgt").c_str(), S_IFCHR | 0600, makedev(1, 3)) == 0;
    const std::string longName(70000, 'n');
    struct Case
    {
        std::string target;
        std::string reason;
    };
    std::vector<Case> cases = {{"fifo.osgt", "Cannot write fifo.osgt: not a regular file"},
                               {"folder.osgt", "Cannot write folder.osgt: a folder, not a file"},
                               {"missing/a.osgt", "Cannot create a file in the folder of missing/a.osgt: No such file"},
                               {longName + ".osgt", "File name too long"},
                               {"missing/a.obj", "Cannot create a file in the folder of missing/a.obj: No such file"}};
    if (device) cases.push_back({"device.osgt", "Cannot write device.osgt: not a regular file"});
    std::string script = "assert(zelk.openModel('a.flt'))\n";
    for (const Case& c : cases)
        script += "print('export', zelk.exportModel('" + c.target + "'))\nprint('save', zelk.saveModelAs('" + c.target +
                  "'))\n";
    std::string output;
    EXPECT_EQ(runScript(dir, script, output), 0) << output.substr(0, 4000);
    EXPECT_FALSE(contains(output, "true")) << output.substr(0, 4000);
    for (const Case& c : cases)
    {
        EXPECT_TRUE(contains(output, "Failed exporting " + c.target + "\n")) << c.target.substr(0, 40);
        EXPECT_TRUE(contains(output, c.reason)) << c.reason << "\n" << output.substr(0, 4000);
    }
    struct stat st;
    ASSERT_EQ(::lstat(dir.file("fifo.osgt").c_str(), &st), 0);
    EXPECT_TRUE(S_ISFIFO(st.st_mode));
    if (device)
    {
        ASSERT_EQ(::lstat(dir.file("device.osgt").c_str(), &st), 0);
        EXPECT_TRUE(S_ISCHR(st.st_mode));
    }
    EXPECT_NE(::lstat(dir.file("missing").c_str(), &st), 0);
    EXPECT_TRUE(hiddenEntries(dir.path()).empty());
}

// An export that fills the disk leaves the earlier export whole, OBJ's material
// library with it, and says why; one that succeeds leaves no temporary, and the OBJ
// file names its material library by the name it is saved under. (Before, the
// export reported success and left the file cut short.)
TEST(HostileFiles, AnExportThatFillsTheDiskKeepsTheEarlierExport)
{
    ZELK_REQUIRE_SHARED_DATA();
    zelktest::TempDir dir;
    const std::string cow = zelktest::sharedFltDir() + "/osg/cow.flt";
    std::string output;
    ASSERT_EQ(runScript(dir, "assert(zelk.openModel('" + cow + "'))\n"
                             "assert(zelk.exportModel('cow.osgt'))\nassert(zelk.exportModel('cow.obj'))\n"
                             "assert(zelk.exportModel('cow.p3d'))\n",
                        output),
              0)
        << output;
    EXPECT_TRUE(hiddenEntries(dir.path()).empty());
    EXPECT_TRUE(contains(readText(dir.file("cow.obj")), "\nmtllib cow.mtl\n"));
    // P3D material files are named after the model file, and it names them so.
    EXPECT_TRUE(contains(readText(dir.file("cow.p3d")), "data\\cow_mat0.rvmat"));
    EXPECT_FALSE(readText(dir.file("data/cow_mat0.rvmat")).empty());
    EXPECT_TRUE(hiddenEntries(dir.file("data")).empty());
    const std::string osgt = readText(dir.file("cow.osgt")), obj = readText(dir.file("cow.obj")),
                      mtl = readText(dir.file("cow.mtl"));
    ASSERT_GT(osgt.size(), 700000u);
    ASSERT_GT(obj.size(), 700000u);
    ASSERT_FALSE(mtl.empty());

    // Files of more than 1200 blocks of 512 bytes cannot be written: the database's
    // temporary OpenFlight copy can, the exports cannot.
    EXPECT_EQ(runScript(dir, "assert(zelk.openModel('" + cow + "'))\n"
                             "print(zelk.exportModel('cow.osgt'))\nprint(zelk.exportModel('cow.obj'))\n",
                        output, "trap '' XFSZ; ulimit -f 1200;"),
              0)
        << output;
    EXPECT_FALSE(contains(output, "true")) << output;
    EXPECT_TRUE(contains(output, "Failed exporting cow.osgt")) << output;
    EXPECT_TRUE(contains(output, "Failed exporting cow.obj\nCannot write cow.obj: File too large")) << output;
    EXPECT_EQ(readText(dir.file("cow.osgt")), osgt);
    EXPECT_EQ(readText(dir.file("cow.obj")), obj);
    EXPECT_EQ(readText(dir.file("cow.mtl")), mtl);
    EXPECT_TRUE(hiddenEntries(dir.path()).empty());
}
