// Texture mapping by picked points and by projection: the visitor that writes texture,
// coordinates and mapping index into the faces, and the apply of one mapping sequence.
#include <tools/MapTexture.h>

#include <selection/SelectionKinds.h>
#include <selection/SelectionSet.h>

#include <display/DisplaySync.h>

#include <framework/CurrentEntriesBase.h>
#include <framework/ModelBase.h>
#include <framework/base/FloatRange.h>
#include <framework/base/Messenger.h>

#include <fltapi/FltFile.h>
#include <fltapi/LodSwitchDofRecords.h>
#include <fltapi/PaletteRecords.h>
#include <fltapi/TransformRecords.h>

#include <cmath>

// Named: the unity build joins this file with the other tools' files.
namespace maptexturing {

const char* const TYPE_NAMES[4] = {"THREEPOINT", "FOURPOINT", "CYLINDRICAL", "SPHERICAL"};
const int COLOR_PALETTE_OPCODE = 32;
const int OFF_AXIS = -999;

/// The product of a node's Matrix records, each later one on the left (Mk ... M2 M1), of
/// every node the mapping walks through.
osg::Matrixd ownMatrix(fltapi::PrimNodeRecord& node)
{
    osg::Matrixd local;
    for (const auto& child : node.getChildren())
        if (child->getOpcode() == fltapi::MatrixRecord::OPCODE)
            local = static_cast<const fltapi::MatrixRecord&>(*child).getMatrix() * local;
    return local;
}

osg::Vec3d normalized(const osg::Vec3d& v)
{
    osg::Vec3d n = v;
    n.normalize();
    return n;
}

/// The nearest longitude before (or after) `i` that is not on the axis, wrapping; 0
/// when every other one is on it.
double neighbourLongitude(const std::vector<double>& longitudes, size_t i, bool forward)
{
    const size_t n = longitudes.size();
    for (size_t k = 1; k < n; ++k)
    {
        const size_t j = forward ? (i + k) % n : (i + n - k) % n;
        if (longitudes[j] != OFF_AXIS) return longitudes[j];
    }
    return 0.0;
}

bool finite(const osg::Vec3d& v) { return std::isfinite(v.x()) && std::isfinite(v.y()) && std::isfinite(v.z()); }

/// Two of the points coincide or all three lie on one line (relative to their spread).
bool degenerate(const osg::Vec3d& a, const osg::Vec3d& b, const osg::Vec3d& c)
{
    const osg::Vec3d ab = b - a, ac = c - a, bc = c - b;
    const double lab = ab.length(), lac = ac.length(), lbc = bc.length();
    if (lab == 0.0 || lac == 0.0 || lbc == 0.0) return true;
    return (ab ^ ac).length() <= 1e-9 * lab * lac;
}

} // namespace maptexturing

std::string mappingProblem(const MapTextureParameters& p)
{
    using maptexturing::degenerate;
    using maptexturing::finite;
    const char* const COINCIDENT = "Texture mapping points coincide or lie on one line.";
    const char* const NOT_FINITE = "Invalid texture mapping point or coordinate.";
    const char* const REPETITIONS = "Invalid texture mapping repetitions.";
    const std::array<osg::Vec3d, 4>& g = p.points;
    std::array<osg::Vec3d, 4> t;
    for (size_t k = 0; k < 4; ++k) t[k].set(p.uvs[k].x(), p.uvs[k].y(), 0);
    switch (p.mappingType)
    {
    case THREEPOINT:
        for (size_t k = 0; k < 3; ++k)
            if (!finite(g[k]) || !finite(t[k])) return NOT_FINITE;
        if (degenerate(g[0], g[1], g[2]) || degenerate(t[0], t[1], t[2])) return COINCIDENT;
        return std::string();
    case FOURPOINT:
        for (size_t k = 0; k < 4; ++k)
            if (!finite(g[k]) || !finite(t[k])) return NOT_FINITE;
        // Any three of the four on one line leave the perspective without a solution.
        for (size_t skip = 0; skip < 4; ++skip)
        {
            std::array<size_t, 3> k{};
            for (size_t i = 0, n = 0; i < 4; ++i)
                if (i != skip) k[n++] = i;
            if (degenerate(g[k[0]], g[k[1]], g[k[2]]) || degenerate(t[k[0]], t[k[1]], t[k[2]])) return COINCIDENT;
        }
        return std::string();
    case CYLINDRICAL:
    case SPHERICAL:
    {
        const bool sphere = p.mappingType == SPHERICAL;
        const size_t count = !p.addToPalette ? 3 : sphere ? 1 : 2;
        for (size_t k = 0; k < count; ++k)
            if (!finite(g[k])) return NOT_FINITE;
        for (size_t k = 0; k < 4; ++k)
            if (!finite(t[k])) return NOT_FINITE;
        if (p.addToPalette)
        {
            // The palette record keeps the count in single precision.
            if (p.paletteRepetitions == 0.0 || !zelk::fitsFloat(p.paletteRepetitions)) return REPETITIONS;
            if (!sphere && g[0] == g[1]) return COINCIDENT;
            return std::string();
        }
        const double h = p.degreesPerHorizontalRepetition, v = p.degreesPerVerticalRepetition;
        if (h == 0.0 || !std::isfinite(h) || (sphere && (v == 0.0 || !std::isfinite(v)))) return REPETITIONS;
        if (degenerate(g[0], g[1], g[2])) return COINCIDENT;
        return std::string();
    }
    default: return std::string();
    }
}

