// The "Map Texture" window, laid out as a GUI designer would: one builder with fixed
// places and labels, small callbacks that forward to the tool.
#include <tools/MapTextureTool.h>

#include <framework/FittedLabel.h>

#include <FL/Fl_Box.H>
#include <FL/Fl_Button.H>
#include <FL/Fl_Check_Button.H>
#include <FL/Fl_Choice.H>
#include <FL/Fl_Double_Window.H>
#include <FL/Fl_Group.H>
#include <FL/Fl_Round_Button.H>
#include <FL/Fl_Value_Input.H>

namespace maptextureui {

Fl_Group* makeFrame(int x, int y, int w, int h, const char* label)
{
    auto* frame = new Fl_Group(x, y, w, h, label);
    frame->box(FL_PLASTIC_DOWN_FRAME);
    frame->labelfont(FL_BOLD);
    frame->labelsize(11);
    frame->align(FL_ALIGN_TOP_LEFT | FL_ALIGN_INSIDE);
    return frame;
}

Fl_Round_Button* makeRadio(int x, int y, int w, const char* label, Fl_Callback* callback)
{
    auto* button = new Fl_Round_Button(x, y, w, 20, label);
    button->type(FL_RADIO_BUTTON);
    button->down_box(FL_ROUND_DOWN_BOX);
    button->labelsize(11);
    if (callback) button->callback(callback);
    return button;
}

Fl_Value_Input* makeInput(int x, int y, int w, const char* label, Fl_Callback* callback)
{
    auto* input = new FittedText<Fl_Value_Input>(x, y, w, 20, label);
    input->labelsize(11);
    input->textsize(11);
    input->when(FL_WHEN_CHANGED);
    input->callback(callback);
    return input;
}

Fl_Button* makeButton(int x, int y, int w, const char* label, Fl_Callback* callback)
{
    auto* button = new Fl_Button(x, y, w, 23, label);
    button->box(FL_PLASTIC_UP_BOX);
    button->down_box(FL_PLASTIC_DOWN_BOX);
    button->labelsize(11);
    button->callback(callback);
    return button;
}

Fl_Check_Button* makeCheck(int x, int y, int w, const char* label, Fl_Callback* callback)
{
    auto* button = new Fl_Check_Button(x, y, w, 20, label);
    button->down_box(FL_DOWN_BOX);
    button->labelsize(11);
    if (callback) button->callback(callback);
    return button;
}

} // namespace maptextureui

MapTextureWindow::~MapTextureWindow() = default;

