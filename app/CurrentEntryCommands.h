// -*- c++ -*-
#ifndef ZELK_APP_CURRENTENTRYCOMMANDS
#define ZELK_APP_CURRENTENTRYCOMMANDS 1

#include <framework/Command.h>

#include <cstdint>
#include <string>

class CurrentEntries;
class Palette;

/// A change of one of a document's current palette entries (`Palette::IndexKind`
/// 1 to 8). Undo and redo swap the two indexes, going through the palette when the
/// document has one for the kind (which also moves its selection).
class SetIndexCommand : public Command
{
public:
    SetIndexCommand(CurrentEntries* entries, Palette* palette, int kind, int oldIndex, int newIndex);
    void undo() override { swap(); }
    void redo() override { swap(); }
    void replaceRecord(fltapi::Record*, fltapi::Record*) override {}
    std::string getScriptText() const override;
    std::string getDescriptionText() const override;

private:
    void swap();
    CurrentEntries* entries;
    Palette* palette;
    int kind;
    int oldIndex;
    int newIndex;
};

/// A change of the current packed colour (0xRRGGBBxx).
class SetRgbColorCommand : public Command
{
public:
    SetRgbColorCommand(CurrentEntries* entries, uint32_t oldColor, uint32_t newColor);
    void undo() override { swap(); }
    void redo() override { swap(); }
    void replaceRecord(fltapi::Record*, fltapi::Record*) override {}
    std::string getScriptText() const override;
    std::string getDescriptionText() const override;

private:
    void swap();
    CurrentEntries* entries;
    uint32_t oldColor;
    uint32_t newColor;
};

#endif
