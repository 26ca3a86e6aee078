// The preview of an animated group: its children shown one after the other in the
// viewports through their display state, timed by the group record.
#include <attributes/AnimationPreview.h>

#include <selection/NodeSelections.h>
#include <selection/SelectionSet.h>

#include <display/DisplayHooks.h>
#include <display/ModUserData.h>
#include <display/DisplaySync.h>

#include <framework/FrameworkHooks.h>
#include <framework/ModelBase.h>
#include <framework/base/Messenger.h>
#include <framework/WindowPlacement.h>

#include <osg/Timer>

#include <FL/Fl.H>
#include <FL/Fl_Button.H>
#include <FL/Fl_Double_Window.H>

#include <algorithm>
#include <cstdint>
#include <typeinfo>

namespace {

/// The program's clock: real time, and the GUI served while a frame is shown.
class FltkAnimationClock : public AnimationClock
{
public:
    void mark() override { start = timer.tick(); }
    double elapsed() const override { return timer.delta_s(start, timer.tick()); }
    void wait(double seconds) override { Fl::wait(seconds); }

private:
    osg::Timer timer;
    osg::Timer_t start = 0;
};

/// The children shown in one pass, in order. A swing turns at the end of the sweep and
/// comes back: the last pass of a counted play back to the start frame itself, every
/// other pass to just before it, where the next pass begins, so that the swing runs on
/// evenly.
std::vector<int> animationPassFrames(int n, bool backward, bool swing, bool lastPass)
{
    std::vector<int> frames;
    for (int i = 0; i < n; ++i) frames.push_back(backward ? n - 1 - i : i);
    if (swing)
    {
        const int back = lastPass ? n - 1 : n - 2;
        for (int k = 1; k <= back; ++k) frames.push_back(backward ? k : n - 1 - k);
    }
    return frames;
}

/// The longest single wait: a huge frame time from a file never overflows the toolkit's timer.
constexpr double ANIMATION_LONGEST_WAIT = 1.0;

} // namespace

AnimationClock::~AnimationClock() = default;

AnimationPreview::AnimationPreview() : AnimationPreview(nullptr) {}

AnimationPreview::AnimationPreview(std::unique_ptr<AnimationClock> c) : clock(std::move(c))
{
    if (!clock) clock = std::make_unique<FltkAnimationClock>();
}

AnimationPreview::~AnimationPreview()
{
    playing = false;
    release();
    if (highlightTaken)
    {
        if (ModelBase* doc = document())
            if (doc->getSelectionSet() == selectionSet) selectionSet->setHighlightHidden(highlightWasHidden);
        highlightTaken = false;
    }
    if (ui && ui->window) zelk::frameworkHooks().removeUndoWindow(ui->window);
    ui.reset();
}

ModelBase* AnimationPreview::document() const
{
    ModelBase* current = zelk::frameworkHooks().currentDocument();
    // Compared by serial: a closed document's address may be the next one's.
    return model && current == model && current->getSerial() == modelSerial ? current : nullptr;
}

bool AnimationPreview::open()
{
    ModelBase* doc = zelk::frameworkHooks().currentDocument();
    SelectionSet* set = doc ? doc->getSelectionSet() : nullptr;
    if (!set) return false;
    auto* groups = dynamic_cast<GroupSelection*>(set->getSelection(typeid(GroupSelection)));
    if (!groups || groups->getRecords().size() != 1)
    {
        Messenger::instance()->warning("Exactly one group node has to be selected.");
        return false;
    }
    fltapi::GroupRecord* selected = *groups->getRecords().begin();
    if (!selected->isForwardAnimation() && !selected->isBackwardAnimation())
    {
        Messenger::instance()->warning("Selected group has no animation.");
        return false;
    }
    if (selected->getNumPrimaryChildren() < 2)
    {
        Messenger::instance()->warning("Only one group child can't be animated.");
        return false;
    }
    release();
    model = doc;
    modelSerial = doc->getSerial();
    selectionSet = set;
    group = selected;
    keepChildStates();
    return true;
}

void AnimationPreview::show()
{
    if (!open()) return;
    if (!ui)
    {
        ui = std::make_unique<PreviewAnimationUi>();
        ui->owner = this;
        ui->build();
        zelk::frameworkHooks().addUndoWindow(ui->window);
    }
    zelk::centreOnMainWindow(ui->window);
    setButtons(false);
    ui->window->show();
    zelk::frameworkHooks().setFocusWindow(ui->window);
}

bool AnimationPreview::isShown() const { return ui && ui->window && ui->window->shown(); }

void AnimationPreview::showFrame(int frame)
{
    ModelBase* doc = document();
    Sync* sync = doc ? doc->getSync() : nullptr;
    if (!group || !sync) return;
    const int n = static_cast<int>(group->getNumPrimaryChildren());
    for (int i = 0; i < n; ++i)
        if (ModUserData* data = ModUserData::get(group->getPrimaryChild(i))) data->setShown(i == frame, sync);
    doc->redrawViewports();
}