Fl_Double_Window* MapTextureWindow::build()
{
    using namespace maptextureui;
    beginWindow(210, 630, "Map Texture");
    window->labelsize(11);
    auto* outer = new Fl_Group(0, 0, 210, 630);
    outer->box(FL_FLAT_BOX);
    outer->labelsize(11);
    {
        auto* inner = new Fl_Group(0, 0, 210, 610);
        inner->box(FL_THIN_UP_BOX);
        inner->labelsize(11);
        auto* title = new Fl_Box(0, 0, 210, 15, "Map Texture");
        title->box(FL_THIN_UP_BOX);
        title->labelfont(FL_BOLD);
        title->labelsize(11);

        layerChoice = new Fl_Choice(10, 38, 75, 20, "Texture Layer:");
        layerChoice->labelsize(11);
        layerChoice->textsize(11);
        layerChoice->align(FL_ALIGN_TOP_LEFT);
        layerChoice->down_box(FL_BORDER_BOX);
        layerChoice->add("Layer 0|Layer 1|Layer 2|Layer 3|Layer 4|Layer 5|Layer 6|Layer 7");
        layerChoice->value(0);
        layerChoice->when(FL_WHEN_CHANGED | FL_WHEN_NOT_CHANGED);
        layerChoice->callback(forward<MapTextureWindow, &MapTextureWindow::onLayer>);
        newLayerButton =
            makeButton(90, 36, 115, "Texture New Layer", forward<MapTextureWindow, &MapTextureWindow::onNewLayer>);
        addToPaletteButton =
            makeCheck(10, 63, 150, "Add To Palette", forward<MapTextureWindow, &MapTextureWindow::onAddToPalette>);

        typeGroup = makeFrame(5, 88, 200, 65, "Mapping Type");
        {
            const char* const labels[4] = {"3-point", "4-point", "Cylindrical", "Spherical"};
            for (int k = 0; k < 4; ++k)
                typeButtons[static_cast<size_t>(k)] = makeRadio(15 + 95 * (k % 2), 105 + 23 * (k / 2), 85, labels[k],
                                                                forward<MapTextureWindow, &MapTextureWindow::onType>);
            typeButtons[0]->value(1);
        }
        typeGroup->end();

        pointGroup = makeFrame(5, 158, 200, 130, "Point (u,v)");
        {
            auto* u = new Fl_Box(90, 172, 50, 14, "u");
            u->labelsize(11);
            auto* v = new Fl_Box(145, 172, 50, 14, "v");
            v->labelsize(11);
            const char* const labels[4] = {"First", "Second", "Third", "Fourth"};
            for (int k = 0; k < 4; ++k)
            {
                const int y = 187 + 25 * k;
                Fl_Round_Button* point = makeRadio(12, y, 75, labels[k], nullptr);
                point->selection_color(static_cast<Fl_Color>(TextureMappingSurface::POINT_COLORS[k]));
                pointButtons[static_cast<size_t>(k)] = point;
                uvInputs[static_cast<size_t>(2 * k)] =
                    makeInput(90, y, 50, nullptr, forward<MapTextureWindow, &MapTextureWindow::onUv>);
                uvInputs[static_cast<size_t>(2 * k + 1)] =
                    makeInput(145, y, 50, nullptr, forward<MapTextureWindow, &MapTextureWindow::onUv>);
            }
            pointButtons[0]->value(1);
        }
        pointGroup->end();
        const MapTextureParameters& p = tool->getParameters();
        for (size_t k = 0; k < 4; ++k)
        {
            uvInputs[2 * k]->value(p.uvs[k].x());
            uvInputs[2 * k + 1]->value(p.uvs[k].y());
            if (k > 0)
            {
                pointButtons[k]->deactivate();
                uvInputs[2 * k]->deactivate();
                uvInputs[2 * k + 1]->deactivate();
            }
        }

        freezeButton = makeCheck(10, 292, 80, "Freeze", nullptr);
        freezeButton->value(1);

        surface = new TextureMappingSurface(36, 316, 138, 138);
        surface->box(FL_BORDER_BOX);
        surface->color(FL_DARK3);
        surface->setOwner(this);
        fullViewButton = makeButton(67, 459, 75, "Full View", forward<MapTextureWindow, &MapTextureWindow::onFullView>);

        auto* repetitions = makeFrame(5, 488, 200, 115, "Repetitions");
        {
            horizontalInput = makeInput(15, 523, 100, "Horizontal Repetions:",
                                        forward<MapTextureWindow, &MapTextureWindow::onRepetitions>);
            verticalInput = makeInput(15, 563, 100, "Vertical Repetitions:",
                                      forward<MapTextureWindow, &MapTextureWindow::onRepetitions>);
            repetitionsInput =
                makeInput(15, 523, 100, "Repetitions:", forward<MapTextureWindow, &MapTextureWindow::onRepetitions>);
            for (Fl_Value_Input* input : {horizontalInput, verticalInput, repetitionsInput})
            {
                input->align(FL_ALIGN_TOP_LEFT);
                input->range(0, 65536);
                input->value(1);
                input->deactivate();
            }
            repetitionsInput->hide();
        }
        repetitions->end();
        inner->end();
    }
    endWindowFilledBy(outer);
    return window;
}

void MapTextureWindow::surfacePointsMoving(const std::array<osg::Vec2d, 4>& points)
{
    for (size_t k = 0; k < 4; ++k)
    {
        uvInputs[2 * k]->value(points[k].x());
        uvInputs[2 * k + 1]->value(points[k].y());
    }
}

void MapTextureWindow::surfacePointsDragged(const std::array<osg::Vec2d, 4>& points, int dragged)
{
    surfacePointsMoving(points);
    if (dragged >= 1 && dragged <= 4) uvInputs[static_cast<size_t>(2 * (dragged - 1))]->do_callback();
}

void MapTextureWindow::onLayer() { tool->layerChanged(); }

void MapTextureWindow::onNewLayer() { tool->reset(true); }

void MapTextureWindow::onAddToPalette() { tool->addToPaletteChanged(); }

void MapTextureWindow::onType()
{
    if (typeButtons[0]->value() || typeButtons[1]->value())
    {
        for (Fl_Value_Input* input : {horizontalInput, verticalInput, repetitionsInput}) input->deactivate();
        surface->setFourPoint(typeButtons[1]->value() != 0);
    }
    else
    {
        horizontalInput->activate();
        repetitionsInput->activate();
        if (typeButtons[3]->value()) verticalInput->activate();
        else verticalInput->deactivate();
        surface->setFourPoint(false);
        // The repetition inputs of the palette mode.
        if (addToPaletteButton->value())
        {
            repetitionsInput->show();
            horizontalInput->hide();
            verticalInput->hide();
        }
        else
        {
            repetitionsInput->hide();
            horizontalInput->show();
            verticalInput->show();
        }
    }
    tool->mappingTypeChanged();
}

void MapTextureWindow::onUv() { tool->uvsChanged(); }

void MapTextureWindow::onRepetitions() { tool->repetitionsChanged(); }

void MapTextureWindow::onFullView() { tool->openPickWindow(); }
