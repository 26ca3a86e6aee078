// The undo of a deletion shows what the display showed before it: the face
// geometries the deletion dropped whole are put back as they were where nothing
// changed the display since, and the parents are built again where something did.
#include "ClipboardTestSupport.h"

#include <tree/DeleteCommand.h>

#include <display/ModUserData.h>
#include <display/SyncParts.h>

#include <selection/FaceSelection.h>
#include <selection/Selection.h>

#include <framework/CommandHistory.h>

#include <fltapi/PrimaryRecords.h>

#include <osg/observer_ptr>

using namespace treetest;

namespace {

class DeleteUndoTest : public TreeTest
{
protected:
    /// g over: o1 (f1 to f4, two materials: two geometries), o2 (f5, f6), o3 (f7
    /// with the subface s7), o4 (f8).
    void SetUp() override
    {
        TreeTest::SetUp();
        Scene a;
        a.builder.material(0, osg::Vec3f(1, 0, 0));
        a.builder.material(1, osg::Vec3f(0, 0, 1));
        fltapi::PrimNodeRecord* g = a.group(a.header, "g");
        fltapi::PrimNodeRecord* o1 = a.object(g, "o1");
        for (int k = 0; k < 4; ++k) a.face(o1, "f" + std::to_string(k + 1), k)->setMaterialIndex(k % 2);
        fltapi::PrimNodeRecord* o2 = a.object(g, "o2");
        a.face(o2, "f5", 5);
        a.face(o2, "f6", 6);
        fltapi::FaceRecord* f7 = a.face(a.object(g, "o3"), "f7", 7);
        a.builder.face(f7, {{7, 0, 0.01}, {7.5, 0, 0.01}, {7.5, 0.5, 0.01}})->setName("s7", true);
        a.face(a.object(g, "o4"), "f8", 8);
        model = open(*a.builder.file, "a.flt");
        ASSERT_NE(model, nullptr);
        gui->setCurrentModel(model);
    }
    /// The display graph with the synchroniser's pairs.
    std::string shown()
    {
        Sync* sync = model->getSync();
        return graph(model) + "\nassociations " + std::to_string(sync->maps().getNumAssociations()) + " vertices " +
               std::to_string(sync->maps().getNumVertexAssociations()) + " edges " +
               std::to_string(sync->maps().getNumEdgeAssociations());
    }
    /// The first drawable of the face geode of the node named `name`.
    osg::Drawable* firstGeometryOf(const std::string& name)
    {
        osg::Node* node = model->getSync()->getNode(find(model, name));
        auto* data = dynamic_cast<FaceGeodeParentUserData*>(node ? node->getUserData() : nullptr);
        return data && data->geode->getNumDrawables() > 0 ? data->geode->getDrawable(0) : nullptr;
    }
    /// What the selection set holds and shows: each member's faces in the order held,
    /// marked or not, the pivot, and the highlight below the set's group, each node
    /// with its kind, name, mask and look, each geometry with the faces its lists draw
    /// and whether it draws from their display arrays.
    std::string selectionState()
    {
        SelectionSet* set = model->getSelectionSet();
        Sync* sync = model->getSync();
        std::ostringstream out;
        for (Selection* member : set->getSelections())
        {
            out << "mode " << member->getMode() << " primitives " << member->getNumPrimitives() << ":";
            if (auto* faces = dynamic_cast<FaceSelection*>(member))
                for (const auto& polygon : faces->getPolygons())
                {
                    fltapi::FaceRecord* face = sync->getFaceRecord(polygon.get());
                    const ModUserData* data = face ? ModUserData::find(face) : nullptr;
                    out << " " << (face ? face->getName() : "?") << (data && data->isSelected() ? "*" : "");
                }
            out << "\n";
        }
        const osg::Vec3d pivot = set->getPivot();
        out << "pivot " << pivot.x() << " " << pivot.y() << " " << pivot.z() << " " << set->isPivotValid() << "\n";
        describeHighlight(*set->getHighlightGroup(), out, 0);
        return out.str();
    }
    void describeHighlight(const osg::Node& node, std::ostringstream& out, int depth)
    {
        out << std::string(2 * depth, ' ') << node.className() << " '" << node.getName() << "' mask "
            << node.getNodeMask() << " " << displaytest::describeState(node.getStateSet()) << "\n";
        if (const osg::Geode* geode = node.asGeode())
            for (unsigned i = 0; i < geode->getNumDrawables(); ++i)
            {
                const osg::Geometry* geometry = geode->getDrawable(i)->asGeometry();
                const ZelkPolygonList* list = geometry ? ZelkPolygonList::of(geometry) : nullptr;
                out << std::string(2 * depth + 2, ' ') << "geometry normals " << (geometry && geometry->getNormalArray())
                    << ":";
                for (size_t k = 0; list && k < list->size(); ++k)
                {
                    ZelkPolygon* polygon = list->at(k);
                    fltapi::FaceRecord* face = model->getSync()->getFaceRecord(polygon);
                    const bool own = polygon->getGeometry() && geometry->getVertexArray() ==
                                                                   polygon->getGeometry()->getVertexArray();
                    out << " " << (face ? face->getName() : "?") << (own ? "" : "(other arrays)");
                }
                out << "\n";
            }
        if (const osg::Group* group = node.asGroup())
            for (unsigned i = 0; i < group->getNumChildren(); ++i) describeHighlight(*group->getChild(i), out, depth + 1);
    }
    void deleteNamed(const std::vector<std::string>& names)
    {
        std::vector<fltapi::Record*> records;
        for (const std::string& name : names) records.push_back(find(model, name));
        select(model, records);
        gui->getEditActions().deleteSelection();
    }

