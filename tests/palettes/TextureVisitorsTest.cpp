// Rewriting texture paths of a scene and finding used textures.
#include "PaletteTestSupport.h"

#include <palettes/TextureVisitors.h>

#include <fltapi/ExternalReferences.h>

#include <osg/Geode>
#include <osg/Geometry>
#include <osg/Group>
#include <osg/Texture2D>

#include <gtest/gtest.h>

using namespace fltapi;

TEST(MakeRelativeVisitor, RewritesImageNamesWithADriveLetterOnly)
{
    struct Case
    {
        std::string image, textureName, expected;
    };
    const Case cases[] = {
        {"C:\\tex\\a.rgb", "", "..\\tex\\a.rgb"},
        {"D:\\tex\\a.rgb", "", "D:\\tex\\a.rgb"},
        {"tex\\a.rgb", "", "tex\\a.rgb"},
        {"", "C:\\m\\own.rgb", "own.rgb"}, // no file name: the texture's own name
    };
    osg::ref_ptr<osg::Group> root = new osg::Group;
    osg::ref_ptr<osg::Geode> geode = new osg::Geode;
    root->addChild(geode.get());
    std::vector<osg::ref_ptr<osg::Image>> images;
    for (const Case& c : cases)
    {
        osg::ref_ptr<osg::Geometry> drawable = new osg::Geometry;
        osg::ref_ptr<osg::Texture2D> texture = new osg::Texture2D;
        images.push_back(new osg::Image);
        images.back()->setFileName(c.image);
        texture->setImage(images.back().get());
        texture->setName(c.textureName);
        // Drawables, and a second texture unit, are visited too.
        drawable->getOrCreateStateSet()->setTextureAttribute(images.size() == 2 ? 1 : 0, texture.get());
        geode->addDrawable(drawable.get());
    }
    osg::ref_ptr<osg::Texture2D> withoutImage = new osg::Texture2D;
    withoutImage->setName("C:\\tex\\none.rgb");
    root->getOrCreateStateSet()->setTextureAttribute(0, withoutImage.get());

    MakeRelativeVisitor visitor("C:\\m\\m.flt");
    root->accept(visitor);
    for (size_t i = 0; i < images.size(); ++i) EXPECT_EQ(images[i]->getFileName(), cases[i].expected) << i;
    EXPECT_EQ(withoutImage->getName(), "C:\\tex\\none.rgb");
}

TEST(FindTextureVisitor, StrikesTheTexturesOfFacesOutsideExternalReferences)
{
    osg::ref_ptr<FltFile> db = newDatabase();
    osg::ref_ptr<PrimNodeRecord> group = static_cast<PrimNodeRecord*>(db->createRecord(2));
    db->getHeader()->addChild(group.get(), true);
    addFace(db.get(), group.get(), 3, 5)->setLayerTextureIndex(2, 7);
    osg::ref_ptr<PrimNodeRecord> external = static_cast<PrimNodeRecord*>(db->createRecord(ExternalRecord::OPCODE));
    group->addChild(external.get(), true);
    addFace(db.get(), external.get(), 9);
    std::set<int> candidates{1, 3, 5, 7, 9};
    FindTextureVisitor visitor(&candidates);
    db->getHeader()->accept(visitor);
    EXPECT_EQ(candidates, (std::set<int>{1, 9}));
}
