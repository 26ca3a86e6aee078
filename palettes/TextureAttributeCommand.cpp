#include <palettes/TextureAttributeCommand.h>
#include <palettes/TexturePalette.h>

#include <framework/base/Messenger.h>
#include <framework/base/Util.h>
#include <framework/base/ostringstream.h>

TextureAttributeCommand::TextureAttributeCommand(TexturePalette* palette, const int& index,
                                                 const std::string& attributeFileName)
    : palette(palette), index(index), attributeFileName(attributeFileName)
{
    name = "Save Texture Attributes";
}

void TextureAttributeCommand::addScriptPair(const std::string& label, const std::string& value)
{
    pairs += ", " + Util::quoteLuaString(label) + ", " + value;
}

void TextureAttributeCommand::undo()
{
    if (!palette) return;
    if (Messenger::instance()->question("Save old attributes to " + attributeFileName + "?") != 0) return;
    palette->writeAttributeValues(index, attributeFileName, oldValues);
}

void TextureAttributeCommand::redo()
{
    if (!palette) return;
    if (Messenger::instance()->question("Save new attributes to " + attributeFileName + "?") != 0) return;
    palette->writeAttributeValues(index, attributeFileName, newValues);
}

std::string TextureAttributeCommand::getScriptText() const
{
    zelk::ostringstream line;
    line << "zelk.applyTextureAttributes(" << index << pairs << ")";
    return line.str();
}

std::string TextureAttributeCommand::getDescriptionText() const
{
    return "--\n"
           "-- zelk.applyTextureAttributes(index, name1, attribute1, name2, attribute2, ...)\n"
           "-- (zelk.setTextureAttributes is an alias that works exactly in the same way)\n"
           "-- Applies a number of texture attributes to the texture with the selected index and saves the "
           "corresponding attribute file.\n"
           "-- index: The zero-based palette index of the texture for which attributes are to be applied.\n"
           "-- nameX: The name of the texture attribute number X as a string, as it appears in the corresponding "
           "label in the texture attribute dialog (case-insensitive).\n"
           "-- attributeX: The value of the texture attribute number X that is to be applied, can be of different "
           "types (string, boolean or number) depending on the texture attribute.\n"
           "-- returns: true if any texture attribute was applied.\n";
}
