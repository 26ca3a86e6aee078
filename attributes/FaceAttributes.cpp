// Filling the polygon panel from the selected faces and writing its changed widgets
// back to every selected face.
#include <attributes/AttributeCommand.h>
#include <attributes/AttributeTool.h>
#include <attributes/FaceAttributeGui.h>
#include <attributes/StoredNumbers.h>

#include <selection/FaceSelection.h>
#include <selection/SelectionSet.h>

#include <display/Sync.h>

#include <framework/ModelBase.h>

#include <fltapi/AncillaryRecords.h>
#include <fltapi/FltFile.h>
#include <fltapi/PaletteRecords.h>
#include <fltapi/PrimaryRecords.h>

#include <FL/Fl_Button.H>
#include <FL/Fl_Check_Button.H>
#include <FL/Fl_Choice.H>
#include <FL/Fl_Input.H>
#include <FL/Fl_Tabs.H>
#include <FL/Fl_Value_Input.H>
#include <FL/Fl_Window.H>

#include <algorithm>
#include <map>
#include <memory>
#include <cmath>
#include <set>
#include <vector>

namespace {

// ------------------------------------------------------------ looks

const Fl_Color MIXED_MARK = 0xC0C0C000;

void normalLook(Fl_Widget* widget)
{
    if (auto* check = dynamic_cast<Fl_Check_Button*>(widget))
        check->selection_color(FL_BLACK);
    else
        widget->color(FL_BACKGROUND2_COLOR);
    widget->redraw();
}

void mixedLook(Fl_Value_Input* field)
{
    field->value(0);
    field->color(FL_DARK3);
    field->redraw();
}

void mixedLook(Fl_Input* input)
{
    input->value("");
    input->color(FL_DARK3);
    input->redraw();
}

void mixedLook(Fl_Choice* choice)
{
    choice->value(0);
    choice->color(FL_DARK3);
    choice->redraw();
}

void mixedLook(Fl_Check_Button* check)
{
    check->value(1);
    check->selection_color(MIXED_MARK);
    check->redraw();
}

void mixedLook(Fl_Button* swatch)
{
    swatch->color(FL_DARK3);
    swatch->selection_color(FL_DARK3);
    swatch->redraw();
}

bool isMixed(const Fl_Widget* widget) { return widget->color() == FL_DARK3; }

void show(Fl_Value_Input* field, double value)
{
    field->value(value);
    normalLook(field);
}

void show(Fl_Check_Button* check, bool on)
{
    check->value(on ? 1 : 0);
    normalLook(check);
}

/// A differing value gives the field the mixed look; an equal one leaves it.
void compare(Fl_Value_Input* field, double value)
{
    if (!isMixed(field) && field->value() != value) mixedLook(field);
}

void compare(Fl_Check_Button* check, bool on)
{
    if (check->selection_color() != MIXED_MARK && (check->value() != 0) != on) mixedLook(check);
}

// ------------------------------------------------------------ face fields

const int BILLBOARD_TEMPLATES[4] = {0, 1, 2, 4};

int billboardItem(int templateValue)
{
    for (int i = 0; i < 4; ++i)
        if (BILLBOARD_TEMPLATES[i] == templateValue) return i;
    return 0;
}

/// The template a Billboard/Alpha item stands for (0 for no item).
int billboardTemplate(int item) { return item >= 0 && item < 4 ? BILLBOARD_TEMPLATES[item] : 0; }

double opacity(const fltapi::FaceRecord& face) { return 1.0 - face.getTransparency() / 65535.0; }

fltapi::ReplicateRecord* replicateOf(const fltapi::FaceRecord& face)
{
    return dynamic_cast<fltapi::ReplicateRecord*>(face.getFirstChildWithOpcode(fltapi::ReplicateRecord::OPCODE));
}

int replications(const fltapi::FaceRecord& face)
{
    const fltapi::ReplicateRecord* replicate = replicateOf(face);
    return replicate ? replicate->getReplicationCount() : 0;
}

/// The texture of `layer`: the texture pattern index for layer 0.
int layerTexture(const fltapi::FaceRecord& face, int layer)
{
    return layer == 0 ? face.getTextureIndex(0) : face.getLayerTextureIndex(layer);
}

/// Index and intensity of a colour index as the panel shows them: -1 and 127 for none.
void splitColorIndex(int index, int& entry, int& intensity)
{
    if (index < 0)
    {
        entry = -1;
        intensity = 127;
        return;
    }
    entry = index >> 7;
    intensity = index & 127;
}

/// Integer part of a field's value clamped to [minimum, maximum]: values the field
/// cannot hold are clamped, never wrapped into the record's field.
int clampedInt(const Fl_Value_Input* field, int minimum, int maximum)
{
    const double value = field->value();
    if (!(value >= minimum)) return minimum; // also NaN
    if (value >= maximum) return maximum;
    return static_cast<int>(value);
}

fltapi::ColorPaletteRecord* colorPaletteOf(ModelBase* model)
{
    fltapi::FltFile* file = model ? model->getFltFile() : nullptr;
    return file ? file->getColorPalette() : nullptr;
}

void showPaletteColor(FaceAttributeGui::ColorFrame& frame, fltapi::ColorPaletteRecord* palette, int index)
{
    fltapi::PackedColor colour;
    if (palette) colour = palette->getIndexedColor(index);
    show(frame.red, colour.r);
    show(frame.green, colour.g);
    show(frame.blue, colour.b);
}

void setColorFieldsActive(FaceAttributeGui::ColorFrame& frame, bool packed)
{
    for (Fl_Widget* field : {static_cast<Fl_Widget*>(frame.index), static_cast<Fl_Widget*>(frame.intensity)})
        packed ? field->deactivate() : field->activate();
    for (Fl_Widget* field : {frame.red, frame.green, frame.blue}) packed ? field->activate() : field->deactivate();
}

} // namespace

