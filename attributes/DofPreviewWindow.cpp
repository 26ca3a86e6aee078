// The "Preview DOF" window, laid out as a GUI designer would, and its logic.
#include <attributes/DofPreviewWindow.h>

#include <selection/NodeSelections.h>
#include <selection/SelectionSet.h>

#include <framework/FrameworkHooks.h>
#include <framework/ModelBase.h>
#include <framework/WindowPlacement.h>

#include <fltapi/LodSwitchDofRecords.h>

#include <FL/Fl.H>
#include <FL/Fl_Box.H>
#include <FL/Fl_Button.H>
#include <FL/Fl_Double_Window.H>
#include <FL/Fl_Group.H>
#include <FL/Fl_Round_Button.H>
#include <FL/fl_draw.H>

#include <osg/MatrixTransform>

#include <cmath>
#include <cstdlib>

namespace {

/// The record offset of each degree's minimum, in radio-button order; the maximum
/// follows at +8, the current value at +16, the increment at +24.
const int previewMinimumOffsets[PreviewDofWindow::DEGREE_COUNT] = {152, 120, 88, 184, 216, 248, 344, 312, 280};

double previewFloat(double value) { return static_cast<double>(static_cast<float>(value)); }

void previewCloseCallback(Fl_Widget* widget, void*)
{
    // The close box and the Close button: the window's user data is its logic.
    Fl_Window* window = widget->as_window() ? widget->as_window() : widget->window();
    if (auto* preview = window ? static_cast<DofPreviewWindow*>(window->user_data()) : nullptr) preview->close();
}

void previewDegreeCallback(Fl_Widget* widget, void*)
{
    if (auto* preview = widget->window() ? static_cast<DofPreviewWindow*>(widget->window()->user_data()) : nullptr)
        preview->updateWindow(false);
}

void previewSliderCallback(Fl_Widget* widget, void*)
{
    if (auto* preview = widget->window() ? static_cast<DofPreviewWindow*>(widget->window()->user_data()) : nullptr)
        preview->applySliders();
}

Fl_Box* previewText(int x, int y, int w, int h, const char* text, Fl_Align align)
{
    auto* box = new Fl_Box(x, y, w, h, text);
    box->labelsize(11);
    box->align(align | FL_ALIGN_INSIDE);
    return box;
}

} // namespace

ReturningSlider::ReturningSlider(int x, int y, int w, int h, const char* label) : Fl_Value_Slider(x, y, w, h, label) {}

int ReturningSlider::handle(int event)
{
    if (event == FL_RELEASE && minimum() <= restValue && restValue <= maximum())
    {
        value(restValue);
        redraw();
        if (releaseCallback) releaseCallback(this, releaseData);
        return 1;
    }
    return Fl_Value_Slider::handle(event);
}

PreviewDofWindow::~PreviewDofWindow()
{
    if (!window) return;
    window->hide();
    delete window;
    window = nullptr;
}

Fl_Double_Window* PreviewDofWindow::build()
{
    Fl_Group* const open = Fl_Group::current();
    Fl_Group::current(nullptr);
    window = new Fl_Double_Window(205, 164, "Preview DOF");
    window->labelsize(11);
    window->user_data(owner);
    window->callback(previewCloseCallback);
    window->set_non_modal();
    {
        auto* frame = new Fl_Group(5, 5, 195, 80);
        frame->box(FL_DOWN_FRAME);
        static const char* const rows[] = {"Translation:", "Rotation:", "Scaling:"};
        static const char* const axes[] = {"X", "Y", "Z"};
        for (int row = 0; row < 3; ++row)
        {
            const int y = 12 + row * 23;
            previewText(10, y, 75, 20, rows[row], FL_ALIGN_LEFT);
            for (int axis = 0; axis < 3; ++axis)
            {
                auto* radio = new Fl_Round_Button(90 + axis * 36, y, 34, 20, axes[axis]);
                radio->type(FL_RADIO_BUTTON);
                radio->down_box(FL_ROUND_DOWN_BOX);
                radio->labelsize(11);
                radio->callback(previewDegreeCallback);
                radio->deactivate();
                degrees[row * 3 + axis] = radio;
            }
        }
        frame->end();
    }
    slider = new ReturningSlider(5, 92, 195, 20);
    slider->type(FL_HOR_NICE_SLIDER);
    slider->box(FL_DOWN_BOX);
    slider->color(FL_BACKGROUND_COLOR);
    slider->selection_color(FL_BACKGROUND_COLOR);
    slider->labelsize(11);
    slider->textsize(11);
    slider->bounds(-1, 1);
    slider->value(0);
    slider->when(FL_WHEN_CHANGED);
    slider->callback(previewSliderCallback);
    slider->deactivate();
    // The track begins after the value box at the slider's left end.
    previewText(40, 112, 60, 15, "Min", FL_ALIGN_LEFT);
    previewText(140, 112, 60, 15, "Max", FL_ALIGN_RIGHT);
    close = new Fl_Button(125, 136, 75, 23, "Close");
    close->labelsize(11);
    close->callback(previewCloseCallback);
    window->end();
    Fl_Group::current(open);
    return window;
}

