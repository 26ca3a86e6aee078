// What the UV editor shows: the shared state sets and shader programs that draw the
// selection's highlight geometry at its texture coordinates (2D) or marked in place
// (3D), the per-geometry data those shaders read, the texture square, the selection
// frame, and the visitors that measure or search texture coordinates.
#include <tools/ModifyUvTool.h>
#include <tools/ModifyUvViewport.h>

#include <viewport/ViewportHooks.h>

#include <selection/FaceSelection.h>
#include <selection/NodeSelections.h>
#include <selection/SelectionSet.h>

#include <display/FaceDisplayClasses.h>
#include <display/DisplaySync.h>

#include <framework/ModelBase.h>

#include <fltapi/PrimaryRecords.h>
#include <fltapi/SearchVisitors.h>
#include <fltapi/VertexRecords.h>

#include <osg/AlphaFunc>
#include <osg/BlendFunc>
#include <osg/Depth>
#include <osg/LineStipple>
#include <osg/Point>
#include <osg/PolygonMode>
#include <osg/Program>
#include <osg/TexEnv>
#include <osg/Texture2D>
#include <osgUtil/CullVisitor>
#include <osgUtil/SceneView>

#include <array>
#include <cfloat>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <map>
#include <sstream>
#include <vector>

// Named: the unity build joins this file with the other tools' files.
namespace modifyuvdisplay {

const float SHRINK = 0.2f;

struct Shared
{
    std::array<osg::ref_ptr<osg::StateSet>, 8> states;
    osg::ref_ptr<osg::Shader> fragment, fragmentSelected;
    osg::ref_ptr<osg::Shader> black, white, selected;
    osg::ref_ptr<osg::Program> programs[6];
    // Lines and points of external references' geometry.
    std::array<osg::ref_ptr<osg::StateSet>, 2> greyStates;
    osg::ref_ptr<osg::Shader> grey;
};

Shared& shared()
{
    static Shared s;
    return s;
}

const auto ON = osg::StateAttribute::ON | osg::StateAttribute::OVERRIDE;
const auto OFF = osg::StateAttribute::OFF | osg::StateAttribute::OVERRIDE;

/// The state of a drawable of the frame or the outline: fixed-function lines.
void plainLineState(osg::StateSet& state, int bin, unsigned short stipple)
{
    state.setRenderBinDetails(bin, "RenderBin");
    state.setMode(GL_LIGHTING, OFF);
    state.setMode(GL_BLEND, OFF);
    state.setMode(GL_ALPHA_TEST, OFF);
    state.setTextureMode(0, GL_TEXTURE_2D, OFF);
    state.setAttributeAndModes(new osg::PolygonMode(osg::PolygonMode::FRONT_AND_BACK, osg::PolygonMode::LINE), ON);
    if (stipple) state.setAttributeAndModes(new osg::LineStipple(1, stipple), ON);
    state.setAttributeAndModes(new osg::Program, ON);
}

osg::ref_ptr<osg::Geometry> lineGeometry(osg::Vec3Array* vertices, const osg::Vec4& colour, GLenum mode, int bin,
                                         unsigned short stipple)
{
    osg::ref_ptr<osg::Geometry> g = new osg::Geometry;
    g->setUseDisplayList(false);
    g->setVertexArray(vertices);
    osg::ref_ptr<osg::Vec4Array> colours = new osg::Vec4Array;
    colours->push_back(colour);
    g->setColorArray(colours.get(), osg::Array::BIND_OVERALL);
    if (vertices->size() > 0) g->addPrimitiveSet(new osg::DrawArrays(mode, 0, static_cast<GLsizei>(vertices->size())));
    plainLineState(*g->getOrCreateStateSet(), bin, stipple);
    return g;
}

/// The 2D vertex shader of the greyed geometry: the black one's, in grey.
std::string greyVertexShaderSource(bool shrink)
{
    std::string source;
    ModifyUvTool::createVertexShaderSource(source, true, false, shrink, true);
    const std::string black = "gl_FrontColor = vec4(0.0, 0.0, 0.0, 1.0);";
    const size_t at = source.find(black);
    if (at != std::string::npos) source.replace(at, black.size(), "gl_FrontColor = vec4(0.55, 0.55, 0.55, 1.0);");
    return source;
}

void createGreyStateSets(Shared& s)
{
    if (s.greyStates[0] && s.greyStates[1]) return;
    if (!s.fragment)
        s.fragment = new osg::Shader(osg::Shader::FRAGMENT, "#version 120\n void main(void) { gl_FragColor = gl_Color; }");
    if (!s.grey) s.grey = new osg::Shader(osg::Shader::VERTEX, greyVertexShaderSource(false));
    osg::ref_ptr<osg::Program> program = new osg::Program;
    program->addShader(s.grey.get());
    program->addShader(s.fragment.get());
    program->addBindAttribLocation("texcoordCenter", 7);
    for (int i = 0; i < 2; ++i)
    {
        const bool lines = i == 0;
        osg::ref_ptr<osg::StateSet> state = new osg::StateSet;
        state->setAttributeAndModes(new osg::Depth(osg::Depth::LESS, 0.0, 0.0, true), ON);
        state->setAttributeAndModes(
            new osg::PolygonMode(osg::PolygonMode::FRONT_AND_BACK,
                                 lines ? osg::PolygonMode::LINE : osg::PolygonMode::POINT),
            ON);
        state->setMode(GL_CULL_FACE, OFF);
        state->setMode(GL_DEPTH_TEST, OFF);
        if (!lines)
        {
            osg::ref_ptr<osg::Point> point = new osg::Point(6.0f);
            point->setDistanceAttenuation(osg::Vec3(1, 0, 0));
            state->setAttributeAndModes(point.get(), ON);
            state->setMode(GL_POINT_SMOOTH, OFF);
        }
        // Beneath the editable geometry's lines and points.
        state->setRenderBinDetails(lines ? 99 : 101, "RenderBin");
        state->setAttributeAndModes(program.get(), ON);
        s.greyStates[static_cast<size_t>(i)] = state;
    }
}

/// Whether a node of the highlight shows only faces of external references.
class OtherFilesOnlyVisitor : public osg::NodeVisitor
{
public:
    OtherFilesOnlyVisitor() : osg::NodeVisitor(TRAVERSE_ALL_CHILDREN) {}
    void apply(osg::Geode& geode) override
    {
        for (unsigned d = 0; d < geode.getNumDrawables(); ++d)
        {
            const osg::Geometry* geometry = geode.getDrawable(d)->asGeometry();
            const ZelkPolygonList* list = geometry ? ZelkPolygonList::of(geometry) : nullptr;
            if (!list) continue;
            for (const auto& polygon : list->polygons())
                if (const fltapi::FaceRecord* face = polygon->getFace())
                {
                    (face->isExternallyReferenced() ? external : local) = true;
                    break;
                }
        }
    }
    bool otherFilesOnly() const { return external && !local; }
    bool mixed() const { return external && local; }

private:
    bool external = false, local = false;
};

/// Adds `node` to the 2D groups, or, when it shows only external references' faces,
/// to the grey ones; a group showing both is split among its children (in 2D the
/// shaders place vertices by their coordinates, so the transforms above them do not
/// count).
void placeIn2D(osg::Node* node, osg::ref_ptr<osg::Group>* groups2D, size_t count2D,
               std::array<osg::ref_ptr<osg::Group>, 2>& grey)
{
    OtherFilesOnlyVisitor origin;
    node->accept(origin);
    osg::Group* group = node->asGroup();
    if (origin.mixed() && group && !node->asGeode())
    {
        for (unsigned i = 0; i < group->getNumChildren(); ++i) placeIn2D(group->getChild(i), groups2D, count2D, grey);
        return;
    }
    if (origin.otherFilesOnly())
    {
        for (auto& g : grey)
            if (g) g->addChild(node);
        return;
    }
    for (size_t i = 0; i < count2D; ++i)
        if (groups2D[i]) groups2D[i]->addChild(node);
}

/// The geometries below `node` in drawing order. In 2D the shaders place vertices
/// by their coordinates, so plain groups and transforms above them do not count;
/// false for anything the cull would treat otherwise (a switch, a level of detail,
/// a cull callback).
bool collect(const osg::Node& node, osg::NodeVisitor& nv, std::vector<const osg::Geometry*>& out)
{
    if (!nv.validNodeMask(node)) return true;
    if (node.getCullCallback()) return false;
    if (const osg::Geode* geode = node.asGeode())
    {
        for (unsigned d = 0; d < geode->getNumDrawables(); ++d)
        {
            const osg::Drawable* drawable = geode->getDrawable(d);
            if (!nv.validNodeMask(*drawable)) continue;
            const osg::Geometry* geometry = drawable->asGeometry();
            if (!geometry || geometry->getCullCallback()) return false;
            out.push_back(geometry);
        }
        return true;
    }
    const std::type_info& kind = typeid(node);
    if (kind != typeid(osg::Group) && kind != typeid(osg::MatrixTransform)) return false;
    const osg::Group* group = node.asGroup();
    for (unsigned c = 0; c < group->getNumChildren(); ++c)
        if (!collect(*group->getChild(c), nv, out)) return false;
    return true;
}

/// What the batching callbacks share: one geometry, drawn in a group's place.
class GroupBatchCallback : public osg::NodeCallback
{
public:
    /// The geode drawn in the group's place; the scene holds it (never drawn from
    /// there) so that the view's release of its GL objects reaches it.
    osg::Geode* getGeode() const { return geode.get(); }

protected:
    GroupBatchCallback()
    {
        batch = new osg::Geometry;
        batch->setUseDisplayList(false);
        batch->setUseVertexBufferObjects(true);
        batch->getOrCreateStateSet()->addUniform(new osg::Uniform("slimmedLayer", 0));
        geode = new osg::Geode;
        geode->addDrawable(batch.get());
    }

