#include <scripting/ScriptingHooks.h>

#include <framework/FrameworkHooks.h>

#include <FL/Fl_Native_File_Chooser.H>

#include <sys/stat.h>

namespace zelk {

namespace {
ScriptingHooks defaultHooks;
ScriptingHooks* installed = &defaultHooks;

/// "LUA (*.lua)" as the chooser's "LUA\t*.lua".
std::string chooserFilter(const std::string& filter)
{
    const size_t open = filter.find('(');
    const size_t close = filter.rfind(')');
    if (open == std::string::npos || close == std::string::npos || close < open) return filter;
    std::string label = filter.substr(0, open);
    while (!label.empty() && label.back() == ' ') label.pop_back();
    return label + "\t" + filter.substr(open + 1, close - open - 1);
}

std::string runChooser(int type, const std::string& title, const std::string& filter, const std::string& folder)
{
    if (frameworkHooks().isScriptMode()) return std::string();
    Fl_Native_File_Chooser chooser(type);
    chooser.title(title.c_str());
    const std::string chooserText = chooserFilter(filter);
    if (!filter.empty()) chooser.filter(chooserText.c_str());
    if (!folder.empty()) chooser.directory(folder.c_str());
    if (type == Fl_Native_File_Chooser::BROWSE_SAVE_FILE) chooser.options(Fl_Native_File_Chooser::NEW_FOLDER);
    if (chooser.show() != 0 || !chooser.filename()) return std::string();
    return chooser.filename();
}
} // namespace

ScriptingHooks::~ScriptingHooks() = default;

std::string ScriptingHooks::chooseFile(const std::string& title, const std::string& filter, bool save,
                                       const std::string& startFolder)
{
    return runChooser(save ? Fl_Native_File_Chooser::BROWSE_SAVE_FILE : Fl_Native_File_Chooser::BROWSE_FILE, title,
                      filter, startFolder);
}

std::string ScriptingHooks::chooseFolder(const std::string& title, const std::string& startFolder)
{
    return runChooser(Fl_Native_File_Chooser::BROWSE_DIRECTORY, title, std::string(), startFolder);
}

void ScriptingHooks::setRecording(bool) {}

void ScriptingHooks::closeScriptEditor() {}

ScriptingHooks& scriptingHooks() { return *installed; }

void installScriptingHooks(ScriptingHooks* hooks) { installed = hooks ? hooks : &defaultHooks; }

std::string withExtension(const std::string& name, const std::string& extension)
{
    const bool ends = name.size() > extension.size() &&
                      name.compare(name.size() - extension.size(), extension.size(), extension) == 0;
    return ends ? name : name + extension;
}

bool fileExists(const std::string& path)
{
    struct stat info;
    return !path.empty() && ::stat(path.c_str(), &info) == 0;
}

} // namespace zelk