DofPreviewWindow::DofPreviewWindow() = default;

DofPreviewWindow::~DofPreviewWindow() { destroy(); }

void DofPreviewWindow::show()
{
    if (!holder)
    {
        holder = std::make_unique<PreviewDofWindow>(this);
        Fl_Double_Window* window = holder->build();
        zelk::centreOnMainWindow(window);
    }
    holder->window->show();
    updateWindow(true);
}

osg::MatrixTransform* DofPreviewWindow::previewedNode(ModelBase* model, fltapi::DofRecord** record)
{
    SelectionSet* set = model ? model->getSelectionSet() : nullptr;
    auto* dofs = set ? dynamic_cast<DofSelection*>(set->getSelectionForMode(DOF_MODE)) : nullptr;
    if (!dofs || dofs->getRecords().size() != 1 || dofs->getNodes().size() != 1) return nullptr;
    auto* node = dynamic_cast<osg::MatrixTransform*>(dofs->getNodes().begin()->get());
    if (node && record) *record = *dofs->getRecords().begin();
    return node;
}

osg::Matrixd DofPreviewWindow::previewMatrix(const fltapi::DofRecord& dof, int degree, double value)
{
    double current[PreviewDofWindow::DEGREE_COUNT];
    for (int i = 0; i < PreviewDofWindow::DEGREE_COUNT; ++i) current[i] = dof.getField<double>(previewMinimumOffsets[i] + 16);
    if (degree >= 0 && degree < PreviewDofWindow::DEGREE_COUNT) current[degree] = value;
    // As the record's own DOF matrix is built: single precision values, a point taken
    // into the local frame, scaled, turned by yaw, roll and pitch, moved, and taken back.
    const osg::Matrixd local = dof.getLocalCoordinateSystem();
    const auto radians = [](double degrees) { return previewFloat(degrees * 3.141592653589793 / 180.0); };
    const osg::Matrixd t =
        osg::Matrixd::translate(previewFloat(current[0]), previewFloat(current[1]), previewFloat(current[2]));
    const osg::Matrixd rx = osg::Matrixd::rotate(radians(current[3]), 1.0, 0.0, 0.0);
    const osg::Matrixd ry = osg::Matrixd::rotate(radians(current[4]), 0.0, 1.0, 0.0);
    const osg::Matrixd rz = osg::Matrixd::rotate(radians(current[5]), 0.0, 0.0, 1.0);
    const osg::Matrixd s = osg::Matrixd::scale(previewFloat(current[6]), previewFloat(current[7]), previewFloat(current[8]));
    return osg::Matrixd::inverse(local) * s * rz * ry * rx * t * local;
}

void DofPreviewWindow::reset()
{
    if (!holder) return;
    for (Fl_Round_Button* degree : holder->degrees)
    {
        degree->value(0);
        degree->deactivate();
    }
    holder->slider->bounds(-1, 1);
    holder->slider->value(0);
    holder->slider->deactivate();
}