    /// A run of the sources (by their place in the order drawn) and the geometry
    /// drawing what was taken from them. The batch is cut into slices so that an edit
    /// of a few sources (a drag of some points) makes again and uploads the slice
    /// holding them, not the whole batch; a group's primitives all have one colour and
    /// are drawn without depth test, so how they are cut changes no pixel.
    struct Slice
    {
        size_t begin = 0, end = 0;
        osg::ref_ptr<osg::Geometry> geometry;
    };

    /// About this many vertices a slice.
    static constexpr size_t SLICE_VERTICES = 16384;

    /// Cuts the sources of `sizes` (vertices each, in the order drawn) into slices, the
    /// first drawn by the batch itself, and gives the geode their geometries.
    void cutSlices(const std::vector<size_t>& sizes)
    {
        slices.clear();
        Slice slice;
        size_t vertices = 0;
        for (size_t i = 0; i < sizes.size(); ++i)
        {
            vertices += sizes[i];
            if (vertices >= SLICE_VERTICES && i + 1 < sizes.size())
            {
                slice.end = i + 1;
                slices.push_back(slice);
                slice.begin = i + 1;
                vertices = 0;
            }
        }
        slice.end = sizes.size();
        slices.push_back(slice);
        for (size_t i = 0; i < slices.size(); ++i)
        {
            if (i == 0)
                slices[i].geometry = batch;
            else if (i - 1 < spare.size())
                slices[i].geometry = spare[i - 1];
            else
            {
                osg::ref_ptr<osg::Geometry> more = new osg::Geometry;
                more->setUseDisplayList(false);
                more->setUseVertexBufferObjects(true);
                more->setStateSet(batch->getStateSet());
                spare.push_back(more);
                slices[i].geometry = more;
            }
        }
        geode->removeDrawables(0, geode->getNumDrawables());
        for (const Slice& each : slices) geode->addDrawable(each.geometry.get());
    }

    /// Keeps, in the order of `sources`, the block of each source that `reuse` allows
    /// and that was taken from the same source, and takes the others again
    /// (`take(geometry, source, block)`), marking them in `retaken` and setting
    /// `changed`. False, with everything dropped, when one cannot be taken: the group
    /// then draws itself.
    template <class Source, class Block, class Take>
    bool keepBlocks(const std::vector<std::pair<const osg::Geometry*, Source>>& sources, bool reuse,
                    std::map<const osg::Geometry*, Block>& blocks, std::vector<const osg::Geometry*>& order,
                    std::vector<char>& retaken, bool& changed, Take take)
    {
        retaken.assign(sources.size(), 0);
        std::map<const osg::Geometry*, Block> kept;
        for (size_t i = 0; i < sources.size(); ++i)
        {
            const auto& entry = sources[i];
            auto found = blocks.find(entry.first);
            Block block;
            if (reuse && found != blocks.end() && found->second.source == entry.second)
                block = std::move(found->second);
            else
            {
                block.source = entry.second;
                if (!take(*entry.first, entry.second, block))
                {
                    blocks.clear();
                    order.clear();
                    slices.clear();
                    return false;
                }
                changed = true;
                retaken[i] = 1;
            }
            kept[entry.first] = std::move(block);
        }
        blocks = std::move(kept);
        order.clear();
        for (const auto& entry : sources) order.push_back(entry.first);
        return true;
    }

    /// Whether a source the slice draws was taken again.
    static bool touched(const Slice& slice, const std::vector<char>& retaken)
    {
        for (size_t i = slice.begin; i < slice.end; ++i)
            if (retaken[i]) return true;
        return false;
    }

    /// Whether any slice draws a primitive.
    bool drawsAny() const
    {
        for (const Slice& slice : slices)
            if (slice.geometry->getNumPrimitiveSets() > 0) return true;
        return false;
    }

    osg::ref_ptr<osg::Geode> geode;
    osg::ref_ptr<osg::Geometry> batch;
    std::vector<Slice> slices;
    std::vector<osg::ref_ptr<osg::Geometry>> spare;  // the slices' geometries after the batch
};

/// Draws what a point group shows as one array of points, each distinct point once.
/// The highlight geometry draws every vertex of every polygon, and neighbouring
/// polygons share their corners in UV, so the same point was drawn by each polygon
/// around it, each draw a square for the rasteriser: those points, not the lines,
/// were what the view's frames cost. A point's look depends only on what the 2D
/// shaders read (its coordinate on the layer's unit, its polygon's centre, whether
/// it is selected), and the points of a group all have one colour, so drawing each
/// distinct one once, in any order, gives the same picture. With `selectedOnly` (the
/// selection group, whose shader discards the others) only selected points are
/// drawn. A geometry whose polygons would draw something other than points falls back
/// to the group's own drawing.
class PointBatchCallback : public GroupBatchCallback
{
public:
    explicit PointBatchCallback(bool selectedOnly_) : selectedOnly(selectedOnly_)
    {
    }

    void operator()(osg::Node* node, osg::NodeVisitor* nv) override
    {
        auto* cull = dynamic_cast<osgUtil::CullVisitor*>(nv);
        osg::Group* group = node->asGroup();
        if (!cull || !group || !cull->getState() || !update(*group, *nv, cull->getState()->getContextID()))
        {
            traverse(node, nv);
            return;
        }
        if (drawsAny()) geode->accept(*nv);
    }

private:
    /// What a geometry's points were taken from; they are taken again when any differs.
    struct Source
    {
        const osg::PrimitiveSet* list = nullptr;
        const osg::Array* uvs = nullptr;
        const osg::Array* centres = nullptr;
        const osg::Array* selected = nullptr;
        unsigned uvsModified = 0, centresModified = 0, selectedModified = 0;
        int unit = 0;
        unsigned bits = 0;
        bool operator==(const Source& o) const
        {
            return list == o.list && uvs == o.uvs && centres == o.centres && selected == o.selected &&
                   uvsModified == o.uvsModified && centresModified == o.centresModified &&
                   selectedModified == o.selectedModified && unit == o.unit && bits == o.bits;
        }
    };
    struct Block
    {
        Source source;
        std::vector<osg::Vec2f> uvs, centres;
    };

    static unsigned bitsOf(float value)
    {
        value += 0.0f;
        unsigned b;
        std::memcpy(&b, &value, sizeof b);
        return b;
    }

    /// The distinct points of one geometry; false when it cannot be drawn as points.
    bool take(const osg::Geometry& geometry, const Source& source, Block& block)
    {
        const auto* uvs = dynamic_cast<const osg::Vec2Array*>(source.uvs);
        const auto* centres = dynamic_cast<const osg::Vec2Array*>(source.centres);
        const auto* selected = dynamic_cast<const osg::FloatArray*>(source.selected);
        const ZelkPolygonList* list = ZelkPolygonList::of(&geometry);
        if (!uvs || !list) return false;
        block.uvs.clear();
        block.centres.clear();
        // Open addressing on the point's bits, into the block's own lists.
        size_t slots = 16;
        while (slots < uvs->size() * 2) slots *= 2;
        table.assign(slots, 0);
        auto key = [&](const osg::Vec2f& uv, const osg::Vec2f& centre) {
            return std::array<unsigned, 4>{bitsOf(uv.x()), bitsOf(uv.y()), bitsOf(centre.x()), bitsOf(centre.y())};
        };
        for (const auto& polygon : list->polygons())
        {
            if (polygon->getCount() <= 0 || (source.bits & polygon->getMask()) == 0) continue;
            const GLenum mode = polygon->getMode();
            if (mode != GL_POLYGON && mode != GL_TRIANGLES && mode != GL_QUADS && mode != GL_TRIANGLE_STRIP &&
                mode != GL_TRIANGLE_FAN && mode != GL_QUAD_STRIP)
                return false;
            const size_t first = static_cast<size_t>(std::max(polygon->getFirst(), 0));
            const size_t last = first + static_cast<size_t>(polygon->getCount());
            if (last > uvs->size()) return false;
            for (size_t i = first; i < last; ++i)
            {
                if (selectedOnly && !(selected && i < selected->size() && (*selected)[i] == 1.0f)) continue;
                const osg::Vec2f& uv = (*uvs)[i];
                const osg::Vec2f centre = centres && i < centres->size() ? (*centres)[i] : osg::Vec2f();
                const std::array<unsigned, 4> k = key(uv, centre);
                const uint64_t h = k[0] * 0x9E3779B97F4A7C15ull ^ k[1] * 0xC2B2AE3D27D4EB4Full ^
                                   k[2] * 0x165667B19E3779F9ull ^ k[3] * 0x27D4EB2F165667C5ull;
                bool seen = false;
                size_t slot = (h ^ h >> 29) & (slots - 1);
                for (; table[slot] != 0; slot = (slot + 1) & (slots - 1))
                {
                    const size_t at = table[slot] - 1;
                    if (key(block.uvs[at], block.centres[at]) == k)
                    {
                        seen = true;
                        break;
                    }
                }
                if (seen) continue;
                table[slot] = static_cast<uint32_t>(block.uvs.size() + 1);
                block.uvs.push_back(uv);
                block.centres.push_back(centre);
            }
        }
        return true;
    }

