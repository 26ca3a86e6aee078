#include <selection/SelectByNameUi.h>

#include <selection/SelectionSet.h>

#include <framework/FrameworkHooks.h>
#include <framework/ModelBase.h>

#include <FL/Fl.H>
#include <FL/Fl_Button.H>
#include <FL/Fl_Check_Button.H>
#include <FL/Fl_Double_Window.H>
#include <FL/Fl_Group.H>
#include <FL/Fl_Input.H>

namespace {

SelectByNameUi* uiOf(Fl_Widget* widget)
{
    Fl_Window* window = widget ? widget->window() : nullptr;
    if (!window && widget) window = widget->as_window();
    return window ? static_cast<SelectByNameUi*>(window->user_data()) : nullptr;
}

} // namespace

SelectByNameUi::~SelectByNameUi()
{
    if (!window) return;
    window->hide();
    delete window;
}

Fl_Double_Window* SelectByNameUi::build()
{
    window = new Fl_Double_Window(250, 119, "Select By Name");
    window->labelsize(11);
    window->user_data(this);
    {
        auto* group = new Fl_Group(0, 0, 250, 120);
        group->box(FL_FLAT_BOX);
        nameInput = new Fl_Input(5, 20, 240, 20, "Node Name:");
        nameInput->labelsize(11);
        nameInput->textsize(11);
        nameInput->align(FL_ALIGN_TOP_LEFT);
        cancelButton = new Fl_Button(170, 92, 75, 23, "Cancel");
        cancelButton->callback(cancelCallback);
        okButton = new Fl_Button(90, 92, 75, 23, "OK");
        okButton->callback(okCallback);
        addToSelectionButton = new Fl_Check_Button(5, 65, 100, 20, "Add To Selection");
        addToSelectionButton->down_box(FL_DOWN_BOX);
        addToSelectionButton->value(0);
        caseSensitiveButton = new Fl_Check_Button(5, 45, 90, 20, "Case Sensitive");
        caseSensitiveButton->down_box(FL_DOWN_BOX);
        caseSensitiveButton->value(1);
        group->end();
    }
    window->set_modal();
    window->end();
    return window;
}

void SelectByNameUi::cancelCallback(Fl_Widget* widget, void*)
{
    if (SelectByNameUi* ui = uiOf(widget)) ui->window->hide();
}

void SelectByNameUi::okCallback(Fl_Widget* widget, void*)
{
    SelectByNameUi* ui = uiOf(widget);
    if (!ui) return;
    ui->window->hide();
    const bool add = ui->addToSelectionButton->value() != 0;
    const bool caseSensitive = ui->caseSensitiveButton->value() != 0;
    const std::string name = ui->nameInput->value() ? ui->nameInput->value() : "";
    ModelBase* model = zelk::frameworkHooks().currentDocument();
    if (SelectionSet* set = model ? model->getSelectionSet() : nullptr)
        set->selectByName(name, caseSensitive, add, true);
}

void runSelectByNameDialog()
{
    SelectByNameUi ui;
    Fl_Double_Window* window = ui.build();
    zelk::frameworkHooks().setFocusWindow(window);
    window->show();
    while (window->shown()) Fl::wait();
    zelk::frameworkHooks().setFocusWindow(nullptr);
    zelk::frameworkHooks().restoreFocus();
}
