#include <framework/TextureImage.h>

#include <framework/DataFiles.h>
#include <framework/ModelBase.h>
#include <framework/base/Messenger.h>
#include <framework/base/PathResolver.h>
#include <framework/base/Util.h>

#include <fltapi/FltFile.h>

#include <osgDB/FileNameUtils>
#include <osgDB/ReadFile>

#include <exception>
#include <set>
#include <vector>

namespace {

const int PLACEHOLDER_SIZE = 16;

/// Reads `path` when it is a regular file with an image extension; null otherwise.
osg::ref_ptr<osg::Image> readCandidate(const std::string& path, osgDB::Options* options)
{
    if (path.empty() || !zelk::isImageFileName(path) || !zelk::isRegularFile(path)) return nullptr;
    osg::ref_ptr<osg::Image> image;
    try
    {
        image = osgDB::readRefImageFile(path, options);
    }
    catch (const std::exception&)
    {
        return nullptr;
    }
    if (!image || !image->data() || osg::Image::computeNumComponents(image->getPixelFormat()) == 0) return nullptr;
    return image;
}

} // namespace

osg::ref_ptr<osg::Image> makePlaceholderImage()
{
    osg::ref_ptr<osg::Image> image = new osg::Image;
    image->allocateImage(PLACEHOLDER_SIZE, PLACEHOLDER_SIZE, 1, GL_LUMINANCE, GL_UNSIGNED_BYTE, 1);
    image->setInternalTextureFormat(GL_LUMINANCE8);
    for (int r = 0; r < PLACEHOLDER_SIZE; ++r)
        for (int c = 0; c < PLACEHOLDER_SIZE; ++c)
            *image->data(c, r) = (c == r || c == PLACEHOLDER_SIZE - r) ? 0 : 255;
    return image;
}

osg::ref_ptr<osg::Image> loadTextureImage(ModelBase* model, const std::string& name, osgDB::Options* options,
                                          std::string& foundPath, const bool& warn, const std::string& basePath)
{
    foundPath.clear();
    const std::string bare = Util::getFileName(name);
    // Names from records are data: anything but an image name (a script, a URL) is never read.
    if (!name.empty() && zelk::isImageFileName(name))
    {
        std::vector<std::string> candidates;
        candidates.push_back(name);
        const std::vector<std::string> folders = zelk::fileSearchFolders();
        for (const std::string& folder : folders) candidates.push_back(osgDB::concatPaths(folder, name));
        if (!bare.empty())
            for (const std::string& folder : folders) candidates.push_back(osgDB::concatPaths(folder, bare));
        std::string modelDir;
        if (model && model->getFltFile()) modelDir = Util::getDirectory(model->getFltFile()->getFileName());
        if (!modelDir.empty())
        {
            candidates.push_back(modelDir + name);
            if (!bare.empty()) candidates.push_back(modelDir + bare);
        }
        const std::string refDir = Util::getDirectory(basePath);
        if (!refDir.empty())
        {
            candidates.push_back(refDir + name);
            if (!bare.empty())
            {
                candidates.push_back(refDir + bare);
                if (!modelDir.empty())
                {
                    candidates.push_back(modelDir + refDir + name);
                    candidates.push_back(modelDir + refDir + bare);
                }
            }
        }
        if (!bare.empty()) candidates.push_back(bare);

        std::set<std::string> tried;
        auto attempt = [&](const std::string& path) -> osg::ref_ptr<osg::Image> {
            if (path.empty() || !tried.insert(path).second) return nullptr;
            osg::ref_ptr<osg::Image> image = readCandidate(path, options);
            if (image) foundPath = path;
            return image;
        };
        for (const std::string& candidate : candidates)
        {
            if (osg::ref_ptr<osg::Image> image = attempt(candidate)) return image;
            // A name written on Windows.
            if (osg::ref_ptr<osg::Image> image = attempt(zelk::normalizeSeparators(candidate))) return image;
        }
        const std::string bareForward = Util::getFileName(zelk::normalizeSeparators(name));
        if (!modelDir.empty())
            if (osg::ref_ptr<osg::Image> image = attempt(zelk::findIgnoringCase(modelDir, bareForward))) return image;
        if (osg::ref_ptr<osg::Image> image = attempt(zelk::findInFileSearchPath(name))) return image;
    }
    if (warn) Messenger::instance()->warning("Invalid texture: " + bare, true);
    return makePlaceholderImage();
}
