#include <viewport/ScreenCapture.h>

#include <framework/base/AtomicFile.h>
#include <framework/base/Messenger.h>
#include <framework/base/Preferences.h>

#include <osg/GL>
#include <osgDB/FileNameUtils>
#include <osgDB/Options>
#include <osgDB/ReadFile>
#include <osgDB/Registry>
#include <osgDB/WriteFile>

#include <algorithm>
#include <cmath>

CaptureRegion ScreenCapture::region(int w, int h, int captureWidth, int captureHeight)
{
    CaptureRegion r;
    r.width = std::max(w, 0);
    r.height = std::max(h, 0);
    if (captureWidth <= 0 || captureHeight <= 0 || w <= 0 || h <= 0) return r;
    const double captureAspect = static_cast<double>(captureWidth) / captureHeight;
    const double windowAspect = static_cast<double>(w) / h;
    if (captureAspect > windowAspect)
        r.height = static_cast<int>(std::trunc(w / captureAspect));
    else
        r.width = static_cast<int>(std::trunc(h * captureAspect));
    if (r.width == w)
        r.y = (h - r.height) / 2;
    else
        r.x = (w - r.width) / 2;
    return r;
}

osg::ref_ptr<osg::Image> ScreenCapture::read(int x, int y, int w, int h, int captureWidth, int captureHeight)
{
    const CaptureRegion r = region(w, h, captureWidth, captureHeight);
    if (r.width <= 0 || r.height <= 0) return nullptr;
    osg::ref_ptr<osg::Image> image = new osg::Image;
    image->readPixels(x + r.x, y + r.y, r.width, r.height, GL_RGB, GL_UNSIGNED_BYTE, 1);
    if (!image->data()) return nullptr;
    if (captureWidth > 0 && captureHeight > 0) image->scaleImage(captureWidth, captureHeight, 1);
    return image;
}

bool ScreenCapture::write(const osg::Image& image, const std::string& fileName, std::string* error)
{
    const std::string extension = osgDB::getLowerCaseFileExtension(fileName);
    osgDB::ReaderWriter* writer =
        extension.empty() ? nullptr : osgDB::Registry::instance()->getReaderWriterForExtension(extension);
    if (!writer)
    {
        if (error)
            *error = "Cannot write images of type \"" + (extension.empty() ? std::string("(none)") : extension) +
                     "\": " + fileName;
        return false;
    }
    // The temporary file keeps the extension, which chooses the writer.
    zelk::AtomicFile file(fileName);
    osg::ref_ptr<osgDB::Options> options = new osgDB::Options("JPEG_QUALITY 85");
    if (!file.valid() || !osgDB::writeImageFile(image, file.tempPath(), options.get()) || !file.commit())
    {
        if (error) *error = "Failed to write image: " + fileName;
        return false;
    }
    return true;
}

void ScreenCapture::request(const std::string& fileName)
{
    _fileName = fileName;
    _requested = true;
}

bool ScreenCapture::captureIfRequested(int x, int y, int w, int h)
{
    if (!_requested) return true;
    _requested = false;
    const Preferences* preferences = Preferences::instance();
    osg::ref_ptr<osg::Image> image =
        read(x, y, w, h, preferences->screenCaptureWidth, preferences->screenCaptureHeight);
    std::string error = "Failed to write image: " + _fileName;
    if (image && write(*image, _fileName, &error)) return true;
    Messenger::instance()->warning(error, true, 0);
    return false;
}