std::string mappingTypeName(int type) { return type >= 0 && type < 4 ? maptexturing::TYPE_NAMES[type] : std::string(); }

int mappingTypeFromName(const std::string& name)
{
    for (int type = 0; type < 4; ++type)
        if (name == maptexturing::TYPE_NAMES[type]) return type;
    return NO_MAPPING;
}

bool vertexTextureCoordinate(const fltapi::Record* vertex, osg::Vec2f& uv)
{
    if (const auto* t = dynamic_cast<const fltapi::TextureVertexRecord*>(vertex)) uv = t->getUv();
    else if (const auto* nt = dynamic_cast<const fltapi::NormalTextureVertexRecord*>(vertex)) uv = nt->getUv();
    else return false;
    return true;
}

bool setVertexTextureCoordinate(fltapi::Record* vertex, const osg::Vec2f& uv)
{
    if (auto* t = dynamic_cast<fltapi::TextureVertexRecord*>(vertex)) t->setUv(uv);
    else if (auto* nt = dynamic_cast<fltapi::NormalTextureVertexRecord*>(vertex)) nt->setUv(uv);
    else return false;
    return true;
}

// ------------------------------------------------------------ visitor

MapTextureVisitor::MapTextureVisitor(const std::array<osg::Vec3d, 4>& p, const std::array<osg::Vec2d, 4>& t,
                                     double horizontal, double vertical, const osg::Vec3d& axis, int texture,
                                     int mapping, int type, int layer_, int previous, const osg::Matrixd& put)
    : RecordVisitor(TRAVERSE_LOCAL), points(p), uvs(t), degreesPerHorizontalRepetition(horizontal),
      degreesPerVerticalRepetition(vertical), textureIndex(texture), mappingIndex(mapping), mappingType(type),
      layer(layer_), previousLayer(previous), putMatrix(put)
{
    xAxis = maptexturing::normalized(points[1] - points[0]);
    zAxis = axis;
    yAxis = zAxis ^ xAxis;
}

void MapTextureVisitor::apply(fltapi::DofRecord& dof)
{
    const osg::Matrixd saved = matrix;
    matrix = dof.getMatrix() * matrix;
    apply(static_cast<fltapi::PrimNodeRecord&>(dof));
    matrix = saved;
}

void MapTextureVisitor::apply(fltapi::PrimNodeRecord& node)
{
    const osg::Matrixd saved = matrix;
    const osg::Matrixd local = maptexturing::ownMatrix(node);
    if (!local.isIdentity()) matrix = local * matrix;
    traverse(node);
    matrix = saved;
}

osg::Vec3d MapTextureVisitor::world(const osg::Vec3d& local) const
{
    return matrix.isIdentity() ? local : local * matrix;
}

