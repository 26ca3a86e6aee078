// The macro tests' helpers: files written and read whole, macros described in
// one line, and a fixture with a temporary folder and the test hooks.
#ifndef ZELK_TESTS_SCRIPTING_MACROTESTSUPPORT
#define ZELK_TESTS_SCRIPTING_MACROTESTSUPPORT 1

#include "ScriptingTestHooks.h"

#include <support/TestSupport.h>

#include <scripting/MacroEditor.h>

#include <gtest/gtest.h>

#include <fstream>
#include <sstream>
#include <string>
#include <vector>

namespace macrotest {
inline void writeText(const std::string& path, const std::string& text)
{
    std::ofstream out(path, std::ios::binary);
    out << text;
}

inline std::string readText(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    std::ostringstream s;
    s << in.rdbuf();
    return s.str();
}

inline MacroParameter parameter(const std::string& name, int kind)
{
    MacroParameter p;
    p.name = name;
    p.kind = kind;
    return p;
}

/// "name(script: p TYPE, ...)" for comparing lists in one line.
inline std::string describe(const std::vector<Macro>& list)
{
    std::string s;
    for (const Macro& m : list)
    {
        s += m.name + "(" + m.scriptFile;
        for (const MacroParameter& p : m.parameters) s += std::string(": ") + p.name + " " + MacroEditor::typeWord(p.kind);
        s += ")";
    }
    return s;
}

class MacroFileTest : public ::testing::Test
{
protected:
    std::string folder() const { return dir.path() + "/"; }
    zelktest::TempDir dir;
    ScriptingTestHooks hooks;
};
} // namespace macrotest

#endif
