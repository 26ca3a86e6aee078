// The main window on a (virtual) display: documents opened from a list get their
// tabs and the title, messages come as dialogs, a changed external file brings
// the reload question, and a session recorded in the Script Editor replays in
// script mode.
#include <support/GuiTestSupport.h>

#include <app/Gui.h>
#include <app/MainWindowUi.h>
#include <app/Model.h>
#include <app/NativeFileChooser.h>

#include <framework/base/Util.h>

#include <tree/Clipboard.h>
#include <tree/TreeView.h>

#include <scripting/MacroEditor.h>
#include <palettes/ShaderPalette.h>
#include <palettes/TextureMappingPalette.h>
#include <palettes/TexturePalette.h>

#include <scripting/ScriptEditorWindow.h>
#include <scripting/ScriptHooks.h>
#include <scripting/api/ScriptApi.h>

#include <palettes/ColorPalette.h>

#include <selection/Selection.h>
#include <selection/SelectionSet.h>

#include <viewport/Viewport.h>

#include <fltapi/Attr.h>
#include <fltapi/ExternalReferences.h>
#include <fltapi/FltFile.h>
#include <fltapi/Hooks.h>
#include <fltapi/MorePaletteRecords.h>
#include <fltapi/PaletteRecords.h>
#include <fltapi/PrimaryRecords.h>
#include <fltapi/RecordVisitor.h>
#include <fltapi/TextureRecords.h>
#include <fltapi/TransformRecords.h>

#include <app/ModelPanes.h>

#include <osg/Geode>
#include <osg/observer_ptr>
#include <osg/Geometry>
#include <osgDB/WriteFile>

#include <framework/CommandHistory.h>
#include <framework/Command.h>

#include <framework/Settings.h>

#include <framework/base/Preferences.h>

#include <support/TestSupport.h>

#include "FailingWrites.h"
#include "MainWindowFixture.h"

#include <FL/Fl_Button.H>
#include <FL/Fl_Choice.H>
#include <FL/Fl_File_Chooser.H>
#include <FL/Fl_Double_Window.H>
#include <FL/Fl_Input.H>
#include <FL/Fl_Light_Button.H>
#include <FL/Fl_Menu_Bar.H>
#include <FL/Fl_Menu_Item.H>
#include <FL/Fl_Multiline_Output.H>
#include <FL/Fl_Output.H>
#include <FL/Fl_Tabs.H>

#include <osgDB/ReadFile>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <functional>
#include <cstring>
#include <cstdlib>
#include <fstream>
#include <memory>
#include <set>
#include <thread>
#include <vector>

#include <osg/NodeCallback>
#include <osgUtil/SceneView>
#include <csignal>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>
#include <utime.h>

// The toolkit's fonts (Xft through fontconfig) are kept until the process ends and
// fontconfig's own caches are never freed: not leaks of this program.
// Mesa's software renderer keeps blocks of a context until the process ends.
extern "C" const char* __lsan_default_suppressions() { return "leak:libfontconfig.so\nleak:swrast_dri.so\nleak:osgdb_openflight.so\n"; }
// Mesa's software renderer is not built for ThreadSanitizer: its rasterizer threads
// hand its fences back through atomics the sanitizer cannot see, so that freeing one
// looks like a race with the thread that signalled it.
extern "C" const char* __tsan_default_suppressions() { return "race:swrast_dri.so\n"; }

namespace {

using Clock = std::chrono::steady_clock;

/// The first widget below `group` that `match` accepts.
Fl_Widget* findWidget(Fl_Group* group, const std::function<bool(Fl_Widget*)>& match)
{
    for (int i = 0; i < group->children(); ++i)
    {
        Fl_Widget* child = group->child(i);
        if (match(child)) return child;
        if (Fl_Group* inner = child->as_group())
            if (Fl_Widget* found = findWidget(inner, match)) return found;
    }
    return nullptr;
}

Fl_Button* findButton(Fl_Window* window, const char* label)
{
    return static_cast<Fl_Button*>(findWidget(window, [label](Fl_Widget* w) {
        return w->label() && std::strcmp(w->label(), label) == 0 && dynamic_cast<Fl_Button*>(w);
    }));
}

class AppWindowTest : public MainWindowFixture
{
protected:
    void TearDown() override
    {
        if (gui) Fl::remove_timeout(answerDialogs, this);
        MainWindowFixture::TearDown();
    }
    /// Answers every message dialog (OK) and question (the answer given) while the loop runs.
    void answerDialogs(const char* questionAnswer)
    {
        answer = questionAnswer;
        Fl::add_timeout(0.05, answerDialogs, this);
    }
    static void answerDialogs(void* data)
    {
        auto* test = static_cast<AppWindowTest*>(data);
        // Answering hides a window: the list is taken before any is answered.
        std::vector<Fl_Window*> windows;
        for (Fl_Window* w = Fl::first_window(); w; w = Fl::next_window(w)) windows.push_back(w);
        for (Fl_Window* w : windows)
        {
            if (w == test->gui->getMainWindow()->window || !w->shown() || !w->visible()) continue;
            auto* text = dynamic_cast<Fl_Multiline_Output*>(
                findWidget(w, [](Fl_Widget* c) { return dynamic_cast<Fl_Multiline_Output*>(c) != nullptr; }));
            Fl_Button* ok = findButton(w, "OK");
            Fl_Button* yes = findButton(w, test->answer);
            if (text && ok)
            {
                test->messages.push_back(text->value());
                ok->do_callback();
            }
            else if (text && yes && findButton(w, "&Yes"))
            {
                test->questions.push_back(text->value());
                test->questionTime = Clock::now();
                yes->do_callback();
            }
        }
        Fl::repeat_timeout(0.05, answerDialogs, data);
    }
    /// Writes an empty database under `name` and opens it; the document, or null.
    Model* openEmptyDatabase(const char* name)
    {
        osg::ref_ptr<fltapi::FltFile> db = new fltapi::FltFile;
        db->createDefaultRecords();
        if (!db->write(dir.file(name), 1620)) return nullptr;
        gui->getDocuments().openCB(dir.file(name), false);
        return gui->getCurrentModel();
    }
    const char* answer = "&Yes";
    std::vector<std::string> messages;
    std::vector<std::string> questions;
    Clock::time_point questionTime;
};

class NamedCommand : public Command
{
public:
    NamedCommand() { name = "Edit"; }
    void undo() override {}
    void redo() override {}
    void replaceRecord(fltapi::Record*, fltapi::Record*) override {}
};

bool copyFile(const std::string& from, const std::string& to)
{
    std::ifstream in(from, std::ios::binary);
    std::ofstream out(to, std::ios::binary);
    out << in.rdbuf();
    return in.good() && out.good();
}

/// Copies the nested reference files (a master referencing shared/a.flt, which
/// references b.flt) into `dir`; false when the shared data is absent.
bool copyNestedFiles(zelktest::TempDir& dir)
{
    const std::string nested = zelktest::sharedFltDir().empty() ? "" : zelktest::sharedFltDir() + "/nested";
    if (nested.empty()) return false;
    ::mkdir(dir.file("master").c_str(), 0700);
    ::mkdir(dir.file("shared").c_str(), 0700);
    for (const char* name : {"master/master.flt", "shared/a.flt", "shared/b.flt"})
        EXPECT_TRUE(copyFile(nested + "/" + name, dir.file(name))) << name;
    return true;
}

} // namespace

TEST_F(AppWindowTest, OpensAListIntoTabsWarnsOnceAndTitlesTheCurrentDocument)
{
    for (const char* name : {"a.flt", "c.flt"})
    {
        osg::ref_ptr<fltapi::FltFile> db = new fltapi::FltFile;
        db->createDefaultRecords();
        ASSERT_TRUE(db->write(dir.file(name), 1620));
    }
    std::ofstream(dir.file("bad.flt")) << "not an OpenFlight file";
    answerDialogs("&Yes");
    gui->getDocuments().openFiles({dir.file("a.flt"), dir.file("bad.flt"), dir.file("c.flt")});
    runFor(30, [&] { return !gui->getDocuments().isOpening(); });
    ASSERT_FALSE(gui->getDocuments().isOpening());

    Fl_Tabs* tabs = gui->getMainWindow()->modelTabs;
    ASSERT_EQ(tabs->children(), 2);
    EXPECT_STREQ(tabs->child(0)->label(), "a.flt");
    EXPECT_STREQ(tabs->child(1)->label(), "c.flt");
    EXPECT_EQ(tabs->value(), tabs->child(1));
    EXPECT_EQ(gui->getCurrentModel(), tabs->child(1));
    EXPECT_EQ(std::string(gui->getMainWindow()->window->label()), "Zelkon - " + dir.file("c.flt"));
    ASSERT_EQ(messages.size(), 1u);
    EXPECT_NE(messages[0].find("bad.flt"), std::string::npos) << messages[0];
    // The window can be resized again once the list is open.
    zelktest::screenshot(gui->getMainWindow()->window, "app-two-documents");

    // The same name again shows its tab without reading the file; another form of the
    // name opens a second copy with a numbered tab. Choosing a tab makes its document current.
    gui->getDocuments().openCB(dir.file("a.flt"), false);
    ASSERT_EQ(tabs->children(), 2);
    EXPECT_EQ(gui->getCurrentModel(), tabs->child(0));
    const std::string a = dir.file("a.flt");
    gui->getDocuments().openCB(a.substr(0, a.rfind('/')) + "/./a.flt", false);
    ASSERT_EQ(tabs->children(), 3);
    EXPECT_STREQ(tabs->child(2)->label(), "a.flt <2>");
    tabs->value(tabs->child(0));
    tabs->do_callback();
    EXPECT_EQ(gui->getCurrentModel(), tabs->child(0));
    EXPECT_EQ(std::string(gui->getMainWindow()->window->label()), "Zelkon - " + dir.file("a.flt"));
}

