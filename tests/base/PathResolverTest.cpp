// Names stored in models made on Windows resolve to the files on this platform.
#include <framework/base/PathResolver.h>

#include <gtest/gtest.h>

#include <support/TestSupport.h>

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

TEST(PathResolver, StoredNamesFindTheirFilesInOneOrder)
{
    zelktest::TempDir tmp;
    const std::string models = tmp.file("models"), shared = tmp.file("shared"), first = tmp.file("first"),
                      library = tmp.file("library");
    for (const std::string& folder : {models, shared, first, library, library + "/sub"})
        ASSERT_EQ(::mkdir(folder.c_str(), 0700), 0);
    ::mkdir((library + "/dir.flt").c_str(), 0700); // a folder is never a file to open
    for (const std::string& file :
         {models + "/master.flt", shared + "/a.flt", models + "/beside.flt", models + "/near.flt", first + "/near.flt",
          first + "/deep.flt", library + "/sub/deep.flt", first + "/both.flt", models + "/both.flt",
          library + "/Tree.FLT", library + "/only.flt", library + "/image.rgb"})
        ASSERT_TRUE(zelktest::writeBytes(file, {1}));
    SearchPath path(tmp.file("nowhere") + ";" + first + ":" + library);
    const std::string base = models + "/master.flt";

    struct Case
    {
        std::string name, expected;
    };
    const Case cases[] = {
        {shared + "/a.flt", shared + "/a.flt"},                 // as stored
        {"../shared/a.flt", models + "/../shared/a.flt"},       // relative to the database's folder
        {"..\\shared\\a.flt", models + "/../shared/a.flt"},     // the same, written on Windows
        {"near.flt", models + "/near.flt"},                     // the database's folder before the search path
        {"sub\\deep.flt", library + "/sub/deep.flt"},            // a search folder with the name as stored...
        {"C:\\data\\deep.flt", first + "/deep.flt"},             // ...and with the bare name
        {"C:\\data\\both.flt", first + "/both.flt"},             // the search path before the database's folder
        {"C:\\data\\beside.flt", models + "/beside.flt"},        // bare name beside the database
        {"C:\\data\\only.flt", library + "/only.flt"},           // bare name in the second search folder
        {"D:\\trees\\tree.flt", library + "/Tree.FLT"},          // ignoring case
        {"dir.flt", ""},                                        // a folder
        {"missing.flt", ""},
        {"", ""},
        {"http://example.com/a.flt", ""},                       // never a URL
        {"file://" + shared + "/a.flt", ""},
    };
    for (const Case& c : cases) EXPECT_EQ(zelk::resolveFilePath(c.name, base), c.expected) << c.name;

    // Callers name the kinds of file they take: others are passed over.
    const zelk::FileNameFilter images = [](const std::string& p) {
        return p.size() > 4 && p.compare(p.size() - 4, 4, ".rgb") == 0;
    };
    EXPECT_EQ(zelk::resolveFilePath("C:\\data\\only.flt", base, images), "");
    EXPECT_EQ(zelk::resolveFilePath("textures\\image.rgb", base, images), library + "/image.rgb");
    EXPECT_EQ(zelk::resolveFilePathIn("a.flt", {shared}), shared + "/a.flt");

    EXPECT_EQ(zelk::fileSearchFolders().size(), 3u);
    EXPECT_EQ(zelk::findInFileSearchPath("x\\ONLY.flt"), library + "/only.flt");
}