osg::Vec2f MapTextureVisitor::projectedUv(const osg::Vec3d& p, const std::vector<double>& longitudes,
                                          const std::vector<double>& latitudes, size_t i, bool seam) const
{
    double longitude = i < longitudes.size() ? longitudes[i] : 0.0;
    if (longitude == maptexturing::OFF_AXIS)
    {
        double before = maptexturing::neighbourLongitude(longitudes, i, false);
        double after = maptexturing::neighbourLongitude(longitudes, i, true);
        if (seam)
        {
            if (before < 180.0) before += 360.0;
            if (after < 180.0) after += 360.0;
        }
        longitude = (before + after) / 2.0;
    }
    if (seam && longitude < 180.0) longitude += 360.0;
    const double s = longitude / degreesPerHorizontalRepetition;
    double t = 0.0;
    if (mappingType == CYLINDRICAL)
    {
        const osg::Vec3d height = points[2] - points[1];
        const double length2 = height.length2();
        // A cylinder without height maps everything at its foot.
        t = length2 > 0.0 ? (height * (p - points[0])) / length2 : 0.0;
    }
    else
        t = (i < latitudes.size() ? latitudes[i] : 0.0) / degreesPerVerticalRepetition;
    const osg::Vec2d& t1 = uvs[0];
    const osg::Vec2d& t2 = uvs[1];
    const osg::Vec2d& t3 = uvs[2];
    const osg::Vec2d& t4 = uvs[3];
    const double u = ((1 - s) * t1.x() + s * t2.x()) * (1 - t) + ((1 - s) * t4.x() + s * t3.x()) * t;
    const double v = ((1 - s) * t1.y() + s * t2.y()) * (1 - t) + ((1 - s) * t4.y() + s * t3.y()) * t;
    return osg::Vec2f(zelk::toFloat(u), zelk::toFloat(v));
}

osg::Vec2f MapTextureVisitor::coordinate(const osg::Vec3d& p, const std::vector<double>& longitudes,
                                         const std::vector<double>& latitudes, size_t i, bool seam) const
{
    if (mappingType == CYLINDRICAL || mappingType == SPHERICAL) return projectedUv(p, longitudes, latitudes, i, seam);
    const osg::Vec3d mapped = p * putMatrix;
    return osg::Vec2f(zelk::toFloat(mapped.x()), zelk::toFloat(mapped.y()));
}

fltapi::Record* MapTextureVisitor::texturedVertex(fltapi::VertexListRecord& list, int32_t i, fltapi::Record* vertex)
{
    const int op = vertex->getOpcode();
    if (op != fltapi::VertexRecord::OPCODE && op != fltapi::NormalVertexRecord::OPCODE) return vertex;
    // Converted without the list, and put at this position: a record listed twice is
    // converted at each of its places.
    osg::ref_ptr<fltapi::Record> made = op == fltapi::VertexRecord::OPCODE
                                            ? fltapi::convertToTextureVertex(vertex, nullptr)
                                            : fltapi::convertToNormalTextureVertex(vertex, nullptr);
    if (!made || !list.setVertex(i, made.get())) return vertex;
    return made.get();
}

void MapTextureVisitor::addVertexChange(fltapi::Record* kept, fltapi::Record* textured, fltapi::VertexListRecord* list,
                                        const osg::Vec2f& uv)
{
    VertexChange change;
    change.oldVertex = kept;
    change.newVertex = textured;
    change.vertexList = list;
    change.uv = uv;
    vertexChanges.push_back(change);
}

void MapTextureVisitor::restorePreviousLayer(fltapi::FaceRecord& face)
{
    if (previousLayer == 0)
    {
        const auto found = savedBaseLayers.find(&face);
        if (found == savedBaseLayers.end()) return;
        const BaseLayerState& state = found->second;
        face.setTextureIndex(0, state.textureIndex);
        // The mapping index of layer 0 comes back with its coordinates.
        if (face.getTextureMappingIndex(0) != state.mappingIndex && state.mappingIndex >= -1)
            face.setField<int16_t>(64, static_cast<int16_t>(state.mappingIndex));
        fltapi::VertexListRecord* list = face.getVertexList();
        if (!list) return;
        const size_t count = std::min(state.vertices.size(), state.uvs.size());
        for (size_t i = 0; i < count && static_cast<int32_t>(i) < list->getNumVertices(); ++i)
        {
            fltapi::Record* saved = state.vertices[i].get();
            if (!saved) continue;
            fltapi::Record* current = list->getVertex(static_cast<int32_t>(i));
            if (current == saved) setVertexTextureCoordinate(current, state.uvs[i]);
            else list->setVertex(static_cast<int32_t>(i), saved);
        }
    }
    else
    {
        const auto found = savedLayers.find(&face);
        if (found != savedLayers.end()) face.setTextureLayer(previousLayer, found->second);
    }
}

