// The attributes of polygons (face records) as a field table, and what the polygon
// panel shows beyond its fields after a fill: the colour frames of packed or palette
// colours, the swatches and previews, and the choices of codes without an item.
#include <attributes/AttributeFields.h>
#include <attributes/AttributeTool.h>
#include <attributes/FaceAttributeGui.h>
#include <attributes/Replications.h>

#include <selection/FaceSelection.h>

#include <display/DisplaySync.h>

#include <fltapi/FltFile.h>
#include <fltapi/PaletteRecords.h>
#include <fltapi/PrimaryRecords.h>

#include <FL/Fl_Button.H>
#include <FL/Fl_Check_Button.H>
#include <FL/Fl_Choice.H>
#include <FL/Fl_Input.H>
#include <FL/Fl_Value_Input.H>

#include <osg/Referenced>

#include <cmath>
#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

namespace faceattributes {

using fltapi::FaceRecord;
using fltapi::Record;

const FaceRecord& faceOf(const Record& record) { return static_cast<const FaceRecord&>(record); }
FaceRecord& faceOf(Record& record) { return static_cast<FaceRecord&>(record); }

// Faces agree on a row when a key of theirs is equal: a fill or a script over a
// quarter of a million faces compares keys rather than reading values.

/// Faces agree when `Get` gives both the same.
template <auto Get>
bool sameGetter(const Record& a, const Record& b, int)
{
    return (faceOf(a).*Get)() == (faceOf(b).*Get)();
}

/// Faces agree when `Get` gives both the same on the layer.
template <auto Get>
bool sameOnLayer(const Record& a, const Record& b, int layer)
{
    return (faceOf(a).*Get)(layer) == (faceOf(b).*Get)(layer);
}

template <auto Get, auto Set>
AttributeField integerRow(const char* label, double minimum, double maximum)
{
    AttributeField field = attributes::integerField<FaceRecord, Get, Set>(label, minimum, maximum);
    field.agrees = &sameGetter<Get>;
    field.ownBytes = true;
    return field;
}

template <auto Get, auto Set>
AttributeField flagRow(const char* label)
{
    AttributeField field = attributes::flagField<FaceRecord, Get, Set>(label);
    field.agrees = &sameGetter<Get>;
    field.ownBytes = true;
    return field;
}

// ------------------------------------------------------------ drawing

const char* const DRAW_MODES[4] = {"Solid One Side", "Solid Both Sides", "Wireframe Closed", "Wireframe Unclosed"};
const char* const LIGHT_MODES[4] = {"Polygon Color (Flat)", "Vertex Color (Gouraud)", "Polygon Color Lit",
                                    "Vertex Color Lit"};
const char* const BILLBOARDS[4] = {"Fixed / No Alpha", "Fixed / Alpha", "Axis / Alpha", "Point / Alpha"};
const int BILLBOARD_TEMPLATES[4] = {0, 1, 2, 4};

int billboardItem(int templateValue)
{
    for (int i = 0; i < 4; ++i)
        if (BILLBOARD_TEMPLATES[i] == templateValue) return i;
    return 0;
}

/// The item of `text` among `items`; 0 for none (a script's value is one of them).
int itemOf(const char* const (&items)[4], const std::string& text)
{
    for (int i = 0; i < 4; ++i)
        if (text == items[i]) return i;
    return 0;
}

/// A choice of the drawing page. A code without an item reads as the first item: a
/// panel built anew shows that one.
template <int (FaceRecord::*Get)() const, void (FaceRecord::*Set)(int), const char* const (&Items)[4]>
AttributeField codeChoice(const char* label)
{
    AttributeField field;
    field.label = label;
    field.type = AttributeField::CHOICE;
    field.items.assign(std::begin(Items), std::end(Items));
    field.read = [](const Record& record, int) {
        const int code = (faceOf(record).*Get)();
        return ScriptValue::ofText(Items[code >= 0 && code < 4 ? code : 0]);
    };
    field.write = [](AttributeWrite&, Record& record, const ScriptValue& value, int) {
        (faceOf(record).*Set)(itemOf(Items, value.text));
        return true;
    };
    field.agrees = [](const Record& a, const Record& b, int) {
        const auto item = [](int code) { return code >= 0 && code < 4 ? code : 0; };
        return item((faceOf(a).*Get)()) == item((faceOf(b).*Get)());
    };
    field.ownBytes = true;
    return field;
}

AttributeField billboardField()
{
    AttributeField field;
    field.label = "Billboard/Alpha";
    field.type = AttributeField::CHOICE;
    field.items.assign(std::begin(BILLBOARDS), std::end(BILLBOARDS));
    field.read = [](const Record& record, int) {
        return ScriptValue::ofText(BILLBOARDS[billboardItem(faceOf(record).getBillboardMode())]);
    };
    field.write = [](AttributeWrite&, Record& record, const ScriptValue& value, int) {
        faceOf(record).setBillboardMode(BILLBOARD_TEMPLATES[itemOf(BILLBOARDS, value.text)]);
        return true;
    };
    field.agrees = [](const Record& a, const Record& b, int) {
        return billboardItem(faceOf(a).getBillboardMode()) == billboardItem(faceOf(b).getBillboardMode());
    };
    field.ownBytes = true;
    return field;
}

double opacityOf(const FaceRecord& face) { return 1.0 - face.getTransparency() / 65535.0; }

AttributeField transparencyField()
{
    AttributeField field;
    field.label = "Transparency";
    field.type = AttributeField::NUMBER;
    field.accepts = [](double value, int) { return value >= 0.0 && value <= 1.0; };
    field.read = [](const Record& record, int) { return ScriptValue::ofNumber(opacityOf(faceOf(record))); };
    field.write = [](AttributeWrite&, Record& record, const ScriptValue& value, int) {
        // Halves are rounded away from zero: 0.5 gives 65535 - 32768 = 32767.
        faceOf(record).setTransparency(65535u - static_cast<unsigned>(std::lround(value.number * 65535.0)));
        return true;
    };
    field.agrees = &sameGetter<&FaceRecord::getTransparency>;
    field.ownBytes = true;
    return field;
}

AttributeField replicationsField()
{
    AttributeField field = attributes::replicationsField();
    field.minimum = 0;
    field.agrees = [](const Record& a, const Record& b, int) {
        return attributes::replicationsOf(&faceOf(a)) == attributes::replicationsOf(&faceOf(b));
    };
    return field;
}

// ------------------------------------------------------------ colours

/// A face's colour as stored: the colour flags, the packed colours and the colour
/// indexes. An index written rewrites the packed colour from the palette, and a face
/// without colour may hold any packed bytes: an undo puts all of them back.
struct FaceColorState
{
    uint32_t flags = 0;
    uint32_t packedPrimary = 0, packedAlternate = 0, primaryIndex = 0, alternateIndex = 0;

