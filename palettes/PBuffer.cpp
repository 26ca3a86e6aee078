#include <palettes/PBuffer.h>

#include <framework/GraphicsContextIds.h>

#include <osg/State>
#include <osgViewer/GraphicsWindow>
#include <osgViewer/api/X11/GraphicsWindowX11>
#include <osgViewer/api/X11/PixelBufferX11>

#include <GL/glx.h>

#include <iostream>

// The X11 windowing interface that creates graphics contexts lives in osgViewer,
// which nothing else in the program refers to; without this the linker drops it.
USE_GRAPHICSWINDOW()

namespace {

/// The GLX context behind an OpenSceneGraph graphics context; null when unknown.
GLXContext glxContextOf(osg::GraphicsContext* context)
{
    if (osgViewer::PixelBufferX11* pbuffer = dynamic_cast<osgViewer::PixelBufferX11*>(context))
        return pbuffer->getContext();
    if (osgViewer::GraphicsWindowX11* window = dynamic_cast<osgViewer::GraphicsWindowX11*>(context))
        return window->getContext();
    return nullptr;
}

} // namespace

PBuffer::~PBuffer() { destroy(); }

bool PBuffer::resize(int newWidth, int newHeight)
{
    if (newWidth == width && newHeight == height && context.valid()) return true;
    if (newWidth <= 0 || newHeight <= 0)
    {
        std::cerr << "PBuffer::resize: invalid size " << newWidth << " x " << newHeight << std::endl;
        return false;
    }
    destroy();

    osg::ref_ptr<osg::GraphicsContext::Traits> traits = new osg::GraphicsContext::Traits;
    traits->readDISPLAY();
    if (traits->displayNum < 0)
    {
        std::cerr << "PBuffer::resize: no display" << std::endl;
        return false;
    }
    traits->setUndefinedScreenDetailsToDefaultScreen();
    traits->width = newWidth;
    traits->height = newHeight;
    traits->red = traits->green = traits->blue = 8;
    traits->depth = 24;
    traits->pbuffer = true;
    traits->doubleBuffer = false;
    traits->sharedContext = nullptr;
    osg::ref_ptr<osg::GraphicsContext> made = osg::GraphicsContext::createGraphicsContext(traits.get());
    if (!made || !made->valid())
    {
        std::cerr << "Unable to create pBuffer " << std::endl;
        return false;
    }
    if (!made->realize())
    {
        std::cerr << "Couldn't create context" << std::endl;
        made->close();
        return false;
    }
    // The context takes a number of its own that is never handed out again: buffers
    // drawn here may outlive the context, and a later context made with the same number
    // would drop the GL object lists they still point into. Closing gives back only the
    // count taken here.
    osg::State* state = made->getState();
    const unsigned own = zelk::nextGraphicsContextId();
    osg::GraphicsContext::incrementContextIDUsageCount(own);
    state->setContextID(own);
    context = made;
    width = newWidth;
    height = newHeight;
    return true;
}

bool PBuffer::makeCurrent()
{
    if (!context.valid())
    {
        std::cerr << "Couldn't make context current" << std::endl;
        return false;
    }
    // The toolkit remembers which of its GL windows it made current and skips making it
    // current again: `release` gives that context back rather than leaving none.
    if (!isCurrent())
    {
        previousDisplay = glXGetCurrentDisplay();
        previousDraw = glXGetCurrentDrawable();
        previousRead = glXGetCurrentReadDrawable();
        previousContext = glXGetCurrentContext();
    }
    if (!context->makeCurrent())
    {
        previousContext = nullptr;
        std::cerr << "Couldn't make context current" << std::endl;
        return false;
    }
    return true;
}

bool PBuffer::isCurrent() const
{
    GLXContext own = glxContextOf(context.get());
    return own && glXGetCurrentContext() == own;
}

void PBuffer::release()
{
    if (!isCurrent()) return;
    GLXContext previous = static_cast<GLXContext>(previousContext);
    previousContext = nullptr;
    if (previous && previousDisplay &&
        glXMakeContextCurrent(static_cast<Display*>(previousDisplay), static_cast<GLXDrawable>(previousDraw),
                              static_cast<GLXDrawable>(previousRead), previous))
        return;
    context->releaseContext();
}

void PBuffer::destroy()
{
    if (!context.valid()) return;
    release();
    // Closing also gives the context id back.
    context->close();
    context = nullptr;
    width = height = 0;
}
