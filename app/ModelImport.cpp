#include <app/ImportWriters.h>
#include <app/Model.h>

#include <display/DisplaySync.h>

#include <fltapi/FltFile.h>

#include <plugins/ForeignReader.h>
#include <plugins/OsgFltConvertingVisitor.h>

#include <framework/base/Messenger.h>
#include <framework/base/PathResolver.h>
#include <framework/base/RegularFile.h>
#include <framework/base/Util.h>

#include <osg/NodeVisitor>
#include <osgDB/Registry>
#include <osgSim/LightPointNode>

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
        osgDB::Registry* registry = osgDB::Registry::instance();
        // The readers also find textures and other files beside the source file.
        osgDB::FilePathList folders = registry->getDataFilePathList();
        const std::string folder = Util::getDirectory(path);
        if (!folder.empty()) folders.push_back(folder);
        // ".sta" files are STL files.
        registry->addFileExtensionAlias("sta", "stl");
        zelk::ForeignReads reads;
        std::string failure;
        node = zelk::readForeignNode(path, registry->getOptions(), folders, &reads, failure);
        if (!failure.empty()) Messenger::instance()->warning("Invalid model: " + path + " (" + failure + ")");
        if (results)
        {
            results->sourceFiles.insert(path);
            results->sourceFiles.insert(reads.sourceFiles.begin(), reads.sourceFiles.end());
            results->imageNames.insert(reads.imageNames.begin(), reads.imageNames.end());
            if (!node) results->failure = reads.reason;
        }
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
