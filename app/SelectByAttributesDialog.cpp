#include <app/SelectByAttributesDialog.h>

#include <app/EventHandler.h>
#include <app/Gui.h>
#include <app/MainWindowController.h>
#include <app/MainWindowIcons.h>
#include <app/MainWindowUi.h>
#include <app/Model.h>

#include <attributes/AttributeFields.h>
#include <attributes/AttributePanels.h>

#include <selection/NodeSelections.h>
#include <selection/Selection.h>
#include <selection/SelectionSet.h>

#include <framework/FrameworkHooks.h>
#include <framework/ZelkButton.h>
#include <framework/base/Messenger.h>
#include <framework/base/Util.h>

#include <FL/Fl.H>
#include <FL/Fl_Box.H>
#include <FL/Fl_Button.H>
#include <FL/Fl_Check_Button.H>
#include <FL/Fl_Choice.H>
#include <FL/Fl_Double_Window.H>
#include <FL/Fl_Group.H>
#include <FL/Fl_Hold_Browser.H>
#include <FL/Fl_Input.H>
#include <FL/Fl_Multiline_Output.H>
#include <FL/Fl_Output.H>
#include <FL/Fl_Round_Button.H>
#include <FL/Fl_Value_Input.H>

#include <algorithm>

namespace {

/// The condition and mode of the last dialog closed with "Close", for the next opening.
std::string lastCondition;
int lastMode = 0;

AttributeSelector* ownerOf(Fl_Widget* widget)
{
    Fl_Window* window = widget->as_window() ? widget->as_window() : widget->window();
    auto* ui = window ? static_cast<SelectByAttributesUi*>(window->user_data()) : nullptr;
    return ui ? ui->owner : nullptr;
}

template <void (AttributeSelector::*Call)()>
void forward(Fl_Widget* widget, void*)
{
    if (AttributeSelector* owner = ownerOf(widget)) (owner->*Call)();
}

void modeCb(Fl_Widget* widget, void* data)
{
    auto* button = static_cast<Fl_Button*>(widget);
    if (!button->value()) return;
    if (AttributeSelector* owner = ownerOf(widget)) owner->modeChosen(static_cast<int>(reinterpret_cast<long>(data)));
}

void logicalCb(Fl_Widget* widget, void* data)
{
    if (AttributeSelector* owner = ownerOf(widget))
        owner->appendLogicalOperator(data ? AttributeTerm::Or : AttributeTerm::And);
}

void listCb(Fl_Widget* widget, void*)
{
    if (AttributeSelector* owner = ownerOf(widget))
        owner->chooseAttribute(static_cast<Fl_Hold_Browser*>(widget)->value());
}

const char* const MODE_TIPS[10] = {"Vertex Mode", "Polygon Mode",         "Object Mode",
                                   "Group Mode",  "LOD Mode",             "DOF Mode",
                                   "Switch Mode", "Light Point Mode",     "Light Point System Mode",
                                   "External Reference Mode"};
const char* const MODE_LETTERS[10] = {"V", "F", "O", "G", "LOD", "DOF", "SW", "LP", "LPS", "XR"};
/// Shift and the letter: an upper-case letter is matched with Shift held.
const int MODE_SHORTCUTS[10] = {'V', 'F', 'O', 'G', 'L', 'D', 'S', 'P', FL_SHIFT | 't', 'R'};

Fl_Round_Button* radio(int x, int y, int w, int h, const char* label)
{
    auto* b = new Fl_Round_Button(x, y, w, h, label);
    b->type(FL_RADIO_BUTTON);
    b->down_box(FL_ROUND_DOWN_BOX);
    b->labelsize(11);
    return b;
}

Fl_Button* button(int x, int y, const char* label)
{
    auto* b = new Fl_Button(x, y, 75, 23, label);
    b->labelsize(11);
    return b;
}

/// The bold "Mode:" label, the line under it and the ten mode buttons.
void buildModeGroup(SelectByAttributesUi& ui)
{
    auto* modes = new Fl_Group(5, 5, 300, 45);
    auto* label = new Fl_Group(5, 5, 40, 15, "Mode:");
    label->labelfont(FL_BOLD);
    label->labelsize(11);
    label->align(FL_ALIGN_LEFT | FL_ALIGN_INSIDE);
    label->end();
    auto* separator = new Fl_Group(5, 18, 270, 2);
    separator->box(FL_PLASTIC_DOWN_FRAME);
    separator->end();
    for (size_t i = 0; i < SelectByAttributesUi::kModes.size(); ++i)
    {
        auto* b = new ZelkButton(5 + static_cast<int>(i) * 30, 20, 30, 30);
        b->tooltip(MODE_TIPS[i]);
        b->type(FL_RADIO_BUTTON);
        b->box(FL_FLAT_BOX);
        b->down_box(FL_DOWN_BOX);
        b->color(FL_BACKGROUND_COLOR);
        b->selection_color(15);
        b->clear_visible_focus();
        b->shortcut(MODE_SHORTCUTS[i]);
        b->image(zelk::buttonIcon(MODE_LETTERS[i], zelk::ICON_MODE, false));
        b->deimage(zelk::buttonIcon(MODE_LETTERS[i], zelk::ICON_MODE, true));
        b->callback(modeCb, reinterpret_cast<void*>(static_cast<long>(SelectByAttributesUi::kModes[i])));
        ui.modeButtons[i] = b;
    }
    auto* stretch = new Fl_Group(130, 20, 0, 5);
    stretch->end();
    modes->resizable(stretch);
    modes->end();
}

} // namespace

