#include <plugins/OsgFltConvertingVisitor.h>

#include <plugins/ConversionHelpers.h>
#include <plugins/ForeignReader.h>

#include <framework/DataFiles.h>
#include <framework/base/AppHooks.h>
#include <framework/base/Messenger.h>
#include <framework/base/Util.h>

#include <fltapi/FltFile.h>
#include <fltapi/Hooks.h>
#include <fltapi/LodSwitchDofRecords.h>
#include <fltapi/MorePaletteRecords.h>
#include <fltapi/PaletteRecords.h>
#include <fltapi/PrimaryRecords.h>
#include <fltapi/TextureRecords.h>
#include <fltapi/TransformRecords.h>
#include <fltapi/VertexRecords.h>

#include <osg/CullFace>
#include <osg/Geode>
#include <osg/LOD>
#include <osg/PagedLOD>
#include <osg/ProxyNode>
#include <osg/Sequence>
#include <osg/Switch>
#include <osg/Transform>
#include <osgDB/ReadFile>
#include <osgDB/Registry>
#include <osgSim/DOFTransform>
#include <osgSim/LightPointNode>
#include <osgSim/MultiSwitch>
#include <osgSim/Sector>
#include <osgSim/ShapeAttribute>

#include <cmath>
#include <sstream>

using namespace fltapi;
using namespace zelk::conversion;

namespace {

const int OPCODE_GROUP = 2, OPCODE_OBJECT = 4, OPCODE_FACE = 5, OPCODE_DOF = 14, OPCODE_MATRIX = 49,
          OPCODE_EXTERNAL = 63, OPCODE_VERTEX_LIST = 72, OPCODE_LOD = 73, OPCODE_GENERAL_MATRIX = 94,
          OPCODE_SWITCH = 96, OPCODE_LIGHT_POINT = 111;

const uint32_t GROUP_FORWARD = 0x40000000u, GROUP_SWING = 0x20000000u, GROUP_BACKWARD = 0x02000000u;

void setMatrixFloats(Record* record, const osg::Matrixd& m)
{
    for (int k = 0; k < 16; ++k) record->setField<float>(4 + 4 * k, static_cast<float>(m(k / 4, k % 4)));
}

void setFlag(Record* record, uint64_t offset, uint32_t mask, bool on)
{
    const uint32_t flags = record->getField<uint32_t>(offset);
    record->setField<uint32_t>(offset, on ? (flags | mask) : (flags & ~mask));
}

} // namespace

// ---------------------------------------------------------------------------

void OsgFltConverterState::captureState(osg::StateSet* target) const
{
    if (!target) return;
    target->clear();
    for (const auto& mode : _modeMap)
        // Written into the list: setMode refuses modes that attributes own (GL_COLOR_MATERIAL).
        if (!mode.second.valueVec.empty()) target->getModeList()[mode.first] = mode.second.valueVec.back();
    for (const auto& attribute : _attributeMap)
        if (!attribute.second.attributeVec.empty())
        {
            const AttributePair& top = attribute.second.attributeVec.back();
            target->setAttribute(const_cast<osg::StateAttribute*>(top.first), top.second);
        }
    for (unsigned int unit = 0; unit < _textureModeMapList.size(); ++unit)
        for (const auto& mode : _textureModeMapList[unit])
            if (!mode.second.valueVec.empty()) target->setTextureMode(unit, mode.first, mode.second.valueVec.back());
    for (unsigned int unit = 0; unit < _textureAttributeMapList.size(); ++unit)
        for (const auto& attribute : _textureAttributeMapList[unit])
            if (!attribute.second.attributeVec.empty())
            {
                const AttributePair& top = attribute.second.attributeVec.back();
                target->setTextureAttribute(unit, const_cast<osg::StateAttribute*>(top.first), top.second);
            }
}

// ---------------------------------------------------------------------------