// ------------------------------------------------------------ fill

void AttributeTool::fillFaceAttributes(FaceSelection* faceSelection, const bool& show)
{
    FaceAttributeGui* gui = usePanel<FaceAttributeGui>();
    if (!gui || !faceSelection) return;
    const auto& faces = faceSelection->getRecords();
    if (faces.empty()) return;
    fltapi::ColorPaletteRecord* palette = colorPaletteOf(model);
    const int layer = std::clamp(textureLayer, 0, 7);

    const fltapi::FaceRecord& first = **faces.begin();
    gui->name->value(first.getName().c_str());
    normalLook(gui->name);
    ::show(gui->irColorCode, first.getIrColorCode());
    ::show(gui->irMaterialCode, first.getIrMaterialCode());
    ::show(gui->featureId, first.getFeatureId());
    ::show(gui->surfaceMaterialCode, first.getSurfaceMaterialCode());
    ::show(gui->terrain, first.isTerrain());
    ::show(gui->footprint, first.isFootprint());
    ::show(gui->replications, replications(first));
    if (first.getDrawType() < 4) gui->drawMode->value(first.getDrawType());
    normalLook(gui->drawMode);
    if (first.getLightMode() < 4) gui->lightMode->value(first.getLightMode());
    normalLook(gui->lightMode);
    gui->billboard->value(billboardItem(first.getBillboardMode()));
    normalLook(gui->billboard);
    ::show(gui->lineStyle, first.getLineStyleIndex());
    ::show(gui->transparency, opacity(first));
    ::show(gui->textureWhite, first.isTextureWhite());
    ::show(gui->hidden, first.isHidden());

    const bool packed = first.hasPackedColor();
    setColorFieldsActive(gui->primary, packed);
    setColorFieldsActive(gui->secondary, packed);
    if (packed)
    {
        const fltapi::PackedColor colours[2] = {first.getPrimaryPackedColor(), first.getAlternatePackedColor()};
        FaceAttributeGui::ColorFrame* frames[2] = {&gui->primary, &gui->secondary};
        for (int i = 0; i < 2; ++i)
        {
            ::show(frames[i]->red, colours[i].r);
            ::show(frames[i]->green, colours[i].g);
            ::show(frames[i]->blue, colours[i].b);
        }
    }
    else
    {
        const int indexes[2] = {first.getPrimaryColorIndex(), first.getAlternateColorIndex()};
        FaceAttributeGui::ColorFrame* frames[2] = {&gui->primary, &gui->secondary};
        for (int i = 0; i < 2; ++i)
        {
            // An arithmetic shift keeps -1 as -1; the intensity of -1 shows as 127.
            ::show(frames[i]->index, indexes[i] >> 7);
            ::show(frames[i]->intensity, indexes[i] & 127);
            showPaletteColor(*frames[i], palette, indexes[i]);
        }
    }
    for (FaceAttributeGui::ColorFrame* frame : {&gui->primary, &gui->secondary})
    {
        frame->swatch->color(FL_BACKGROUND_COLOR);
        frame->swatch->selection_color(FL_BACKGROUND_COLOR);
    }
    gui->updateColorSwatches(packed);

    gui->layer->value(layer);
    normalLook(gui->layer);
    ::show(gui->textureIndex, layerTexture(first, layer));
    ::show(gui->detailIndex, first.getDetailTextureIndex());
    gui->updateTexturePreviews();
    ::show(gui->mappingIndex, first.getTextureMappingIndex(layer));
    gui->updateTextureMappingPreview();
    if (layer != 0)
    {
        gui->textureEffect->activate();
        gui->textureData->activate();
    }
    else
    {
        gui->textureEffect->deactivate();
        gui->textureData->deactivate();
    }
    ::show(gui->textureEffect, first.getLayerTextureEffect(layer));
    ::show(gui->textureData, first.getLayerTextureData(layer));
    ::show(gui->materialIndex, first.getMaterialIndex());
    ::show(gui->shaderIndex, first.getShaderIndex());
    gui->updateMaterialPreview();

    for (auto it = std::next(faces.begin()); it != faces.end(); ++it)
    {
        const fltapi::FaceRecord& face = **it;
        if (!isMixed(gui->name) && face.getName() != gui->name->value()) mixedLook(gui->name);
        compare(gui->irColorCode, face.getIrColorCode());
        compare(gui->irMaterialCode, face.getIrMaterialCode());
        compare(gui->featureId, face.getFeatureId());
        compare(gui->surfaceMaterialCode, face.getSurfaceMaterialCode());
        compare(gui->terrain, face.isTerrain());
        compare(gui->footprint, face.isFootprint());
        compare(gui->replications, replications(face));
        if (!isMixed(gui->drawMode) && gui->drawMode->value() != face.getDrawType()) mixedLook(gui->drawMode);
        if (!isMixed(gui->lightMode) && gui->lightMode->value() != face.getLightMode()) mixedLook(gui->lightMode);
        if (!isMixed(gui->billboard) && billboardTemplate(gui->billboard->value()) != face.getBillboardMode())
            mixedLook(gui->billboard);
        compare(gui->lineStyle, face.getLineStyleIndex());
        compare(gui->transparency, opacity(face));
        compare(gui->textureWhite, face.isTextureWhite());
        compare(gui->hidden, face.isHidden());

        if (face.hasPackedColor() != packed)
        {
            for (FaceAttributeGui::ColorFrame* frame : {&gui->primary, &gui->secondary})
            {
                for (Fl_Value_Input* field : {frame->index, frame->intensity, frame->red, frame->green, frame->blue})
                {
                    if (!isMixed(field)) mixedLook(field);
                    field->deactivate();
                }
                mixedLook(frame->swatch);
            }
        }
        else if (packed)
        {
            const fltapi::PackedColor colours[2] = {face.getPrimaryPackedColor(), face.getAlternatePackedColor()};
            FaceAttributeGui::ColorFrame* frames[2] = {&gui->primary, &gui->secondary};
            for (int i = 0; i < 2; ++i)
            {
                const int parts[3] = {colours[i].r, colours[i].g, colours[i].b};
                Fl_Value_Input* fields[3] = {frames[i]->red, frames[i]->green, frames[i]->blue};
                for (int c = 0; c < 3; ++c)
                    if (!isMixed(fields[c]) && int(fields[c]->value()) != parts[c])
                    {
                        mixedLook(fields[c]);
                        mixedLook(frames[i]->swatch);
                    }
            }
        }
        else
        {
            const int indexes[2] = {face.getPrimaryColorIndex(), face.getAlternateColorIndex()};
            FaceAttributeGui::ColorFrame* frames[2] = {&gui->primary, &gui->secondary};
            for (int i = 0; i < 2; ++i)
            {
                if (!isMixed(frames[i]->index) && frames[i]->index->value() != (indexes[i] >> 7))
                {
                    mixedLook(frames[i]->index);
                    mixedLook(frames[i]->swatch);
                }
                if (!isMixed(frames[i]->intensity) && frames[i]->intensity->value() != (indexes[i] & 127))
                {
                    mixedLook(frames[i]->intensity);
                    mixedLook(frames[i]->swatch);
                }
            }
        }

        if (!isMixed(gui->textureIndex) && gui->textureIndex->value() != layerTexture(face, layer))
        {
            mixedLook(gui->textureIndex);
            gui->clearPreview(gui->texturePreview);
        }
        if (!isMixed(gui->detailIndex) && gui->detailIndex->value() != face.getDetailTextureIndex())
        {
            mixedLook(gui->detailIndex);
            gui->clearPreview(gui->detailPreview);
        }
        if (!isMixed(gui->mappingIndex) && gui->mappingIndex->value() != face.getTextureMappingIndex(layer))
        {
            mixedLook(gui->mappingIndex);
            gui->clearPreview(gui->mappingPreview);
        }
        if (!isMixed(gui->materialIndex) && gui->materialIndex->value() != face.getMaterialIndex())
        {
            mixedLook(gui->materialIndex);
            gui->clearPreview(gui->materialPreview);
        }
        compare(gui->textureEffect, face.getLayerTextureEffect(layer));
        compare(gui->textureData, face.getLayerTextureData(layer));
        compare(gui->shaderIndex, face.getShaderIndex());
    }

    showPanel(show);
}

