// -*- c++ -*-
#ifndef ZELK_PALETTES_LIGHTPOINTATTRIBUTECOMMAND
#define ZELK_PALETTES_LIGHTPOINTATTRIBUTECOMMAND 1

#include <framework/Command.h>

#include <string>
#include <vector>

class Fl_Widget;
class LightPointPalette;

/// The change of one light point appearance (kind 6) or animation (kind 7) made in
/// the "Light Point Palette" window: one edit, one undo step. It keeps the record's
/// bytes before and after the edit, so undo and redo give back exactly the record
/// that was there; its script line names the widgets that changed, with the values
/// they held when the command was made.
class LightPointAttributeCommand : public Command
{
public:
    /// A widget whose value went into the record: its attribute name and, for a
    /// field of an animation's sequence state, the state's number (else -1).
    struct Change
    {
        Fl_Widget* widget;
        std::string name;
        int sequence;
    };

    LightPointAttributeCommand(LightPointPalette* palette, int index, int kind, std::vector<unsigned char> before,
                               std::vector<unsigned char> after, const std::vector<Change>& changes);

    void undo() override { execute(); }
    void redo() override { execute(); }
    void replaceRecord(fltapi::Record*, fltapi::Record*) override {}
    std::string getScriptText() const override { return script; }
    std::string getDescriptionText() const override;

    /// Puts the other bytes back into the entry's record, makes the entry current
    /// and shows it; the next run reverses this one.
    void execute();

    int getIndex() const { return index; }
    int getKind() const { return kind; }

    /// A record's bytes as they are now.
    static std::vector<unsigned char> bytesOf(const fltapi::Record* record);

private:
    LightPointPalette* palette;
    int index;
    int kind;
    std::vector<unsigned char> restore;
    std::vector<unsigned char> other;
    /// The sequence state the window showed at the edit, -1 for none.
    int sequence = -1;
    std::string script;
};

#endif