void MapTextureVisitor::mapWithoutPalette(fltapi::FaceRecord& face)
{
    fltapi::VertexListRecord* list = face.getVertexList();
    const int32_t count = list ? list->getNumVertices() : 0;
    std::vector<osg::Vec3d> positions;
    for (int32_t i = 0; i < count; ++i)
    {
        const fltapi::Record* vertex = list->getVertex(i);
        positions.push_back(vertex ? world(fltapi::getVertexCoordinates(vertex)) : osg::Vec3d());
    }
    std::vector<double> longitudes, latitudes;
    bool seam = false;
    if (mappingType == CYLINDRICAL || mappingType == SPHERICAL)
        seam = fltapi::TextureMappingPaletteRecord::calculateSphericalAngles(positions, points[0], xAxis, yAxis, zAxis,
                                                                             longitudes, latitudes, true, false);

    if (computeOnly)
    {
        for (int32_t i = 0; i < count; ++i)
        {
            const osg::Vec2f uv =
                coordinate(positions[static_cast<size_t>(i)], longitudes, latitudes, static_cast<size_t>(i), seam);
            if (list->getVertex(i) && !(std::isfinite(uv.x()) && std::isfinite(uv.y()))) unrepresentable = true;
        }
        return;
    }
    if (layer != previousLayer) restorePreviousLayer(face);

    if (layer == 0)
    {
        BaseLayerState found;
        found.textureIndex = face.getTextureIndex(0);
        found.mappingIndex = face.getTextureMappingIndex(0);
        oldTextureIndices[&face] = found.textureIndex;
        oldMappingIndices[&face] = found.mappingIndex;
        bool changedFace = false;
        for (int32_t i = 0; i < count; ++i)
        {
            osg::ref_ptr<fltapi::Record> kept = list->getVertex(i);
            // Positions stay aligned with the vertex list: a restore reads them by place.
            found.vertices.push_back(kept);
            found.uvs.push_back(osg::Vec2f());
            if (!kept) continue;
            fltapi::Record* textured = texturedVertex(*list, i, kept.get());
            osg::Vec2f old;
            const bool hasCoordinate = vertexTextureCoordinate(textured, old);
            found.uvs.back() = old;
            changedFace = true;
            if (!hasCoordinate) continue;
            setVertexTextureCoordinate(textured, coordinate(positions[static_cast<size_t>(i)], longitudes, latitudes,
                                                            static_cast<size_t>(i), seam));
            addVertexChange(kept.get(), textured, list, old);
        }
        // A face without vertex records is left as it is: nothing would undo it.
        if (changedFace)
        {
            face.setTextureIndex(0, textureIndex);
            face.setField<int16_t>(64, -1);
            if (face.getFltFile()) face.applyTextureMapping(0xFFFFFFFFu);
            applied = true;
        }
        foundBaseLayers.emplace(&face, found);
    }
    else
    {
        std::vector<osg::Vec2f> coordinates;
        for (int32_t i = 0; i < count; ++i)
        {
            if (!list->getVertex(i)) continue;
            coordinates.push_back(coordinate(positions[static_cast<size_t>(i)], longitudes, latitudes,
                                             static_cast<size_t>(i), seam));
        }
        if (coordinates.empty()) return;
        applied = true;
        fltapi::FaceRecord::TextureLayer before;
        face.getTextureLayer(layer, before);
        foundLayers.emplace(&face, before);
        face.setLayerTextureIndex(layer, textureIndex);
        face.setLayerUvs(layer, coordinates);
        face.setTextureMappingIndex(layer, -1);
    }
}

void MapTextureVisitor::mapWithPalette(fltapi::FaceRecord& face)
{
    if (layer == 0)
    {
        BaseLayerState found;
        found.textureIndex = face.getTextureIndex(0);
        found.mappingIndex = face.getTextureMappingIndex(0);
        oldTextureIndices[&face] = found.textureIndex;
        oldMappingIndices[&face] = found.mappingIndex;
        foundBaseLayers.emplace(&face, found);
    }
    else
    {
        fltapi::FaceRecord::TextureLayer before;
        face.getTextureLayer(layer, before);
        foundLayers.emplace(&face, before);
    }
    if (fltapi::VertexListRecord* list = face.getVertexList())
        for (int32_t i = 0; i < list->getNumVertices(); ++i)
        {
            osg::ref_ptr<fltapi::Record> kept = list->getVertex(i);
            if (!kept) continue;
            fltapi::Record* textured = texturedVertex(*list, i, kept.get());
            osg::Vec2f current;
            if (!vertexTextureCoordinate(textured, current)) continue;
            addVertexChange(kept.get(), textured, list, current);
        }
    if (layer == 0) face.setTextureIndex(0, textureIndex);
    else face.setLayerTextureIndex(layer, textureIndex);
    face.setTextureMappingIndex(layer, mappingIndex);
    applied = true;
}

