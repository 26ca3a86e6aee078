// Opening documents without a display: worker threads and queues, the document
// labels, dropped file names and the current palette entries.
#include <framework/base/Parallel.h>

#include <gtest/gtest.h>

#include <app/Gui.h>
#include <app/Model.h>

#include <fltapi/FltFile.h>
#include <fltapi/PaletteRecords.h>

#include <framework/CommandHistory.h>

#include <framework/base/Preferences.h>

#include <palettes/MaterialPalette.h>

#include <viewport/Viewport.h>

#include <support/TestSupport.h>

#include "DisplayTestSupport.h"
#include "GraphDump.h"

#include <display/TranslateVisitor.h>

#include <osg/Geometry>
#include <osg/NodeVisitor>

#include <FL/Fl.H>

#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include <dirent.h>

namespace {

class FileOperationTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        unsetenv("DISPLAY"); // nothing here may open one
        setenv("ZELKON_LOG", dir.file("zelkon.log").c_str(), 1);
        Preferences::instance()->resetValues();
        gui = Gui::instance();
        for (const char* name : {"a.flt", "c.flt"})
        {
            osg::ref_ptr<fltapi::FltFile> db = new fltapi::FltFile;
            db->createDefaultRecords();
            db->getColorPalette()->setDefaultColors();
            ASSERT_TRUE(db->write(dir.file(name), 1620));
        }
        std::ofstream(dir.file("bad.flt")) << "not an OpenFlight file";
    }
    void TearDown() override
    {
        for (Model* model : std::vector<Model*>(gui->getModels())) delete model;
        Gui::destroy();
        Preferences::destroy();
        unsetenv("ZELKON_LOG");
    }
    std::string logText() const
    {
        const std::vector<unsigned char> bytes = zelktest::readBytes(dir.file("zelkon.log"));
        return std::string(bytes.begin(), bytes.end());
    }
    void waitForOperations()
    {
        DocumentController& documents = gui->getDocuments();
        for (int i = 0; i < 600 && (documents.isOpening() || documents.isImporting()); ++i) Fl::wait(0.05);
        ASSERT_FALSE(documents.isOpening() || documents.isImporting()) << "file operations did not end";
    }
    std::vector<std::string> openFileNames() const
    {
        std::vector<std::string> names;
        for (Model* model : gui->getModels()) names.push_back(model->getFileName());
        return names;
    }
    static size_t count(const std::string& text, const std::string& part)
    {
        size_t n = 0;
        for (size_t at = text.find(part); at != std::string::npos; at = text.find(part, at + 1)) ++n;
        return n;
    }

    zelktest::TempDir dir;
    Gui* gui = nullptr;
};

} // namespace

TEST_F(FileOperationTest, WorkerOpensAListInOrderAndABadFileWarnsOnce)
{
    gui->getDocuments().openFiles({dir.file("a.flt"), dir.file("bad.flt"), dir.file("c.flt")});
    EXPECT_TRUE(gui->getDocuments().isOpening());
    waitForOperations();
    EXPECT_EQ(openFileNames(), (std::vector<std::string>{dir.file("a.flt"), dir.file("c.flt")}));
    ASSERT_NE(gui->getCurrentModel(), nullptr);
    EXPECT_EQ(gui->getCurrentModel()->getFileName(), dir.file("c.flt"));
    const std::string log = logText();
    EXPECT_EQ(count(log, "WARNING:"), 1u) << log;
    EXPECT_NE(log.find("bad.flt"), std::string::npos) << log;
    // A loaded document has its display graph and palettes.
    Model* model = gui->getCurrentModel();
    EXPECT_NE(model->getSync(), nullptr);
    EXPECT_NE(model->getModelNode(), nullptr);
    EXPECT_NE(model->getMaterialPalette(), nullptr);
    EXPECT_FALSE(model->isNewDocument());
}

TEST_F(FileOperationTest, WorkersTellTheirEndWithoutLeavingDescriptorsOpen)
{
    const auto openDescriptors = [] {
        size_t n = 0;
        if (DIR* fds = opendir("/proc/self/fd"))
        {
            while (readdir(fds)) ++n;
            closedir(fds);
        }
        return n;
    };
    // Whatever a first open sets up for good comes first.
    gui->getDocuments().openFiles({dir.file("a.flt")});
    waitForOperations();
    const size_t before = openDescriptors();
    gui->getDocuments().openFiles({dir.file("c.flt"), dir.file("a.flt")});
    waitForOperations();
    EXPECT_EQ(openFileNames().size(), 3u);
    EXPECT_EQ(openDescriptors(), before);
}