TEST_F(AppWindowTest, ChangedExternalFileBringsTheReloadQuestion)
{
    if (!copyNestedFiles(dir)) GTEST_SKIP() << "no shared reference data";
    Preferences::instance()->autoExternalReferenceReload = true;
    gui->getDocumentHooks().startTimers();
    answerDialogs("&Yes");
    gui->getDocuments().openCB(dir.file("master/master.flt"), false);
    Model* model = gui->getCurrentModel();
    ASSERT_NE(model, nullptr);
    model->getCommandHistory().add(std::make_unique<NamedCommand>());
    runFor(1.5, [] { return false; }); // settles; nothing changed yet
    EXPECT_TRUE(questions.empty());
    messages.clear();
    // The records read from the referenced file, shown in the pane.
    std::vector<osg::observer_ptr<fltapi::Record>> oldRecords;
    std::function<void(fltapi::Record*, bool)> collect = [&](fltapi::Record* record, bool external) {
        if (!record) return;
        if (external) oldRecords.emplace_back(record);
        if (auto* reference = dynamic_cast<fltapi::ExternalRecord*>(record))
        {
            if (reference->getExternalFile()) collect(reference->getExternalFile()->getHeader(), true);
        }
        else if (auto* node = dynamic_cast<fltapi::PrimNodeRecord*>(record))
            for (unsigned i = 0; i < node->getNumChildren(); ++i) collect(node->getChild(static_cast<int>(i)), external);
    };
    collect(model->getFltFile()->getHeader(), false);
    ASSERT_GT(oldRecords.size(), 1u);

    // The referenced file changes on disk.
    struct stat st;
    ASSERT_EQ(::stat(dir.file("shared/a.flt").c_str(), &st), 0);
    struct utimbuf later = {st.st_atime + 10, st.st_mtime + 10};
    ASSERT_EQ(::utime(dir.file("shared/a.flt").c_str(), &later), 0);
    const Clock::time_point changed = Clock::now();
    runFor(8, [&] { return !questions.empty(); });
    ASSERT_EQ(questions.size(), 1u);
    EXPECT_NE(questions[0].find("reload changed external references"), std::string::npos) << questions[0];
    // The check runs every second; the rest of the bound is for a loaded test machine.
    EXPECT_LT(std::chrono::duration<double>(questionTime - changed).count(), 3.5);
    // Answered Yes: the file was read again, which clears the command history.
    EXPECT_TRUE(model->getCommandHistory().getUndoList().empty());
    runFor(1.5, [] { return false; });
    EXPECT_EQ(questions.size(), 1u) << "the reloaded file is not asked about again";
    // Nothing holds the records of the file as it was: the display let them go.
    const size_t kept = std::count_if(oldRecords.begin(), oldRecords.end(),
                                      [](const osg::observer_ptr<fltapi::Record>& r) { return r.valid(); });
    EXPECT_EQ(kept, 0u) << "of " << oldRecords.size();
}

// Reading changed external files again moves the progress by their share of the
// external files loaded below the open documents.
TEST_F(AppWindowTest, ReloadedExternalFilesMoveTheProgressByTheirShare)
{
    if (!copyNestedFiles(dir)) GTEST_SKIP() << "no shared reference data";
    Preferences::instance()->autoExternalReferenceReload = true;
    gui->getDocumentHooks().startTimers();
    answerDialogs("&Yes");
    gui->getDocuments().openCB(dir.file("master/master.flt"), false);
    Model* model = gui->getCurrentModel();
    ASSERT_NE(model, nullptr);
    fltapi::GetTotalExternalSizeVisitor size;
    model->getFltFile()->getHeader()->accept(size);
    ASSERT_GT(size.getTotal(), 0u);
    const double changedBytes = static_cast<double>(zelktest::readBytes(dir.file("shared/a.flt")).size());
    gui->setProgress(0.0f);

    struct stat st;
    ASSERT_EQ(::stat(dir.file("shared/a.flt").c_str(), &st), 0);
    struct utimbuf later = {st.st_atime + 10, st.st_mtime + 10};
    ASSERT_EQ(::utime(dir.file("shared/a.flt").c_str(), &later), 0);
    runFor(8, [&] { return !questions.empty(); });
    ASSERT_EQ(questions.size(), 1u);
    // At least a.flt was read again (and b.flt below it, when it was).
    EXPECT_GE(gui->getProgress(), static_cast<float>(15.0 * changedBytes / size.getTotal()) - 0.01f);
    EXPECT_EQ(fltapi::libraryHooks().getTotalExternalSize(), 0u) << "measured for the revert only";
}

// The world matrix of a node is kept while a viewport prepares a frame, and worked
// out afresh anywhere else: edits between two frames (a script's steps, a drag's)
// see each other. Other threads always work it out.
TEST_F(AppWindowTest, WorldMatricesAreKeptOnlyWhileAFrameIsPrepared)
{
    Model* model = openEmptyDatabase("frames.flt");
    ASSERT_NE(model, nullptr);
    Viewport* viewport = model->getPanes().getCurrentViewport();
    ASSERT_NE(viewport, nullptr);
    runFor(5, [&] { return viewport->getFrameStamp()->getFrameNumber() > 0; });
    EXPECT_EQ(fltapi::libraryHooks().getCurrentFrameNumber(), 0xFFFFFFFFu) << "between frames";
    unsigned int offThread = 0;
    std::thread([&] { offThread = fltapi::libraryHooks().getCurrentFrameNumber(); }).join();
    EXPECT_EQ(offThread, 0xFFFFFFFFu);

    fltapi::FltFile* db = model->getFltFile();
    osg::ref_ptr<fltapi::PrimNodeRecord> group = db->createRecord(fltapi::GroupRecord::OPCODE)->asPrimNode();
    osg::ref_ptr<fltapi::MatrixRecord> matrix = static_cast<fltapi::MatrixRecord*>(db->createRecord(49));
    matrix->setMatrix(osg::Matrixd::translate(1, 2, 3));
    group->addChild(matrix.get(), true);
    EXPECT_EQ(group->getWorldMatrix().getTrans(), osg::Vec3d(1, 2, 3));
    matrix->setMatrix(osg::Matrixd::translate(4, 5, 6));
    EXPECT_EQ(group->getWorldMatrix().getTrans(), osg::Vec3d(4, 5, 6)) << "an edit between frames is seen at once";

    // While the viewport updates its scene, the frame it prepares keys the matrices:
    // each frame by a number of its own.
    struct Reader : osg::NodeCallback
    {
        fltapi::PrimNodeRecord* node = nullptr;
        std::vector<unsigned int> frames;
        std::vector<unsigned int> stamps;
        void operator()(osg::Node* n, osg::NodeVisitor* nv) override
        {
            frames.push_back(fltapi::libraryHooks().getCurrentFrameNumber());
            node->getWorldMatrix();
            stamps.push_back(node->getMatrixStamp());
            traverse(n, nv);
        }
    };
    osg::ref_ptr<Reader> reader = new Reader;
    reader->node = group.get();
    osg::Node* scene = viewport->getSceneView()->getSceneData();
    ASSERT_NE(scene, nullptr);
    scene->addUpdateCallback(reader.get());
    for (int i = 0; i < 2; ++i)
    {
        const size_t seen = reader->frames.size();
        viewport->redraw();
        runFor(5, [&] { return reader->frames.size() > seen; });
    }
    scene->removeUpdateCallback(reader.get());
    ASSERT_GE(reader->frames.size(), 2u);
    for (size_t i = 0; i < reader->frames.size(); ++i)
    {
        EXPECT_NE(reader->frames[i], 0xFFFFFFFFu);
        EXPECT_EQ(reader->stamps[i], reader->frames[i]);
        if (i > 0) EXPECT_NE(reader->frames[i], reader->frames[i - 1]);
    }
    EXPECT_EQ(fltapi::libraryHooks().getCurrentFrameNumber(), 0xFFFFFFFFu);
}

TEST_F(AppWindowTest, WindowMovesAndRedrawsWhileAWorkerOpens)
{
    const std::vector<std::string> files = zelktest::findFiles(zelktest::sharedFltDir() + "/osg", ".flt");
    if (files.empty()) GTEST_SKIP() << "no shared reference data";
    answerDialogs("&Yes");
    struct Mover
    {
        Fl_Window* window;
        int step = 0;
        static void move(void* data)
        {
            auto* m = static_cast<Mover*>(data);
            m->window->position(m->window->x() + (++m->step % 2 ? 3 : -3), m->window->y());
            m->window->redraw();
            Fl::repeat_timeout(0.02, move, data);
        }
    } mover{gui->getMainWindow()->window};
    Fl::add_timeout(0.02, Mover::move, &mover);
    gui->getDocuments().openFiles(std::deque<std::string>(files.begin(), files.end()));
    runFor(120, [&] { return !gui->getDocuments().isOpening(); });
    Fl::remove_timeout(Mover::move, &mover);
    ASSERT_FALSE(gui->getDocuments().isOpening());
    EXPECT_EQ(gui->getMainWindow()->modelTabs->children(), static_cast<int>(files.size()));
    EXPECT_GT(mover.step, 0);
}