    bool update(osg::Group& group, osg::NodeVisitor& nv, unsigned contextId)
    {
        std::vector<std::pair<const osg::Geometry*, Source>> now;
        bool anyCentres = false;
        std::vector<const osg::Geometry*> geometries;
        for (unsigned c = 0; c < group.getNumChildren(); ++c)
            if (!collect(*group.getChild(c), nv, geometries)) return false;
        for (const osg::Geometry* geometry : geometries)
        {
            if (!geometry || geometry->getNumPrimitiveSets() != 1) return false;
            const ZelkPolygonList* list = ZelkPolygonList::of(geometry);
            if (!list) return false;
            Source source;
            source.list = list;
            if (const osg::StateSet* state = geometry->getStateSet())
                if (const osg::Uniform* uniform = state->getUniform("slimmedLayer")) uniform->get(source.unit);
            if (source.unit < 0 || source.unit > 7) return false;
            source.uvs = geometry->getTexCoordArray(static_cast<unsigned>(source.unit));
            source.centres = geometry->getVertexAttribArray(7);
            source.selected = geometry->getVertexAttribArray(6);
            for (const osg::Array* a : {source.uvs, source.centres, source.selected})
                if (a && a->getBinding() != osg::Array::BIND_PER_VERTEX && a != source.uvs) return false;
            source.uvsModified = source.uvs ? source.uvs->getModifiedCount() : 0;
            source.centresModified = source.centres ? source.centres->getModifiedCount() : 0;
            source.selectedModified = source.selected ? source.selected->getModifiedCount() : 0;
            // The bits of the context the polygons are shown in, as the geometry's
            // own drawing decides them.
            const Sync* sync = list->empty() ? nullptr : list->at(0)->getSync();
            if (sync)
            {
                const auto it = sync->contextMasks().find(contextId);
                source.bits = it == sync->contextMasks().end() ? 0u : it->second;
            }
            anyCentres = anyCentres || source.centres;
            now.emplace_back(geometry, source);
        }
        const uint64_t changes = ZelkPolygon::drawChanges();
        bool changed = changes != drawChanges || now.size() != order.size();
        for (size_t i = 0; i < now.size() && !changed; ++i) changed = now[i].first != order[i];
        // The same geometries as drawn last: only the slices of those taken again change.
        const bool sameGeometries = !changed;
        std::vector<char> retaken;
        if (!keepBlocks(now, changes == drawChanges, blocks, order, retaken, changed,
                        [this](const osg::Geometry& geometry, const Source& source, Block& block) {
                            return take(geometry, source, block);
                        }))
            return false;
        drawChanges = changes;
        if (!changed) return true;

        std::vector<const Block*> drawn;
        std::vector<size_t> sizes;
        size_t total = 0;
        for (const auto* geometry : order)
        {
            drawn.push_back(&blocks[geometry]);
            sizes.push_back(drawn.back()->uvs.size());
            total += sizes.back();
        }
        // With nothing selected the selection group still draws one point, which its
        // shader discards, so that its program is made with the others at opening.
        const bool placeholder = selectedOnly && total == 0 && !order.empty();
        if (sameGeometries && !slices.empty() && slices.back().end == order.size() && !placeholder &&
            !placeholderShown && anyCentres == centresShown)
        {
            for (const Slice& slice : slices)
                if (touched(slice, retaken)) fill(slice, drawn, anyCentres, false);
        }
        else
        {
            cutSlices(sizes);
            for (const Slice& slice : slices) fill(slice, drawn, anyCentres, placeholder);
        }
        placeholderShown = placeholder;
        centresShown = anyCentres;
        return true;
    }

    /// Gives the slice's geometry the points of its blocks.
    void fill(const Slice& slice, const std::vector<const Block*>& drawn, bool anyCentres, bool placeholder)
    {
        osg::Geometry* target = slice.geometry.get();
        osg::ref_ptr<osg::Vec3Array> vertices = new osg::Vec3Array;
        osg::ref_ptr<osg::Vec2Array> uvs = new osg::Vec2Array;
        osg::ref_ptr<osg::Vec2Array> centres;
        if (anyCentres) centres = new osg::Vec2Array;
        for (size_t i = slice.begin; i < slice.end; ++i)
        {
            const Block& block = *drawn[i];
            uvs->insert(uvs->end(), block.uvs.begin(), block.uvs.end());
            if (centres) centres->insert(centres->end(), block.centres.begin(), block.centres.end());
        }
        if (placeholder)
        {
            uvs->push_back(osg::Vec2f());
            if (centres) centres->push_back(osg::Vec2f());
        }
        vertices->reserve(uvs->size());
        for (const osg::Vec2f& uv : *uvs) vertices->push_back(osg::Vec3(uv.x() - 0.5f, uv.y() - 0.5f, 0));
        target->setVertexArray(vertices.get());
        target->setTexCoordArray(0, uvs.get(), osg::Array::BIND_PER_VERTEX);
        target->setVertexAttribArray(7, centres.get(), osg::Array::BIND_PER_VERTEX);
        osg::ref_ptr<osg::FloatArray> flags;
        if (selectedOnly)
        {
            flags = new osg::FloatArray(static_cast<unsigned>(uvs->size()));
            std::fill(flags->begin(), flags->end(), placeholder ? 0.0f : 1.0f);
        }
        target->setVertexAttribArray(6, flags.get(), osg::Array::BIND_PER_VERTEX);
        target->removePrimitiveSet(0, target->getNumPrimitiveSets());
        if (!uvs->empty()) target->addPrimitiveSet(new osg::DrawArrays(GL_POINTS, 0, static_cast<GLsizei>(uvs->size())));
        target->dirtyBound();
    }

    bool selectedOnly;
    bool placeholderShown = false, centresShown = false;
    std::vector<uint32_t> table;
    std::map<const osg::Geometry*, Block> blocks;
    std::vector<const osg::Geometry*> order;
    uint64_t drawChanges = 0;
};

/// Draws a stippled outline group leaving out the polygons whose outline is never
/// seen. A polygon wholly beyond one side of the window draws nothing there. Each
/// polygon starts the stipple afresh, and each edge of its outline gives at
/// most floor(length) + 1 fragments, the length taken along the edge's major axis in
/// window coordinates: a polygon whose edges' bound stays within the pattern's leading
/// zero bits draws no fragment at all. And the point groups, drawn after the outlines,
/// cover every corner with an opaque square: the outline of a polygon that lies well
/// within the square of one of its corners (a line's fragments lie within a pixel of
/// it), that corner inside the window, is wholly painted over. An unwrap seen whole
/// has most cells a pixel or two across, and every one of their edges went through
/// the rasteriser's line path, stipple and all, for nothing to be seen. The kept
/// polygons draw in the modes the geometry's own drawing gives them, each its own
/// primitive from the same coordinates, so their dashes are as before; the lines of a
/// group all have one colour, so their order does not matter. When nothing can be
/// left out, or the group holds what this does not know, the group draws itself.
class OutlineBatchCallback : public GroupBatchCallback
{
public:
    /// `points`: the group that draws a point at every corner after the outlines.
    explicit OutlineBatchCallback(const osg::Group* points_) : points(points_)
    {
    }

    void operator()(osg::Node* node, osg::NodeVisitor* nv) override
    {
        auto* cull = dynamic_cast<osgUtil::CullVisitor*>(nv);
        osg::Group* group = node->asGroup();
        if (!cull || !group || !cull->getState() || !update(*group, *cull)) traverse(node, nv);
        else if (drawsAny()) geode->accept(*nv);
    }

private:
    /// What a geometry's kept polygons were taken from; they are taken again when any
    /// differs.
    struct Source
    {
        const osg::PrimitiveSet* list = nullptr;
        const osg::Array* uvs = nullptr;
        const osg::Array* centres = nullptr;
        unsigned uvsModified = 0, centresModified = 0;
        int unit = 0;
        bool operator==(const Source& o) const
        {
            return list == o.list && uvs == o.uvs && centres == o.centres && uvsModified == o.uvsModified &&
                   centresModified == o.centresModified && unit == o.unit;
        }
    };
    /// The kept polygons of one geometry: quads, triangles, and the rest each a range.
    struct Block
    {
        Source source;
        std::vector<osg::Vec2f> quads[2], triangles[2], others[2];  // coordinates, centres
        std::vector<std::pair<GLenum, GLsizei>> otherRanges;
        size_t left = 0;  // polygons left out
    };
    /// The window's placing of texture space, the pattern's gap and how far from a
    /// corner its point covers every outline, as the blocks were taken under.
    struct View
    {
        double a = 0, b = 0, c = 0, d = 0, x = 0, y = 0;
        double left = 0, bottom = 0, right = 0, top = 0;
        unsigned gap = 0;
        double cover = -1;
        bool operator==(const View& o) const
        {
            return a == o.a && b == o.b && c == o.c && d == o.d && x == o.x && y == o.y && left == o.left &&
                   bottom == o.bottom && right == o.right && top == o.top && gap == o.gap && cover == o.cover;
        }
    };