namespace {
/// Pushes a node's state set for the lifetime of a handler.
class StatePush
{
public:
    StatePush(osg::State* state, osg::StateSet* set) : _state(state), _set(set)
    {
        if (_set) _state->pushStateSet(_set);
    }
    ~StatePush()
    {
        if (_set) _state->popStateSet();
    }

private:
    osg::State* _state;
    osg::StateSet* _set;
};
} // namespace

OsgFltConvertingVisitor::OsgFltConvertingVisitor(FltFile* target, std::string sourceName, const int& count)
    : osg::NodeVisitor(TRAVERSE_ALL_CHILDREN), file(target), fileName(std::move(sourceName)), nodeCount(count)
{
    if (file)
    {
        file->createDefaultRecords();
        header = file->getHeader();
        if (header)
        {
            header->setFormatVersion(1620);
            header->setPackedColorMode(true);
            if (ColorPaletteRecord* colors = file->getColorPalette()) colors->setDefaultColors();
        }
    }
    currentParent = header;
    state = new OsgFltConverterState;
    if (!fileName.empty()) convertingFiles.enter(fileName, osgDB::Registry::instance()->getOptions());
}

OsgFltConvertingVisitor::~OsgFltConvertingVisitor() = default;

PrimNodeRecord* OsgFltConvertingVisitor::createNode(int opcode)
{
    osg::ref_ptr<Record> record = file->createRecord(opcode);
    PrimNodeRecord* node = dynamic_cast<PrimNodeRecord*>(record.get());
    if (!node) return nullptr;
    record.release();
    return node;
}

void OsgFltConvertingVisitor::warnMissingRecord(int opcode, const char* what)
{
    for (int warned : warnedOpcodes)
        if (warned == opcode) return;
    warnedOpcodes.push_back(opcode);
    Messenger::instance()->warning(std::string("Import: ") + what + " can't be converted yet and were left out.");
}

void OsgFltConvertingVisitor::copyDescriptions(const osg::Node* node, PrimNodeRecord* record,
                                               const osgSim::ShapeAttributeList* attributes)
{
    if (!record) return;
    std::string text = record->getComment();
    auto append = [&text](const std::string& line) {
        if (!text.empty()) text += '\n';
        text += line;
    };
    if (node)
        for (const std::string& description : node->getDescriptions()) append(description);
    if (attributes)
        for (const osgSim::ShapeAttribute& attribute : *attributes)
        {
            std::ostringstream value;
            switch (attribute.getType())
            {
            case osgSim::ShapeAttribute::INTEGER: value << attribute.getInt(); break;
            case osgSim::ShapeAttribute::DOUBLE: value << attribute.getDouble(); break;
            case osgSim::ShapeAttribute::STRING:
                if (attribute.getString()) value << attribute.getString();
                break;
            default: continue;
            }
            append(attribute.getName() + "=" + value.str());
        }
    if (!text.empty()) record->setComment(text);
}

void OsgFltConvertingVisitor::nameAndAttach(PrimNodeRecord* record, const osg::Node& node)
{
    copyDescriptions(&node, record);
    if (node.getName().empty() || !record->setName(node.getName(), false)) record->setDefaultName();
    currentParent->addChild(record, true);
}

void OsgFltConvertingVisitor::traverseUnder(PrimNodeRecord* record, osg::Node& node)
{
    PrimNodeRecord* previous = currentParent;
    currentParent = record;
    traverse(node);
    currentParent = previous;
}

void OsgFltConvertingVisitor::countNode()
{
    ++nodesDone;
    if (nodeCount > 0) zelk::appHooks().setProgress(nodesDone * 15.0f / nodeCount);
}

void OsgFltConvertingVisitor::apply(osg::Node& node)
{
    if (!canConvert()) return;
    if (typeid(node) == typeid(osgSim::LightPointNode))
    {
        convertLightPointNode(static_cast<osgSim::LightPointNode*>(&node));
        return;
    }
    traverse(node);
}

