#include <plugins/SceneFileChain.h>

#include <framework/base/Messenger.h>

#include <osgDB/FileUtils>
#include <osgDB/ReadFile>
#include <osgDB/Registry>

#include <algorithm>
#include <climits>
#include <cstdlib>

namespace zelk {

namespace {

/// One name for one file on disk, however it was reached; the name itself when
/// it finds nothing.
std::string fileKey(const std::string& name, const osgDB::Options* options)
{
    std::string found = osgDB::findDataFile(name, options);
    if (found.empty()) found = name;
    char* real = ::realpath(found.c_str(), nullptr);
    if (!real) return found;
    std::string key(real);
    std::free(real);
    return key;
}

} // namespace

bool SceneFileChain::enter(const std::string& name, const osgDB::Options* options)
{
    const std::string key = fileKey(name, options);
    if (std::find(files.begin(), files.end(), key) != files.end())
    {
        Messenger::instance()->warning(
            "Scene file " + name + " leads back to a file that is being read; it is not read again.", true);
        return false;
    }
    if (depth() >= maxDepth)
    {
        Messenger::instance()->warning("Scene file " + name + " is nested too deeply; it is not read.", true);
        return false;
    }
    files.push_back(key);
    return true;
}

void SceneFileChain::leave()
{
    if (!files.empty()) files.pop_back();
}

namespace {

thread_local SceneFileChain t_filesBeingRead;

class SceneReadGuard : public osgDB::ReadFileCallback
{
public:
    using ReadResult = osgDB::ReaderWriter::ReadResult;

    ReadResult readNode(const std::string& name, const osgDB::Options* options) override
    {
        if (!t_filesBeingRead.enter(name, options)) return ReadResult(ReadResult::ERROR_IN_READING_FILE);
        struct Leave
        {
            ~Leave() { t_filesBeingRead.leave(); }
        } leave; // also when a reader throws
        return osgDB::ReadFileCallback::readNode(name, options);
    }
};

} // namespace

void installSceneReadGuard()
{
    static const bool installed = [] {
        osgDB::Registry::instance()->setReadFileCallback(new SceneReadGuard);
        return true;
    }();
    (void)installed;
}

} // namespace zelk