    static constexpr uint32_t FLAGS = FaceRecord::NO_COLOR | FaceRecord::NO_ALTERNATE_COLOR | FaceRecord::PACKED_COLOR;

    static FaceColorState of(const FaceRecord& face)
    {
        FaceColorState state;
        state.flags = face.getField<uint32_t>(44) & FLAGS;
        state.packedPrimary = face.getField<uint32_t>(56);
        state.packedAlternate = face.getField<uint32_t>(60);
        state.primaryIndex = face.getField<uint32_t>(68);
        state.alternateIndex = face.getField<uint32_t>(72);
        return state;
    }
    void restore(FaceRecord& face) const
    {
        face.setField<uint32_t>(44, (face.getField<uint32_t>(44) & ~FLAGS) | flags);
        face.setField<uint32_t>(56, packedPrimary);
        face.setField<uint32_t>(60, packedAlternate);
        face.setField<uint32_t>(68, primaryIndex);
        face.setField<uint32_t>(72, alternateIndex);
    }
};

/// The colour state as a kept value: its bytes as text, so that faces of one colour
/// share one list of old values.
KeptValue keepColors(const Record& record, int)
{
    const FaceColorState state = FaceColorState::of(faceOf(record));
    KeptValue kept;
    kept.value = ScriptValue::ofText(std::string(reinterpret_cast<const char*>(&state), sizeof state));
    return kept;
}

void restoreColors(AttributeWrite&, Record& record, const KeptValue& kept, int)
{
    FaceColorState state;
    if (kept.value.text.size() != sizeof state) return;
    std::memcpy(&state, kept.value.text.data(), sizeof state);
    state.restore(faceOf(record));
}

int colorIndexOf(const FaceRecord& face, int frame)
{
    return frame == 0 ? face.getPrimaryColorIndex() : face.getAlternateColorIndex();
}

void setColorIndexOf(FaceRecord& face, int frame, int index)
{
    frame == 0 ? face.setPrimaryColorIndex(static_cast<uint32_t>(index))
               : face.setAlternateColorIndex(static_cast<uint32_t>(index));
}

fltapi::PackedColor packedColorOf(const FaceRecord& face, int frame)
{
    return frame == 0 ? face.getPrimaryPackedColor() : face.getAlternatePackedColor();
}

/// The colour a face shows: its packed colour, or the palette's colour of its index.
fltapi::PackedColor shownColorOf(const FaceRecord& face, int frame)
{
    if (face.hasPackedColor()) return packedColorOf(face, frame);
    fltapi::PackedColor colour;
    fltapi::FltFile* file = face.getFltFile();
    if (fltapi::ColorPaletteRecord* palette = file ? file->getColorPalette() : nullptr)
        colour = palette->getIndexedColor(colorIndexOf(face, frame));
    return colour;
}

/// The palette index each face had before the apply wrote its colour index (of the
/// last face written), for the intensity that an index of -1 takes along.
struct ColorIndexNote
{
    const Record* record[2] = {nullptr, nullptr};
    int old[2] = {-1, -1};
};

enum ColorPart
{
    INDEX,
    INTENSITY,
    RED,
    GREEN,
    BLUE
};

const char* const COLOR_LABELS[2][5] = {
    {"Primary Color Index", "Primary Color Intensity", "Primary Color Red", "Primary Color Green",
     "Primary Color Blue"},
    {"Seondary Color Index", "Seondary Color Intensity", "Seondary Color Red", "Seondary Color Green",
     "Seondary Color Blue"}};

template <int Frame, int Part>
ScriptValue readColor(const Record& record, int)
{
    const FaceRecord& face = faceOf(record);
    if (Part == INDEX || Part == INTENSITY)
    {
        // A packed face shows no index: -1 and 127. An arithmetic shift keeps -1 as -1.
        const int index = face.hasPackedColor() ? -1 : colorIndexOf(face, Frame);
        return ScriptValue::ofNumber(Part == INDEX ? index >> 7 : index & 127);
    }
    const fltapi::PackedColor colour = shownColorOf(face, Frame);
    return ScriptValue::ofNumber(Part == RED ? colour.r : Part == GREEN ? colour.g : colour.b);
}

/// What the colour of a face takes is up to the face's own packed-colour flag: the
/// index and intensity are written into faces of palette colours, the components into
/// faces of packed colours; the others keep theirs.
template <int Frame, int Part>
bool writeColor(AttributeWrite& write, Record& record, const ScriptValue& value, int)
{
    FaceRecord& face = faceOf(record);
    const int given = static_cast<int>(value.number);
    if (Part == RED || Part == GREEN || Part == BLUE)
    {
        if (!face.hasPackedColor()) return false;
        fltapi::PackedColor colour = packedColorOf(face, Frame);
        colour.a = 255;
        (Part == RED ? colour.r : Part == GREEN ? colour.g : colour.b) = static_cast<unsigned char>(given);
        Frame == 0 ? face.setPrimaryPackedColor(colour) : face.setAlternatePackedColor(colour);
        return true;
    }
    if (face.hasPackedColor()) return false;
    const int old = colorIndexOf(face, Frame);
    if (Part == INDEX)
    {
        ColorIndexNote& note = write.held<ColorIndexNote>();
        note.record[Frame] = &record;
        note.old[Frame] = old;
        // The face keeps its intensity; without colour it takes 127.
        setColorIndexOf(face, Frame, given == -1 ? -1 : given * 128 + (old & 127));
        return true;
    }
    // The face keeps its palette entry; a face without colour stays without.
    const int next = old < 0 ? old : (old & ~127) + given;
    if (next != old) setColorIndexOf(face, Frame, next);
    return true;
}

/// The intensity 127 that an index of -1 takes along: written with the index, noted
/// for the faces that had a colour.
template <int Frame>
bool writeImpliedIntensity(AttributeWrite& write, Record& record, const ScriptValue&, int)
{
    if (faceOf(record).hasPackedColor()) return false;
    const ColorIndexNote& note = write.held<ColorIndexNote>();
    return note.record[Frame] == &record && note.old[Frame] != -1;
}

int colorVariant(const Record& record) { return faceOf(record).hasPackedColor() ? 1 : 0; }

/// Faces of one palette index agree on every part of it.
template <int Frame, int Part>
bool sameColor(const Record& a, const Record& b, int)
{
    const FaceRecord& x = faceOf(a);
    const FaceRecord& y = faceOf(b);
    if (x.hasPackedColor() != y.hasPackedColor()) return false;
    if (!x.hasPackedColor() && colorIndexOf(x, Frame) == colorIndexOf(y, Frame)) return true;
    return attributes::sameValue(readColor<Frame, Part>(a, 0), readColor<Frame, Part>(b, 0));
}

template <int Frame, int Part>
AttributeField colorField()
{
    static const int MAXIMA[5] = {1023, 127, 255, 255, 255};
    AttributeField field;
    field.label = COLOR_LABELS[Frame][Part];
    field.type = AttributeField::NUMBER;
    field.integer = true;
    field.minimum = Part == INDEX ? -1 : 0;
    field.maximum = MAXIMA[Part];
    field.read = &readColor<Frame, Part>;
    field.write = &writeColor<Frame, Part>;
    field.keep = &keepColors;
    field.restore = &restoreColors;
    field.variant = &colorVariant;
    field.agrees = &sameColor<Frame, Part>;
    // The palette and format revision are the file's.
    field.ownBytes = true;
    return field;
}

template <int Frame>
const AttributeField& impliedIntensityField()
{
    static const AttributeField field = [] {
        AttributeField made = colorField<Frame, INTENSITY>();
        made.write = &writeImpliedIntensity<Frame>;
        return made;
    }();
    return field;
}

// ------------------------------------------------------------ textures

/// The texture of `layer`: the texture pattern index for layer 0.
int layerTexture(const FaceRecord& face, int layer)
{
    return layer == 0 ? face.getTextureIndex(0) : face.getLayerTextureIndex(layer);
}

/// The texture the last face written had on its layer before the apply.
struct TextureNote
{
    const Record* record = nullptr;
    int layer = 0;
    int old = -1;
};

/// A layer above 0 that the face has no texture on, nor had before the apply.
bool unusedLayer(AttributeWrite& write, const FaceRecord& face, int layer)
{
    if (layer == 0) return false;
    const int now = layerTexture(face, layer);
    const TextureNote& note = write.held<TextureNote>();
    const int before = note.record == &face && note.layer == layer ? note.old : now;
    return before == -1 && now == -1;
}

/// A layer description kept for an undo.
struct KeptLayer : osg::Referenced
{
    FaceRecord::TextureLayer description;
};

/// Puts a stored layer description back. The mapping goes before the coordinates: a
/// mapping index recomputes them, and the stored ones are what the face had.
void restoreLayer(FaceRecord& face, int layer, const FaceRecord::TextureLayer& description)
{
    face.setLayerTextureIndex(layer, description.texture);
    face.setTextureMappingIndex(layer, description.mapping);
    face.setLayerUvs(layer, description.uvs);
    if (static_cast<uint32_t>(description.effect) <= 0xFFFF)
        face.setLayerEffect(layer, static_cast<uint32_t>(description.effect));
    if (static_cast<uint32_t>(description.data) <= 0xFFFF)
        face.setLayerData(layer, static_cast<uint32_t>(description.data));
}

/// Texture indexes reach 32767 on layer 0 and 65535 on the others.
bool acceptsLayerIndex(double value, int layer)
{
    const double whole = std::trunc(value);
    return whole >= -1 && whole <= (layer == 0 ? 32767 : 65535);
}

AttributeField textureIndexField()
{
    AttributeField field;
    field.label = "Texture Index";
    field.type = AttributeField::NUMBER;
    field.perLayer = true;
    field.accepts = &acceptsLayerIndex;
    field.read = [](const Record& record, int layer) {
        return ScriptValue::ofNumber(layerTexture(faceOf(record), layer));
    };
    field.agrees = [](const Record& a, const Record& b, int layer) {
        return layerTexture(faceOf(a), layer) == layerTexture(faceOf(b), layer);
    };
    // On layer 0 only: the layers above are read from the face's children.
    field.ownBytes = true;
    field.write = [](AttributeWrite& write, Record& record, const ScriptValue& value, int layer) {
        FaceRecord& face = faceOf(record);
        TextureNote& note = write.held<TextureNote>();
        note = {&record, layer, layerTexture(face, layer)};
        face.setTextureIndex(layer, static_cast<int>(value.number));
        return true;
    };
    // A layer above 0 comes back whole: its coordinates, mapping, effect and data.
    field.keep = [](const Record& record, int layer) {
        const FaceRecord& face = faceOf(record);
        KeptValue kept;
        kept.value = ScriptValue::ofNumber(layerTexture(face, layer));
        if (layer > 0)
        {
            osg::ref_ptr<KeptLayer> whole = new KeptLayer;
            whole->description.layer = layer;
            face.getTextureLayer(layer, whole->description);
            kept.object = whole;
        }
        return kept;
    };
    field.restore = [](AttributeWrite&, Record& record, const KeptValue& kept, int layer) {
        FaceRecord& face = faceOf(record);
        if (const auto* whole = dynamic_cast<const KeptLayer*>(kept.object.get()))
            restoreLayer(face, layer, whole->description);
        face.setTextureIndex(layer, static_cast<int>(kept.value.number));
    };
    return field;
}

/// The "Layer:" choice: it says which layer the texture fields mean and writes nothing.
AttributeField layerField()
{
    AttributeField field;
    field.label = "Texture Layer";
    field.type = AttributeField::CHOICE;
    field.perLayer = true;
    for (int layer = 0; layer < 8; ++layer) field.items.push_back("Layer " + std::to_string(layer));
    field.read = [](const Record&, int layer) { return ScriptValue::ofText("Layer " + std::to_string(layer)); };
    field.write = [](AttributeWrite&, Record&, const ScriptValue&, int) { return false; };
    field.agrees = [](const Record&, const Record&, int) { return true; };
    field.ownBytes = true;
    return field;
}

AttributeField mappingIndexField()
{
    AttributeField field;
    field.label = "Texture Mapping Index";
    field.type = AttributeField::NUMBER;
    field.perLayer = true;
    field.accepts = &acceptsLayerIndex;
    field.read = [](const Record& record, int layer) {
        return ScriptValue::ofNumber(faceOf(record).getTextureMappingIndex(layer));
    };
    field.agrees = &sameOnLayer<&FaceRecord::getTextureMappingIndex>;
    field.ownBytes = true;
    field.write = [](AttributeWrite& write, Record& record, const ScriptValue& value, int layer) {
        FaceRecord& face = faceOf(record);
        if (unusedLayer(write, face, layer))
        {
            if (!write.replay)
                write.refuse("Texture mapping index can't be set for non-used layer " + std::to_string(layer) + ".");
            return false;
        }
        face.setTextureMappingIndex(layer, static_cast<int>(value.number));
        return true;
    };
    field.restore = [](AttributeWrite&, Record& record, const KeptValue& kept, int layer) {
        faceOf(record).setTextureMappingIndex(layer, static_cast<int>(kept.value.number));
    };
    return field;
}

/// "Multi-texture Effect" or "Multi-texture Data" of a layer above 0.
template <int (FaceRecord::*Get)(int) const, void (FaceRecord::*Set)(int, uint32_t)>
AttributeField layerWordField(const char* label)
{
    AttributeField field;
    field.label = label;
    field.type = AttributeField::NUMBER;
    field.perLayer = true;
    field.integer = true;
    field.minimum = 0;
    field.maximum = 65535;
    field.read = [](const Record& record, int layer) { return ScriptValue::ofNumber((faceOf(record).*Get)(layer)); };
    field.agrees = &sameOnLayer<Get>;
    field.ownBytes = true;
    field.write = [](AttributeWrite& write, Record& record, const ScriptValue& value, int layer) {
        FaceRecord& face = faceOf(record);
        const std::string what = Get == &FaceRecord::getLayerTextureEffect ? "Multi-texture effect"
                                                                           : "Multi-texture data";
        if (layer == 0)
        {
            write.refuse(what + " can't be set for layer 0.");
            return false;
        }
        if (unusedLayer(write, face, layer))
        {
            if (!write.replay) write.refuse(what + " can't be set for non-used layer " + std::to_string(layer) + ".");
            return false;
        }
        (face.*Set)(layer, static_cast<uint32_t>(value.number));
        return true;
    };
    field.restore = [](AttributeWrite&, Record& record, const KeptValue& kept, int layer) {
        (faceOf(record).*Set)(layer, static_cast<uint32_t>(kept.value.number));
    };
    return field;
}

// ------------------------------------------------------------ the table's steps

void noteRedisplay(AttributeWrite& write, const std::vector<FieldChange>& changes);

/// An index of -1 alone takes the intensity 127 along, right after it.
void addImpliedIntensities(AttributeWrite& write, std::vector<FieldChange>& changes)
{
    noteRedisplay(write, changes);
    for (int frame = 0; frame < 2; ++frame)
    {
        size_t index = changes.size();
        bool intensity = false;
        for (size_t i = 0; i < changes.size(); ++i)
        {
            if (std::strcmp(changes[i].field->label, COLOR_LABELS[frame][INDEX]) == 0) index = i;
            if (std::strcmp(changes[i].field->label, COLOR_LABELS[frame][INTENSITY]) == 0) intensity = true;
        }
        if (index == changes.size() || intensity || std::trunc(changes[index].value.number) != -1) continue;
        const AttributeField& implied = frame == 0 ? impliedIntensityField<0>() : impliedIntensityField<1>();
        changes.insert(changes.begin() + static_cast<long>(index) + 1,
                       FieldChange{&implied, ScriptValue::ofNumber(127), 0});
    }
}

/// How the faces written are shown again: Hidden alone keeps their display in place,
/// drawn or not. The layer choice writes nothing.
struct FaceRedisplay
{
    bool hidden = false;
    bool full = false;
};

/// Noted once for the apply; its undo and redo show the faces as it did.
void noteRedisplay(AttributeWrite& write, const std::vector<FieldChange>& changes)
{
    FaceRedisplay& how = write.held<FaceRedisplay>();
    for (const FieldChange& change : changes)
    {
        if (std::strcmp(change.field->label, "Hidden") == 0)
            how.hidden = true;
        else if (std::strcmp(change.field->label, "Texture Layer") != 0)
            how.full = true;
    }
}

void redisplayFaces(AttributeWrite& write, const std::vector<Record*>& records)
{
    if (!write.sync || records.empty()) return;
    const FaceRedisplay& how = write.held<FaceRedisplay>();
    if (how.full)
        write.sync->updateListedRecords(records, true, false, false);
    else if (how.hidden)
        write.sync->updateHiddenFaces(records, false);
}

void showFaceExtras(AttributeTool& tool, AttributeGui& panel, const std::vector<Record*>& records);
void keepShownItems(AttributeTool& tool, AttributeGui& panel);
bool swatchChanged(AttributeTool& tool, AttributeGui& panel, const AttributeField& field);

AttributeFieldTable makeTable()
{
    using F = FaceRecord;
    {
        AttributeFieldTable made;
        made.records = &attributes::recordsOf<FaceSelection>;
        made.refuseRecord = &attributes::refuseExternallyReferenced;
        made.expandChanges = &addImpliedIntensities;
        made.redisplay = &redisplayFaces;
        made.beforeFill = &keepShownItems;
        made.afterFill = &showFaceExtras;
        made.alsoChanged = &swatchChanged;
        made.undoReversed = true;
        made.recordsStoredValues = true;
        // A face carries no placement, and none of its fields moves its vertices.
        made.keepsPlacement = true;
        // In the order an apply writes them.
        made.fields = {
            attributes::nameField(),
            integerRow<&F::getIrColorCode, &F::setIrColorCode>("IR Color Code", 0, 65536),
            integerRow<&F::getIrMaterialCode, &F::setIrMaterialCode>("IR Material Code", 0, 65536),
            integerRow<&F::getFeatureId, &F::setFeatureId>("Feature ID", 0, 32767),
            integerRow<&F::getSurfaceMaterialCode, &F::setSurfaceMaterialCode>("Surface Material Code", 0, 32767),
            flagRow<&F::isTerrain, &F::setTerrain>("Terrain"),
            flagRow<&F::isFootprint, &F::setFootprint>("Footprint"),
            replicationsField(),
            codeChoice<&F::getDrawType, &F::setDrawType, DRAW_MODES>("Draw Mode"),
            codeChoice<&F::getLightMode, &F::setLightMode, LIGHT_MODES>("Light Mode"),
            billboardField(),
            integerRow<&F::getLineStyleIndex, &F::setLineStyleIndex>("Line Style", 0, 255),
            transparencyField(),
            flagRow<&F::isTextureWhite, &F::setTextureWhite>("Textured Polygon White"),
            flagRow<&F::isHidden, &F::setHidden>("Hidden"),
            colorField<0, INDEX>(),
            colorField<0, INTENSITY>(),
            colorField<0, RED>(),
            colorField<0, GREEN>(),
            colorField<0, BLUE>(),
            colorField<1, INDEX>(),
            colorField<1, INTENSITY>(),
            colorField<1, RED>(),
            colorField<1, GREEN>(),
            colorField<1, BLUE>(),
            textureIndexField(),
            layerField(),
            integerRow<&F::getDetailTextureIndex, &F::setDetailTextureIndex>("Detail Texture Index", -1, 32767),
            mappingIndexField(),
            layerWordField<&F::getLayerTextureEffect, &F::setLayerEffect>("Multi-texture Effect"),
            layerWordField<&F::getLayerTextureData, &F::setLayerData>("Multi-texture Data"),
            integerRow<&F::getMaterialIndex, &F::setMaterialIndex>("Material Index", -1, 32767),
            integerRow<&F::getShaderIndex, &F::setShaderIndex>("Shader Index", -1, 32767),
        };
        return made;
    }
}

} // namespace faceattributes

