#include <framework/TextureImage.h>

#include <framework/DataFiles.h>
#include <framework/ImageReader.h>
#include <framework/ModelBase.h>
#include <framework/base/Messenger.h>
#include <framework/base/PathResolver.h>
#include <framework/base/Util.h>

#include <fltapi/FltFile.h>

#include <osgDB/FileNameUtils>

#include <map>
#include <set>
#include <vector>

namespace {

const int PLACEHOLDER_SIZE = 16;

/// True for a path worth handing to the image readers: a regular file with an image extension.
bool isCandidate(const std::string& path)
{
    return !path.empty() && zelk::isImageFileName(path) && zelk::isRegularFile(path);
}

/// The files that may hold a texture's image, in the order they are tried; the
/// searches of whole folders are made only when the earlier ones gave nothing.
class TextureCandidates
{
public:
    TextureCandidates(ModelBase* model, const std::string& name, const std::string& basePath) : name(name)
    {
        // Names from records are data: anything but an image name (a script, a URL) is never read.
        if (name.empty() || !zelk::isImageFileName(name))
        {
            stage = Done;
            return;
        }
        const std::string bare = Util::getFileName(name);
        fixed.push_back(name);
        const std::vector<std::string> folders = zelk::fileSearchFolders();
        for (const std::string& folder : folders) fixed.push_back(osgDB::concatPaths(folder, name));
        if (!bare.empty())
            for (const std::string& folder : folders) fixed.push_back(osgDB::concatPaths(folder, bare));
        if (model && model->getFltFile()) modelDir = Util::getDirectory(model->getFltFile()->getFileName());
        if (!modelDir.empty())
        {
            fixed.push_back(modelDir + name);
            if (!bare.empty()) fixed.push_back(modelDir + bare);
        }
        const std::string refDir = Util::getDirectory(basePath);
        if (!refDir.empty())
        {
            fixed.push_back(refDir + name);
            if (!bare.empty())
            {
                fixed.push_back(refDir + bare);
                if (!modelDir.empty())
                {
                    fixed.push_back(modelDir + refDir + name);
                    fixed.push_back(modelDir + refDir + bare);
                }
            }
        }
        if (!bare.empty()) fixed.push_back(bare);
    }

    /// The next file to read; empty when none is left.
    std::string next()
    {
        while (stage != Done)
        {
            std::string path;
            switch (stage)
            {
            case Fixed:
                if (at / 2 >= fixed.size())
                {
                    stage = IgnoringCase;
                    continue;
                }
                // Each name as stored, then as written on Windows.
                path = at % 2 == 0 ? fixed[at / 2] : zelk::normalizeSeparators(fixed[at / 2]);
                ++at;
                break;
            case IgnoringCase:
                stage = SearchPath;
                if (!modelDir.empty())
                    path = zelk::findIgnoringCase(modelDir, Util::getFileName(zelk::normalizeSeparators(name)));
                break;
            case SearchPath:
                stage = Done;
                path = zelk::findInFileSearchPath(name);
                break;
            case Done: break;
            }
            if (!path.empty() && tried.insert(path).second && isCandidate(path)) return path;
        }
        return std::string();
    }

private:
    enum Stage
    {
        Fixed,
        IgnoringCase,
        SearchPath,
        Done
    };
    std::string name;
    std::string modelDir;
    std::vector<std::string> fixed;
    size_t at = 0;
    Stage stage = Fixed;
    std::set<std::string> tried;
};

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

std::vector<TextureImageLoad> loadTextureImages(ModelBase* model, const std::vector<TextureImageRequest>& requests,
                                               osgDB::Options* options, bool warn)
{
    struct Pending
    {
        TextureCandidates candidates;
        std::string path;
        std::string failure;
    };
    std::vector<Pending> pending;
    pending.reserve(requests.size());
    for (const TextureImageRequest& request : requests)
    {
        pending.push_back(
            Pending{TextureCandidates(model, request.name, request.basePath), std::string(), std::string()});
        pending.back().path = pending.back().candidates.next();
    }
    std::vector<TextureImageLoad> loads(requests.size());
    const std::string optionString = options ? options->getOptionString() : std::string();
    // Files that gave no image, with how the reader failed: another texture's search
    // that comes upon one again goes past it (a file that crashed the reader once would again).
    std::map<std::string, std::string> unread;
    // Every texture's next file in one batch, as often as some file gave no image.
    while (true)
    {
        std::vector<std::string> paths;
        std::map<std::string, size_t> batchIndex;
        std::vector<size_t> waiting;
        for (size_t i = 0; i < pending.size(); ++i)
        {
            if (loads[i].image) continue;
            for (auto known = unread.find(pending[i].path); !pending[i].path.empty() && known != unread.end();
                 known = unread.find(pending[i].path))
            {
                if (pending[i].failure.empty()) pending[i].failure = known->second;
                pending[i].path = pending[i].candidates.next();
            }
            if (pending[i].path.empty()) continue;
            waiting.push_back(i);
            if (batchIndex.emplace(pending[i].path, paths.size()).second) paths.push_back(pending[i].path);
        }
        if (paths.empty()) break;
        const std::vector<zelk::ImageReadResult> read = zelk::readImagesApart(paths, optionString);
        std::vector<bool> handedOut(paths.size(), false);
        for (size_t i : waiting)
        {
            const size_t index = batchIndex[pending[i].path];
            const zelk::ImageReadResult& result = read[index];
            if (result.image)
            {
                // Textures that name one file get images of their own, as reading it twice would give.
                loads[i].image = handedOut[index] ? new osg::Image(*result.image, osg::CopyOp::DEEP_COPY_ALL)
                                                  : result.image.get();
                handedOut[index] = true;
                loads[i].foundPath = pending[i].path;
                continue;
            }
            if (pending[i].failure.empty()) pending[i].failure = result.failure;
            unread.emplace(pending[i].path, result.failure);
            pending[i].path = pending[i].candidates.next();
        }
    }
    for (size_t i = 0; i < requests.size(); ++i)
    {
        if (loads[i].image) continue;
        const std::string& failure = pending[i].failure;
        // A reader that crashed is always reported: the user could not tell it from a missing file.
        if (warn || !failure.empty())
            Messenger::instance()->warning("Invalid texture: " + Util::getFileName(requests[i].name) +
                                               (failure.empty() ? std::string() : " (" + failure + ")"),
                                           true);
        loads[i].image = makePlaceholderImage();
    }
    return loads;
}

osg::ref_ptr<osg::Image> loadTextureImage(ModelBase* model, const std::string& name, osgDB::Options* options,
                                          std::string& foundPath, const bool& warn, const std::string& basePath)
{
    std::vector<TextureImageLoad> loads =
        loadTextureImages(model, {TextureImageRequest{name, basePath}}, options, warn);
    foundPath = loads.front().foundPath;
    return loads.front().image;
}