// ------------------------------------------------------------ apply

namespace {

/// Records old and new values of one face into the command under construction:
/// the old value per face, the new value once per widget (every face holds the same
/// value after the apply, and the script line names each widget once).
class FaceValueRecorder
{
public:
    explicit FaceValueRecorder(AttributeCommand* command) : command(command) {}

    template <class T>
    void before(fltapi::Record* face, Fl_Widget* widget, const T& value)
    {
        if (command) command->addOldValue(face, WidgetValue(widget, value));
    }
    template <class T>
    void after(Fl_Widget* widget, const T& value)
    {
        // A few widgets at most: a look along them costs less than a tree per face.
        if (!command || std::find(recorded.begin(), recorded.end(), widget) != recorded.end()) return;
        recorded.push_back(widget);
        command->addNewValue(WidgetValue(widget, value));
    }

private:
    AttributeCommand* command;
    std::vector<Fl_Widget*> recorded;
};

/// 65535 - round(value x 65535), halves away from zero; the value clamped to 0..1.
unsigned int transparencyOf(double value)
{
    if (!(value >= 0)) value = 0;
    if (value > 1) value = 1;
    return 65535u - static_cast<unsigned int>(std::lround(value * 65535.0));
}



/// A face's colour as stored: the colour flags and the packed colours and colour
/// indexes. An index written again rewrites the packed colour from the palette, and a
/// face without colour may hold any packed bytes, so undo and redo put these back as
/// they were.
struct FaceColorState
{
    uint32_t flags = 0;
    uint32_t packedPrimary = 0, packedAlternate = 0, primaryIndex = 0, alternateIndex = 0;