const std::array<int, 10> SelectByAttributesUi::kModes = {VERTEX_MODE, POLYGON_MODE, OBJECT_MODE, GROUP_MODE,
                                                          LOD_MODE,    DOF_MODE,     SWITCH_MODE, LIGHTPOINT_MODE,
                                                          LIGHTPOINTSYSTEM_MODE, EXTERNAL_MODE};

Fl_Double_Window* SelectByAttributesUi::build(AttributeSelector* selector)
{
    owner = selector;
    window = new Fl_Double_Window(570, 435, "Select By Attributes");
    window->user_data(this);
    window->set_modal();
    auto* outer = new Fl_Group(0, 0, 570, 435);
    outer->box(FL_FLAT_BOX);

    attributeArea = new Fl_Group(5, 5, 345, 260);
    {
        buildModeGroup(*this);

        lightPointTypeBox = new Fl_Group(140, 60, 105, 40, "Light Point Type:");
        lightPointTypeBox->labelfont(FL_BOLD);
        lightPointTypeBox->labelsize(11);
        lightPointTypeBox->align(FL_ALIGN_TOP_LEFT | FL_ALIGN_INSIDE);
        indexedButton = radio(185, 80, 55, 20, "Indexed");
        inlineButton = radio(140, 80, 40, 20, "Inline");
        inlineButton->value(1);
        for (Fl_Round_Button* b : {indexedButton, inlineButton})
            b->callback(forward<&AttributeSelector::setSelectionMode>);
        lightPointTypeBox->end();
        lightPointTypeBox->hide();

        auto* comparisons = new Fl_Group(5, 60, 125, 85);
        comparisons->box(FL_PLASTIC_DOWN_FRAME);
        equalButton = radio(5, 65, 80, 15, "Equal To");
        notEqualButton = radio(5, 85, 80, 15, "Not Equal To");
        greaterButton = radio(5, 105, 80, 15, "Greater Than");
        lessButton = radio(5, 125, 80, 15, "Less Than");
        equalButton->value(1);
        for (Fl_Round_Button* b : {equalButton, notEqualButton, greaterButton, lessButton})
            b->callback(forward<&AttributeSelector::updatePendingTerm>);
        comparisons->end();

        expressionOutput = new Fl_Output(5, 210, 340, 20, "Expression:");
        expressionOutput->color(FL_BACKGROUND_COLOR);
        expressionOutput->align(FL_ALIGN_TOP_LEFT);
        expressionOutput->labelsize(11);
        expressionOutput->textsize(11);

        auto* logical = new Fl_Group(5, 242, 235, 23);
        andButton = button(5, 242, "AND");
        andButton->callback(logicalCb, nullptr);
        orButton = button(85, 242, "OR");
        orButton->callback(logicalCb, reinterpret_cast<void*>(1));
        removeLastButton = button(165, 242, "Remove Last");
        removeLastButton->callback(forward<&AttributeSelector::dropLastTerm>);
        logical->end();
    }
    attributeArea->end();

    attributeList = new Fl_Hold_Browser(355, 10, 205, 255);
    attributeList->box(FL_DOWN_BOX);
    attributeList->color(FL_WHITE);
    attributeList->selection_color(15);
    attributeList->align(FL_ALIGN_BOTTOM);
    attributeList->labelsize(11);
    attributeList->textsize(11);
    attributeList->when(FL_WHEN_CHANGED);
    attributeList->callback(listCb);

    conditionOutput = new Fl_Multiline_Output(5, 285, 555, 115, "Condition:");
    conditionOutput->align(FL_ALIGN_TOP_LEFT);
    conditionOutput->labelsize(11);
    conditionOutput->textsize(11);
    conditionOutput->wrap(1);

    addToSelectionButton = new Fl_Check_Button(5, 405, 100, 20, "Add To Selection");
    addToSelectionButton->down_box(FL_DOWN_BOX);
    addToSelectionButton->labelsize(11);
    clearButton = button(325, 407, "Clear");
    clearButton->callback(forward<&AttributeSelector::clear>);
    clearButton->deactivate();
    applyButton = button(405, 407, "Apply");
    applyButton->callback(forward<&AttributeSelector::select>);
    applyButton->deactivate();
    closeButton = button(485, 407, "Close");
    closeButton->callback(forward<&AttributeSelector::storeLastCondition>);
    outer->end();
    window->end();
    return window;
}

