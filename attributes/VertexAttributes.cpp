// The vertex member of the attribute tool's fills and appliers, the layer choice of
// the vertex panel, and the steps of the attribute command that put back the vertex
// records an apply replaced (by a changed copy or a record of another kind) and the
// coordinates of texture layers above 0, which the faces hold.
#include <attributes/AttributeCommand.h>
#include <framework/base/FloatRange.h>
#include <attributes/AttributePanels.h>
#include <attributes/AttributeTool.h>
#include <attributes/StoredNumbers.h>
#include <attributes/VertexAttributeGui.h>

#include <selection/SelectionSet.h>
#include <selection/VertexSelection.h>

#include <display/Sync.h>

#include <framework/ModelBase.h>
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
#include <FL/Fl_Tabs.H>
#include <FL/Fl_Value_Input.H>
#include <FL/Fl_Double_Window.H>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <memory>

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

void normalLook(Fl_Widget* widget) { AttributeTool::setNormalLook(widget); }
void mixedLook(Fl_Widget* widget) { AttributeTool::setMixedLook(widget); }
bool isMixed(const Fl_Widget* widget) { return widget->color() == FL_DARK3; }

void setActive(Fl_Widget* widget, bool on)
{
    if (on)
        widget->activate();
    else
        widget->deactivate();
}

/// A whole number of a colour field, within `low`..`high` (never wrapped).
int colourField(const Fl_Value_Input* field, int low, int high)
{
    const double value = field->value();
    if (std::isnan(value)) return low;
    return static_cast<int>(std::clamp(std::trunc(value), double(low), double(high)));
}

} // namespace

// ---------------------------------------------------------------------------
// Fill

