// -*- c++ -*-
#ifndef ZELK_BASE_GRAPHICSCONTEXTIDS
#define ZELK_BASE_GRAPHICSCONTEXTIDS 1

namespace zelk {

/// A graphics context id (for OpenSceneGraph's per-context GL objects) that no other
/// context of this process has: the viewports and the off-screen previews take
/// theirs here, so that no two GL contexts share one.
unsigned nextGraphicsContextId();

} // namespace zelk

#endif