TEST_F(FileOperationTest, WorkerStartedWhileOneRunsIsQueuedNotLost)
{
    gui->getDocuments().openCB(dir.file("a.flt"), true);
    gui->getDocuments().openCB(dir.file("c.flt"), true);
    gui->getDocuments().importCB(dir.file("missing.obj"), true);
    EXPECT_TRUE(gui->getDocuments().isOpening());
    EXPECT_TRUE(gui->getDocuments().isImporting());
    waitForOperations();
    EXPECT_EQ(openFileNames(), (std::vector<std::string>{dir.file("a.flt"), dir.file("c.flt")}));
    EXPECT_NE(logText().find("Couldn't import file " + dir.file("missing.obj")), std::string::npos) << logText();
}

TEST_F(FileOperationTest, ImportWhoseReaderCrashesLeavesTheOpenDocumentsAsTheyWere)
{
    gui->getDocuments().openCB(dir.file("a.flt"), false);
    Model* work = gui->getCurrentModel();
    ASSERT_NE(work, nullptr);
    work->setModified(true);
    std::ofstream(dir.file("crash.obj")) << "v 0 0 0\nv 1 0 0\nv 0 1 0\nf 1 2 99999999\n";
    std::ofstream(dir.file("tri.obj")) << "v 0 0 0\nv 1 0 0\nv 0 1 0\nf 1 2 3\n";
    gui->getDocuments().importFiles({dir.file("crash.obj"), dir.file("tri.obj")});
    waitForOperations();
    const std::string log = logText();
    EXPECT_NE(log.find("Invalid model: " + dir.file("crash.obj") + " (the reader crashed"), std::string::npos) << log;
    // The document is still open and unsaved, and the next import in the queue went on.
    ASSERT_EQ(gui->getModels().size(), 2u);
    EXPECT_EQ(gui->getModels()[0], work);
    EXPECT_TRUE(work->isModified());
    EXPECT_NE(gui->getCurrentModel(), work);
    EXPECT_TRUE(gui->getCurrentModel()->isNewDocument());
}

TEST_F(FileOperationTest, UnthreadedOpenHasFinishedWhenItReturns)
{
    gui->getDocuments().openCB(dir.file("a.flt"), false);
    ASSERT_NE(gui->getCurrentModel(), nullptr);
    EXPECT_EQ(gui->getCurrentModel()->getFileName(), dir.file("a.flt"));
    EXPECT_FALSE(gui->getDocuments().isOpening());

    gui->getDocuments().openCB(dir.file("bad.flt"), false);
    EXPECT_EQ(gui->getModels().size(), 1u);
    EXPECT_EQ(gui->getCurrentModel()->getFileName(), dir.file("a.flt"));
    EXPECT_NE(logText().find("bad.flt"), std::string::npos);
    EXPECT_FALSE(gui->getDocuments().isOpening());
}

TEST(DocumentLabel, NamesAreToldApartByNumber)
{
    using Others = std::vector<std::pair<std::string, std::string>>;
    struct Case
    {
        Others others;
        std::string expected;
    } cases[] = {
        {{}, "untitled.flt"},
        {{{"untitled.flt", "untitled.flt"}}, "untitled.flt <2>"},
        {{{"untitled.flt", "untitled.flt"}, {"untitled.flt", "untitled.flt <3>"}}, "untitled.flt <4>"},
        {{{"untitled.flt", "untitled.flt <3>"}, {"untitled.flt", "untitled.flt"}}, "untitled.flt <5>"},
        {{{"untitled.flt", "untitled.flt <7>*"}}, "untitled.flt <8>"},
        {{{"other.flt", "other.flt"}}, "untitled.flt"},
        // A bracket that holds no number counts as a label without one.
        {{{"untitled.flt", "untitled.flt <x>"}, {"untitled.flt", "untitled.flt <99999999999999999999>"}},
         "untitled.flt <3>"},
    };
    for (const Case& c : cases) EXPECT_EQ(Gui::documentLabel("untitled.flt", c.others), c.expected);
    EXPECT_EQ(Gui::baseName("/data/a.flt"), "a.flt");
    EXPECT_EQ(Gui::baseName("C:\\data\\b.flt"), "b.flt");
    EXPECT_EQ(Gui::baseName("C:b.flt"), "b.flt");
}