void MapTextureVisitor::apply(fltapi::FaceRecord& face)
{
    if (mappingIndex < 0) mapWithoutPalette(face);
    else mapWithPalette(face);
}

namespace maptexturing {

/// Runs `visitor` from each selected node of `model`; the nodes below which it changed
/// a face go to `records`.
void visitSelection(ModelBase& model, MapTextureVisitor& visitor, SurfaceOperation::Records& records)
{
    SelectionSet* selection = model.getSelectionSet();
    if (!selection) return;
    static const int modes[] = {POLYGON_MODE, OBJECT_MODE, GROUP_MODE, LOD_MODE, DOF_MODE, SWITCH_MODE, HEADER_MODE};
    for (const int mode : modes)
    {
        Selection* picked = selection->getSelectionForMode(mode);
        const SelectionKind* kind = findSelectionKind(mode);
        if (!picked || !kind || !kind->records) continue;
        for (fltapi::Record* node : kind->records(*picked))
        {
            auto* primary = dynamic_cast<fltapi::PrimNodeRecord*>(node);
            if (!primary) continue;
            visitor.applied = false;
            visitor.matrix = primary->getParentMatrix(0xFFFFFFFFu);
            primary->accept(visitor);
            if (visitor.applied) records.insert(node);
        }
    }
}

} // namespace maptexturing

// ------------------------------------------------------------ mapping sequence

void MapTextureMapping::startSequence()
{
    savedLayers.clear();
    savedBaseLayers.clear();
    appliedLayer = parameters.layer;
    paletteRecord = nullptr;
}

int MapTextureMapping::preparePaletteRecord(ModelBase& model)
{
    if (paletteRecord.valid())
    {
        // The display builds the mapping's texture generator anew.
        if (Sync* sync = model.getSync()) sync->clearTexGens();
        return paletteRecord->getIndex();
    }
    fltapi::FltFile* file = model.getFltFile();
    if (!file) return -1;
    osg::ref_ptr<fltapi::Record> made = file->createRecord(fltapi::TextureMappingPaletteRecord::OPCODE);
    auto* record = dynamic_cast<fltapi::TextureMappingPaletteRecord*>(made.get());
    if (!record) return -1;
    int index = 0;
    fltapi::TextureMappingPaletteRecord* largest = nullptr;
    for (fltapi::TextureMappingPaletteRecord* existing : file->getTextureMappingPalettes())
        if (existing && (!largest || existing->getIndex() >= largest->getIndex())) largest = existing;
    if (largest) index = largest->getIndex() + 1;
    record->setIndex(index);
    paletteRecord = record;
    if (fltapi::HeaderRecord* header = file->getHeader())
    {
        fltapi::Record* after = largest && largest->getParent() == header
                                    ? static_cast<fltapi::Record*>(largest)
                                    : header->getFirstChildWithOpcode(maptexturing::COLOR_PALETTE_OPCODE);
        if (after) header->insertChildAfter(record, after);
        else header->addChild(record, true);
    }
    file->resetTextureMappingPalettes();
    model.reloadPalettes();
    return index;
}

void MapTextureMapping::writePaletteRecord()
{
    fltapi::TextureMappingPaletteRecord& r = *paletteRecord;
    const std::array<osg::Vec3d, 4>& p = parameters.points;
    const std::array<osg::Vec2d, 4>& t = parameters.uvs;
    const float repetitions = static_cast<float>(parameters.paletteRepetitions);
    switch (parameters.mappingType)
    {
    case THREEPOINT:
    case FOURPOINT:
    {
        const bool four = parameters.mappingType == FOURPOINT;
        r.setType(four ? 2 : 1);
        const osg::Vec3d low(std::min({p[0].x(), p[1].x(), p[2].x()}), std::min({p[0].y(), p[1].y(), p[2].y()}),
                             std::min({p[0].z(), p[1].z(), p[2].z()}));
        const osg::Vec3d high(std::max({p[0].x(), p[1].x(), p[2].x()}), std::max({p[0].y(), p[1].y(), p[2].y()}),
                              std::max({p[0].z(), p[1].z(), p[2].z()}));
        r.setLowerLeftCorner(low);
        r.setUpperRightCorner(high);
        const int n = four ? 4 : 3;
        for (int k = 0; k < n; ++k)
        {
            r.setTexturePoint(k + 1, osg::Vec3d(t[static_cast<size_t>(k)].x(), t[static_cast<size_t>(k)].y(), 0));
            r.setGeometryPoint(k + 1, p[static_cast<size_t>(k)]);
        }
        r.updateMatrices();
        break;
    }
    case CYLINDRICAL:
        r.setType(5);
        r.setRadialScale(repetitions);
        r.setEndPoint1(p[0]);
        r.setEndPoint2(p[1]);
        r.updateMatrices();
        break;
    case SPHERICAL:
        r.setType(4);
        r.setSphericalScale(repetitions);
        r.setSphericalCenter(p[0]);
        r.setSphericalFactor1(repetitions);
        break;
    default: break;
    }
}

