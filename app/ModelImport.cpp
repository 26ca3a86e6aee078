#include <app/Model>

#include <display/Sync>

#include <fltapi/FltFile>

#include <plugins/OsgFltConvertingVisitor>

#include <framework/base/Messenger>
#include <framework/base/Util>

#include <osg/NodeVisitor>
#include <osgDB/ReadFile>
#include <osgDB/Registry>
#include <osgSim/LightPointNode>

#include <mutex>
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

} // namespace

bool Model::import(const std::string& path)
{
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
        try
        {
            node = osgDB::readNodeFile(path, registry->getOptions());
        }
        catch (const std::exception&)
        {
            Messenger::instance()->warning("Invalid model: " + path);
            node = nullptr;
        }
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
    }
    node = nullptr;
    if (!fltFile->getHeader())
    {
        fltFile = nullptr;
        return false;
    }
    fltFile->getHeader()->setName(Util::getFileName(path), true);
    fltFile->setLoading(true);
    setUpDocument(true);
    return true;
}
