// -*- c++ -*-
#ifndef ZELK_VIEWPORT_SCREENCAPTURE
#define ZELK_VIEWPORT_SCREENCAPTURE 1

#include <osg/Image>
#include <osg/ref_ptr>

#include <string>

/// The part of a window a capture reads: the largest centred part with the
/// capture's aspect ratio.
struct CaptureRegion
{
    int x = 0;
    int y = 0;
    int width = 0;
    int height = 0;
};

/// "Capture Screen...": the next frame of a viewport, background and scene without
/// overlays, written to an image file whose extension chooses the format.
class ScreenCapture
{
public:
    /// The region of a `windowWidth` x `windowHeight` window that a capture of
    /// `captureWidth` x `captureHeight` reads. A capture size of 0 or less (either
    /// side) means the window's own size and reads the whole window.
    static CaptureRegion region(int windowWidth, int windowHeight, int captureWidth, int captureHeight);

    /// Reads the current GL read buffer of a viewport (lower left corner x, y) into a
    /// new RGB image of the capture size (the viewport's size for 0 or less). Needs
    /// the window's graphics context current; null for an empty viewport.
    static osg::ref_ptr<osg::Image> read(int x, int y, int windowWidth, int windowHeight, int captureWidth,
                                         int captureHeight);

    /// Writes `image` to `fileName` through a temporary file that replaces the
    /// target only once it is complete (JPEG at quality 85). False with `error`
    /// set when no image writer knows the extension or writing failed; an existing
    /// file is then left as it was.
    static bool write(const osg::Image& image, const std::string& fileName, std::string* error);

    /// Asks for a capture at the next frame.
    void request(const std::string& fileName);
    bool isRequested() const { return _requested; }
    const std::string& getFileName() const { return _fileName; }

    /// When a capture was asked for: reads the window with the capture size of the
    /// preferences, writes the file and clears the request (a failed capture is not
    /// tried again); a failure is a warning. Called after the scene is drawn and
    /// before anything is drawn over it. True when nothing was asked or it was written.
    bool captureIfRequested(int x, int y, int windowWidth, int windowHeight);

private:
    bool _requested = false;
    std::string _fileName;
};

#endif
