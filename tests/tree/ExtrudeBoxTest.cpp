// An extrusion of a hierarchy node's polygons takes the selection's new box from the box
// before it joined with the lifted polygons, walls and floors, instead of measuring every
// polygon below the node again: the pivot and the box a transform's reach check takes
// must be exactly those of a fresh measurement, bit for bit, wherever that way is taken
// and wherever it is not.
#include "ClipboardTestSupport.h"

#include <tools/ExtrudeTool.h>

#include <app/ScriptSession.h>

#include <framework/CommandHistory.h>

#include <fltapi/PrimaryRecords.h>

#include <cstdio>

using namespace treetest;

namespace {

class ExtrudeBoxTest : public TreeTest
{
protected:
    struct Layout
    {
        bool sharedCorners = false;
        bool translatedObject = false;
        bool dof = false;
    };
    /// g over o1 (f1 to f3) and o2 (f4, f5), h over o3 (f6); with `sharedCorners` f6 and
    /// f2's subface s2 share corners of f1 and f2, with `translatedObject` o2 has a Matrix
    /// record, with `dof` g holds a DOF over o4 (f7).
    Model* build(const Layout& layout)
    {
        Scene a;
        fltapi::PrimNodeRecord* g = a.group(a.header, "g");
        fltapi::PrimNodeRecord* o1 = a.object(g, "o1");
        a.face(o1, "f1", 0.0);
        fltapi::FaceRecord* f2 = a.face(o1, "f2", 1.5);
        a.face(o1, "f3", -3.25);
        fltapi::PrimNodeRecord* o2 = a.object(g, "o2");
        a.face(o2, "f4", 4.0);
        a.face(o2, "f5", 6.5);
        if (layout.translatedObject) a.builder.translate(o2, osg::Vec3d(0.5, -2.0, 3.0));
        a.face(a.object(a.group(a.header, "h"), "o3"), "f6", 10.0);
        if (layout.sharedCorners)
            a.builder.face(f2, {{1.6, 0.1, 0.0}, {2.4, 0.1, 0.0}, {2.4, 0.9, 0.0}})->setName("s2", true);
        if (layout.dof)
        {
            fltapi::PrimNodeRecord* dof = a.builder.node(g, 14);
            dof->setName("d", true);
            a.face(a.object(dof, "o4"), "f7", -8.0);
        }
        Model* model = open(*a.builder.file, "a.flt");
        if (model && layout.sharedCorners)
        {
            auto* f1 = static_cast<fltapi::FaceRecord*>(find(model, "f1"));
            auto* s2 = static_cast<fltapi::FaceRecord*>(find(model, "s2"));
            auto* f6 = static_cast<fltapi::FaceRecord*>(find(model, "f6"));
            EXPECT_TRUE(static_cast<fltapi::FaceRecord*>(find(model, "f2"))->getVertexList()->setVertex(
                0, s2->getVertex(0)));
            EXPECT_TRUE(f6->getVertexList()->setVertex(0, f1->getVertex(1)));
        }
        return model;
    }
    /// The pivot and the held reach box, every bit of them.
    static std::string boxState(const SelectionSet& set)
    {
        osg::Vec3d low, high;
        bool valid = false;
        const bool held = set.heldReachBox(low, high, valid);
        std::string out = set.isPivotValid() ? "pivot" : "no pivot";
        char text[64];
        auto put = [&](const osg::Vec3d& v) {
            for (int k = 0; k < 3; ++k)
            {
                std::snprintf(text, sizeof text, " %a", v[k]);
                out += text;
            }
        };
        put(set.getPivot());
        if (held)
        {
            out += valid ? " held" : " held empty";
            put(low);
            put(high);
        }
        return out;
    }
};

} // namespace

TEST_F(ExtrudeBoxTest, TheBoxAfterAnExtrusionIsTheBoxMeasuredAgain)
{
    enum Way
    {
        HEIGHT,
        TO_POINT,
        SHARED_VECTOR,
        /// The tops of the walls made level with the polygons and moved after them.
        SHARED_NORMAL
    };
    struct Case
    {
        const char* what;
        Layout layout;
        std::vector<std::string> selected;
        Way way;
        float height;
        bool keepFloor;
        /// Whether the box before can be joined with what the extrusion changed.
        bool follows;
    };
    const Case cases[] = {
        {"a group", {}, {"g"}, HEIGHT, 2.0f, false, true},
        {"an object, floors kept, inside out", {}, {"o1"}, HEIGHT, -1.5f, true, true},
        {"corners shared with a subface and a face outside", {true, false, false}, {"g"}, HEIGHT, 0.75f, true, true},
        {"each polygon to a point", {true, false, false}, {"g"}, TO_POINT, 0.0f, true, true},
        {"by the vector from the pivot to a point", {}, {"g"}, SHARED_VECTOR, 0.0f, false, true},
        {"the walls' tops moved after them", {true, false, false}, {"g"}, SHARED_NORMAL, 1.25f, false, true},
        {"an object below with a Matrix record", {false, true, false}, {"g"}, HEIGHT, 2.0f, false, false},
        {"a DOF below", {false, false, true}, {"g"}, HEIGHT, 2.0f, false, false},
        {"a group and a face elsewhere", {}, {"g", "f6"}, HEIGHT, 2.0f, false, false},
    };
    for (const Case& c : cases)
        for (bool quiet : {false, true})
        {
            const std::string what = std::string(c.what) + (quiet ? ", without a display" : "");
            Model* model = build(c.layout);
            ASSERT_NE(model, nullptr) << what;
            gui->setCurrentModel(model);
            std::vector<fltapi::Record*> records;
            for (const std::string& name : c.selected) records.push_back(find(model, name));
            select(model, records);
            SelectionSet& set = *model->getSelectionSet();
            if (quiet) gui->getScriptSession().begin(true);
            EXPECT_EQ(set.growableBox().valid, c.follows) << what;
            CommandHistory& history = model->getCommandHistory();
            for (int round = 0; round < 2; ++round)
            {
                if (round == 0)
                {
                    ExtrudeOperation extrusion;
                    ExtrudeParameters& p = extrusion.parameters;
                    p.keepFloor = c.keepFloor;
                    p.height = c.height;
                    p.hasHeight = c.way == HEIGHT || c.way == SHARED_NORMAL;
                    p.hasPoint = c.way == TO_POINT || c.way == SHARED_VECTOR;
                    p.point = osg::Vec3d(-1.0, 7.0, 2.5);
                    p.polygonNormal = !p.hasPoint;
                    p.free = p.hasPoint;
                    p.sharedAxis = c.way == SHARED_VECTOR || c.way == SHARED_NORMAL;
                    ASSERT_TRUE(extrusion.run(*model, true)) << what;
                }
                else
                    history.redo();
                const std::string followed = boxState(set);
                set.updatePivot();
                EXPECT_EQ(followed, boxState(set)) << what << " round " << round;
                EXPECT_TRUE(set.isPivotValid()) << what;
                history.undo();
            }
            if (quiet) gui->getScriptSession().end();
        }
}
