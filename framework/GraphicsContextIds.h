// -*- c++ -*-
#ifndef ZELK_FRAMEWORK_GRAPHICSCONTEXTIDS
#define ZELK_FRAMEWORK_GRAPHICSCONTEXTIDS 1

namespace zelk {

/// A graphics context id (for OpenSceneGraph's per-context GL objects) that no other
/// context of this process has, now or later, OpenSceneGraph's own contexts included:
/// the viewports and the off-screen previews take theirs here, so that no two GL
/// contexts share one.
unsigned nextGraphicsContextId();

} // namespace zelk

#endif
