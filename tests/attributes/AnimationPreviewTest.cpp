// The animation preview's play loop, driven by a clock of the test's own: the frames
// a group shows, each for how long, where it rests, and what the selection checks
// say. No display: the preview is opened without its window.
#include "../selection/SelectionTestSupport.h"

#include <attributes/AnimationPreview.h>

#include <display/ModUserData.h>

#include <fltapi/PrimaryRecords.h>

#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <string>
#include <utility>
#include <vector>

namespace animpreviewtest {

/// The one child of `group` shown, -1 when none is, -2 when several are.
int shownChild(fltapi::GroupRecord* group)
{
    int found = -1;
    for (int i = 0; i < static_cast<int>(group->getNumPrimaryChildren()); ++i)
    {
        const ModUserData* data = ModUserData::find(group->getPrimaryChild(i));
        if (data && !data->isShown()) continue;
        if (found != -1) return -2;
        found = i;
    }
    return found;
}

std::vector<bool> shownStates(fltapi::GroupRecord* group)
{
    std::vector<bool> states;
    for (int i = 0; i < static_cast<int>(group->getNumPrimaryChildren()); ++i)
    {
        const ModUserData* data = ModUserData::find(group->getPrimaryChild(i));
        states.push_back(!data || data->isShown());
    }
    return states;
}

using Frames = std::vector<std::pair<int, double>>;

/// Time that passes only when the loop waits: every frame the loop shows (read from
/// the display states when the loop marks it) with the time it was shown for.
class SteppingClock : public AnimationClock
{
public:
    explicit SteppingClock(fltapi::GroupRecord* g) : group(g) {}
    void mark() override
    {
        closeFrame();
        frames.emplace_back(shownChild(group), 0.0);
        markTime = now;
    }
    double elapsed() const override { return now - markTime; }
    void wait(double seconds) override
    {
        now += seconds;
        if (onWait) onWait();
    }
    /// The frames shown, the last one's time closed.
    Frames shown()
    {
        closeFrame();
        return frames;
    }

    fltapi::GroupRecord* group;
    std::function<void()> onWait;
    Frames frames;

private:
    void closeFrame()
    {
        if (!frames.empty()) frames.back().second = now - markTime;
    }
    double now = 0.0;
    double markTime = 0.0;
};

/// Warnings caught and the test's document as the current one.
class PreviewHooks : public seltest::CatchingHooks
{
public:
    ModelBase* currentDocument() const override { return document; }
    ModelBase* document = nullptr;
};

/// The tree of the selection tests and, beside it, "anim": a group over `frames`
/// objects, each with one face.
struct AnimatedTree
{
    explicit AnimatedTree(int frames)
        : t([&](seltest::Tree& tree) {
              anim = static_cast<fltapi::GroupRecord*>(tree.b.node(tree.b.header, 2));
              anim->setName("anim", true);
              anim->setForwardAnimation(true);
              for (int i = 0; i < frames; ++i)
              {
                  fltapi::PrimNodeRecord* object = tree.b.node(anim, 4);
                  tree.b.face(object, {{10.0 + 2 * i, 0, 0}, {11.0 + 2 * i, 0, 0}, {11.0 + 2 * i, 1, 0}});
              }
          })
    {
        hooks.document = t.model.get();
        t.selectOnly(anim);
    }
    /// Sets the flags and timing of the group.
    void animate(bool forward, bool backward, bool swing, int32_t loops, float duration, float last)
    {
        anim->setFlags(16, fltapi::GroupRecord::FORWARD_ANIMATION, forward);
        anim->setFlags(16, fltapi::GroupRecord::BACKWARD_ANIMATION, backward);
        anim->setSwingAnimation(swing);
        anim->setLoopCount(static_cast<uint32_t>(loops));
        anim->setLoopDuration(duration);
        anim->setLastFrameDuration(last);
    }