// ------------------------------------------------------------ AttributeSelector

AttributeSelector::AttributeSelector(Gui& gui) : gui(gui) {}

AttributeSelector::~AttributeSelector()
{
    dropTermWidget();
    if (ui && ui->window)
    {
        // The key handler must not hand events to the deleted window.
        EventHandler::forget(ui->window);
        ui->window->hide();
        delete ui->window;
    }
}

bool AttributeSelector::open()
{
    Model* model = gui.getCurrentModel();
    if (!model || !model->getSelectionSet()) return false;
    mode = gui.getWindowController().getDisplaySwitches().selectionMode;
    if (lastMode != 0) mode = lastMode;
    if (!attributes::conditionKind(mode, false))
    {
        Messenger::instance()->warning("Invalid selection mode for selecting by attributes.");
        return false;
    }
    ui = std::make_unique<SelectByAttributesUi>();
    ui->build(this);
    if (MainWindowUi* main = gui.getMainWindow())
        if (Fl_Window* w = main->window)
            ui->window->position(w->x() + (w->w() - ui->window->w()) / 2, w->y() + (w->h() - ui->window->h()) / 2);
    const auto at = std::find(SelectByAttributesUi::kModes.begin(), SelectByAttributesUi::kModes.end(), mode);
    ui->modeButtons[static_cast<size_t>(at - SelectByAttributesUi::kModes.begin())]->setonly();
    if (mode == LIGHTPOINT_MODE)
    {
        // Indexed when the selection holds indexed light points only.
        const SelectionSet* set = model->getSelectionSet();
        const auto* lights =
            set->getNumSelections() == 1 ? dynamic_cast<LightPointSelection*>(set->getSelections().front()) : nullptr;
        if (lights && lights->getLightPoints().empty() && !lights->getIndexedLightPoints().empty())
            ui->indexedButton->setonly();
    }
    modeChosen(mode);
    zelk::frameworkHooks().setFocusWindow(ui->window);
    ui->window->show();
    if (!lastCondition.empty())
    {
        readCondition(lastCondition);
        updateConditionDisplay();
    }
    return true;
}

bool AttributeSelector::isShown() const { return ui && ui->window && ui->window->shown(); }

void AttributeSelector::modeChosen(int chosen)
{
    mode = chosen;
    // The program's selection mode follows the dialog's.
    if (MainWindowUi* main = gui.getMainWindow())
    {
        const auto& modes = MainWindowUi::kModeNumbers;
        const auto buttons = main->modeButtonList();
        const auto at = static_cast<size_t>(std::find(modes.begin(), modes.end(), mode) - modes.begin());
        if (at < buttons.size() && buttons[at] && !buttons[at]->value())
        {
            buttons[at]->setonly();
            gui.getWindowController().modeButtonPressed(buttons[at]);
        }
    }
    setSelectionMode();
}

void AttributeSelector::setSelectionMode()
{
    if (!ui) return;
    terms.clear();
    updateConditionDisplay();
    dropTermWidget();
    ui->attributeList->deselect();
    lastLine = 0;
    const bool indexed = ui->indexedButton->value() != 0;
    kind = attributes::conditionKind(mode, indexed);
    if (mode == LIGHTPOINT_MODE)
        ui->lightPointTypeBox->show();
    else
        ui->lightPointTypeBox->hide();
    ui->attributeList->clear();
    attributeLines = kind ? attributes::conditionAttributes(*kind) : std::vector<ConditionAttribute>();
    for (const ConditionAttribute& line : attributeLines) ui->attributeList->add(line.label.c_str());
    ui->window->redraw();
}

