// Writes the manual's generated pages into a folder, run by the build:
//
//   zelk_manual_pages OUT-FOLDER SOURCE-ROOT FOLDER...
//
// script-functions.html: every function the table `zelk` registers, by area in
// registration order, each with the call and the explanation that the program's own
// recorded lines give it ("-- zelk.name(arguments)" and the "--" lines after it) where
// a source file of the given folders holds them.
// tool-list.html: every tool of the tool table, with its button, menu item and function.
// Both lists come from the tables themselves, so they cannot fall behind them.
#include <scripting/api/ScriptApi.h>
#include <tools/ToolRegistry.h>

#include <cctype>
#include <filesystem>
#include <functional>
#include <fstream>
#include <iostream>
#include <map>
#include <iterator>
#include <sstream>
#include <string>
#include <vector>

namespace {

/// The arguments of the functions whose recorded lines give no call (getters, palette
/// functions and the calls that record another command's line), as a script writes them;
/// "|" parts the forms of a call that has two.
const std::pair<const char*, const char*> unexplainedArgumentTable[] = {
    {"setCurrentShaderIndex", "index"},
    {"getCurrentShaderIndex", ""},
    {"changeShaderIndex", "oldIndex, newIndex"},
    {"setShaderName", "index, name"},
    {"getShaderName", "index"},
    {"openShaderPalette", "filename"},
    {"saveShaderPalette", "filename"},
    {"newShader", "name"},
    {"getMaxShaderIndex", ""},
    {"removeShaderFromPalette", "index"},
    {"removeUnusedShadersFromPalette", ""},
    {"setShaderType", "index, type"},
    {"getShaderType", "index"},
    {"addOpenGLShaderVertexProgram", "index, filename"},
    {"removeOpenGLShaderVertexProgram", "index, vertexProgramIndex"},
    {"getOpenGLShaderVertexPrograms", "index"},
    {"addOpenGLShaderFragmentProgram", "index, filename"},
    {"removeOpenGLShaderFragmentProgram", "index, fragmentProgramIndex"},
    {"getOpenGLShaderFragmentPrograms", "index"},
    {"setCgShaderVertexProgram", "index, filename"},
    {"getCgShaderVertexProgram", "index"},
    {"setCgShaderFragmentProgram", "index, filename"},
    {"getCgShaderFragmentProgram", "index"},
    {"setCgShaderVertexProgramProfile", "index, profile"},
    {"getCgShaderVertexProgramProfile", "index"},
    {"setCgShaderFragmentProgramProfile", "index, profile"},
    {"getCgShaderFragmentProgramProfile", "index"},
    {"setCgShaderVertexProgramEntryPoint", "index, entryPoint"},
    {"getCgShaderVertexProgramEntryPoint", "index"},
    {"setCgShaderFragmentProgramEntryPoint", "index, entryPoint"},
    {"getCgShaderFragmentProgramEntryPoint", "index"},
    {"removeShaderPaths", "index"},
    {"reportStatistics", "name1, name2, ..."},
    {"reportDifferences", "source, ignoreRevisionDate, ignoreDatabaseVersion, filename"},
    {"getTextureAttributes", "index, name1, name2, ..."},
    {"setTextureAttributes", "index, name1, value1, name2, value2, ..."},
    {"extrude", "keepFloor, height|keepFloor, x, y, z, sharedAxis"},
    {"getVersion", ""},
    {"traverse", "preCallback, postCallback"},
    {"getNumChildren", ""},
    {"getNumVertices", ""},
    {"getTolerance", ""},
    {"setTolerance", "tolerance"},
    {"setCurrentColorIndex", "index"},
    {"setCurrentColorIntensity", "intensity"},
    {"getCurrentColorIndex", ""},
    {"getCurrentColorIntensity", ""},
    {"getCurrentColorRGB", ""},
    {"openColorPalette", "filename"},
    {"saveColorPalette", "filename"},
    {"getPaletteColor", "index"},
    {"getAttributes", "name1, name2, ..."},
    {"setAttributes", "name1, value1, name2, value2, ..."},
    {"getComment", ""},
    {"setComment", "comment"},
    {"getPivot", ""},
    {"getGridOrigin", ""},
    {"getGridPointOnAxis", ""},
    {"getGridThirdPoint", ""},
    {"isModelUnsaved", ""},
    {"getCurrentModelFilename", ""},
    {"saveAllModels", ""},
    {"closeAllModels", ""},
    {"getNumSelectedPrimitives", "selectionMode"},
    {"getTotalNumSelectedPrimitives", ""},
    {"getSelectionNames", ""},
    {"setCurrentLightPointAppearanceIndex", "index"},
    {"setCurrentLightPointAnimationIndex", "index"},
    {"getCurrentLightPointAppearanceIndex", ""},
    {"getCurrentLightPointAnimationIndex", ""},
    {"changeLightPointAppearanceIndex", "oldIndex, newIndex"},
    {"changeLightPointAnimationIndex", "oldIndex, newIndex"},
    {"openLightPointPalette", "filename"},
    {"saveLightPointPalette", "filename"},
    {"newLightPointAppearance", ""},
    {"newLightPointAnimation", ""},
    {"getMaxLightPointAppearanceIndex", ""},
    {"getMaxLightPointAnimationIndex", ""},
    {"removeLightPointAppearanceFromPalette", "index"},
    {"removeLightPointAnimationFromPalette", "index"},
    {"removeUnusedLightPointAppearancesFromPalette", ""},
    {"removeUnusedLightPointAnimationsFromPalette", ""},
    {"getNumLightPointSequenceStates", "index"},
    {"getLightPointAppearanceAttributes", "index, name1, name2, ..."},
    {"getLightPointAnimationAttributes", "index, name1, name2, ..."},
    {"applyLightPointAppearanceAttributes", "index, name1, value1, name2, value2, ..."},
    {"setLightPointAppearanceAttributes", "index, name1, value1, name2, value2, ..."},
    {"applyLightPointAnimationAttributes", "index, name1, value1, name2, value2, ..."},
    {"setLightPointAnimationAttributes", "index, name1, value1, name2, value2, ..."},
    {"getTextureIndex", "filename"},
    {"getMaxTextureIndex", ""},
    {"getTextureFilename", "index"},
    {"getTextureSize", "index"},
    {"setCurrentTextureIndex", "index"},
    {"getCurrentTextureIndex", ""},
    {"openTexturePalette", "filename"},
    {"saveTexturePalette", "filename"},
    {"removeUnusedTexturesFromPalette", ""},
    {"getCurrentSwitchMaskIndex", ""},
    {"getSwitchState", "maskIndex, childIndex"},
    {"getSwitchMask", "maskIndex"},
    {"getNumSwitchMasks", ""},
    {"setActiveSwitchMaskIndex", "maskIndex"},
    {"setSwitchMask", "maskIndex, mask"},
    {"deleteSwitchMask", "maskIndex"},
    {"addSwitchMask", "mask, index"},
    {"getParent", ""},
    {"shiftFarLeft", ""},
    {"shiftLeft", ""},
    {"shiftRight", ""},
    {"shiftFarRight", ""},
    {"setCurrentMaterialIndex", "index"},
    {"getCurrentMaterialIndex", ""},
    {"changeMaterialIndex", "oldIndex, newIndex"},
    {"openMaterialPalette", "filename"},
    {"saveMaterialPalette", "filename"},
    {"getMaxMaterialIndex", ""},
    {"removeMaterialFromPalette", "index"},
    {"removeUnusedMaterialsFromPalette", ""},
    {"setMaterialAmbient", "index, red, green, blue"},
    {"setMaterialDiffuse", "index, red, green, blue"},
    {"setMaterialSpecular", "index, red, green, blue"},
    {"setMaterialEmissive", "index, red, green, blue"},
    {"getMaterialAmbient", "index"},
    {"getMaterialDiffuse", "index"},
    {"getMaterialSpecular", "index"},
    {"getMaterialEmissive", "index"},
    {"setMaterialShininess", "index, shininess"},
    {"getMaterialShininess", "index"},
    {"setMaterialAlpha", "index, alpha"},
    {"getMaterialAlpha", "index"},
    {"getNumTransformationMatrices", ""},
    {"getTransformationMatrixType", "index"},
    {"getTransformationMatrix", "index"},
    {"addTransformationMatrix", "type, value1, value2, ..., index"},
    {"removeTransformationMatrix", "index"},
    {"moveTransformationMatrix", "fromIndex, toIndex"},
    {"getAccumulatedTransformationMatrix", ""},
    {"mapTexture", "type, layer, addToPalette, x1, y1, z1, ..., u1, v1, ...|type, layer, addToPalette, x1, y1, z1, ..., horizontalRepetitions, verticalRepetitions"},
    {"move", "x, y, z, absolute, moveToPoint, softSelection, radius, weightFunction, weightMode, freezeX, freezeY, freezeZ, applyMatrix"},
    {"rotate", "angle, axisX, axisY, axisZ, rotateNormals, softSelection, radius, weightFunction, weightMode, applyMatrix"},
    {"scale", "scaleX, scaleY, scaleZ, softSelection, radius, weightFunction, weightMode, applyMatrix"},
    {"setCurrentTextureMappingIndex", "index"},
    {"getCurrentTextureMappingIndex", ""},
    {"changeTextureMappingIndex", "oldIndex, newIndex"},
    {"openTextureMappingPalette", "filename"},
    {"saveTextureMappingPalette", "filename"},
    {"removeTextureMappingFromPalette", "index"},
    {"removeUnusedTextureMappingsFromPalette", ""},
    {"getMaxTextureMappingIndex", ""},
    {"getTextureMappingName", "index"},
    {"getTextureMappingType", "index"},
    {"getTextureMappingUV", "index, number"},
    {"getTextureMappingRepetitions", "index"},
};

const std::map<std::string, std::string>& unexplainedArguments()
{
    static const std::map<std::string, std::string> arguments(std::begin(unexplainedArgumentTable),
                                                              std::end(unexplainedArgumentTable));
    return arguments;
}

struct CallText
{
    std::string call;
    std::vector<std::string> lines;
};

/// The contents of each run of adjacent string literals in C++ source (joined as the
/// compiler joins them; a stream's `<<` between two literals counts as adjacent).
std::vector<std::string> literalRuns(const std::string& source)
{
    std::vector<std::string> runs;
    std::string run;
    bool inRun = false;
    size_t i = 0;
    auto endRun = [&] {
        if (inRun) runs.push_back(run);
        run.clear();
        inRun = false;
    };
    while (i < source.size())
    {
        const char c = source[i];
        if (c == '/' && i + 1 < source.size() && source[i + 1] == '/')
        {
            i = source.find('\n', i);
            if (i == std::string::npos) break;
            continue;
        }
        if (c == '/' && i + 1 < source.size() && source[i + 1] == '*')
        {
            i = source.find("*/", i + 2);
            if (i == std::string::npos) break;
            i += 2;
            continue;
        }
        if (c == '\'')
        {
            // A character literal: '"' must not open a string.
            i += (i + 1 < source.size() && source[i + 1] == '\\') ? 4 : 3;
            endRun();
            continue;
        }
        if (c == '"')
        {
            inRun = true;
            for (++i; i < source.size() && source[i] != '"'; ++i)
            {
                if (source[i] == '\\' && i + 1 < source.size())
                {
                    const char e = source[++i];
                    run += e == 'n' ? '\n' : e == 't' ? '\t' : e;
                }
                else run += source[i];
            }
            ++i;
            continue;
        }
        if (inRun && (c == ' ' || c == '\t' || c == '\n' || c == '\r')) { ++i; continue; }
        if (inRun && c == '<' && i + 1 < source.size() && source[i + 1] == '<') { i += 2; continue; }
        // A list of lines, {"--", "-- zelk.f()", ...}: one line each.
        if (inRun && c == ',')
        {
            run += '\n';
            ++i;
            continue;
        }
        endRun();
        ++i;
    }
    endRun();
    return runs;
}

/// The calls explained in `text`: a line "-- zelk.name(...)" and the "-- " lines after it.
void collectCalls(const std::string& text, std::map<std::string, CallText>& calls)
{
    std::vector<std::string> lines;
    std::istringstream in(text);
    for (std::string line; std::getline(in, line);) lines.push_back(line);
    const std::string prefix = "-- zelk.";
    for (size_t i = 0; i < lines.size(); ++i)
    {
        const std::string& line = lines[i];
        if (line.compare(0, prefix.size(), prefix) != 0 || line.back() != ')') continue;
        const size_t open = line.find('(');
        if (open == std::string::npos) continue;
        const std::string name = line.substr(prefix.size(), open - prefix.size());
        CallText found{line.substr(3), {}};
        for (size_t j = i + 1; j < lines.size(); ++j)
        {
            const std::string& next = lines[j];
            if (next.compare(0, 3, "-- ") != 0 || next.compare(0, prefix.size(), prefix) == 0) break;
            found.lines.push_back(next.substr(3));
        }
        // The fullest explanation wins where several commands give one.
        auto it = calls.find(name);
        if (it == calls.end() || it->second.lines.size() < found.lines.size()) calls[name] = found;
    }
}

std::string escape(const std::string& text)
{
    std::string out;
    for (char c : text)
    {
        if (c == '<') out += "&lt;";
        else if (c == '>') out += "&gt;";
        else if (c == '&') out += "&amp;";
        else if (c == '"') out += "&quot;";
        else out += c;
    }
    return out;
}

std::string anchor(const char* title)
{
    // Apart from the functions' anchors, which are their names.
    std::string out = "area-";
    for (const char* p = title; *p; ++p)
    {
        const unsigned char c = static_cast<unsigned char>(*p);
        if (std::isalnum(c)) out += static_cast<char>(std::tolower(c));
        else if (out.back() != '-') out += '-';
    }
    return out;
}

void writeScriptPage(std::ostream& out, const std::map<std::string, CallText>& calls)
{
    size_t count = 0;
    for (const ScriptArea& area : scriptAreas())
        for (const luaL_Reg* f = area.functions; f->name; ++f) ++count;
    out << "<html>\n<head><title>Zelkon: script functions</title></head>\n<body>\n"
        << "<p><a href=\"index.html\">Contents</a> | <a href=\"scripting.html\">Scripts and macros</a></p>\n"
        << "<h1>Script functions</h1>\n"
        << "<p>The table <tt>zelk</tt> holds " << count << " functions, listed here by area in the order the "
        << "program registers them. Where the program records a call of a function, the call and its "
        << "explanation are those its recorded lines carry in the Script Editor.</p>\n<ul>\n";
    for (const ScriptArea& area : scriptAreas())
        out << "<li><a href=\"#" << anchor(area.title) << "\">" << escape(area.title) << "</a></li>\n";
    out << "</ul>\n";
    for (const ScriptArea& area : scriptAreas())
    {
        out << "<h2><a name=\"" << anchor(area.title) << "\">" << escape(area.title) << "</a></h2>\n<dl>\n";
        for (const luaL_Reg* f = area.functions; f->name; ++f)
        {
            const auto it = calls.find(f->name);
            out << "<dt><a name=\"" << f->name << "\"><tt><b>";
            const auto arguments = unexplainedArguments().find(f->name);
            if (it != calls.end()) out << escape(it->second.call);
            else if (arguments != unexplainedArguments().end())
            {
                const std::string& forms = arguments->second;
                for (size_t begin = 0, end = 0; end != std::string::npos; begin = end + 1)
                {
                    end = forms.find('|', begin);
                    out << (begin == 0 ? "" : "<br>") << "zelk." << f->name << "("
                        << escape(forms.substr(begin, end == std::string::npos ? end : end - begin)) << ")";
                }
            }
            else
            {
                std::cerr << "zelk_manual_pages: zelk." << f->name << " has no arguments to show\n";
                out << "zelk." << f->name;
            }
            out << "</b></tt></a></dt>\n<dd>";
            if (it != calls.end())
                for (const std::string& line : it->second.lines) out << escape(line) << "<br>\n";
            out << "</dd>\n";
        }
        out << "</dl>\n";
    }
    out << "</body>\n</html>\n";
}

std::string withoutKeyMark(const char* label)
{
    std::string out;
    for (const char* p = label; p && *p; ++p)
        if (*p != '&') out += *p;
    return out;
}

void writeToolPage(std::ostream& out)
{
    using zelk::ToolMenu;
    out << "<html>\n<head><title>Zelkon: tool list</title></head>\n<body>\n"
        << "<p><a href=\"index.html\">Contents</a> | <a href=\"tools.html\">Tools</a></p>\n"
        << "<h1>Tool list</h1>\n"
        << "<p>Every tool, in the order of the tool column and then of the toolbar: the letters of its "
        << "button, its menu item and the script function that does the same. An interactive tool stays "
        << "current with its panel, gizmo or picking until another tool is chosen; an immediate one acts "
        << "on the selection at once.</p>\n";
    for (const zelk::ToolSectionRow& section : zelk::tools::sections())
    {
        const std::string menu = section.menu == ToolMenu::TOOLS ? "Tools" : "Misc";
        const std::string title = section.label ? section.label : "Toolbar";
        out << "<h2>" << escape(title) << "</h2>\n<table border=\"1\" cellpadding=\"3\" width=\"100%\">\n"
            << "<tr><th>Button</th><th>Tool</th><th>Menu item</th><th>Script function</th><th>Kind</th></tr>\n";
        for (const zelk::ToolRow& row : zelk::tools::rows())
        {
            if (row.section != section.section) continue;
            std::string place = menu + " &gt; ";
            if (section.menuTitle) place += escape(withoutKeyMark(section.menuTitle)) + " &gt; ";
            place += escape(withoutKeyMark(row.menuLabel));
            out << "<tr><td><tt>" << escape(row.letters) << "</tt></td><td>" << escape(row.tooltip) << "</td><td>"
                << place << "</td><td>";
            if (row.scriptName)
                out << "<a href=\"script-functions.html#" << row.scriptName << "\"><tt>zelk." << row.scriptName
                    << "</tt></a>";
            out << "</td><td>" << (row.immediate() ? "immediate" : "interactive") << "</td></tr>\n";
        }
        out << "</table>\n";
    }
    out << "</body>\n</html>\n";
}

/// Writes `target` through a temporary file renamed over it.
bool writeFile(const std::string& target, const std::function<void(std::ostream&)>& write)
{
    namespace fs = std::filesystem;
    const std::string temporary = target + ".new";
    {
        std::ofstream out(temporary, std::ios::trunc);
        write(out);
        out.close();
        if (!out)
        {
            std::cerr << "zelk_manual_pages: cannot write " << temporary << "\n";
            return false;
        }
    }
    std::error_code error;
    fs::rename(temporary, target, error);
    if (error) std::cerr << "zelk_manual_pages: cannot write " << target << ": " << error.message() << "\n";
    return !error;
}

} // namespace

int main(int argc, char** argv)
{
    if (argc < 3)
    {
        std::cerr << "usage: zelk_manual_pages OUT-FOLDER SOURCE-ROOT FOLDER...\n";
        return 2;
    }
    std::map<std::string, CallText> calls;
    namespace fs = std::filesystem;
    for (int i = 3; i < argc; ++i)
    {
        const fs::path folder = fs::path(argv[2]) / argv[i];
        std::error_code error;
        for (fs::recursive_directory_iterator it(folder, error), end; !error && it != end; it.increment(error))
        {
            if (!it->is_regular_file() || it->path().extension() != ".cpp") continue;
            std::ifstream in(it->path());
            std::stringstream text;
            text << in.rdbuf();
            for (const std::string& run : literalRuns(text.str())) collectCalls(run, calls);
        }
    }
    const std::string folder = argv[1];
    const bool written =
        writeFile(folder + "/script-functions.html", [&](std::ostream& out) { writeScriptPage(out, calls); }) &&
        writeFile(folder + "/tool-list.html", [](std::ostream& out) { writeToolPage(out); });
    if (!written) return 1;
    return 0;
}
