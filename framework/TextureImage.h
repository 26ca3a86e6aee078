// -*- c++ -*-
#ifndef ZELK_FRAMEWORK_TEXTUREIMAGE
#define ZELK_FRAMEWORK_TEXTUREIMAGE 1

#include <osg/Image>
#include <osg/ref_ptr>
#include <osgDB/Options>

#include <string>
#include <vector>

class ModelBase;

/// The image that stands for a texture that cannot be read: 16 x 16, one 8-bit
/// luminance channel, white with a black cross (row r, column c is black when
/// c == r or c == 16 - r).
osg::ref_ptr<osg::Image> makePlaceholderImage();

/// Finds and reads the image of a texture palette entry; never null. Tries the
/// stored name, then the folders of `ZELKON_FILE_PATH` with the stored name and
/// with its bare file name, then the folder of the model's database, then the
/// folder of `basePath` (a referencing file), then the bare name in the working
/// folder; names made on Windows are tried with '/' separators too, and last the
/// bare name is matched ignoring case in the model's folder and the search path.
/// Only regular files with an image extension are read, never a URL or a script,
/// and only by the reader helper process (a reader that crashes on a damaged file
/// ends only the helper).
/// `foundPath` receives the path that was read. When nothing can be read it is
/// left empty, the placeholder image is returned and, when `warn`, the warning
/// "Invalid texture: " + bare file name is shown once; when the helper failed
/// (crashed, ran out of time, could not start) the warning is shown whatever
/// `warn` says, with how it failed in brackets.
osg::ref_ptr<osg::Image> loadTextureImage(ModelBase* model, const std::string& name, osgDB::Options* options,
                                          std::string& foundPath, const bool& warn,
                                          const std::string& basePath = std::string());

struct TextureImageRequest
{
    std::string name;
    /// A referencing file, as for `loadTextureImage`.
    std::string basePath;
};
struct TextureImageLoad
{
    /// Never null: the placeholder image when nothing could be read.
    osg::ref_ptr<osg::Image> image;
    /// Empty when nothing could be read.
    std::string foundPath;
};
/// `loadTextureImage` for many textures at once, their images read in one batch by
/// one helper process (a database's textures are read together).
std::vector<TextureImageLoad> loadTextureImages(ModelBase* model, const std::vector<TextureImageRequest>& requests,
                                               osgDB::Options* options, bool warn);

#endif