void OsgFltConvertingVisitor::apply(osg::Group& node)
{
    if (!canConvert()) return;
    if (typeid(node) == typeid(osgSim::MultiSwitch))
    {
        convertMultiSwitch(static_cast<osgSim::MultiSwitch*>(&node));
        return;
    }
    StatePush push(state.get(), node.getStateSet());
    PrimNodeRecord* group = createNode(OPCODE_GROUP);
    nameAndAttach(group, node);
    traverseUnder(group, node);
    countNode();
}

void OsgFltConvertingVisitor::apply(osg::Switch& node)
{
    if (!canConvert()) return;
    StatePush push(state.get(), node.getStateSet());
    SwitchRecord* record = static_cast<SwitchRecord*>(createNode(OPCODE_SWITCH));
    nameAndAttach(record, node);
    traverseUnder(record, node);
    record->setChildMasks(SwitchRecord::ChildMasks());
    if (record->getNumberOfMasks() > 0)
    {
        for (unsigned int i = 0; i < node.getNumChildren(); ++i)
        {
            if (node.getValue(i)) record->setMaskBit(0, static_cast<int>(i));
            else record->clearMaskBit(0, static_cast<int>(i));
        }
        record->setCurrentMask(0);
    }
    countNode();
}

void OsgFltConvertingVisitor::convertMultiSwitch(osgSim::MultiSwitch* node)
{
    if (!canConvert() || !node) return;
    StatePush push(state.get(), node->getStateSet());
    SwitchRecord* record = static_cast<SwitchRecord*>(createNode(OPCODE_SWITCH));
    nameAndAttach(record, *node);
    traverseUnder(record, *node);
    record->setChildMasks(SwitchRecord::ChildMasks());
    const osgSim::MultiSwitch::SwitchSetList& sets = node->getSwitchSetList();
    if (!sets.empty()) record->setNumberOfMasks(static_cast<uint32_t>(sets.size()));
    for (unsigned int s = 0; s < sets.size(); ++s)
    {
        const size_t count = std::min<size_t>(node->getNumChildren(), sets[s].size());
        for (unsigned int j = 0; j < count; ++j)
        {
            if (sets[s][j]) record->setMaskBit(static_cast<int>(s), static_cast<int>(j));
            else record->clearMaskBit(static_cast<int>(s), static_cast<int>(j));
        }
    }
    const int active = static_cast<int>(node->getActiveSwitchSet());
    if (active >= 0 && active < record->getNumberOfMasks()) record->setCurrentMask(static_cast<uint32_t>(active));
    countNode();
}

void OsgFltConvertingVisitor::apply(osg::Sequence& node)
{
    if (!canConvert()) return;
    StatePush push(state.get(), node.getStateSet());
    PrimNodeRecord* group = createNode(OPCODE_GROUP);
    nameAndAttach(group, node);
    osg::Sequence::LoopMode mode;
    int begin, end;
    node.getInterval(mode, begin, end);
    if (mode == osg::Sequence::LOOP)
    {
        setFlag(group, 16, GROUP_BACKWARD, false);
        setFlag(group, 16, GROUP_FORWARD, true);
    }
    else if (mode == osg::Sequence::SWING)
        setFlag(group, 16, GROUP_SWING, true);
    traverseUnder(group, node);
    countNode();
}

void OsgFltConvertingVisitor::apply(osg::Transform& node)
{
    if (!canConvert()) return;
    if (typeid(node) == typeid(osgSim::DOFTransform))
    {
        convertDof(static_cast<osgSim::DOFTransform*>(&node));
        return;
    }
    StatePush push(state.get(), node.getStateSet());
    PrimNodeRecord* group = createNode(OPCODE_GROUP);
    nameAndAttach(group, node);
    osg::Matrixd matrix;
    node.computeLocalToWorldMatrix(matrix, nullptr);
    osg::ref_ptr<Record> m = file->createRecord(OPCODE_MATRIX);
    osg::ref_ptr<Record> g = file->createRecord(OPCODE_GENERAL_MATRIX);
    setMatrixFloats(m.get(), matrix);
    setMatrixFloats(g.get(), matrix);
    group->addChild(m.get(), true);
    group->addChild(g.get(), true);
    traverseUnder(group, node);
    countNode();
}

