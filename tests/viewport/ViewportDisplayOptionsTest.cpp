// What a viewport shows besides the model: the wireframe and large-vertex groups,
// the normals, and the preferences copied into camera, light and background.

#include <viewport/ViewportBackground.h>
#include <viewport/ViewportDisplayOptions.h>
#include <viewport/ViewportPreferences.h>

#include <framework/Settings.h>

#include <osg/CullSettings>
#include <osg/Geode>
#include <osg/Geometry>
#include <osg/PolygonMode>

#include <gtest/gtest.h>
#include <support/TestSupport.h>

#include <FL/Fl_Check_Button.H>
#include <FL/Fl_Value_Input.H>

#include <cstdlib>

namespace {

/// A model of one triangle with normals, below a root.
struct Scene
{
    Scene() : root(new osg::Group), model(new osg::Group)
    {
        osg::ref_ptr<osg::Geometry> triangle = new osg::Geometry;
        osg::ref_ptr<osg::Vec3Array> v = new osg::Vec3Array;
        v->push_back(osg::Vec3f(0, 0, 0));
        v->push_back(osg::Vec3f(1, 0, 0));
        v->push_back(osg::Vec3f(0, 1, 0));
        triangle->setVertexArray(v.get());
        osg::ref_ptr<osg::Vec3Array> n = new osg::Vec3Array;
        n->assign(3, osg::Vec3f(0, 0, 1));
        triangle->setNormalArray(n.get(), osg::Array::BIND_PER_VERTEX);
        triangle->addPrimitiveSet(new osg::DrawArrays(GL_TRIANGLES, 0, 3));
        osg::ref_ptr<osg::Geode> geode = new osg::Geode;
        geode->addDrawable(triangle.get());
        model->addChild(geode.get());
        root->addChild(model.get());
    }
    osg::ref_ptr<osg::Group> root;
    osg::ref_ptr<osg::Group> model;
};

class ViewportDisplayOptionsTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        setenv("XDG_CONFIG_HOME", dir.file("config").c_str(), 1);
        Settings::destroy();
    }
    void TearDown() override
    {
        Settings::destroy();
        unsetenv("XDG_CONFIG_HOME");
    }
    zelktest::TempDir dir;
};

} // namespace

TEST_F(ViewportDisplayOptionsTest, GroupsShareTheModelAndKeepTheirState)
{
    Scene scene;
    ViewportPreferences preferences;
    ViewportDisplayOptions options;
    options.createWireframeGroup(scene.root.get(), scene.model.get(), false);
    options.createLargeVertexGroups(scene.root.get(), scene.model.get(), preferences);
    ASSERT_TRUE(options.wireframeGroup.valid());
    EXPECT_EQ(options.wireframeGroup->getChild(0), scene.model.get());
    EXPECT_EQ(options.wireframeState->getBinNumber(), 21);
    EXPECT_EQ(options.wireframeState->getMode(GL_CULL_FACE) & osg::StateAttribute::ON, osg::StateAttribute::ON);
    auto* mode = dynamic_cast<osg::PolygonMode*>(options.wireframeState->getAttribute(osg::StateAttribute::POLYGONMODE));
    ASSERT_NE(mode, nullptr);
    EXPECT_EQ(mode->getMode(osg::PolygonMode::FRONT), osg::PolygonMode::LINE);
    EXPECT_EQ(options.outerVertexState->getBinNumber(), 30);
    EXPECT_FLOAT_EQ(options.outerPoint->getSize(), 4.0f);
    EXPECT_FLOAT_EQ(options.innerPoint->getSize(), 2.0f);
    EXPECT_EQ(scene.root->getNumChildren(), 4u);

    // Hidden point groups stay hidden whatever the viewport's bit, until shown.
    options.setNodeMask(0b100);
    EXPECT_EQ(options.outerVertexGroup->getNodeMask(), 0u);
    options.updateLargeVertices(true);
    EXPECT_EQ(options.outerVertexGroup->getNodeMask(), 0b100u);
    EXPECT_EQ(options.innerVertexGroup->getNodeMask(), 0b100u);
    options.updateLargeVertices(false);
    EXPECT_EQ(options.innerVertexGroup->getNodeMask(), 0u);

    // Without a root or a model nothing is built.
    ViewportDisplayOptions empty;
    empty.createWireframeGroup(nullptr, scene.model.get(), true);
    empty.createLargeVertexGroups(scene.root.get(), nullptr, preferences);
    EXPECT_FALSE(empty.wireframeGroup.valid());
    EXPECT_FALSE(empty.outerVertexGroup.valid());
}