TEST(DroppedFiles, UrisAreDecodedAndSortedByKind)
{
    std::deque<std::string> flt, other;
    documentfiles::droppedFileNames("file:///home/me/My%20House.FLT\r\n"
                                         "file:///home/me/car%2Eobj\n"
                                         "/plain/100%25.flt\n"
                                         "file:///notes.txt\n"
                                         "\n"
                                         "file:///evil%00.flt\n"
                                         "file:///home/me/bad%zz.flt",
                                         flt, other);
    EXPECT_EQ(flt, (std::deque<std::string>{"/home/me/My House.FLT", "/plain/100%25.flt", "/home/me/bad%zz.flt"}));
    EXPECT_EQ(other, (std::deque<std::string>{"/home/me/car.obj"}));
}

TEST_F(FileOperationTest, ProgressIsClampedToAPercentage)
{
    gui->setProgress(-5);
    EXPECT_EQ(gui->getProgress(), 0.0f);
    gui->setProgress(250);
    EXPECT_EQ(gui->getProgress(), 100.0f);
    gui->setProgress(42.5f);
    EXPECT_EQ(gui->getProgress(), 42.5f);
}

TEST_F(FileOperationTest, CurrentEntriesAreUndoableAndRecordOnlyChanges)
{
    gui->getDocuments().openCB(dir.file("a.flt"), false);
    Model* model = gui->getCurrentModel();
    ASSERT_NE(model, nullptr);
    CommandHistory& history = model->getCommandHistory();
    CurrentEntries& entries = model->getCurrentEntries();
    const size_t before = history.getUndoList().size();

    entries.setCurrentMaterial(entries.getCurrentMaterial(), true);
    EXPECT_EQ(history.getUndoList().size(), before) << "an unchanged entry records nothing";

    const int old = entries.getCurrentMaterial();
    entries.setCurrentMaterial(5, true);
    ASSERT_EQ(history.getUndoList().size(), before + 1);
    EXPECT_EQ(history.getUndoList().back()->getName(), "Set Current Material");
    EXPECT_EQ(history.getUndoList().back()->getScriptText(), "zelk.setCurrentMaterialIndex(5)");
    history.undo();
    EXPECT_EQ(entries.getCurrentMaterial(), old);
    history.redo();
    EXPECT_EQ(entries.getCurrentMaterial(), 5);

    // Entries without a palette object of their own go through the document's entries.
    entries.setCurrentLightPointAnimationIndex(3);
    entries.setCurrentColorIndex(12, true);
    history.undo();
    EXPECT_EQ(entries.getCurrentColorIndex(), 0);
    history.undo();
    EXPECT_EQ(entries.getCurrentLightPointAnimationIndex(), -1);

    entries.setCurrentRgbColor(0xFF800000u, true);
    EXPECT_EQ(history.getUndoList().back()->getScriptText(), "zelk.setCurrentColorRGB(255, 128, 0)");
    history.undo();
    EXPECT_EQ(entries.getCurrentPackedColor(), 0xFFFFFFFFu);
}

TEST_F(FileOperationTest, FreshDocumentStartsAtTheFirstEntriesAndMarksItsLabel)
{
    gui->getDocuments().openCB(dir.file("a.flt"), false);
    Model* model = gui->getCurrentModel();
    ASSERT_NE(model, nullptr);
    CurrentEntries& entries = model->getCurrentEntries();
    EXPECT_EQ(entries.getCurrentTexture(), -1); // the texture palette is empty
    EXPECT_EQ(entries.getCurrentMaterial(), model->getMaterialPalette()->getMinIndex());
    EXPECT_EQ(entries.getCurrentColorIndex(), 0);
    EXPECT_EQ(entries.getCurrentColorIntensity(), 127);
    EXPECT_EQ(entries.getCurrentTextureMapping(), -1);

    model->setLabelText("a.flt");
    model->setModified(true);
    model->setModified(true);
    EXPECT_STREQ(model->label(), "a.flt*");
    model->setLabelText("a.flt**x");
    model->setModified(false);
    EXPECT_STREQ(model->label(), "a.flt");
    model->setModified(false);
    EXPECT_STREQ(model->label(), "a.flt");
}

