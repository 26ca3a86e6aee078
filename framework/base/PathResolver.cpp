#include <framework/base/PathResolver>
#include <framework/base/Util>

#include <dirent.h>
#include <strings.h>
#include <sys/stat.h>

#include <cstdlib>

namespace zelk {

namespace {
bool isUrl(const std::string& name) { return name.find("://") != std::string::npos; }
} // namespace

std::string normalizeSeparators(const std::string& name) { return Util::toForwardSlashes(name); }

bool isRegularFile(const std::string& path)
{
    struct stat st;
    return !path.empty() && ::stat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode);
}

std::string joinPath(const std::string& folder, const std::string& name)
{
    if (folder.empty()) return name;
    return folder.back() == '/' ? folder + name : folder + "/" + name;
}

std::vector<std::string> fileSearchFolders()
{
    std::vector<std::string> folders;
    const char* env = std::getenv("ZELKON_FILE_PATH");
    if (!env || !*env) return folders;
    for (const std::string& part : Util::splitString(env, ';'))
        for (const std::string& folder : Util::splitString(part, ':'))
            if (!folder.empty()) folders.push_back(folder);
    return folders;
}

std::string findIgnoringCase(const std::string& folder, const std::string& name)
{
    if (name.empty()) return std::string();
    DIR* dir = ::opendir(folder.empty() ? "." : folder.c_str());
    if (!dir) return std::string();
    std::string found;
    while (const dirent* entry = ::readdir(dir))
    {
        if (::strcasecmp(entry->d_name, name.c_str()) != 0) continue;
        const std::string path = joinPath(folder, entry->d_name);
        if (isRegularFile(path))
        {
            found = path;
            break;
        }
    }
    ::closedir(dir);
    return found;
}

std::string resolveInFolders(const std::string& name, const std::vector<std::string>& folders)
{
    if (name.empty() || isUrl(name)) return std::string();
    const std::string forward = normalizeSeparators(name);
    for (const std::string& candidate : {name, forward})
    {
        if (isRegularFile(candidate)) return candidate;
        // A drive letter or a leading '/' makes the name absolute: no folder applies.
        if (candidate[0] == '/' || (candidate.size() >= 2 && candidate[1] == ':')) continue;
        for (const std::string& folder : folders)
            if (!folder.empty() && isRegularFile(joinPath(folder, candidate))) return joinPath(folder, candidate);
    }
    return std::string();
}

std::string findInFileSearchPath(const std::string& name)
{
    if (name.empty() || isUrl(name)) return std::string();
    const std::string bare = Util::getFileName(name);
    if (bare.empty()) return std::string();
    const std::vector<std::string> folders = fileSearchFolders();
    for (const std::string& folder : folders)
        if (isRegularFile(joinPath(folder, bare))) return joinPath(folder, bare);
    for (const std::string& folder : folders)
    {
        const std::string path = findIgnoringCase(folder, bare);
        if (!path.empty()) return path;
    }
    return std::string();
}

std::string resolveFilePath(const std::string& name, const std::string& baseFile)
{
    std::string folder = normalizeSeparators(Util::getDirectory(baseFile));
    std::vector<std::string> folders;
    if (!folder.empty()) folders.push_back(folder);
    std::string found = resolveInFolders(name, folders);
    if (!found.empty()) return found;
    if (isUrl(name)) return std::string();
    const std::string bare = Util::getFileName(name);
    if (!folder.empty() && !bare.empty() && isRegularFile(joinPath(folder, bare))) return joinPath(folder, bare);
    return findInFileSearchPath(name);
}

} // namespace zelk
