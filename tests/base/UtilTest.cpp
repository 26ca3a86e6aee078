#include <framework/base/Preferences.h>
#include <framework/base/Util.h>
#include <framework/base/ostringstream.h>

#include <gtest/gtest.h>

#include <support/TestSupport.h>

#include <fstream>

TEST(Util, StringHelpers)
{
    EXPECT_EQ(Util::escapeBackslashes("c:\\a\\b"), "c:\\\\a\\\\b");
    EXPECT_EQ(Util::escapeBackslashes("c:\\\\a"), "c:\\\\a");
    EXPECT_EQ(Util::trim("   "), "   ");
    EXPECT_EQ(Util::trim("  a b\t "), "a b\t");
    EXPECT_EQ(Util::toBackslashes("a/b/c"), "a\\b\\c");
    EXPECT_EQ(Util::toForwardSlashes("a\\b"), "a/b");
    EXPECT_EQ(Util::splitString("/a;/b;;c", ';'), (std::vector<std::string>{"/a", "/b", "", "c"}));
    EXPECT_TRUE(Util::isNumber("-1.5e3"));
    EXPECT_FALSE(Util::isNumber(""));
    EXPECT_FALSE(Util::isNumber("1x"));
    EXPECT_TRUE(Util::isInteger("1-2"));
    EXPECT_FALSE(Util::isInteger("1.0"));
}

TEST(Util, PathHelpers)
{
    EXPECT_EQ(Util::getDirectory("C:\\a\\b.flt"), "C:\\a\\");
    EXPECT_EQ(Util::getDirectory("/x/y\\z"), "/x/");
    EXPECT_EQ(Util::getDirectory("name"), "");
    EXPECT_EQ(Util::getFileName("C:\\a\\b.flt"), "b.flt");
    EXPECT_EQ(Util::getFileName("/a/b.flt"), "b.flt");
    EXPECT_EQ(Util::getFileName("b.flt"), "b.flt");
    char* name = Util::getFileNameC("/x/y.rgb");
    EXPECT_STREQ(name, "y.rgb");
    delete[] name;

    EXPECT_EQ(Util::makeRelativePath("D:\\x.flt", "C:\\a\\m.flt"), "D:\\x.flt");
    EXPECT_EQ(Util::makeRelativePath("C:\\a\\b\\x.flt", "C:\\a\\b\\m.flt"), "x.flt");
    EXPECT_EQ(Util::makeRelativePath("C:\\a\\c\\x.flt", "C:\\a\\b\\m.flt"), "..\\c\\x.flt");
    EXPECT_EQ(Util::makeRelativePath("x.flt", "C:\\a\\b\\m.flt"), "x.flt");
    EXPECT_EQ(Util::makeAbsolutePath("..\\..\\t\\x.rgb", "C:\\a\\b\\c\\m.flt"), "C:\\a\\t\\x.rgb");
    EXPECT_EQ(Util::makeAbsolutePath("D:\\x.rgb", "C:\\a\\m.flt"), "D:\\x.rgb");
    EXPECT_EQ(Util::makeAbsolutePath(".\\x.rgb", "C:\\a\\m.flt"), "C:\\a\\.\\x.rgb");
}

// Paths of this platform: rooted at '/', or at '\' as the palettes spell them.
TEST(Util, PathHelpersOfThisPlatform)
{
    for (const char* absolute : {"/a/b.rgb", "\\a\\b.rgb", "C:\\a\\b.rgb", "c:b.rgb"})
        EXPECT_TRUE(Util::isAbsolutePath(absolute)) << absolute;
    for (const char* relative : {"", "b.rgb", "a\\b.rgb", "..\\a.rgb", "./a.rgb"})
        EXPECT_FALSE(Util::isAbsolutePath(relative)) << relative;

    // '/' and '\' are one separator; the steps up are spelt as the path spells its folders.
    EXPECT_EQ(Util::makeRelativePath("\\folder\\tex\\rock.png", "/folder/m.flt"), "tex\\rock.png");
    EXPECT_EQ(Util::makeRelativePath("/folder/tex/rock.png", "/folder/models/m.flt"), "../tex/rock.png");
    EXPECT_EQ(Util::makeRelativePath("\\folder\\tex\\rock.png", "/folder/models/m.flt"), "..\\tex\\rock.png");
    EXPECT_EQ(Util::makeRelativePath("/folderx/a.rgb", "/folder/m.flt"), "../folderx/a.rgb");
    EXPECT_EQ(Util::makeRelativePath("/folder/a.rgb", "/folder/"), "a.rgb");
    EXPECT_EQ(Util::makeRelativePath("C:\\tex\\a.rgb", "/folder/m.flt"), "C:\\tex\\a.rgb");
    EXPECT_EQ(Util::makeRelativePath("/folder/a.rgb", ""), "/folder/a.rgb");

    // Joined below a folder spelt with '/', the whole name is; absolute names stay.
    EXPECT_EQ(Util::makeAbsolutePath("tex\\rock.png", "/folder/m.flt"), "/folder/tex/rock.png");
    EXPECT_EQ(Util::makeAbsolutePath("..\\tex\\rock.png", "/folder/models/m.flt"), "/folder/tex/rock.png");
    EXPECT_EQ(Util::makeAbsolutePath("../../tex/rock.png", "/a/b/c/m.flt"), "/a/tex/rock.png");
    EXPECT_EQ(Util::makeAbsolutePath("\\folder\\tex\\rock.png", "/folder/m.flt"), "\\folder\\tex\\rock.png");
    EXPECT_EQ(Util::makeAbsolutePath("/elsewhere/a.rgb", "/folder/m.flt"), "/elsewhere/a.rgb");
    EXPECT_EQ(Util::makeAbsolutePath("a.rgb", ""), "a.rgb");
    // A round trip gives a name that names the same file.
    EXPECT_EQ(Util::makeAbsolutePath(Util::makeRelativePath("/x/y/a.rgb", "/x/z/m.flt"), "/x/z/m.flt"), "/x/y/a.rgb");

    EXPECT_EQ(Util::spellRootedPath("\\folder\\a.rgb"), "/folder/a.rgb");
    EXPECT_EQ(Util::spellRootedPath("C:\\a.rgb"), "C:\\a.rgb");
    EXPECT_EQ(Util::spellRootedPath("tex\\a.rgb"), "tex\\a.rgb");
}