PrimNodeRecord* OsgFltConvertingVisitor::createLodRecord(const osg::LOD& lod, unsigned int position)
{
    LodRecord* record = static_cast<LodRecord*>(createNode(OPCODE_LOD));
    record->setDefaultName();
    const long ranges = static_cast<long>(lod.getNumRanges());
    const long r = lod.getRangeMode() == osg::LOD::PIXEL_SIZE_ON_SCREEN ? ranges - 1 - long(position)
                                                                         : long(position);
    // A child without a range of its own keeps the record's default distances.
    if (r >= 0 && r < ranges)
    {
        record->setSwitchInDistance(lod.getMaxRange(static_cast<unsigned int>(r)));
        record->setSwitchOutDistance(lod.getMinRange(static_cast<unsigned int>(r)));
    }
    record->setCenter(osg::Vec3d(lod.getCenter()));
    record->setFreezeCenter(lod.getCenterMode() == osg::LOD::USER_DEFINED_CENTER);
    return record;
}

void OsgFltConvertingVisitor::convertLod(osg::LOD& lod, PrimNodeRecord* group, unsigned int position,
                                         osg::Node* child)
{
    PrimNodeRecord* record = createLodRecord(lod, position);
    group->addChild(record, true);
    if (!child) return;
    PrimNodeRecord* previous = currentParent;
    currentParent = record;
    child->accept(*this);
    currentParent = previous;
}

void OsgFltConvertingVisitor::apply(osg::LOD& node)
{
    if (!canConvert()) return;
    StatePush push(state.get(), node.getStateSet());
    PrimNodeRecord* group = createNode(OPCODE_GROUP);
    nameAndAttach(group, node);
    for (unsigned int i = 0; i < node.getNumChildren(); ++i)
        if (node.getChild(i)) convertLod(node, group, i, node.getChild(i));
    countNode();
}

void OsgFltConvertingVisitor::apply(osg::PagedLOD& node)
{
    if (!canConvert()) return;
    StatePush push(state.get(), node.getStateSet());
    PrimNodeRecord* group = createNode(OPCODE_GROUP);
    nameAndAttach(group, node);
    unsigned int nextChild = 0;
    for (unsigned int i = 0; i < node.getNumFileNames(); ++i)
    {
        std::string name = node.getFileName(i);
        if (name.empty())
        {
            if (nextChild < node.getNumChildren()) convertLod(node, group, i, node.getChild(nextChild++));
            continue;
        }
        if (!node.getDatabasePath().empty()) name = node.getDatabasePath() + name;
        PrimNodeRecord* record = createLodRecord(node, i);
        group->addChild(record, true);
        // A paged child is only ever read as a model: never a URL, a script or a pseudo-loader.
        if (!zelk::isModelFileName(name))
        {
            Messenger::instance()->warning("Paged file not read: " + name, true);
            continue;
        }
        const osgDB::Options* options = osgDB::Registry::instance()->getOptions();
        if (!convertingFiles.enter(name, options)) continue;
        std::string failure;
        osg::ref_ptr<osg::Node> paged = zelk::readForeignNode(
            name, options, osgDB::Registry::instance()->getDataFilePathList(), nullptr, failure);
        if (!failure.empty())
            Messenger::instance()->warning("Failed reading paged file: " + name + " (" + failure + ")", true);
        if (paged)
        {
            PrimNodeRecord* previous = currentParent;
            currentParent = record;
            paged->accept(*this);
            currentParent = previous;
        }
        convertingFiles.leave();
    }
    countNode();
}

void OsgFltConvertingVisitor::apply(osg::ProxyNode& node)
{
    if (!canConvert()) return;
    for (unsigned int i = 0; i < node.getNumFileNames(); ++i)
    {
        const std::string& name = node.getFileName(i);
        if (name.empty()) continue;
        PrimNodeRecord* record = createNode(OPCODE_EXTERNAL);
        if (!record)
        {
            warnMissingRecord(OPCODE_EXTERNAL, "External references");
            break;
        }
        record->setTextField(4, 200, name);
        externals[name].push_back(record);
        currentParent->addChild(record, true);
    }
    countNode();
}

