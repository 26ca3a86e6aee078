// -*- c++ -*-
#ifndef ZELK_ATTRIBUTES_ANIMATIONPREVIEW
#define ZELK_ATTRIBUTES_ANIMATIONPREVIEW 1

#include <attributes/PreviewAnimationUi.h>

#include <fltapi/PrimaryRecords.h>

#include <osg/ref_ptr>

#include <map>
#include <memory>
#include <vector>

class ModelBase;
class SelectionSet;
class Viewport;

/// Where the play loop takes its time from: it marks the moment a frame was shown,
/// tells how long ago that was, and lets the GUI run for at most a given time. The
/// program's clock is an `osg::Timer` with `Fl::wait`; a test steps a clock of its own
/// and so sees every frame without waiting for it.
class AnimationClock
{
public:
    virtual ~AnimationClock();
    virtual void mark() = 0;
    /// Seconds since the last mark.
    virtual double elapsed() const = 0;
    /// Serves GUI events for at most `seconds`.
    virtual void wait(double seconds) = 0;
};

/// Plays the one selected animated group in the document's viewports: its primary
/// children are the frames, shown one at a time through their display state, with
/// the timing of the group record. No record changes and nothing is recorded. When
/// the preview closes (by Close, by the window's close box, also while playing) the
/// children get back the display states they had before it opened.
class AnimationPreview
{
public:
    AnimationPreview();
    explicit AnimationPreview(std::unique_ptr<AnimationClock> clock);
    ~AnimationPreview();
    AnimationPreview(const AnimationPreview&) = delete;
    AnimationPreview& operator=(const AnimationPreview&) = delete;

    /// Checks the current document's selection and opens the window over the main window.
    void show();
    /// The checks of `show` without a window: takes the group and keeps its children's
    /// display states; false (after the warning) when the selection is no animated group.
    bool open();
    bool isShown() const;
    /// Shows child `frame` of the group and hides the others (all for a frame outside).
    void showFrame(int frame);
    /// Plays the passes; returns when they are over, or after Stop, or when the window closes.
    void play();
    /// Ends playing after the frame in hand and rests the group on its rest frame.
    void stop();
    /// Hides the window, gives the children their states from before the preview back
    /// (also in the middle of playing, which it ends) and releases the group.
    void close();
    /// Releases the group, with the children's states given back if close did not.
    void release();

    fltapi::GroupRecord* getGroup() const { return group.get(); }
    bool isPlaying() const { return playing; }
    PreviewAnimationUi* getUi() const { return ui.get(); }

private:
    /// The shown state of one child, in the whole and per viewport, before the preview.
    struct ChildState
    {
        osg::ref_ptr<fltapi::PrimNodeRecord> child;
        bool shown = true;
        std::map<const Viewport*, bool> visibleIn;
    };

    /// The document the preview was opened on, while it is still the current one.
    ModelBase* document() const;
    void keepChildStates();
    void restoreChildStates();
    /// Start, Stop and Close active as when idle (or as while playing).
    void setButtons(bool whilePlaying);
    /// True once the window was closed or the group released: the frame wait ends early.
    bool ended() const;

    std::unique_ptr<PreviewAnimationUi> ui;
    SelectionSet* selectionSet = nullptr;
    osg::ref_ptr<fltapi::GroupRecord> group;
    bool playing = false;

    std::unique_ptr<AnimationClock> clock;
    ModelBase* model = nullptr;
    unsigned long long modelSerial = 0;
    std::vector<ChildState> childStates;
    /// Whether play hid the selection highlight, and how it was before.
    bool highlightTaken = false;
    bool highlightWasHidden = false;
};

#endif
