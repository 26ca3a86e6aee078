#include <plugins/FilePlugins>

#include <plugins/ReaderWriterP3D>
#include <plugins/ReaderWriterRVMAT>
#include <plugins/ReaderWriterXPM>
#include <plugins/SceneFileChain>

#include <osgDB/Registry>

namespace zelk {

void registerFilePlugins()
{
    // Function statics: made once, after the registry itself, so they are
    // destroyed (and unregister) before it.
    static osgDB::RegisterReaderWriterProxy<ReaderWriterP3D> p3d;
    static osgDB::RegisterReaderWriterProxy<ReaderWriterRVMAT> rvmat;
    static osgDB::RegisterReaderWriterProxy<ReaderWriterXPM> xpm;
    installSceneReadGuard();
}

} // namespace zelk
