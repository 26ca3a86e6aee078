// -*- c++ -*-
#ifndef ZELK_PLUGINS_FILEPLUGINS
#define ZELK_PLUGINS_FILEPLUGINS 1

namespace zelk {

/// Registers the program's own file plug-ins (P3D models, RVMAT materials,
/// XPM images) with OpenSceneGraph's reader/writer registry; they are removed
/// again at exit. Call it first thing in `main`, before any file is read, so
/// that ".p3d" reaches this program's reader and not the unrelated P3D
/// plug-in that OpenSceneGraph installs. Also installs the guard against
/// scene files that read themselves (`installSceneReadGuard`). Calling it
/// again does nothing.
void registerFilePlugins();

} // namespace zelk

#endif
