#include <app/ImportWriters>
#include <app/Model>

#include <display/Sync>

#include <fltapi/FltFile>

#include <plugins/OsgFltConvertingVisitor>

#include <framework/base/Messenger>
#include <framework/base/PathResolver>
#include <framework/base/RegularFile>
#include <framework/base/Util>

#include <osg/NodeVisitor>
#include <osgDB/FileUtils>
#include <osgDB/ReadFile>
#include <osgDB/Registry>
#include <osgSim/LightPointNode>

#include <mutex>
#include <unistd.h>
#include <typeinfo>

namespace {

/// Counts the nodes the converter will meet, for its progress.
class CountOsgNodesVisitor : public osg::NodeVisitor
{
public:
    CountOsgNodesVisitor() : osg::NodeVisitor(TRAVERSE_ALL_CHILDREN) {}
    void apply(osg::Group& node) override { ++count, traverse(node); }
    void apply(osg::Geode& node) override { ++count, traverse(node); }
    void apply(osg::Node& node) override
    {
        if (typeid(node) == typeid(osgSim::LightPointNode)) ++count;
        traverse(node);
    }
    int count = 0;
};

/// The reader registry's data-file path list is process-wide: one import at a time
/// changes it, and the list is always put back.
std::mutex s_registryMutex;

/// Notes the files the readers read during an import: images read from files are
/// not embedded, and no file read may be written over.
class RecordingReadCallback : public osgDB::Registry::ReadFileCallback
{
public:
    RecordingReadCallback(osgDB::Registry::ReadFileCallback* next, ImportResults* results)
        : next(next), results(results)
    {
    }
    osgDB::ReaderWriter::ReadResult readImage(const std::string& name, const osgDB::Options* options) override
    {
        // A scene names its files as data: never a URL or a script, and only regular files.
        if (!isReadableName(name) || !isRegularOrMissing(name, options))
            return osgDB::ReaderWriter::ReadResult::FILE_NOT_HANDLED;
        osgDB::ReaderWriter::ReadResult result =
            next ? next->readImage(name, options) : ReadFileCallback::readImage(name, options);
        note(name, true);
        return result;
    }
    osgDB::ReaderWriter::ReadResult readNode(const std::string& name, const osgDB::Options* options) override
    {
        if (!isReadableName(name) || !isRegularOrMissing(name, options))
            return osgDB::ReaderWriter::ReadResult::FILE_NOT_HANDLED;
        note(name, false);
        return next ? next->readNode(name, options) : ReadFileCallback::readNode(name, options);
    }

private:
    /// False when the file the readers would open under `name` is a FIFO, device or folder.
    static bool isRegularOrMissing(const std::string& name, const osgDB::Options* options)
    {
        const std::string found = osgDB::findDataFile(name, options);
        return found.empty() || zelk::isRegularFile(found);
    }
    void note(const std::string& name, bool image)
    {
        if (!results) return;
        std::lock_guard<std::mutex> lock(mutex);
        if (image) results->imageNames.insert(Util::getFileName(name));
        const std::string found = osgDB::findDataFile(name);
        results->sourceFiles.insert(found.empty() ? name : found);
    }
    osg::ref_ptr<osgDB::Registry::ReadFileCallback> next;
    ImportResults* results;
    std::mutex mutex;
};

/// What the reader said when it refused the file; empty when it gave no reason.
std::string readerReason(const osgDB::ReaderWriter::ReadResult& read)
{
    if (!read.message().empty()) return read.message();
    switch (read.status())
    {
    case osgDB::ReaderWriter::ReadResult::FILE_NOT_FOUND: return "The file was not found.";
    case osgDB::ReaderWriter::ReadResult::FILE_NOT_HANDLED: return "No reader takes files of this kind.";
    default: return std::string();
    }
}

} // namespace

bool Model::import(const std::string& path, ImportResults* results)
{
    // The readers open what they are given: a FIFO would block one for ever, a device
    // never end. More than one reader may try the same name.
    std::string problem;
    const int fd = zelk::openRegularFile(path, problem);
    if (fd < 0)
    {
        if (results) results->failure = problem;
        return false;
    }
    ::close(fd);
    newDocumentFlag = true;
    fltFile = new fltapi::FltFile;
    fltFile->setLoading(true);
    osg::ref_ptr<osg::Node> node;
    {
        std::lock_guard<std::mutex> lock(s_registryMutex);
        osgDB::Registry* registry = osgDB::Registry::instance();
        const osgDB::FilePathList saved = registry->getDataFilePathList();
        osgDB::FilePathList extended = saved;
        const std::string folder = Util::getDirectory(path);
        if (!folder.empty()) extended.push_back(folder);
        registry->setDataFilePathList(extended);
        // ".sta" files are STL files.
        registry->addFileExtensionAlias("sta", "stl");
        osg::ref_ptr<osgDB::Registry::ReadFileCallback> savedCallback = registry->getReadFileCallback();
        if (results) results->sourceFiles.insert(path);
        registry->setReadFileCallback(new RecordingReadCallback(savedCallback.get(), results));
        try
        {
            osgDB::ReaderWriter::ReadResult read = registry->readNode(path, registry->getOptions());
            node = read.getNode();
            if (!node && results) results->failure = readerReason(read);
        }
        catch (const std::exception&)
        {
            Messenger::instance()->warning("Invalid model: " + path);
            node = nullptr;
        }
        registry->setReadFileCallback(savedCallback.get());
        registry->setDataFilePathList(saved);
    }
    if (!node)
    {
        fltFile = nullptr;
        return false;
    }
    CountOsgNodesVisitor count;
    node->accept(count);
    {
        OsgFltConvertingVisitor converter(fltFile.get(), path, count.count);
        node->accept(converter);
        converter.createPalettes();
        if (results)
        {
            results->textures = converter.getTextures();
            results->shaders = converter.getShaderSources();
            results->externals = converter.getExternals();
        }
    }
    node = nullptr;
    if (!fltFile->getHeader())
    {
        fltFile = nullptr;
        return false;
    }
    fltFile->getHeader()->setName(Util::getFileName(path), true);
    // The document has never been saved: it gets a name as New gives one.
    fltFile->setFileName("untitled.flt");
    fltFile->setLoading(true);
    setUpDocument(true);
    return true;
}