void AttributeTool::fillVertexAttributes(VertexSelection* vertices, const bool& show)
{
    VertexAttributeGui* gui = usePanel<VertexAttributeGui>();
    if (!gui || !vertices) return;
    gui->layer->value(textureLayer);
    gui->textureEnabled->activate();
    if (textureLayer != 0) gui->textureEnabled->deactivate();

    fltapi::FltFile* file = model ? model->getFltFile() : nullptr;
    fltapi::ColorPaletteRecord* palette = file ? file->getColorPalette() : nullptr;
    bool first = true;
    // What the first vertex showed, and which parts of the panel already disagree.
    std::string name;
    osg::Vec3d coordinates;
    bool packed = false, hardEdge = false, uv = false, normal = false, frozen = false;
    int32_t colorIndex = -1;
    uint32_t colour = 0;
    osg::Vec2f uvShown;
    osg::Vec3f normalShown;
    bool nameMixed = false, colourKindMixed = false;
    for (const SelectedVertex& selected : vertices->getVertices())
    {
        fltapi::VertexListRecord* list = selected.getRecord();
        fltapi::Record* vertex = selected.getVertexRecord();
        if (!list || !vertex || !list->getFltFile() || !fltapi::isVertexOpcode(vertex->getOpcode())) continue;
        const int opcode = vertex->getOpcode();
        const osg::Vec3d c = fltapi::getVertexCoordinates(vertex);
        const bool vPacked = fltapi::isVertexPackedColor(vertex);
        const int32_t vIndex = fltapi::getVertexColorIndex(vertex);
        const uint32_t vColour = fltapi::getVertexPackedColor(vertex).toWord();
        osg::Vec2f vUv;
        const bool vHasUv = layerUv(list, selected.getIndex(), vertex, textureLayer, vUv);
        const bool vHasNormal = hasNormal(opcode);
        const osg::Vec3f vNormal = normalOf(vertex);
        const bool vFrozen = isFrozen(vertex);
        Fl_Value_Input* const xyz[3] = {gui->x, gui->y, gui->z};
        Fl_Value_Input* const uvFields[2] = {gui->u, gui->v};
        Fl_Value_Input* const ijk[3] = {gui->i, gui->j, gui->k};
        Fl_Value_Input* const rgb[3] = {gui->red, gui->green, gui->blue};
        if (first)
        {
            first = false;
            name = selected.getName();
            gui->name->value(name.c_str());
            gui->name->color(FL_BACKGROUND_COLOR);
            gui->name->redraw();
            coordinates = c;
            for (int a = 0; a < 3; ++a)
            {
                setFixedValue(xyz[a], c[a], 6);
                normalLook(xyz[a]);
            }
            packed = vPacked;
            colorIndex = vIndex;
            colour = vColour;
            int r = vColour >> 24, g = (vColour >> 16) & 255, b = (vColour >> 8) & 255;
            if (!packed)
            {
                const fltapi::PackedColor p = palette ? palette->getIndexedColor(vIndex) : fltapi::PackedColor::fromWord(~0u);
                r = p.r, g = p.g, b = p.b;
                gui->colorIndex->value(vIndex >> 7);
                gui->intensity->value(vIndex & 127);
            }
            else
            {
                gui->colorIndex->value(-1);
                gui->intensity->value(127);
            }
            const int components[3] = {r, g, b};
            for (int a = 0; a < 3; ++a)
            {
                rgb[a]->value(components[a]);
                normalLook(rgb[a]);
                setActive(rgb[a], packed);
            }
            normalLook(gui->colorIndex);
            normalLook(gui->intensity);
            setActive(gui->colorIndex, !packed);
            setActive(gui->intensity, !packed);
            gui->showColor(r, g, b);

            hardEdge = fltapi::isVertexHardEdge(vertex);
            gui->hardEdge->value(hardEdge);
            normalLook(gui->hardEdge);

            uv = vHasUv;
            uvShown = vUv;
            gui->textureEnabled->value(uv);
            for (int a = 0; a < 2; ++a)
            {
                if (uv)
                    setFixedValue(uvFields[a], vUv[a], 6);
                else
                    uvFields[a]->value(0);
                setActive(uvFields[a], uv);
                normalLook(uvFields[a]);
            }
            normal = vHasNormal;
            normalShown = vNormal;
            frozen = vFrozen;
            gui->normalEnabled->value(normal);
            for (int a = 0; a < 3; ++a)
            {
                if (normal)
                    setFixedValue(ijk[a], vNormal[a], 6);
                else
                    ijk[a]->value(0);
                setActive(ijk[a], normal);
                normalLook(ijk[a]);
            }
            gui->frozenNormal->value(normal && frozen);
            setActive(gui->frozenNormal, normal);
            normalLook(gui->frozenNormal);
            normalLook(gui->textureEnabled);
            normalLook(gui->normalEnabled);
            continue;
        }

        if (!nameMixed && selected.getName() != name)
        {
            nameMixed = true;
            mixedLook(gui->name);
        }
        for (int a = 0; a < 3; ++a)
            if (c[a] != coordinates[a] && !isMixed(xyz[a])) mixedLook(xyz[a]);
        if (fltapi::isVertexHardEdge(vertex) != hardEdge) mixedLook(gui->hardEdge);

        if (!colourKindMixed && vPacked != packed)
        {
            colourKindMixed = true;
            for (Fl_Value_Input* field : {gui->colorIndex, gui->intensity, gui->red, gui->green, gui->blue})
            {
                mixedLook(field);
                field->deactivate();
            }
            gui->swatch->color(FL_DARK3);
            gui->swatch->redraw();
        }
        else if (!colourKindMixed && !packed)
        {
            if ((vIndex >> 7) != (colorIndex >> 7))
            {
                mixedLook(gui->colorIndex);
                for (Fl_Value_Input* field : rgb)
                {
                    mixedLook(field);
                    field->deactivate();
                }
                gui->swatch->color(FL_DARK3);
                gui->swatch->redraw();
            }
            if ((vIndex & 127) != (colorIndex & 127))
            {
                mixedLook(gui->intensity);
                gui->swatch->color(FL_DARK3);
                gui->swatch->redraw();
            }
        }
        else if (!colourKindMixed)
        {
            for (int a = 0; a < 3; ++a)
            {
                const int shift = 24 - 8 * a;
                if (((vColour >> shift) & 255) == ((colour >> shift) & 255)) continue;
                mixedLook(rgb[a]);
                rgb[a]->activate();
                gui->swatch->color(FL_DARK3);
                gui->swatch->redraw();
            }
        }

        // A part a vertex lacks shows 0: a field is mixed where the values shown differ.
        if (vHasUv != uv)
        {
            mixedLook(gui->textureEnabled);
            for (int a = 0; a < 2; ++a)
            {
                if (!isMixed(uvFields[a]) && (vHasUv ? vUv[a] : 0.0f) != (uv ? uvShown[a] : 0.0f))
                    mixedLook(uvFields[a]);
                uvFields[a]->deactivate();
            }
        }
        else if (uv)
            for (int a = 0; a < 2; ++a)
                if (vUv[a] != uvShown[a] && !isMixed(uvFields[a])) mixedLook(uvFields[a]);

        if (vHasNormal != normal)
        {
            mixedLook(gui->normalEnabled);
            for (int a = 0; a < 3; ++a)
            {
                if (!isMixed(ijk[a]) && (vHasNormal ? vNormal[a] : 0.0f) != (normal ? normalShown[a] : 0.0f))
                    mixedLook(ijk[a]);
                ijk[a]->deactivate();
            }
            gui->frozenNormal->value(0);
            gui->frozenNormal->deactivate();
        }
        else if (normal)
        {
            for (int a = 0; a < 3; ++a)
                if (vNormal[a] != normalShown[a] && !isMixed(ijk[a])) mixedLook(ijk[a]);
            if (vFrozen != frozen) mixedLook(gui->frozenNormal);
        }
    }
    showPanel(show);
}

