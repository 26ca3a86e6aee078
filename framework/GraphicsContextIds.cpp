#include <framework/GraphicsContextIds.h>

#include <osg/GraphicsContext>

namespace zelk {

unsigned nextGraphicsContextId()
{
    // Taken from OpenSceneGraph's own registry and never given back: a number the
    // registry did not know of could be handed out again to the next context it makes
    // (a preview's pbuffer), and making that context drops the GL object lists the
    // first context's buffers still point into.
    return osg::GraphicsContext::createNewContextID();
}

} // namespace zelk