    static constexpr uint32_t FLAGS = fltapi::FaceRecord::NO_COLOR | fltapi::FaceRecord::NO_ALTERNATE_COLOR |
                                      fltapi::FaceRecord::PACKED_COLOR;

    static FaceColorState of(const fltapi::FaceRecord& face)
    {
        FaceColorState state;
        state.flags = face.getField<uint32_t>(44) & FLAGS;
        state.packedPrimary = face.getField<uint32_t>(56);
        state.packedAlternate = face.getField<uint32_t>(60);
        state.primaryIndex = face.getField<uint32_t>(68);
        state.alternateIndex = face.getField<uint32_t>(72);
        return state;
    }
    void restore(fltapi::FaceRecord& face) const
    {
        face.setField<uint32_t>(44, (face.getField<uint32_t>(44) & ~FLAGS) | flags);
        face.setField<uint32_t>(56, packedPrimary);
        face.setField<uint32_t>(60, packedAlternate);
        face.setField<uint32_t>(68, primaryIndex);
        face.setField<uint32_t>(72, alternateIndex);
    }
};

/// What an attribute command keeps of the colours it changed: each face's colour
/// before and after the apply.
using FaceColors = std::map<osg::ref_ptr<fltapi::FaceRecord>, std::pair<FaceColorState, FaceColorState>>;

FaceColors* faceColorsOf(AttributeCommand* command, bool create)
{
    if (!command) return nullptr;
    if (!command->kindData && create) command->kindData = std::make_shared<FaceColors>();
    return static_cast<FaceColors*>(command->kindData.get());
}

bool colorChanged(const AttributeTool& tool, const FaceAttributeGui& gui)
{
    for (const FaceAttributeGui::ColorFrame* frame : {&gui.primary, &gui.secondary})
        for (Fl_Widget* widget : {static_cast<Fl_Widget*>(frame->index), static_cast<Fl_Widget*>(frame->intensity),
                                  static_cast<Fl_Widget*>(frame->red), static_cast<Fl_Widget*>(frame->green),
                                  static_cast<Fl_Widget*>(frame->blue), static_cast<Fl_Widget*>(frame->swatch)})
            if (tool.isChanged(widget)) return true;
    return false;
}

/// The colours of one face; what is written depends on the face's own packed-colour
/// flag, not on the panel.
void applyColors(AttributeTool& tool, FaceAttributeGui& gui, fltapi::FaceRecord& face, FaceValueRecorder& values)
{
    for (int which = 0; which < 2; ++which)
    {
        FaceAttributeGui::ColorFrame& frame = which == 0 ? gui.primary : gui.secondary;
        const bool swatch = tool.isChanged(frame.swatch);
        if (face.hasPackedColor())
        {
            if (!swatch && !tool.isChanged(frame.red) && !tool.isChanged(frame.green) && !tool.isChanged(frame.blue))
                continue;
            // A component left alone keeps the face's own: a mixed field shows 0, not a value.
            const fltapi::PackedColor old = which == 0 ? face.getPrimaryPackedColor() : face.getAlternatePackedColor();
            Fl_Value_Input* fields[3] = {frame.red, frame.green, frame.blue};
            const unsigned char own[3] = {old.r, old.g, old.b};
            bool write[3];
            unsigned char parts[3];
            for (int c = 0; c < 3; ++c)
            {
                write[c] = swatch || tool.isChanged(fields[c]);
                parts[c] = write[c] ? static_cast<unsigned char>(clampedInt(fields[c], 0, 255)) : own[c];
                if (write[c]) values.before(&face, fields[c], double(own[c]));
            }
            fltapi::PackedColor colour;
            colour.a = 255;
            colour.r = parts[0];
            colour.g = parts[1];
            colour.b = parts[2];
            which == 0 ? face.setPrimaryPackedColor(colour) : face.setAlternatePackedColor(colour);
            const fltapi::PackedColor now = which == 0 ? face.getPrimaryPackedColor() : face.getAlternatePackedColor();
            const unsigned char stored[3] = {now.r, now.g, now.b};
            for (int c = 0; c < 3; ++c)
                if (write[c]) values.after(fields[c], double(stored[c]));
            continue;
        }
        const bool indexChanged = tool.isChanged(frame.index);
        const bool intensityChanged = tool.isChanged(frame.intensity);
        if (!swatch && !indexChanged && !intensityChanged) continue;
        const int old = which == 0 ? face.getPrimaryColorIndex() : face.getAlternateColorIndex();
        const int entry = clampedInt(frame.index, -1, 1023);
        const int intensity = clampedInt(frame.intensity, 0, 127);
        int next = old;
        bool recordIndex = false, recordIntensity = false;
        if ((indexChanged && intensityChanged) || swatch)
        {
            next = entry == -1 ? -1 : entry * 128 + intensity;
            recordIndex = recordIntensity = true;
        }
        else if (indexChanged)
        {
            recordIndex = true;
            if (entry == -1)
            {
                next = -1;
                // No colour has intensity 127; the panel shows what the face holds.
                frame.intensity->value(127);
                tool.markChanged(frame.intensity);
                recordIntensity = old != -1;
            }
            else
                next = entry * 128 + (old & 127);
        }
        else
        {
            // Keeps the face's own palette entry; a face without colour stays without.
            next = old < 0 ? old : (old & ~127) + intensity;
            recordIntensity = true;
        }
        int oldEntry, oldIntensity, newEntry, newIntensity;
        splitColorIndex(old, oldEntry, oldIntensity);
        if (recordIndex) values.before(&face, frame.index, double(oldEntry));
        if (recordIntensity) values.before(&face, frame.intensity, double(oldIntensity));
        if (next != old || swatch || recordIndex)
            which == 0 ? face.setPrimaryColorIndex(static_cast<uint32_t>(next))
                       : face.setAlternateColorIndex(static_cast<uint32_t>(next));
        const int now = which == 0 ? face.getPrimaryColorIndex() : face.getAlternateColorIndex();
        splitColorIndex(now, newEntry, newIntensity);
        if (recordIndex) values.after(frame.index, double(newEntry));
        if (recordIntensity) values.after(frame.intensity, double(newIntensity));
    }
}

} // namespace