namespace {
/// Runs `look` at every turn of the event loop (before the toolkit draws) while it lives.
struct EveryTurn
{
    std::function<void()> look;
    explicit EveryTurn(std::function<void()> f) : look(std::move(f)) { Fl::add_check(run, this); }
    ~EveryTurn() { Fl::remove_check(run, this); }
    static void run(void* data) { static_cast<EveryTurn*>(data)->look(); }
};
} // namespace

TEST_F(AppWindowTest, ADocumentAWorkerOpenedComesOnScreenInStepsAndItsFirstFrameIsDrawnOnce)
{
    osg::ref_ptr<fltapi::FltFile> db = new fltapi::FltFile;
    db->createDefaultRecords();
    ASSERT_TRUE(db->write(dir.file("a.flt"), 1620));
    // Every frame of the pane is put down to what it had to draw at the turn before:
    // the server's exposes (which a busy server may deliver late, after the first
    // frame) draw it again, but nothing the program asks may.
    Viewport* drawn = nullptr;
    unsigned seenFrame = 0;
    uchar damage = 0;
    std::vector<std::string> asked;
    EveryTurn frames([&] {
        if (!drawn)
        {
            Model* model = gui->getCurrentModel();
            if (!model || model->getPanes().getViewports().empty()) return;
            drawn = model->getPanes().getViewports().front();
        }
        const unsigned frame = drawn->getFrameStamp()->getFrameNumber();
        for (unsigned f = seenFrame + 1; f <= frame; ++f)
            if (f != seenFrame + 1 || damage != FL_DAMAGE_EXPOSE)
                asked.push_back("frame " + std::to_string(f) + " damage " +
                                (f == seenFrame + 1 ? std::to_string(damage) : std::string("?")));
        seenFrame = frame;
        damage = drawn->damage();
    });
    // Seen at a turn of the event loop: the document current with its panes while its
    // viewport is not on screen yet, and the open still under way then.
    bool panesBeforeViewport = false, stillOpening = true;
    {
        EveryTurn turns([&] {
            Model* model = gui->getCurrentModel();
            if (!model || !model->getTreeView() || model->getPanes().getViewports().empty()) return;
            if (model->getPanes().getViewports().front()->shown()) return;
            panesBeforeViewport = true;
            stillOpening = stillOpening && gui->getDocuments().isOpening();
        });
        gui->getDocuments().openFiles({dir.file("a.flt")});
        runFor(30, [&] { return !gui->getDocuments().isOpening(); });
    }
    ASSERT_FALSE(gui->getDocuments().isOpening());
    EXPECT_TRUE(panesBeforeViewport) << "the toolkit drew and took events between the panes and the viewport";
    EXPECT_TRUE(stillOpening);

    Model* model = gui->getCurrentModel();
    ASSERT_NE(model, nullptr);
    EXPECT_FALSE(model->getPanes().isHoldingViewports());
    EXPECT_STREQ(gui->getMainWindow()->window->label(), ("Zelkon - " + dir.file("a.flt")).c_str());
    ASSERT_EQ(model->getPanes().getViewports().size(), 1u);
    Viewport* viewport = model->getPanes().getViewports().front();
    EXPECT_EQ(viewport, drawn);
    EXPECT_TRUE(viewport->shown());
    EXPECT_EQ(viewport->getSceneData(), model->getSceneRoot());
    EXPECT_EQ(viewport->getModelNode(), model->getModelNode());
    runFor(60, [&] { return viewport->getFrameStamp()->getFrameNumber() > 0; });
    runFor(1.0, [] { return false; });
    EXPECT_GE(viewport->getFrameStamp()->getFrameNumber(), 1u);
    EXPECT_EQ(asked.size(), 1u) << "the first frame is drawn once: " << ::testing::PrintToString(asked);
}

TEST_F(AppWindowTest, ADocumentClosedWhileAWorkerPresentsItEndsTheOpen)
{
    osg::ref_ptr<fltapi::FltFile> db = new fltapi::FltFile;
    db->createDefaultRecords();
    ASSERT_TRUE(db->write(dir.file("a.flt"), 1620));
    bool closed = false;
    {
        EveryTurn turns([&] {
            Model* model = gui->getCurrentModel();
            if (closed || !model || model->getPanes().getViewports().empty() ||
                model->getPanes().getViewports().front()->shown())
                return;
            closed = true;
            gui->getDocuments().closeModel();
        });
        gui->getDocuments().openFiles({dir.file("a.flt"), dir.file("a.flt")});
        runFor(30, [&] { return !gui->getDocuments().isOpening(); });
    }
    ASSERT_TRUE(closed);
    ASSERT_FALSE(gui->getDocuments().isOpening());
    // The queued open of the same file went on: it was no longer open.
    ASSERT_EQ(gui->getMainWindow()->modelTabs->children(), 1);
    ASSERT_NE(gui->getCurrentModel(), nullptr);
    EXPECT_TRUE(gui->getCurrentModel()->getPanes().getViewports().front()->shown());
}

TEST_F(AppWindowTest, ViewportLayoutFollowsThePreferenceAndSharesTheSceneRoot)
{
    osg::ref_ptr<fltapi::FltFile> db = new fltapi::FltFile;
    db->createDefaultRecords();
    ASSERT_TRUE(db->write(dir.file("a.flt"), 1620));
    gui->getDocuments().openFiles({dir.file("a.flt")});
    runFor(30, [&] { return !gui->getDocuments().isOpening(); });
    Model* model = gui->getCurrentModel();
    ASSERT_NE(model, nullptr);
    Fl_Widget* tree = model->getHierarchyArea();
    ASSERT_NE(tree, nullptr);
    const int X = model->x(), Y = model->y() + 3, W = model->w(), H = model->h() - tree->h() - 3;
    // The hierarchy pane shows the document's tree: the header's row at least.
    Fl::check();
    ASSERT_EQ(tree, model->getTreeView());
    EXPECT_EQ(model->getTreeView()->getFile(), model->getFltFile());
    EXPECT_GE(model->getTreeView()->getRowBuilder().rowCount(), 1u);
    EXPECT_FALSE(model->getTreeView()->rowWidgets().empty());

    struct Pane
    {
        const char* label;
        int x, y, w, h;
    };
    auto expectPanes = [&](const std::vector<Pane>& expected) {
        const std::vector<Viewport*>& panes = model->getPanes().getViewports();
        ASSERT_EQ(panes.size(), expected.size());
        std::set<uint32_t> masks;
        for (size_t i = 0; i < panes.size(); ++i)
        {
            SCOPED_TRACE(expected[i].label);
            EXPECT_STREQ(panes[i]->label(), expected[i].label);
            EXPECT_EQ(panes[i]->x(), expected[i].x);
            EXPECT_EQ(panes[i]->y(), expected[i].y);
            EXPECT_EQ(panes[i]->w(), expected[i].w);
            EXPECT_EQ(panes[i]->h(), expected[i].h);
            EXPECT_EQ(panes[i]->getSceneData(), model->getSceneRoot());
            EXPECT_EQ(panes[i]->getModelNode(), model->getModelNode());
            EXPECT_EQ(panes[i]->getSelectionSet(), model->getSelectionSet());
            masks.insert(panes[i]->getNodeMask());
        }
        EXPECT_EQ(masks.size(), panes.size()) << "every pane draws with a mask bit of its own";
        EXPECT_EQ(model->getPanes().getActivePane(), static_cast<VPBase*>(panes.front()));
        EXPECT_EQ(model->getPanes().getCurrentViewport(), panes.front());
    };

    // The default layout: one pane over the whole area above the hierarchy pane.
    expectPanes({{"ll", X, Y, W, H}});
    EXPECT_TRUE(model->getSceneRoot()->containsNode(model->getSelectionSet()->getHighlightGroup()));

    Preferences::instance()->viewportLayout = 4;
    gui->updateViewportLayout();
    expectPanes({{"ul", X, Y, W / 2, H / 2},
                 {"ur", X + W / 2, Y, W - W / 2, H / 2},
                 {"ll", X, Y + H / 2, W / 2, H - H / 2},
                 {"lr", X + W / 2, Y + H / 2, W - W / 2, H - H / 2}});
    Fl::check();
    zelktest::screenshot(gui->getMainWindow()->window, "app-four-viewports");

    Preferences::instance()->viewportLayout = 3;
    gui->updateViewportLayout();
    expectPanes({{"ul", X, Y, W / 2, H / 2}, {"ur", X + W / 2, Y, W - W / 2, H / 2}, {"ll", X, Y + H / 2, W, H - H / 2}});

    // A value outside 1 to 4 means one pane.
    Preferences::instance()->viewportLayout = 9;
    gui->updateViewportLayout();
    expectPanes({{"ll", X, Y, W, H}});

    // A hierarchy pane dragged down to nothing gets a pixel back from the pane above it.
    const int treeBottom = tree->y() + tree->h();
    model->getPanes().getViewports()[0]->resize(X, Y, W, treeBottom - Y);
    tree->resize(tree->x(), treeBottom, tree->w(), 0);
    Preferences::instance()->viewportLayout = 2;
    gui->updateViewportLayout();
    EXPECT_EQ(tree->h(), 1);
    EXPECT_EQ(tree->y(), treeBottom - 1);
    ASSERT_EQ(model->getPanes().getViewports().size(), 2u);
    EXPECT_EQ(model->getPanes().getViewports()[1]->y() + model->getPanes().getViewports()[1]->h(), treeBottom - 1);
}

