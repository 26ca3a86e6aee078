#include <selection/SoftSelectionUi.h>

#include <selection/SoftSelection.h>

#include <framework/FittedLabel.h>

#include <FL/Fl_Check_Button.H>
#include <FL/Fl_Choice.H>
#include <FL/Fl_Double_Window.H>
#include <FL/Fl_Group.H>
#include <FL/Fl_Value_Input.H>

namespace {

SoftSelectionUi* uiOf(Fl_Widget* widget)
{
    Fl_Window* window = widget ? widget->window() : nullptr;
    if (!window && widget) window = widget->as_window();
    return window ? static_cast<SoftSelectionUi*>(window->user_data()) : nullptr;
}

// Fixed item tables: adding items at run time would take over FLTK's one shared
// menu array from the menu that built it last (the main menu bar), moving its items.
Fl_Menu_Item weightModeItems[] = {{"Per Vertex", 0, nullptr, nullptr, 0, FL_NORMAL_LABEL, 0, 11, 0},
                                  {"Per Primitive", 0, nullptr, nullptr, 0, FL_NORMAL_LABEL, 0, 11, 0},
                                  {nullptr, 0, nullptr, nullptr, 0, 0, 0, 0, 0}};
Fl_Menu_Item weightFunctionItems[] = {{"Linear", 0, nullptr, nullptr, 0, FL_NORMAL_LABEL, 0, 11, 0},
                                      {"Sine", 0, nullptr, nullptr, 0, FL_NORMAL_LABEL, 0, 11, 0},
                                      {"Square Root", 0, nullptr, nullptr, 0, FL_NORMAL_LABEL, 0, 11, 0},
                                      {"Square", 0, nullptr, nullptr, 0, FL_NORMAL_LABEL, 0, 11, 0},
                                      {"Cube Root", 0, nullptr, nullptr, 0, FL_NORMAL_LABEL, 0, 11, 0},
                                      {"Cube", 0, nullptr, nullptr, 0, FL_NORMAL_LABEL, 0, 11, 0},
                                      {nullptr, 0, nullptr, nullptr, 0, 0, 0, 0, 0}};

Fl_Choice* makeChoice(int x, int y, const char* label, const Fl_Menu_Item* items, Fl_Callback* callback)
{
    auto* choice = new FittedLabel<Fl_Choice>(x, y, 80, 20, label, x - 4);
    choice->box(FL_BORDER_BOX);
    choice->down_box(FL_BORDER_BOX);
    choice->labelsize(11);
    choice->textsize(11);
    choice->when(FL_WHEN_CHANGED);
    choice->menu(items);
    choice->value(0);
    choice->callback(callback);
    return choice;
}

} // namespace

SoftSelectionUi::~SoftSelectionUi()
{
    if (!window) return;
    window->hide();
    delete window;
}

Fl_Double_Window* SoftSelectionUi::build()
{
    // The panel is made whenever a document's selection set is: it must not become
    // a child of whatever group happens to be open then.
    Fl_Group* const open = Fl_Group::current();
    Fl_Group::current(nullptr);
    window = new Fl_Double_Window(210, 200);
    window->user_data(this);
    {
        auto* outer = new Fl_Group(0, 0, 210, 200);
        outer->box(FL_THIN_UP_BOX);
        {
            auto* title = new Fl_Group(0, 0, 210, 15, "Soft Selection");
            title->box(FL_THIN_UP_BOX);
            title->labelfont(FL_BOLD);
            title->labelsize(11);
            title->align(FL_ALIGN_CENTER | FL_ALIGN_INSIDE);
            title->end();
        }
        activeButton = new Fl_Check_Button(10, 20, 50, 20, "Active");
        activeButton->labelsize(11);
        activeButton->down_box(FL_DOWN_BOX);
        activeButton->callback(activeCallback);
        optionsGroup = new Fl_Group(0, 35, 210, 165);
        optionsGroup->deactivate();
        {
            showVisualizationButton = new Fl_Check_Button(10, 39, 105, 20, "Show Visualization");
            showVisualizationButton->labelsize(11);
            showVisualizationButton->down_box(FL_DOWN_BOX);
            showVisualizationButton->callback(showVisualizationCallback);
            radiusInput = new FittedText<Fl_Value_Input>(90, 64, 45, 20, "Radius:");
            radiusInput->labelsize(11);
            radiusInput->textsize(11);
            radiusInput->maximum(10000);
            radiusInput->value(10);
            radiusInput->callback(radiusCallback);
            weightModeChoice = makeChoice(90, 89, "Weight Mode:", weightModeItems, weightModeCallback);
            weightFunctionChoice = makeChoice(90, 114, "Weight Function:", weightFunctionItems,
                                              weightFunctionCallback);
        }
        optionsGroup->end();
        outer->end();
    }
    window->end();
    Fl_Group::current(open);
    return window;
}

void SoftSelectionUi::activeCallback(Fl_Widget* widget, void*)
{
    SoftSelectionUi* ui = uiOf(widget);
    if (!ui) return;
    const bool on = ui->activeButton->value() != 0;
    if (SoftSelection* soft = ui->softSelection)
        if (on != soft->isActive())
        {
            soft->setActive(on);
            soft->selectionChanged(true);
        }
    if (on) ui->optionsGroup->activate();
    else ui->optionsGroup->deactivate();
}

void SoftSelectionUi::showVisualizationCallback(Fl_Widget* widget, void*)
{
    SoftSelectionUi* ui = uiOf(widget);
    if (!ui || !ui->softSelection) return;
    ui->softSelection->setShowVisualization(ui->showVisualizationButton->value() != 0);
    ui->softSelection->updateVisualization();
}

void SoftSelectionUi::radiusCallback(Fl_Widget* widget, void*)
{
    SoftSelectionUi* ui = uiOf(widget);
    if (!ui || !ui->softSelection) return;
    const double radius = ui->radiusInput->value();
    if (radius == ui->softSelection->getRadius()) return;
    ui->softSelection->setRadius(radius);
    ui->softSelection->updateWeights();
}

void SoftSelectionUi::weightModeCallback(Fl_Widget* widget, void*)
{
    SoftSelectionUi* ui = uiOf(widget);
    if (!ui || !ui->softSelection) return;
    const int mode = ui->weightModeChoice->value();
    if (mode < 0 || mode == ui->softSelection->getWeightMode()) return;
    ui->softSelection->setWeightMode(static_cast<SoftSelection::WeightMode>(mode));
    ui->softSelection->selectionChanged(true);
}

void SoftSelectionUi::weightFunctionCallback(Fl_Widget* widget, void*)
{
    SoftSelectionUi* ui = uiOf(widget);
    if (!ui || !ui->softSelection) return;
    ui->softSelection->setWeightFunction(ui->weightFunctionChoice->value());
}