    /// Whether the outline of polygon `at` (`count` vertices) can show a fragment.
    bool shows(const osg::Vec2Array& uvs, const osg::Vec2Array* centres, size_t at, size_t count, bool shrink) const
    {
        // A margin for the rounding of the shader and the rasteriser's snapping.
        const double MARGIN = 1.0 / 32;
        auto window = [&](size_t i) {
            osg::Vec2d t(uvs[i].x(), uvs[i].y());
            if (shrink)
            {
                const osg::Vec2d centre = centres && i < centres->size()
                                              ? osg::Vec2d((*centres)[i].x(), (*centres)[i].y())
                                              : osg::Vec2d();
                t += (centre - t) * SHRINK;
            }
            t -= osg::Vec2d(0.5, 0.5);
            return osg::Vec2d(view.a * t.x() + view.b * t.y() + view.x, view.c * t.x() + view.d * t.y() + view.y);
        };
        size_t bound = 0;
        double reach = 0;
        const osg::Vec2d first = window(at);
        osg::Vec2d from = first, low = first, high = first;
        for (size_t k = 1; k <= count; ++k)
        {
            const osg::Vec2d to = k < count ? window(at + k) : first;
            const double length = std::max(std::fabs(to.x() - from.x()), std::fabs(to.y() - from.y()));
            if (!(length < 1e6)) return true;
            bound += static_cast<size_t>(std::floor(length + MARGIN)) + 1;
            reach = std::max(reach, std::max(std::fabs(to.x() - first.x()), std::fabs(to.y() - first.y())));
            low.set(std::min(low.x(), to.x()), std::min(low.y(), to.y()));
            high.set(std::max(high.x(), to.x()), std::max(high.y(), to.y()));
            from = to;
        }
        if (bound <= view.gap) return false;
        // A line's fragments lie within a pixel of it.
        const double OUT = 2;
        if (high.x() < view.left - OUT || low.x() > view.right + OUT || high.y() < view.bottom - OUT ||
            low.y() > view.top + OUT)
            return false;
        // A corner's point is drawn whole or cut by the window's edge, not dropped.
        const double IN = 1;
        const bool firstInside = first.x() >= view.left + IN && first.x() <= view.right - IN &&
                                 first.y() >= view.bottom + IN && first.y() <= view.top - IN;
        return !(firstInside && reach + MARGIN <= view.cover);
    }

    /// The polygons of one geometry that can draw a fragment; false when it holds
    /// something this does not draw.
    bool take(const osg::Geometry& geometry, const Source& source, unsigned contextId, Block& block) const
    {
        const auto* uvs = dynamic_cast<const osg::Vec2Array*>(source.uvs);
        const auto* centres = dynamic_cast<const osg::Vec2Array*>(source.centres);
        const ZelkPolygonList* list = ZelkPolygonList::of(&geometry);
        if (!uvs || !list) return false;
        for (auto* v : {block.quads, block.triangles, block.others})
            for (int i = 0; i < 2; ++i) v[i].clear();
        block.otherRanges.clear();
        block.left = 0;
        const bool shrink = centres != nullptr;
        // The polygons the context shows, as the geometry's own drawing picks them.
        const Sync* bitsOf = nullptr;
        unsigned bits = 0;
        for (const auto& polygon : list->polygons())
        {
            const Sync* sync = polygon->getSync();
            if (!sync) continue;
            if (sync != bitsOf)
            {
                bitsOf = sync;
                const auto it = sync->contextMasks().find(contextId);
                bits = it == sync->contextMasks().end() ? 0u : it->second;
            }
            if ((bits & polygon->getMask()) == 0 || polygon->getCount() <= 0) continue;
            if (polygon->getFirst() < 0) return false;
            const size_t first = static_cast<size_t>(polygon->getFirst());
            const size_t count = static_cast<size_t>(polygon->getCount());
            if (first + count > uvs->size()) return false;
            GLenum mode = polygon->getMode();
            if (mode == GL_POLYGON && count == 3) mode = GL_TRIANGLES;
            else if (mode == GL_POLYGON && count == 4) mode = GL_QUADS;
            const size_t side = mode == GL_TRIANGLES ? 3 : mode == GL_QUADS ? 4 : count;
            if ((mode == GL_TRIANGLES || mode == GL_QUADS) && count % side != 0) return false;
            bool drawn = mode != GL_TRIANGLES && mode != GL_QUADS && mode != GL_POLYGON;
            for (size_t at = first; at < first + count && !drawn && side >= 3; at += side)
                drawn = shows(*uvs, centres, at, side, shrink);
            if (!drawn)
            {
                ++block.left;
                continue;
            }
            std::vector<osg::Vec2f>* into = mode == GL_QUADS ? block.quads : mode == GL_TRIANGLES ? block.triangles
                                                                                                 : block.others;
            for (size_t i = first; i < first + count; ++i)
            {
                into[0].push_back((*uvs)[i]);
                into[1].push_back(centres && i < centres->size() ? (*centres)[i] : osg::Vec2f());
            }
            if (into == block.others) block.otherRanges.emplace_back(mode, static_cast<GLsizei>(count));
        }
        return true;
    }

    /// The pattern's leading gap in fragments, from the group's line stipple.
    static bool gapOf(const osg::Group& group, unsigned& gap)
    {
        const osg::StateSet* state = group.getStateSet();
        const auto* stipple =
            state ? dynamic_cast<const osg::LineStipple*>(state->getAttribute(osg::StateAttribute::LINESTIPPLE)) : nullptr;
        if (!stipple || stipple->getFactor() < 1) return false;
        const unsigned pattern = stipple->getPattern();
        if (pattern == 0) return false;
        unsigned zeros = 0;
        while ((pattern >> zeros & 1u) == 0) ++zeros;
        gap = zeros * static_cast<unsigned>(stipple->getFactor());
        return true;
    }

    /// How far from a corner its point covers every fragment of an outline: half the
    /// point's side, less the pixel a line's fragments stray from it and the pixel
    /// centre's rounding; -1 when the points are not drawn.
    double coverOf(osgUtil::CullVisitor& cull) const
    {
        if (!points || !cull.validNodeMask(*points) || points->getNumParents() == 0) return -1;
        const osg::StateSet* state = points->getStateSet();
        const auto* point = state ? dynamic_cast<const osg::Point*>(state->getAttribute(osg::StateAttribute::POINT)) : nullptr;
        const auto* mode =
            state ? dynamic_cast<const osg::PolygonMode*>(state->getAttribute(osg::StateAttribute::POLYGONMODE)) : nullptr;
        if (!point || !mode || mode->getMode(osg::PolygonMode::FRONT) != osg::PolygonMode::POINT ||
            state->getMode(GL_POINT_SMOOTH) & osg::StateAttribute::ON || state->getMode(GL_BLEND) & osg::StateAttribute::ON)
            return -1;
        return point->getSize() / 2 - 2;
    }

