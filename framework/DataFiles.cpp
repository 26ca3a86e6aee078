#include <framework/DataFiles>

#include <framework/base/PathResolver>
#include <framework/base/Util>

#include <osgDB/FileNameUtils>
#include <osgDB/FileUtils>

#include <vector>

namespace zelk {

bool isImageFileName(const std::string& name)
{
    static const char* const extensions[] = {"tga", "png", "jpg", "jpeg", "bmp", "gif", "tif", "tiff",
                                             "rgb", "rgba", "sgi", "int", "inta", "bw", "dds", "pnm",
                                             "ppm", "pgm", "pbm", "hdr", "ktx", "pic"};
    if (name.empty() || name.find("://") != std::string::npos) return false;
    const std::string ext = osgDB::getLowerCaseFileExtension(Util::toForwardSlashes(name));
    for (const char* known : extensions)
        if (ext == known) return true;
    return false;
}

bool isModelFileName(const std::string& name)
{
    if (name.empty() || name.find("://") != std::string::npos) return false;
    const std::string forward = Util::toForwardSlashes(name);
    return Util::isFltFile(forward) || Util::isImportableFile(forward);
}

std::string resolveDataFile(const std::string& name, const osgDB::Options* options)
{
    std::vector<std::string> folders;
    if (options)
        for (const std::string& folder : options->getDatabasePathList()) folders.push_back(folder);
    std::string found = resolveInFolders(name, folders);
    if (!found.empty() || name.empty() || name.find("://") != std::string::npos) return found;
    found = osgDB::findDataFile(normalizeSeparators(name), options);
    if (isRegularFile(found)) return found;
    return findInFileSearchPath(name);
}

} // namespace zelk