    PreviewHooks hooks;
    fltapi::GroupRecord* anim = nullptr;
    seltest::Tree t;
};

/// A preview of the tree's selection with a stepping clock, opened without a window.
struct SteppedPreview
{
    explicit SteppedPreview(fltapi::GroupRecord* group)
    {
        auto owned = std::make_unique<SteppingClock>(group);
        clock = owned.get();
        preview = std::make_unique<AnimationPreview>(std::move(owned));
    }
    SteppingClock* clock;
    std::unique_ptr<AnimationPreview> preview;
};

struct PlayCase
{
    const char* name;
    bool forward, backward, swing;
    int32_t loops;
    float duration, last;
    Frames frames;
    int rest;
    int warnings;
};

TEST(AnimationPreview, PassesShowTheFramesInOrderForTheirTimesAndRestOnTheRestFrame)
{
    const PlayCase cases[] = {
        {"forward, two loops: the last frame of the last pass for the last-frame time", true, false, false, 2, 2.0f,
         1.0f, {{0, .5}, {1, .5}, {2, .5}, {3, .5}, {0, .5}, {1, .5}, {2, .5}, {3, 1}}, 0, 0},
        {"forward swing, one loop: a quarter of the loop per frame, back to the start", true, false, true, 1, 2.0f,
         1.0f, {{0, .25}, {1, .25}, {2, .25}, {3, .25}, {2, .25}, {1, .25}, {0, 1}}, 0, 0},
        {"forward swing, two loops: an earlier pass turns back to just before the start", true, false, true, 2,
         2.0f, 1.0f,
         {{0, .25}, {1, .25}, {2, .25}, {3, .25}, {2, .25}, {1, .25},
          {0, .25}, {1, .25}, {2, .25}, {3, .25}, {2, .25}, {1, .25}, {0, 1}},
         0, 0},
        {"backward: from the last child, resting on it", false, true, false, 1, 2.0f, 1.0f,
         {{3, .5}, {2, .5}, {1, .5}, {0, 1}}, 3, 0},
        {"backward swing", false, true, true, 1, 2.0f, 0.5f,
         {{3, .25}, {2, .25}, {1, .25}, {0, .25}, {1, .25}, {2, .25}, {3, .5}}, 3, 0},
        {"both flags play backward", true, true, false, 1, 2.0f, 1.0f, {{3, .5}, {2, .5}, {1, .5}, {0, 1}}, 3, 0},
        {"loop duration 0: warned, 1 s per pass; a negative last frame time is 0", true, false, false, 1, 0.0f,
         -1.0f, {{0, .25}, {1, .25}, {2, .25}, {3, 0}}, 0, 1},
        {"negative loop duration: as 0", true, false, false, 1, -4.0f, 0.0f,
         {{0, .25}, {1, .25}, {2, .25}, {3, 0}}, 0, 1},
    };
    for (const PlayCase& c : cases)
    {
        AnimatedTree tree(4);
        tree.animate(c.forward, c.backward, c.swing, c.loops, c.duration, c.last);
        SteppedPreview stepped(tree.anim);
        ASSERT_TRUE(stepped.preview->open()) << c.name;
        stepped.preview->play();
        EXPECT_EQ(stepped.clock->shown(), c.frames) << c.name;
        EXPECT_FALSE(stepped.preview->isPlaying()) << c.name;
        EXPECT_EQ(shownChild(tree.anim), c.rest) << c.name;
        EXPECT_EQ(tree.hooks.warnings.size(), static_cast<size_t>(c.warnings)) << c.name;
        if (c.warnings)
        {
            EXPECT_EQ(tree.hooks.warnings.front(), "Loop duration can't be 0s, using 1s.") << c.name;
        }
        // Nothing was recorded or changed in the records.
        EXPECT_EQ(tree.t.commands(), 0u) << c.name;
    }
}

TEST(AnimationPreview, WithoutALoopCountItPlaysUntilStopWhichLetsTheFrameInHandRunOut)
{
    for (int32_t loops : {0, -3})
    {
        AnimatedTree tree(3);
        tree.animate(true, false, false, loops, 3.0f, 5.0f);
        SteppedPreview stepped(tree.anim);
        ASSERT_TRUE(stepped.preview->open());
        int restAtStop = -9;
        bool highlightHiddenWhilePlaying = false;
        stepped.clock->onWait = [&] {
            highlightHiddenWhilePlaying = tree.t.set().isHighlightHidden();
            if (stepped.clock->frames.size() == 5 && restAtStop == -9)
            {
                // As the Stop button does, inside the frame's wait.
                stepped.preview->stop();
                restAtStop = shownChild(tree.anim);
            }
        };
        stepped.preview->play();
        EXPECT_EQ(restAtStop, 0) << "Stop shows the rest frame at once; loops " << loops;
        // Two passes and more: the frame in hand still got its full second, then nothing.
        EXPECT_EQ(stepped.clock->shown(), (Frames{{0, 1}, {1, 1}, {2, 1}, {0, 1}, {1, 1}})) << loops;
        EXPECT_EQ(shownChild(tree.anim), 0);
        EXPECT_TRUE(highlightHiddenWhilePlaying);
        EXPECT_FALSE(tree.t.set().isHighlightHidden()) << "the highlight is back after playing";
        EXPECT_TRUE(tree.hooks.warnings.empty());
    }
}

TEST(AnimationPreview, EveryStartPlaysFromTheFirstFrameAndWarnsOfAZeroDurationAgain)
{
    AnimatedTree tree(2);
    tree.animate(true, false, false, 1, 0.0f, 0.0f);
    SteppedPreview stepped(tree.anim);
    ASSERT_TRUE(stepped.preview->open());
    stepped.preview->play();
    stepped.preview->play();
    EXPECT_EQ(stepped.clock->shown(), (Frames{{0, .5}, {1, 0}, {0, .5}, {1, 0}}));
    EXPECT_EQ(tree.hooks.warnings,
              (std::vector<std::string>{"Loop duration can't be 0s, using 1s.", "Loop duration can't be 0s, using 1s."}));
}

TEST(AnimationPreview, ClosingGivesTheChildrenTheirStatesBackAlsoWhilePlaying)
{
    for (bool whilePlaying : {false, true})
    {
        AnimatedTree tree(4);
        tree.animate(true, false, false, 0, 4.0f, 0.0f);
        // A state the rest frame would not give: every child shown but the third.
        Sync* sync = tree.t.sync();
        for (int i = 0; i < 4; ++i) ModUserData::get(tree.anim->getPrimaryChild(i))->setShown(i != 2, sync);
        const std::vector<bool> before = shownStates(tree.anim);
        // The soft selection's points may have hidden the highlight: it stays hidden.
        tree.t.set().setHighlightHidden(true);

        SteppedPreview stepped(tree.anim);
        ASSERT_TRUE(stepped.preview->open());
        if (whilePlaying)
        {
            // Closed in the second frame's wait, as the window's close box would.
            stepped.clock->onWait = [&] {
                if (stepped.clock->frames.size() == 2) stepped.preview->close();
            };
            stepped.preview->play();
            EXPECT_EQ(stepped.clock->shown(), (Frames{{0, 1}, {1, 1}})) << "closing ends an endless play";
        }
        else
        {
            stepped.preview->showFrame(1);
            EXPECT_EQ(shownChild(tree.anim), 1);
            stepped.preview->close();
        }
        EXPECT_EQ(stepped.preview->getGroup(), nullptr) << whilePlaying;
        EXPECT_FALSE(stepped.preview->isPlaying());
        EXPECT_EQ(shownStates(tree.anim), before) << whilePlaying;
        EXPECT_TRUE(tree.t.set().isHighlightHidden()) << whilePlaying;
    }

    // A preview deleted without Close gives the states back too.
    AnimatedTree tree(3);
    const std::vector<bool> before = shownStates(tree.anim);
    {
        SteppedPreview stepped(tree.anim);
        ASSERT_TRUE(stepped.preview->open());
        stepped.preview->showFrame(2);
        EXPECT_EQ(shownChild(tree.anim), 2);
    }
    EXPECT_EQ(shownStates(tree.anim), before);
    // A frame outside the children hides them all.
    SteppedPreview stepped(tree.anim);
    ASSERT_TRUE(stepped.preview->open());
    stepped.preview->showFrame(3);
    EXPECT_EQ(shownChild(tree.anim), -1);
}

TEST(AnimationPreview, OpensOnlyForExactlyOneAnimatedGroupWithSeveralChildren)
{
    struct Case
    {
        const char* name;
        std::function<void(AnimatedTree&)> select;
        const char* warning;
    };
    const Case cases[] = {
        {"nothing selected", [](AnimatedTree& t) { t.t.set().clear(false, false); },
         "Exactly one group node has to be selected."},
        {"a face only", [](AnimatedTree& t) { t.t.selectOnly(t.t.f[1]); }, "Exactly one group node has to be selected."},
        {"two groups",
         [](AnimatedTree& t) {
             std::unique_ptr<Selection> both(t.t.groups({t.t.g1, t.anim}));
             t.t.set().setSelection(both.get(), false);
         },
         "Exactly one group node has to be selected."},
        {"a group without animation", [](AnimatedTree& t) { t.t.selectOnly(t.t.g2); }, "Selected group has no animation."},
        {"an animated group of one child",
         [](AnimatedTree& t) {
             t.t.g2->setBackwardAnimation(true);
             t.t.selectOnly(t.t.g2);
         },
         "Only one group child can't be animated."},
        {"the animated group beside a face", [](AnimatedTree& t) {
             std::unique_ptr<Selection> face(t.t.faces({t.t.f[0]}));
             t.t.set().select(face.get(), false);
         },
         nullptr},
    };
    for (const Case& c : cases)
    {
        AnimatedTree tree(3);
        c.select(tree);
        AnimationPreview preview;
        if (c.warning)
        {
            preview.show();
            EXPECT_EQ(tree.hooks.warnings, std::vector<std::string>{c.warning}) << c.name;
            EXPECT_EQ(preview.getUi(), nullptr) << c.name;
            EXPECT_FALSE(preview.isShown()) << c.name;
            EXPECT_EQ(preview.getGroup(), nullptr) << c.name;
        }
        else
        {
            // The checks of show, without its window: this suite has no display.
            EXPECT_TRUE(preview.open()) << c.name;
            EXPECT_TRUE(tree.hooks.warnings.empty()) << c.name;
            EXPECT_EQ(preview.getGroup(), tree.anim) << c.name;
        }
    }
    // Without a document nothing happens, and nothing is said.
    AnimatedTree tree(3);
    tree.hooks.document = nullptr;
    AnimationPreview preview;
    preview.show();
    EXPECT_TRUE(tree.hooks.warnings.empty());
    EXPECT_EQ(preview.getGroup(), nullptr);
}

} // namespace animpreviewtest