    bool update(osg::Group& group, osgUtil::CullVisitor& cull)
    {
        const unsigned contextId = cull.getState()->getContextID();
        // The window's scale of the shaders' texture space: their position is the
        // projection of (u - 0.5, v - 0.5, 0, 1).
        const osg::RefMatrix* projection = cull.getProjectionMatrix();
        const osg::Viewport* viewport = cull.getViewport();
        if (!projection || !viewport) return false;
        const osg::Matrixd& p = *projection;
        if (p(0, 3) != 0 || p(1, 3) != 0 || p(3, 3) != 1) return false;
        View now;
        if (!gapOf(group, now.gap)) return false;
        now.cover = coverOf(cull);
        if (now.gap == 0 && now.cover < 0) return false;
        const double w = viewport->width() / 2, h = viewport->height() / 2;
        now.a = p(0, 0) * w;
        now.b = p(1, 0) * w;
        now.c = p(0, 1) * h;
        now.d = p(1, 1) * h;
        now.x = (p(3, 0) + 1) * w + viewport->x();
        now.y = (p(3, 1) + 1) * h + viewport->y();
        now.left = viewport->x();
        now.bottom = viewport->y();
        now.right = viewport->x() + viewport->width();
        now.top = viewport->y() + viewport->height();

        std::vector<const osg::Geometry*> geometries;
        for (unsigned c = 0; c < group.getNumChildren(); ++c)
            if (!collect(*group.getChild(c), cull, geometries)) return false;
        std::vector<std::pair<const osg::Geometry*, Source>> sources;
        for (const osg::Geometry* geometry : geometries)
        {
            if (!geometry || geometry->getNumPrimitiveSets() != 1 ||
                !dynamic_cast<const ZelkGeometryDrawCallback*>(geometry->getDrawCallback()))
                return false;
            const ZelkPolygonList* list = ZelkPolygonList::of(geometry);
            if (!list || typeid(*geometry->getPrimitiveSet(0)) != typeid(ZelkPolygonList) ||
                list->getNumInstances() != 0)
                return false;
            Source source;
            source.list = list;
            if (const osg::StateSet* state = geometry->getStateSet())
                if (const osg::Uniform* uniform = state->getUniform("slimmedLayer")) uniform->get(source.unit);
            if (source.unit < 0 || source.unit > 7) return false;
            source.uvs = geometry->getTexCoordArray(static_cast<unsigned>(source.unit));
            source.centres = geometry->getVertexAttribArray(7);
            for (const osg::Array* a : {source.uvs, source.centres})
                if (a && a->getBinding() != osg::Array::BIND_PER_VERTEX && a != source.uvs) return false;
            source.uvsModified = source.uvs ? source.uvs->getModifiedCount() : 0;
            source.centresModified = source.centres ? source.centres->getModifiedCount() : 0;
            sources.emplace_back(geometry, source);
        }

        const uint64_t changes = ZelkPolygon::drawChanges();
        const bool sameView = now == view && changes == drawChanges && contextId == context;
        view = now;
        drawChanges = changes;
        context = contextId;
        bool changed = !sameView || sources.size() != order.size();
        for (size_t i = 0; i < sources.size() && !changed; ++i) changed = sources[i].first != order[i];
        // The same geometries under the same view: only the slices of those taken again change.
        const bool sameGeometries = !changed;
        std::vector<char> retaken;
        if (!keepBlocks(sources, sameView, blocks, order, retaken, changed,
                        [this, contextId](const osg::Geometry& geometry, const Source& source, Block& block) {
                            return take(geometry, source, contextId, block);
                        }))
            return false;
        size_t left = 0;
        for (const auto& entry : blocks) left += entry.second.left;
        // Nothing left out: the group's own drawing is the same and needs no copy.
        if (left == 0)
        {
            if (changed) clearBatch();
            return false;
        }
        if (!changed) return true;

        std::vector<const Block*> drawn;
        std::vector<size_t> sizes;
        bool anyCentres = false;
        for (const auto* geometry : order)
        {
            drawn.push_back(&blocks[geometry]);
            const Block& block = *drawn.back();
            sizes.push_back(block.quads[0].size() + block.triangles[0].size() + block.others[0].size());
            anyCentres = anyCentres || block.source.centres;
        }
        if (sameGeometries && !slices.empty() && slices.back().end == order.size() && anyCentres == centresShown)
        {
            for (const Slice& slice : slices)
                if (touched(slice, retaken)) fill(slice, drawn, anyCentres);
        }
        else
        {
            cutSlices(sizes);
            for (const Slice& slice : slices) fill(slice, drawn, anyCentres);
        }
        centresShown = anyCentres;
        return true;
    }

    /// Gives the slice's geometry the kept polygons of its blocks: quads, then
    /// triangles, then the others each a range.
    static void fill(const Slice& slice, const std::vector<const Block*>& drawn, bool anyCentres)
    {
        osg::ref_ptr<osg::Vec2Array> uvs = new osg::Vec2Array;
        osg::ref_ptr<osg::Vec2Array> centres = new osg::Vec2Array;
        size_t quads = 0, triangles = 0;
        for (int kind = 0; kind < 3; ++kind)
            for (size_t i = slice.begin; i < slice.end; ++i)
            {
                const Block& block = *drawn[i];
                const std::vector<osg::Vec2f>* from =
                    kind == 0 ? block.quads : kind == 1 ? block.triangles : block.others;
                uvs->insert(uvs->end(), from[0].begin(), from[0].end());
                centres->insert(centres->end(), from[1].begin(), from[1].end());
                (kind == 0 ? quads : triangles) += kind < 2 ? from[0].size() : 0;
            }
        osg::ref_ptr<osg::Vec3Array> vertices = new osg::Vec3Array;
        vertices->reserve(uvs->size());
        for (const osg::Vec2f& uv : *uvs) vertices->push_back(osg::Vec3(uv.x() - 0.5f, uv.y() - 0.5f, 0));
        osg::Geometry* target = slice.geometry.get();
        clear(*target);
        target->setVertexArray(vertices.get());
        target->setTexCoordArray(0, uvs.get(), osg::Array::BIND_PER_VERTEX);
        target->setVertexAttribArray(7, anyCentres ? centres.get() : nullptr, osg::Array::BIND_PER_VERTEX);
        if (quads > 0) target->addPrimitiveSet(new osg::DrawArrays(GL_QUADS, 0, static_cast<GLsizei>(quads)));
        if (triangles > 0)
            target->addPrimitiveSet(
                new osg::DrawArrays(GL_TRIANGLES, static_cast<GLint>(quads), static_cast<GLsizei>(triangles)));
        GLint next = static_cast<GLint>(quads + triangles);
        for (size_t i = slice.begin; i < slice.end; ++i)
            for (const auto& range : drawn[i]->otherRanges)
            {
                target->addPrimitiveSet(new osg::DrawArrays(range.first, next, range.second));
                next += range.second;
            }
        target->dirtyBound();
    }

    static void clear(osg::Geometry& geometry)
    {
        geometry.removePrimitiveSet(0, geometry.getNumPrimitiveSets());
        geometry.setVertexArray(new osg::Vec3Array);
        geometry.setTexCoordArray(0, nullptr);
        geometry.setVertexAttribArray(7, nullptr);
    }

    /// Back to the batch alone, empty: the group draws itself.
    void clearBatch()
    {
        clear(*batch);
        slices.clear();
        geode->removeDrawables(0, geode->getNumDrawables());
        geode->addDrawable(batch.get());
    }

    osg::ref_ptr<const osg::Group> points;
    View view;
    bool centresShown = false;
    uint64_t drawChanges = 0;
    unsigned context = 0;
    std::map<const osg::Geometry*, Block> blocks;
    std::vector<const osg::Geometry*> order;
};

} // namespace modifyuvdisplay

unsigned uvLayerUnit(const osg::Geometry& geometry, int layer, Sync* sync)
{
    unsigned unit = ~0u;
    if (sync && geometry.getStateSet()) unit = sync->getLayerTextureUnit(layer, geometry.getStateSet());
    if (unit == ~0u && sync)
        if (const ZelkPolygonList* list = ZelkPolygonList::of(&geometry))
            if (!list->empty())
                if (osg::Geometry* source = list->at(0)->getGeometry())
                    unit = sync->getLayerTextureUnit(layer, source->getStateSet());
    // Layer 0 is the vertices' own coordinates, on unit 0 of every face geometry.
    if (unit == ~0u || layer == 0) unit = static_cast<unsigned>(layer);
    return unit;
}

void ModifyUvTool::createVertexShaderSource(std::string& out, const bool& black, const bool& selection,
                                            const bool& shrink, const bool& flat2D)
{
    std::ostringstream s;
    s.imbue(std::locale::classic());
    s << "#version 120\n"
      << "uniform int slimmedLayer; ";
    if (selection) s << "attribute float selected; varying float fragmentSelected; ";
    if (shrink) s << "attribute vec2 texcoordCenter; ";
    s << "void main (void) { ";
    if (selection) s << "  fragmentSelected = 1.0; ";
    s << "  vec4 texcoord = vec4(0.0, 0.0, 0.0, 1.0); ";
    for (int i = 0; i < 8; ++i) s << "  if (slimmedLayer == " << i << ") " << "    texcoord = gl_MultiTexCoord" << i << "; ";
    if (shrink && flat2D) s << "  texcoord += (vec4(texcoordCenter, 0.0, 1.0) - texcoord)*" << modifyuvdisplay::SHRINK << "; ";
    if (flat2D) s << "  gl_Position = gl_ProjectionMatrix * vec4(-0.5 + texcoord[0], -0.5 + texcoord[1], 0.0, 1.0); ";
    else s << "  gl_Position = gl_ProjectionMatrix * gl_ModelViewMatrix * gl_Vertex; ";
    if (black) s << "  gl_FrontColor = vec4(0.0, 0.0, 0.0, 1.0); ";
    else if (selection)
    {
        s << "  if (selected == 1.0) { "
          << "    gl_FrontColor = vec4(0.8, 0.5, 0.0, 1.0); "
          << "    fragmentSelected = 1.0; "
          << "  } "
          << "  else { ";
        if (shrink) s << "    gl_FrontColor = vec4(1.0, 1.0, 1.0, 1.0); ";
        else s << "    gl_FrontColor = vec4(0.0, 0.0, 0.0, 0.0); ";
        s << "    fragmentSelected = 0.0; "
          << "  } ";
    }
    else s << "  gl_FrontColor = vec4(1.0, 1.0, 1.0, 1.0); ";
    s << "}";
    out = s.str();
}

osg::StateSet* ModifyUvTool::getStateSet(int index)
{
    return modifyuvdisplay::shared().states[static_cast<size_t>(index)].get();
}

osg::StateSet* ModifyUvTool::getGreyStateSet(int index)
{
    return modifyuvdisplay::shared().greyStates[static_cast<size_t>(index)].get();
}

