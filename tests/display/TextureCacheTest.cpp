// The cache of textures built for image files.
#include <display/TextureCache.h>

#include <osg/TexEnv>
#include <osg/Texture2D>

#include <gtest/gtest.h>

#include <string>

TEST(TextureCache, FindsByStoredNameReferenceFolderAndBareName)
{
    osg::ref_ptr<osg::Texture2D> texture = new osg::Texture2D;
    osg::ref_ptr<osg::TexEnv> env = new osg::TexEnv;
    TextureCache cache;
    EXPECT_FALSE(cache.find("a.rgb", "/m/m.flt").texture.valid());
    cache.add("/m/tex/a.rgb", texture.get(), env.get());
    cache.add("/other/b.rgb", texture.get(), env.get());
    cache.add("b.rgb", texture.get(), env.get());
    struct Case
    {
        std::string name, reference;
        bool found;
    };
    const Case cases[] = {
        {"/m/tex/a.rgb", "", true},          // as stored
        {"tex/a.rgb", "/m/m.flt", true},     // in the reference's folder
        {"/x/tex/a.rgb", "/m/tex/m.flt", true}, // its bare name there
        {"/x/b.rgb", "noFolder.flt", true},  // the bare name alone
        {"a.rgb", "/elsewhere/m.flt", false},
    };
    for (const Case& c : cases)
    {
        TextureCacheEntry entry = cache.find(c.name, c.reference);
        osg::ref_ptr<osg::Texture2D> locked;
        EXPECT_EQ(entry.texture.lock(locked), c.found) << c.name;
    }
}

TEST(TextureCache, ExpiredEntriesArePurgedAndAFirstEntryIsKept)
{
    TextureCache cache;
    osg::ref_ptr<osg::Texture2D> texture = new osg::Texture2D;
    osg::ref_ptr<osg::TexEnv> env = new osg::TexEnv;
    cache.add("a.rgb", texture.get(), env.get());
    {
        osg::ref_ptr<osg::Texture2D> other = new osg::Texture2D;
        osg::ref_ptr<osg::TexEnv> otherEnv = new osg::TexEnv;
        cache.add("b.rgb", other.get(), otherEnv.get());
        cache.add("a.rgb", other.get(), otherEnv.get()); // kept: the first entry
    }
    osg::ref_ptr<osg::Texture2D> locked;
    EXPECT_TRUE(cache.find("a.rgb", "").texture.lock(locked));
    EXPECT_EQ(locked.get(), texture.get());
    EXPECT_EQ(cache.size(), 2u);
    cache.removeExpired();
    EXPECT_EQ(cache.size(), 1u);

    // The environment went but the texture lives: a miss, and purged.
    env = nullptr;
    TextureCacheEntry entry = cache.find("a.rgb", "");
    osg::ref_ptr<osg::TexEnv> lockedEnv;
    EXPECT_TRUE(entry.texture.lock(locked));
    EXPECT_FALSE(entry.texEnv.lock(lockedEnv));
    cache.removeExpired();
    EXPECT_EQ(cache.size(), 0u);
    osg::ref_ptr<osg::TexEnv> newEnv = new osg::TexEnv;
    cache.add("a.rgb", texture.get(), newEnv.get());
    EXPECT_EQ(cache.size(), 1u);
    cache.add("null.rgb", nullptr, nullptr);
    cache.removeExpired();
    EXPECT_EQ(cache.size(), 1u);
}