namespace {
/// Confirms the Save As dialog once it is up: picks a revision and a file name.
struct SaveAsAnswer
{
    std::string fileName; // empty: cancel
    int versionIndex = 0;
    bool sawVersionChoice = false;
    static void run(void* data)
    {
        auto* answer = static_cast<SaveAsAnswer*>(data);
        Fl_File_Chooser* chooser = NativeFileChooser::shownChooser();
        if (!chooser)
        {
            Fl::repeat_timeout(0.05, run, data);
            return;
        }
        if (Fl_Choice* versions = NativeFileChooser::shownVersionChoice())
        {
            answer->sawVersionChoice = true;
            if (Fl_Window* dialog = versions->window()) zelktest::screenshot(dialog, "save-as-dialog");
            versions->value(answer->versionIndex);
        }
        chooser->value(answer->fileName.c_str());
        chooser->hide();
    }
};
} // namespace

TEST_F(AppWindowTest, NewTwiceThenSaveAsWithTheRevisionChoiceAndAFailedSaveKeepsTheMark)
{
    Fl_Tabs* tabs = gui->getMainWindow()->window ? gui->getMainWindow()->modelTabs : nullptr;
    gui->getDocuments().newModel();
    gui->getDocuments().newModel();
    ASSERT_EQ(tabs->children(), 2);
    EXPECT_STREQ(tabs->child(0)->label(), "untitled.flt*");
    EXPECT_STREQ(tabs->child(1)->label(), "untitled.flt <2>*");
    EXPECT_EQ(std::string(gui->getMainWindow()->window->label()), "Zelkon - untitled.flt");
    EXPECT_EQ(gui->getCurrentModel(), tabs->child(1));
    runFor(0.3, [] { return false; });
    zelktest::screenshot(gui->getMainWindow()->window, "app-two-new-documents");

    // Save on a new document asks for a name; the dialog's revision list chooses 15.7.
    answerDialogs("&Yes");
    SaveAsAnswer answer;
    answer.fileName = dir.file("tank");
    answer.versionIndex = 4;
    Fl::add_timeout(0.1, SaveAsAnswer::run, &answer);
    gui->getDocuments().saveModel(true);
    gui->getDocuments().waitForWrite();
    EXPECT_TRUE(answer.sawVersionChoice);
    ASSERT_TRUE(gui->getDocuments().hasWriteSucceeded());
    const std::vector<unsigned char> bytes = zelktest::readBytes(dir.file("tank.flt"));
    ASSERT_GE(bytes.size(), 16u);
    EXPECT_EQ((bytes[12] << 24) | (bytes[13] << 16) | (bytes[14] << 8) | bytes[15], 1570);
    EXPECT_STREQ(tabs->child(1)->label(), "tank.flt");
    EXPECT_EQ(std::string(gui->getMainWindow()->window->label()), "Zelkon - " + dir.file("tank.flt"));
    EXPECT_EQ(gui->getDocuments().getSaveRevision(), 1570);

    // A cancelled dialog keeps the revision.
    gui->getDocuments().setSaveRevision(1580);
    SaveAsAnswer cancel;
    cancel.versionIndex = 2;
    Fl::add_timeout(0.1, SaveAsAnswer::run, &cancel);
    Preferences::instance()->saveToLatestVersion = false;
    gui->getDocuments().saveModelAs();
    EXPECT_FALSE(gui->getDocuments().isWriting());
    EXPECT_EQ(gui->getDocuments().getSaveRevision(), 1570); // the document was read as written: 15.7

    // A write that fails leaves the "*" and says so.
    Model* model = gui->getCurrentModel();
    for (int i = 0; i < 200; ++i) model->getFltFile()->getHeader()->addChild(model->getFltFile()->createRecord(2), true);
    model->setModified(true);
    messages.clear();
    {
        zelktest::FailingWrites failing(dir.path(), bytes.size());
        gui->getDocuments().saveModel(true);
        gui->getDocuments().waitForWrite();
    }
    runFor(2, [&] { return !messages.empty(); });
    EXPECT_FALSE(gui->getDocuments().hasWriteSucceeded());
    EXPECT_EQ(zelktest::readBytes(dir.file("tank.flt")), bytes);
    EXPECT_STREQ(tabs->child(1)->label(), "tank.flt*");
    bool told = false;
    for (const std::string& m : messages) told = told || m.find("Couldn't save file " + dir.file("tank.flt")) == 0;
    EXPECT_TRUE(told);
}

TEST_F(AppWindowTest, ExitWithThreeDocumentsSavesTheModifiedOneOnYes)
{
    std::vector<std::string> paths;
    for (const char* name : {"a.flt", "b.flt", "c.flt"})
    {
        osg::ref_ptr<fltapi::FltFile> db = new fltapi::FltFile;
        db->createDefaultRecords();
        ASSERT_TRUE(db->write(dir.file(name), 1620));
        paths.push_back(dir.file(name));
    }
    gui->getDocuments().openFiles({paths[0], paths[1], paths[2]});
    runFor(30, [&] { return !gui->getDocuments().isOpening(); });
    Fl_Tabs* tabs = gui->getMainWindow()->modelTabs;
    ASSERT_EQ(tabs->children(), 3);
    static_cast<Model*>(tabs->child(1))->setModified(true);
    tabs->value(tabs->child(0));
    tabs->do_callback();

    // Cancel keeps the modified document and the one after it.
    answerDialogs("Cancel");
    gui->getDocuments().exit();
    EXPECT_EQ(tabs->children(), 2);
    EXPECT_TRUE(gui->getMainWindow()->window->shown());
    ASSERT_EQ(questions.size(), 1u);
    EXPECT_EQ(questions[0], "Save file " + paths[1] + "?");

    // Yes saves it and closes everything: the main window goes.
    const std::vector<unsigned char> before = zelktest::readBytes(paths[1]);
    answer = "&Yes";
    gui->getDocuments().exit();
    gui->getDocuments().waitForWrite();
    runFor(5, [&] { return !gui->getMainWindow()->window->shown(); });
    EXPECT_EQ(tabs->children(), 0);
    EXPECT_FALSE(gui->getMainWindow()->window->shown());
    EXPECT_NE(zelktest::readBytes(paths[1]), before);
}

TEST_F(AppWindowTest, RevertKeepsTheTabLabelViewportsAndPaneHeight)
{
    osg::ref_ptr<fltapi::FltFile> db = new fltapi::FltFile;
    db->createDefaultRecords();
    ASSERT_TRUE(db->write(dir.file("a.flt"), 1620));
    gui->getDocuments().openCB(dir.file("a.flt"), false);
    const std::string other = dir.path() + "/./a.flt";
    gui->getDocuments().openCB(other, false);
    Fl_Tabs* tabs = gui->getMainWindow()->modelTabs;
    ASSERT_EQ(tabs->children(), 2);
    Model* model = gui->getCurrentModel();
    EXPECT_STREQ(model->label(), "a.flt <2>");
    model->setModified(true);
    const std::vector<Viewport*> viewports = model->getPanes().getViewports();
    ASSERT_FALSE(viewports.empty());
    Fl_Widget* tree = model->getHierarchyArea();
    tree->resize(tree->x(), tree->y() + 40, tree->w(), tree->h() - 40);
    const int treeHeight = tree->h();

    answerDialogs("&Yes");
    gui->getDocuments().revertCB(false);
    Model* reverted = gui->getCurrentModel();
    ASSERT_NE(reverted, nullptr);
    EXPECT_EQ(tabs->children(), 2);
    EXPECT_EQ(tabs->value(), reverted);
    EXPECT_STREQ(reverted->label(), "a.flt <2>");
    EXPECT_EQ(reverted->getFileName(), other);
    EXPECT_EQ(reverted->getPanes().getViewports(), viewports);
    EXPECT_EQ(reverted->getHierarchyArea()->h(), treeHeight);
    ASSERT_EQ(questions.size(), 1u);
    EXPECT_EQ(questions[0], "Revert file " + other + "?");
    runFor(0.3, [] { return false; });
}

namespace {

std::string readText(const std::string& path)
{
    const std::vector<unsigned char> bytes = zelktest::readBytes(path);
    return std::string(bytes.begin(), bytes.end());
}

std::vector<unsigned char> withoutRevisionDate(std::vector<unsigned char> bytes)
{
    // The header's "date and time of last revision": 32 characters after opcode,
    // length, ID and the two revision numbers.
    for (size_t i = 20; i < 52 && i < bytes.size(); ++i) bytes[i] = 0;
    return bytes;
}

} // namespace

