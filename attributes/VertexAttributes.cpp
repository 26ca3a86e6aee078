// The attributes of vertices: their field table (rows read from and written into one
// vertex record), what the panel shows of the selected vertices (named by their
// place, their coordinates of layers above 0 held by the face, colours compared as
// a whole), the one apply that writes them (a vertex record is replaced by a changed
// copy or by a record of another kind, so that undo puts the very record back), the
// vertex panel's fill and its layer choice.
#include <attributes/AttributeFields.h>
#include <attributes/AttributeTool.h>
#include <attributes/VertexAttributeGui.h>

#include <selection/SelectionSet.h>
#include <selection/VertexSelection.h>

#include <display/DisplayHooks.h>
#include <display/DisplaySync.h>

#include <framework/ModelBase.h>
#include <framework/base/FloatRange.h>
#include <framework/base/Util.h>
#include <framework/base/ostringstream.h>

#include <fltapi/FltFile.h>
#include <fltapi/PaletteRecords.h>
#include <fltapi/PrimaryRecords.h>
#include <fltapi/VertexRecords.h>

#include <FL/Fl_Button.H>
#include <FL/Fl_Check_Button.H>
#include <FL/Fl_Choice.H>
#include <FL/Fl_Output.H>
#include <FL/Fl_Value_Input.H>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <memory>
#include <set>
#include <string>
#include <utility>
#include <vector>

namespace {

/// One vertex of a vertex list changed by an apply. When `oldVertex` and `newVertex`
/// are one record (a coordinate of a layer above 0, which the face holds), `uv` holds
/// the coordinate it had before; each undo and redo swaps it with the face's.
/// Otherwise `newVertex` took the place of `oldVertex` in `vertexList` (a changed copy
/// or a record of another kind), and the value fields hold what `oldVertex` had.
struct VertexChange
{
    osg::ref_ptr<fltapi::Record> oldVertex;
    osg::ref_ptr<fltapi::Record> newVertex;
    osg::ref_ptr<fltapi::VertexListRecord> vertexList;
    osg::Vec3d coordinates;
    osg::Vec3f normal;
    /// The coordinate of the apply's texture layer: the vertex's own for layer 0, else
    /// its entry in the face's coordinates of that layer.
    osg::Vec2f uv;
    bool hardEdge = false;
    bool frozenNormal = false;
    /// Palette index times 128 plus intensity.
    uint32_t colorIndex = 0;
    uint32_t packedColor = 0;
};

} // namespace

namespace {

bool hasUv(int opcode) { return opcode == 70 || opcode == 71; }
bool hasNormal(int opcode) { return opcode == 69 || opcode == 70; }

/// The kind of vertex record with or without a texture coordinate and a normal.
int kindOf(bool uv, bool normal) { return uv ? (normal ? 70 : 71) : (normal ? 69 : 68); }

osg::Vec3f normalOf(const fltapi::Record* vertex)
{
    if (const auto* n = dynamic_cast<const fltapi::NormalVertexRecord*>(vertex)) return n->getNormal();
    if (const auto* n = dynamic_cast<const fltapi::NormalTextureVertexRecord*>(vertex)) return n->getNormal();
    return osg::Vec3f();
}

void setNormal(fltapi::Record* vertex, const osg::Vec3f& normal)
{
    if (auto* n = dynamic_cast<fltapi::NormalVertexRecord*>(vertex)) n->setNormal(normal);
    if (auto* n = dynamic_cast<fltapi::NormalTextureVertexRecord*>(vertex)) n->setNormal(normal);
}

bool isFrozen(const fltapi::Record* vertex)
{
    return hasNormal(vertex->getOpcode()) &&
           (vertex->getField<uint16_t>(6) & fltapi::VERTEX_NORMAL_FROZEN) != 0;
}

void setFrozen(fltapi::Record* vertex, bool on)
{
    const uint16_t flags = vertex->getField<uint16_t>(6);
    vertex->setField<uint16_t>(6, static_cast<uint16_t>(on ? flags | fltapi::VERTEX_NORMAL_FROZEN
                                                           : flags & ~fltapi::VERTEX_NORMAL_FROZEN));
}

osg::Vec2f uvOf(const fltapi::Record* vertex)
{
    if (const auto* t = dynamic_cast<const fltapi::TextureVertexRecord*>(vertex)) return t->getUv();
    if (const auto* t = dynamic_cast<const fltapi::NormalTextureVertexRecord*>(vertex)) return t->getUv();
    return osg::Vec2f();
}

void setUv(fltapi::Record* vertex, const osg::Vec2f& uv)
{
    if (auto* t = dynamic_cast<fltapi::TextureVertexRecord*>(vertex)) t->setUv(uv);
    if (auto* t = dynamic_cast<fltapi::NormalTextureVertexRecord*>(vertex)) t->setUv(uv);
}

/// The face whose vertex list is `list`, or null (a light point's list).
fltapi::FaceRecord* faceOf(const fltapi::VertexListRecord* list)
{
    return list ? dynamic_cast<fltapi::FaceRecord*>(list->getParent()) : nullptr;
}

/// The texture coordinate of `vertex` (at `position` of `list`) on `layer`: its own for
/// layer 0, else its entry in the face's coordinates of the layer. False when it has none.
bool layerUv(const fltapi::VertexListRecord* list, int position, const fltapi::Record* vertex, int layer,
             osg::Vec2f& uv)
{
    if (layer == 0)
    {
        if (!vertex || !hasUv(vertex->getOpcode())) return false;
        uv = uvOf(vertex);
        return true;
    }
    const fltapi::FaceRecord* face = faceOf(list);
    if (!face || position < 0) return false;
    const std::vector<osg::Vec2f> uvs = face->getLayerUvs(layer);
    if (static_cast<size_t>(position) >= uvs.size()) return false;
    uv = uvs[static_cast<size_t>(position)];
    return true;
}

/// Writes the entry of `position` in the face's coordinates of `layer` (1 to 7); the
/// other vertices get (0, 0) when the layer had no coordinates.
void setLayerUv(fltapi::VertexListRecord* list, int position, int layer, const osg::Vec2f& uv)
{
    fltapi::FaceRecord* face = faceOf(list);
    if (!face || position < 0 || position >= list->getNumVertices()) return;
    std::vector<osg::Vec2f> uvs = face->getLayerUvs(layer);
    uvs.resize(static_cast<size_t>(list->getNumVertices()));
    uvs[static_cast<size_t>(position)] = uv;
    face->setLayerUvs(layer, uvs);
}

/// What a `VertexChange` keeps of a vertex, for one texture layer; a layer above 0
/// without coordinates has a NaN `uv`.
struct VertexValues
{
    osg::Vec3d coordinates;
    osg::Vec3f normal;
    osg::Vec2f uv;
    bool hardEdge = false;
    bool frozenNormal = false;
    uint32_t colorIndex = 0;
    uint32_t packedColor = 0;

