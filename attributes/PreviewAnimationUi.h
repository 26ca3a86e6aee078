// -*- c++ -*-
#ifndef ZELK_ATTRIBUTES_PREVIEWANIMATIONUI
#define ZELK_ATTRIBUTES_PREVIEWANIMATIONUI 1

class AnimationPreview;
class Fl_Button;
class Fl_Double_Window;
class Fl_Widget;

/// The modal "Preview Animation" window: Start, Stop and Close, which reach their
/// `AnimationPreview` through the window's user data (this structure).
struct PreviewAnimationUi
{
    PreviewAnimationUi() = default;
    /// Hides and deletes the window.
    ~PreviewAnimationUi();
    PreviewAnimationUi(const PreviewAnimationUi&) = delete;
    PreviewAnimationUi& operator=(const PreviewAnimationUi&) = delete;

    /// Makes the window (not shown) and its buttons; "Stop" inactive. Returns the window.
    Fl_Double_Window* build();

    static void startCallback(Fl_Widget* widget, void*);
    static void stopCallback(Fl_Widget* widget, void*);
    /// The Close button and the window's close box.
    static void closeCallback(Fl_Widget* widget, void*);

    AnimationPreview* owner = nullptr;
    Fl_Double_Window* window = nullptr;
    Fl_Button* start = nullptr;
    Fl_Button* stop = nullptr;
    Fl_Button* close = nullptr;
};

#endif
