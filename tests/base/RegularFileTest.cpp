// Opening and reading only regular files, bounded by the bytes read; and saving
// through a temporary file that follows links and cleans up after killed saves.
#include <framework/base/AtomicFile.h>
#include <framework/base/RegularFile.h>

#include <support/TestSupport.h>

#include <gtest/gtest.h>

#include <dirent.h>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <csignal>
#include <cstdio>
#include <fstream>
#include <set>
#include <sstream>
#include <sys/resource.h>

using zelk::ReadFailure;

namespace {

std::string readText(const std::string& path)
{
    const std::vector<unsigned char> bytes = zelktest::readBytes(path);
    return std::string(bytes.begin(), bytes.end());
}

std::set<std::string> entries(const std::string& folder)
{
    std::set<std::string> names;
    if (DIR* d = ::opendir(folder.c_str()))
    {
        while (dirent* e = ::readdir(d))
            if (std::string(e->d_name) != "." && std::string(e->d_name) != "..") names.insert(e->d_name);
        ::closedir(d);
    }
    return names;
}

} // namespace

// Every kind of name a user can hand a reader: only a regular file is read, nothing
// waits on a FIFO, and a device is never read at all.
TEST(RegularFile, OnlyRegularFilesAreReadAndNothingWaits)
{
    zelktest::TempDir dir;
    std::ofstream(dir.file("plain")) << "twelve bytes";
    ASSERT_EQ(::mkfifo(dir.file("fifo").c_str(), 0600), 0);
    ASSERT_EQ(::symlink("/dev/zero", dir.file("zero").c_str()), 0);
    ASSERT_EQ(::symlink("plain", dir.file("link").c_str()), 0);
    ASSERT_EQ(::symlink("nowhere", dir.file("dangling").c_str()), 0);
    std::ofstream(dir.file("locked")) << "x";
    ::chmod(dir.file("locked").c_str(), 0);
    const bool root = ::geteuid() == 0;

    struct Case
    {
        std::string name;
        ReadFailure failure;
        std::string text;
    };
    const Case cases[] = {
        {"plain", ReadFailure::NoFailure, "twelve bytes"},
        {"link", ReadFailure::NoFailure, "twelve bytes"},
        {"fifo", ReadFailure::NotRegular, ""},
        {"zero", ReadFailure::NotRegular, ""},
        {"", ReadFailure::NotRegular, ""}, // the folder itself
        {"missing", ReadFailure::Missing, ""},
        {"dangling", ReadFailure::Missing, ""},
        {"locked", root ? ReadFailure::NoFailure : ReadFailure::Unreadable, root ? "x" : ""},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.name);
        std::string bytes = "old";
        std::string problem;
        ReadFailure failure = ReadFailure::TooLarge;
        EXPECT_EQ(zelk::readRegularFile(dir.file(c.name), 1 << 20, bytes, problem, &failure),
                  c.failure == ReadFailure::NoFailure);
        EXPECT_EQ(failure, c.failure);
        EXPECT_EQ(bytes, c.text);
        EXPECT_EQ(problem.empty(), c.failure == ReadFailure::NoFailure) << problem;

        std::FILE* stream = zelk::openRegularStream(dir.file(c.name), problem, &failure);
        EXPECT_EQ(stream != nullptr, c.failure == ReadFailure::NoFailure);
        EXPECT_EQ(failure, c.failure);
        if (stream) std::fclose(stream);
    }
    std::string problem;
    EXPECT_EQ(zelk::openRegularFile(dir.file("fifo"), problem), -1);
    EXPECT_EQ(problem, "not a regular file");
    EXPECT_EQ(zelk::openRegularFile(dir.path(), problem), -1);
    EXPECT_EQ(problem, "a folder, not a file");
}

// The limit counts the bytes read: a file (or a stream) one byte over it is refused.
TEST(RegularFile, ReadsAreBoundedByTheBytesRead)
{
    zelktest::TempDir dir;
    std::ofstream(dir.file("ten")) << "0123456789";
    std::string bytes, problem;
    ReadFailure failure = ReadFailure::NoFailure;
    EXPECT_TRUE(zelk::readRegularFile(dir.file("ten"), 10, bytes, problem, &failure));
    EXPECT_EQ(bytes, "0123456789");
    EXPECT_FALSE(zelk::readRegularFile(dir.file("ten"), 9, bytes, problem, &failure));
    EXPECT_EQ(failure, ReadFailure::TooLarge);
    EXPECT_EQ(problem, "larger than 9 bytes");
    EXPECT_TRUE(bytes.empty());

    std::istringstream ten("0123456789");
    EXPECT_TRUE(zelk::readBoundedStream(ten, 10, bytes, problem));
    EXPECT_EQ(bytes, "0123456789");
    std::istringstream again("0123456789");
    EXPECT_FALSE(zelk::readBoundedStream(again, 9, bytes, problem));
    EXPECT_EQ(problem, "larger than 9 bytes");
    // A stream that never ends stops at the limit.
    std::ifstream zero("/dev/zero", std::ios::binary);
    if (zero)
    {
        EXPECT_FALSE(zelk::readBoundedStream(zero, 1 << 20, bytes, problem));
        EXPECT_TRUE(bytes.empty());
    }
}