    void storeIn(VertexChange& change) const
    {
        change.coordinates = coordinates;
        change.normal = normal;
        change.uv = uv;
        change.hardEdge = hardEdge;
        change.frozenNormal = frozenNormal;
        change.colorIndex = colorIndex;
        change.packedColor = packedColor;
    }
};

VertexValues valuesOf(const fltapi::VertexListRecord* list, int position, const fltapi::Record* vertex, int layer)
{
    VertexValues values;
    values.coordinates = fltapi::getVertexCoordinates(vertex);
    values.normal = normalOf(vertex);
    values.frozenNormal = isFrozen(vertex);
    if (!layerUv(list, position, vertex, layer, values.uv))
        values.uv = layer > 0 ? osg::Vec2f(NAN, NAN) : osg::Vec2f();
    values.hardEdge = fltapi::isVertexHardEdge(vertex);
    values.colorIndex = static_cast<uint32_t>(fltapi::getVertexColorIndex(vertex));
    values.packedColor = fltapi::getVertexPackedColor(vertex).toWord();
    return values;
}

/// A change that keeps the coordinate of `layer` (above 0) of the vertex at
/// `position`, which lives in the face: the record stays.
VertexChange layerChange(fltapi::VertexListRecord* list, int position, fltapi::Record* vertex, int layer)
{
    VertexChange change;
    change.vertexList = list;
    change.oldVertex = change.newVertex = vertex;
    valuesOf(list, position, vertex, layer).storeIn(change);
    return change;
}

/// Puts a copy of `vertex` (at `position` of `list`) in its place, for an apply to
/// change: undo puts the record itself back, exactly as it was. The change, with the
/// values `vertex` holds; null `newVertex` when no copy could be made.
VertexChange replaceByCopy(fltapi::VertexListRecord* list, int position, fltapi::Record* vertex)
{
    VertexChange change;
    change.vertexList = list;
    change.oldVertex = vertex;
    valuesOf(list, position, vertex, 0).storeIn(change);
    osg::ref_ptr<fltapi::Record> copy = vertex->clone(vertex->getFltFile());
    if (copy && list->setVertex(position, copy.get())) change.newVertex = copy;
    return change;
}

/// The rows of the vertex table, in its order.
enum Row
{
    ROW_NAME,
    ROW_X,
    ROW_Y,
    ROW_Z,
    ROW_U,
    ROW_V,
    ROW_TEXTURE,
    ROW_LAYER,
    ROW_I,
    ROW_J,
    ROW_K,
    ROW_NORMAL,
    ROW_HARD_EDGE,
    ROW_FROZEN,
    ROW_INDEX,
    ROW_INTENSITY,
    ROW_RED,
    ROW_GREEN,
    ROW_BLUE,
    ROW_COUNT
};

const char* const LAYER_ITEMS[] = {"Layer 0", "Layer 1", "Layer 2", "Layer 3",
                                   "Layer 4", "Layer 5", "Layer 6", "Layer 7"};

/// The colour a vertex shows: its packed colour, else that of its palette entry
/// (white without a palette).
fltapi::PackedColor shownColor(const fltapi::Record& vertex, const fltapi::ColorPaletteRecord* palette)
{
    if (fltapi::isVertexPackedColor(&vertex)) return fltapi::getVertexPackedColor(&vertex);
    return palette ? palette->getIndexedColor(fltapi::getVertexColorIndex(&vertex))
                   : fltapi::PackedColor::fromWord(~0u);
}

const fltapi::ColorPaletteRecord* paletteOf(const fltapi::Record& record)
{
    fltapi::FltFile* file = record.getFltFile();
    return file ? file->getColorPalette() : nullptr;
}

template <int Axis>
AttributeField coordinateField(const char* label)
{
    AttributeField field;
    field.label = label;
    field.type = AttributeField::NUMBER;
    field.decimals = 6;
    field.read = [](const fltapi::Record& record, int) {
        return ScriptValue::ofNumber(fltapi::getVertexCoordinates(&record)[Axis]);
    };
    field.write = [](AttributeWrite&, fltapi::Record& record, const ScriptValue& value, int) {
        osg::Vec3d c = fltapi::getVertexCoordinates(&record);
        c[Axis] = value.number;
        fltapi::setVertexCoordinates(&record, c);
        return true;
    };
    return field;
}

/// u or v of the record's own texture coordinate (layer 0): 0 for a record without
/// one, which keeps it so. The face holds those of the layers above 0: the apply writes them.
template <int Axis>
AttributeField uvField(const char* label)
{
    AttributeField field;
    field.label = label;
    field.type = AttributeField::NUMBER;
    field.decimals = 6;
    field.perLayer = true;
    field.read = [](const fltapi::Record& record, int) {
        return ScriptValue::ofNumber(hasUv(record.getOpcode()) ? uvOf(&record)[Axis] : 0.0f);
    };
    field.write = [](AttributeWrite&, fltapi::Record& record, const ScriptValue& value, int) {
        if (!hasUv(record.getOpcode())) return false;
        osg::Vec2f uv = uvOf(&record);
        uv[Axis] = zelk::toFloat(value.number);
        setUv(&record, uv);
        return true;
    };
    return field;
}

template <int Axis>
AttributeField normalField(const char* label)
{
    AttributeField field;
    field.label = label;
    field.type = AttributeField::NUMBER;
    field.decimals = 6;
    field.read = [](const fltapi::Record& record, int) {
        return ScriptValue::ofNumber(hasNormal(record.getOpcode()) ? normalOf(&record)[Axis] : 0.0f);
    };
    field.write = [](AttributeWrite&, fltapi::Record& record, const ScriptValue& value, int) {
        if (!hasNormal(record.getOpcode())) return false;
        osg::Vec3f n = normalOf(&record);
        n[Axis] = static_cast<float>(value.number);
        setNormal(&record, n);
        return true;
    };
    return field;
}

/// Whether the record carries a texture coordinate (`Uv`) or a normal. A record takes
/// another kind only by being replaced, which the apply does: the record written is of
/// the kind asked already.
template <bool Uv>
AttributeField partField(const char* label)
{
    AttributeField field;
    field.label = label;
    field.type = AttributeField::FLAG;
    field.perLayer = Uv;
    field.read = [](const fltapi::Record& record, int) {
        return ScriptValue::ofFlag(Uv ? hasUv(record.getOpcode()) : hasNormal(record.getOpcode()));
    };
    field.write = [](AttributeWrite&, fltapi::Record& record, const ScriptValue& value, int) {
        return (Uv ? hasUv(record.getOpcode()) : hasNormal(record.getOpcode())) == value.flag;
    };
    return field;
}

/// "Texture Coordinate Layer": the layer the texture coordinate rows mean. It names a
/// layer, writes nothing.
AttributeField layerField()
{
    AttributeField field;
    field.label = "Texture Coordinate Layer";
    field.type = AttributeField::CHOICE;
    field.items.assign(std::begin(LAYER_ITEMS), std::end(LAYER_ITEMS));
    field.perLayer = true;
    field.read = [](const fltapi::Record&, int layer) {
        return ScriptValue::ofText(LAYER_ITEMS[std::clamp(layer, 0, 7)]);
    };
    field.write = [](AttributeWrite&, fltapi::Record&, const ScriptValue&, int) { return false; };
    return field;
}

AttributeField hardEdgeField()
{
    AttributeField field;
    field.label = "Hard Edge";
    field.type = AttributeField::FLAG;
    field.read = [](const fltapi::Record& record, int) {
        return ScriptValue::ofFlag(fltapi::isVertexHardEdge(&record));
    };
    field.write = [](AttributeWrite&, fltapi::Record& record, const ScriptValue& value, int) {
        fltapi::setVertexHardEdge(&record, value.flag);
        return true;
    };
    return field;
}

AttributeField frozenField()
{
    AttributeField field;
    field.label = "Frozen Normal";
    field.type = AttributeField::FLAG;
    field.read = [](const fltapi::Record& record, int) { return ScriptValue::ofFlag(isFrozen(&record)); };
    field.write = [](AttributeWrite&, fltapi::Record& record, const ScriptValue& value, int) {
        if (!hasNormal(record.getOpcode())) return false;
        setFrozen(&record, value.flag);
        return true;
    };
    return field;
}

/// A whole number from `minimum` to `maximum` (refused outside, never clamped or wrapped).
AttributeField colourNumber(const char* label, double minimum, double maximum)
{
    AttributeField field;
    field.label = label;
    field.type = AttributeField::NUMBER;
    field.integer = true;
    field.minimum = minimum;
    field.maximum = maximum;
    return field;
}

/// "Color Index" (`Intensity` false) or "Color Intensity" of a vertex of a palette
/// colour (a packed one shows -1 and 127 and keeps its colour). Each keeps the other
/// part of the index; a vertex without colour (-1) keeps none for an intensity alone.
template <bool Intensity>
AttributeField colourIndexField()
{
    AttributeField field = colourNumber(Intensity ? "Color Intensity" : "Color Index", Intensity ? 0 : -1,
                                        Intensity ? 127 : 1023);
    field.read = [](const fltapi::Record& record, int) {
        const int32_t index = fltapi::getVertexColorIndex(&record);
        if (Intensity) return ScriptValue::ofNumber(fltapi::isVertexPackedColor(&record) ? 127 : index & 127);
        return ScriptValue::ofNumber(fltapi::isVertexPackedColor(&record) ? -1 : index >> 7);
    };
    field.write = [](AttributeWrite&, fltapi::Record& record, const ScriptValue& value, int) {
        if (fltapi::isVertexPackedColor(&record)) return false;
        const int32_t old = fltapi::getVertexColorIndex(&record);
        const auto given = static_cast<int32_t>(std::trunc(value.number));
        int32_t index = old;
        if (!Intensity)
            index = given == -1 ? -1 : given * 128 + (old & 127);
        else if (old != -1)
            index = (old >> 7) * 128 + given;
        if (index != old) fltapi::setVertexColorIndex(&record, static_cast<uint32_t>(index));
        return true;
    };
    return field;
}

/// One component of the colour a vertex shows; written into a packed colour only (a
/// vertex of a palette colour keeps its entry).
template <int Component>
AttributeField componentField(const char* label)
{
    AttributeField field = colourNumber(label, 0, 255);
    field.read = [](const fltapi::Record& record, int) {
        const fltapi::PackedColor colour = shownColor(record, paletteOf(record));
        const unsigned char parts[3] = {colour.r, colour.g, colour.b};
        return ScriptValue::ofNumber(parts[Component]);
    };
    field.write = [](AttributeWrite&, fltapi::Record& record, const ScriptValue& value, int) {
        if (!fltapi::isVertexPackedColor(&record)) return false;
        fltapi::PackedColor colour = fltapi::getVertexPackedColor(&record);
        unsigned char* parts[3] = {&colour.r, &colour.g, &colour.b};
        *parts[Component] = static_cast<unsigned char>(std::trunc(value.number));
        colour.a = 255;
        fltapi::setVertexPackedColor(&record, colour);
        return true;
    };
    return field;
}

AttributeField nameRow()
{
    AttributeField field;
    field.label = "Name";
    field.type = AttributeField::SHOWN;
    // A vertex is named by its place ("q1/V1"), which its record does not know.
    field.read = [](const fltapi::Record&, int) { return ScriptValue(); };
    return field;
}

/// A selected vertex the rows read: its place and its record.
struct Item
{
    fltapi::VertexListRecord* list;
    int position;
    fltapi::Record* vertex;
    const SelectedVertex* selected;
};

/// The vertices of `selection` that are records of a vertex list in a database.
std::vector<Item> itemsOf(const Selection* selection)
{
    std::vector<Item> items;
    const auto* vertices = dynamic_cast<const VertexSelection*>(selection);
    if (!vertices) return items;
    for (const SelectedVertex& selected : vertices->getVertices())
    {
        fltapi::VertexListRecord* list = selected.getRecord();
        fltapi::Record* vertex = selected.getVertexRecord();
        if (!list || !vertex || !list->getFltFile() || !fltapi::isVertexOpcode(vertex->getOpcode())) continue;
        items.push_back({list, selected.getIndex(), vertex, &selected});
    }
    return items;
}

/// The vertices the texture coordinate rows show: those with a face when any has one
/// (a light point's vertex has no layers), else all.
std::vector<const Item*> texturedItems(const std::vector<Item>& items)
{
    std::vector<const Item*> textured;
    for (const Item& item : items)
        if (faceOf(item.list)) textured.push_back(&item);
    if (textured.empty())
        for (const Item& item : items) textured.push_back(&item);
    return textured;
}

/// The texture coordinate rows of `item` on `layer`: whether it has one, u and v (0 without).
void textureValues(const Item& item, int layer, std::vector<ScriptValue>& values)
{
    osg::Vec2f uv;
    const bool has = layerUv(item.list, item.position, item.vertex, layer, uv);
    values[ROW_TEXTURE] = ScriptValue::ofFlag(has);
    values[ROW_U] = ScriptValue::ofNumber(has ? uv[0] : 0.0f);
    values[ROW_V] = ScriptValue::ofNumber(has ? uv[1] : 0.0f);
}

/// The rows of one vertex on `layer`, its palette colour that of `palette`.
std::vector<ScriptValue> itemValues(const Item& item, int layer, const fltapi::ColorPaletteRecord* palette)
{
    const std::vector<AttributeField>& fields = vertexAttributeFields().fields;
    std::vector<ScriptValue> values;
    values.reserve(fields.size());
    for (const AttributeField& field : fields) values.push_back(field.read(*item.vertex, layer));
    values[ROW_NAME] = ScriptValue::ofText(item.selected->getName());
    textureValues(item, layer, values);
    const fltapi::PackedColor colour = shownColor(*item.vertex, palette);
    values[ROW_RED] = ScriptValue::ofNumber(colour.r);
    values[ROW_GREEN] = ScriptValue::ofNumber(colour.g);
    values[ROW_BLUE] = ScriptValue::ofNumber(colour.b);
    return values;
}

const fltapi::ColorPaletteRecord* paletteOf(ModelBase* model)
{
    fltapi::FltFile* file = model ? model->getFltFile() : nullptr;
    return file ? file->getColorPalette() : nullptr;
}

/// Where the rows of the texture coordinate disagree over the vertices they show.
void compareTextures(const std::vector<Item>& items, int layer, std::vector<ScriptValue>& shown,
                     std::vector<bool>& mixed)
{
    const std::vector<const Item*> textured = texturedItems(items);
    textureValues(*textured.front(), layer, shown);
    std::vector<ScriptValue> values(ROW_COUNT);
    mixed[ROW_TEXTURE] = mixed[ROW_U] = mixed[ROW_V] = false;
    for (size_t i = 1; i < textured.size(); ++i)
    {
        textureValues(*textured[i], layer, values);
        for (Row row : {ROW_TEXTURE, ROW_U, ROW_V})
            if (!attributes::sameValue(values[row], shown[row])) mixed[row] = true;
    }
}

/// What the panel shows of the selected vertices on `layer`: per row the value they
/// agree on, NONE where they disagree. Colours are compared as a whole: vertices of
/// packed and of palette colours disagree on all five; of palette colours, on the
/// components where they disagree on the entry. A frozen normal shows off where
/// vertices with and without a normal are selected, unless vertices of the first's
/// kind disagree on it.
std::vector<ScriptValue> shownVertices(ModelBase* model, Selection* selection, int layer)
{
    const std::vector<Item> items = itemsOf(selection);
    if (items.empty()) return {};
    const fltapi::ColorPaletteRecord* palette = paletteOf(model);
    const Item& first = items.front();
    std::vector<ScriptValue> shown = itemValues(first, layer, palette);
    std::vector<bool> mixed(shown.size(), false);
    bool packedDiffer = false, normalDiffer = false, frozenMixed = false;
    const bool packed = fltapi::isVertexPackedColor(first.vertex);
    const bool normal = hasNormal(first.vertex->getOpcode());
    for (size_t i = 1; i < items.size(); ++i)
    {
        const std::vector<ScriptValue> values = itemValues(items[i], layer, palette);
        for (size_t row = 0; row < values.size(); ++row)
            if (!attributes::sameValue(values[row], shown[row])) mixed[row] = true;
        packedDiffer = packedDiffer || fltapi::isVertexPackedColor(items[i].vertex) != packed;
        const bool sameKind = hasNormal(items[i].vertex->getOpcode()) == normal;
        normalDiffer = normalDiffer || !sameKind;
        frozenMixed = frozenMixed || (sameKind && isFrozen(items[i].vertex) != isFrozen(first.vertex));
    }
    compareTextures(items, layer, shown, mixed);
    if (packedDiffer)
        for (Row row : {ROW_INDEX, ROW_INTENSITY, ROW_RED, ROW_GREEN, ROW_BLUE}) mixed[row] = true;
    else if (!packed)
        mixed[ROW_RED] = mixed[ROW_GREEN] = mixed[ROW_BLUE] = mixed[ROW_INDEX];
    mixed[ROW_FROZEN] = frozenMixed;
    if (normalDiffer && !frozenMixed) shown[ROW_FROZEN] = ScriptValue::ofFlag(false);
    for (size_t row = 0; row < shown.size(); ++row)
        if (mixed[row]) shown[row] = ScriptValue();
    return shown;
}

/// What the panel shows of the one vertex at `position` of `list` on `layer`.
std::vector<ScriptValue> shownVertex(ModelBase* model, fltapi::Record* list, int position, int layer)
{
    auto* vertices = dynamic_cast<fltapi::VertexListRecord*>(list);
    fltapi::Record* vertex = vertices && position >= 0 && position < vertices->getNumVertices()
                                 ? vertices->getVertex(position)
                                 : nullptr;
    if (!vertex || !vertices->getFltFile() || !fltapi::isVertexOpcode(vertex->getOpcode())) return {};
    const SelectedVertex selected(vertices, position);
    return itemValues({vertices, position, vertex, &selected}, layer, paletteOf(model));
}

// ---------------------------------------------------------------------------
// What an apply wrote, for its command

/// Swaps the coordinate of layer `layer` (above 0) that `change` keeps (same record
/// before and after) with the one the face holds for the vertex now.
void swapLayerUv(VertexChange& change, int layer)
{
    fltapi::Record* vertex = change.newVertex.get();
    fltapi::VertexListRecord* list = change.vertexList.get();
    fltapi::FaceRecord* face = faceOf(list);
    const int position = list && vertex ? list->indexOf(vertex) : -1;
    if (layer <= 0 || !face || position < 0) return;
    const VertexValues current = valuesOf(list, position, vertex, layer);
    if (!std::isnan(change.uv.x()))
        setLayerUv(list, position, layer, change.uv);
    else if (!std::isnan(current.uv.x()))
        face->setLayerUvs(layer, {}); // the layer had no coordinates before its first change
    change.uv = current.uv;
}

/// Puts `from`'s record of the list back as `to`.
void replaceInList(fltapi::VertexListRecord* list, fltapi::Record* from, fltapi::Record* to)
{
    if (!list || !from || !to) return;
    const int32_t at = list->indexOf(from);
    if (at >= 0) list->setVertex(at, to);
}


/// The attributes that repeat `vertexChanges` (of texture layer `textureLayer`), in
/// the order of the changes, each label once.
std::vector<std::pair<std::string, std::string>> vertexScriptAttributes(const std::vector<VertexChange>& vertexChanges,
                                                                        int textureLayer)
{
    std::vector<std::pair<std::string, std::string>> attributes;
    auto add = [&attributes](const std::string& label, const std::string& value) {
        // Every vertex got the same fields: a label is written once.
        for (const auto& written : attributes)
            if (written.first == label) return;
        attributes.emplace_back(label, value);
    };
    auto number = [](double value) {
        zelk::ostringstream out;
        out << value;
        return out.str();
    };
    auto flag = [](bool on) { return std::string(on ? "true" : "false"); };
    const std::string layerSuffix = textureLayer > 0 ? " (layer " + std::to_string(textureLayer) + ")" : "";

    for (const VertexChange& change : vertexChanges)
    {
        const fltapi::Record* oldVertex = change.oldVertex.get();
        const fltapi::Record* newVertex = change.newVertex.get();
        fltapi::VertexListRecord* list = change.vertexList.get();
        if (!oldVertex || !newVertex) continue;
        if (oldVertex == newVertex)
        {
            // A coordinate of a layer above 0, held by the face.
            osg::Vec2f uv;
            const char* const names[2] = {"Texture Coordinate u", "Texture Coordinate v"};
            if (textureLayer > 0 && layerUv(list, list ? list->indexOf(newVertex) : -1, newVertex, textureLayer, uv))
                for (int a = 0; a < 2; ++a)
                    if (!(uv[a] == change.uv[a])) add(names[a] + layerSuffix, number(uv[a]));
            continue;
        }
        // The record replaced is kept as it was: the values before are its own.
        const int oldKind = oldVertex->getOpcode(), newKind = newVertex->getOpcode();
        const bool kindChanged = oldKind != newKind;
        const VertexValues before = valuesOf(nullptr, -1, oldVertex, 0);

        if (kindChanged)
        {
            if (hasUv(oldKind) != hasUv(newKind)) add("Texture Coordinate Enabled", flag(hasUv(newKind)));
            if (hasNormal(oldKind) != hasNormal(newKind)) add("Normal Enabled", flag(hasNormal(newKind)));
        }
        const osg::Vec3d coordinates = fltapi::getVertexCoordinates(newVertex);
        const char* const axes[3] = {"x", "y", "z"};
        for (int a = 0; a < 3; ++a)
            if (coordinates[a] != before.coordinates[a])
                add(std::string("Coordinate ") + axes[a], number(coordinates[a]));
        if (fltapi::isVertexHardEdge(newVertex) != before.hardEdge)
            add("Hard Edge", flag(fltapi::isVertexHardEdge(newVertex)));

        if (fltapi::isVertexPackedColor(newVertex))
        {
            const uint32_t colour = fltapi::getVertexPackedColor(newVertex).toWord();
            const char* const names[3] = {"Color Red", "Color Green", "Color Blue"};
            for (int a = 0; a < 3; ++a)
            {
                const int shift = 24 - 8 * a;
                if (((colour >> shift) & 255) != ((before.packedColor >> shift) & 255))
                    add(names[a], number((colour >> shift) & 255));
            }
        }
        else
        {
            // Entry and intensity each only when it changed: a replay then keeps what
            // the apply kept of each vertex.
            const int32_t now = fltapi::getVertexColorIndex(newVertex);
            const int32_t old = static_cast<int32_t>(before.colorIndex);
            if (now != old)
            {
                if (now == -1)
                    add("Color Index", "-1");
                else
                {
                    if ((now >> 7) != (old >> 7)) add("Color Index", number(now >> 7));
                    if ((now & 127) != (old & 127)) add("Color Intensity", number(now & 127));
                }
            }
        }

        const char* const uvNames[2] = {"Texture Coordinate u", "Texture Coordinate v"};
        if (hasUv(newKind))
        {
            const osg::Vec2f uv = uvOf(newVertex);
            const bool all = kindChanged && !hasUv(oldKind);
            for (int a = 0; a < 2; ++a)
                if (all || uv[a] != before.uv[a]) add(uvNames[a], number(uv[a]));
        }

        if (hasNormal(newKind))
        {
            const osg::Vec3f normal = normalOf(newVertex);
            const bool all = kindChanged && !hasNormal(oldKind);
            const char* const names[3] = {"Normal i", "Normal j", "Normal k"};
            for (int a = 0; a < 3; ++a)
                if (all || normal[a] != before.normal[a]) add(names[a], number(normal[a]));
            const bool oldFrozen = all ? false : before.frozenNormal;
            if (isFrozen(newVertex) != oldFrozen) add("Frozen Normal", flag(isFrozen(newVertex)));
        }
    }
    // In the order of a single vertex's attributes, whichever vertex brought a label first.
    static const char* const order[] = {"Texture Coordinate Enabled", "Normal Enabled", "Coordinate x",
                                        "Coordinate y", "Coordinate z", "Hard Edge", "Color Red", "Color Green",
                                        "Color Blue", "Color Index", "Color Intensity", "Texture Coordinate u",
                                        "Texture Coordinate v", "Normal i", "Normal j", "Normal k", "Frozen Normal"};
    auto rank = [](const std::string& label) {
        for (size_t i = 0; i < sizeof order / sizeof order[0]; ++i)
            if (label.compare(0, std::strlen(order[i]), order[i]) == 0) return i;
        return sizeof order / sizeof order[0];
    };
    std::stable_sort(attributes.begin(), attributes.end(),
                     [&rank](const auto& a, const auto& b) { return rank(a.first) < rank(b.first); });
    return attributes;
}

/// The vertex records one apply replaced (by a changed copy or a record of another
/// kind) and the coordinates of a layer above 0 it wrote into faces. Undo puts the
/// records back exactly as they were; redo selects the vertices again and puts the
/// records the apply made back in their places.
class VertexChanges : public AttributeItemChanges
{
public:
    VertexChanges(ModelBase* model, Sync* sync, int layer, VertexSelection::Vertices vertices)
        : model(model), sync(sync), layer(layer), vertices(std::move(vertices))
    {
    }

