// A scene converted from another format whose texture file cannot be found.
#include "PaletteTestSupport.h"

#include <palettes/TexturePalette.h>

#include <plugins/OsgFltConvertingVisitor.h>

#include <osg/Geode>
#include <osg/Geometry>
#include <osg/Texture2D>

#include <gtest/gtest.h>

namespace {

osg::ref_ptr<osg::Geometry> texturedTriangle(osg::Texture2D* texture, float x)
{
    osg::ref_ptr<osg::Geometry> geometry = new osg::Geometry;
    osg::ref_ptr<osg::Vec3Array> points = new osg::Vec3Array;
    for (int i = 0; i < 3; ++i) points->push_back(osg::Vec3(x + i, i == 2 ? 1.0f : 0.0f, 0));
    geometry->setVertexArray(points.get());
    geometry->setTexCoordArray(0, new osg::Vec2Array(3));
    geometry->addPrimitiveSet(new osg::DrawArrays(GL_TRIANGLES, 0, 3));
    geometry->getOrCreateStateSet()->setTextureAttributeAndModes(0, texture);
    return geometry;
}

} // namespace

TEST(ImportedTextures, AMissingTextureGivesThePlaceholderAndOneWarning)
{
    MessageHooks hooks;
    // As the importer hands it on: an empty image that carries the name it was asked for.
    osg::ref_ptr<osg::Image> image = new osg::Image;
    image->setFileName("/nowhere/textures/missing_brick.rgb");
    osg::ref_ptr<osg::Texture2D> texture = new osg::Texture2D(image.get());
    osg::ref_ptr<osg::Geode> geode = new osg::Geode;
    geode->addDrawable(texturedTriangle(texture.get(), 0).get());
    geode->addDrawable(texturedTriangle(texture.get(), 5).get());

    osg::ref_ptr<fltapi::FltFile> db = new fltapi::FltFile;
    TestModel model(db.get());
    TexturePalette palette(&model); // the document's palette, before the scene arrives
    OsgFltConvertingVisitor converter(db.get(), "/nowhere/scene.osgt", 0);
    geode->accept(converter);
    converter.createPalettes();
    ASSERT_TRUE(db->getHeader());
    ASSERT_EQ(textureRecordsOf(db.get()).size(), 1u);
    EXPECT_TRUE(hooks.warnings.empty());

    palette.reload(true);
    ASSERT_EQ(palette.getEntries().size(), 1u);
    const TexturePalette::Entry& entry = palette.getEntries().begin()->second;
    EXPECT_FALSE(entry.found);
    EXPECT_EQ(entry.image->s(), 16);
    EXPECT_EQ(entry.image->t(), 16);
    EXPECT_EQ(*entry.image->data(0, 0), 0);
    EXPECT_EQ(hooks.warnings, std::vector<std::string>{"Invalid texture: missing_brick.rgb"});
}