void AttributeTool::applyFaceAttributes(FaceSelection* faceSelection)
{
    auto* gui = dynamic_cast<FaceAttributeGui*>(panel);
    if (!gui || !faceSelection) return;
    FaceValueRecorder values(getCommand());
    const int layer = std::clamp(textureLayer, 0, 7);
    // A number outside what its field holds is refused, not clamped: nothing of it is written.
    {
        struct Range
        {
            Fl_Value_Input* field;
            double minimum, maximum;
        };
        const double textureMaximum = layer == 0 ? 32767 : 65535;
        const Range ranges[] = {
            {gui->irColorCode, 0, 65536}, {gui->irMaterialCode, 0, 65536}, {gui->featureId, 0, 32767},
            {gui->surfaceMaterialCode, 0, 32767}, {gui->replications, 0, 32767}, {gui->lineStyle, 0, 255},
            {gui->primary.index, -1, 1023}, {gui->primary.intensity, 0, 127}, {gui->primary.red, 0, 255},
            {gui->primary.green, 0, 255}, {gui->primary.blue, 0, 255}, {gui->secondary.index, -1, 1023},
            {gui->secondary.intensity, 0, 127}, {gui->secondary.red, 0, 255}, {gui->secondary.green, 0, 255},
            {gui->secondary.blue, 0, 255}, {gui->textureIndex, -1, textureMaximum},
            {gui->mappingIndex, -1, textureMaximum}, {gui->textureEffect, 0, 65535}, {gui->textureData, 0, 65535},
            {gui->detailIndex, -1, 32767}, {gui->materialIndex, -1, 32767}, {gui->shaderIndex, -1, 32767}};
        for (const Range& range : ranges)
        {
            const double whole = std::trunc(range.field->value());
            if (isChanged(range.field) && !(whole >= range.minimum && whole <= range.maximum))
            {
                refuse(attributes::invalidValueMessage(range.field));
                changedWidgets.erase(range.field);
            }
        }
        const double opacity = gui->transparency->value();
        if (isChanged(gui->transparency) && !(opacity >= 0.0 && opacity <= 1.0))
        {
            refuse(attributes::invalidValueMessage(gui->transparency));
            changedWidgets.erase(gui->transparency);
        }
    }
    // The widgets changed, looked up for every field of every face: a short list.
    const std::vector<Fl_Widget*> changedList(changedWidgets.begin(), changedWidgets.end());
    const auto changedHere = [&changedList](const Fl_Widget* widget) {
        return std::find(changedList.begin(), changedList.end(), widget) != changedList.end();
    };
    // Each face once, as the selection holds it.
    std::vector<fltapi::Record*> changedFaces;
    changedFaces.reserve(faceSelection->getRecords().size());
    if (AttributeCommand* command = getCommand()) command->reserveOldValues(faceSelection->getRecords().size());
    fltapi::FltFile* file = model ? model->getFltFile() : nullptr;
    const bool nameChanged = changedHere(gui->name);
    const bool colourChanged = colorChanged(*this, *gui);
    FaceColors* colors = colourChanged ? faceColorsOf(getCommand(), true) : nullptr;

    // The fields that are one integer of the face each, in table order.
    struct IntField
    {
        Fl_Value_Input* field;
        int minimum, maximum;
        int (*get)(const fltapi::FaceRecord&);
        void (*set)(fltapi::FaceRecord&, int);
    };
    const IntField general[] = {
        {gui->irColorCode, 0, 65536, [](const fltapi::FaceRecord& f) { return int(f.getIrColorCode()); },
         [](fltapi::FaceRecord& f, int v) { f.setIrColorCode(v); }},
        {gui->irMaterialCode, 0, 65536, [](const fltapi::FaceRecord& f) { return int(f.getIrMaterialCode()); },
         [](fltapi::FaceRecord& f, int v) { f.setIrMaterialCode(v); }},
        {gui->featureId, 0, 32767, [](const fltapi::FaceRecord& f) { return f.getFeatureId(); },
         [](fltapi::FaceRecord& f, int v) { f.setFeatureId(v); }},
        {gui->surfaceMaterialCode, 0, 32767, [](const fltapi::FaceRecord& f) { return f.getSurfaceMaterialCode(); },
         [](fltapi::FaceRecord& f, int v) { f.setSurfaceMaterialCode(v); }},
    };
    struct FlagField
    {
        Fl_Check_Button* check;
        bool (*get)(const fltapi::FaceRecord&);
        void (*set)(fltapi::FaceRecord&, bool);
    };
    const FlagField generalFlags[] = {
        {gui->terrain, [](const fltapi::FaceRecord& f) { return f.isTerrain(); },
         [](fltapi::FaceRecord& f, bool on) { f.setTerrain(on); }},
        {gui->footprint, [](const fltapi::FaceRecord& f) { return f.isFootprint(); },
         [](fltapi::FaceRecord& f, bool on) { f.setFootprint(on); }},
    };
    const FlagField drawingFlags[] = {
        {gui->textureWhite, [](const fltapi::FaceRecord& f) { return f.isTextureWhite(); },
         [](fltapi::FaceRecord& f, bool on) { f.setTextureWhite(on); }},
        {gui->hidden, [](const fltapi::FaceRecord& f) { return f.isHidden(); },
         [](fltapi::FaceRecord& f, bool on) { f.setHidden(on); }},
    };
    struct ChoiceField
    {
        Fl_Choice* choice;
        int (*get)(const fltapi::FaceRecord&);
        void (*set)(fltapi::FaceRecord&, int);
    };
    const ChoiceField choices[] = {
        {gui->drawMode, [](const fltapi::FaceRecord& f) { return f.getDrawType(); },
         [](fltapi::FaceRecord& f, int item) { f.setDrawType(item); }},
        {gui->lightMode, [](const fltapi::FaceRecord& f) { return f.getLightMode(); },
         [](fltapi::FaceRecord& f, int item) { f.setLightMode(item); }},
        {gui->billboard, [](const fltapi::FaceRecord& f) { return billboardItem(f.getBillboardMode()); },
         [](fltapi::FaceRecord& f, int item) { f.setBillboardMode(billboardTemplate(item)); }},
    };
    const IntField surface[] = {
        {gui->detailIndex, -1, 32767, [](const fltapi::FaceRecord& f) { return f.getDetailTextureIndex(); },
         [](fltapi::FaceRecord& f, int v) { f.setDetailTextureIndex(v); }},
        {gui->materialIndex, -1, 32767, [](const fltapi::FaceRecord& f) { return f.getMaterialIndex(); },
         [](fltapi::FaceRecord& f, int v) { f.setMaterialIndex(v); }},
        {gui->shaderIndex, -1, 32767, [](const fltapi::FaceRecord& f) { return f.getShaderIndex(); },
         [](fltapi::FaceRecord& f, int v) { f.setShaderIndex(v); }},
    };
    auto applyInt = [&](fltapi::FaceRecord& face, const IntField& f) {
        if (!changedHere(f.field)) return;
        values.before(&face, f.field, double(f.get(face)));
        f.set(face, clampedInt(f.field, f.minimum, f.maximum));
        values.after(f.field, double(f.get(face)));
    };
    auto applyFlag = [&](fltapi::FaceRecord& face, const FlagField& f) {
        if (!changedHere(f.check)) return;
        values.before(&face, f.check, f.get(face));
        f.set(face, f.check->value() != 0);
        values.after(f.check, f.get(face));
    };

    for (const auto& record : faceSelection->getRecords())
    {
        fltapi::FaceRecord& face = *record;
        if (face.isExternallyReferenced())
        {
            refuse("Can't apply attributes to externally referenced geometry.");
            continue;
        }
        // General and Drawing, in table order.
        if (nameChanged)
        {
            // A refused name leaves nothing to undo.
            const std::string old = face.getName();
            if (renameRecord(&face, gui->name->value()))
            {
                values.before(&face, gui->name, old);
                values.after(gui->name, face.getName());
            }
        }
        applyInt(face, general[0]);
        applyInt(face, general[1]);
        applyInt(face, general[2]);
        applyInt(face, general[3]);
        applyFlag(face, generalFlags[0]);
        applyFlag(face, generalFlags[1]);
        if (changedHere(gui->replications))
        {
            values.before(&face, gui->replications, double(replications(face)));
            const int count = clampedInt(gui->replications, 0, 32767);
            fltapi::ReplicateRecord* replicate = replicateOf(face);
            if (replicate && count <= 0)
                face.removeChild(replicate);
            else if (replicate)
                replicate->setReplicationCount(static_cast<uint16_t>(count));
            else if (count > 0 && file)
                if (auto* created = dynamic_cast<fltapi::ReplicateRecord*>(file->createRecord(60)))
                {
                    created->setReplicationCount(static_cast<uint16_t>(count));
                    face.addChild(created, true);
                }
            values.after(gui->replications, double(replications(face)));
        }
        for (const ChoiceField& c : choices)
        {
            if (!changedHere(c.choice) || c.choice->value() < 0) continue;
            values.before(&face, c.choice, c.get(face));
            c.set(face, c.choice->value());
            values.after(c.choice, c.get(face));
        }
        if (changedHere(gui->lineStyle))
        {
            values.before(&face, gui->lineStyle, double(face.getLineStyleIndex()));
            face.setLineStyleIndex(clampedInt(gui->lineStyle, 0, 255));
            values.after(gui->lineStyle, double(face.getLineStyleIndex()));
        }
        if (changedHere(gui->transparency))
        {
            values.before(&face, gui->transparency, opacity(face));
            face.setTransparency(transparencyOf(gui->transparency->value()));
            values.after(gui->transparency, opacity(face));
        }
        applyFlag(face, drawingFlags[0]);
        applyFlag(face, drawingFlags[1]);

        if (colors)
        {
            const FaceColorState before = FaceColorState::of(face);
            applyColors(*this, *gui, face, values);
            colors->emplace(&face, std::make_pair(before, FaceColorState::of(face)));
        }
        else if (colourChanged)
            applyColors(*this, *gui, face, values);

        // Textures of the current layer.
        const int before = layerTexture(face, layer);
        int after = -1;
        if (changedHere(gui->textureIndex))
        {
            if (layer != 0 && !faceLayers.count(&face))
            {
                fltapi::FaceRecord::TextureLayer description;
                description.layer = layer;
                face.getTextureLayer(layer, description);
                faceLayers[&face] = description;
            }
            values.before(&face, gui->textureIndex, double(before));
            face.setTextureIndex(layer, clampedInt(gui->textureIndex, -1, layer == 0 ? 32767 : 65535));
            after = layerTexture(face, layer);
            values.after(gui->textureIndex, double(after));
        }
        applyInt(face, surface[0]);
        const bool unusedLayer = layer > 0 && before == -1 && after == -1;
        if (changedHere(gui->mappingIndex))
        {
            if (unusedLayer)
            {
                if (getCommand())
                    refuse("Texture mapping index can't be set for non-used layer " + std::to_string(layer) + ".");
            }
            else
            {
                values.before(&face, gui->mappingIndex, double(face.getTextureMappingIndex(layer)));
                face.setTextureMappingIndex(layer, clampedInt(gui->mappingIndex, -1, layer == 0 ? 32767 : 65535));
                values.after(gui->mappingIndex, double(face.getTextureMappingIndex(layer)));
            }
        }
        struct LayerWord
        {
            Fl_Value_Input* field;
            const char* what;
            int (fltapi::FaceRecord::*get)(int) const;
            void (fltapi::FaceRecord::*set)(int, uint32_t);
        };
        const LayerWord words[2] = {
            {gui->textureEffect, "Multi-texture effect", &fltapi::FaceRecord::getLayerTextureEffect,
             &fltapi::FaceRecord::setLayerEffect},
            {gui->textureData, "Multi-texture data", &fltapi::FaceRecord::getLayerTextureData,
             &fltapi::FaceRecord::setLayerData},
        };
        for (const LayerWord& word : words)
        {
            if (!changedHere(word.field)) continue;
            if (layer == 0)
                refuse(std::string(word.what) + " can't be set for layer 0.");
            else if (unusedLayer)
            {
                if (getCommand())
                    refuse(std::string(word.what) + " can't be set for non-used layer " + std::to_string(layer) + ".");
            }
            else
            {
                values.before(&face, word.field, double((face.*word.get)(layer)));
                (face.*word.set)(layer, static_cast<uint32_t>(clampedInt(word.field, 0, 65535)));
                values.after(word.field, double((face.*word.get)(layer)));
            }
        }
        applyInt(face, surface[1]);
        applyInt(face, surface[2]);
        changedFaces.push_back(record);
    }
    // Hidden alone keeps the faces' display in place, drawn or not. The layer choice
    // only says which layer the texture fields mean: it writes nothing itself.
    const bool hiddenOnly =
        changedHere(gui->hidden) && std::all_of(changedList.begin(), changedList.end(), [gui](const Fl_Widget* w) {
            return w == gui->hidden || w == gui->layer;
        });
    if (sync && !changedFaces.empty())
    {
        if (hiddenOnly)
            sync->updateHiddenFaces(changedFaces, false);
        else
            sync->updateListedRecords(changedFaces, true, false, false);
    }
    markModified();
}