    void undo(AttributeWrite&) override
    {
        Sync::RecordSet faces;
        // Newest first: a record's later change is taken back before the change that made it.
        for (auto change = changes.rbegin(); change != changes.rend(); ++change)
        {
            if (change->oldVertex == change->newVertex)
                swapLayerUv(*change, layer);
            else
                replaceInList(change->vertexList.get(), change->newVertex.get(), change->oldVertex.get());
            if (change->vertexList && change->vertexList->getParent()) faces.insert(change->vertexList->getParent());
        }
        redisplay(faces);
    }

    void redo(AttributeWrite&) override
    {
        SelectionSet* set = model ? model->getSelectionSet() : nullptr;
        if (set) set->update(true);
        displayHooks().rebuildHierarchyView(model);
        // The vertices applied to are selected again, as they were for the apply.
        if (set) set->setSelection(std::make_unique<VertexSelection>(sync, vertices), false);
        Sync::RecordSet faces;
        for (VertexChange& change : changes)
        {
            if (change.oldVertex == change.newVertex)
                swapLayerUv(change, layer);
            else
                replaceInList(change.vertexList.get(), change.oldVertex.get(), change.newVertex.get());
            if (change.vertexList && change.vertexList->getParent()) faces.insert(change.vertexList->getParent());
        }
        redisplay(faces);
    }

