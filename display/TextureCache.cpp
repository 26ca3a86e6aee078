#include <display/TextureCache.h>

#include <framework/base/Util.h>

#include <vector>

void TextureCache::add(const std::string& path, osg::Texture2D* texture, osg::TexEnv* texEnv)
{
    TextureCacheEntry entry;
    entry.texture = texture;
    entry.texEnv = texEnv;
    entries.emplace(path, entry);
}

TextureCacheEntry TextureCache::find(const std::string& fileName, const std::string& referencePath) const
{
    const std::string folder = Util::getDirectory(referencePath);
    const std::string bare = Util::getFileName(fileName);
    std::vector<std::string> keys{fileName};
    if (!folder.empty()) keys.push_back(folder + fileName);
    if (!bare.empty()) keys.push_back(folder + bare);
    keys.push_back(bare);
    for (const std::string& key : keys)
    {
        auto it = entries.find(key);
        if (it != entries.end()) return it->second;
    }
    return TextureCacheEntry();
}

void TextureCache::removeExpired()
{
    std::vector<std::string> expired;
    for (const auto& item : entries)
    {
        osg::ref_ptr<osg::Texture2D> texture;
        osg::ref_ptr<osg::TexEnv> texEnv;
        if (!item.second.texture.lock(texture) || !item.second.texEnv.lock(texEnv)) expired.push_back(item.first);
    }
    for (const std::string& key : expired) entries.erase(key);
}
