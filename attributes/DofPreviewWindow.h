// -*- c++ -*-
#ifndef ZELK_ATTRIBUTES_DOFPREVIEWWINDOW
#define ZELK_ATTRIBUTES_DOFPREVIEWWINDOW 1

#include <display/DofGadgets.h>

#include <FL/Fl_Value_Slider.H>

#include <osg/Matrixd>

#include <memory>

class DofPreviewWindow;
class Fl_Button;
class Fl_Double_Window;
class Fl_Round_Button;
class ModelBase;
class Selection;
namespace fltapi {
class DofRecord;
}
namespace osg {
class MatrixTransform;
}

/// A horizontal value slider that springs back to its rest value when the mouse
/// button is released, and then tells its release callback.
class ReturningSlider : public Fl_Value_Slider
{
public:
    ReturningSlider(int x, int y, int w, int h, const char* label = nullptr);
    /// A release with the rest value within the bounds puts the slider back on it and
    /// calls the release callback; every other event is the slider's own.
    int handle(int event) override;
    void setRestValue(double value) { restValue = value; }
    double getRestValue() const { return restValue; }
    void setReleaseCallback(Fl_Callback* callback, void* data)
    {
        releaseCallback = callback;
        releaseData = data;
    }

private:
    double restValue = 0.0;
    Fl_Callback* releaseCallback = nullptr;
    void* releaseData = nullptr;
};

/// The widgets of the "Preview DOF" window, built by `build`.
struct PreviewDofWindow
{
    explicit PreviewDofWindow(DofPreviewWindow* owner) : owner(owner) {}
    /// Hides and deletes the window.
    ~PreviewDofWindow();
    PreviewDofWindow(const PreviewDofWindow&) = delete;
    PreviewDofWindow& operator=(const PreviewDofWindow&) = delete;
    Fl_Double_Window* build();

    /// The nine degrees, in the order of every search: translation X, Y, Z, rotation
    /// X (pitch), Y (roll), Z (yaw), scaling X, Y, Z.
    enum
    {
        DEGREE_COUNT = 9
    };

    DofPreviewWindow* owner;
    Fl_Double_Window* window = nullptr;
    Fl_Round_Button* degrees[DEGREE_COUNT] = {};
    ReturningSlider* slider = nullptr;
    Fl_Button* close = nullptr;
};

/// The "Preview DOF" window's logic: one degree of freedom of the one selected DOF,
/// chosen with a radio button, is tried out with a slider between its minimum and
/// maximum. While the slider is dragged the DOF's display transform follows; the
/// release puts the slider back on the record's current value and the display back
/// where it was. Nothing is written to the record. One per program run, owned by the
/// application's controller.
class DofPreviewWindow
{
public:
    DofPreviewWindow();
    /// Ends a preview in progress and deletes the window.
    ~DofPreviewWindow();
    DofPreviewWindow(const DofPreviewWindow&) = delete;
    DofPreviewWindow& operator=(const DofPreviewWindow&) = delete;

    /// Builds the window on first use (centred on the main window), shows it and
    /// refreshes it with reset.
    void show();
    /// Refreshes the widgets from the current document's selection; `reset` chooses
    /// the first usable degree again. Also while the window is hidden.
    void updateWindow(const bool& reset);
    /// The slider's callback: the DOF's display transform with the slider's value in
    /// place of the chosen degree's current value.
    void applySliders();
    /// All radio buttons off and inactive; the slider at 0 in -1 to 1, inactive.
    void reset();
    void resetCursor();
    /// Hides the window after ending a preview in progress (the Close button, the
    /// window's close box); the keyboard focus goes back to the current document.
    void close();
    /// Ends a preview in progress: the display shows the DOF as its record has it,
    /// the selection highlight shows again and the slider rests on the current value.
    void endPreview();
    /// `model` is going: nothing of it is touched again.
    void forgetModel(ModelBase* model);
    /// Ends a preview, hides and deletes the window.
    void destroy();

    PreviewDofWindow* getWindow() const { return holder.get(); }
    bool isPreviewing() const { return previewing; }
    /// The display transform of the one selected DOF of `model` and its record; null
    /// unless the document's DOF selection holds exactly one DOF and one display node.
    static osg::MatrixTransform* previewedNode(ModelBase* model, fltapi::DofRecord** record);
    /// The display matrix of `dof` with `value` in place of degree `degree`'s current
    /// value (no degree replaced for one outside 0 to 8): the record's DOF matrix.
    static osg::Matrixd previewMatrix(const fltapi::DofRecord& dof, int degree, double value);

private:
    static void onRelease(Fl_Widget* widget, void* data);

    std::unique_ptr<PreviewDofWindow> holder;
    /// The display matrix of the previewed DOF at the last refresh.
    osg::Matrixd savedMatrix;
    std::unique_ptr<DofPreview::RestoreData> restoreData;
    /// The slider moved the display since the last refresh or release.
    bool previewing = false;
};

#endif