    void replaceRecord(fltapi::Record* oldRecord, fltapi::Record* newRecord) override
    {
        if (!newRecord || newRecord == oldRecord) return;
        const int opcode = newRecord->getOpcode();
        if (opcode != fltapi::VertexListRecord::OPCODE && !fltapi::isVertexOpcode(opcode)) return;
        // The vertices redo selects again, on the list made again.
        VertexSelection::replaceList(vertices, oldRecord, newRecord);
        for (VertexChange& change : changes)
        {
            if (change.newVertex == oldRecord) change.newVertex = newRecord;
            if (change.oldVertex == oldRecord) change.oldVertex = newRecord;
            if (change.vertexList == oldRecord) change.vertexList = static_cast<fltapi::VertexListRecord*>(newRecord);
        }
    }

    std::string scriptArguments() const override
    {
        zelk::ostringstream line;
        bool any = false;
        for (const auto& attribute : vertexScriptAttributes(changes, layer))
        {
            if (any) line << ", ";
            line << Util::quoteLuaString(attribute.first) << ", " << attribute.second;
            any = true;
        }
        return line.str();
    }

    std::vector<VertexChange> changes;

private:
    void redisplay(const Sync::RecordSet& faces)
    {
        if (faces.empty() || !sync || !model) return;
        sync->updateRecords(faces, true, false, true);
        model->setModified(true);
        if (SelectionSet* set = model->getSelectionSet())
        {
            set->update(false);
            set->updatePivot();
        }
    }