TEST_F(FileOperationTest, HeldViewportsAreSetUpThenShownOneStepAtATime)
{
    gui->getDocuments().openCB(dir.file("a.flt"), false);
    Model* model = gui->getCurrentModel();
    ASSERT_NE(model, nullptr);
    model->getPanes().setHoldViewports(true);
    std::vector<Viewport*> panes;
    for (const char* label : {"ul", "ur", "ll"})
    {
        panes.push_back(new Viewport(0, 0, 100, 100, label));
        panes.back()->end();
        model->add(panes.back());
    }
    model->getPanes().updateViewports();
    // Registered at once (so that a close finds them), set up only when let go.
    ASSERT_EQ(model->getPanes().getViewports().size(), 3u);
    for (Viewport* pane : panes) EXPECT_EQ(pane->getSceneData(), nullptr);

    ASSERT_TRUE(model->getPanes().releaseHeldViewport());
    EXPECT_EQ(panes[0]->getSceneData(), model->getSceneRoot());
    EXPECT_EQ(panes[0]->getModelNode(), model->getModelNode());
    EXPECT_EQ(panes[1]->getSceneData(), nullptr);
    ASSERT_TRUE(model->getPanes().releaseHeldViewport()); // the first goes (not shown: its tab is not on screen)

    // A held pane removed once set up is no longer waited for: the next is set up
    // before it is shown.
    ASSERT_TRUE(model->getPanes().releaseHeldViewport());
    EXPECT_EQ(panes[1]->getSceneData(), model->getSceneRoot());
    model->getPanes().removeViewport(panes[1], true);
    ASSERT_TRUE(model->getPanes().releaseHeldViewport());
    EXPECT_EQ(panes[2]->getSceneData(), model->getSceneRoot());
    ASSERT_TRUE(model->getPanes().releaseHeldViewport());
    EXPECT_FALSE(model->getPanes().releaseHeldViewport());
    EXPECT_EQ(model->getPanes().getViewports().size(), 2u);

    // Turning holding off lets everything held go at once.
    Viewport* late = new Viewport(0, 0, 100, 100, "lr");
    late->end();
    model->add(late);
    model->getPanes().updateViewports();
    EXPECT_EQ(late->getSceneData(), nullptr);
    model->getPanes().setHoldViewports(false);
    EXPECT_EQ(late->getSceneData(), model->getSceneRoot());
    EXPECT_FALSE(model->getPanes().releaseHeldViewport());
    // Not holding: a new pane is set up as it registers.
    Viewport* plain = new Viewport(0, 0, 100, 100, "ul");
    plain->end();
    model->add(plain);
    model->getPanes().updateViewports();
    EXPECT_EQ(plain->getSceneData(), model->getSceneRoot());
}

namespace {

/// Every geometry's arrays and primitive sets, byte for byte, in the order the graph
/// holds them, with the class of every node on the way.
struct DisplayBytes : osg::NodeVisitor
{
    DisplayBytes() : osg::NodeVisitor(TRAVERSE_ALL_CHILDREN) {}
    void apply(osg::Node& node) override
    {
        bytes.emplace_back(node.className());
        if (const osg::Geometry* g = node.asGeometry())
        {
            const osg::Array* arrays[] = {g->getVertexArray(), g->getNormalArray(), g->getColorArray(),
                                          g->getTexCoordArray(0), g->getTexCoordArray(1)};
            for (const osg::Array* array : arrays)
                bytes.emplace_back(array ? std::string(static_cast<const char*>(array->getDataPointer()),
                                                       array->getTotalDataSize())
                                         : std::string("none"));
            for (unsigned p = 0; p < g->getNumPrimitiveSets(); ++p)
            {
                const osg::PrimitiveSet* set = g->getPrimitiveSet(p);
                bytes.push_back(std::to_string(set->getMode()) + " " +
                                std::to_string(set->getNumIndices() ? set->index(0) : 0u) + " " +
                                std::to_string(set->getNumIndices()));
            }
        }
        traverse(node);
    }
    std::vector<std::string> bytes;
};

/// What opening `path` gives: the graph, its bytes, and whether the display was built
/// while the file was read.
struct OpenedDisplay
{
    std::string graph;
    std::vector<std::string> bytes;
    bool builtWhileReading = false;
};

OpenedDisplay openDisplay(const std::string& path, bool buildWhileReading)
{
    OpenedDisplay opened;
    const uint64_t before = Model::getBuildsWhileReading();
    std::unique_ptr<Model> model(new Model(0, 0, 0, 0));
    EXPECT_TRUE(model->open(path, buildWhileReading));
    if (!model->getModelNode()) return opened;
    opened.graph = displaytest::dumpGraph(*model->getModelNode());
    DisplayBytes bytes;
    model->getModelNode()->accept(bytes);
    opened.bytes = bytes.bytes;
    opened.builtWhileReading = Model::getBuildsWhileReading() > before;
    return opened;
}

} // namespace