void AttributeSelector::dropTermWidget()
{
    if (termWidget)
    {
        if (Fl_Group* parent = termWidget->parent()) parent->remove(termWidget);
        delete termWidget;
        termWidget = nullptr;
    }
    choiceItems.clear();
    pendingTerm = AttributeTerm();
    if (ui)
    {
        ui->expressionOutput->value("");
        ui->window->redraw();
    }
}

ScriptValue AttributeSelector::selectedValue(const ConditionAttribute& attribute) const
{
    Model* model = gui.getCurrentModel();
    SelectionSet* set = model ? model->getSelectionSet() : nullptr;
    if (!set || !kind || !kind->fields || set->getNumSelections() != 1) return ScriptValue();
    Selection* selection = set->getSelectionForMode(mode);
    if (!selection) return ScriptValue();
    const AttributeFieldTable& table = *kind->fields;
    if (table.items)
    {
        if (!table.items->shown) return ScriptValue();
        const std::vector<ScriptValue> shown = table.items->shown(model, selection, attribute.layer);
        const auto row = static_cast<size_t>(attribute.field - table.fields.data());
        return row < shown.size() ? shown[row] : ScriptValue();
    }
    if (!table.records) return ScriptValue();
    std::vector<fltapi::Record*> records = table.records(selection);
    if (kind->opcode != 0)
        records.erase(std::remove_if(records.begin(), records.end(),
                                     [this](fltapi::Record* r) { return r->getOpcode() != kind->opcode; }),
                      records.end());
    return attributes::readAgreed(*attribute.field, records, attribute.layer);
}

void AttributeSelector::chooseAttribute(int line)
{
    if (!ui || line == lastLine) return;
    lastLine = line;
    dropTermWidget();
    if (line < 1 || line > static_cast<int>(attributeLines.size())) return;
    const ConditionAttribute& attribute = attributeLines[static_cast<size_t>(line - 1)];
    const AttributeField& field = *attribute.field;
    const int y = ui->expressionOutput->y() - 45;
    const int w = std::min(ui->attributeArea->w() - 10, 200);
    switch (field.type)
    {
    case AttributeField::FLAG:
    {
        auto* check = new Fl_Check_Button(10, y, w, 25);
        check->down_box(FL_DOWN_BOX);
        termWidget = check;
        break;
    }
    case AttributeField::NUMBER:
    {
        auto* input = new Fl_Value_Input(10, y, w, 25);
        input->precision(6);
        input->range(-1e300, 1e300);
        termWidget = input;
        break;
    }
    case AttributeField::CHOICE:
    {
        auto* choice = new Fl_Choice(10, y, w, 25);
        for (const std::string& item : field.items)
        {
            Fl_Menu_Item entry{};
            entry.text = item.c_str();
            choiceItems.push_back(entry);
        }
        choiceItems.push_back(Fl_Menu_Item{});
        choice->menu(choiceItems.data());
        choice->value(0);
        termWidget = choice;
        break;
    }
    default: termWidget = new Fl_Input(10, y, w, 25); break;
    }
    termWidget->copy_label(attribute.label.c_str());
    termWidget->labelsize(11);
    termWidget->color(FL_BACKGROUND2_COLOR);
    if (field.type != AttributeField::FLAG) termWidget->align(FL_ALIGN_TOP_LEFT);
    if (auto* input = dynamic_cast<Fl_Input*>(termWidget)) input->textsize(11);
    if (auto* input = dynamic_cast<Fl_Value_Input*>(termWidget)) input->textsize(11);
    if (auto* choice = dynamic_cast<Fl_Choice*>(termWidget)) choice->textsize(11);
    termWidget->when(FL_WHEN_CHANGED);
    termWidget->callback(forward<&AttributeSelector::updatePendingTerm>);
    ui->attributeArea->add(termWidget);
    pendingTerm.label = attribute.label;
    pendingTerm.field = attribute.field;
    pendingTerm.layer = attribute.layer;
    // A new term starts from what the selection shows.
    showValue(selectedValue(attribute));
    updatePendingTerm();
    ui->window->redraw();
}

void AttributeSelector::showValue(const ScriptValue& value)
{
    if (!termWidget || value.type == ScriptValue::NONE) return;
    if (auto* check = dynamic_cast<Fl_Check_Button*>(termWidget))
        check->value(value.type == ScriptValue::BOOLEAN ? value.flag : value.number != 0.0);
    else if (auto* number = dynamic_cast<Fl_Value_Input*>(termWidget))
        number->value(value.number);
    else if (auto* choice = dynamic_cast<Fl_Choice*>(termWidget))
    {
        const auto& items = pendingTerm.field->items;
        const auto at = std::find(items.begin(), items.end(), value.text);
        if (at != items.end()) choice->value(static_cast<int>(at - items.begin()));
    }
    else if (auto* input = dynamic_cast<Fl_Input*>(termWidget))
        input->value(value.text.c_str());
}

