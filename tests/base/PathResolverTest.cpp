// Names stored in models made on Windows resolve to the files on this platform.
#include <framework/base/PathResolver>

#include <gtest/gtest.h>

#include <support/TestSupport>

#include <sys/stat.h>

#include <cstdlib>
#include <string>

namespace {

struct SearchPath
{
    explicit SearchPath(const std::string& value) { ::setenv("ZELKON_FILE_PATH", value.c_str(), 1); }
    ~SearchPath() { ::unsetenv("ZELKON_FILE_PATH"); }
};

} // namespace

TEST(PathResolver, StoredNamesFindTheirFiles)
{
    zelktest::TempDir tmp;
    const std::string models = tmp.file("models"), shared = tmp.file("shared"), library = tmp.file("library");
    for (const std::string& folder : {models, shared, library}) ASSERT_EQ(::mkdir(folder.c_str(), 0700), 0);
    ::mkdir((library + "/sub.flt").c_str(), 0700); // a folder is never a file to open
    for (const std::string& file : {models + "/master.flt", shared + "/a.flt", models + "/beside.flt",
                                    library + "/Tree.FLT", library + "/only.flt"})
        ASSERT_TRUE(zelktest::writeBytes(file, {1}));
    SearchPath path(tmp.file("nowhere") + ";" + tmp.file("empty") + ":" + library);
    const std::string base = models + "/master.flt";

    struct Case
    {
        std::string name, expected;
    };
    const Case cases[] = {
        {shared + "/a.flt", shared + "/a.flt"},                    // as stored
        {"../shared/a.flt", models + "/../shared/a.flt"},           // relative to the database's folder
        {"..\\shared\\a.flt", models + "/../shared/a.flt"},         // the same, written on Windows
        {"C:\\data\\beside.flt", models + "/beside.flt"},           // bare name beside the database
        {"C:\\data\\only.flt", library + "/only.flt"},              // bare name in the search path
        {"D:\\trees\\tree.flt", library + "/Tree.FLT"},             // ignoring case
        {"sub.flt", ""},                                            // a folder
        {"missing.flt", ""},
        {"", ""},
        {"http://example.com/a.flt", ""},                           // never a URL
        {"file://" + shared + "/a.flt", ""},
    };
    for (const Case& c : cases) EXPECT_EQ(zelk::resolveFilePath(c.name, base), c.expected) << c.name;

    EXPECT_EQ(zelk::fileSearchFolders().size(), 3u);
    EXPECT_EQ(zelk::resolveInFolders("a.flt", {shared}), shared + "/a.flt");
    EXPECT_EQ(zelk::findInFileSearchPath("x\\ONLY.flt"), library + "/only.flt");
}
