// The macro file: one macro a line, its quoted name, quoted script file and
// quoted parameter names each followed by a type word.
#include <scripting/MacroEditor.h>

#include <framework/Settings.h>

#include <framework/base/AtomicFile.h>
#include <framework/base/Messenger.h>
#include <framework/base/RegularFile.h>
#include <framework/base/Util.h>

#include <algorithm>
#include <cctype>
#include <fstream>
#include <map>
#include <sstream>

namespace {
const char* const kTypeWords[] = {"STRING", "BOOLEAN", "NUMBER", "FILE", "FOLDER"};

/// A macro file is a short list; anything this large is not one.
const uint64_t kMaxMacroFileSize = 16 << 20;

bool isBlank(char c) { return c == ' ' || c == '\t'; }

/// Tokens of a macro line: quoted texts (without their quotes) and bare words.
struct Token
{
    std::string text;
    bool quoted = false;
};

/// False when a quote is not closed.
bool tokenize(const std::string& line, std::vector<Token>& tokens)
{
    size_t i = 0;
    while (i < line.size())
    {
        if (isBlank(line[i]))
        {
            ++i;
            continue;
        }
        Token token;
        if (line[i] == '"')
        {
            const size_t close = line.find('"', i + 1);
            if (close == std::string::npos) return false;
            token.text = line.substr(i + 1, close - i - 1);
            token.quoted = true;
            i = close + 1;
            // A quoted text runs into the next token only when something is wrong.
            if (i < line.size() && !isBlank(line[i])) return false;
        }
        else
        {
            size_t end = i;
            while (end < line.size() && !isBlank(line[end])) ++end;
            token.text = line.substr(i, end - i);
            i = end;
        }
        tokens.push_back(token);
    }
    return true;
}

int typeOfWord(const std::string& word)
{
    for (int t = 0; t < 5; ++t)
        if (word == kTypeWords[t]) return t;
    return -1;
}

bool hasDriveLetter(const std::string& path)
{
    return path.size() >= 2 && path[1] == ':' && std::isalpha(static_cast<unsigned char>(path[0]));
}

/// The script file of a macro line: native separators, relative names taken from
/// the macro file's folder. A name with a drive letter is kept as stored.
std::string resolveScript(const std::string& stored, const std::string& macroFile)
{
    if (hasDriveLetter(stored)) return stored;
    const std::string script = Util::toForwardSlashes(stored);
    if (Util::isAbsolutePath(script)) return script;
    return Util::getDirectory(macroFile) + script;
}

/// How much of a line was understood.
enum class LineResult { Whole, Partly, Not };

LineResult parseLine(const std::string& line, const std::string& path, Macro& macro)
{
    std::vector<Token> tokens;
    if (!tokenize(line, tokens) || tokens.size() < 2 || !tokens[0].quoted || !tokens[1].quoted)
        return LineResult::Not;
    macro.name = tokens[0].text;
    macro.scriptFile = resolveScript(tokens[1].text, path);
    LineResult result = LineResult::Whole;
    for (size_t i = 2; i < tokens.size(); i += 2)
    {
        const int type = i + 1 < tokens.size() && !tokens[i + 1].quoted ? typeOfWord(tokens[i + 1].text) : -1;
        if (!tokens[i].quoted || type < 0)
        {
            result = LineResult::Partly;
            continue;
        }
        MacroParameter parameter;
        parameter.name = tokens[i].text;
        parameter.kind = type;
        macro.parameters.push_back(parameter);
    }
    return result;
}

/// Why `macro` cannot be written so that it reads back; empty when it can.
std::string unwritable(const Macro& macro, const std::string& scriptText)
{
    auto bad = [](const std::string& s, const char* chars) { return s.find_first_of(chars) != std::string::npos; };
    if (bad(macro.name, "\"\r\n")) return "the macro name \"" + macro.name + "\" contains a double quote or a line break";
    if (bad(scriptText, "\"\r\n")) return "the script file of " + macro.name + " contains a double quote or a line break";
    for (const MacroParameter& parameter : macro.parameters)
    {
        if (parameter.name.empty() || bad(parameter.name, "\" \t\r\n"))
            return "the parameter name \"" + parameter.name + "\" of " + macro.name +
                   " is empty or contains a blank or a double quote";
        if (parameter.kind < 0 || parameter.kind > 4)
            return "the parameter " + parameter.name + " of " + macro.name + " has no type";
    }
    return std::string();
}
} // namespace