// ---------------------------------------------------------------------------
// The layer choice

// u and v show the chosen layer's coordinate of the selected vertices (the last one
// with a face decides) and the texture check whether it has one. Fields already
// marked changed keep their values: a script sets the layer after it may have set them.
void AttributeTool::changeVertexTextureLayer()
{
    auto* gui = dynamic_cast<VertexAttributeGui*>(getPanel());
    const auto* vertices =
        selection ? dynamic_cast<const VertexSelection*>(selection->getSelectionForMode(VERTEX_MODE)) : nullptr;
    if (!gui || !vertices || vertices->getVertices().size() == 0) return;
    const int previous = textureLayer;
    textureLayer = std::clamp(gui->layer->value(), 0, 7);
    setActive(gui->textureEnabled, textureLayer == 0);
    gui->textureEnabled->redraw();
    // Fields edited before the layer was chosen keep their values: a script sets the
    // layer (running this) after it may have set them.
    Fl_Value_Input* const uvFields[2] = {gui->u, gui->v};
    // The vertices with a face, compared as the fill compares them: where they
    // disagree the field shows the mixed look, so that it reads as no value.
    bool any = false, has = false, hasMixed = false;
    osg::Vec2f uv;
    bool uvMixed[2] = {false, false};
    for (const SelectedVertex& selected : vertices->getVertices())
    {
        fltapi::VertexListRecord* list = selected.getRecord();
        fltapi::Record* vertex = selected.getVertexRecord();
        if (!faceOf(list) || !vertex) continue;
        osg::Vec2f vUv;
        const bool vHas = layerUv(list, selected.getIndex(), vertex, textureLayer, vUv);
        if (!any)
        {
            any = true;
            has = vHas;
            uv = vUv;
            continue;
        }
        if (vHas != has) hasMixed = true;
        // A vertex without a coordinate of the layer shows 0.
        for (int a = 0; a < 2; ++a)
            if ((vHas ? vUv[a] : 0.0f) != (has ? uv[a] : 0.0f)) uvMixed[a] = true;
    }
    if (!any) return;
    if (!isChanged(gui->textureEnabled))
    {
        gui->textureEnabled->value(has);
        normalLook(gui->textureEnabled);
        if (hasMixed) mixedLook(gui->textureEnabled);
    }
    for (int a = 0; a < 2; ++a)
    {
        setActive(uvFields[a], (has && !hasMixed) || isChanged(uvFields[a]) ||
                                   (isChanged(gui->textureEnabled) && gui->textureEnabled->value()));
        if (isChanged(uvFields[a])) continue;
        if (has)
            AttributeTool::setFixedValue(uvFields[a], uv[a], 6);
        else
            uvFields[a]->value(0);
        normalLook(uvFields[a]);
        if (uvMixed[a]) mixedLook(uvFields[a]);
    }
    for (Fl_Widget* field : {static_cast<Fl_Widget*>(gui->textureEnabled), static_cast<Fl_Widget*>(gui->u),
                             static_cast<Fl_Widget*>(gui->v)})
        if (textureLayer != previous || !isChanged(field)) noteShownValue(field);
}

// ---------------------------------------------------------------------------
// Apply