void ModifyUvTool::createStateSets()
{
    using namespace modifyuvdisplay;
    Shared& s = shared();
    bool complete = true;
    for (const auto& state : s.states) complete = complete && state.valid();
    if (complete)
    {
        createGreyStateSets(s);
        return;
    }
    if (!s.fragment)
        s.fragment = new osg::Shader(osg::Shader::FRAGMENT, "#version 120\n void main(void) { gl_FragColor = gl_Color; }");
    if (!s.fragmentSelected)
        s.fragmentSelected = new osg::Shader(osg::Shader::FRAGMENT,
                                             "#version 120\n varying float fragmentSelected; void main(void) { if "
                                             "(fragmentSelected > 0.5) gl_FragColor = gl_Color; else discard; }");
    for (osg::ref_ptr<osg::Shader>* v : {&s.black, &s.white, &s.selected})
        if (!*v) *v = new osg::Shader(osg::Shader::VERTEX, "");
    // Sources until the first update gives the 2D shaders theirs.
    std::string source;
    createVertexShaderSource(source, true, false, false, true);
    s.black->setShaderSource(source);
    createVertexShaderSource(source, false, false, false, true);
    s.white->setShaderSource(source);
    createVertexShaderSource(source, false, true, false, true);
    s.selected->setShaderSource(source);

    auto program = [](osg::Shader* vertex, osg::Shader* fragment, bool selection) {
        osg::ref_ptr<osg::Program> p = new osg::Program;
        p->addShader(vertex);
        p->addShader(fragment);
        p->addBindAttribLocation("texcoordCenter", 7);
        if (selection) p->addBindAttribLocation("selected", 6);
        return p;
    };
    auto copy3D = [](bool black, bool selection) {
        std::string text;
        createVertexShaderSource(text, black, selection, false, false);
        return new osg::Shader(osg::Shader::VERTEX, text);
    };
    s.programs[0] = program(s.black.get(), s.fragment.get(), false);                  // P1
    s.programs[1] = program(copy3D(true, false), s.fragment.get(), false);            // P2
    s.programs[2] = program(s.white.get(), s.fragment.get(), false);                  // P3
    s.programs[3] = program(s.selected.get(), s.fragmentSelected.get(), true);        // P4
    s.programs[4] = program(copy3D(false, false), s.fragment.get(), false);           // P5
    s.programs[5] = program(copy3D(false, true), s.fragmentSelected.get(), true);     // P6

    struct Row
    {
        bool lines;
        unsigned short stipple;
        float pointSize;
        int bin;
        int program;
    };
    const Row rows[8] = {{true, 0x0F0F, 0, 100, 0},  {true, 0x70F0, 0, 100, 2},  {false, 0, 8, 102, 0},
                         {false, 0, 6, 103, 2},      {false, 0, 6, 104, 3},      {false, 0, 8, 102, 1},
                         {false, 0, 6, 103, 4},      {false, 0, 6, 104, 5}};
    for (int i = 0; i < 8; ++i)
    {
        const Row& row = rows[i];
        osg::ref_ptr<osg::StateSet> state = new osg::StateSet;
        state->setAttributeAndModes(new osg::Depth(osg::Depth::LESS, 0.0, 0.0, true), ON);
        state->setAttributeAndModes(
            new osg::PolygonMode(osg::PolygonMode::FRONT_AND_BACK,
                                 row.lines ? osg::PolygonMode::LINE : osg::PolygonMode::POINT),
            ON);
        state->setMode(GL_CULL_FACE, OFF);
        state->setMode(GL_DEPTH_TEST, OFF);
        if (row.lines) state->setAttributeAndModes(new osg::LineStipple(1, row.stipple), ON);
        else
        {
            osg::ref_ptr<osg::Point> point = new osg::Point(row.pointSize);
            point->setDistanceAttenuation(osg::Vec3(1, 0, 0));
            state->setAttributeAndModes(point.get(), ON);
            state->setMode(GL_POINT_SMOOTH, OFF);
        }
        state->setRenderBinDetails(row.bin, "RenderBin");
        state->setAttributeAndModes(s.programs[row.program].get(), ON);
        s.states[static_cast<size_t>(i)] = state;
    }
    createGreyStateSets(s);
}

void ModifyUvTool::createTextureOutline(osg::Geode* geode)
{
    using namespace modifyuvdisplay;
    osg::ref_ptr<osg::Vec3Array> corners = new osg::Vec3Array;
    corners->push_back(osg::Vec3(-0.4999f, -0.4999f, 0));
    corners->push_back(osg::Vec3(0.4999f, -0.4999f, 0));
    corners->push_back(osg::Vec3(0.4999f, 0.4999f, 0));
    corners->push_back(osg::Vec3(-0.4999f, 0.4999f, 0));
    geode->addDrawable(lineGeometry(corners.get(), osg::Vec4(0.45f, 0.78f, 0.13f, 1), GL_QUADS, 99, 0x0F0F).get());
    geode->addDrawable(lineGeometry(corners.get(), osg::Vec4(0, 0, 0, 1), GL_QUADS, 99, 0x70F0).get());
}

void ModifyUvTool::buildScene(osg::Texture* displayTexture, int w, int h)
{
    using namespace modifyuvdisplay;
    if (!sceneView)
    {
        contextId = viewportHooks().nextContextId();
        sceneView = new osgUtil::SceneView;
        sceneView->setDefaults(osgUtil::SceneView::HEADLIGHT);
        sceneView->getState()->setContextID(contextId);
        sync->addContextMask({contextId, 0xFFFFFFu});
        if (FaceCullCallback* cull = sync->getFaceCullCallback()) cull->setContextMasks(sync->getContextMasks());
        sceneView->getCamera()->setClearMask(GL_DEPTH_BUFFER_BIT);
        sceneView->setCullingMode(osg::CullSettings::NO_CULLING);
        sceneView->setComputeNearFarMode(osg::CullSettings::DO_NOT_COMPUTE_NEAR_FAR);
        sceneView->getGlobalStateSet()->setMode(GL_LIGHTING, osg::StateAttribute::OFF);
    }
    sceneView->setViewMatrix(osg::Matrixd::identity());
    sceneView->setProjectionMatrixAsOrtho2D(-0.5, 0.5, -0.5, 0.5);
    view->setSceneView(sceneView.get());
    view->setLayer(layer);
    sceneView->setViewport(0, 0, w, h);

    topGroup = new osg::Group;
    topGroup->setName("topgroup");
    osg::ref_ptr<osg::Geode> texGeode = new osg::Geode;
    texGeode->setName("texgeode");
    textureQuad = new osg::Geometry;
    textureQuad->setUseDisplayList(false);
    osg::ref_ptr<osg::Vec3Array> corners = new osg::Vec3Array;
    corners->push_back(osg::Vec3(-0.5f, -0.5f, 0));
    corners->push_back(osg::Vec3(0.5f, -0.5f, 0));
    corners->push_back(osg::Vec3(0.5f, 0.5f, 0));
    corners->push_back(osg::Vec3(-0.5f, 0.5f, 0));
    textureQuad->setVertexArray(corners.get());
    osg::ref_ptr<osg::Vec2Array> uvs = new osg::Vec2Array;
    uvs->push_back(osg::Vec2(0, 0));
    uvs->push_back(osg::Vec2(1, 0));
    uvs->push_back(osg::Vec2(1, 1));
    uvs->push_back(osg::Vec2(0, 1));
    textureQuad->setTexCoordArray(0, uvs.get(), osg::Array::BIND_PER_VERTEX);
    osg::ref_ptr<osg::Vec4Array> white = new osg::Vec4Array;
    white->push_back(osg::Vec4(1, 1, 1, 1));
    textureQuad->setColorArray(white.get(), osg::Array::BIND_OVERALL);
    textureQuad->addPrimitiveSet(new osg::DrawArrays(GL_QUADS, 0, 4));
    osg::StateSet* quadState = textureQuad->getOrCreateStateSet();
    quadState->setMode(GL_LIGHTING, OFF);
    quadState->setMode(GL_BLEND, ON);
    quadState->setMode(GL_ALPHA_TEST, ON);
    quadState->setMode(GL_TEXTURE_2D, ON);
    quadState->setAttributeAndModes(new osg::BlendFunc(osg::BlendFunc::SRC_ALPHA, osg::BlendFunc::ONE_MINUS_SRC_ALPHA),
                                    ON);
    quadState->setRenderingHint(osg::StateSet::TRANSPARENT_BIN);
    quadState->setTextureAttributeAndModes(0, displayTexture, ON);
    quadState->setTextureAttributeAndModes(0, new osg::TexEnv(osg::TexEnv::MODULATE), ON);
    quadState->setAttributeAndModes(new osg::Program, ON);
    texGeode->addDrawable(textureQuad.get());
    createTextureOutline(texGeode.get());
    topGroup->addChild(texGeode.get());

    createStateSets();
    const char* names[8] = {"blacklinegroup",    "whitelinegroup",    "blackpointgroup",   "whitepointgroup",
                            "orangepointgroup",  "blackpointgroup3D", "whitepointgroup3D", "orangepointgroup3D"};
    for (int i = 0; i < 8; ++i)
    {
        osg::ref_ptr<osg::Group> group = new osg::Group;
        group->setName(names[i]);
        group->setStateSet(getStateSet(i));
        groups[static_cast<size_t>(i)] = group;
        if (i < 5) topGroup->addChild(group.get());
    }
    // The 2D point groups draw each distinct point once; both plain ones the same.
    osg::ref_ptr<PointBatchCallback> points = new PointBatchCallback(false);
    osg::ref_ptr<PointBatchCallback> selectedPoints = new PointBatchCallback(true);
    groups[2]->setCullCallback(points.get());
    groups[3]->setCullCallback(points.get());
    groups[4]->setCullCallback(selectedPoints.get());
    osg::ref_ptr<osg::Group> batches = new osg::Group;
    batches->setName("pointbatches");
    batches->setNodeMask(0);
    batches->addChild(points->getGeode());
    batches->addChild(selectedPoints->getGeode());
    // Both strokes leave out the outlines the corners' points paint over; the white
    // one also those that end before its first dash.
    osg::ref_ptr<osg::Group> outlines = new osg::Group;
    outlines->setName("outlinebatches");
    outlines->setNodeMask(0);
    for (int i = 0; i < 2; ++i)
    {
        osg::ref_ptr<OutlineBatchCallback> outline = new OutlineBatchCallback(groups[2].get());
        groups[static_cast<size_t>(i)]->setCullCallback(outline.get());
        outlines->addChild(outline->getGeode());
    }
    topGroup->addChild(batches.get());
    topGroup->addChild(outlines.get());
    const char* greyNames[2] = {"greylinegroup", "greypointgroup"};
    for (int i = 0; i < 2; ++i)
    {
        osg::ref_ptr<osg::Group> group = new osg::Group;
        group->setName(greyNames[i]);
        group->setStateSet(getGreyStateSet(i));
        greyGroups[static_cast<size_t>(i)] = group;
        topGroup->addChild(group.get());
    }
    view->setTextureGeometry(textureQuad.get());
    view->setPointGroup(groups[2].get());
    sceneView->setSceneData(topGroup.get());

    guideLineOrange = lineGeometry(new osg::Vec3Array, osg::Vec4(0.8f, 0.5f, 0, 1), GL_LINES, 101, 0x0F0F);
    guideLineBlack = lineGeometry(new osg::Vec3Array, osg::Vec4(0, 0, 0, 1), GL_LINES, 101, 0x70F0);
    frame = nullptr;
    rebuildGroups();
    updateVertexAttributes();
    updateSelectionFrame();
}

