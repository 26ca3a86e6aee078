// DOF coordinate-system gadgets: their frame and placement, and the preview's
// operations through the selection's hooks.

#include <support/TestHooks.h>
#include "DisplayTestSupport.h"

#include <display/DisplayHooks.h>
#include <display/DofGadgets.h>

#include <fltapi/LodSwitchDofRecords.h>

#include <gtest/gtest.h>

using namespace displaytest;

namespace {

void expectNear(const osg::Vec3d& actual, const osg::Vec3d& expected)
{
    EXPECT_LT((actual - expected).length(), 1e-9) << actual.x() << " " << actual.y() << " " << actual.z();
}

osg::Vec3d row(const osg::Matrixd& m, int r) { return osg::Vec3d(m(r, 0), m(r, 1), m(r, 2)); }

/// A document whose synchroniser the model knows, counting its redraws.
class PreviewModel : public TestModel
{
public:
    using TestModel::TestModel;
    Sync* getSync() const override { return sync; }
    void redrawViewports() override { ++redraws; }
    Sync* sync = nullptr;
    int redraws = 0;
};

/// The selection and the current document as the application gives them.
class Selecting : public zelktest::TestDofPreviewHooks, public zelktest::TestDisplayHooks
{
public:
    explicit Selecting(Sync* s) : sync(s)
    {
        DofPreview::installHooks(this);
        installDisplayHooks(this);
    }
    ~Selecting() override
    {
        zelktest::installTestDofPreviewHooks();
        zelktest::installTestDisplayHooks();
    }
    std::vector<fltapi::DofRecord*> selectedDofs(const DofSelection* s) const override
    {
        return s == selection() ? selected : std::vector<fltapi::DofRecord*>();
    }
    const DofSelection* dofSelection(ModelBase*) const override { return selection(); }
    void endPreview(ModelBase*) override { ++previewsEnded; }
    Sync* currentSync() const override { return sync; }
    // Selections are only keys here.
    static const DofSelection* selection() { return reinterpret_cast<const DofSelection*>(0x10); }

    Sync* sync;
    std::vector<fltapi::DofRecord*> selected;
    int previewsEnded = 0;
};

struct DofScene
{
    DofScene() : model(db.file.get()), root(new osg::Group)
    {
        for (int k = 0; k < 2; ++k)
        {
            dofs[k] = db.add<fltapi::DofRecord>(db.header, 14);
            dofs[k]->setOrigin({10, 0, 0});
            dofs[k]->setPointOnXAxis({10, 1, 0});
            dofs[k]->setPointInXYPlane({9, 0, 0});
            dofs[k]->setCurrentX(2);
            dofs[k]->setShowCoordinateSystem(true);
            dofs[k]->setUseCurrentTranslation(false);
            dofs[k]->setUseCurrentRotation(false);
        }
        model.sync = &sync;
        sync.setModel(&model);
        sync.setRootNode(root.get());
        sync.setRootRecord(db.file->getHeader());
        sync.updateRecord(db.file->getHeader(), true, true);
    }
    ~DofScene() { sync.setRootNode(nullptr); }
    osg::MatrixTransform* gadget(int k) { return sync.getDofGadgets().transforms.at(dofs[k]).get(); }

    Builder db;
    fltapi::DofRecord* dofs[2];
    PreviewModel model;
    Sync sync;
    osg::ref_ptr<osg::Group> root;
};

} // namespace

TEST(DofGadgets, FramesFromThreePoints)
{
    const osg::Matrixd turned = DofPreview::frameFromPoints({10, 0, 0}, {10, 1, 0}, {9, 0, 0});
    expectNear(row(turned, 0), {0, 1, 0});
    expectNear(row(turned, 1), {-1, 0, 0});
    expectNear(row(turned, 2), {0, 0, 1});
    expectNear(turned.getTrans(), {10, 0, 0});
    // Coinciding points: the axes of the world at the origin.
    const osg::Matrixd flat = DofPreview::frameFromPoints({3, 4, 5}, {3, 4, 5}, {3, 4, 5});
    expectNear(row(flat, 0), {1, 0, 0});
    expectNear(row(flat, 2), {0, 0, 1});
    expectNear(flat.getTrans(), {3, 4, 5});
}