void OsgFltConvertingVisitor::convertObject(osg::Node& node, const std::vector<osg::Geometry*>& geometries)
{
    ObjectRecord* object = static_cast<ObjectRecord*>(createNode(OPCODE_OBJECT));
    nameAndAttach(object, node);
    giveContractedUserData(object);
    for (osg::Geometry* geometry : geometries) convertGeometry(geometry, object);
}

void OsgFltConvertingVisitor::apply(osg::Geode& node)
{
    if (!canConvert()) return;
    StatePush push(state.get(), node.getStateSet());
    std::vector<osg::Geometry*> geometries;
    for (unsigned int i = 0; i < node.getNumDrawables(); ++i)
        if (node.getDrawable(i) && node.getDrawable(i)->asGeometry())
            geometries.push_back(node.getDrawable(i)->asGeometry());
    convertObject(node, geometries);
    countNode();
}

void OsgFltConvertingVisitor::apply(osg::Geometry& geometry)
{
    if (!canConvert()) return;
    // The geometry pushes its own state set in convertGeometry; the object takes it too.
    convertObject(geometry, {&geometry});
}

// ---------------------------------------------------------------------------
// DOF and light points

void OsgFltConvertingVisitor::convertDof(osgSim::DOFTransform* node)
{
    if (!canConvert() || !node) return;
    StatePush push(state.get(), node->getStateSet());
    DofRecord* dof = static_cast<DofRecord*>(createNode(OPCODE_DOF));
    nameAndAttach(dof, *node);
    auto xyz = [dof](const osg::Vec3& v, uint64_t x, uint64_t y, uint64_t z) {
        dof->setField<double>(x, v.x());
        dof->setField<double>(y, v.y());
        dof->setField<double>(z, v.z());
    };
    xyz(node->getMinTranslate(), 152, 120, 88);
    xyz(node->getMaxTranslate(), 160, 128, 96);
    xyz(node->getCurrentTranslate(), 168, 136, 104);
    xyz(node->getIncrementTranslate(), 176, 144, 112);
    xyz(node->getMinScale(), 344, 312, 280);
    xyz(node->getMaxScale(), 352, 320, 288);
    xyz(node->getCurrentScale(), 360, 328, 296);
    xyz(node->getIncrementScale(), 368, 336, 304);
    const float toDegrees = 180.0f / 3.1415927f;
    auto hpr = [&](const osg::Vec3& v, uint64_t yaw, uint64_t pitch, uint64_t roll) {
        dof->setField<double>(yaw, static_cast<float>(v[0] * toDegrees));
        dof->setField<double>(pitch, static_cast<float>(v[1] * toDegrees));
        dof->setField<double>(roll, static_cast<float>(v[2] * toDegrees));
    };
    hpr(node->getMinHPR(), 248, 184, 216);
    hpr(node->getMaxHPR(), 256, 192, 224);
    hpr(node->getCurrentHPR(), 264, 200, 232);
    hpr(node->getIncrementHPR(), 272, 208, 240);

    const osg::Matrixd& inverse = node->getInversePutMatrix();
    const osg::Vec3f origin(inverse(3, 0), inverse(3, 1), inverse(3, 2));
    osg::Vec3f x(inverse(0, 0), inverse(0, 1), inverse(0, 2));
    osg::Vec3f y(inverse(1, 0), inverse(1, 1), inverse(1, 2));
    if (x.length() > 0) x.normalize();
    if (y.length() > 0) y.normalize();
    dof->setOrigin(osg::Vec3d(origin));
    dof->setPointOnXAxis(osg::Vec3d(origin + x));
    dof->setPointInXYPlane(osg::Vec3d(origin + y));
    dof->setField<uint32_t>(376, node->getLimitationFlags());
    traverseUnder(dof, *node);
    countNode();
}