void AttributeTool::applyVertexAttributes(VertexSelection* vertices)
{
    auto* gui = dynamic_cast<VertexAttributeGui*>(getPanel());
    fltapi::FltFile* file = model ? model->getFltFile() : nullptr;
    if (!gui || !vertices || !file) return;
    // A colour number outside what its field holds is refused, not clamped.
    const std::pair<Fl_Value_Input*, std::pair<int, int>> ranges[] = {
        {gui->colorIndex, {-1, 1023}}, {gui->intensity, {0, 127}}, {gui->red, {0, 255}},
        {gui->green, {0, 255}},        {gui->blue, {0, 255}}};
    for (const auto& [field, range] : ranges)
    {
        const double whole = std::trunc(field->value());
        if (isChanged(field) && !(whole >= range.first && whole <= range.second))
        {
            refuse(attributes::invalidValueMessage(field));
            changedWidgets.erase(field);
        }
    }
    if (changedWidgets.empty()) return;

    // A check button left as the fill showed it keeps every vertex's own kind: a mixed
    // one would otherwise give all of them the part. A vertex gains or loses texture
    // coordinates only while layer 0 is shown.
    const bool setUvKind = textureLayer == 0 && isChanged(gui->textureEnabled);
    const bool setNormalKind = isChanged(gui->normalEnabled);
    const bool xyzChanged[3] = {isChanged(gui->x), isChanged(gui->y), isChanged(gui->z)};
    const bool uvChanged[2] = {isChanged(gui->u), isChanged(gui->v)};
    const bool ijkChanged[3] = {isChanged(gui->i), isChanged(gui->j), isChanged(gui->k)};
    const bool rgbChanged[3] = {isChanged(gui->red), isChanged(gui->green), isChanged(gui->blue)};
    const bool swatchChanged = isChanged(gui->swatch);
    bool indexChanged = isChanged(gui->colorIndex);
    const bool intensityChanged = isChanged(gui->intensity);
    const int newIndex = colourField(gui->colorIndex, -1, 1023);
    const int newIntensity = colourField(gui->intensity, 0, 127);
    const int newRgb[3] = {colourField(gui->red, 0, 255), colourField(gui->green, 0, 255),
                           colourField(gui->blue, 0, 255)};
    if (indexChanged && newIndex == -1) markChanged(gui->intensity);
    // Whether the apply writes fields of the vertex records (not only coordinates of
    // a layer above 0, which the face holds).
    const bool recordChanges = xyzChanged[0] || xyzChanged[1] || xyzChanged[2] || ijkChanged[0] || ijkChanged[1] ||
                               ijkChanged[2] || rgbChanged[0] || rgbChanged[1] || rgbChanged[2] || swatchChanged ||
                               indexChanged || intensityChanged || isChanged(gui->hardEdge) ||
                               isChanged(gui->frozenNormal) || (textureLayer == 0 && (uvChanged[0] || uvChanged[1]));
    // The records this apply put in place: it may write them.
    std::set<const fltapi::Record*> placed;

    // Redo selects these vertices again.
    if (AttributeCommand* recording = getCommand())
        recording->kindData = std::make_shared<VertexSelection::Vertices>(vertices->getVertices());

    Sync::RecordSet refresh;
    bool mappingWarned = false;
    // Faces whose coordinates of the layer come from a texture mapping: computed again
    // once every vertex is written.
    std::set<osg::ref_ptr<fltapi::FaceRecord>> mappedFaces;
    for (const SelectedVertex& selected : vertices->getVertices())
    {
        osg::ref_ptr<fltapi::VertexListRecord> list = selected.getRecord();
        osg::ref_ptr<fltapi::Record> vertex = selected.getVertexRecord();
        if (!list || !vertex || !list->getFltFile() || !fltapi::isVertexOpcode(vertex->getOpcode())) continue;
        if (list->isExternallyReferenced())
        {
            refuse("Can't apply attributes to externally referenced geometry.");
            continue;
        }
        const int position = selected.getIndex();

        // Kind.
        const int opcode = vertex->getOpcode();
        const bool wantUv = setUvKind ? gui->textureEnabled->value() != 0 : hasUv(opcode);
        const bool wantNormal = setNormalKind ? gui->normalEnabled->value() != 0 : hasNormal(opcode);
        const int kind = kindOf(wantUv, wantNormal);
        // The record itself is never written: it goes, a changed copy or a record of
        // the new kind takes its place, and undo puts it back exactly as it was.
        if (kind != opcode)
        {
            fltapi::Record* made = nullptr;
            switch (kind)
            {
            case 68: made = fltapi::convertToVertex(vertex.get(), list.get()); break;
            case 69: made = fltapi::convertToNormalVertex(vertex.get(), list.get()); break;
            case 70: made = fltapi::convertToNormalTextureVertex(vertex.get(), list.get()); break;
            default: made = fltapi::convertToTextureVertex(vertex.get(), list.get()); break;
            }
            osg::ref_ptr<fltapi::Record> held = made;
            if (!held) continue;
            VertexChange change;
            change.vertexList = list;
            change.oldVertex = vertex;
            change.newVertex = held;
            valuesOf(list.get(), position, vertex.get(), 0).storeIn(change);
            vertexChanges.push_back(change);
            vertex = held;
            placed.insert(vertex.get());
        }
        else if (recordChanges)
        {
            VertexChange change = replaceByCopy(list.get(), position, vertex.get());
            if (!change.newVertex) continue;
            vertexChanges.push_back(change);
            vertex = change.newVertex;
            placed.insert(vertex.get());
        }
        // A layer above 0 lives in the face: its coordinate is kept by a change of its own.
        if (textureLayer > 0 && (uvChanged[0] || uvChanged[1]))
            vertexChanges.push_back(layerChange(list.get(), position, vertex.get(), textureLayer));

        // Coordinates.
        osg::Vec3d c = fltapi::getVertexCoordinates(vertex.get());
        if (xyzChanged[0] || xyzChanged[1] || xyzChanged[2])
        {
            Fl_Value_Input* const xyz[3] = {gui->x, gui->y, gui->z};
            for (int a = 0; a < 3; ++a)
                if (xyzChanged[a]) c[a] = xyz[a]->value();
            fltapi::setVertexCoordinates(vertex.get(), c);
        }

        // Colour, by the vertex's own way of holding it.
        if (fltapi::isVertexPackedColor(vertex.get()))
        {
            if (swatchChanged || rgbChanged[0] || rgbChanged[1] || rgbChanged[2])
            {
                fltapi::PackedColor p = fltapi::getVertexPackedColor(vertex.get());
                unsigned char* parts[3] = {&p.r, &p.g, &p.b};
                for (int a = 0; a < 3; ++a)
                    if (swatchChanged || rgbChanged[a]) *parts[a] = static_cast<unsigned char>(newRgb[a]);
                p.a = 255;
                fltapi::setVertexPackedColor(vertex.get(), p);
            }
        }
        else if (indexChanged || intensityChanged)
        {
            const int32_t old = fltapi::getVertexColorIndex(vertex.get());
            int32_t index = old;
            if (indexChanged && intensityChanged)
                index = newIndex == -1 ? -1 : newIndex * 128 + newIntensity;
            else if (indexChanged)
                index = newIndex == -1 ? -1 : newIndex * 128 + (old & 127);
            else if (old != -1)
                index = (old >> 7) * 128 + newIntensity;
            if (index != old) fltapi::setVertexColorIndex(vertex.get(), static_cast<uint32_t>(index));
        }

        // Flags, normal and texture coordinate, by the record's kind.
        if (isChanged(gui->hardEdge)) fltapi::setVertexHardEdge(vertex.get(), gui->hardEdge->value() != 0);
        if (hasNormal(vertex->getOpcode()))
        {
            osg::Vec3f n = normalOf(vertex.get());
            Fl_Value_Input* const ijk[3] = {gui->i, gui->j, gui->k};
            bool any = false;
            for (int a = 0; a < 3; ++a)
                if (ijkChanged[a])
                {
                    n[a] = static_cast<float>(ijk[a]->value());
                    any = true;
                }
            if (any) setNormal(vertex.get(), n);
            if (isChanged(gui->frozenNormal)) setFrozen(vertex.get(), gui->frozenNormal->value() != 0);
        }
        if (uvChanged[0] || uvChanged[1])
        {
            osg::Vec2f uv;
            const bool had = layerUv(list.get(), position, vertex.get(), textureLayer, uv);
            if (textureLayer == 0 ? hasUv(vertex->getOpcode()) : faceOf(list.get()) != nullptr)
            {
                if (!had) uv = osg::Vec2f();
                if (uvChanged[0]) uv[0] = zelk::toFloat(gui->u->value());
                if (uvChanged[1]) uv[1] = zelk::toFloat(gui->v->value());
                if (textureLayer == 0)
                    setUv(vertex.get(), uv);
                else
                    setLayerUv(list.get(), position, textureLayer, uv);
            }
            fltapi::FaceRecord* face = faceOf(list.get());
            if (face && face->getTextureMappingIndex(textureLayer) != -1)
            {
                mappedFaces.insert(face);
                if (!mappingWarned && !isQuiet())
                {
                    mappingWarned = true;
                    refuse("Can't modify texture coordinates for geometry with texture mapping from palette. "
                           "Set texture mapping palette index to -1 first.");
                }
            }
        }
        if (fltapi::Record* parent = list->getParent()) refresh.insert(parent);
    }

    for (const osg::ref_ptr<fltapi::FaceRecord>& face : mappedFaces)
    {
        // The mapping rewrites the coordinates of every vertex of the face (and may give
        // a vertex without texture coordinates some): what it changes is kept for undo.
        fltapi::VertexListRecord* list = face->getVertexList();
        if (!list || !face->getFltFile()) continue;
        const int32_t count = list->getNumVertices();
        for (int32_t position = 0; position < count; ++position)
        {
            fltapi::Record* vertex = list->getVertex(position);
            if (!vertex) continue;
            if (textureLayer > 0)
                vertexChanges.push_back(layerChange(list, position, vertex, textureLayer));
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
        face->applyTextureMapping(static_cast<uint32_t>(textureLayer));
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

    if (sync && !refresh.empty()) sync->updateRecords(refresh, true, false, true);
    if (selection) selection->updatePivot();
    markModified();
}

// ---------------------------------------------------------------------------
// The command's vertex changes

namespace {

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


void undoVertexChanges(AttributeCommand& command, AttributeCommandSteps::Records& faces)
{
    // Newest first: a record's later change is taken back before the change that made it.
    std::vector<VertexChange>& vertexChanges = command.vertexChanges;
    for (auto change = vertexChanges.rbegin(); change != vertexChanges.rend(); ++change)
    {
        if (change->oldVertex == change->newVertex)
            swapLayerUv(*change, command.textureLayer);
        else
            replaceInList(change->vertexList.get(), change->newVertex.get(), change->oldVertex.get());
        if (change->vertexList && change->vertexList->getParent()) faces.insert(change->vertexList->getParent());
    }
}

void redoVertexChanges(AttributeCommand& command, AttributeCommandSteps::Records& faces)
{
    // The vertices applied to are selected again, as they were for the apply.
    ModelBase* model = command.getModel();
    SelectionSet* set = model ? model->getSelectionSet() : nullptr;
    if (const auto* applied = static_cast<const VertexSelection::Vertices*>(command.kindData.get()); set && applied)
        set->setSelection(std::make_unique<VertexSelection>(command.getSync(), *applied), false);

    for (VertexChange& change : command.vertexChanges)
    {
        if (change.oldVertex == change.newVertex)
            swapLayerUv(change, command.textureLayer);
        else
            replaceInList(change.vertexList.get(), change.oldVertex.get(), change.newVertex.get());
        if (change.vertexList && change.vertexList->getParent()) faces.insert(change.vertexList->getParent());
    }
}

void replaceVertexRecord(AttributeCommand& command, fltapi::Record* oldRecord, fltapi::Record* newRecord)
{
    if (!newRecord || newRecord == oldRecord) return;
    const int opcode = newRecord->getOpcode();
    if (opcode != fltapi::VertexListRecord::OPCODE && !fltapi::isVertexOpcode(opcode)) return;
    for (VertexChange& change : command.vertexChanges)
    {
        if (change.newVertex == oldRecord) change.newVertex = newRecord;
        if (change.oldVertex == oldRecord) change.oldVertex = newRecord;
        if (change.vertexList == oldRecord)
            change.vertexList = static_cast<fltapi::VertexListRecord*>(newRecord);
    }
}

/// The attributes that repeat the vertex changes of `command`, in the order of the
/// changes, each label once.
std::vector<std::pair<std::string, std::string>> vertexScriptAttributes(const AttributeCommand& command)
{
    const std::vector<VertexChange>& vertexChanges = command.vertexChanges;
    const int textureLayer = command.textureLayer;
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

void appendVertexScript(const AttributeCommand& command, zelk::ostringstream& line)
{
    for (const auto& attribute : vertexScriptAttributes(command))
        line << ", " << Util::quoteLuaString(attribute.first) << ", " << attribute.second;
}

} // namespace

const AttributeCommandSteps* vertexCommandSteps()
{
    static const AttributeCommandSteps steps = [] {
        AttributeCommandSteps made;
        made.undo = &undoVertexChanges;
        made.redo = &redoVertexChanges;
        made.replaceRecord = &replaceVertexRecord;
        made.appendScript = &appendVertexScript;
        return made;
    }();
    return &steps;
}