const char* MacroEditor::typeWord(int type) { return type >= 0 && type < 5 ? kTypeWords[type] : ""; }

bool MacroEditor::findMacroFile()
{
    const std::string settings = Settings::instance()->getFilename();
    const size_t at = settings.find("zelkon.cfg");
    if (settings.size() < 10 || at == std::string::npos) return false;
    macroFilePath = settings.substr(0, at) + "macro.cfg";
    return true;
}

void MacroEditor::load()
{
    if (macroFilePath.empty() && !findMacroFile()) return;
    macros.clear();
    unreadLines = std::max(0, readMacroFile(macroFilePath, macros));
}

void MacroEditor::save()
{
    if (macroFilePath.empty() && !findMacroFile()) return;
    if (unreadLines > 0 &&
        Messenger::instance()->question("Some lines of " + macroFilePath +
                                        " couldn't be read and will be lost if it is saved now. Save it anyway?") != 0)
        return;
    if (writeMacroFile(macroFilePath, macros, false)) unreadLines = 0;
}

int MacroEditor::readMacroFile(const std::string& path, std::vector<Macro>& list)
{
    std::string text;
    std::string problem;
    zelk::ReadFailure failure = zelk::ReadFailure::NoFailure;
    if (!zelk::readRegularFile(path, kMaxMacroFileSize, text, problem, &failure))
    {
        if (failure == zelk::ReadFailure::Missing) return -1;
        Messenger::instance()->warning("All macros couldn't be read from " + path + "\n(" + problem + ")");
        return 1;
    }
    std::istringstream in(text);
    std::string line;
    int unread = 0;
    while (std::getline(in, line))
    {
        if (!line.empty() && line.back() == '\r') line.pop_back();
        if (std::all_of(line.begin(), line.end(), isBlank)) continue;
        Macro macro;
        const LineResult result = parseLine(line, path, macro);
        if (result != LineResult::Whole) ++unread;
        if (result != LineResult::Not) list.push_back(macro);
    }
    if (unread > 0) Messenger::instance()->warning("All macros couldn't be read from " + path);
    return unread;
}

bool MacroEditor::writeMacroFile(const std::string& path, const std::vector<Macro>& list, bool exportMode)
{
    const std::string folder = Util::getDirectory(path);
    std::vector<std::string> scriptTexts;
    std::map<std::string, std::string> exported; // file name -> script it comes from
    for (const Macro& macro : list)
    {
        std::string script = macro.scriptFile;
        if (exportMode)
        {
            script = Util::getFileName(macro.scriptFile);
            auto found = exported.emplace(script, macro.scriptFile);
            if (!found.second && found.first->second != macro.scriptFile)
            {
                Messenger::instance()->warning("Can't export macros to " + path + ": the scripts " +
                                               found.first->second + " and " + macro.scriptFile +
                                               " have the same file name.");
                return false;
            }
        }
        const std::string why = unwritable(macro, script);
        if (!why.empty())
        {
            Messenger::instance()->warning("Can't save macros to " + path + ": " + why + ".");
            return false;
        }
        scriptTexts.push_back(script);
    }

    std::ostringstream text;
    for (size_t i = 0; i < list.size(); ++i)
    {
        text << '"' << list[i].name << "\" \"" << scriptTexts[i] << '"';
        for (const MacroParameter& parameter : list[i].parameters)
            text << " \"" << parameter.name << "\" " << typeWord(parameter.kind);
        text << '\n';
    }
    if (!zelk::writeFileAtomically(path, text.str()))
    {
        Messenger::instance()->warning("Can't save macros to " + path);
        return false;
    }
    if (exportMode)
        for (const auto& entry : exported)
        {
            const std::string target = folder + entry.first;
            // A script already in the export folder is its own copy.
            if (entry.second == target) continue;
            if (!Util::copyFile(entry.second, target))
                Messenger::instance()->warning("Can't copy " + entry.second + " to " + target + ".");
        }
    return true;
}

void MacroEditor::sortMacros(std::vector<Macro>& list)
{
    std::stable_sort(list.begin(), list.end(), [](const Macro& a, const Macro& b) {
        const std::string an = Util::toLower(a.name), bn = Util::toLower(b.name);
        if (an != bn) return an < bn;
        return Util::toLower(a.scriptFile) < Util::toLower(b.scriptFile);
    });
}
