// -*- c++ -*-
// A document for the selection tests: a hand-built database with its display, its
// command history and its selection set; and hooks that catch warnings and let a
// test switch the recording of implicit selections on.
#ifndef ZELK_TESTS_SELECTION_SELECTIONTESTSUPPORT
#define ZELK_TESTS_SELECTION_SELECTIONTESTSUPPORT 1

#include <support/TestHooks.h>
#include "../display/DisplayTestSupport.h"

#include <selection/FaceSelection.h>
#include <selection/NodeSelections.h>
#include <selection/SelectionHooks.h>
#include <selection/SelectionSet.h>
#include <selection/VertexSelection.h>

#include <framework/CommandHistory.h>
#include <framework/CurrentEntriesBase.h>
#include <framework/FrameworkHooks.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <tuple>
#include <memory>
#include <string>
#include <vector>

namespace seltest {

class SelectionModel : public zelktest::TestDocument
{
public:
    explicit SelectionModel(fltapi::FltFile* db) : file(db), root(new osg::Group), selection(this)
    {
        history.setOwner(this);
        sync.setModel(this);
    }
    ~SelectionModel() override
    {
        history.clear();
        selection.clear(false, false);
        sync.setRootNode(nullptr);
    }
    CommandHistory& getCommandHistory() override { return history; }
    Tool* getTool() const override { return tool; }
    CurrentEntriesBase& getCurrentEntries() override { return entries; }
    Sync* getSync() const override { return const_cast<Sync*>(&sync); }
    SelectionSet* getSelectionSet() const override { return const_cast<SelectionSet*>(&selection); }
    fltapi::FltFile* getFltFile() const override { return file.get(); }
    void build()
    {
        sync.setRootNode(root.get());
        sync.setRootRecord(file->getHeader());
        sync.updateRecord(file->getHeader(), true, true);
        selection.attachHighlightGroup(root.get());
    }

    osg::ref_ptr<fltapi::FltFile> file;
    CommandHistory history;
    zelktest::TestCurrentEntries entries;
    Sync sync;
    osg::ref_ptr<osg::Group> root;
    SelectionSet selection;
    Tool* tool = nullptr;
};

/// Catches warnings; records implicit selections when asked.
class CatchingHooks : public zelktest::TestFrameworkHooks, public zelktest::TestSelectionHooks
{
public:
    CatchingHooks()
    {
        zelk::installFrameworkHooks(this);
        installSelectionHooks(this);
    }
    ~CatchingHooks() override
    {
        zelktest::installTestSelectionHooks();
        zelktest::installTestFrameworkHooks();
    }
    void warning(const std::string& text, bool, int) override { warnings.push_back(text); }
    bool isRecordingImplicitSelections() const override { return implicit; }

    std::vector<std::string> warnings;
    bool implicit = false;
};

/// header > g1 > g2 > o1 > f1 (quad with triangle subface s1), f2, f3, f4 (unit
/// squares along x); `more` adds records before the display is built.
struct Tree
{
    explicit Tree(const std::function<void(Tree&)>& more = nullptr)
    {
        g1 = static_cast<fltapi::GroupRecord*>(b.node(b.header, 2));
        g2 = static_cast<fltapi::GroupRecord*>(b.node(g1, 2));
        o1 = static_cast<fltapi::ObjectRecord*>(b.node(g2, 4));
        for (int i = 0; i < 4; ++i)
        {
            const double x = 3.0 * i;
            f[i] = b.face(o1, {{x, 0, 0}, {x + 1, 0, 0}, {x + 1, 1, 0}, {x, 1, 0}});
            f[i]->setName("f" + std::to_string(i + 1), true);
        }
        s1 = b.face(f[0], {{0.2, 0.2, 0}, {0.8, 0.2, 0}, {0.5, 0.8, 0}});
        s1->setName("s1", true);
        g1->setName("g1", true);
        g2->setName("g2", true);
        o1->setName("o1", true);
        if (more) more(*this);
        model = std::make_unique<SelectionModel>(b.file.get());
        model->build();
    }
    Sync* sync() { return &model->sync; }
    SelectionSet& set() { return model->selection; }