MapTextureMapping::Result MapTextureMapping::apply(ModelBase& model)
{
    Result result;
    MapTextureParameters& p = parameters;
    if (p.mappingType == THREEPOINT)
    {
        p.points[3] = p.points[2] - (p.points[1] - p.points[0]);
        p.uvs[3] = p.uvs[2] - p.uvs[1] + p.uvs[0];
    }
    osg::Matrixd put;
    if (p.mappingType == THREEPOINT || p.mappingType == FOURPOINT)
    {
        std::array<osg::Vec3d, 4> g = p.points;
        std::array<osg::Vec3d, 4> t;
        for (size_t k = 0; k < 4; ++k) t[k].set(p.uvs[k].x(), p.uvs[k].y(), 0);
        put = fltapi::TextureMappingPaletteRecord::calculatePutMatrix(g[0], g[1], g[2], g[3], t[0], t[1], t[2], t[3],
                                                                      p.mappingType == FOURPOINT);
    }
    const osg::Vec3d axis = maptexturing::normalized(p.points[2] - p.points[1]);
    const int texture = model.getCurrentEntries().getCurrentTexture();
    if (!p.addToPalette)
    {
        // Numbers that are fine on their own may still map a vertex beyond what a texture
        // coordinate holds: the mapping is worked out first and refused whole then.
        MapTextureVisitor trial(p.points, p.uvs, p.degreesPerHorizontalRepetition, p.degreesPerVerticalRepetition,
                                axis, texture, -1, p.mappingType, p.layer, appliedLayer, put);
        trial.computeOnly = true;
        SurfaceOperation::Records none;
        maptexturing::visitSelection(model, trial, none);
        if (trial.unrepresentable)
        {
            Messenger::instance()->warning(
                "The texture was not mapped: its coordinates would lie beyond the range a model can hold.");
            return result;
        }
    }
    int mapping = -1;
    const bool madeRecord = p.addToPalette && !paletteRecord.valid();
    if (p.addToPalette)
    {
        mapping = preparePaletteRecord(model);
        if (paletteRecord.valid()) writePaletteRecord();
    }

    MapTextureVisitor visitor(p.points, p.uvs, p.degreesPerHorizontalRepetition, p.degreesPerVerticalRepetition, axis,
                              texture, mapping, p.mappingType, p.layer, appliedLayer, put);
    visitor.savedLayers = savedLayers;
    visitor.savedBaseLayers = savedBaseLayers;
    maptexturing::visitSelection(model, visitor, result.records);
    result.vertexChanges = visitor.getVertexChanges();
    result.oldTextureIndices = visitor.getOldTextureIndices();
    result.oldMappingIndices = visitor.getOldMappingIndices();
    result.foundLayers = visitor.getFoundLayers();
    if (p.layer != appliedLayer || (savedLayers.empty() && savedBaseLayers.empty()))
    {
        savedLayers = visitor.getFoundLayers();
        savedBaseLayers = visitor.getFoundBaseLayers();
    }
    // Nothing mapped records no command: the palette keeps no mapping of it either.
    if (madeRecord && result.records.empty()) dropPaletteRecord(model);
    CurrentEntriesBase& entries = model.getCurrentEntries();
    if (madeRecord && paletteRecord.valid() && entries.getCurrentTextureMapping() != mapping)
        entries.setCurrentTextureMapping(mapping, true);
    if (Sync* sync = model.getSync()) sync->updateRecords(result.records, true, false, true);
    appliedLayer = p.layer;
    return result;
}

void MapTextureMapping::dropPaletteRecord(ModelBase& model)
{
    osg::ref_ptr<fltapi::TextureMappingPaletteRecord> record = paletteRecord;
    paletteRecord = nullptr;
    fltapi::FltFile* file = model.getFltFile();
    if (!record || !file || !record->getParent()) return;
    record->getParent()->removeChild(record.get());
    file->resetTextureMappingPalettes();
    model.reloadPalettes();
}