// ------------------------------------------------------------ what the command stores of faces

namespace {

/// Layer `layer` of `face` as it is now.
TextureLayer layerOf(const fltapi::FaceRecord& face, int layer)
{
    TextureLayer description;
    description.layer = layer;
    face.getTextureLayer(layer, description);
    return description;
}

/// Puts a stored layer description back. The mapping goes before the coordinates: a
/// mapping index recomputes them, and the stored ones are what the face had.
void restoreLayer(fltapi::FaceRecord& face, int layer, const TextureLayer& description)
{
    face.setLayerTextureIndex(layer, description.texture);
    face.setTextureMappingIndex(layer, description.mapping);
    face.setLayerUvs(layer, description.uvs);
    if (layer > 0)
    {
        if (static_cast<uint32_t>(description.effect) <= 0xFFFF)
            face.setLayerEffect(layer, static_cast<uint32_t>(description.effect));
        if (static_cast<uint32_t>(description.data) <= 0xFFFF)
            face.setLayerData(layer, static_cast<uint32_t>(description.data));
    }
}

FaceLayers currentLayers(const AttributeCommand& command)
{
    FaceLayers now;
    for (const auto& entry : command.faceLayers) now[entry.first] = layerOf(*entry.first, command.textureLayer);
    return now;
}

/// Restores the stored layers; the command keeps what they replaced (`replaced`) for the
/// step back.
void restoreLayers(AttributeCommand& command, FaceLayers replaced, AttributeCommandSteps::Records& redisplay)
{
    if (command.textureLayer <= 0) return;
    for (const auto& entry : command.faceLayers)
    {
        restoreLayer(*entry.first, command.textureLayer, entry.second);
        redisplay.insert(entry.first.get());
    }
    command.faceLayers.swap(replaced);
}

void undoFaceSteps(AttributeCommand& command, AttributeCommandSteps::Records& redisplay)
{
    restoreLayers(command, currentLayers(command), redisplay);
}

/// The colours each face had before the apply, after its old values were applied again.
void afterUndoFaceSteps(AttributeCommand& command, AttributeCommandSteps::Records& redisplay)
{
    if (FaceColors* colors = faceColorsOf(&command, false))
        for (const auto& entry : *colors)
        {
            entry.second.first.restore(*entry.first);
            redisplay.insert(entry.first.get());
        }
}

/// The layers as they are before redo applies again: what the next undo restores.
FaceLayers& layersBeforeRedo()
{
    static FaceLayers layers;
    return layers;
}

void beforeRedoFaceSteps(AttributeCommand& command) { layersBeforeRedo() = currentLayers(command); }

void redoFaceSteps(AttributeCommand& command, AttributeCommandSteps::Records& redisplay)
{
    FaceLayers before;
    before.swap(layersBeforeRedo());
    restoreLayers(command, std::move(before), redisplay);
    if (FaceColors* colors = faceColorsOf(&command, false))
        for (const auto& entry : *colors)
        {
            entry.second.second.restore(*entry.first);
            redisplay.insert(entry.first.get());
        }
}

void replaceFaceRecord(AttributeCommand& command, fltapi::Record* oldRecord, fltapi::Record* newRecord)
{
    auto* face = dynamic_cast<fltapi::FaceRecord*>(newRecord);
    if (!face || !oldRecord) return;
    if (FaceColors* colors = faceColorsOf(&command, false))
        for (auto it = colors->begin(); it != colors->end(); ++it)
            if (it->first.get() == oldRecord)
            {
                auto states = it->second;
                colors->erase(it);
                colors->emplace(face, states);
                break;
            }
    for (auto it = command.faceLayers.begin(); it != command.faceLayers.end(); ++it)
        if (it->first.get() == oldRecord)
        {
            TextureLayer description = it->second;
            command.faceLayers.erase(it);
            command.faceLayers.emplace(face, std::move(description));
            return;
        }
}

} // namespace

const AttributeCommandSteps* faceAttributeCommandSteps()
{
    static const AttributeCommandSteps steps = [] {
        AttributeCommandSteps s;
        s.undo = undoFaceSteps;
        s.afterUndo = afterUndoFaceSteps;
        s.beforeRedo = beforeRedoFaceSteps;
        s.redo = redoFaceSteps;
        s.replaceRecord = replaceFaceRecord;
        return s;
    }();
    return &steps;
}
