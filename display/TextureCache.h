// -*- c++ -*-
#ifndef ZELK_DISPLAY_TEXTURECACHE
#define ZELK_DISPLAY_TEXTURECACHE 1

#include <osg/TexEnv>
#include <osg/Texture2D>
#include <osg/observer_ptr>

#include <cstdint>
#include <map>
#include <string>

/// The texture of one texture palette entry. Whether its image is translucent is
/// measured once, when the entry is made, not for every face that uses it.
struct PatternTexture
{
    osg::ref_ptr<osg::Texture2D> texture;
    osg::ref_ptr<osg::TexEnv> environment;
    bool translucent = false;
};
/// Texture pattern index -> texture.
using TextureTable = std::map<int32_t, PatternTexture>;

/// The texture and texture environment last built for one image file.
struct TextureCacheEntry
{
    osg::observer_ptr<osg::Texture2D> texture;
    osg::observer_ptr<osg::TexEnv> texEnv;
};

/// Remembers, per image file path, the texture and environment the display built
/// for it, without keeping them alive: entries whose objects the display graph
/// dropped are purged by `removeExpired`. Used by one display synchroniser only.
class TextureCache
{
public:
    /// Keeps an existing entry for `path` (even an expired one) and drops the new one.
    void add(const std::string& path, osg::Texture2D* texture, osg::TexEnv* texEnv);
    /// The entry of the stored `fileName`: as given, in the folder of `referencePath`,
    /// its bare name in that folder, its bare name alone. Empty when none; the
    /// observers may have expired, and a failed lock of either is a miss.
    TextureCacheEntry find(const std::string& fileName, const std::string& referencePath) const;
    /// Erases every entry whose texture or environment no longer exists.
    void removeExpired();

    size_t size() const { return entries.size(); }

private:
    std::map<std::string, TextureCacheEntry> entries;
};

#endif
