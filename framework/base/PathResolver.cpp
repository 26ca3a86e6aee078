#include <framework/base/PathResolver.h>
#include <framework/base/Util.h>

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

int64_t modificationTime(const std::string& path)
{
    struct stat st;
    if (path.empty() || ::stat(path.c_str(), &st) != 0) return -1;
    return static_cast<int64_t>(st.st_mtime);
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

std::string resolveFilePathIn(const std::string& name, const std::vector<std::string>& folders,
                              FileNameFilter accepts)
{
    if (name.empty() || isUrl(name)) return std::string();
    auto found = [accepts](const std::string& path) {
        return !path.empty() && (!accepts || accepts(path)) && isRegularFile(path);
    };
    // The stored spelling first, then the one this platform reads.
    std::vector<std::string> spellings{name};
    const std::string forward = normalizeSeparators(name);
    if (forward != name) spellings.push_back(forward);
    for (const std::string& spelling : spellings)
        if (found(spelling)) return spelling;

    // No folder applies whole to an absolute name.
    const bool absolute = Util::isAbsolutePath(forward);
    const std::vector<std::string> searchPath = fileSearchFolders();
    auto inFolders = [&](const std::vector<std::string>& in, const std::string& what) -> std::string {
        for (const std::string& folder : in)
            if (!folder.empty() && found(joinPath(folder, what))) return joinPath(folder, what);
        return std::string();
    };
    std::string path;
    if (!absolute)
    {
        if (!(path = inFolders(folders, forward)).empty()) return path;
        if (!(path = inFolders(searchPath, forward)).empty()) return path;
    }
    const std::string bare = Util::getFileName(forward);
    if (bare.empty()) return std::string();
    if (!(path = inFolders(searchPath, bare)).empty()) return path;
    if (!(path = inFolders(folders, bare)).empty()) return path;
    for (const std::vector<std::string>* in : {&folders, &searchPath})
        for (const std::string& folder : *in)
            if (!folder.empty() && found(path = findIgnoringCase(folder, bare))) return path;
    return std::string();
}

std::string resolveFilePath(const std::string& name, const std::string& baseFile, FileNameFilter accepts)
{
    const std::string folder = normalizeSeparators(Util::getDirectory(baseFile));
    return resolveFilePathIn(name, folder.empty() ? std::vector<std::string>() : std::vector<std::string>{folder},
                             accepts);
}

} // namespace zelk