    Model* model = nullptr;
};

} // namespace

TEST_F(DeleteUndoTest, GeometriesDroppedWholeComeBackAsTheyWereAndTheRestIsBuiltAgain)
{
    const std::string before = shown();
    const osg::ref_ptr<osg::Drawable> kept = firstGeometryOf("o1");
    const osg::ref_ptr<osg::Drawable> rebuilt = firstGeometryOf("o3");
    ASSERT_TRUE(kept.valid() && rebuilt.valid());
    // Every face of o1 (kept whole), one of o2, and f7 with its subface (more than a
    // range of its geometry: built again).
    deleteNamed({"f1", "f2", "f3", "f4", "f5", "f7"});
    ASSERT_EQ(childNames(find(model, "o1")), "");
    const std::string deleted = shown();
    CommandHistory& history = model->getCommandHistory();
    for (int round = 0; round < 2; ++round)
    {
        history.undo();
        EXPECT_EQ(shown(), before) << round;
        EXPECT_EQ(firstGeometryOf("o1"), kept.get()) << round;
        EXPECT_NE(firstGeometryOf("o3"), rebuilt.get()) << round;
        EXPECT_EQ(childNames(find(model, "o1")), "f1,f2,f3,f4");
        history.redo();
        EXPECT_EQ(shown(), deleted) << round;
    }
}

TEST_F(DeleteUndoTest, AnUpdateOfTheDisplayBetweenDeletionAndUndoBuildsTheParentsAgain)
{
    const std::string before = shown();
    const osg::ref_ptr<osg::Drawable> first = firstGeometryOf("o1");
    deleteNamed({"f1", "f2", "f3", "f4"});
    // Another deletion and its undo change the display in between.
    deleteNamed({"f8"});
    CommandHistory& history = model->getCommandHistory();
    history.undo();
    history.undo();
    EXPECT_EQ(shown(), before);
    EXPECT_NE(firstGeometryOf("o1"), first.get());
    EXPECT_EQ(childNames(find(model, "o1")), "f1,f2,f3,f4");
}

TEST_F(DeleteUndoTest, NamedUnnamedAndLongNamedFacesGiveTheirNamesBackAndTakeThemAgainOnUndo)
{
    // An 8-byte ID, one held by a long ID record alone (its ID field empty), and none
    // at all.
    const std::string longName = "a-face-named-past-its-id-field";
    Scene b;
    fltapi::PrimNodeRecord* o9 = b.object(b.header, "o9");
    b.face(o9, "n1", 0);
    b.face(o9, longName, 1)->setTextField(4, 8, std::string());
    b.builder.face(o9, {{2, 0, 0}, {3, 0, 0}, {3, 1, 0}});
    Model* other = open(*b.builder.file, "b.flt");
    ASSERT_NE(other, nullptr);
    gui->setCurrentModel(other);
    model = other;
    fltapi::FltFile* file = other->getFltFile();
    ASSERT_TRUE(file->isNameRegistryOn());
    const fltapi::PrimNodeRecord* parent = find(other, "o9");
    ASSERT_EQ(parent->getNumPrimaryChildren(), 3u);
    fltapi::Record* unnamed = parent->getPrimaryChild(2);
    ASSERT_EQ(unnamed->getName(), "");
    ASSERT_EQ(parent->getPrimaryChild(1)->getName(), longName);
    const std::string before = childNames(parent);
    std::vector<fltapi::Record*> faces;
    for (unsigned i = 0; i < 3; ++i) faces.push_back(parent->getPrimaryChild(static_cast<int>(i)));
    select(other, faces);
    gui->getEditActions().deleteSelection();
    ASSERT_EQ(childNames(parent), "");
    CommandHistory& history = other->getCommandHistory();
    for (int round = 0; round < 2; ++round)
    {
        EXPECT_EQ(file->countName("n1"), 0u) << round;
        EXPECT_EQ(file->countName(longName), 0u) << round;
        history.undo();
        EXPECT_EQ(childNames(parent), before) << round;
        EXPECT_EQ(unnamed->getName(), "") << round;
        EXPECT_EQ(file->countName("n1"), 1u) << round;
        EXPECT_EQ(file->countName(longName), 1u) << round;
        history.redo();
    }
}