TEST_F(AppWindowTest, ARecordedSessionReplaysToTheSameFile)
{
    answerDialogs("&Yes"); // the conversion notice of the opened file
    const std::string shared = zelktest::sharedFltDir() + "/osg/robot.flt";
    if (!std::ifstream(shared).good()) GTEST_SKIP() << "no shared data";
    // A copy of its own: the replayed script writes what the session saved.
    const std::string source = dir.file("robot.flt");
    {
        const std::vector<unsigned char> bytes = zelktest::readBytes(shared);
        std::ofstream(source, std::ios::binary).write(reinterpret_cast<const char*>(bytes.data()),
                                                      static_cast<std::streamsize>(bytes.size()));
    }

    gui->getWindowController().showScriptEditor();
    ScriptEditorWindow* editor = gui->getScriptSession().getScriptEditor();
    ASSERT_NE(editor, nullptr);
    Fl::check();
    // Record switched on by a click, as the user does.
    zelktest::click(editor->window, editor->record->x() + 10, editor->record->y() + 10);
    ASSERT_TRUE(gui->getScriptSession().isRecording());
    zelktest::screenshot(editor->window, "script-editor-recording");

    gui->getDocuments().openCB(source, false);
    Model* model = gui->getCurrentModel();
    ASSERT_NE(model, nullptr);
    SelectionSet* selection = model->getSelectionSet();
    selection->selectByName("GeodeCube", true, false, true);
    selection->clear(true, true);
    selection->selectByName("geodecube", false, true, true);
    const unsigned selected = selection->getNumPrimitives();
    EXPECT_GT(selected, 0u);
    // File > Save As, choosing 16.2 in the dialog's revision list.
    const std::string saved = dir.file("gui.flt");
    SaveAsAnswer answer;
    answer.fileName = saved;
    answer.versionIndex = 0;
    Fl::add_timeout(0.1, SaveAsAnswer::run, &answer);
    gui->getDocuments().saveModelAs();
    gui->getDocuments().waitForWrite();
    ASSERT_TRUE(gui->getDocuments().hasWriteSucceeded());

    // With comments each line comes with its description and an empty line.
    const std::string script = editor->getScript();
    const std::string open = "zelk.openModel(" + Util::quoteLuaString(source) + ")\n\n";
    const std::string first = "zelk.selectByName(\"GeodeCube\", true, false)\n\n";
    const std::string none = "zelk.selectNone()\n\n";
    const std::string second = "zelk.selectByName(\"geodecube\", false, true)\n\n";
    const std::string save = "zelk.saveModelAs(" + Util::quoteLuaString(saved) + ", 1620)\n\n";
    EXPECT_NE(script.find("-- zelk.selectByName(name1, name2, ... , caseSensitive, addToSelection)\n"),
              std::string::npos)
        << script;
    ASSERT_NE(script.find(open), std::string::npos) << script;
    EXPECT_GT(script.find(first), script.find(open)) << script;
    EXPECT_GT(script.find(none), script.find(first)) << script;
    EXPECT_GT(script.find(second), script.find(none)) << script;
    EXPECT_EQ(script.find(save), script.size() - save.size()) << script;

    // Undo takes the last line out again; Redo records it anew.
    model->getCommandHistory().undo();
    EXPECT_EQ(editor->getScript().find(save), std::string::npos);
    model->getCommandHistory().redo();
    EXPECT_EQ(editor->getScript(), script);

    zelktest::click(editor->window, editor->record->x() + 10, editor->record->y() + 10);
    ASSERT_FALSE(gui->getScriptSession().isRecording());
    editor->fileName = dir.file("recorded.lua");
    editor->save();
    ASSERT_TRUE(editor->saved);

    // Opening a document changes nothing of the grid: no grid line was recorded.
    EXPECT_EQ(script.find("zelk.setGridSpacing("), std::string::npos) << script;

    // The program replays the recorded file as it stands: it opens, selects and saves
    // the same file again.
    const std::vector<unsigned char> guiBytes = zelktest::readBytes(saved);
    ASSERT_FALSE(guiBytes.empty());
    ASSERT_EQ(std::remove(saved.c_str()), 0);
    std::ofstream(dir.file("replay.lua")) << "dofile(" << Util::quoteLuaString(dir.file("recorded.lua")) << ")\n"
                                          << "print(zelk.getTotalNumSelectedPrimitives())\n";
    const std::string command = "env -u DISPLAY ZELKON_LOG=" + dir.file("log") + " " ZELKON_PROGRAM " " +
                                dir.file("replay.lua") + " > " + dir.file("out") + " 2>&1";
    ASSERT_EQ(std::system(command.c_str()), 0) << readText(dir.file("out"));
    EXPECT_NE(readText(dir.file("log")).find(std::to_string(selected) + "\n"), std::string::npos)
        << readText(dir.file("log"));
    EXPECT_EQ(withoutRevisionDate(zelktest::readBytes(saved)), withoutRevisionDate(guiBytes));
}

namespace {

/// Saves `text` as the Script Editor's script file and executes it there; the output.
std::string runInEditor(ScriptEditorWindow* editor, const std::string& path, const std::string& text)
{
    editor->setScript(text);
    editor->fileName = path;
    editor->save();
    editor->execute();
    return editor->getOutput();
}

/// A database with one group "g1" below the header, written to `path`.
bool writeWithGroup(const std::string& path)
{
    osg::ref_ptr<fltapi::FltFile> db = new fltapi::FltFile;
    db->createDefaultRecords();
    osg::ref_ptr<fltapi::Record> group = db->createRecord(2);
    db->getHeader()->addChild(group.get(), true);
    group->setName("g1", false);
    return db->write(path, 1620);
}

} // namespace

TEST_F(AppWindowTest, RevertAndExportFromTheScriptEditorTakeTheFileMenusRoads)
{
    answerDialogs("&Yes");
    ASSERT_NE(openEmptyDatabase("a.flt"), nullptr);
    gui->getCurrentModel()->getCommandHistory().add(std::make_unique<NamedCommand>());
    gui->getCurrentModel()->setModified(true);
    gui->getWindowController().showScriptEditor();
    ScriptEditorWindow* editor = gui->getScriptSession().getScriptEditor();
    ASSERT_NE(editor, nullptr);

    const std::string target = dir.file("a.osgt");
    const std::string output = runInEditor(editor, dir.file("s.lua"),
                                           "print(zelk.revertModel())\n"
                                           "print(zelk.isModelUnsaved())\n"
                                           "print(zelk.exportModel(" + Util::quoteLuaString(target) + "))\n");
    EXPECT_EQ(output, "true\nfalse\ntrue\n");
    // The document was read again on its own tab, with a history of its own.
    Fl_Tabs* tabs = gui->getMainWindow()->modelTabs;
    ASSERT_EQ(tabs->children(), 1);
    Model* model = gui->getCurrentModel();
    ASSERT_EQ(tabs->value(), model);
    EXPECT_FALSE(model->isModified());
    EXPECT_STREQ(model->label(), "a.flt");
    EXPECT_TRUE(model->getCommandHistory().getUndoList().empty());
    EXPECT_TRUE(osg::ref_ptr<osg::Node>(osgDB::readNodeFile(target)).valid());
}

TEST_F(AppWindowTest, AMacroThatSwitchesDocumentsAsksFirst)
{
    Model* model = openEmptyDatabase("a.flt");
    ASSERT_NE(model, nullptr);
    model->getCommandHistory().add(std::make_unique<NamedCommand>());
    // The macro file lives beside this test's settings file; the switch is named in a comment too.
    std::ofstream(dir.file("switch.lua")) << "-- zelk.newModel makes a second document\nzelk.newModel(\"b.flt\")\n";
    Settings::destroy();
    const std::string settings = Settings::instance()->getFilename();
    const size_t at = settings.find("zelkon.cfg");
    ASSERT_NE(at, std::string::npos) << settings;
    std::ofstream(settings.substr(0, at) + "macro.cfg") << ("\"Switch\" \"" + dir.file("switch.lua") + "\"\n");
    MacroEditor::destroy();
    MacroEditor::instance()->setMacrosMenuItem(gui->getMainWindow()->menu.macrosItem);
    const auto* items = static_cast<const Fl_Menu_Item*>(gui->getMainWindow()->menu.macrosItem->user_data());
    ASSERT_NE(items, nullptr);
    ASSERT_STREQ(items[0].label(), "Switch");
    const std::string question = "This macro will switch models and won't be undoable. The complete undoable command "
                                 "list will be erased. Do you still want to activate the macro?";
    Fl_Tabs* tabs = gui->getMainWindow()->modelTabs;

    // No: nothing runs, the history stays.
    answerDialogs("&No");
    gui->getMainWindow()->menuBar->picked(&items[0]);
    ASSERT_EQ(questions.size(), 1u);
    EXPECT_EQ(questions[0], question);
    EXPECT_EQ(tabs->children(), 1);
    EXPECT_EQ(model->getCommandHistory().getUndoList().size(), 1u);

    // Yes: the macro makes its document; the histories it leaves behind are empty.
    answer = "&Yes";
    gui->getMainWindow()->menuBar->picked(&items[0]);
    EXPECT_EQ(questions.size(), 2u);
    EXPECT_EQ(tabs->children(), 2);
    EXPECT_TRUE(model->getCommandHistory().getUndoList().empty());
    MacroEditor::destroy();
    Settings::destroy();
}

TEST_F(AppWindowTest, ExitWaitsForTheScriptWindowAndThePaletteWindows)
{
    Model* model = openEmptyDatabase("a.flt");
    ASSERT_NE(model, nullptr);
    Fl_Window* window = gui->getMainWindow()->window;
    answerDialogs("&Yes");

    gui->getWindowController().showScriptEditor();
    ScriptEditorWindow* scriptEditor = gui->getScriptSession().getScriptEditor();
    zelktest::click(scriptEditor->window, scriptEditor->record->x() + 10, scriptEditor->record->y() + 10);
    ASSERT_TRUE(gui->getScriptSession().isRecording());
    gui->getDocuments().exit();
    EXPECT_FALSE(gui->getDocuments().requestExit());
    runFor(5, [&] { return messages.size() >= 2; });
    EXPECT_EQ(messages, std::vector<std::string>(2, "Please close the script window before exiting."));
    EXPECT_TRUE(window->shown());
    EXPECT_EQ(gui->getMainWindow()->modelTabs->children(), 1);

    // A palette window of the document holds the exit back without a word.
    zelktest::click(scriptEditor->window, scriptEditor->record->x() + 10, scriptEditor->record->y() + 10);
    scriptEditor->window->hide();
    model->getColorPalette()->show("Color Palette", 0, 127);
    messages.clear();
    gui->getDocuments().exit();
    EXPECT_FALSE(gui->getDocuments().requestExit());
    runFor(0.5, [] { return false; });
    EXPECT_TRUE(messages.empty());
    EXPECT_TRUE(questions.empty());
    EXPECT_TRUE(window->shown());
    EXPECT_EQ(gui->getMainWindow()->modelTabs->children(), 1);

    model->getColorPalette()->hide();
    gui->getDocuments().exit();
    runFor(5, [&] { return !window->shown(); });
    EXPECT_FALSE(window->shown());
}

