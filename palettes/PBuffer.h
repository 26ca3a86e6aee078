// -*- c++ -*-
#ifndef ZELK_PALETTES_PBUFFER
#define ZELK_PALETTES_PBUFFER 1

#include <osg/GraphicsContext>
#include <osg/ref_ptr>

/// An off-screen OpenGL surface with a context of its own, in which the palettes
/// render their small previews (material spheres, texture thumbnails, mapping
/// previews) and read the pixels back, without any window.
///
/// Built on an OpenSceneGraph pbuffer graphics context: 8 bits per colour channel,
/// single-buffered, with a depth buffer for the previews' spheres. No alpha
/// channel is asked for: the previews are opaque, and Mesa's software pbuffers
/// with one raise X errors on every swap. The
/// context shares nothing with any other context. Failures go to the standard
/// error stream and give a false result; nothing is shown to the user.
///
/// Use: construct once, `resize` to the preview size, then per image
/// `makeCurrent`, render, read the pixels, `release`. GUI thread only.
class PBuffer
{
public:
    PBuffer() = default;
    ~PBuffer();
    PBuffer(const PBuffer&) = delete;
    PBuffer& operator=(const PBuffer&) = delete;

    /// Creates the surface, or re-creates it for a new size (the old context and
    /// every GL object made in it are gone afterwards). The size already in effect
    /// does nothing and succeeds. A size below 1 is refused and keeps the surface;
    /// any other failure leaves no surface.
    bool resize(int width, int height);
    /// Makes the surface's context current on the calling thread.
    bool makeCurrent();
    /// If this surface's context is the current one, makes current again the context
    /// that was current before `makeCurrent` (none when there was none); a context
    /// another user made current since stays current.
    void release();
    /// Frees the context and the surface; `resize` makes a new one.
    void destroy();

    /// True when this surface's context is the calling thread's current context.
    bool isCurrent() const;
    bool isValid() const { return context.valid(); }
    int getWidth() const { return width; }
    int getHeight() const { return height; }
    /// The graphics context (its state holds the context id of GL objects made
    /// in it); null without a surface.
    osg::GraphicsContext* getContext() const { return context.get(); }

private:
    int width = 0;
    int height = 0;
    osg::ref_ptr<osg::GraphicsContext> context;
    /// What was current before `makeCurrent` (GLX display, drawables and context).
    void* previousDisplay = nullptr;
    unsigned long previousDraw = 0;
    unsigned long previousRead = 0;
    void* previousContext = nullptr;
};

#endif