ScriptValue AttributeSelector::termWidgetValue(std::string& error) const
{
    if (auto* check = dynamic_cast<Fl_Check_Button*>(termWidget)) return ScriptValue::ofFlag(check->value() != 0);
    if (auto* number = dynamic_cast<Fl_Value_Input*>(termWidget))
    {
        // Read as the condition's text would be.
        ScriptValue value;
        return attributes::termValue(*pendingTerm.field, pendingTerm.label, number->input.value(), value, error)
                   ? value
                   : ScriptValue();
    }
    if (auto* choice = dynamic_cast<Fl_Choice*>(termWidget))
    {
        const auto& items = pendingTerm.field->items;
        const int at = choice->value();
        return at >= 0 && at < static_cast<int>(items.size()) ? ScriptValue::ofText(items[static_cast<size_t>(at)])
                                                              : ScriptValue();
    }
    if (auto* input = dynamic_cast<Fl_Input*>(termWidget)) return ScriptValue::ofText(input->value());
    return ScriptValue();
}

void AttributeSelector::updatePendingTerm()
{
    if (!ui || !termWidget || !pendingTerm.field) return;
    if (ui->equalButton->value())
        pendingTerm.comparison = AttributeTerm::Equal;
    else if (ui->notEqualButton->value())
        pendingTerm.comparison = AttributeTerm::NotEqual;
    else if (ui->greaterButton->value())
        pendingTerm.comparison = AttributeTerm::Greater;
    else if (ui->lessButton->value())
        pendingTerm.comparison = AttributeTerm::Less;
    else
    {
        dropTermWidget();
        return;
    }
    std::string error;
    pendingTerm.value = termWidgetValue(error);
    // A value that does not read makes no term yet.
    ui->expressionOutput->value(error.empty() ? pendingTerm.toString().c_str() : "");
}

void AttributeSelector::appendLogicalOperator(AttributeTerm::LogicalOperator op)
{
    if (!ui || !termWidget || !pendingTerm.field) return;
    updatePendingTerm();
    // Refused here, before the condition holds it: the term widget stays to be mended.
    std::string error;
    termWidgetValue(error);
    if (!error.empty())
    {
        Messenger::instance()->warning(error);
        return;
    }
    AttributeTerm term = pendingTerm;
    // The first term of a condition joins nothing.
    term.logicalOperator = terms.empty() ? AttributeTerm::Or : op;
    terms.push_back(term);
    dropTermWidget();
    ui->attributeList->deselect();
    lastLine = 0;
    updateConditionDisplay();
}

void AttributeSelector::dropLastTerm()
{
    if (!terms.empty()) terms.pop_back();
    updateConditionDisplay();
}

void AttributeSelector::clear()
{
    terms.clear();
    updateConditionDisplay();
}

void AttributeSelector::updateConditionDisplay()
{
    if (!ui) return;
    const std::string text = getConditionString();
    ui->conditionOutput->value(text.c_str());
    if (text.empty())
    {
        ui->applyButton->deactivate();
        ui->clearButton->deactivate();
    }
    else
    {
        ui->applyButton->activate();
        ui->clearButton->activate();
    }
}

void AttributeSelector::readCondition(const std::string& text)
{
    if (!kind) return;
    AttributeCondition read;
    std::string error;
    attributes::parseCondition(text, *kind, false, read, error);
    if (!error.empty()) Messenger::instance()->warning(error);
    terms = read;
}

void AttributeSelector::select()
{
    Model* model = gui.getCurrentModel();
    if (!ui || !model || terms.empty()) return;
    // The terms as built: a value is never read again from the condition's text.
    attributes::selectByTerms(model, mode, terms, ui->addToSelectionButton->value() != 0,
                              ui->indexedButton->value() != 0, true);
    // A term not added with AND or OR is not part of the condition: it goes.
    dropTermWidget();
    ui->attributeList->deselect();
    lastLine = 0;
}

void AttributeSelector::storeLastCondition()
{
    if (!ui) return;
    lastCondition = ui->conditionOutput->value();
    if (gui.getCurrentModel()) lastMode = mode;
    ui->window->hide();
}

void runSelectByAttributesDialog(Gui& gui)
{
    AttributeSelector selector(gui);
    if (!selector.open()) return;
    while (selector.isShown()) Fl::wait();
}