void OsgFltConvertingVisitor::convertLightPointNode(osgSim::LightPointNode* node)
{
    if (!canConvert() || !node) return;
    PrimNodeRecord* record = createNode(OPCODE_LIGHT_POINT);
    if (!record)
    {
        warnMissingRecord(OPCODE_LIGHT_POINT, "Light points");
        traverse(*node);
        return;
    }
    StatePush push(state.get(), node->getStateSet());
    nameAndAttach(record, *node);
    record->setField<float>(56, node->getMinPixelSize());
    record->setField<float>(60, node->getMaxPixelSize());
    giveContractedUserData(record);
    osg::ref_ptr<Record> listRecord = file->createRecord(OPCODE_VERTEX_LIST);
    VertexListRecord* list = static_cast<VertexListRecord*>(listRecord.get());
    record->addChild(list, true);

    const osgSim::LightPointNode::LightPointList points = node->getLightPointList();
    const double degrees = 57.29577951308232;
    for (size_t i = 0; i < points.size(); ++i)
    {
        const osgSim::LightPoint& point = points[i];
        const bool first = i == 0;
        if (first)
        {
            record->setField<float>(24, point._intensity);
            record->setField<float>(28, point._intensity);
            record->setField<float>(64, 2.0f * point._radius);
            const osgSim::BlinkSequence* blink = point._blinkSequence.get();
            if (blink && blink->getNumPulses() > 0)
            {
                double length;
                osg::Vec4 color;
                blink->getPulse(0, length, color);
                record->setField<float>(120, static_cast<float>(blink->getPulsePeriod()));
                record->setField<float>(124, static_cast<float>(blink->getPhaseShift()));
                record->setField<float>(128, static_cast<float>(length));
            }
        }
        osg::ref_ptr<Record> vertex;
        const osgSim::Sector* sector = point._sector.get();
        if (!sector || typeid(*sector) == typeid(osgSim::ElevationSector))
        {
            vertex = file->createRecord(68);
            if (first) record->setField<int32_t>(96, 0);
        }
        else if (typeid(*sector) == typeid(osgSim::AzimElevationSector) ||
                 typeid(*sector) == typeid(osgSim::AzimSector))
        {
            float minAzimuth, maxAzimuth, fade;
            if (const osgSim::AzimSector* azimuth = dynamic_cast<const osgSim::AzimSector*>(sector))
                azimuth->getAzimuthRange(minAzimuth, maxAzimuth, fade);
            else
                static_cast<const osgSim::AzimElevationSector*>(sector)->getAzimuthRange(minAzimuth, maxAzimuth,
                                                                                          fade);
            const float middle = minAzimuth + (maxAzimuth - minAzimuth) * 0.5f;
            vertex = file->createRecord(69);
            static_cast<NormalVertexRecord*>(vertex.get())->setNormal(std::cos(middle), std::sin(middle), 0.0f);
            if (first)
            {
                record->setField<int32_t>(96, 1);
                record->setField<float>(100, static_cast<float>((maxAzimuth - minAzimuth) * degrees));
                record->setField<float>(104, 180.0f);
            }
        }
        else if (typeid(*sector) == typeid(osgSim::ConeSector))
        {
            const osgSim::ConeSector* cone = static_cast<const osgSim::ConeSector*>(sector);
            osg::Vec3f axis = cone->getAxis();
            if (axis.length() > 0) axis.normalize();
            vertex = file->createRecord(69);
            static_cast<NormalVertexRecord*>(vertex.get())->setNormal(axis);
            if (first)
            {
                record->setField<int32_t>(96, 1);
                record->setField<float>(100, static_cast<float>(cone->getAngle() * degrees));
                record->setField<float>(104, static_cast<float>(cone->getAngle() * degrees));
            }
        }
        else if (typeid(*sector) == typeid(osgSim::DirectionalSector))
        {
            const osgSim::DirectionalSector* directional = static_cast<const osgSim::DirectionalSector*>(sector);
            osg::Vec3f direction = directional->getDirection();
            if (direction.length() > 0) direction.normalize();
            vertex = file->createRecord(69);
            static_cast<NormalVertexRecord*>(vertex.get())->setNormal(direction);
            if (first)
            {
                record->setField<int32_t>(96, 1);
                record->setField<float>(100, static_cast<float>(directional->getHorizLobeAngle() * degrees));
                record->setField<float>(104, static_cast<float>(directional->getVertLobeAngle() * degrees));
                record->setField<float>(108, static_cast<float>(directional->getLobeRollAngle() * degrees));
            }
        }
        if (!vertex) continue;
        list->addVertex(vertex.get());
        setVertexCoordinates(vertex.get(), osg::Vec3d(point._position));
        setVertexPackedColor(vertex.get(), packedColor(point._color, true));
    }
    traverseUnder(record, *node);
    countNode();
}

