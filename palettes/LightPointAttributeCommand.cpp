#include <palettes/LightPointAttributeCommand.h>
#include <palettes/LightPointPalette.h>
#include <palettes/LightPointPaletteUi.h>

#include <framework/ModelBase.h>
#include <framework/base/Util.h>
#include <framework/base/ostringstream.h>

#include <fltapi/FltFile.h>
#include <fltapi/PrimaryRecords.h>

#include <FL/Fl_Button.H>
#include <FL/Fl_Choice.H>
#include <FL/Fl_Input_.H>
#include <FL/Fl_Text_Buffer.H>
#include <FL/Fl_Text_Editor.H>
#include <FL/Fl_Value_Input.H>
#include <FL/Fl_Window.H>

#include <cstdlib>
#include <cstring>

namespace {

/// The value a widget holds, as a script argument.
std::string scriptValue(Fl_Widget* widget)
{
    if (Fl_Text_Editor* editor = dynamic_cast<Fl_Text_Editor*>(widget))
    {
        std::string text;
        Fl_Window* window = editor->window();
        const LightPointPaletteUi* ui = window ? static_cast<const LightPointPaletteUi*>(window->user_data()) : nullptr;
        if (Fl_Text_Buffer* buffer = ui ? ui->morseText() : editor->buffer())
        {
            char* raw = buffer->text();
            for (const char* c = raw; c && *c; ++c)
                if (*c != '\r') text += *c;
            std::free(raw);
        }
        return Util::quoteLuaString(text);
    }
    if (Fl_Choice* choice = dynamic_cast<Fl_Choice*>(widget))
    {
        const Fl_Menu_Item* item = choice->mvalue();
        return Util::quoteLuaString(item && item->label() ? item->label() : "");
    }
    if (Fl_Value_Input* number = dynamic_cast<Fl_Value_Input*>(widget))
    {
        zelk::ostringstream out;
        out << number->value();
        return out.str();
    }
    if (Fl_Input_* input = dynamic_cast<Fl_Input_*>(widget)) return Util::quoteLuaString(input->value());
    if (Fl_Button* button = dynamic_cast<Fl_Button*>(widget)) return button->value() == 1 ? "true" : "false";
    return "nil";
}

} // namespace

LightPointAttributeCommand::LightPointAttributeCommand(LightPointPalette* palette, int index, int kind,
                                                       std::vector<unsigned char> before,
                                                       std::vector<unsigned char> after,
                                                       const std::vector<Change>& changes)
    : palette(palette), index(index), kind(kind), restore(std::move(before)), other(std::move(after))
{
    name = kind == 6 ? "Apply Light Point Appearance Attributes" : "Apply Light Point Animation Attributes";
    std::string line = kind == 6 ? "zelk.applyLightPointAppearanceAttributes(" : "zelk.applyLightPointAnimationAttributes(";
    line += std::to_string(index);
    // The fields of a sequence state first, then the entry's own.
    for (const Change& change : changes)
    {
        if (change.sequence < 0) continue;
        sequence = change.sequence;
        line += ", " + Util::quoteLuaString(change.name + " (sequence " + std::to_string(change.sequence) + ")") +
                ", " + scriptValue(change.widget);
    }
    for (const Change& change : changes)
        if (change.sequence < 0) line += ", " + Util::quoteLuaString(change.name) + ", " + scriptValue(change.widget);
    script = line + ")";
}

std::vector<unsigned char> LightPointAttributeCommand::bytesOf(const fltapi::Record* record)
{
    const unsigned char* data = record ? record->getData() : nullptr;
    if (!data) return {};
    return std::vector<unsigned char>(data, data + record->getDataLength());
}

void LightPointAttributeCommand::execute()
{
    if (!palette) return;
    fltapi::Record* record = kind == 6 ? static_cast<fltapi::Record*>(palette->getAppearance(index))
                                       : static_cast<fltapi::Record*>(palette->getAnimation(index));
    if (record && restore.size() >= 4)
    {
        if (record->getDataLength() == restore.size())
            std::memcpy(record->getData(), restore.data(), restore.size());
        else
        {
            unsigned char* buffer = fltapi::allocateRecordData(record->getOpcode(), restore.size());
            std::memcpy(buffer, restore.data(), restore.size());
            record->setData(buffer);
        }
    }
    // The entry becomes current and its page shows the restored record.
    palette->setCurrentIndex(index, kind);
    if (kind == 6)
        palette->updateAppearanceWindow();
    else
    {
        palette->updateAnimationWindow();
        if (sequence >= 0) palette->selectSequenceState(sequence);
    }
    palette->updateLists();
    if (ModelBase* model = palette->getModel())
    {
        fltapi::FltFile* file = model->getFltFile();
        if (file && file->getHeader()) model->updateRecord(file->getHeader());
        model->setModified(true);
    }
    restore.swap(other);
}

std::string LightPointAttributeCommand::getDescriptionText() const
{
    const std::string kindName = kind == 6 ? "Appearance" : "Animation";
    const std::string lower = kind == 6 ? "appearance" : "animation";
    return "--\n"
           "-- zelk.applyLightPoint" + kindName + "Attributes(index, name1, attribute1, name2, attribute2, ...)\n"
           "-- (zelk.setLightPoint" + kindName + "Attributesis an alias that works exactly in the same way)\n"
           "-- Applies a number of attributes to the light point " + lower + " with the selected index.\n"
           "-- index: The zero-based palette index of the light point " + lower +
           " for which attributes are to be applied.\n"
           "-- nameX: The name of the attribute number X as a string, as it appears in the corresponding label in "
           "the light point palette dialog (case-insensitive).\n"
           "-- attributeX: The value of the attribute number X that is to be applied, can be of different types "
           "(string, boolean or number) depending on the attribute.\n"
           "-- returns: true if any attribute was applied.\n";
}