const AttributeFieldTable& faceAttributeFields()
{
    static const AttributeFieldTable table = faceattributes::makeTable();
    return table;
}

// ------------------------------------------------------------ the panel beyond its fields

namespace faceattributes {

const Fl_Color MIXED_MARK = 0xC0C0C000;

void normalLook(Fl_Widget* widget)
{
    widget->color(FL_BACKGROUND2_COLOR);
    widget->redraw();
}

void mixedLook(Fl_Widget* widget)
{
    if (auto* field = dynamic_cast<Fl_Value_Input*>(widget)) field->value(0);
    if (auto* choice = dynamic_cast<Fl_Choice*>(widget)) choice->value(0);
    widget->color(FL_DARK3);
    if (dynamic_cast<Fl_Choice*>(widget) == nullptr && dynamic_cast<Fl_Value_Input*>(widget) == nullptr)
        widget->selection_color(FL_DARK3);
    widget->redraw();
}

bool isMixed(const Fl_Widget* widget) { return widget->color() == FL_DARK3; }

void show(Fl_Value_Input* field, double value)
{
    field->value(value);
    normalLook(field);
}

void setColorFieldsActive(FaceAttributeGui::ColorFrame& frame, bool packed)
{
    for (Fl_Widget* field : {static_cast<Fl_Widget*>(frame.index), static_cast<Fl_Widget*>(frame.intensity)})
        packed ? field->deactivate() : field->activate();
    for (Fl_Widget* field : {frame.red, frame.green, frame.blue}) packed ? field->activate() : field->deactivate();
}

/// The colour frames as the first face shows them (with its palette's colour for a
/// face of palette colours), the swatches from them.
void showFirstColors(FaceAttributeGui& gui, const FaceRecord& first)
{
    const bool packed = first.hasPackedColor();
    FaceAttributeGui::ColorFrame* frames[2] = {&gui.primary, &gui.secondary};
    for (int i = 0; i < 2; ++i)
    {
        setColorFieldsActive(*frames[i], packed);
        if (!packed)
        {
            const int index = colorIndexOf(first, i);
            // An arithmetic shift keeps -1 as -1; the intensity of -1 shows as 127.
            show(frames[i]->index, index >> 7);
            show(frames[i]->intensity, index & 127);
        }
        const fltapi::PackedColor colour = shownColorOf(first, i);
        show(frames[i]->red, colour.r);
        show(frames[i]->green, colour.g);
        show(frames[i]->blue, colour.b);
        frames[i]->swatch->color(FL_BACKGROUND_COLOR);
        frames[i]->swatch->selection_color(FL_BACKGROUND_COLOR);
    }
    gui.updateColorSwatches(packed);
}

/// A field (and its frame's swatch) in the mixed look where a face differs from it.
void compareColor(FaceAttributeGui::ColorFrame& frame, Fl_Value_Input* field, int value)
{
    if (isMixed(field) || int(field->value()) == value) return;
    mixedLook(field);
    mixedLook(frame.swatch);
}

/// The colour frames over every face: faces of packed and of palette colours together
/// show nothing; faces of one kind compare what that kind edits.
void showColors(FaceAttributeGui& gui, const std::vector<Record*>& records)
{
    const FaceRecord& first = faceOf(*records.front());
    showFirstColors(gui, first);
    const bool packed = first.hasPackedColor();
    FaceAttributeGui::ColorFrame* frames[2] = {&gui.primary, &gui.secondary};
    for (size_t r = 1; r < records.size(); ++r)
    {
        const FaceRecord& face = faceOf(*records[r]);
        for (int i = 0; i < 2; ++i)
        {
            FaceAttributeGui::ColorFrame& frame = *frames[i];
            if (face.hasPackedColor() != packed)
            {
                for (Fl_Value_Input* field : {frame.index, frame.intensity, frame.red, frame.green, frame.blue})
                {
                    if (!isMixed(field)) mixedLook(field);
                    field->deactivate();
                }
                mixedLook(frame.swatch);
            }
            else if (packed)
            {
                const fltapi::PackedColor colour = packedColorOf(face, i);
                compareColor(frame, frame.red, colour.r);
                compareColor(frame, frame.green, colour.g);
                compareColor(frame, frame.blue, colour.b);
            }
            else
            {
                compareColor(frame, frame.index, colorIndexOf(face, i) >> 7);
                compareColor(frame, frame.intensity, colorIndexOf(face, i) & 127);
            }
        }
    }
}

/// The draw and light modes: a code without an item leaves the choice on the item it
/// showed before the fill; the faces are compared with the item shown.
void showCodeChoice(Fl_Choice* choice, int before, const std::vector<Record*>& records, int (FaceRecord::*get)() const)
{
    const int first = (faceOf(*records.front()).*get)();
    choice->value(first < 4 ? first : before);
    normalLook(choice);
    for (size_t r = 1; r < records.size(); ++r)
        if (!isMixed(choice) && choice->value() != (faceOf(*records[r]).*get)())
        {
            choice->value(0);
            choice->color(FL_DARK3);
            choice->redraw();
        }
}

/// The billboard: a template without an item shows the first item; the faces are
/// compared with the template of the item shown.
void showBillboard(Fl_Choice* choice, const std::vector<Record*>& records)
{
    choice->value(billboardItem(faceOf(*records.front()).getBillboardMode()));
    normalLook(choice);
    for (size_t r = 1; r < records.size(); ++r)
    {
        const int item = choice->value();
        const int shown = item >= 0 && item < 4 ? BILLBOARD_TEMPLATES[item] : 0;
        if (!isMixed(choice) && shown != faceOf(*records[r]).getBillboardMode())
        {
            choice->value(0);
            choice->color(FL_DARK3);
            choice->redraw();
        }
    }
}

void keepShownItems(AttributeTool&, AttributeGui& panel)
{
    if (auto* gui = dynamic_cast<FaceAttributeGui*>(&panel))
    {
        gui->drawModeBeforeFill = gui->drawMode->value();
        gui->lightModeBeforeFill = gui->lightMode->value();
    }
}

/// A swatch changed stands for every field of its colour frame.
bool swatchChanged(AttributeTool& tool, AttributeGui& panel, const AttributeField& field)
{
    auto* gui = dynamic_cast<FaceAttributeGui*>(&panel);
    if (!gui) return false;
    for (int i = 0; i < 2; ++i)
        if (tool.isChanged(i == 0 ? gui->primary.swatch : gui->secondary.swatch))
            for (const char* label : COLOR_LABELS[i])
                if (std::strcmp(field.label, label) == 0) return true;
    return false;
}

/// A preview goes where its field is mixed.
void clearMixedPreviews(FaceAttributeGui& gui)
{
    const std::pair<Fl_Value_Input*, Fl_Button*> pairs[4] = {{gui.textureIndex, gui.texturePreview},
                                                             {gui.detailIndex, gui.detailPreview},
                                                             {gui.mappingIndex, gui.mappingPreview},
                                                             {gui.materialIndex, gui.materialPreview}};
    for (const auto& [field, preview] : pairs)
        if (zelk::hasMixedLook(field)) gui.clearPreview(preview);
}

void showFaceExtras(AttributeTool& tool, AttributeGui& panel, const std::vector<Record*>& records)
{
    auto* gui = dynamic_cast<FaceAttributeGui*>(&panel);
    if (!gui || records.empty()) return;
    showCodeChoice(gui->drawMode, gui->drawModeBeforeFill, records, &FaceRecord::getDrawType);
    showCodeChoice(gui->lightMode, gui->lightModeBeforeFill, records, &FaceRecord::getLightMode);
    showBillboard(gui->billboard, records);
    showColors(*gui, records);
    // Effect and data belong to the layers above 0.
    for (Fl_Widget* field : {static_cast<Fl_Widget*>(gui->textureEffect), static_cast<Fl_Widget*>(gui->textureData)})
        tool.textureLayer != 0 ? field->activate() : field->deactivate();
    gui->updateTexturePreviews();
    gui->updateTextureMappingPreview();
    gui->updateMaterialPreview();
    clearMixedPreviews(*gui);
}

} // namespace faceattributes