    ModelBase* model;
    Sync* sync;
    int layer;
    VertexSelection::Vertices vertices;
};

// ---------------------------------------------------------------------------
// Apply

/// The values of one apply, by row (null for a row not applied), and the texture
/// layer its texture coordinate rows mean.
struct VertexApply
{
    const ScriptValue* values[ROW_COUNT] = {};
    int layer = 0;
    bool given(Row row) const { return values[row] != nullptr; }
};

/// Puts the record that an apply writes in the place of `vertex` (at `position` of
/// `list`): a record of the kind asked, or a changed copy when the apply writes fields
/// of the record; the record itself when it writes none. Never the record itself
/// changed: undo puts it back exactly as it was. Null when no record could be made.
osg::ref_ptr<fltapi::Record> placeVertex(fltapi::VertexListRecord* list, int position, fltapi::Record* vertex,
                                         const VertexApply& apply, bool recordChanges,
                                         std::vector<VertexChange>& vertexChanges)
{
    // A check left as the fill showed it keeps every vertex's own kind: a mixed one
    // would otherwise give all of them the part. A vertex gains or loses texture
    // coordinates only while layer 0 is shown.
    const int opcode = vertex->getOpcode();
    const bool wantUv = apply.layer == 0 && apply.given(ROW_TEXTURE) ? apply.values[ROW_TEXTURE]->flag : hasUv(opcode);
    const bool wantNormal = apply.given(ROW_NORMAL) ? apply.values[ROW_NORMAL]->flag : hasNormal(opcode);
    const int kind = kindOf(wantUv, wantNormal);
    if (kind != opcode)
    {
        fltapi::Record* made = nullptr;
        switch (kind)
        {
        case 68: made = fltapi::convertToVertex(vertex, list); break;
        case 69: made = fltapi::convertToNormalVertex(vertex, list); break;
        case 70: made = fltapi::convertToNormalTextureVertex(vertex, list); break;
        default: made = fltapi::convertToTextureVertex(vertex, list); break;
        }
        osg::ref_ptr<fltapi::Record> held = made;
        if (!held) return nullptr;
        VertexChange change;
        change.vertexList = list;
        change.oldVertex = vertex;
        change.newVertex = held;
        valuesOf(list, position, vertex, 0).storeIn(change);
        vertexChanges.push_back(change);
        return held;
    }
    if (!recordChanges) return vertex;
    VertexChange change = replaceByCopy(list, position, vertex);
    if (!change.newVertex) return nullptr;
    vertexChanges.push_back(change);
    return change.newVertex;
}

/// Writes the texture coordinate rows of `apply` into the vertex at `position` of
/// `list` (its own for layer 0, the face's above). True when the face's coordinates of
/// the layer come from a texture mapping, which computes them again.
bool writeUv(AttributeWrite& write, fltapi::VertexListRecord* list, int position, fltapi::Record* vertex,
             const VertexApply& apply)
{
    const int layer = apply.layer;
    const std::vector<AttributeField>& fields = vertexAttributeFields().fields;
    if (layer == 0)
    {
        for (Row row : {ROW_U, ROW_V})
            if (apply.given(row)) fields[row].write(write, *vertex, *apply.values[row], 0);
    }
    else if (faceOf(list))
    {
        osg::Vec2f uv;
        if (!layerUv(list, position, vertex, layer, uv)) uv = osg::Vec2f();
        if (apply.given(ROW_U)) uv[0] = zelk::toFloat(apply.values[ROW_U]->number);
        if (apply.given(ROW_V)) uv[1] = zelk::toFloat(apply.values[ROW_V]->number);
        setLayerUv(list, position, layer, uv);
    }
    fltapi::FaceRecord* face = faceOf(list);
    return face && face->getTextureMappingIndex(layer) != -1;
}

/// The faces whose coordinates of `layer` come from a texture mapping compute them
/// again, once every vertex is written. The mapping rewrites the coordinates of every
/// vertex of a face (and may give a vertex without texture coordinates some): what it
/// changes is kept for undo.
void mapAgain(const std::set<osg::ref_ptr<fltapi::FaceRecord>>& mappedFaces, int layer,
              std::set<const fltapi::Record*>& placed, std::vector<VertexChange>& vertexChanges)
{
    for (const osg::ref_ptr<fltapi::FaceRecord>& face : mappedFaces)
    {
        fltapi::VertexListRecord* list = face->getVertexList();
        if (!list || !face->getFltFile()) continue;
        const int32_t count = list->getNumVertices();
        for (int32_t position = 0; position < count; ++position)
        {
            fltapi::Record* vertex = list->getVertex(position);
            if (!vertex) continue;
            if (layer > 0)
                vertexChanges.push_back(layerChange(list, position, vertex, layer));
            else if (!placed.count(vertex))
            {
                VertexChange change = replaceByCopy(list, position, vertex);
                if (!change.newVertex) continue;
                placed.insert(change.newVertex.get());
                vertexChanges.push_back(change);
            }
        }
        std::vector<osg::ref_ptr<fltapi::Record>> before;
        for (int32_t position = 0; position < count; ++position) before.emplace_back(list->getVertex(position));
        face->applyTextureMapping(static_cast<uint32_t>(layer));
        for (int32_t position = 0; position < count && position < list->getNumVertices(); ++position)
        {
            fltapi::Record* now = list->getVertex(position);
            const osg::ref_ptr<fltapi::Record>& was = before[static_cast<size_t>(position)];
            if (!was || now == was.get()) continue;
            VertexChange change;
            change.vertexList = list;
            change.oldVertex = was;
            change.newVertex = now;
            valuesOf(list, position, was.get(), 0).storeIn(change);
            vertexChanges.push_back(change);
        }
    }
}

/// Writes `apply` into every selected vertex it accepts; what it replaced goes to
/// `vertexChanges`.
void writeVertices(AttributeWrite& write, const VertexSelection& vertices, const VertexApply& apply,
                   std::vector<VertexChange>& vertexChanges)
{
    const std::vector<AttributeField>& fields = vertexAttributeFields().fields;
    const bool uvChanged = apply.given(ROW_U) || apply.given(ROW_V);
    // Whether the apply writes fields of the vertex records (not only coordinates of
    // a layer above 0, which the face holds).
    bool recordChanges = uvChanged && apply.layer == 0;
    for (Row row : {ROW_X, ROW_Y, ROW_Z, ROW_I, ROW_J, ROW_K, ROW_RED, ROW_GREEN, ROW_BLUE, ROW_INDEX, ROW_INTENSITY,
                    ROW_HARD_EDGE, ROW_FROZEN})
        recordChanges = recordChanges || apply.given(row);
    // The records this apply put in place: it may write them.
    std::set<const fltapi::Record*> placed;
    Sync::RecordSet refresh;
    bool mappingWarned = false;
    // Faces whose coordinates of the layer come from a texture mapping.
    std::set<osg::ref_ptr<fltapi::FaceRecord>> mappedFaces;
    for (const SelectedVertex& selected : vertices.getVertices())
    {
        osg::ref_ptr<fltapi::VertexListRecord> list = selected.getRecord();
        osg::ref_ptr<fltapi::Record> vertex = selected.getVertexRecord();
        if (!list || !vertex || !list->getFltFile() || !fltapi::isVertexOpcode(vertex->getOpcode())) continue;
        if (list->isExternallyReferenced())
        {
            write.refuse("Can't apply attributes to externally referenced geometry.");
            continue;
        }
        const int position = selected.getIndex();
        osg::ref_ptr<fltapi::Record> placedVertex =
            placeVertex(list.get(), position, vertex.get(), apply, recordChanges, vertexChanges);
        if (!placedVertex) continue;
        if (placedVertex != vertex) placed.insert(placedVertex.get());
        vertex = placedVertex;
        // A layer above 0 lives in the face: its coordinate is kept by a change of its own.
        if (apply.layer > 0 && uvChanged)
            vertexChanges.push_back(layerChange(list.get(), position, vertex.get(), apply.layer));
        // The fields the record holds, each by its row (colours by the vertex's own way
        // of holding them, a normal only where it has one).
        for (Row row : {ROW_X, ROW_Y, ROW_Z, ROW_RED, ROW_GREEN, ROW_BLUE, ROW_INDEX, ROW_INTENSITY, ROW_HARD_EDGE,
                        ROW_I, ROW_J, ROW_K, ROW_FROZEN})
            if (apply.given(row)) fields[row].write(write, *vertex, *apply.values[row], 0);
        if (uvChanged && writeUv(write, list.get(), position, vertex.get(), apply))
        {
            mappedFaces.insert(faceOf(list.get()));
            if (!mappingWarned && !write.quiet)
            {
                mappingWarned = true;
                write.refuse("Can't modify texture coordinates for geometry with texture mapping from palette. "
                             "Set texture mapping palette index to -1 first.");
            }
        }
        if (fltapi::Record* parent = list->getParent()) refresh.insert(parent);
    }
    mapAgain(mappedFaces, apply.layer, placed, vertexChanges);
    if (write.sync && !refresh.empty()) write.sync->updateRecords(refresh, true, false, true);
    if (write.selection) write.selection->updatePivot();
}

/// True when the database of `model` holds packed colours.
bool packedColorMode(ModelBase* model)
{
    fltapi::FltFile* file = model ? model->getFltFile() : nullptr;
    fltapi::HeaderRecord* header = file ? file->getHeader() : nullptr;
    return header && header->isPackedColorMode();
}

/// The one apply of vertex attributes: `changes` written into every selected vertex.
std::unique_ptr<AttributeItemChanges> applyVertices(AttributeWrite& write, Selection* selection,
                                                    const std::vector<FieldChange>& changes)
{
    const auto* vertices = dynamic_cast<const VertexSelection*>(selection);
    if (changes.empty() || !vertices || !write.model || !write.model->getFltFile()) return nullptr;
    const std::vector<AttributeField>& fields = vertexAttributeFields().fields;
    VertexApply apply;
    for (const FieldChange& change : changes)
    {
        const auto row = static_cast<size_t>(change.field - fields.data());
        if (row >= ROW_COUNT) continue;
        apply.values[row] = &change.value;
        if (change.field->perLayer) apply.layer = change.layer;
    }
    // The layer choice given with the texture coordinates names the layer they mean.
    if (apply.given(ROW_LAYER))
        for (int layer = 0; layer < 8; ++layer)
            if (apply.values[ROW_LAYER]->text == LAYER_ITEMS[layer]) apply.layer = layer;
    // With packed colours, an entry and an intensity stand for none: -1 and 127, as
    // the panel's colour fields show them.
    const ScriptValue noEntry = ScriptValue::ofNumber(-1), fullIntensity = ScriptValue::ofNumber(127);
    if (packedColorMode(write.model))
    {
        if (apply.given(ROW_INDEX)) apply.values[ROW_INDEX] = &noEntry;
        if (apply.given(ROW_INTENSITY)) apply.values[ROW_INTENSITY] = &fullIntensity;
    }
    auto made = std::make_unique<VertexChanges>(write.model, write.sync, apply.layer, vertices->getVertices());
    writeVertices(write, *vertices, apply, made->changes);
    if (made->changes.empty()) return nullptr;
    return made;
}

// ---------------------------------------------------------------------------
// The panel

void normalLook(Fl_Widget* widget) { attributes::setNormalLook(widget); }
void mixedLook(Fl_Widget* widget) { attributes::setMixedLook(widget); }
bool isMixed(const ScriptValue& shown) { return shown.type == ScriptValue::NONE; }

void setActive(Fl_Widget* widget, bool on)
{
    if (on)
        widget->activate();
    else
        widget->deactivate();
}

/// Shows the first vertex's `value` in `field` (with six digits after the point, or
/// plainly when `fixed` is false), mixed where the vertices disagree.
void showNumber(Fl_Value_Input* field, const ScriptValue& value, const ScriptValue& shown, bool fixed = true)
{
    if (fixed)
        attributes::setFixedValue(field, value.number, 6);
    else
        field->value(value.number);
    normalLook(field);
    if (isMixed(shown)) mixedLook(field);
}

void fillCoordinates(VertexAttributeGui& gui, const std::vector<ScriptValue>& first,
                     const std::vector<ScriptValue>& shown)
{
    gui.name->value(first[ROW_NAME].text.c_str());
    gui.name->color(FL_BACKGROUND_COLOR);
    gui.name->redraw();
    if (isMixed(shown[ROW_NAME])) mixedLook(gui.name);
    Fl_Value_Input* const xyz[3] = {gui.x, gui.y, gui.z};
    for (int a = 0; a < 3; ++a) showNumber(xyz[a], first[ROW_X + a], shown[ROW_X + a]);
    gui.hardEdge->value(first[ROW_HARD_EDGE].flag);
    normalLook(gui.hardEdge);
    if (isMixed(shown[ROW_HARD_EDGE])) mixedLook(gui.hardEdge);
}

/// The texture coordinate, and the normal with its frozen flag: a part the first vertex
/// lacks shows 0, inactive; where the vertices disagree on having it, its check is
/// mixed and its fields inactive.
void fillParts(VertexAttributeGui& gui, const std::vector<Item>& items, const std::vector<ScriptValue>& first,
               const std::vector<ScriptValue>& shown)
{
    const bool uv = first[ROW_TEXTURE].flag;
    gui.textureEnabled->value(uv);
    normalLook(gui.textureEnabled);
    for (auto [field, row] : {std::pair{gui.u, ROW_U}, std::pair{gui.v, ROW_V}})
    {
        showNumber(field, first[row], shown[row], uv);
        setActive(field, uv && !isMixed(shown[ROW_TEXTURE]));
    }
    if (isMixed(shown[ROW_TEXTURE])) mixedLook(gui.textureEnabled);

    const bool normal = first[ROW_NORMAL].flag;
    gui.normalEnabled->value(normal);
    normalLook(gui.normalEnabled);
    for (auto [field, row] : {std::pair{gui.i, ROW_I}, std::pair{gui.j, ROW_J}, std::pair{gui.k, ROW_K}})
    {
        showNumber(field, first[row], shown[row], normal);
        setActive(field, normal && !isMixed(shown[ROW_NORMAL]));
    }
    if (isMixed(shown[ROW_NORMAL])) mixedLook(gui.normalEnabled);
    gui.frozenNormal->value(normal && first[ROW_FROZEN].flag);
    setActive(gui.frozenNormal, normal);
    normalLook(gui.frozenNormal);
    // Vertex by vertex: one without the first's normal switches the flag off, one
    // with it and another flag mixes it, whichever comes last showing.
    const bool frozen = isFrozen(items.front().vertex);
    for (size_t i = 1; i < items.size(); ++i)
        if (hasNormal(items[i].vertex->getOpcode()) != normal)
        {
            gui.frozenNormal->value(0);
            gui.frozenNormal->deactivate();
        }
        else if (normal && isFrozen(items[i].vertex) != frozen)
            mixedLook(gui.frozenNormal);
}

/// The colour: a packed one in Red, Green and Blue, a palette one as Index and
/// Intensity with its colour; fields of the other way inactive. Vertices of both
/// ways mix and grey all five.
void fillColour(VertexAttributeGui& gui, const std::vector<Item>& items, const std::vector<ScriptValue>& first,
                const std::vector<ScriptValue>& shown)
{
    const bool packed = fltapi::isVertexPackedColor(items.front().vertex);
    bool bothWays = false;
    for (const Item& item : items) bothWays = bothWays || fltapi::isVertexPackedColor(item.vertex) != packed;
    Fl_Value_Input* const rgb[3] = {gui.red, gui.green, gui.blue};
    gui.colorIndex->value(first[ROW_INDEX].number);
    gui.intensity->value(first[ROW_INTENSITY].number);
    for (int a = 0; a < 3; ++a)
    {
        rgb[a]->value(first[ROW_RED + a].number);
        normalLook(rgb[a]);
        setActive(rgb[a], packed);
    }
    normalLook(gui.colorIndex);
    normalLook(gui.intensity);
    setActive(gui.colorIndex, !packed);
    setActive(gui.intensity, !packed);
    gui.showColor(static_cast<int>(first[ROW_RED].number), static_cast<int>(first[ROW_GREEN].number),
                  static_cast<int>(first[ROW_BLUE].number));
    bool anyMixed = false;
    for (Row row : {ROW_INDEX, ROW_INTENSITY, ROW_RED, ROW_GREEN, ROW_BLUE})
    {
        Fl_Value_Input* field = row == ROW_INDEX       ? gui.colorIndex
                                : row == ROW_INTENSITY ? gui.intensity
                                                       : rgb[row - ROW_RED];
        if (!isMixed(shown[row])) continue;
        anyMixed = true;
        mixedLook(field);
        // A component of a packed colour stays to be typed; one of a palette colour follows its entry.
        if (bothWays || (!packed && row >= ROW_RED))
            field->deactivate();
        else if (packed)
            field->activate();
    }
    if (anyMixed)
    {
        gui.swatch->color(FL_DARK3);
        gui.swatch->redraw();
    }
}

/// The vertex panel's fill: the selected vertices on the tool's texture layer.
void fillVertexPanel(AttributeTool& tool, AttributeGui& panel, Selection* selection)
{
    auto* gui = dynamic_cast<VertexAttributeGui*>(&panel);
    if (!gui || !dynamic_cast<VertexSelection*>(selection)) return;
    const int layer = tool.textureLayer;
    gui->layer->value(layer);
    setActive(gui->textureEnabled, layer == 0);
    const std::vector<Item> items = itemsOf(selection);
    if (items.empty()) return;
    const std::vector<ScriptValue> shown = shownVertices(tool.getModel(), selection, layer);
    const std::vector<ScriptValue> first = itemValues(items.front(), layer, paletteOf(tool.getModel()));
    fillCoordinates(*gui, first, shown);
    fillParts(*gui, items, first, shown);
    fillColour(*gui, items, first, shown);
}

} // namespace