TEST_F(AppWindowTest, RecordingHoldsOnlyWhatTheUserDidInFunctionsTheScriptTableHas)
{
    const std::string shared = zelktest::sharedFltDir() + "/osg/robot.flt";
    if (!std::ifstream(shared).good()) GTEST_SKIP() << "no shared data";
    answerDialogs("&Yes");
    gui->getWindowController().showScriptEditor();
    ScriptEditorWindow* editor = gui->getScriptSession().getScriptEditor();
    zelktest::click(editor->window, editor->record->x() + 10, editor->record->y() + 10);
    ASSERT_TRUE(gui->getScriptSession().isRecording());
    gui->getDocuments().openCB(shared, false);
    Model* model = gui->getCurrentModel();
    ASSERT_NE(model, nullptr);
    // Opening a document is no change of the grid.
    for (const auto& command : model->getCommandHistory().getUndoList())
        EXPECT_EQ(command->getName().find("Grid"), std::string::npos) << command->getName();

    // Select By Name without a match empties the selection undoably, and records nothing.
    gui->getWindowController().selectAll();
    SelectionSet* selection = model->getSelectionSet();
    const unsigned selected = selection->getNumPrimitives();
    ASSERT_GT(selected, 0u);
    const std::string before = editor->getScript();
    zelktest::whenShown([] {
        for (Fl_Window* w = Fl::first_window(); w; w = Fl::next_window(w))
            if (w->label() && std::string(w->label()) == "Select By Name")
            {
                auto* name = dynamic_cast<Fl_Input*>(
                    findWidget(w, [](Fl_Widget* c) { return dynamic_cast<Fl_Input*>(c) != nullptr; }));
                if (name) name->value("no node has this name");
                if (Fl_Button* ok = findButton(w, "OK")) ok->do_callback();
                return; // the list of windows changed
            }
    });
    gui->getWindowController().selectByName();
    EXPECT_EQ(selection->getNumPrimitives(), 0u);
    EXPECT_EQ(editor->getScript(), before);
    model->getCommandHistory().undo();
    EXPECT_EQ(selection->getNumPrimitives(), selected);
    EXPECT_EQ(editor->getScript(), before);

    // The grid's presets are recorded only once the script table can replay them.
    gui->getWindowController().alignGrid(0);
    EXPECT_EQ(editor->getScript().find("zelk.setXYGrid()") != std::string::npos, isScriptFunction("setXYGrid"))
        << editor->getScript();
    zelktest::click(editor->window, editor->record->x() + 10, editor->record->y() + 10);
}

TEST_F(AppWindowTest, CloseAndRevertAskAboutTheClipboardAndEmptyIt)
{
    const std::string path = dir.file("a.flt");
    ASSERT_TRUE(writeWithGroup(path));
    gui->getDocuments().openCB(path, false);
    ASSERT_NE(gui->getCurrentModel(), nullptr);
    MainWindowUi* ui = gui->getMainWindow();
    Fl_Tabs* tabs = ui->modelTabs;
    const Fl_Menu_Item* pasteItem = ui->menuBar->find_item("&Edit/&Paste");
    ASSERT_NE(pasteItem, nullptr);
    auto select = [&](int mode) { gui->getCurrentModel()->getSelectionSet()->selectAll(mode, true, false); };
    answerDialogs("&No");

    // The header is refused, with no confirmation on the status line.
    select(HEADER_MODE);
    gui->getEditActions().copy();
    EXPECT_EQ(messages, std::vector<std::string>{"Can't copy header."});
    EXPECT_STREQ(ui->statusOutput->value(), "");
    EXPECT_FALSE(ui->pasteButton->active());

    // A copy makes both Paste controls usable.
    select(GROUP_MODE);
    gui->getEditActions().copy();
    ASSERT_FALSE(Clipboard::instance()->getRecords().empty());
    EXPECT_STREQ(ui->statusOutput->value(), "Copied");
    EXPECT_TRUE(ui->pasteButton->active());
    EXPECT_TRUE(pasteItem->active());

    const std::string prefix = "Clipboard contents from " + path + " will be removed.\n";
    const std::string revertQuestion = prefix + "Revert file " + path + "?";
    const std::string closeQuestion = prefix + "Do you still want to close the file?";
    // No keeps the document and the clipboard.
    Model* model = gui->getCurrentModel();
    gui->getDocuments().revertCB(false);
    gui->getDocuments().closeModel();
    EXPECT_EQ(questions, (std::vector<std::string>{revertQuestion, closeQuestion}));
    EXPECT_EQ(gui->getCurrentModel(), model);
    EXPECT_EQ(tabs->children(), 1);
    EXPECT_FALSE(Clipboard::instance()->getRecords().empty());

    // Yes reverts and empties the clipboard; Paste has nothing to give then.
    answer = "&Yes";
    gui->getDocuments().revertCB(false);
    ASSERT_EQ(questions.size(), 3u);
    EXPECT_EQ(questions[2], revertQuestion);
    ASSERT_NE(gui->getCurrentModel(), nullptr);
    EXPECT_TRUE(Clipboard::instance()->getRecords().empty());
    EXPECT_FALSE(ui->pasteButton->active());
    EXPECT_FALSE(pasteItem->active());

    // A close of a document whose records were copied asks first and empties it.
    select(GROUP_MODE);
    gui->getEditActions().copy();
    ASSERT_FALSE(Clipboard::instance()->getRecords().empty());
    gui->getDocuments().closeModel();
    ASSERT_EQ(questions.size(), 4u);
    EXPECT_EQ(questions[3], closeQuestion);
    EXPECT_EQ(tabs->children(), 0);
    EXPECT_TRUE(Clipboard::instance()->getRecords().empty());

    // Without its records on the clipboard nothing is asked.
    gui->getDocuments().openCB(path, false);
    gui->getDocuments().closeModel();
    EXPECT_EQ(questions.size(), 4u);
    EXPECT_EQ(tabs->children(), 0);

    // A script's close asks nothing and empties the clipboard all the same.
    gui->getDocuments().openCB(path, false);
    select(GROUP_MODE);
    gui->getEditActions().copy();
    ASSERT_FALSE(Clipboard::instance()->getRecords().empty());
    // Scripts close in script mode, as the File menu's close does then.
    zelk::frameworkHooks().beginScriptMode(false);
    scriptHooks().closeModel();
    zelk::frameworkHooks().endScriptMode();
    EXPECT_EQ(questions.size(), 4u);
    EXPECT_EQ(tabs->children(), 0);
    EXPECT_TRUE(Clipboard::instance()->getRecords().empty());
}

namespace {

/// Two unit quads side by side, wound alike, written with OpenSceneGraph's writer;
/// the second one's shared corners moved by `crack` along x.
bool writeTwoQuads(const std::string& path, float crack)
{
    osg::ref_ptr<osg::Vec3Array> corners = new osg::Vec3Array;
    for (const osg::Vec3& p : {osg::Vec3(0, 0, 0), osg::Vec3(1, 0, 0), osg::Vec3(1, 1, 0), osg::Vec3(0, 1, 0),
                               osg::Vec3(1 + crack, 0, 0), osg::Vec3(2, 0, 0), osg::Vec3(2, 1, 0),
                               osg::Vec3(1 + crack, 1, 0)})
        corners->push_back(p);
    osg::ref_ptr<osg::Geometry> geometry = new osg::Geometry;
    geometry->setVertexArray(corners.get());
    geometry->addPrimitiveSet(new osg::DrawArrays(GL_QUADS, 0, 8));
    osg::ref_ptr<osg::Geode> geode = new osg::Geode;
    geode->addDrawable(geometry.get());
    return osgDB::writeNodeFile(*geode, path);
}

} // namespace

TEST_F(AppWindowTest, NakedEdgesMeetOnlyAtTheSameEndPositions)
{
    answerDialogs("&Yes"); // the conversion notice of the files
    ASSERT_GT(Preferences::instance()->getTolerance(), 0.00001);
    struct Case
    {
        const char* name;
        float crack;
        unsigned naked;
    };
    // The crack is narrower than the tolerance, and still a crack.
    for (const Case& c : {Case{"whole.flt", 0.0f, 6}, Case{"cracked.flt", 0.00001f, 8}})
    {
        SCOPED_TRACE(c.name);
        ASSERT_TRUE(writeTwoQuads(dir.file(c.name), c.crack));
        gui->getDocuments().openCB(dir.file(c.name), false);
        Model* model = gui->getCurrentModel();
        ASSERT_NE(model, nullptr);
        gui->getWindowController().selectNakedEdges();
        Selection* edges = model->getSelectionSet()->getSelectionForMode(EDGE_MODE);
        ASSERT_NE(edges, nullptr);
        EXPECT_EQ(edges->getNumPrimitives(), c.naked);
    }
}

