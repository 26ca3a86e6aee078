// -*- c++ -*-
// A model window for the viewport tests: a group of panes that is the viewports'
// document, a tool that keeps what the viewports hand it, and selection hooks
// that keep what line picks found.
#ifndef ZELK_TESTS_VIEWPORT_VIEWPORTTESTSUPPORT
#define ZELK_TESTS_VIEWPORT_VIEWPORTTESTSUPPORT 1

#include <gtest/gtest.h>

#include <viewport/Viewport.h>
#include <viewport/ViewportHooks.h>

#include <framework/CommandHistory.h>
#include <framework/CurrentEntriesBase.h>
#include <framework/FrameworkHooks.h>
#include <framework/ModelBase.h>
#include <framework/Tool.h>

#include <support/TestHooks.h>

#include <FL/Fl_Group.H>

#include <osg/io_utils>

#include <cstring>

#include <memory>
#include <vector>

/// The opaque selection of these tests: what a line pick found.
class Selection
{
public:
    PickHits hits;
};

namespace viewporttest {

/// The item of that label in a viewport's menu copy, or null.
inline const Fl_Menu_Item* menuItem(Viewport& viewport, const char* label)
{
    for (int i = 0; i < Viewport::MENU_SIZE; ++i)
        if (viewport.getMenu()[i].text && std::strcmp(viewport.getMenu()[i].text, label) == 0)
            return &viewport.getMenu()[i];
    return nullptr;
}

/// The document whose panes the viewports are; counts redraws of all its viewports.
class TestModel : public Fl_Group, public zelktest::TestDocument
{
public:
    TestModel(int x, int y, int w, int h) : Fl_Group(x, y, w, h)
    {
        end();
        history.setOwner(this);
    }
    ~TestModel() override { history.clear(); }
    CommandHistory& getCommandHistory() override { return history; }
    Tool* getTool() const override { return nullptr; }
    CurrentEntriesBase& getCurrentEntries() override { return entries; }
    void redrawViewports() override
    {
        ++redraws;
        for (int i = 0; i < children(); ++i) child(i)->redraw();
    }

    CommandHistory history;
    zelktest::TestCurrentEntries entries;
    int redraws = 0;
};

/// Keeps the points, drags and window points the viewports hand to the current tool.
class TestTool : public Tool
{
public:
    void pickPoint(const osg::Vec3d& point) override { picked.push_back(point); }
    void dragPoint(const osg::Vec3d& delta) override { dragged.push_back(delta); }
    void beginDrag2D(const osg::Vec2d& window) override { windowPoints.push_back(window); }
    void drag2D(const osg::Vec2d& delta) override { windowDrags.push_back(delta); }
    void apply() override {}
    void redrawViewports() override {}

    std::vector<osg::Vec3d> picked;
    std::vector<osg::Vec3d> dragged;
    std::vector<osg::Vec2d> windowPoints;
    std::vector<osg::Vec2d> windowDrags;
};

/// Line picks become selections that keep their hits; the last made is remembered.
class TestSelectionHooks : public zelktest::TestViewportSelectionHooks
{
public:
    TestSelectionHooks() { installViewportSelectionHooks(this); }
    ~TestSelectionHooks() override { zelktest::installTestViewportSelectionHooks(); }
    Selection* makeSelection(const PickHits& hits, Sync*) override
    {
        auto* selection = new Selection;
        selection->hits = hits;
        last = hits;
        return selection;
    }
    void destroy(Selection* selection) override { delete selection; }
    size_t size(const Selection* selection) const override
    {
        return selection->hits.nodes.size() + selection->hits.polygons.size();
    }
    bool boundingSphere(const Selection* selection, double& radius, osg::Vec3d& centre) const override
    {
        radius = 0.0;
        centre = selection->hits.point;
        return true;
    }
    bool isEmpty(const SelectionSet*) const override { return true; }

    PickHits last;
};

/// The recording state and the current document of the framework.
class RecordingHooks : public zelktest::TestFrameworkHooks
{
public:
    RecordingHooks() { zelk::installFrameworkHooks(this); }
    ~RecordingHooks() override { zelktest::installTestFrameworkHooks(); }
    bool isRecording() const override { return recording; }
    ModelBase* currentDocument() const override { return document; }
    int scriptLineCount() const override { return static_cast<int>(lines.size()); }
    void appendScriptComment(const std::string& text) override { lines.push_back(text); }
    void appendScriptLine(const std::string& text) override { lines.push_back(text); }
    void truncateScript(int count) override
    {
        if (count < static_cast<int>(lines.size())) lines.resize(count);
    }

    bool recording = false;
    ModelBase* document = nullptr;
    std::vector<std::string> lines;
};

} // namespace viewporttest

#endif
