// -*- c++ -*-
#ifndef ZELK_PALETTES_TEXTUREATTRIBUTECOMMAND
#define ZELK_PALETTES_TEXTUREATTRIBUTECOMMAND 1

#include <framework/Command.h>

#include <palettes/TextureAttributesUi.h>

#include <string>
#include <vector>

class TexturePalette;

/// A save of the "Texture Attributes" window (or of zelk.applyTextureAttributes):
/// the fields it wrote into one texture's attribute file, with the values they held
/// before and after. Undo and redo write exactly those fields of that texture's
/// file, whatever texture the window shows by then.
class TextureAttributeCommand : public Command
{
public:
    TextureAttributeCommand(TexturePalette* palette, const int& index, const std::string& attributeFileName);

    void addOldValue(const TextureAttributeValue& value) { oldValues.push_back(value); }
    void addNewValue(const TextureAttributeValue& value) { newValues.push_back(value); }
    /// Appends one `, "Name", value` pair to the script line.
    void addScriptPair(const std::string& name, const std::string& value);

    void undo() override;
    void redo() override;
    void replaceRecord(fltapi::Record*, fltapi::Record*) override {}
    std::string getScriptText() const override;
    std::string getDescriptionText() const override;

    int getIndex() const { return index; }
    const std::vector<TextureAttributeValue>& getOldValues() const { return oldValues; }
    const std::vector<TextureAttributeValue>& getNewValues() const { return newValues; }

private:
    TexturePalette* palette;
    int index;
    std::string attributeFileName;
    std::vector<TextureAttributeValue> oldValues;
    std::vector<TextureAttributeValue> newValues;
    /// The pairs of the script line, made at the save from what was saved.
    std::string pairs;
};

#endif