void DofPreviewWindow::updateWindow(const bool& reset)
{
    // What the slider moved belongs to the selection shown so far.
    endPreview();
    if (reset) this->reset();
    if (!holder) return;
    ModelBase* model = zelk::frameworkHooks().currentDocument();
    fltapi::DofRecord* dof = nullptr;
    osg::MatrixTransform* node = previewedNode(model, &dof);
    if (!node || !dof)
    {
        // Nothing to preview: the slider has nothing to give back.
        holder->slider->setReleaseCallback(nullptr, nullptr);
        restoreData.reset();
        return;
    }
    savedMatrix = node->getMatrix();

    double minimum[PreviewDofWindow::DEGREE_COUNT], maximum[PreviewDofWindow::DEGREE_COUNT],
        current[PreviewDofWindow::DEGREE_COUNT], increment[PreviewDofWindow::DEGREE_COUNT];
    for (int i = 0; i < PreviewDofWindow::DEGREE_COUNT; ++i)
    {
        const int offset = previewMinimumOffsets[i];
        minimum[i] = dof->getField<double>(offset);
        maximum[i] = dof->getField<double>(offset + 8);
        current[i] = dof->getField<double>(offset + 16);
        increment[i] = dof->getField<double>(offset + 24);
        if (minimum[i] <= current[i] && current[i] <= maximum[i] && increment[i] != 0.0)
            holder->degrees[i]->activate();
        else
            holder->degrees[i]->deactivate();
    }
    ReturningSlider* slider = holder->slider;
    slider->activate();
    if (reset)
    {
        int first = -1;
        for (int i = 0; i < PreviewDofWindow::DEGREE_COUNT; ++i)
            if (first < 0 && holder->degrees[i]->active()) first = i;
        for (int i = 0; i < PreviewDofWindow::DEGREE_COUNT; ++i) holder->degrees[i]->value(i == first ? 1 : 0);
        if (first < 0) slider->deactivate();
    }
    int chosen = -1;
    for (int i = 0; i < PreviewDofWindow::DEGREE_COUNT && chosen < 0; ++i)
        if (holder->degrees[i]->value()) chosen = i;
    if (chosen >= 0)
    {
        slider->bounds(minimum[chosen], maximum[chosen]);
        slider->setRestValue(current[chosen]);
        // The value is rounded to whole multiples of the increment.
        slider->step(std::fabs(increment[chosen]));
        slider->value(current[chosen]);
    }
    else
    {
        slider->bounds(0, 0);
        slider->setRestValue(0);
        slider->step(0);
        slider->value(0);
    }

    restoreData = std::make_unique<DofPreview::RestoreData>();
    restoreData->model = model;
    restoreData->matrix = savedMatrix;
    restoreData->window = this;
    slider->setReleaseCallback(onRelease, restoreData.get());
    holder->window->redraw();
}

void DofPreviewWindow::applySliders()
{
    if (!holder) return;
    ModelBase* model = zelk::frameworkHooks().currentDocument();
    fltapi::DofRecord* dof = nullptr;
    osg::MatrixTransform* node = previewedNode(model, &dof);
    // Only the DOF of the last refresh: its matrix is the one to give back.
    if (!node || !dof || !restoreData || restoreData->model != model) return;
    if (SelectionSet* set = model->getSelectionSet()) set->setHighlightHidden(true);
    previewing = true;
    int chosen = -1;
    for (int i = 0; i < PreviewDofWindow::DEGREE_COUNT && chosen < 0; ++i)
        if (holder->degrees[i]->value()) chosen = i;
    node->setMatrix(previewMatrix(*dof, chosen, holder->slider->value()));
    model->redrawViewports();
}

void DofPreviewWindow::onRelease(Fl_Widget* widget, void* data)
{
    auto* restore = static_cast<DofPreview::RestoreData*>(data);
    if (!restore) return;
    auto* preview = static_cast<DofPreviewWindow*>(restore->window);
    // A release without a drag has nothing to give back.
    if (preview && !preview->previewing) return;
    DofPreview::restoreCallback(widget, data);
    if (preview) preview->previewing = false;
}

void DofPreviewWindow::endPreview()
{
    if (!previewing) return;
    previewing = false;
    if (holder && holder->slider && restoreData)
    {
        ReturningSlider* slider = holder->slider;
        if (slider->minimum() <= slider->getRestValue() && slider->getRestValue() <= slider->maximum())
            slider->value(slider->getRestValue());
        DofPreview::restoreCallback(slider, restoreData.get());
    }
}

void DofPreviewWindow::resetCursor()
{
    if (holder && holder->window && holder->window->shown()) holder->window->cursor(FL_CURSOR_DEFAULT);
}

void DofPreviewWindow::close()
{
    endPreview();
    if (holder && holder->window) holder->window->hide();
    zelk::frameworkHooks().restoreFocus();
}

void DofPreviewWindow::forgetModel(ModelBase* model)
{
    if (!restoreData || restoreData->model != model) return;
    previewing = false;
    restoreData.reset();
    if (holder) holder->slider->setReleaseCallback(nullptr, nullptr);
}

void DofPreviewWindow::destroy()
{
    endPreview();
    if (holder) holder->slider->setReleaseCallback(nullptr, nullptr);
    restoreData.reset();
    holder.reset();
}