void ModifyUvTool::rebuildGroups()
{
    for (auto& group : groups)
        if (group) group->removeChildren(0, group->getNumChildren());
    for (auto& group : greyGroups)
        if (group) group->removeChildren(0, group->getNumChildren());
    if (!selection || !selection->getHighlightGroup()) return;
    osg::Group* highlight = selection->getHighlightGroup();
    for (unsigned i = 0; i < highlight->getNumChildren(); ++i)
    {
        osg::Group* member = highlight->getChild(i)->asGroup();
        if (!member || member->getNumChildren() == 0) continue;
        osg::Group* first = member->getChild(0)->asGroup();
        if (!first) continue;
        for (unsigned k = 0; k < first->getNumChildren(); ++k)
        {
            osg::Node* child = first->getChild(k);
            modifyuvdisplay::placeIn2D(child, groups.data(), 5, greyGroups);
            // The 3D views mark what is editable; they need the transforms above it.
            modifyuvdisplay::OtherFilesOnlyVisitor origin;
            child->accept(origin);
            if (!origin.otherFilesOnly())
                for (size_t i = 5; i < groups.size(); ++i)
                    if (groups[i]) groups[i]->addChild(child);
        }
    }
}

void ModifyUvTool::updateVertexAttributes()
{
    using namespace modifyuvdisplay;
    Shared& s = shared();
    if (!s.black || !s.white || !s.selected) return;
    if (groups[2])
    {
        VertexAttributeVisitor visitor(layer, shrink, sync, true, view ? &view->getSelection() : nullptr);
        groups[2]->accept(visitor);
    }
    if (greyGroups[1])
    {
        VertexAttributeVisitor visitor(layer, shrink, sync, true, nullptr);
        greyGroups[1]->accept(visitor);
    }
    if (s.grey)
    {
        const std::string grey = greyVertexShaderSource(shrink);
        if (s.grey->getShaderSource() != grey) s.grey->setShaderSource(grey);
    }
    std::string source;
    createVertexShaderSource(source, true, false, shrink, true);
    if (s.black->getShaderSource() != source) s.black->setShaderSource(source);
    createVertexShaderSource(source, false, false, shrink, true);
    if (s.white->getShaderSource() != source) s.white->setShaderSource(source);
    createVertexShaderSource(source, false, true, shrink, true);
    if (s.selected->getShaderSource() != source) s.selected->setShaderSource(source);
    if (view) view->redraw();
}

void ModifyUvTool::updateSelectionFrame()
{
    using namespace modifyuvdisplay;
    if (!topGroup) return;
    if (frame) topGroup->removeChild(frame.get());
    frame = new osg::MatrixTransform;
    if (view && !view->getSelection().empty())
    {
        osg::Vec3f min, max;
        view->getSelectionBounds(min, max);
        const float u0 = min.x() - 0.5f, v0 = min.y() - 0.5f, u1 = max.x() - 0.5f, v1 = max.y() - 0.5f;
        const float um = (u0 + u1) / 2, vm = (v0 + v1) / 2;
        osg::ref_ptr<osg::Geode> geode = new osg::Geode;
        osg::ref_ptr<osg::Vec3Array> corners = new osg::Vec3Array;
        for (const osg::Vec3& c : {osg::Vec3(u0, v0, 0), osg::Vec3(u1, v0, 0), osg::Vec3(u1, v1, 0), osg::Vec3(u0, v1, 0)})
            corners->push_back(c);
        geode->addDrawable(lineGeometry(corners.get(), osg::Vec4(0.8f, 0.5f, 0, 1), GL_QUADS, 101, 0x0F0F).get());
        geode->addDrawable(lineGeometry(corners.get(), osg::Vec4(0, 0, 0, 1), GL_QUADS, 101, 0x70F0).get());
        osg::ref_ptr<osg::Vec3Array> handles = new osg::Vec3Array(*corners);
        for (const osg::Vec3& c : {osg::Vec3(um, v0, 0), osg::Vec3(um, v1, 0), osg::Vec3(u0, vm, 0), osg::Vec3(u1, vm, 0)})
            handles->push_back(c);
        for (int pass = 0; pass < 2; ++pass)
        {
            osg::ref_ptr<osg::Geometry> points =
                lineGeometry(handles.get(), pass == 0 ? osg::Vec4(0, 0, 0, 1) : osg::Vec4(0.8f, 0.5f, 0, 1), GL_POINTS,
                             105, 0);
            osg::StateSet* state = points->getOrCreateStateSet();
            state->setAttributeAndModes(new osg::Point(pass == 0 ? 10.0f : 6.0f), ON);
            state->setMode(GL_POINT_SMOOTH, OFF);
            geode->addDrawable(points.get());
        }
        if (guideLineOrange) geode->addDrawable(guideLineOrange.get());
        if (guideLineBlack) geode->addDrawable(guideLineBlack.get());
        frame->addChild(geode.get());
    }
    topGroup->addChild(frame.get());
    if (view) view->redraw();
}

void ModifyUvTool::setGuideLine(const osg::Vec2f& from, const osg::Vec2f& to)
{
    for (osg::Geometry* g : {guideLineOrange.get(), guideLineBlack.get()})
    {
        if (!g) continue;
        osg::ref_ptr<osg::Vec3Array> line = new osg::Vec3Array;
        line->push_back(osg::Vec3(from.x() - 0.5f, from.y() - 0.5f, 0));
        line->push_back(osg::Vec3(to.x() - 0.5f, to.y() - 0.5f, 0));
        g->setVertexArray(line.get());
        g->removePrimitiveSet(0, g->getNumPrimitiveSets());
        g->addPrimitiveSet(new osg::DrawArrays(GL_LINES, 0, 2));
        g->dirtyDisplayList();
        g->dirtyBound();
    }
}

void ModifyUvTool::clearGuideLine()
{
    for (osg::Geometry* g : {guideLineOrange.get(), guideLineBlack.get()})
    {
        if (!g) continue;
        g->setVertexArray(new osg::Vec3Array);
        g->removePrimitiveSet(0, g->getNumPrimitiveSets());
        g->dirtyDisplayList();
        g->dirtyBound();
    }
}

void ModifyUvTool::fitSelected()
{
    if (!view || !groups[2]) return;
    CalculateMinMaxUvVisitor visitor(layer, sync);
    groups[2]->accept(visitor);
    if (greyGroups[1]) greyGroups[1]->accept(visitor);
    if (visitor.min.x() == FLT_MAX || visitor.min.y() == FLT_MAX || visitor.max.x() == -FLT_MAX ||
        visitor.max.y() == -FLT_MAX)
        return;
    const osg::Vec2f margin((visitor.max.x() - visitor.min.x()) * 0.05f, (visitor.max.y() - visitor.min.y()) * 0.05f);
    view->fitView(visitor.min - margin, visitor.max + margin);
}

