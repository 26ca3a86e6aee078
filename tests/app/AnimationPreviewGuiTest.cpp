// View > Preview Animation... in the running program: the modal window over the main
// window, Start and Stop, the frames as the pane draws them, and the children's
// display states and the selection highlight as they were once the window closes
// (by Close, or by the close box while playing).
#include <support/GuiTestSupport.h>

#include "DisplayTestSupport.h"
#include "MainWindowFixture.h"

#include <attributes/AnimationPreview.h>
#include <attributes/PreviewAnimationUi.h>

#include <app/Gui.h>
#include <app/MainWindowUi.h>
#include <app/Model.h>

#include <selection/NodeSelections.h>
#include <selection/SelectionSet.h>

#include <viewport/Viewport.h>

#include <display/ModUserData.h>

#include <framework/CommandHistory.h>

#include <fltapi/PrimaryRecords.h>

#include <osgUtil/SceneView>

#include <FL/Fl_Button.H>
#include <FL/Fl_Double_Window.H>
#include <FL/Fl_Menu_Bar.H>
#include <FL/fl_draw.H>

#include <cstdlib>
#include <functional>
#include <string>
#include <vector>

using namespace displaytest;

namespace animpreviewguitest {

/// One step run from the event loop of a modal window (several may wait at once).
void later(double seconds, std::function<void()> step)
{
    Fl::add_timeout(seconds, [](void* data) {
        auto* own = static_cast<std::function<void()>*>(data);
        (*own)();
        delete own;
    }, new std::function<void()>(std::move(step)));
}

/// The shown "Preview Animation" window, or null.
Fl_Window* previewWindow()
{
    for (Fl_Window* w = Fl::first_window(); w; w = Fl::next_window(w))
        if (w->label() && std::string(w->label()) == "Preview Animation" && w->shown()) return w;
    return nullptr;
}

void press(Fl_Button* button)
{
    zelktest::click(button->window(), button->x() + button->w() / 2, button->y() + button->h() / 2);
}

class AnimationPreviewGuiTest : public MainWindowFixture
{
protected:
    /// "anim": a forward group of three frames, each an object with a white square
    /// (x from 2i to 2i + 1), opened in the program and selected; the pane looks down.
    void SetUp() override
    {
        MainWindowFixture::SetUp();
        if (!gui) return;
        Builder db;
        auto* group = db.add<fltapi::GroupRecord>(db.header, 2);
        group->setName("anim", true);
        group->setForwardAnimation(true);
        group->setLoopCount(0);
        group->setLoopDuration(0.3f);
        for (int i = 0; i < 3; ++i)
        {
            fltapi::FaceRecord* face = db.face(db.node(group, 4), {{2.0 * i, 0, 0}, {2.0 * i + 1, 0, 0},
                                                                    {2.0 * i + 1, 1, 0}, {2.0 * i, 1, 0}});
            Builder::setColour(face, 255, 255, 255, 0);
        }
        const std::string path = dir.file("anim.flt");
        ASSERT_TRUE(writeCopy(*db.file, path));
        gui->getDocuments().openCB(path, false);
        runFor(30, [&] { return !gui->getDocuments().isOpening(); });
        model = gui->getCurrentModel();
        ASSERT_NE(model, nullptr);
        ASSERT_FALSE(model->getPanes().getViewports().empty());
        pane = model->getPanes().getViewports().front();
        fltapi::PrimNodeRecord* header = model->getFltFile()->getHeader();
        anim = dynamic_cast<fltapi::GroupRecord*>(header->getPrimaryChild(0));
        ASSERT_NE(anim, nullptr);
        // Every frame shown before the preview (as when the flags were set after loading),
        // and the third hidden in this pane only.
        for (int i = 0; i < 3; ++i) ModUserData::get(anim->getPrimaryChild(i))->setShown(true, model->getSync());
        ModUserData::get(anim->getPrimaryChild(2))->setViewportVisible(false, pane, model->getSync());
        osg::Vec3f down(0, 0, -1);
        pane->setViewDirection(down, osg::Vec3f(0, 1, 0));
        pane->fitInView();
        GroupSelection selection(model->getSync(), GroupSelection::Records{anim});
        model->getSelectionSet()->setSelection(&selection, false);
        // The main window placed and drawn before the preview is centred on it.
        gui->getMainWindow()->window->wait_for_expose();
        runFor(0.2, [] { return false; });
    }

    /// Per child: shown, and visible in the pane.
    std::vector<std::pair<bool, bool>> states() const
    {
        std::vector<std::pair<bool, bool>> all;
        for (int i = 0; i < 3; ++i)
        {
            const ModUserData* data = ModUserData::find(anim->getPrimaryChild(i));
            all.emplace_back(!data || data->isShown(), !data || data->isVisibleIn(pane));
        }
        return all;
    }

    /// Which frames' white squares the pane draws now (read near a corner: the pivot
    /// mark lies on the middle one's centre).
    std::vector<bool> drawnSquares(const char* screenshot)
    {
        for (int i = 0; i < 5; ++i) Fl::wait(0.02);
        pane->redraw();
        Fl::flush();
        pane->make_current();
        uchar* pixels = fl_read_image(nullptr, 0, 0, pane->w(), pane->h());
        std::vector<bool> drawn;
        if (!pixels) return drawn;
        osgUtil::SceneView* view = pane->getSceneView();
        view->setViewMatrix(pane->getManipulator()->getInverseMatrix());
        const auto rgb = [&](int x, int y) {
            const uchar* p = pixels + 3 * (static_cast<size_t>(y) * pane->w() + x);
            return (p[0] << 16) | (p[1] << 8) | p[2];
        };
        for (int i = 0; i < 3; ++i)
        {
            osg::Vec3f window;
            view->projectObjectIntoWindow(osg::Vec3f(2.0f * i + 0.3f, 0.3f, 0), window);
            const int x = static_cast<int>(window.x());
            const int y = pane->h() - 1 - static_cast<int>(window.y());
            drawn.push_back(x >= 0 && y >= 0 && x < pane->w() && y < pane->h() && rgb(x, y) == 0xFFFFFF);
        }
        delete[] pixels;
        zelktest::screenshot(gui->getMainWindow()->window, screenshot);
        return drawn;
    }

