// The manual the build puts beside the program: every script function and every tool is
// in it, and every link between its pages leads somewhere.
#include <gtest/gtest.h>

#include <scripting/api/ScriptApi.h>
#include <tools/ToolRegistry.h>

#include <dirent.h>

#include <fstream>
#include <map>
#include <regex>
#include <set>
#include <sstream>
#include <string>

namespace {

std::string helpFolder()
{
    const std::string program = ZELKON_PROGRAM;
    return program.substr(0, program.rfind('/')) + "/help";
}

std::string readPage(const std::string& name)
{
    std::ifstream in(helpFolder() + "/" + name);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
}

std::set<std::string> anchorsOf(const std::string& page)
{
    std::set<std::string> anchors;
    static const std::regex name("<a name=\"([^\"]+)\"");
    for (std::sregex_iterator it(page.begin(), page.end(), name), end; it != end; ++it) anchors.insert((*it)[1]);
    return anchors;
}

} // namespace

TEST(Manual, ListsEveryRegisteredScriptFunctionByAreaWithTheCallsTheProgramExplains)
{
    const std::string page = readPage("script-functions.html");
    ASSERT_FALSE(page.empty()) << helpFolder();
    const std::set<std::string> anchors = anchorsOf(page);
    size_t count = 0;
    size_t lastArea = 0;
    for (const ScriptArea& area : scriptAreas())
    {
        // Areas in registration order, each function under its area's heading.
        const size_t heading = page.find(std::string(">") + area.title + "</a></h2>");
        ASSERT_NE(heading, std::string::npos) << area.title;
        EXPECT_GT(heading, lastArea) << area.title;
        lastArea = heading;
        for (const luaL_Reg* f = area.functions; f->name; ++f, ++count)
        {
            EXPECT_TRUE(anchors.count(f->name)) << f->name;
            // Each with its arguments, from a recorded line's explanation or from the page's own list.
            EXPECT_NE(page.find(std::string("<b>zelk.") + f->name + "("), std::string::npos) << f->name;
            EXPECT_GT(page.find(std::string("<a name=\"") + f->name + "\""), heading) << f->name;
        }
    }
    EXPECT_GT(count, 200u);
    EXPECT_NE(page.find("The table <tt>zelk</tt> holds " + std::to_string(count) + " functions"), std::string::npos);
    // Calls with their arguments and explanation, as recorded lines give them; text is escaped.
    EXPECT_NE(page.find("<b>zelk.saveModelAs(filename, version)</b>"), std::string::npos);
    EXPECT_NE(page.find("Saves the current model to an OpenFlight file with a given filename.<br>"), std::string::npos);
    EXPECT_NE(page.find("<b>zelk.selectAll(selectionMode)</b>"), std::string::npos);
    EXPECT_NE(page.find("<b>zelk.getNumSelectedPrimitives(selectionMode)</b>"), std::string::npos);
    EXPECT_NE(page.find("<b>zelk.extrude(keepFloor, height)<br>zelk.extrude(keepFloor, x, y, z, sharedAxis)</b>"),
              std::string::npos);
}

TEST(Manual, ListsEveryToolWithItsMenuItemAndScriptFunction)
{
    const std::string page = readPage("tool-list.html");
    ASSERT_FALSE(page.empty()) << helpFolder();
    for (const zelk::ToolRow& row : zelk::tools::rows())
    {
        SCOPED_TRACE(row.name);
        EXPECT_NE(page.find(std::string("<td>") + row.tooltip + "</td>"), std::string::npos);
        if (row.scriptName)
            EXPECT_NE(page.find(std::string("script-functions.html#") + row.scriptName + "\""), std::string::npos);
    }
    EXPECT_NE(page.find("<td>Tools &gt; XFORM &gt; Move...</td>"), std::string::npos);
    EXPECT_NE(page.find("<td>Misc &gt; Report Statistics</td>"), std::string::npos);
}

TEST(Manual, EveryLinkBetweenItsPagesLeadsToAPageAndAnAnchorThere)
{
    std::map<std::string, std::string> pages;
    DIR* folder = ::opendir(helpFolder().c_str());
    ASSERT_NE(folder, nullptr) << helpFolder();
    while (dirent* entry = ::readdir(folder))
    {
        const std::string name = entry->d_name;
        if (name.size() > 5 && name.compare(name.size() - 5, 5, ".html") == 0) pages[name] = readPage(name);
    }
    ::closedir(folder);
    for (const char* expected : {"index.html", "windows.html", "tools.html", "scripting.html", "script-functions.html",
                                 "tool-list.html"})
        EXPECT_TRUE(pages.count(expected)) << expected;
    static const std::regex link("href=\"([^\"#]*)(#([^\"]*))?\"");
    int links = 0;
    for (const auto& [name, text] : pages)
        for (std::sregex_iterator it(text.begin(), text.end(), link), end; it != end; ++it, ++links)
        {
            const std::string target = (*it)[1].str().empty() ? name : (*it)[1].str();
            SCOPED_TRACE(name + " -> " + (*it)[0].str());
            ASSERT_TRUE(pages.count(target));
            if ((*it)[3].matched) EXPECT_TRUE(anchorsOf(pages[target]).count((*it)[3]));
        }
    EXPECT_GT(links, 100);
}
