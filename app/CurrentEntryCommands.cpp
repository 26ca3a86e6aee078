#include <app/CurrentEntryCommands.h>
#include <app/CurrentEntries.h>

#include <framework/base/ostringstream.h>

#include <palettes/Palette.h>

#include <utility>

namespace {

struct KindText
{
    const char* name;
    const char* call;      // zelk function
    const char* parameter; // its parameter's name
    const char* help;      // lines after the call's own line
};

const KindText& kindText(int kind)
{
    static const KindText texts[] = {
        {"Unknown Command", "", "", ""},
        {"Set Current Color Index", "setCurrentColorIndex", "index",
         "-- Sets the current color index (excluding the intensity) for the current model.\n"
         "-- (if indexed colors aren't used for this model, this will do nothing)\n"
         "-- index: The new zero-based index (0 - 1023 or -1 if none).\n"},
        {"Set Current Color Intensity", "setCurrentColorIntensity", "intensity",
         "-- Sets the current color intensity for the current model.\n"
         "-- (if indexed colors aren't used for this model, this will do nothing)\n"
         "-- intensity: The new intensity (0 - 127).\n"},
        {"Set Current Texture", "setCurrentTextureIndex", "index",
         "-- Sets the current texture index for the current model.\n"
         "-- index: The new zero-based index (-1 if none).\n"},
        {"Set Current Material", "setCurrentMaterialIndex", "index",
         "-- Sets the current material index for the current model.\n"
         "-- index: The new zero-based index (-1 if none).\n"},
        {"Set Current Texture Mapping", "setCurrentTextureMappingIndex", "index",
         "-- Sets the current texture mapping index for the current model.\n"
         "-- index: The new zero-based index (-1 if none).\n"},
        {"Set Current Light Point Appearance", "setCurrentLightPointAppearanceIndex", "index",
         "-- Sets the current light point appearance index for the current model.\n"
         "-- index: The new zero-based index (-1 if none).\n"},
        {"Set Current Light Point Animation", "setCurrentLightPointAnimationIndex", "index",
         "-- Sets the current light point animation index for the current model.\n"
         "-- index: The new zero-based index (-1 if none).\n"},
        {"Set Current Shader", "setCurrentShaderIndex", "index",
         "-- Sets the current shader index for the current model.\n"
         "-- index: The new zero-based index (-1 if none).\n"},
    };
    return texts[kind >= 1 && kind <= 8 ? kind : 0];
}

} // namespace

SetIndexCommand::SetIndexCommand(CurrentEntries* entries, Palette* palette, int kind, int oldIndex, int newIndex)
    : entries(entries), palette(palette), kind(kind), oldIndex(oldIndex), newIndex(newIndex)
{
    name = kindText(kind).name;
}

void SetIndexCommand::swap()
{
    if (palette) palette->setCurrentIndex(oldIndex, kind);
    else if (entries) entries->setCurrentIndexOfKind(kind, oldIndex);
    std::swap(oldIndex, newIndex);
}

std::string SetIndexCommand::getScriptText() const
{
    zelk::ostringstream s;
    s << "zelk." << kindText(kind).call << "(" << newIndex << ")";
    return s.str();
}

std::string SetIndexCommand::getDescriptionText() const
{
    const KindText& t = kindText(kind);
    return std::string("--\n-- zelk.") + t.call + "(" + t.parameter + ")\n" + t.help;
}

SetRgbColorCommand::SetRgbColorCommand(CurrentEntries* entries, uint32_t oldColor, uint32_t newColor)
    : entries(entries), oldColor(oldColor), newColor(newColor)
{
    name = "Set Current RGB Color";
}

void SetRgbColorCommand::swap()
{
    if (entries) entries->setCurrentRgbColor(oldColor, false);
    std::swap(oldColor, newColor);
}

std::string SetRgbColorCommand::getScriptText() const
{
    zelk::ostringstream s;
    s << "zelk.setCurrentColorRGB(" << (newColor >> 24) << ", " << ((newColor >> 16) & 0xFFu) << ", "
      << ((newColor >> 8) & 0xFFu) << ")";
    return s.str();
}

std::string SetRgbColorCommand::getDescriptionText() const
{
    return "--\n"
           "-- zelk.setCurrentColorRGB(red, green, blue)\n"
           "-- Sets the current RGB color (if RGB colors are used for this model) for the current model.\n"
           "-- (if RGB colors aren't used for this model, this will do nothing)\n"
           "-- red: The red value (0-255) for the new current RGB color.\n"
           "-- green: The green value (0-255) for the new current RGB color.\n"
           "-- blue: The blue value (0-255) for the new current RGB color.\n";
}
