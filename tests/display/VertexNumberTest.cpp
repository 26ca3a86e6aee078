// Vertex number labels, and building the display of two documents at once.

#include "DisplayTestSupport.h"

#include <display/TranslateVisitor.h>
#include <display/VertexNumber.h>

#include <fltapi/LodSwitchDofRecords.h>

#include <osg/Image>

#include <gtest/gtest.h>

#include <thread>

using namespace displaytest;

TEST(VertexNumber, PrototypesSizeTheirQuadByTheirDigits)
{
    osg::ref_ptr<VertexNumber> seven = new VertexNumber(7);
    osg::ref_ptr<VertexNumber> many = new VertexNumber(123);
    ASSERT_TRUE(seven->getGlyphTexture());
    EXPECT_EQ(seven->getGlyphTexture()->getTextureWidth(), 25);
    EXPECT_EQ(seven->getGlyphTexture()->getTextureHeight(), 24);
    EXPECT_EQ(many->getGlyphTexture()->getTextureWidth(), 75);
    const osg::Vec3Array& quad = *seven->getQuadVertices();
    ASSERT_EQ(quad.size(), 4u);
    EXPECT_NEAR(quad[1].x(), 25.0f, 1e-4);
    EXPECT_NEAR(quad[2].y(), 24.0f, 1e-4);
    EXPECT_NEAR((*many->getQuadVertices())[1].x(), 75.0f, 1e-4);
    // The label is unlit, blended, drawn over the geometry in bin 30.
    const osg::StateSet* state = seven->getStateSet();
    ASSERT_TRUE(state);
    EXPECT_EQ(state->getBinNumber(), 30);
    EXPECT_EQ(state->getMode(GL_DEPTH_TEST) & osg::StateAttribute::ON, 0u);
    EXPECT_EQ(state->getMode(GL_LIGHTING) & osg::StateAttribute::ON, 0u);
    EXPECT_NE(state->getMode(GL_BLEND) & osg::StateAttribute::ON, 0u);

    // A copy shares the digits and starts at the origin; its bounds follow its point.
    osg::ref_ptr<VertexNumber> copy = new VertexNumber(*seven);
    EXPECT_EQ(copy->getGlyphTexture(), seven->getGlyphTexture());
    EXPECT_EQ(copy->getQuadVertices(), seven->getQuadVertices());
    EXPECT_EQ(copy->getPosition(), osg::Vec3f());
    EXPECT_FALSE(copy->isShrunk());
    EXPECT_TRUE(copy->isShrinkable());
    copy->setPosition(osg::Vec3f(5, 5, 5));
    const osg::BoundingBox box = copy->getBoundingBox();
    EXPECT_NEAR(box.xMax() - box.xMin(), 0.2f, 1e-5);
    EXPECT_NEAR(box.center().x(), 5.0f, 1e-5);
}

TEST(VertexNumber, FontFileChoice)
{
    // The program's own font is not installed here: the DejaVu font when it is.
    const std::string chosen = VertexNumber::chooseFontFile("/nonexistent/");
    if (!chosen.empty())
    {
        EXPECT_NE(chosen.find("/usr/share/fonts/truetype/dejavu/"), std::string::npos);
    }
}

TEST(VertexNumber, FacesGetALabelPerVertex)
{
    Builder db;
    auto* group = db.node(db.header, 2);
    fltapi::FaceRecord* face = db.face(group, {{0, 0, 0}, {2, 0, 0}, {2, 2, 0}, {0, 2, 0}});
    Document document(db.file.get());
    document.sync.setTranslateFlag(true);
    document.build();
    auto* data = dynamic_cast<FaceUserData*>(document.sync.getFaceNode(face)->getUserData());
    ASSERT_TRUE(data);
    ASSERT_EQ(data->labels.size(), 4u);
    auto* third = dynamic_cast<VertexNumber*>(data->labels[2].get());
    ASSERT_TRUE(third);
    EXPECT_EQ(third->getPosition(), osg::Vec3f(2, 2, 0));
    EXPECT_EQ(third->getCenter(), osg::Vec3d(1, 1, 0));
    // Labels of one number share their prototype's digits.
    EXPECT_EQ(TranslateVisitor::createVertexNumber(2)->getGlyphTexture(), third->getGlyphTexture());
    // The labels are drawables of the face geode beside the face's geometry.
    EXPECT_EQ(third->getParent(0), document.sync.getFaceNode(face)->getGeometry()->getParent(0));
}

TEST(DisplayThreads, TwoDocumentsBuildAtOnce)
{
    // Each document is built on a thread of its own, as two files opened at once;
    // the labels' shared prototypes, font and state are made on first use.
    const auto makeDatabase = [](int faces) {
        auto db = std::make_unique<Builder>();
        auto* group = db->node(db->header, 2);
        for (int i = 0; i < faces; ++i)
            db->face(group, {{double(i), 0, 0}, {i + 1.0, 0, 0}, {i + 1.0, 1, 0}, {double(i), 1, 0}, {i + 0.5, 2, 0}});
        auto* sw = db->add<fltapi::SwitchRecord>(db->header, 96);
        db->node(sw, 2);
        sw->setField<int32_t>(16, 99999);
        return db;
    };
    auto first = makeDatabase(40), second = makeDatabase(60);
    Document a(first->file.get()), b(second->file.get());
    a.sync.setTranslateFlag(true);
    b.sync.setTranslateFlag(true);
    std::thread ta([&] { a.build(); });
    std::thread tb([&] { b.build(); });
    ta.join();
    tb.join();
    EXPECT_EQ(a.sync.maps().getNumVertexAssociations(), 200u);
    EXPECT_EQ(b.sync.maps().getNumVertexAssociations(), 300u);
    EXPECT_EQ(distinct(collectCorners(*a.root).triangles).size(), 41u * 2 + 40u);
    EXPECT_EQ(distinct(collectCorners(*b.root).triangles).size(), 61u * 2 + 60u);
}