void AnimationPreview::play()
{
    if (!selectionSet || !group || playing) return;
    ModelBase* doc = document();
    if (!doc || doc->getSelectionSet() != selectionSet) return;
    if (!highlightTaken)
    {
        highlightWasHidden = selectionSet->isHighlightHidden();
        highlightTaken = true;
    }
    selectionSet->setHighlightHidden(true);
    setButtons(true);
    playing = true;

    // A negative count from a file means as 0: until stopped.
    const int32_t loops = std::max<int32_t>(0, static_cast<int32_t>(group->getLoopCount()));
    float duration = group->getLoopDuration();
    if (!(duration > 0.0f))
    {
        Messenger::instance()->warning("Loop duration can't be 0s, using 1s.");
        duration = 1.0f;
    }
    const float last = group->getLastFrameDuration() > 0.0f ? group->getLastFrameDuration() : 0.0f;
    const bool swing = group->isSwingAnimation();
    // Both direction flags: backward.
    const bool backward = group->isBackwardAnimation();
    const int n = static_cast<int>(group->getNumPrimaryChildren());
    const float frameTime = duration / static_cast<float>(swing ? 2 * n : n);

    for (int32_t pass = 0; playing && n > 0 && (loops == 0 || pass < loops); ++pass)
    {
        const bool lastPass = loops != 0 && pass + 1 == loops;
        const std::vector<int> frames = animationPassFrames(n, backward, swing, lastPass);
        for (size_t k = 0; k < frames.size(); ++k)
        {
            showFrame(frames[k]);
            const double time = lastPass && k + 1 == frames.size() ? last : frameTime;
            clock->mark();
            // At least one round per frame, so that Stop is served however short the frames.
            do
                clock->wait(std::min(ANIMATION_LONGEST_WAIT, std::max(0.0, time - clock->elapsed())));
            while (!ended() && clock->elapsed() < time);
            if (!playing || ended()) break;
        }
    }
    stop();
}

void AnimationPreview::stop()
{
    if (!selectionSet) return;
    if (highlightTaken)
    {
        ModelBase* doc = document();
        if (doc && doc->getSelectionSet() == selectionSet) selectionSet->setHighlightHidden(highlightWasHidden);
        highlightTaken = false;
    }
    playing = false;
    if (group) showFrame(group->isBackwardAnimation() ? static_cast<int>(group->getNumPrimaryChildren()) - 1 : 0);
    setButtons(false);
}

void AnimationPreview::close()
{
    playing = false;
    if (ui && ui->window) ui->window->hide();
    release();
}

void AnimationPreview::release()
{
    restoreChildStates();
    group = nullptr;
}

bool AnimationPreview::ended() const
{
    return !group || (ui && ui->window && !ui->window->shown()) || !document();
}

void AnimationPreview::setButtons(bool whilePlaying)
{
    if (!ui || !ui->start) return;
    if (whilePlaying)
    {
        ui->start->deactivate();
        ui->stop->activate();
        ui->close->deactivate();
    }
    else
    {
        ui->start->activate();
        ui->stop->deactivate();
        ui->close->activate();
    }
}

void AnimationPreview::keepChildStates()
{
    childStates.clear();
    ModelBase* doc = document();
    if (!group || !doc) return;
    const std::vector<Viewport*> viewports = displayHooks().viewportsOf(doc);
    for (int i = 0; i < static_cast<int>(group->getNumPrimaryChildren()); ++i)
    {
        ChildState state;
        state.child = group->getPrimaryChild(i);
        if (!state.child) continue;
        const ModUserData* data = ModUserData::find(state.child.get());
        state.shown = !data || data->isShown();
        for (Viewport* viewport : viewports) state.visibleIn[viewport] = !data || data->isVisibleIn(viewport);
        childStates.push_back(std::move(state));
    }
}

void AnimationPreview::restoreChildStates()
{
    if (childStates.empty()) return;
    ModelBase* doc = document();
    Sync* sync = doc ? doc->getSync() : nullptr;
    if (sync)
    {
        // Viewports are only compared with those kept: one gone since is never touched.
        const std::vector<Viewport*> viewports = displayHooks().viewportsOf(doc);
        for (const ChildState& state : childStates)
        {
            ModUserData* data = ModUserData::get(state.child.get());
            if (!data) continue;
            data->setShown(state.shown, sync);
            for (Viewport* viewport : viewports)
            {
                auto kept = state.visibleIn.find(viewport);
                if (kept != state.visibleIn.end() && data->isVisibleIn(viewport) != kept->second)
                    data->setViewportVisible(kept->second, viewport, sync);
            }
        }
        doc->redrawViewports();
    }
    childStates.clear();
}
