// -*- c++ -*-
// Texture files whose pixels FLTK cannot take as they are, for the windows that show
// texture previews: wide, blue-green-red, 16 bits a component.
#ifndef ZELK_TESTS_SUPPORT_PREVIEWIMAGES
#define ZELK_TESTS_SUPPORT_PREVIEWIMAGES 1

#include <osg/Image>
#include <osg/Texture>
#include <osgDB/WriteFile>

#include <cstdint>
#include <string>
#include <vector>

namespace zelktest {

/// One texture file and what its 64-pixel preview is: its size with the aspect kept
/// (never enlarged) and the red of its top left pixel.
struct PreviewImageCase
{
    const char* name;
    int width, height;
    int previewWidth, previewHeight;
    unsigned char red;
};

/// 128 x 32 RGB, 16 x 16 BGR in a DDS file, 32 x 32 RGB of 16-bit components, all of
/// a reddish colour (230, 40, 10); 16 x 16 DXT1-compressed red (255, 0, 0).
inline const std::vector<PreviewImageCase>& previewImageCases()
{
    static const std::vector<PreviewImageCase> cases = {{"wide.png", 128, 32, 64, 16, 230},
                                                        {"bgr.dds", 16, 16, 16, 16, 230},
                                                        {"deep.png", 32, 32, 32, 32, 230},
                                                        {"dxt1.dds", 16, 16, 16, 16, 255}};
    return cases;
}

/// True for the case whose texture the graphics driver decodes (DXT1).
inline bool isCompressedCase(const PreviewImageCase& c) { return std::string(c.name) == "dxt1.dds"; }

/// Writes the file of `c` into `folder`; its path, empty when it could not be written.
inline std::string writePreviewImage(const std::string& folder, const PreviewImageCase& c)
{
    const std::string name = c.name;
    if (isCompressedCase(c))
    {
        // Every 4 x 4 block: colour 0 pure red (5-6-5), every texel index 0.
        const size_t size = static_cast<size_t>(c.width / 4) * static_cast<size_t>(c.height / 4) * 8;
        unsigned char* blocks = new unsigned char[size]();
        for (size_t b = 0; b < size; b += 8) blocks[b + 1] = 0xF8;
        osg::ref_ptr<osg::Image> image = new osg::Image;
        image->setImage(c.width, c.height, 1, GL_COMPRESSED_RGB_S3TC_DXT1_EXT, GL_COMPRESSED_RGB_S3TC_DXT1_EXT,
                        GL_UNSIGNED_BYTE, blocks, osg::Image::USE_NEW_DELETE);
        const std::string path = folder + "/" + name;
        return osgDB::writeImageFile(*image, path) ? path : std::string();
    }
    const bool bgr = name.find(".dds") != std::string::npos, deep = name.find("deep") == 0;
    osg::ref_ptr<osg::Image> image = new osg::Image;
    image->allocateImage(c.width, c.height, 1, bgr ? GL_BGR : GL_RGB, deep ? GL_UNSIGNED_SHORT : GL_UNSIGNED_BYTE);
    const unsigned char rgb[3] = {230, 40, 10};
    for (int i = 0; i < c.width * c.height; ++i)
        for (int k = 0; k < 3; ++k)
        {
            const unsigned char value = rgb[bgr ? 2 - k : k];
            if (deep)
                reinterpret_cast<uint16_t*>(image->data())[i * 3 + k] = static_cast<uint16_t>(value * 257);
            else
                image->data()[i * 3 + k] = value;
        }
    const std::string path = folder + "/" + name;
    return osgDB::writeImageFile(*image, path) ? path : std::string();
}

} // namespace zelktest

#endif