// A save through a link writes the file the link leads to, and the link stays.
TEST(AtomicFile, SavesThroughLinksToTheirTargets)
{
    zelktest::TempDir dir;
    ASSERT_EQ(::mkdir(dir.file("real").c_str(), 0700), 0);
    std::ofstream(dir.file("real/model.flt")) << "old";
    ::chmod(dir.file("real/model.flt").c_str(), 0640);
    ASSERT_EQ(::symlink("real/model.flt", dir.file("relative.flt").c_str()), 0);
    ASSERT_EQ(::symlink(dir.file("relative.flt").c_str(), dir.file("chain.flt").c_str()), 0);
    ASSERT_EQ(::symlink("real/new.flt", dir.file("dangling.flt").c_str()), 0);

    std::string error;
    ASSERT_TRUE(zelk::writeFileAtomically(dir.file("chain.flt"), "new", &error)) << error;
    struct stat st;
    ASSERT_EQ(::lstat(dir.file("chain.flt").c_str(), &st), 0);
    EXPECT_TRUE(S_ISLNK(st.st_mode));
    ASSERT_EQ(::lstat(dir.file("relative.flt").c_str(), &st), 0);
    EXPECT_TRUE(S_ISLNK(st.st_mode));
    EXPECT_EQ(readText(dir.file("real/model.flt")), "new");
    ASSERT_EQ(::stat(dir.file("real/model.flt").c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0640u);

    // A link to a file not there yet makes that file.
    ASSERT_TRUE(zelk::writeFileAtomically(dir.file("dangling.flt"), "made", &error)) << error;
    EXPECT_EQ(readText(dir.file("real/new.flt")), "made");
    ASSERT_EQ(::lstat(dir.file("dangling.flt").c_str(), &st), 0);
    EXPECT_TRUE(S_ISLNK(st.st_mode));

    // Links that loop are refused with the system's word for it.
    ASSERT_EQ(::symlink("loop-b", dir.file("loop-a").c_str()), 0);
    ASSERT_EQ(::symlink("loop-a", dir.file("loop-b").c_str()), 0);
    EXPECT_FALSE(zelk::writeFileAtomically(dir.file("loop-a"), "x", &error));
    EXPECT_NE(error.find("symbolic links"), std::string::npos) << error;
    EXPECT_EQ(entries(dir.path()), (std::set<std::string>{"real", "relative.flt", "chain.flt", "dangling.flt",
                                                          "loop-a", "loop-b"}));
}

// Temporaries a killed save or export left are removed by the next save into their
// folder, whatever their target; those running saves hold (of any target) and other
// programs' files stay.
TEST(AtomicFile, TheNextSaveRemovesTheLeftoversOfItsFolder)
{
    zelktest::TempDir dir;
    std::ofstream(dir.file("a.flt")) << "old";
    std::string leftover;
    {
        // A save that never finished: its temporary stays when its process dies.
        zelk::AtomicFile killed(dir.file("a.flt"));
        ASSERT_TRUE(killed.valid());
        leftover = killed.tempPath();
        ASSERT_EQ(::link(leftover.c_str(), (leftover + ".keep").c_str()), 0);
    }
    ASSERT_EQ(::rename((leftover + ".keep").c_str(), leftover.c_str()), 0);
    const std::string name = leftover.substr(dir.path().size() + 1);
    EXPECT_EQ(name.compare(0, 14, ".a.flt.zelkon-"), 0) << name;
    std::ofstream(dir.file(".b.flt.zelkon-ABCDEF.flt")) << "a killed save of another file";
    ASSERT_EQ(::mkdir(dir.file(".c.obj.zelkon-ABCDEF").c_str(), 0700), 0);
    std::ofstream(dir.file(".c.obj.zelkon-ABCDEF/c.mtl")) << "a killed export's";

    const std::set<std::string> others = {".a.flt.zelkon-ABC.flt", ".a.flt.ABCDEF.flt", ".a.flt.zelkon-ABCDEF.rgb",
                                          "a.flt.zelkon-ABCDEF.flt"};
    for (const std::string& other : others) std::ofstream(dir.file(other)) << "theirs";

    zelk::AtomicFile running(dir.file("a.flt"));
    ASSERT_TRUE(running.valid());
    zelk::AtomicFile runningOther(dir.file("b.flt"));
    ASSERT_TRUE(runningOther.valid());
    zelk::StagingFolder runningExport(dir.file("c.obj"));
    ASSERT_TRUE(runningExport.valid());
    std::string error;
    ASSERT_TRUE(zelk::writeFileAtomically(dir.file("a.flt"), "new", &error)) << error;
    std::set<std::string> expected = others;
    expected.insert("a.flt");
    for (const std::string& path : {running.tempPath(), runningOther.tempPath(),
                                    runningExport.writtenPath().substr(0, runningExport.writtenPath().rfind('/'))})
        expected.insert(path.substr(dir.path().size() + 1));
    EXPECT_EQ(entries(dir.path()), expected);
    EXPECT_EQ(readText(dir.file("a.flt")), "new");
}

// A failed save says why, in the system's words, and leaves the old file.
TEST(AtomicFile, FailedSavesSayWhy)
{
    zelktest::TempDir dir;
    std::ofstream(dir.file("a.txt")) << "old";
    std::string error;
    EXPECT_FALSE(zelk::writeFileAtomically(dir.file("missing/a.txt"), "x", &error));
    EXPECT_NE(error.find("No such file or directory"), std::string::npos) << error;

    // A write beyond the process's file-size limit fails as a full disk would.
    std::signal(SIGXFSZ, SIG_IGN);
    rlimit saved;
    ::getrlimit(RLIMIT_FSIZE, &saved);
    rlimit small = saved;
    small.rlim_cur = 4;
    ASSERT_EQ(::setrlimit(RLIMIT_FSIZE, &small), 0);
    const bool written = zelk::writeFileAtomically(dir.file("a.txt"), "far more than four bytes", &error);
    ::setrlimit(RLIMIT_FSIZE, &saved);
    EXPECT_FALSE(written);
    EXPECT_NE(error.find("File too large"), std::string::npos) << error;
    EXPECT_EQ(readText(dir.file("a.txt")), "old");
    EXPECT_EQ(entries(dir.path()), std::set<std::string>{"a.txt"});
}
