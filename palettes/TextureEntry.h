// -*- c++ -*-
#ifndef ZELK_PALETTES_TEXTUREENTRY
#define ZELK_PALETTES_TEXTUREENTRY 1

#include <fltapi/Attr.h>

#include <osg/Image>
#include <osg/ref_ptr>

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

class Fl_RGB_Image;

/// What the poll compares of a texture file: its modification time (with its
/// nanoseconds) and its size; all -1 when the file's status cannot be read.
struct TextureFileStamp
{
    int64_t time = -1;
    int64_t nanoseconds = -1;
    int64_t size = -1;
    bool operator==(const TextureFileStamp& other) const
    {
        return time == other.time && nanoseconds == other.nanoseconds && size == other.size;
    }
    bool operator!=(const TextureFileStamp& other) const { return !(*this == other); }
    /// The stamp of the file at `path` now.
    static TextureFileStamp of(const std::string& path);
};

/// One texture of a texture palette: its record's file name, where the file was
/// found, the image read from it and its attributes. A value: copies share the
/// image and its FLTK picture.
struct TextureEntry
{
    /// The file name exactly as stored in the record.
    std::string fileName;
    osg::ref_ptr<fltapi::Attr> attr;
    /// The image, or the placeholder when the file could not be read.
    osg::ref_ptr<osg::Image> image;
    bool found = false;
    bool chosen = false;
    std::string foundPath;
    int64_t modificationTime = 0;
    /// The found file as it was when it was read.
    TextureFileStamp stamp;
    /// Full-size FLTK image of `image`, made on first need (null until then, or
    /// when the image cannot be shown); copies of the entry share it.
    std::shared_ptr<Fl_RGB_Image> flImage;
    /// The converted pixels `flImage` shows when the image's own could not be shown
    /// as they are (16-bit, BGR, compressed); null otherwise.
    std::shared_ptr<std::vector<unsigned char>> flPixels;
};

#endif