// ---------------------------------------------------------------------------
// State to palettes

int OsgFltConvertingVisitor::collectTexture(osg::StateSet* s, unsigned int unit, int& mappingIndex)
{
    mappingIndex = -1;
    if (unit >= s->getTextureModeList().size()) return -1;
    // Read from the unit's list: OpenSceneGraph's getTextureMode refuses 0x1702 as no texture mode.
    const osg::StateSet::ModeList& modes = s->getTextureModeList()[unit];
    auto on = [&modes](GLenum mode) {
        auto found = modes.find(mode);
        return found != modes.end() && found->second == osg::StateAttribute::ON;
    };
    if (!on(0x1702) && !on(GL_TEXTURE_2D)) return -1;
    int textureIndex = -1;
    if (osg::Texture2D* texture =
            dynamic_cast<osg::Texture2D*>(s->getTextureAttribute(unit, osg::StateAttribute::TEXTURE)))
    {
        osg::Image* image = texture->getImage();
        const std::string name =
            image && !image->getFileName().empty() ? image->getFileName() : texture->getName();
        if (!name.empty())
        {
            for (size_t i = 0; i < textures.size() && textureIndex < 0; ++i)
                if (textures[i].name == name) textureIndex = static_cast<int>(i);
            if (textureIndex < 0)
            {
                TextureEntry entry;
                entry.name = name;
                entry.image = image;
                entry.texture = texture;
                entry.texEnv = dynamic_cast<osg::TexEnv*>(s->getTextureAttribute(unit, osg::StateAttribute::TEXENV));
                textures.push_back(entry);
                textureIndex = static_cast<int>(textures.size()) - 1;
            }
        }
    }
    osg::TexGen* texGen = dynamic_cast<osg::TexGen*>(s->getTextureAttribute(unit, osg::StateAttribute::TEXGEN));
    if (texGen && texGen->getMode() == osg::TexGen::SPHERE_MAP)
    {
        for (size_t i = 0; i < textureMappings.size() && mappingIndex < 0; ++i)
            if (texGen->compare(*textureMappings[i]) == 0) mappingIndex = static_cast<int>(i);
        if (mappingIndex < 0)
        {
            textureMappings.push_back(texGen);
            mappingIndex = static_cast<int>(textureMappings.size()) - 1;
        }
    }
    return textureIndex;
}

int OsgFltConvertingVisitor::collectShader(osg::StateSet* s)
{
    osg::Program* program = dynamic_cast<osg::Program*>(s->getAttribute(osg::StateAttribute::PROGRAM));
    if (!program) return -1;
    int index = -1;
    for (const auto& entry : shaders)
        if (entry.second.get() == program) index = entry.first;
    if (index < 0) index = shaders.empty() ? 0 : shaders.rbegin()->first + 1;
    shaders.emplace(index, program);
    return index;
}

int OsgFltConvertingVisitor::indexMaterial(osg::Material* material)
{
    for (size_t i = 0; i < materials.size(); ++i)
        if (material->compare(*materials[i]) == 0) return static_cast<int>(i);
    materials.push_back(static_cast<osg::Material*>(material->clone(osg::CopyOp::SHALLOW_COPY)));
    return static_cast<int>(materials.size()) - 1;
}

