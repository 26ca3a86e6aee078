#include <framework/AttributeValues.h>

#include <framework/base/Messenger.h>
#include <framework/base/Util.h>
#include <framework/base/ostringstream.h>

#include <FL/Fl_Check_Button.H>
#include <FL/Fl_Choice.H>
#include <FL/Fl_Group.H>
#include <FL/Fl_Input.H>
#include <FL/Fl_Output.H>
#include <FL/Fl_Round_Button.H>
#include <FL/Fl_Tabs.H>
#include <FL/Fl_Text_Buffer.H>
#include <FL/Fl_Text_Editor.H>
#include <FL/Fl_Value_Input.H>
#include <FL/Fl_Value_Output.H>
#include <FL/Fl_Window.H>

#include <cmath>
#include <cstdlib>
#include <typeinfo>

namespace {

template <class W>
bool isExactly(const Fl_Widget* widget)
{
    return widget && typeid(*widget) == typeid(W);
}

/// Check and round buttons: the exact classes, and the classes built on them that
/// behave as they do.
/// The mixed look's grey, as FLTK writes an RGB colour.
constexpr Fl_Color MIXED_GREY = 0xC0C0C000u;
constexpr Fl_Color MIXED_BACKGROUND = 39;

} // namespace

WidgetValue::WidgetValue(Fl_Widget* widget, const int& choice) : widget(widget), choice(choice) {}
WidgetValue::WidgetValue(Fl_Widget* widget, const double& number) : widget(widget), number(number) {}
WidgetValue::WidgetValue(Fl_Widget* widget, const bool& flag) : widget(widget), flag(flag) {}
WidgetValue::WidgetValue(Fl_Widget* widget, const std::string& text) : widget(widget), text(text) {}

void WidgetValue::applyToWidget() const
{
    if (!widget) return;
    if (auto* editor = dynamic_cast<Fl_Text_Editor*>(widget))
    {
        if (Fl_Text_Buffer* buffer = editor->buffer())
        {
            std::string plain;
            for (char c : text)
                if (c != '\r') plain += c;
            buffer->text(plain.c_str());
        }
    }
    else if (isExactly<Fl_Input>(widget))
        static_cast<Fl_Input*>(widget)->value(text.data(), static_cast<int>(text.size()));
    else if (zelk::isToggle(widget))
        static_cast<Fl_Button*>(widget)->value(flag ? 1 : 0);
    else if (isExactly<Fl_Value_Input>(widget))
        static_cast<Fl_Value_Input*>(widget)->value(number);
    else if (isExactly<Fl_Choice>(widget))
        static_cast<Fl_Choice*>(widget)->value(choice);
}

bool WidgetValue::operator==(const WidgetValue& other) const
{
    if (!widget || !other.widget || typeid(*widget) != typeid(*other.widget)) return false;
    if (dynamic_cast<Fl_Text_Editor*>(widget) || isExactly<Fl_Input>(widget)) return text == other.text;
    if (zelk::isToggle(widget)) return flag == other.flag;
    if (isExactly<Fl_Value_Input>(widget)) return number == other.number;
    if (isExactly<Fl_Choice>(widget)) return choice == other.choice;
    return false;
}

ScriptValue ScriptValue::ofText(const std::string& text)
{
    ScriptValue value;
    value.type = STRING;
    value.text = text;
    return value;
}

ScriptValue ScriptValue::ofFlag(bool flag)
{
    ScriptValue value;
    value.type = BOOLEAN;
    value.flag = flag;
    return value;
}

ScriptValue ScriptValue::ofNumber(double number)
{
    ScriptValue value;
    value.type = NUMBER;
    value.number = number;
    return value;
}

