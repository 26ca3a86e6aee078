// -*- c++ -*-
// A hierarchy pane over the selection tests' tree: header > g1 > g2 > o1 > f1 (with
// subface s1), f2, f3, f4, each face a quad.
#ifndef ZELK_TESTS_TREE_TREETESTSUPPORT
#define ZELK_TESTS_TREE_TREETESTSUPPORT 1

// GoogleTest first: the X11 headers behind FLTK define macros that clash with it.
#include <gtest/gtest.h>

#include "../selection/SelectionTestSupport.h"

#include <tree/TreeView.h>

namespace treetest {

struct Pane
{
    explicit Pane(const std::function<void(seltest::Tree&)>& more = nullptr, int w = 800, int h = 300)
        : tree(more), view(0, 0, w, h)
    {
        view.setModel(tree.model.get());
        view.setFile(tree.b.file.get());
        view.setSync(tree.sync());
        view.setSelectionSet(&tree.set());
        layout();
    }
    ~Pane() { view.setSelectionSet(nullptr); }
    void layout() { rows().layout(tree.b.file.get()); }
    AddTreeButtonVisitor& rows() { return view.getRowBuilder(); }
    /// The key of the node row of `record` (the first one when it shows more than once).
    AddTreeButtonVisitor::RowKey key(const fltapi::Record* record)
    {
        const auto& entries = rows().entries();
        for (size_t i = 0; i < entries.size(); ++i)
            if (entries[i].record == record && !entries[i].isRun()) return {static_cast<int>(i), -1};
        return {};
    }
    const AddTreeButtonVisitor::Entry& entry(const fltapi::Record* record)
    {
        return rows().entries()[static_cast<size_t>(key(record).entry)];
    }

    seltest::Tree tree;
    TreeView view;
};

} // namespace treetest

#endif
