// Opening documents without a display: worker threads and queues, the document
// labels, dropped file names and the current palette entries.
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

#include <FL/Fl.H>

#include <fstream>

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