TEST_F(DeleteUndoTest, TheRemovalsHoldsOfTheDeletedRecordsGoWithTheCommandAndDoNotGrowWithRedo)
{
    // The deletion keeps a reference of each removed record beside its entries until
    // the command goes (or its redo removes them again): undo and redo rounds leave
    // each record held as often as after the first deletion, and clearing the history
    // frees the records nothing else holds.
    fltapi::Record* f5 = find(model, "f5");
    const osg::observer_ptr<fltapi::Record> watched(f5);
    const int heldBefore = f5->referenceCount();
    deleteNamed({"f5", "f6"});
    ASSERT_TRUE(watched.valid());
    const int heldDeleted = watched->referenceCount();
    CommandHistory& history = model->getCommandHistory();
    for (int round = 0; round < 3; ++round)
    {
        history.undo();
        EXPECT_EQ(childNames(find(model, "o2")), "f5,f6") << round;
        EXPECT_GE(watched->referenceCount(), heldBefore) << round;
        history.redo();
        EXPECT_EQ(childNames(find(model, "o2")), "") << round;
        EXPECT_EQ(watched->referenceCount(), heldDeleted) << round;
    }
    history.clear();
    EXPECT_FALSE(watched.valid());
}

TEST_F(DeleteUndoTest, TheDeletedFacesSelectionGoesWithTheCommandAndNeverShowsMeanwhile)
{
    // The deletion keeps the faces' selection it took out of the set, to free its
    // highlight with the command: out of the scene and unmarked from the deletion on.
    select(model, {find(model, "f1"), find(model, "f2"), find(model, "f5")});
    SelectionSet* set = model->getSelectionSet();
    Selection* faces = set->getSelection(typeid(FaceSelection));
    ASSERT_NE(faces, nullptr);
    const osg::observer_ptr<osg::Node> taken(faces->getNode());
    ASSERT_GT(taken->getNumParents(), 0u);
    gui->getEditActions().deleteSelection();
    ASSERT_TRUE(taken.valid());
    EXPECT_EQ(taken->getNumParents(), 0u);
    EXPECT_EQ(set->getSelection(typeid(FaceSelection)), nullptr);
    EXPECT_EQ(set->getHighlightGroup()->getNumChildren(), 0u);
    for (const char* name : {"f1", "f2", "f5"})
    {
        const ModUserData* data = ModUserData::find(find(model, name));
        EXPECT_FALSE(data && data->isSelected()) << name;
    }
    CommandHistory& history = model->getCommandHistory();
    history.undo();
    EXPECT_EQ(childNames(find(model, "o1")), "f1,f2,f3,f4");
    EXPECT_EQ(set->getNumPrimitives(), 3u);
    EXPECT_EQ(set->getHighlightGroup()->getNumChildren(), 1u);
    EXPECT_NE(set->getHighlightGroup()->getChild(0), taken.get());
    history.redo();
    EXPECT_EQ(set->getHighlightGroup()->getNumChildren(), 0u);
    EXPECT_TRUE(taken.valid());
    history.clear();
    EXPECT_FALSE(taken.valid());
}

TEST_F(DeleteUndoTest, TheSelectionTakenOutComesBackItselfWhereEveryFaceIsShownAgainAsItWas)
{
    // Every face of o1 and o2: both geometries of o1 and o2's come back whole, and so
    // does the faces' selection with its highlight, as the set held it before.
    select(model, {find(model, "f1"), find(model, "f2"), find(model, "f3"), find(model, "f4"), find(model, "f5"),
                   find(model, "f6")});
    SelectionSet* set = model->getSelectionSet();
    const std::string before = selectionState();
    Selection* member = set->getSelection(typeid(FaceSelection));
    ASSERT_NE(member, nullptr);
    const osg::observer_ptr<osg::Node> highlight(member->getNode());
    gui->getEditActions().deleteSelection();
    ASSERT_EQ(childNames(find(model, "o1")), "");
    CommandHistory& history = model->getCommandHistory();
    history.undo();
    EXPECT_EQ(set->getSelection(typeid(FaceSelection)), member);
    ASSERT_TRUE(highlight.valid());
    EXPECT_EQ(set->getHighlightGroup()->getChild(0), highlight.get());
    EXPECT_EQ(selectionState(), before);
    // The redo lets it go; the next undo makes the selection again as a copy of the
    // state of before, looked up and highlighted anew: the same as the one given back.
    history.redo();
    const std::string redone = selectionState();
    EXPECT_FALSE(highlight.valid());
    history.undo();
    ASSERT_EQ(set->getHighlightGroup()->getNumChildren(), 1u);
    EXPECT_EQ(selectionState(), before);
    EXPECT_EQ(childNames(find(model, "o1")), "f1,f2,f3,f4");
    // And the redo after either leaves the same.
    history.redo();
    EXPECT_EQ(selectionState(), redone);
}