    /// Chooses View > Preview Animation... (which returns when its window is closed).
    void chooseMenuItem()
    {
        Fl_Menu_Bar* bar = gui->getMainWindow()->menuBar;
        const Fl_Menu_Item* item = bar->find_item("&View/Preview &Animation...");
        ASSERT_NE(item, nullptr);
        EXPECT_TRUE(item->active());
        bar->picked(item);
    }

    Model* model = nullptr;
    Viewport* pane = nullptr;
    fltapi::GroupRecord* anim = nullptr;
};

TEST_F(AnimationPreviewGuiTest, StartStopAndCloseLeaveTheFramesAndTheHighlightAsTheyWere)
{
    const auto before = states();
    ASSERT_EQ(before, (std::vector<std::pair<bool, bool>>{{true, true}, {true, true}, {true, false}}));
    const size_t commands = model->getCommandHistory().getUndoList().size();
    EXPECT_EQ(drawnSquares("animation-before"), (std::vector<bool>{true, true, false}));
    SelectionSet* set = model->getSelectionSet();
    ASSERT_FALSE(set->isHighlightHidden());

    bool stepsRan = false;
    zelktest::whenShown([&] {
        stepsRan = true;
        Fl_Window* window = previewWindow();
        ASSERT_NE(window, nullptr);
        auto* ui = static_cast<PreviewAnimationUi*>(window->user_data());
        ASSERT_NE(ui, nullptr);
        AnimationPreview* preview = ui->owner;
        ASSERT_NE(preview, nullptr);
        EXPECT_EQ(preview->getGroup(), anim);
        EXPECT_EQ(window->w(), 200);
        EXPECT_EQ(window->h(), 101);
        EXPECT_TRUE(window->modal());
        Fl_Window* main = gui->getMainWindow()->window;
        EXPECT_NEAR(window->x() + window->w() / 2, main->x() + main->w() / 2, 1);
        EXPECT_NEAR(window->y() + window->h() / 2, main->y() + main->h() / 2, 1);
        EXPECT_TRUE(ui->start->active());
        EXPECT_FALSE(ui->stop->active());
        EXPECT_TRUE(ui->close->active());
        zelktest::screenshot(window, "animation-window");

        // An endless play (loop count 0), stopped from inside its frame wait.
        bool duringPlay = false;
        later(0.0, [&] {
            duringPlay = true;
            EXPECT_TRUE(preview->isPlaying());
            EXPECT_FALSE(ui->start->active());
            EXPECT_TRUE(ui->stop->active());
            EXPECT_FALSE(ui->close->active());
            EXPECT_TRUE(set->isHighlightHidden()) << "the highlight is hidden while playing";
            press(ui->stop);
            EXPECT_FALSE(preview->isPlaying());
        });
        press(ui->start);
        EXPECT_TRUE(duringPlay);
        // Stopped: resting on the first frame, the highlight back, idle buttons.
        EXPECT_FALSE(preview->isPlaying());
        EXPECT_TRUE(ui->start->active());
        EXPECT_FALSE(ui->stop->active());
        EXPECT_TRUE(ui->close->active());
        EXPECT_FALSE(set->isHighlightHidden());
        EXPECT_EQ(drawnSquares("animation-rest-frame"), (std::vector<bool>{true, false, false}));

        // Two frames as the pane draws them.
        preview->showFrame(1);
        EXPECT_EQ(drawnSquares("animation-frame-1"), (std::vector<bool>{false, true, false}));
        preview->showFrame(2);
        EXPECT_EQ(drawnSquares("animation-frame-2"), (std::vector<bool>{false, false, true}));

        press(ui->close);
        EXPECT_EQ(preview->getGroup(), nullptr);
    });
    chooseMenuItem();
    EXPECT_TRUE(stepsRan);
    EXPECT_EQ(previewWindow(), nullptr);
    EXPECT_EQ(states(), before);
    EXPECT_EQ(drawnSquares("animation-after"), (std::vector<bool>{true, true, false}));
    EXPECT_FALSE(set->isHighlightHidden());
    EXPECT_EQ(model->getCommandHistory().getUndoList().size(), commands) << "nothing is recorded";
    EXPECT_FALSE(model->isModified());
}

TEST_F(AnimationPreviewGuiTest, TheCloseBoxWhilePlayingEndsThePlayAndGivesTheStatesBack)
{
    const auto before = states();
    SelectionSet* set = model->getSelectionSet();
    bool closedWhilePlaying = false;
    zelktest::whenShown([&] {
        Fl_Window* window = previewWindow();
        ASSERT_NE(window, nullptr);
        auto* ui = static_cast<PreviewAnimationUi*>(window->user_data());
        later(0.0, [&] {
            closedWhilePlaying = ui->owner->isPlaying();
            // As the window manager's close does.
            window->do_callback();
        });
        press(ui->start);
    });
    chooseMenuItem();
    EXPECT_TRUE(closedWhilePlaying);
    EXPECT_EQ(previewWindow(), nullptr);
    EXPECT_EQ(states(), before);
    EXPECT_FALSE(set->isHighlightHidden());
}

} // namespace animpreviewguitest