TEST_F(ViewportDisplayOptionsTest, NormalsNeedADecorationGroupAndFollowTheSelection)
{
    Scene scene;
    ViewportDisplayOptions options;
    options.modelNode = scene.model;
    // Without a decoration group: the flag only, nothing to redraw.
    EXPECT_FALSE(options.setShowNormals(true, nullptr));
    EXPECT_TRUE(options.showNormals);
    EXPECT_FALSE(options.normalsGroup.valid());
    options.showNormals = false;

    osg::ref_ptr<osg::Group> decoration = new osg::Group;
    EXPECT_TRUE(options.setShowNormals(true, decoration.get()));
    ASSERT_TRUE(options.normalsGroup.valid());
    osg::Geode* geode = options.normalsGroup->getChild(0)->asGeode();
    ASSERT_NE(geode, nullptr);
    auto lines = [&] {
        const osg::Geometry* g = geode->getDrawable(0)->asGeometry();
        return g && g->getVertexArray() ? g->getVertexArray()->getNumElements() : 0u;
    };
    EXPECT_EQ(lines(), 6u);

    // Normals for the selection only, with nothing selected: emptied.
    options.normalsOnlySelection = true;
    std::vector<osg::Node*> selection;
    options.updateNormals(&selection);
    EXPECT_EQ(lines(), 0u);
    selection.push_back(scene.model.get());
    options.updateNormals(&selection);
    EXPECT_EQ(lines(), 6u);

    EXPECT_TRUE(options.setShowNormals(false, nullptr));
    EXPECT_EQ(options.normalsGroup->getNodeMask(), 0u);
}

TEST_F(ViewportDisplayOptionsTest, PreferencesReachCameraLightAndBackground)
{
    Scene scene;
    ViewportPreferences preferences;
    ViewportDisplayOptions options;
    options.createWireframeGroup(scene.root.get(), scene.model.get(), true);
    osg::ref_ptr<osg::Camera> camera = new osg::Camera;
    osg::ref_ptr<osg::Light> light = new osg::Light;
    ViewportBackground background;
    osg::ref_ptr<osg::Group> solid = new osg::Group;

    options.applyPreferences(preferences, camera.get(), light.get(), &background, solid.get());
    EXPECT_EQ(camera->getComputeNearFarMode(), osg::CullSettings::COMPUTE_NEAR_FAR_USING_BOUNDING_VOLUMES);
    EXPECT_EQ(camera->getCullingMode() & osg::CullSettings::NEAR_PLANE_CULLING, 0);
    EXPECT_NE(solid->getCullCallback(), nullptr);
    EXPECT_EQ(options.wireframeGroup->getCullCallback(), solid->getCullCallback());
    EXPECT_EQ(light->getDiffuse(), osg::Vec4(0.8f, 0.8f, 0.8f, 1.0f));
    EXPECT_EQ(background.backgroundTop, osg::Vec3f(0.325f, 0.451f, 0.737f));

    // Fixed clip distances: all six planes, no computed near and far.
    ViewportPreferencesUi* ui = preferences.getUi();
    ui->autoNearFarCheck->value(0);
    ui->smallFeatureCheck->value(0);
    ui->nearInput->value(2.0);
    ui->farInput->value(500.0);
    preferences.apply();
    options.applyPreferences(preferences, camera.get(), light.get(), &background, solid.get());
    EXPECT_EQ(camera->getComputeNearFarMode(), osg::CullSettings::DO_NOT_COMPUTE_NEAR_FAR);
    EXPECT_EQ(camera->getCullingMode() & osg::CullSettings::VIEW_FRUSTUM_CULLING,
              osg::CullSettings::VIEW_FRUSTUM_CULLING);
    EXPECT_DOUBLE_EQ(options.nearPlane, 2.0);
    EXPECT_DOUBLE_EQ(options.farPlane, 500.0);
    EXPECT_EQ(solid->getCullCallback(), nullptr);
    EXPECT_EQ(options.wireframeGroup->getCullCallback(), nullptr);
}
