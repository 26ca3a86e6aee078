// An extrusion shows its walls and floors by adding them to their nodes' face
// geometries and writing the lifted polygons where they went, and its undo takes
// them out again and writes the polygons back: each step must leave the display a
// fresh build of the records shows, and the undo the display of before.
#include "ClipboardTestSupport.h"

#include <tools/ExtrudeTool.h>

#include <display/SyncParts.h>

#include <framework/CommandHistory.h>

#include <fltapi/PrimaryRecords.h>

using namespace treetest;

namespace {

class ExtrudeDisplayTest : public TreeTest
{
protected:
    /// g over: o1 (f1 to f6, two materials: two geometries), o2 (f7 to f9), o3 (f10
    /// with the subface s10).
    void SetUp() override
    {
        TreeTest::SetUp();
        Scene a;
        a.builder.material(0, osg::Vec3f(1, 0, 0));
        a.builder.material(1, osg::Vec3f(0, 0, 1));
        fltapi::PrimNodeRecord* g = a.group(a.header, "g");
        fltapi::PrimNodeRecord* o1 = a.object(g, "o1");
        for (int k = 0; k < 6; ++k) a.face(o1, "f" + std::to_string(k + 1), k)->setMaterialIndex(k % 2);
        fltapi::PrimNodeRecord* o2 = a.object(g, "o2");
        for (int k = 6; k < 9; ++k) a.face(o2, "f" + std::to_string(k + 1), k);
        fltapi::FaceRecord* f10 = a.face(a.object(g, "o3"), "f10", 10);
        a.builder.face(f10, {{10, 0, 0.01}, {10.5, 0, 0.01}, {10.5, 0.5, 0.01}})->setName("s10", true);
        model = open(*a.builder.file, "a.flt");
        ASSERT_NE(model, nullptr);
        gui->setCurrentModel(model);
    }
    static std::string counted(Sync& sync, const osg::Node& root)
    {
        return displaytest::dumpGraph(root) + "\nassociations " + std::to_string(sync.maps().getNumAssociations()) +
               " vertices " + std::to_string(sync.maps().getNumVertexAssociations()) + " edges " +
               std::to_string(sync.maps().getNumEdgeAssociations());
    }
    /// The display graph with the synchroniser's pairs.
    std::string shown() { return counted(*model->getSync(), *model->getModelNode()); }
    /// The same of a display built afresh from the records as they are.
    std::string fresh()
    {
        displaytest::Document built(model->getFltFile());
        built.build();
        return counted(built.sync, *built.root);
    }
    /// The first drawable of the face geode of the node named `name`.
    osg::Drawable* firstGeometryOf(const std::string& name)
    {
        osg::Node* node = model->getSync()->getNode(find(model, name));
        auto* data = dynamic_cast<FaceGeodeParentUserData*>(node ? node->getUserData() : nullptr);
        return data && data->geode->getNumDrawables() > 0 ? data->geode->getDrawable(0) : nullptr;
    }
    void extrude(const std::vector<std::string>& names, float height, bool keepFloor)
    {
        std::vector<fltapi::Record*> records;
        for (const std::string& name : names) records.push_back(find(model, name));
        select(model, records);
        ExtrudeOperation extrusion;
        extrusion.parameters.height = height;
        extrusion.parameters.hasHeight = true;
        extrusion.parameters.keepFloor = keepFloor;
        ASSERT_TRUE(extrusion.run(*model, true));
    }

    Model* model = nullptr;
};

} // namespace

TEST_F(ExtrudeDisplayTest, ExtrusionUndoAndRedoShowWhatAFreshBuildShows)
{
    struct Case
    {
        std::vector<std::string> faces;
        float height;
        bool keepFloor;
        /// The faces' geometries stay (shown in place), else the parents are built again.
        bool inPlace;
        const char* what;
    };
    // Past the few records that are shown one by one; a prism turned inside out takes
    // the parents' rebuild.
    const Case cases[] = {
        {{"f1", "f2", "f3", "f4", "f5", "f6", "f8"}, 2.0f, false, true, "walls"},
        {{"f1", "f3", "f5", "f7", "f8", "f9"}, 1.5f, true, true, "walls and floors"},
        {{"f2", "f4", "f6", "f7", "f8", "f10"}, 1.0f, false, true, "a face with a subface"},
        {{"f1", "f2", "f3", "f4", "f5", "f6"}, -1.0f, true, false, "inside out"},
    };
    CommandHistory& history = model->getCommandHistory();
    for (const Case& c : cases)
    {
        const std::string before = shown();
        ASSERT_EQ(before, fresh()) << c.what;
        const osg::ref_ptr<osg::Drawable> geometry = firstGeometryOf("o1");
        ASSERT_TRUE(geometry.valid());
        extrude(c.faces, c.height, c.keepFloor);
        const std::string extruded = shown();
        EXPECT_NE(extruded, before) << c.what;
        EXPECT_EQ(extruded, fresh()) << c.what;
        EXPECT_EQ(firstGeometryOf("o1") == geometry.get(), c.inPlace) << c.what;
        for (int round = 0; round < 2; ++round)
        {
            history.undo();
            EXPECT_EQ(shown(), before) << c.what << " undo " << round;
            EXPECT_EQ(shown(), fresh()) << c.what << " undo " << round;
            if (c.inPlace) EXPECT_EQ(firstGeometryOf("o1"), geometry.get()) << c.what << " undo " << round;
            history.redo();
            EXPECT_EQ(shown(), extruded) << c.what << " redo " << round;
            EXPECT_EQ(shown(), fresh()) << c.what << " redo " << round;
            if (c.inPlace) EXPECT_EQ(firstGeometryOf("o1"), geometry.get()) << c.what << " redo " << round;
        }
        history.undo();
        ASSERT_EQ(shown(), before) << c.what;
    }
}