TEST_F(FileOperationTest, DisplayBuiltOnAThreadWhileTheFileIsReadIsTheOneBuiltAfter)
{
    Model::setBuildWhileReadingFrom(0);
    // Groups of objects of faces of several kinds; what follows the first group decides
    // whether the display can be built as the groups are read.
    enum Extra { NONE, LIT_MATERIAL_FACE, LIGHT_POINT, FACE_BELOW_HEADER, TRUNCATED };
    const struct
    {
        Extra extra;
        bool followed;
    } cases[] = {{NONE, true}, {LIT_MATERIAL_FACE, false}, {LIGHT_POINT, false}, {FACE_BELOW_HEADER, false},
                 {TRUNCATED, false}};
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.extra);
        displaytest::Builder scene;
        for (int g = 0; g < 3; ++g)
        {
            auto* group = scene.node(scene.header, 2);
            for (int o = 0; o < 4; ++o)
            {
                auto* object = scene.node(group, 4);
                for (int f = 0; f < 30; ++f)
                {
                    const double x = 2.0 * f, y = 2.0 * o + 9.0 * g;
                    fltapi::FaceRecord* face =
                        f % 3 == 0
                            ? scene.uvFace(object, {{x, y, 0}, {x + 1, y, 0}, {x + 1, y + 1, 0.5}, {x, y + 1, 0}},
                                           {{0, 0}, {1, 0}, {1, 1}, {0.5f, 1}})
                            : scene.face(object, {{x, y, 0.1 * f}, {x + 1, y, 0}, {x + 1, y + 1, 0}});
                    if (f % 4 == 1) displaytest::Builder::setColour(face, static_cast<unsigned char>(5 * f), 200, 30, 3);
                    if (f % 5 == 2) face->setTransparency(static_cast<uint16_t>(1000u * f));
                    if (g == 2 && o == 1 && f == 4 && c.extra == LIT_MATERIAL_FACE)
                    {
                        displaytest::Builder::setColour(face, 10, 20, 30, 2);
                        face->setField<int16_t>(30, 3);
                    }
                }
            }
            if (g == 1 && c.extra == LIGHT_POINT) scene.node(group, 111);
            if (g == 1 && c.extra == FACE_BELOW_HEADER) scene.face(scene.header, {{0, 0, 5}, {1, 0, 5}, {1, 1, 5}});
        }
        const std::string path = dir.file("followed.flt");
        ASSERT_TRUE(displaytest::writeCopy(*scene.file, path));
        if (c.extra == TRUNCATED)
        {
            // Cut inside the last group: the read fails and no document is left.
            std::vector<unsigned char> bytes = zelktest::readBytes(path);
            bytes.resize(bytes.size() - 200);
            std::ofstream(path, std::ios::binary | std::ios::trunc)
                .write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
            std::unique_ptr<Model> model(new Model(0, 0, 0, 0));
            EXPECT_FALSE(model->open(path, true));
            EXPECT_EQ(model->getFltFile(), nullptr);
            continue;
        }
        const OpenedDisplay after = openDisplay(path, false);
        ASSERT_FALSE(after.bytes.empty());
        ASSERT_NE(after.graph.find("polygon"), std::string::npos);
        EXPECT_FALSE(after.builtWhileReading);
        // The second round has every face's values wait and written in parallel after
        // each child of the header, as a large geometry's are.
        for (int round = 0; round < 2; ++round)
        {
            SCOPED_TRACE(round);
            const OpenedDisplay whileReading = [&] {
                zelk::GrainForTests grain(round == 1);
                return openDisplay(path, true);
            }();
            EXPECT_EQ(whileReading.builtWhileReading, c.followed);
            EXPECT_EQ(whileReading.graph, after.graph);
            EXPECT_EQ(whileReading.bytes, after.bytes);
        }
    }
    Model::setBuildWhileReadingFrom(uint64_t(16) << 20);
}