osg::Vec3d ModifyUvTool::getAverageNormal() const
{
    fltapi::CalculateAverageNormalVisitor visitor;
    const UvSelection& uvs = getUvSelection();
    if (!uvs.empty())
    {
        std::set<fltapi::FaceRecord*> faces;
        for (const auto& v : uvs)
            if (auto* face = v->getRecord() ? dynamic_cast<fltapi::FaceRecord*>(v->getRecord()->getParent()) : nullptr)
                if (faces.insert(face).second) face->accept(visitor);
    }
    else if (selection)
    {
        auto visit = [&](const auto* kind) {
            if (kind)
                for (const auto& record : kind->getRecords()) record->accept(visitor);
        };
        visit(dynamic_cast<const FaceSelection*>(selection->getSelection(typeid(FaceSelection))));
        visit(dynamic_cast<const ObjectSelection*>(selection->getSelection(typeid(ObjectSelection))));
        visit(dynamic_cast<const GroupSelection*>(selection->getSelection(typeid(GroupSelection))));
        visit(dynamic_cast<const LodSelection*>(selection->getSelection(typeid(LodSelection))));
        visit(dynamic_cast<const DofSelection*>(selection->getSelection(typeid(DofSelection))));
        visit(dynamic_cast<const SwitchSelection*>(selection->getSelection(typeid(SwitchSelection))));
        visit(dynamic_cast<const HeaderSelection*>(selection->getSelection(typeid(HeaderSelection))));
    }
    return visitor.getCount() > 0 ? visitor.getAverageNormal() : osg::Vec3d();
}

// ------------------------------------------------------------ visitors

VertexAttributeVisitor::VertexAttributeVisitor(const int& layer_, const bool& shrink_, Sync* sync_,
                                               const bool& active_, const UvSelection* selected_)
    : osg::NodeVisitor(osg::NodeVisitor::TRAVERSE_ALL_CHILDREN), layer(layer_), shrink(shrink_), sync(sync_),
      active(active_), selected(selected_)
{
}

void VertexAttributeVisitor::apply(osg::Geode& geode)
{
    for (unsigned d = 0; d < geode.getNumDrawables(); ++d)
    {
        osg::Geometry* geometry = geode.getDrawable(d)->asGeometry();
        if (!geometry) continue;
        const unsigned unit = uvLayerUnit(*geometry, layer, sync);
        if (active)
        {
            osg::StateSet* state = geometry->getOrCreateStateSet();
            osg::Uniform* uniform = state->getUniform("slimmedLayer");
            if (!uniform)
            {
                uniform = new osg::Uniform(osg::Uniform::INT, "slimmedLayer");
                state->addUniform(uniform);
            }
            uniform->set(static_cast<int>(unit));
        }
        else if (osg::StateSet* state = geometry->getStateSet())
            state->removeUniform("slimmedLayer");

        const osg::Array* vertices = geometry->getVertexArray();
        const size_t n = vertices ? vertices->getNumElements() : 0;
        const auto* uvs = dynamic_cast<const osg::Vec2Array*>(geometry->getTexCoordArray(unit));
        const ZelkPolygonList* list = ZelkPolygonList::of(geometry);
        // Each vertex carries its polygon's centre: the polygons of a face geometry
        // are ranges of one list, so a value per vertex takes the place of one per
        // polygon.
        if (shrink && uvs && list)
        {
            osg::ref_ptr<osg::Vec2Array> centres = new osg::Vec2Array(n);
            centres->setName("texcoordCenter");
            for (const auto& polygon : list->polygons())
            {
                const size_t first = static_cast<size_t>(std::max(polygon->getFirst(), 0));
                const size_t count = static_cast<size_t>(std::max(polygon->getCount(), 0));
                if (count == 0 || first + count > uvs->size() || first + count > n) continue;
                osg::Vec2f sum;
                for (size_t i = first; i < first + count; ++i) sum += (*uvs)[i];
                const osg::Vec2f centre = sum / static_cast<float>(count);
                for (size_t i = first; i < first + count; ++i) (*centres)[i] = centre;
            }
            geometry->setVertexAttribArray(7, centres.get(), osg::Array::BIND_PER_VERTEX);
        }
        else geometry->setVertexAttribArray(7, nullptr);

        if (selected && list)
        {
            osg::ref_ptr<osg::FloatArray> flags = new osg::FloatArray(n);
            flags->setName("selected");
            if (uvs && !selected->empty())
                for (const auto& polygon : list->polygons())
                {
                    fltapi::FaceRecord* face = polygon->getFace();
                    fltapi::VertexListRecord* vertexList = face ? face->getVertexList() : nullptr;
                    if (!vertexList) continue;
                    const size_t first = static_cast<size_t>(std::max(polygon->getFirst(), 0));
                    const int count = polygon->getCount();
                    osg::ref_ptr<FltVertex> probe = new FltVertex;
                    for (int i = 0; i < count && first + static_cast<size_t>(i) < n; ++i)
                    {
                        probe->set(vertexList, i);
                        if (selected->count(probe)) (*flags)[first + static_cast<size_t>(i)] = 1.0f;
                    }
                }
            geometry->setVertexAttribArray(6, flags.get(), osg::Array::BIND_PER_VERTEX);
        }
        else geometry->setVertexAttribArray(6, nullptr);
    }
}

CalculateMinMaxUvVisitor::CalculateMinMaxUvVisitor(const int& layer_, Sync* sync_)
    : osg::NodeVisitor(osg::NodeVisitor::TRAVERSE_ALL_CHILDREN), min(FLT_MAX, FLT_MAX), max(-FLT_MAX, -FLT_MAX),
      layer(layer_), sync(sync_)
{
}

void CalculateMinMaxUvVisitor::apply(osg::Geode& geode)
{
    for (unsigned d = 0; d < geode.getNumDrawables(); ++d)
    {
        const osg::Geometry* geometry = geode.getDrawable(d)->asGeometry();
        if (!geometry) continue;
        const auto* uvs = dynamic_cast<const osg::Vec2Array*>(geometry->getTexCoordArray(uvLayerUnit(*geometry, layer, sync)));
        const ZelkPolygonList* list = ZelkPolygonList::of(geometry);
        if (!uvs || !list) continue;
        for (const auto& polygon : list->polygons())
        {
            if (polygon->getCount() <= 0 || polygon->getFirst() < 0) continue;
            const size_t first = static_cast<size_t>(polygon->getFirst());
            const size_t last = first + static_cast<size_t>(polygon->getCount()) - 1;
            if (last >= uvs->size()) continue;
            for (size_t i = first; i <= last; ++i)
            {
                const osg::Vec2f& uv = (*uvs)[i];
                min.set(std::min(min.x(), uv.x()), std::min(min.y(), uv.y()));
                max.set(std::max(max.x(), uv.x()), std::max(max.y(), uv.y()));
            }
        }
    }
}

FindVerticesVisitor::FindVerticesVisitor(const osg::Vec3f& rectMin_, const osg::Vec3f& rectMax_, const int& layer_,
                                         const bool& shrink_)
    : fltapi::RecordVisitor(TRAVERSE_LOCAL), min(FLT_MAX, FLT_MAX, 1), max(-FLT_MAX, -FLT_MAX, 1), rectMin(rectMin_),
      rectMax(rectMax_), layer(layer_), shrink(shrink_)
{
}

void FindVerticesVisitor::apply(fltapi::FaceRecord& face)
{
    fltapi::VertexListRecord* list = face.getVertexList();
    if (list)
    {
        std::vector<std::pair<osg::ref_ptr<FltVertex>, osg::Vec2f>> remembered;
        osg::Vec2f sum;
        auto test = [&](FltVertex* vertex, const osg::Vec2f& uv) {
            if (uv.x() < rectMin.x() || uv.x() > rectMax.x() || uv.y() < rectMin.y() || uv.y() > rectMax.y()) return;
            found.insert(vertex);
            min.set(std::min(min.x(), uv.x()), std::min(min.y(), uv.y()), 1);
            max.set(std::max(max.x(), uv.x()), std::max(max.y(), uv.y()), 1);
        };
        const int32_t n = list->getNumVertices();
        for (int32_t i = 0; i < n; ++i)
        {
            const fltapi::Record* record = list->getVertex(i);
            if (!record || (record->getOpcode() != 70 && record->getOpcode() != 71)) continue;
            osg::ref_ptr<FltVertex> vertex = new FltVertex;
            vertex->set(list, i);
            osg::Vec2f uv;
            if (!vertex->getTextureCoordinate(uv, static_cast<unsigned>(layer))) continue;
            if (!shrink) test(vertex.get(), uv);
            else
            {
                remembered.emplace_back(vertex, uv);
                sum += uv;
            }
        }
        if (shrink && n > 0)
        {
            const osg::Vec2f centre = sum / static_cast<float>(n);
            for (auto& entry : remembered) test(entry.first.get(), entry.second + (centre - entry.second) * 0.2f);
        }
    }
    traverse(face);
}