TEST(Util, FileKinds)
{
    EXPECT_TRUE(Util::isFltFile("a.flt"));
    EXPECT_TRUE(Util::isFltFile("a.FLT"));
    EXPECT_FALSE(Util::isFltFile("model.Flt"));
    EXPECT_FALSE(Util::isFltFile("flt"));
    EXPECT_TRUE(Util::isImportableFile("model.OBJ"));
    EXPECT_TRUE(Util::isImportableFile("a.osgt"));
    EXPECT_FALSE(Util::isImportableFile("a.flt"));
    EXPECT_FALSE(Util::isImportableFile("obj"));
    EXPECT_EQ(Util::getImportableExtensions().size(), 24u);
}

TEST(Util, EnumerationNames)
{
    EXPECT_EQ(Util::selectionModeToString(3), "POLYGON");
    EXPECT_EQ(Util::selectionModeToString(13), "");
    EXPECT_EQ(Util::stringToSelectionMode("lightPointSystem"), 12);
    EXPECT_EQ(Util::stringToSelectionMode("UNSUPPORTED"), 0);
    EXPECT_EQ(Util::stringToSelectionMode("nonsense"), 0);

    const std::pair<int, int> modes[] = {{1, 11}, {2, 5}, {4, 4}, {5, 3}, {14, 7}, {63, 8}, {68, 1},
                                         {71, 1}, {73, 6}, {96, 9}, {111, 10}, {130, 10}, {131, 12},
                                         {0, 0}, {3, 0}, {132, 0}, {-5, 0}};
    for (const auto& m : modes) EXPECT_EQ(Util::recordTypeToSelectionMode(m.first), m.second) << m.first;

    EXPECT_EQ(Util::transformTypeToString(82), "PUT_TRANSFORM");
    EXPECT_EQ(Util::transformTypeToString(77), "");
    EXPECT_EQ(Util::stringToTransformType("put_transform_op"), 82);
    EXPECT_EQ(Util::stringToTransformType("PUT_TRANSFORM"), 0);
    EXPECT_EQ(Util::stringToTransformType("rotate_scale_to_point_op"), 81);

    EXPECT_EQ(Util::recordTypeToString(5, true), "Polygon");
    EXPECT_EQ(Util::recordTypeToString(5, false), "polygon");
    EXPECT_EQ(Util::recordTypeToString(124, true), "<reserved type>");
    EXPECT_EQ(Util::recordTypeToString(200, false), "<unknown type>");
    EXPECT_EQ(Util::recordTypeToString(3, true), "LOD");
}

TEST(Util, NumbersUsePreferencePrecision)
{
    Preferences* prefs = Preferences::instance();
    const int saved = prefs->parameterPrecision;
    {
        zelk::ostringstream s;
        s << 0.1 + 0.2 << ' ' << 2.5 << ' ' << 1.0 / 3.0;
        EXPECT_EQ(s.str(), "0.3 2.5 0.333333333333");
    }
    prefs->parameterPrecision = 17;
    {
        zelk::ostringstream s;
        s << 0.1 + 0.2;
        EXPECT_EQ(s.str(), "0.30000000000000004");
    }
    prefs->parameterPrecision = saved;
}