    Selection* faces(std::vector<fltapi::FaceRecord*> records)
    {
        return new FaceSelection(sync(), FaceSelection::Records(records.begin(), records.end()));
    }
    Selection* node(fltapi::Record* record) { return createSelectionForRecord(record, nullptr, sync()); }
    Selection* groups(std::vector<fltapi::GroupRecord*> records)
    {
        return new GroupSelection(sync(), GroupSelection::Records(records.begin(), records.end()));
    }
    static FltVertex* corner(fltapi::FaceRecord* face, int i)
    {
        osg::ref_ptr<FltVertex> v = makeFltVertex(face ? face->getVertexList() : nullptr, i);
        return v.release();
    }
    Selection* vertex(fltapi::FaceRecord* face, int i)
    {
        FltVertexSet vertices;
        vertices.insert(corner(face, i));
        return new VertexSelection(sync(), vertices);
    }
    Selection* edge(fltapi::FaceRecord* face, int i)
    {
        FltEdgeSet edges;
        edges.insert(new FltEdge(corner(face, i), corner(face, (i + 1) % face->getNumVertices())));
        return new EdgeSelection(sync(), edges);
    }
    /// Makes `record` the whole selection, unrecorded.
    void selectOnly(fltapi::Record* record)
    {
        std::unique_ptr<Selection> s(node(record));
        set().setSelection(s.get(), false);
    }
    size_t commands() const { return model->history.getUndoList().size(); }
    std::string lastScript() const { return model->history.getUndoList().back()->getScriptText(); }
    /// The number of selected items of one mode.
    int count(int mode) const
    {
        Selection* s = model->selection.getSelectionForMode(mode);
        return s ? s->getNumPrimitives() : 0;
    }

    displaytest::Builder b;
    fltapi::GroupRecord* g1;
    fltapi::GroupRecord* g2;
    fltapi::ObjectRecord* o1;
    fltapi::FaceRecord* f[4];
    fltapi::FaceRecord* s1;
    std::unique_ptr<SelectionModel> model;
};

/// One polygon a face highlight draws, with the arrays it is drawn from there.
struct DrawnPolygon
{
    const ZelkPolygon* polygon;
    const osg::Array* vertices;
    const osg::Array* normals;
    const osg::Array* coordinates;
    auto key() const { return std::make_tuple(polygon, vertices, normals, coordinates); }
    bool operator==(const DrawnPolygon& other) const { return key() == other.key(); }
    bool operator<(const DrawnPolygon& other) const { return key() < other.key(); }
};

/// What the highlight of a face selection draws: the polygons not hidden in place in
/// each of its two passes, sorted, and the highlight geometries (held, so that a new
/// one never takes the address of one let go).
struct HighlightPicture
{
    explicit HighlightPicture(Selection& selection)
    {
        selection.getNode();
        first = walk(selection.getFirstGroup());
        second = walk(selection.getSecondGroup());
    }
    std::vector<DrawnPolygon> first, second;
    std::vector<osg::ref_ptr<const osg::Geometry>> geometries;

private:
    std::vector<DrawnPolygon> walk(osg::Group* group)
    {
        struct Walk : osg::NodeVisitor
        {
            Walk() : osg::NodeVisitor(TRAVERSE_ALL_CHILDREN) {}
            void apply(osg::Geode& geode) override
            {
                for (unsigned i = 0; i < geode.getNumDrawables(); ++i)
                {
                    const osg::Geometry* geometry = geode.getDrawable(i)->asGeometry();
                    const ZelkPolygonList* list = geometry ? ZelkPolygonList::of(geometry) : nullptr;
                    if (!list) continue;
                    geometries.push_back(geometry);
                    for (const auto& polygon : list->polygons())
                        if (!polygon->isHidden())
                            drawn.push_back({polygon.get(), geometry->getVertexArray(), geometry->getNormalArray(),
                                             geometry->getTexCoordArray(0)});
                }
            }
            std::vector<DrawnPolygon> drawn;
            std::vector<osg::ref_ptr<const osg::Geometry>> geometries;
        } visitor;
        if (group) group->accept(visitor);
        geometries.insert(geometries.end(), visitor.geometries.begin(), visitor.geometries.end());
        std::sort(visitor.drawn.begin(), visitor.drawn.end());
        return visitor.drawn;
    }
};

/// Each item and display vertex of the two, in order.
inline void expectSameItems(const VertexSelection& a, const VertexSelection& b)
{
    ASSERT_EQ(a.getNumPrimitives(), b.getNumPrimitives());
    ASSERT_EQ(a.getVertices().size(), b.getVertices().size());
    for (size_t i = 0; i < a.getVertices().size(); ++i)
    {
        EXPECT_EQ(a.getVertices()[i].getRecord(), b.getVertices()[i].getRecord()) << i;
        EXPECT_EQ(a.getVertices()[i].getIndex(), b.getVertices()[i].getIndex()) << i;
    }
    ASSERT_EQ(a.getDisplayVertices().size(), b.getDisplayVertices().size());
    for (size_t i = 0; i < a.getDisplayVertices().size(); ++i)
    {
        const DisplayVertex& x = a.getDisplayVertices()[i];
        const DisplayVertex& y = b.getDisplayVertices()[i];
        EXPECT_TRUE(x.getPolygon() == y.getPolygon() && x.getLightPointNode() == y.getLightPointNode() &&
                    x.getIndex() == y.getIndex())
            << i;
    }
}

} // namespace seltest

#endif