// u and v show the chosen layer's coordinate of the selected vertices with a face, and
// the texture check whether they have one. Fields already marked changed keep their
// values: a script sets the layer after it may have set them.
void VertexAttributeGui::changeLayer()
{
    ModelBase* model = tool ? tool->getModel() : nullptr;
    SelectionSet* set = model ? model->getSelectionSet() : nullptr;
    const Selection* selection = set ? set->getSelectionForMode(VERTEX_MODE) : nullptr;
    const auto* vertices = dynamic_cast<const VertexSelection*>(selection);
    if (!vertices || vertices->getVertices().size() == 0) return;
    const int shownLayer = std::clamp(layer->value(), 0, 7);
    tool->textureLayer = shownLayer;
    setActive(textureEnabled, shownLayer == 0);
    textureEnabled->redraw();
    std::vector<Item> items = itemsOf(selection);
    items.erase(std::remove_if(items.begin(), items.end(), [](const Item& item) { return !faceOf(item.list); }),
                items.end());
    if (items.empty()) return;
    // Compared as the fill compares them: where they disagree the field shows the
    // mixed look, so that it reads as no value.
    std::vector<ScriptValue> shown(ROW_COUNT), first(ROW_COUNT);
    std::vector<bool> mixed(ROW_COUNT, false);
    compareTextures(items, shownLayer, shown, mixed);
    textureValues(items.front(), shownLayer, first);
    const bool has = first[ROW_TEXTURE].flag;
    if (!tool->isChanged(textureEnabled))
    {
        textureEnabled->value(has);
        normalLook(textureEnabled);
        if (mixed[ROW_TEXTURE]) mixedLook(textureEnabled);
    }
    for (auto [field, row] : {std::pair{u, ROW_U}, std::pair{v, ROW_V}})
    {
        setActive(field, (has && !mixed[ROW_TEXTURE]) || tool->isChanged(field) ||
                             (tool->isChanged(textureEnabled) && textureEnabled->value()));
        if (tool->isChanged(field)) continue;
        showNumber(field, first[row], mixed[row] ? ScriptValue() : first[row], has);
    }
}

const AttributeFieldTable& vertexAttributeFields()
{
    static const AttributeItemKind items = [] {
        AttributeItemKind made;
        made.shown = &shownVertices;
        made.apply = &applyVertices;
        made.fill = &fillVertexPanel;
        made.shownItem = &shownVertex;
        return made;
    }();
    static const AttributeFieldTable table = [] {
        AttributeFieldTable made;
        made.items = &items;
        // In the order of `Row`.
        made.fields = {nameRow(),
                       coordinateField<0>("Coordinate x"),
                       coordinateField<1>("Coordinate y"),
                       coordinateField<2>("Coordinate z"),
                       uvField<0>("Texture Coordinate u"),
                       uvField<1>("Texture Coordinate v"),
                       partField<true>("Texture Coordinate Enabled"),
                       layerField(),
                       normalField<0>("Normal i"),
                       normalField<1>("Normal j"),
                       normalField<2>("Normal k"),
                       partField<false>("Normal Enabled"),
                       hardEdgeField(),
                       frozenField(),
                       colourIndexField<false>(),
                       colourIndexField<true>(),
                       componentField<0>("Color Red"),
                       componentField<1>("Color Green"),
                       componentField<2>("Color Blue")};
        return made;
    }();
    return table;
}