TEST(DofGadgets, PlacementFollowsTheFlagsOfTheDof)
{
    DofScene scene;
    osg::MatrixTransform* gadget = scene.gadget(0);
    ASSERT_EQ(gadget->getNumParents(), 1u);
    EXPECT_EQ(gadget->getParent(0), scene.root.get());
    EXPECT_EQ(gadget->getNodeMask(), 0xFFFFFFFFu);
    expectNear(gadget->getMatrix().getTrans(), {10, 0, 0});

    fltapi::DofRecord* dof = scene.dofs[0];
    dof->setUseCurrentTranslation(true);
    dof->setShowCoordinateSystem(false);
    DofPreview::updateDofTransforms(&scene.sync.getDofGadgets());
    // Current x = 2 along the frame's x axis, (0, 1, 0).
    expectNear(gadget->getMatrix().getTrans(), {10, 2, 0});
    EXPECT_EQ(gadget->getNodeMask(), 0u);

    // A current yaw of 90 degrees turns the axes about the local z axis.
    dof->setUseCurrentRotation(true);
    dof->setCurrentYaw(90);
    DofPreview::updateDofTransform(&scene.sync.getDofGadgets(), dof);
    expectNear(row(gadget->getMatrix(), 0), {-1, 0, 0});
    expectNear(gadget->getMatrix().getTrans(), {10, 2, 0});
}

TEST(DofGadgets, PickedPointsMoveOnlyTheSelectedGadgets)
{
    DofScene scene;
    Selecting hooks(&scene.sync);
    scene.gadget(1)->setNodeMask(0u);
    const osg::Matrixd before = scene.gadget(0)->getMatrix();

    // No selection: nothing moves.
    DofPreview::getDofLocalPoints(&scene.sync.getDofGadgets(), nullptr, {0, 0, 0}, {0, 0, 1}, {1, 0, 0});
    EXPECT_EQ(scene.gadget(1)->getMatrix(), before);

    hooks.selected = {scene.dofs[1]};
    const int redraws = scene.model.redraws;
    DofPreview::getDofLocalPoints(&scene.sync.getDofGadgets(), Selecting::selection(), {0, 0, 0}, {0, 0, 1},
                                  {1, 0, 0});
    expectNear(row(scene.gadget(1)->getMatrix(), 0), {0, 0, 1});
    expectNear(scene.gadget(1)->getMatrix().getTrans(), {0, 0, 0});
    EXPECT_EQ(scene.gadget(1)->getNodeMask(), 0u);
    EXPECT_EQ(scene.gadget(0)->getMatrix(), before);
    EXPECT_EQ(scene.model.redraws, redraws + 1);
}

TEST(DofGadgets, RestoringAPreview)
{
    DofScene scene;
    Selecting hooks(&scene.sync);
    DofPreview::RestoreData data;
    data.model = &scene.model;
    data.matrix = osg::Matrixd::translate(7, 8, 9);

    // Two DOFs: the highlight comes back, no matrix is restored.
    hooks.selected = {scene.dofs[0], scene.dofs[1]};
    DofPreview::restoreCallback(nullptr, &data);
    EXPECT_EQ(hooks.previewsEnded, 1);
    for (fltapi::DofRecord* dof : scene.dofs) EXPECT_NE(scene.sync.getDofNode(dof)->getMatrix(), data.matrix);

    hooks.selected = {scene.dofs[1]};
    DofPreview::restoreCallback(nullptr, &data);
    EXPECT_EQ(hooks.previewsEnded, 2);
    EXPECT_EQ(scene.sync.getDofNode(scene.dofs[1])->getMatrix(), data.matrix);
    EXPECT_NE(scene.sync.getDofNode(scene.dofs[0])->getMatrix(), data.matrix);

    // Without data or a document: nothing.
    DofPreview::restoreCallback(nullptr, nullptr);
    DofPreview::RestoreData empty;
    DofPreview::restoreCallback(nullptr, &empty);
    EXPECT_EQ(hooks.previewsEnded, 2);
}

TEST(DofGadgets, RemovingADofRemovesItsGadget)
{
    DofScene scene;
    osg::ref_ptr<osg::MatrixTransform> gadget = scene.gadget(0);
    scene.sync.remove(scene.dofs[0]);
    EXPECT_EQ(gadget->getNumParents(), 0u);
    EXPECT_EQ(scene.sync.getDofGadgets().transforms.count(scene.dofs[0]), 0u);
    EXPECT_EQ(scene.sync.getDofNode(scene.dofs[0]), nullptr);
    EXPECT_EQ(scene.sync.getDofGadgets().transforms.count(scene.dofs[1]), 1u);
}