void OsgFltConvertingVisitor::createPalettes()
{
    if (!header) return;
    Record* colors = header->getFirstChildWithOpcode(32);
    auto insertAfter = [this](Record* record, Record* anchor) {
        if (anchor) header->insertChildAfter(record, anchor);
        else header->addChild(record, true);
    };
    auto insertFirst = [this](Record* record) {
        if (header->getNumChildren() == 0) header->addChild(record, true);
        else header->insertChildBefore(record, header->getChild(0));
    };

    Record* lastMapping = nullptr;
    for (size_t i = 0; i < textureMappings.size(); ++i)
    {
        osg::ref_ptr<TextureMappingPaletteRecord> mapping =
            static_cast<TextureMappingPaletteRecord*>(file->createRecord(TextureMappingPaletteRecord::OPCODE));
        mapping->setIndex(static_cast<int32_t>(i));
        mapping->setType(6);
        insertAfter(mapping.get(), lastMapping ? lastMapping : colors);
        lastMapping = mapping.get();
    }
    file->resetTextureMappingPalettes();

    Record* materialAnchor = lastMapping ? lastMapping : colors;
    for (size_t i = 0; i < materials.size(); ++i)
    {
        osg::ref_ptr<MaterialPaletteRecord> record =
            static_cast<MaterialPaletteRecord*>(file->createRecord(MaterialPaletteRecord::OPCODE));
        const osg::Material* m = materials[i].get();
        const osg::Material::Face both = osg::Material::FRONT_AND_BACK;
        auto rgb = [](const osg::Vec4& c) { return osg::Vec3f(c.r(), c.g(), c.b()); };
        record->setIndex(static_cast<int32_t>(i));
        record->setAmbient(rgb(m->getAmbient(both)));
        record->setDiffuse(rgb(m->getDiffuse(both)));
        record->setSpecular(rgb(m->getSpecular(both)));
        record->setEmissive(rgb(m->getEmission(both)));
        record->setShininess(m->getShininess(both) > 0 ? m->getShininess(both) : 0.0f);
        record->setAlpha(m->getDiffuse(both).a());
        insertAfter(record.get(), materialAnchor);
    }
    file->resetMaterialPalettes();

    for (size_t i = 0; i < textures.size(); ++i)
    {
        osg::ref_ptr<TexturePaletteRecord> record =
            static_cast<TexturePaletteRecord*>(file->createRecord(TexturePaletteRecord::OPCODE));
        std::string name = textures[i].name;
        if (name.size() > 1) name = Util::makeAbsolutePath(name, fileName);
        const size_t colon = name.rfind(':');
        if (name.size() > 1 && colon != std::string::npos && colon > 1) name = name.substr(colon - 1);
        record->setPatternIndex(static_cast<int32_t>(i));
        record->setFilename(name);
        insertFirst(record.get());
    }
    file->resetTexturePalettes();

    for (auto& entry : externals)
    {
        std::string path = entry.first;
        if (path.size() <= 1) continue;
        path = Util::makeAbsolutePath(path, fileName);
        for (Record* record : entry.second) record->setTextField(4, 200, path);
    }

    for (const auto& entry : shaders)
    {
        osg::ref_ptr<ShaderPaletteRecord> record =
            static_cast<ShaderPaletteRecord*>(file->createRecord(ShaderPaletteRecord::OPCODE));
        record->setIndex(entry.first);
        record->setTextField(12, 1024, entry.second->getName());
        record->setShaderType(2);
        insertFirst(record.get());
        for (unsigned int i = 0; i < entry.second->getNumShaders(); ++i)
        {
            const osg::Shader* shader = entry.second->getShader(i);
            if (!shader) continue;
            ShaderSource source;
            source.source = shader->getShaderSource();
            source.record = record.get();
            source.type = static_cast<int>(shader->getType());
            shaderSources.push_back(source);
        }
    }
    file->resetShaderPalettes();
}
