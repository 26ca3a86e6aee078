#include "LuaCall.h"

#include <framework/base/Util.h>

#include <gtest/gtest.h>

#include <support/TestSupport.h>

#include <cstdlib>
#include <sys/stat.h>
#include <unistd.h>

using Bytes = std::vector<unsigned char>;

namespace {
bool exists(const std::string& path)
{
    struct stat st;
    return ::lstat(path.c_str(), &st) == 0;
}
} // namespace

TEST(UtilFiles, CopyFileCopiesBytesAndRefusesToCopyAFileOntoItself)
{
    zelktest::TempDir dir;
    Bytes data;
    for (int i = 0; i < 200000; ++i) data.push_back(static_cast<unsigned char>(i * 7));
    ASSERT_TRUE(zelktest::writeBytes(dir.file("a.rgb"), data));
    EXPECT_TRUE(Util::copyFile(dir.file("a.rgb"), dir.file("b.rgb")));
    EXPECT_EQ(zelktest::readBytes(dir.file("b.rgb")), data);

    EXPECT_FALSE(Util::copyFile(dir.file("a.rgb"), dir.file("a.rgb")));
    // The same file under another name: refused, and the source is untouched.
    EXPECT_FALSE(Util::copyFile(dir.file("a.rgb"), dir.path() + "/./a.rgb"));
    ASSERT_EQ(::symlink(dir.file("a.rgb").c_str(), dir.file("link.rgb").c_str()), 0);
    EXPECT_FALSE(Util::copyFile(dir.file("link.rgb"), dir.file("a.rgb")));
    EXPECT_EQ(zelktest::readBytes(dir.file("a.rgb")), data);

    // A missing source or target folder fails and leaves nothing behind.
    EXPECT_FALSE(Util::copyFile(dir.file("none.rgb"), dir.file("c.rgb")));
    EXPECT_FALSE(exists(dir.file("c.rgb")));
    EXPECT_FALSE(Util::copyFile(dir.file("a.rgb"), dir.file("no/c.rgb")));
}

TEST(UtilFiles, DeleteFolderRemovesOnlyRealFoldersInsideTheSettingsFolder)
{
    zelktest::TempDir dir;
    setenv("XDG_CONFIG_HOME", dir.file("cfg").c_str(), 1);
    const std::string settings = dir.file("cfg/Zelkon");
    ASSERT_EQ(Util::getSettingsFolder(), settings);
    ASSERT_EQ(::mkdir(dir.file("cfg").c_str(), 0700), 0);
    ASSERT_EQ(::mkdir(settings.c_str(), 0700), 0);
    // Something outside that a link inside points at: it must survive.
    ASSERT_EQ(::mkdir(dir.file("keep").c_str(), 0700), 0);
    ASSERT_TRUE(zelktest::writeBytes(dir.file("keep/precious.txt"), Bytes{1, 2, 3}));

    const std::string work = settings + "/workspace";
    ASSERT_EQ(::mkdir(work.c_str(), 0700), 0);
    ASSERT_EQ(::mkdir((work + "/deep").c_str(), 0700), 0);
    ASSERT_TRUE(zelktest::writeBytes(work + "/deep/file", Bytes{9}));
    ASSERT_EQ(::symlink(dir.file("keep").c_str(), (work + "/deep/outside").c_str()), 0);
    ASSERT_EQ(::symlink(dir.file("keep").c_str(), (settings + "/linked").c_str()), 0);

    EXPECT_FALSE(Util::deleteFolder(settings));                           // the settings folder itself
    EXPECT_FALSE(Util::deleteFolder(settings + "/"));
    EXPECT_FALSE(Util::deleteFolder(dir.file("keep")));                   // outside
    EXPECT_FALSE(Util::deleteFolder(settings + "/workspace/../../keep")); // out through ".."
    EXPECT_FALSE(Util::deleteFolder(settings + "/linked"));               // a link, not a folder
    EXPECT_FALSE(Util::deleteFolder(settings + "/missing"));
    EXPECT_FALSE(Util::deleteFolder(""));
    EXPECT_TRUE(exists(work + "/deep/file"));

    EXPECT_TRUE(Util::deleteFolder(work + "/"));
    EXPECT_FALSE(exists(work));
    EXPECT_TRUE(exists(settings));
    EXPECT_EQ(zelktest::readBytes(dir.file("keep/precious.txt")), (Bytes{1, 2, 3}));

    unsetenv("XDG_CONFIG_HOME");
}

TEST(UtilFiles, SettingsFolderFollowsTheEnvironment)
{
    const char* home = std::getenv("HOME");
    const std::string savedHome = home ? home : "";
    setenv("XDG_CONFIG_HOME", "/x/cfg/", 1);
    EXPECT_EQ(Util::getSettingsFolder(), "/x/cfg/Zelkon");
    setenv("XDG_CONFIG_HOME", "relative", 1); // not absolute: ignored
    setenv("HOME", "/home/u", 1);
    EXPECT_EQ(Util::getSettingsFolder(), "/home/u/.config/Zelkon");
    unsetenv("XDG_CONFIG_HOME");
    unsetenv("HOME");
    EXPECT_EQ(Util::getSettingsFolder(), "");
    if (home) setenv("HOME", savedHome.c_str(), 1);
}

TEST(UtilQuote, LuaReadsBackExactlyTheQuotedText)
{
    std::string everyByte;
    for (int c = 0; c < 256; ++c) everyByte += static_cast<char>(c);
    const std::string texts[] = {"",
                                 "plain name",
                                 "C:\\models\\a.flt",
                                 "\\\\server\\share",
                                 "say \"hi\"",
                                 "two\nlines\r\n",
                                 std::string("tab\tbell\a nul\0after", 19),
                                 "\x01"
                                 "23 digits after an escape",
                                 "\") os.exit(1) --",
                                 "]] [[ ]=]",
                                 "caf\xc3\xa9",
                                 everyByte};
    for (std::string text : texts)
    {
        const std::string literal = Util::quoteLuaString(text);
        EXPECT_EQ(literal.find('\n'), std::string::npos);
        const LuaCall call = runRecordedLine("zelk.echo(" + literal + ")");
        ASSERT_EQ(call.error, "") << literal;
        ASSERT_EQ(call.arguments.size(), 1u);
        EXPECT_EQ(call.arguments[0], text) << literal;
    }
    EXPECT_EQ(Util::quoteLuaString("a\\b\"c\nd\x01" "2"), "\"a\\\\b\\\"c\\nd\\0012\"");
}
