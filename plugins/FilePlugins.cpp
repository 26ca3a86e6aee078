#include <plugins/FilePlugins.h>

#include <plugins/ReaderWriterP3D.h>
#include <plugins/ReaderWriterRVMAT.h>
#include <plugins/ReaderWriterXPM.h>
#include <plugins/SceneFileChain.h>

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