namespace zelk {

bool isToggle(const Fl_Widget* widget)
{
    return dynamic_cast<const Fl_Check_Button*>(widget) || dynamic_cast<const Fl_Round_Button*>(widget);
}

AttributeWalkOwner::~AttributeWalkOwner() = default;

AttributeWalkOwner::NumberResult AttributeWalkOwner::setOwnNumber(Fl_Value_Input*, const std::string&, double)
{
    return NOT_OWN;
}

bool AttributeWalkOwner::keepsOwnLabel(const std::string&, const std::string&) const { return false; }

std::string attributeLabel(const Fl_Widget* widget, const AttributeWalkOwner* owner)
{
    if (!widget) return std::string();
    std::string label = widget->label() ? widget->label() : "";
    const size_t blank = label.find(' ');
    const std::string firstWord = blank == std::string::npos ? std::string() : label.substr(0, blank);

    const Fl_Group* parent = widget->parent();
    const char* parentText = parent ? parent->label() : nullptr;
    if (parent && !const_cast<Fl_Group*>(parent)->as_window() && parentText && *parentText &&
        !(parent->parent() && dynamic_cast<const Fl_Tabs*>(parent->parent())))
    {
        const std::string box = parentText;
        if (label.empty() && dynamic_cast<const Fl_Check_Button*>(widget)) label = "Enabled";
        const bool unprefixed = firstWord == box || (owner && owner->keepsOwnLabel(box, firstWord));
        if (!unprefixed) label = box + " " + label;
    }

    if (!label.empty())
    {
        const size_t colon = label.rfind(':');
        if (colon != std::string::npos) label.erase(colon);
    }
    if (!label.empty() && label.compare(0, 13, "Child Enabled") != 0)
    {
        for (const char* pair : {"()", "[]"})
        {
            const size_t open = label.find(pair[0]);
            const size_t close = label.rfind(pair[1]);
            if (open == std::string::npos || close == std::string::npos || close + 1 == open) continue;
            // A ')' before the '(' takes everything from the '(' on.
            label.erase(open, close > open ? close - open + 1 : std::string::npos);
        }
    }
    // Trailing blanks go, unless the label is nothing but blanks.
    const size_t last = label.find_last_not_of(' ');
    if (last != std::string::npos) label.erase(last + 1);
    return label;
}

void showNormalLook(Fl_Widget* widget)
{
    if (!widget) return;
    if (dynamic_cast<Fl_Check_Button*>(widget))
    {
        widget->selection_color(FL_BLACK);
    }
    else
    {
        widget->color(FL_BACKGROUND2_COLOR);
        widget->selection_color(FL_SELECTION_COLOR);
    }
    widget->redraw();
}

void showMixedLook(Fl_Widget* widget)
{
    if (!widget) return;
    if (auto* check = dynamic_cast<Fl_Check_Button*>(widget))
    {
        check->value(1);
        check->selection_color(MIXED_GREY);
    }
    else if (auto* number = dynamic_cast<Fl_Value_Input*>(widget))
    {
        number->value(0.0);
        number->color(MIXED_BACKGROUND);
    }
    else if (auto* input = dynamic_cast<Fl_Input*>(widget))
    {
        input->value("");
        input->color(MIXED_BACKGROUND);
    }
    else if (auto* choice = dynamic_cast<Fl_Choice*>(widget))
    {
        if (choice->size() > 1) choice->value(0);
        choice->color(MIXED_BACKGROUND);
    }
    else
    {
        widget->color(MIXED_BACKGROUND);
    }
    widget->redraw();
}

bool hasMixedLook(const Fl_Widget* widget)
{
    return widget && (widget->color() == MIXED_BACKGROUND || widget->color() == MIXED_GREY ||
                      widget->selection_color() == MIXED_GREY);
}

bool readValue(Fl_Widget* widget, ScriptValue& value)
{
    if (auto* editor = dynamic_cast<Fl_Text_Editor*>(widget))
    {
        Fl_Text_Buffer* buffer = editor->buffer();
        if (!buffer) return false;
        char* text = buffer->text();
        value = ScriptValue::ofText(text ? text : "");
        free(text);
        return true;
    }
    if (auto* number = dynamic_cast<Fl_Valuator*>(widget))
    {
        if (!dynamic_cast<Fl_Value_Input*>(widget) && !dynamic_cast<Fl_Value_Output*>(widget)) return false;
        value = ScriptValue::ofNumber(number->value());
        return true;
    }
    if (auto* input = dynamic_cast<Fl_Input_*>(widget))
    {
        // Fl_Input and Fl_Output (a read-only input); not the text field inside a value input.
        if (!dynamic_cast<Fl_Input*>(widget)) return false;
        value = ScriptValue::ofText(input->value() ? input->value() : "");
        return true;
    }
    if (isToggle(widget))
    {
        value = ScriptValue::ofFlag(static_cast<Fl_Button*>(widget)->value() != 0);
        return true;
    }
    if (auto* choice = dynamic_cast<Fl_Choice*>(widget))
    {
        const char* text = choice->text();
        if (choice->value() < 0 || !text) return false;
        value = ScriptValue::ofText(text);
        return true;
    }
    return false;
}

std::string invalidValueMessage(double value, const std::string& label)
{
    zelk::ostringstream text;
    text << "Invalid value ";
    if (std::isnan(value)) text << "nan";
    else text << value;
    text << " for attribute " << label;
    return text.str();
}

bool isValueWidget(Fl_Widget* widget)
{
    return dynamic_cast<Fl_Text_Editor*>(widget) || dynamic_cast<Fl_Value_Input*>(widget) ||
           dynamic_cast<Fl_Value_Output*>(widget) || dynamic_cast<Fl_Input*>(widget) || isToggle(widget) ||
           dynamic_cast<Fl_Choice*>(widget);
}

namespace {

/// Chooses item `item` of `choice` and runs its callback, so that the group shows it.
void showItem(Fl_Choice* choice, int item)
{
    if (!choice || item < 0 || item >= choice->size() - 1) return;
    choice->value(item);
    choice->do_callback();
}

std::string decorated(const std::string& label, const char* word, int index)
{
    return label + " (" + word + " " + std::to_string(index) + ")";
}

} // namespace

void getAttributeValue(Fl_Widget* widget, std::vector<std::string>& labels, std::vector<ScriptValue>& results,
                       int* index, const AttributeWalkOwner* owner)
{
    if (!widget) return;
    const int at = index ? *index : -1;
    if (isValueWidget(widget))
    {
        const std::string label = Util::toUpper(attributeLabel(widget, owner));
        if (label.empty()) return;
        const std::string decoratedLabel =
            at >= 0 ? decorated(label, owner ? owner->decorationWord() : "SEQUENCE", at) : label;
        for (size_t i = 0; i < labels.size() && i < results.size(); ++i)
        {
            if (labels[i].empty() || !(labels[i] == decoratedLabel || (at == 0 && labels[i] == label))) continue;
            ScriptValue value;
            if (hasMixedLook(widget))
                value = ScriptValue();
            else if (!readValue(widget, value))
                return; // a choice without an item answers nothing
            results[i] = value;
            labels[i].clear();
            return;
        }
        return;
    }
    auto* group = widget->as_group();
    if (!group) return;
    Fl_Choice* choice = owner ? owner->iterationChoice(group) : nullptr;
    if (choice && choice->size() > 1)
    {
        for (int item = 0; item < choice->size() - 1; ++item)
        {
            showItem(choice, item);
            int childIndex = item;
            for (int c = 0; c < group->children(); ++c)
            {
                int nested = -1;
                Fl_Widget* child = group->child(c);
                // Only the direct children show the item; a group inside starts again.
                getAttributeValue(child, labels, results, child && child->as_group() && !isValueWidget(child)
                                                              ? &nested
                                                              : &childIndex,
                                  owner);
            }
        }
        return;
    }
    for (int c = 0; c < group->children(); ++c)
    {
        int none = -1;
        getAttributeValue(group->child(c), labels, results, &none, owner);
    }
}

void setAttributeValue(Fl_Widget* widget, std::map<std::string, ScriptValue>& pending, bool* applied, int* index,
                       AttributeWalkOwner* owner)
{
    if (!widget || pending.empty()) return;
    if (!isValueWidget(widget))
    {
        auto* group = widget->as_group();
        if (!group) return;
        if (Fl_Choice* choice = owner ? owner->iterationChoice(group) : nullptr)
            if (index && *index >= 0) showItem(choice, *index);
        for (int c = 0; c < group->children(); ++c)
            setAttributeValue(group->child(c), pending, applied, index, owner);
        return;
    }
    const std::string label = Util::toUpper(attributeLabel(widget, owner));
    auto found = pending.find(label);
    if (label.empty() || found == pending.end()) return;
    const ScriptValue& value = found->second;
    bool set = false;
    if (auto* editor = dynamic_cast<Fl_Text_Editor*>(widget))
    {
        if (editor->buffer() && value.type == ScriptValue::STRING)
        {
            editor->buffer()->text(value.text.c_str());
            set = true;
        }
    }
    else if (isToggle(widget))
    {
        if (value.type == ScriptValue::NUMBER && !std::isfinite(value.number))
        {
            Messenger::instance()->warning(invalidValueMessage(value.number, label));
            return;
        }
        if (value.type == ScriptValue::BOOLEAN || value.type == ScriptValue::NUMBER)
        {
            // A number is on when its integer part is not 0: 0.7 stays off.
            const bool on = value.type == ScriptValue::BOOLEAN ? value.flag : std::trunc(value.number) != 0.0;
            static_cast<Fl_Button*>(widget)->value(on ? 1 : 0);
            set = true;
        }
    }
    else if (auto* number = dynamic_cast<Fl_Value_Input*>(widget))
    {
        const AttributeWalkOwner::NumberResult own =
            owner ? owner->setOwnNumber(number, label, value.type == ScriptValue::NUMBER ? value.number : 0.0)
                  : AttributeWalkOwner::NOT_OWN;
        if (own == AttributeWalkOwner::SET)
        {
            pending.erase(found);
            if (applied) *applied = true;
            return;
        }
        if (own == AttributeWalkOwner::DONE)
        {
            pending.erase(found);
            return;
        }
        if (own == AttributeWalkOwner::REFUSED) return;
        if (value.type == ScriptValue::NUMBER)
        {
            number->value(value.number);
            set = true;
        }
    }
    else if (auto* choice = dynamic_cast<Fl_Choice*>(widget))
    {
        if (value.type == ScriptValue::STRING)
        {
            const std::string wanted = Util::toUpper(value.text);
            int item = -1;
            for (int i = 0; i < choice->size() - 1 && item < 0; ++i)
            {
                const char* text = choice->text(i);
                if (text && Util::toUpper(text) == wanted) item = i;
            }
            if (item < 0)
            {
                Messenger::instance()->warning("Invalid value " + wanted + " for attribute " + label);
                return;
            }
            choice->value(item);
            set = true;
        }
    }
    else if (dynamic_cast<Fl_Input*>(widget) && !dynamic_cast<Fl_Output*>(widget))
    {
        if (value.type == ScriptValue::STRING)
        {
            static_cast<Fl_Input*>(widget)->value(value.text.data(), static_cast<int>(value.text.size()));
            set = true;
        }
    }
    if (!set) return;
    pending.erase(found);
    if (applied) *applied = true;
    widget->do_callback();
}

} // namespace zelk