TEST_F(AppWindowTest, ShaderProgramFilesAreSoughtInTheSearchPathBeforeTheDocumentFolder)
{
    ::mkdir(dir.file("models").c_str(), 0700);
    ::mkdir(dir.file("search").c_str(), 0700);
    std::ofstream(dir.file("models/light.vert")) << "// beside the document\nvoid main() {}\n";
    std::ofstream(dir.file("search/light.vert")) << "// in the search path\nvoid main() {}\n";
    std::ofstream(dir.file("models/LIGHT.FRAG")) << "void main() {}\n";
    {
        osg::ref_ptr<fltapi::FltFile> db = new fltapi::FltFile;
        db->createDefaultRecords();
        osg::ref_ptr<fltapi::ShaderPaletteRecord> shader =
            static_cast<fltapi::ShaderPaletteRecord*>(db->createRecord(fltapi::ShaderPaletteRecord::OPCODE));
        shader->setIndex(0);
        shader->setShaderType(2);
        shader->addOpenGLVertexProgram("light.vert");
        shader->addOpenGLFragmentProgram("C:\\shaders\\light.frag");
        db->getHeader()->addChild(shader.get(), true);
        ASSERT_TRUE(db->write(dir.file("models/m.flt"), 1620));
    }
    struct PathScope
    {
        explicit PathScope(const std::string& value) { setenv("ZELKON_FILE_PATH", value.c_str(), 1); }
        ~PathScope() { unsetenv("ZELKON_FILE_PATH"); }
    } path(dir.file("search"));
    answerDialogs("&Yes");
    gui->getDocuments().openCB(dir.file("models/m.flt"), false);
    Model* model = gui->getCurrentModel();
    ASSERT_NE(model, nullptr);
    ASSERT_NE(model->getShaderPalette(), nullptr);
    const ShaderPalette::ProgramEntry& entry = model->getShaderPalette()->getPrograms().at(0);
    ASSERT_EQ(entry.vertexShaders.size(), 1u);
    EXPECT_EQ(entry.vertexShaders.begin()->second, dir.file("search/light.vert"));
    // A name spelt on Windows in another case is still found beside the document.
    ASSERT_EQ(entry.fragmentShaders.size(), 1u);
    EXPECT_EQ(entry.fragmentShaders.begin()->second, dir.file("models/LIGHT.FRAG"));
}

TEST_F(AppWindowTest, RemoveUnusedTextureMappingsKeepsThoseUsedBelowExternalReferences)
{
    if (!copyNestedFiles(dir)) GTEST_SKIP() << "no shared reference data";
    answerDialogs("&Yes");
    gui->getDocuments().openCB(dir.file("master/master.flt"), false);
    Model* model = gui->getCurrentModel();
    ASSERT_NE(model, nullptr);
    fltapi::FltFile* file = model->getFltFile();
    fltapi::HeaderRecord* header = file->getHeader();
    // Mappings 0 and 1 in the master; a face of a loaded external reference names 1.
    for (int index : {0, 1})
    {
        osg::ref_ptr<fltapi::TextureMappingPaletteRecord> mapping = static_cast<fltapi::TextureMappingPaletteRecord*>(
            file->createRecord(fltapi::TextureMappingPaletteRecord::OPCODE));
        mapping->setType(1);
        mapping->setIndex(index);
        header->insertChildAfter(mapping.get(), header->getFirstChildWithOpcode(fltapi::ColorPaletteRecord::OPCODE));
    }
    file->resetTextureMappingPalettes();
    TextureMappingPalette* palette = model->getTextureMappingPalette();
    ASSERT_NE(palette, nullptr);
    palette->reload();
    ASSERT_EQ(palette->getEntries().size(), 2u);
    struct FirstExternalFace : fltapi::RecordVisitor
    {
        FirstExternalFace() : fltapi::RecordVisitor(TRAVERSE_ALL) {}
        void apply(fltapi::FaceRecord& face) override
        {
            if (!found && face.isExternallyReferenced()) found = &face;
        }
        using fltapi::RecordVisitor::apply;
        fltapi::FaceRecord* found = nullptr;
    } visitor;
    header->accept(visitor);
    ASSERT_NE(visitor.found, nullptr) << "the external references were not loaded";
    visitor.found->setTextureMappingIndex(0, 1);

    ASSERT_TRUE(palette->removeUnused(true, 0));
    EXPECT_EQ(palette->getEntries().size(), 1u);
    EXPECT_EQ(palette->getEntries().count(1), 1u);
}

TEST_F(AppWindowTest, ATexturePaletteFileWithALineBreakInANameIsRefused)
{
    // The name could never be saved again, so undoing the open could not take it back.
    std::ofstream(dir.file("broken.rtp"), std::ios::binary) << "0 a.rgb\r1 b.rgb\n";
    gui->getDocuments().newModel();
    Model* model = gui->getCurrentModel();
    ASSERT_NE(model, nullptr);
    answerDialogs("&Yes");
    EXPECT_FALSE(model->getTexturePalette()->open(dir.file("broken.rtp"), true, true));
    runFor(5, [this] { return !messages.empty(); });
    EXPECT_EQ(messages, std::vector<std::string>{"Invalid texture palette file."});
    EXPECT_TRUE(model->getTexturePalette()->getEntries().empty());
    EXPECT_TRUE(model->getFltFile()->getHeader()->getChildrenWithOpcode(fltapi::TexturePaletteRecord::OPCODE).empty());
}

TEST_F(AppWindowTest, AShortTextureAttributeFileSetsWhatItHolds)
{
    ::mkdir(dir.file("textures").c_str(), 0700);
    osg::ref_ptr<osg::Image> image = new osg::Image;
    image->allocateImage(8, 8, 1, GL_RGB, GL_UNSIGNED_BYTE);
    std::memset(image->data(), 200, image->getTotalSizeInBytes());
    ASSERT_TRUE(osgDB::writeImageFile(*image, dir.file("textures/grass.rgb")));
    // Fifteen integers of a file that stops there: 7 texels in u, then filters and wraps.
    std::vector<unsigned char> attr(60, 0);
    attr[3] = 7;
    attr[31] = 1; // minification filter
    ASSERT_TRUE(zelktest::writeBytes(dir.file("textures/grass.rgb.attr"), attr));
    {
        osg::ref_ptr<fltapi::FltFile> db = new fltapi::FltFile;
        db->createDefaultRecords();
        osg::ref_ptr<fltapi::TexturePaletteRecord> texture =
            static_cast<fltapi::TexturePaletteRecord*>(db->createRecord(fltapi::TexturePaletteRecord::OPCODE));
        texture->setFilename(dir.file("textures/grass.rgb"));
        texture->setPatternIndex(0);
        db->getHeader()->insertChildAfter(texture.get(),
                                          db->getHeader()->getFirstChildWithOpcode(fltapi::ColorPaletteRecord::OPCODE));
        ASSERT_TRUE(db->write(dir.file("m.flt"), 1620));
    }
    answerDialogs("&Yes");
    gui->getDocuments().openCB(dir.file("m.flt"), false);
    runFor(0.5, [] { return false; });
    Model* model = gui->getCurrentModel();
    ASSERT_NE(model, nullptr);
    ASSERT_EQ(model->getTexturePalette()->getEntries().count(0), 1u);
    const osg::ref_ptr<fltapi::Attr>& read = model->getTexturePalette()->getEntries().at(0).attr;
    ASSERT_NE(read.get(), nullptr);
    EXPECT_EQ(read->texels_u, 7);
    EXPECT_EQ(read->minFilterMode, 1);
    EXPECT_EQ(read->getComment(), "");
    EXPECT_TRUE(messages.empty()) << messages.front();
}

namespace {

/// Writes the macro list beside this test's settings file and puts it in the Macros
/// submenu; its first item.
const Fl_Menu_Item* installMacros(MainWindowUi* ui, const std::string& lines)
{
    Settings::destroy();
    const std::string settings = Settings::instance()->getFilename();
    const size_t at = settings.find("zelkon.cfg");
    if (at == std::string::npos) return nullptr;
    std::ofstream(settings.substr(0, at) + "macro.cfg") << lines;
    MacroEditor::destroy();
    MacroEditor::instance()->setMacrosMenuItem(ui->menu.macrosItem);
    return static_cast<const Fl_Menu_Item*>(ui->menu.macrosItem->user_data());
}

/// What the user does while an endless script runs: another Execute, a close
/// request to the Script Editor and to the main window, the Close Model button,
/// then Escape. Runs from the toolkit's timer, that is, from within the running script.
struct UserDuringRun
{
    Gui* gui;
    std::string statusDuringRun;
    bool acted = false;

    static void act(void* data)
    {
        auto* user = static_cast<UserDuringRun*>(data);
        user->acted = true;
        ScriptEditorWindow* editor = user->gui->getScriptSession().getScriptEditor();
        MainWindowUi* ui = user->gui->getMainWindow();
        user->statusDuringRun = user->gui->getWindowController().getStatusText();
        zelktest::screenshot(ui->window, "main-window-while-a-script-runs");
        zelktest::click(editor->window, editor->executeButton->x() + 5, editor->executeButton->y() + 5);
        Fl::handle(FL_CLOSE, editor->window);
        Fl::handle(FL_CLOSE, ui->window);
        zelktest::click(ui->window, ui->closeModelButton->x() + 6, ui->closeModelButton->y() + 6);
        Fl::e_keysym = FL_Escape;
        Fl::handle(FL_KEYDOWN, editor->window);
    }
};

} // namespace

