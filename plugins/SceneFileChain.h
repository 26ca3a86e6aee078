// -*- c++ -*-
#ifndef ZELK_PLUGINS_SCENEFILECHAIN
#define ZELK_PLUGINS_SCENEFILECHAIN 1

#include <string>
#include <vector>

namespace osgDB {
class Options;
}

namespace zelk {

/// The scene files that a read or a conversion is inside of, outermost first.
/// A scene file that names one of them (a paged LOD or a proxy node naming its
/// own file, or a cycle of files) would otherwise be read again without end.
class SceneFileChain
{
public:
    /// Levels of scene files inside each other; far beyond what a real scene uses,
    /// well within a thread's stack.
    static const int maxDepth = 32;

    /// Adds the file that `name` finds (through the options' database folders).
    /// False, with a warning naming it, when the file is in the chain already or
    /// the chain is full; the chain is then unchanged.
    bool enter(const std::string& name, const osgDB::Options* options);
    /// Drops the innermost file.
    void leave();
    int depth() const { return static_cast<int>(files.size()); }

private:
    std::vector<std::string> files;
};

/// Makes OpenSceneGraph's reader registry refuse, with a warning, a scene file
/// that is already being read on the same thread or that lies too deep, so that
/// readers that load what a file names while they read it (proxy nodes) stop.
/// Calling it again does nothing.
void installSceneReadGuard();

} // namespace zelk

#endif