TEST_F(AppWindowTest, EscapeStopsAnEndlessScriptWhileNothingElseRuns)
{
    answerDialogs("&Yes");
    ASSERT_NE(openEmptyDatabase("a.flt"), nullptr);
    // A pcall inside the loop does not catch the stop, nor does a message handler
    // that never returns keep it.
    std::ofstream(dir.file("loop.lua"))
        << "print('started')\n"
        << "xpcall(function() while true do pcall(function() while true do end end) end end,\n"
        << "       function() while true do end end)\n";
    MainWindowUi* ui = gui->getMainWindow();
    const Fl_Menu_Item* items = installMacros(ui, "\"Loop\" \"" + dir.file("loop.lua") + "\"\n");
    ASSERT_NE(items, nullptr);
    ASSERT_STREQ(items[0].label(), "Loop");
    gui->getWindowController().showScriptEditor();
    ScriptEditorWindow* editor = gui->getScriptSession().getScriptEditor();
    ASSERT_NE(editor, nullptr);
    editor->setScript(readText(dir.file("loop.lua")));
    editor->fileName = dir.file("loop.lua");
    editor->save();

    const std::vector<std::pair<const char*, std::function<void()>>> starts = {
        {"Script Editor", [&] { editor->execute(); }},
        {"Macros submenu", [&] { ui->menuBar->picked(&items[0]); }},
    };
    for (const auto& start : starts)
    {
        SCOPED_TRACE(start.first);
        messages.clear();
        editor->clearOutput();
        UserDuringRun user{gui, "", false};
        Fl::add_timeout(0.5, UserDuringRun::act, &user);
        start.second();
        Fl::remove_timeout(UserDuringRun::act, &user);
        runFor(5, [&] { return !messages.empty(); });

        ASSERT_TRUE(user.acted);
        EXPECT_EQ(user.statusDuringRun, "A script is running: press Escape to stop it.");
        // One run, stopped with a message; nothing that was clicked meanwhile happened.
        const std::string output = editor->getOutput();
        EXPECT_NE(output.find("started"), std::string::npos) << output;
        EXPECT_EQ(output.find("started"), output.rfind("started")) << output;
        ASSERT_FALSE(messages.empty());
        EXPECT_NE(messages.front().find("Script stopped by the user."), std::string::npos) << messages.front();
        EXPECT_TRUE(ui->window->shown());
        EXPECT_TRUE(editor->window->shown());
        EXPECT_EQ(ui->modelTabs->children(), 1);
        EXPECT_EQ(gui->getWindowController().getStatusText(), "");
    }
    // The program takes input again.
    zelktest::click(ui->window, ui->closeModelButton->x() + 6, ui->closeModelButton->y() + 6);
    runFor(5, [&] { return ui->modelTabs->children() == 0; });
    EXPECT_EQ(ui->modelTabs->children(), 0);
    // A finalizer runs where nothing can stop it: the editor refuses one.
    const std::string output =
        runInEditor(editor, dir.file("gc.lua"), "setmetatable({}, {__gc = function() while true do end end})\n");
    EXPECT_NE(output.find("__gc metamethods are not allowed in the editor: they can't be stopped."), std::string::npos)
        << output;
    MacroEditor::destroy();
    Settings::destroy();
}

namespace {
/// Set while a script runs in the test below: a script that ends the program then
/// fails the test instead of passing it with exit status 0.
bool s_scriptMayNotExit = false;
void refuseExitDuringRun()
{
    if (!s_scriptMayNotExit) return;
    std::fputs("A script in the editor ended the program.\n", stderr);
    std::_Exit(1);
}
} // namespace

TEST_F(AppWindowTest, AScriptInTheEditorCannotEndTheProgram)
{
    static const bool registered = std::atexit(refuseExitDuringRun) == 0;
    ASSERT_TRUE(registered);
    answerDialogs("&Yes");
    Model* model = openEmptyDatabase("a.flt");
    ASSERT_NE(model, nullptr);
    model->setModified(true);
    std::ofstream(dir.file("exit.lua")) << "print('before')\nos.exit(0)\nprint('after')\n";
    MainWindowUi* ui = gui->getMainWindow();
    const Fl_Menu_Item* items = installMacros(ui, "\"Exit\" \"" + dir.file("exit.lua") + "\"\n");
    ASSERT_NE(items, nullptr);
    gui->getWindowController().showScriptEditor();
    ScriptEditorWindow* editor = gui->getScriptSession().getScriptEditor();

    s_scriptMayNotExit = true;
    const std::string output = runInEditor(editor, dir.file("exit.lua"), readText(dir.file("exit.lua")));
    ui->menuBar->picked(&items[0]);
    s_scriptMayNotExit = false;
    EXPECT_NE(output.find("before\n"), std::string::npos) << output;
    EXPECT_EQ(output.find("after"), std::string::npos) << output;
    EXPECT_NE(output.find("os.exit is not allowed in the editor: a script can't end the program."), std::string::npos)
        << output;
    // The macro's run failed the same way.
    runFor(5, [&] { return messages.size() >= 2; });
    ASSERT_EQ(messages.size(), 2u);
    EXPECT_NE(messages[1].find("os.exit is not allowed in the editor"), std::string::npos) << messages[1];
    EXPECT_EQ(ui->modelTabs->children(), 1);
    EXPECT_TRUE(model->isModified());
    MacroEditor::destroy();
    Settings::destroy();
}

TEST_F(AppWindowTest, ATraversalInTheEditorEndsWhenItsCallbackReplacesTheDocument)
{
    answerDialogs("&Yes");
    const std::string path = dir.file("a.flt");
    ASSERT_TRUE(writeWithGroup(path));
    gui->getWindowController().showScriptEditor();
    ScriptEditorWindow* editor = gui->getScriptSession().getScriptEditor();
    const std::string quoted = Util::quoteLuaString(path);
    // The document read again may take the old one's place in memory; its viewports are redrawn meanwhile.
    for (const std::string& action :
         {"zelk.closeModel() zelk.openModel(" + quoted + ")", std::string("zelk.revertModel()")})
    {
        SCOPED_TRACE(action);
        const std::string output = runInEditor(editor, dir.file("t.lua"),
                                               "assert(zelk.openModel(" + quoted + "))\n"
                                               "zelk.selectAll('HEADER')\n"
                                               "local calls = 0\n"
                                               "print(pcall(zelk.traverse, function(kind)\n"
                                               "  calls = calls + 1\n"
                                               "  if calls == 2 then " + action + " end\n"
                                               "  return true\n"
                                               "end, nil))\n"
                                               "print(zelk.getCurrentModelFilename())\n");
        EXPECT_EQ(output, "false Current model changed, traversal has been terminated.\n" + path + "\n");
        ASSERT_NE(gui->getCurrentModel(), nullptr);
        EXPECT_EQ(gui->getCurrentModel()->getFileName(), path);
        answer = "&No";
        gui->getDocuments().closeAllModels();
        answer = "&Yes";
        EXPECT_TRUE(gui->getModels().empty());
    }
}

TEST_F(AppWindowTest, AQuestionOverADocumentAnswersItsOwnKeysAndClicks)
{
    // A file name long enough to make the question far wider than its first layout.
    Model* model = openEmptyDatabase("hangar_row_3_with_taxiway_lights_and_the_apron_floodlights_of_the_north_east.flt");
    ASSERT_NE(model, nullptr);
    const std::string text = "Save file " + model->getFileName() + "?";
    auto clickOn = [](Fl_Window* w, const char* label) {
        Fl_Button* button = findButton(w, label);
        ASSERT_NE(button, nullptr) << label;
        zelktest::click(w, button->x() + button->w() / 2, button->y() + button->h() / 2);
    };
    struct Case
    {
        const char* what;
        std::function<void(Fl_Window*)> act;
        int answer;
    };
    const Case cases[] = {
        {"Yes clicked", [&](Fl_Window* w) { clickOn(w, "&Yes"); }, 0},
        {"No clicked", [&](Fl_Window* w) { clickOn(w, "&No"); }, 1},
        {"Cancel clicked", [&](Fl_Window* w) { clickOn(w, "Cancel"); }, 2},
        {"Return", [](Fl_Window* w) { zelktest::pressKey(w, FL_Enter, "\r"); }, 0},
        {"the N of No", [](Fl_Window* w) { zelktest::pressKey(w, 'n', "n"); }, 1},
        {"the Y of Yes", [](Fl_Window* w) { zelktest::pressKey(w, 'y', "y"); }, 0},
        {"Escape", [](Fl_Window* w) { zelktest::pressKey(w, FL_Escape, "\033"); }, 2},
    };
    static struct
    {
        std::function<void(Fl_Window*)> act;
        bool closed = false;
        int width = 0;
    } step;
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.what);
        step.act = c.act;
        step.closed = false;
        // The pointer rests on the menu bar, as after File > Close Model.
        Fl::belowmouse(gui->getMainWindow()->menuBar);
        Fl::add_timeout(0.3, [](void*) {
            for (Fl_Window* w = Fl::first_window(); w; w = Fl::next_window(w))
            {
                if (!findButton(w, "&No")) continue;
                w->wait_for_expose();
                Fl::flush();
                step.width = w->w();
                // The application's key handler holds the keyboard focus, as it takes it
                // back many times a second.
                Fl::focus(EventHandler::instance()->widget());
                step.act(w);
                step.closed = !w->shown();
                if (!step.closed) Fl::add_timeout(0.3, [](void* w) { static_cast<Fl_Window*>(w)->do_callback(); }, w);
                return;
            }
        });
        EXPECT_EQ(gui->question(text), c.answer);
        EXPECT_TRUE(step.closed);
        EXPECT_GT(step.width, 500);
        // The keys meant for the question did nothing to the document below it.
        EXPECT_EQ(model->getTool(), nullptr);
        EXPECT_EQ(gui->getCurrentModel(), model);
    }
}
