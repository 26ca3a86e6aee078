// Light points: every vertex of an inline or indexed light point becomes a light of
// an osgSim::LightPointNode below an identity transform, with the appearance of the
// record itself or of the light point appearance palette entry it names.

#include <display/DisplayHelpers.h>
#include <display/Sync.h>
#include <display/TranslateVisitor.h>
#include <display/VertexNumber.h>
#include <display/VertexReferences.h>

#include <fltapi/FltFile.h>
#include <fltapi/FltVertex.h>
#include <fltapi/LightPointRecords.h>
#include <fltapi/MorePaletteRecords.h>
#include <fltapi/PaletteRecords.h>
#include <fltapi/PrimaryRecords.h>
#include <fltapi/TransformRecords.h>
#include <fltapi/VertexRecords.h>

#include <osg/Geode>
#include <osg/MatrixTransform>
#include <osgSim/LightPointNode>
#include <osgSim/Sector>

#include <algorithm>
#include <typeinfo>

using displayhelpers::toColour;

/// The fields of a light point record or appearance palette entry that the display
/// uses; every one is read inside the record (a short record reads its defaults).
struct TranslateVisitor::LightPointLook
{
    int32_t backColour = -1;
    float intensity = 1.0f;
    float backIntensity = 0.0f;
    float minPixelSize = 0.0f;
    float maxPixelSize = 0.0f;
    int32_t directionality = 0;
    float horizontalLobe = 0.0f;
    float verticalLobe = 0.0f;
    float lobeRoll = 0.0f;
    bool noBackColour = false;

    /// The palette entry lays out the record's fields `shift` bytes further on,
    /// except for the flags word.
    static LightPointLook read(const fltapi::Record& r, uint64_t shift, uint64_t flagsOffset)
    {
        LightPointLook look;
        look.backColour = r.getField<int32_t>(16 + shift, -1);
        look.intensity = r.getField<float>(24 + shift);
        look.backIntensity = r.getField<float>(28 + shift);
        look.minPixelSize = r.getField<float>(56 + shift);
        look.maxPixelSize = r.getField<float>(60 + shift);
        look.directionality = r.getField<int32_t>(96 + shift);
        look.horizontalLobe = r.getField<float>(100 + shift);
        look.verticalLobe = r.getField<float>(104 + shift);
        look.lobeRoll = r.getField<float>(108 + shift);
        look.noBackColour = (r.getField<uint32_t>(flagsOffset) & fltapi::LightPointRecord::NO_BACK_COLOR) != 0;
        return look;
    }
};

namespace {

fltapi::ColorPaletteRecord* colourPalette(fltapi::FltFile* colourFile, fltapi::Record& record)
{
    fltapi::FltFile* file = record.getFltFile();
    if (!file) return nullptr;
    return (colourFile ? colourFile : file)->getColorPalette();
}

/// Position, normal ((0, 0, 0) for kinds without one) and colour of a vertex; false
/// for a record that is no vertex.
bool readVertex(const fltapi::Record& vertex, const fltapi::ColorPaletteRecord& palette, osg::Vec3f& position,
                osg::Vec3f& normal, osg::Vec4& colour)
{
    if (!fltapi::isVertexRecord(&vertex)) return false;
    position = osg::Vec3f(fltapi::getVertexCoordinates(&vertex));
    normal.set(0.0f, 0.0f, 0.0f);
    if (const auto* v = dynamic_cast<const fltapi::NormalVertexRecord*>(&vertex))
        normal = v->getNormal();
    else if (const auto* v = dynamic_cast<const fltapi::NormalTextureVertexRecord*>(&vertex))
        normal = v->getNormal();
    colour = toColour(fltapi::isVertexPackedColor(&vertex)
                          ? fltapi::getVertexPackedColor(&vertex)
                          : palette.getIndexedColor(fltapi::getVertexColorIndex(&vertex)));
    return true;
}

/// The lobe of a directional light; the angles in degrees.
osg::ref_ptr<osgSim::DirectionalSector> makeSector(const osg::Vec3f& direction, float horizontal, float vertical,
                                                   float roll)
{
    const float toRadians = static_cast<float>(osg::PI / 180.0);
    return new osgSim::DirectionalSector(direction, horizontal * toRadians, vertical * toRadians, roll * toRadians,
                                         0.0f);
}

/// The light point node below a light point's transform, or null.
osgSim::LightPointNode* lightPointNodeOf(osg::Node* transform)
{
    osg::Group* group = transform ? transform->asGroup() : nullptr;
    if (!group || group->getNumChildren() == 0) return nullptr;
    osg::Node* first = group->getChild(0);
    return typeid(*first) == typeid(osgSim::LightPointNode) ? static_cast<osgSim::LightPointNode*>(first) : nullptr;
}

} // namespace

bool TranslateVisitor::translateLightPoints(fltapi::PrimNodeRecord& record, fltapi::VertexListRecord* list,
                                            fltapi::Record* parent, osg::Node* existing, bool build,
                                            const LightPointLook* appearance,
                                            const std::function<void(osg::Node*)>& associateNode)
{
    fltapi::ColorPaletteRecord* palette = colourPalette(colorPaletteFile, record);
    osg::Group* displayParent = palette ? displayhelpers::findHostNode(*sync, parent) : nullptr;
    if (!displayParent) return false;

    osg::ref_ptr<osg::Group> transform;
    osg::ref_ptr<osgSim::LightPointNode> node;
    osg::ref_ptr<osg::Geode> numberGeode;
    bool newNumbers = build;
    if (build)
    {
        transform = new osg::MatrixTransform;
        node = new osgSim::LightPointNode;
        linkNode(displayParent, transform.get());
        transform->addChild(node.get());
        if (associate) associateNode(transform.get());
    }
    else
    {
        node = lightPointNodeOf(existing);
        if (!node) return false;
        transform = existing->asGroup();
        for (unsigned c = transform->getNumChildren(); c-- > 1;)
        {
            osg::Node* child = transform->getChild(c);
            if (child->getName() != "numbergeode") continue;
            if (!showVertexNumbers)
                transform->removeChild(c);
            else if (!numberGeode)
                numberGeode = child->asGeode();
        }
    }

    if (!appearance) return false;
    const LightPointLook& look = *appearance;
    node->setMinPixelSize(look.minPixelSize);
    node->setMaxPixelSize(look.maxPixelSize);

    // A light point on a face follows the face's polygon.
    if (parent && parent->getOpcode() == 5 && subfaceDepth > 0)
        if (ZelkPolygon* polygon = sync->maps().getFaceNode(dynamic_cast<fltapi::FaceRecord*>(parent)))
        {
            auto* ownData = dynamic_cast<FaceUserData*>(node->getUserData());
            if (!ownData)
            {
                ownData = new FaceUserData;
                node->setUserData(ownData);
            }
            ownData->parentPolygon = polygon;
            auto* faceData = dynamic_cast<FaceUserData*>(polygon->getUserData());
            if (!faceData)
            {
                faceData = new FaceUserData;
                polygon->setUserData(faceData);
            }
            const osg::ref_ptr<osg::Node> held(node.get());
            if (std::find(faceData->attachedNodes.begin(), faceData->attachedNodes.end(), held) ==
                faceData->attachedNodes.end())
                faceData->attachedNodes.push_back(held);
        }

    if (showVertexNumbers && !numberGeode)
    {
        numberGeode = new osg::Geode;
        numberGeode->setName("numbergeode");
        transform->addChild(numberGeode.get());
        newNumbers = true;
    }

    // Copy k of a light point string stands under the replication matrix applied k times.
    osg::Matrixd replication;
    // A negative count asks for no copies.
    const int copies = std::max(0, readReplication(record, replication));

    const int n = list ? std::max(0, static_cast<int>(list->getNumVertices())) : 0;

    osgSim::LightPointNode::LightPointList& lights = node->getLightPointList();
    lights.resize(static_cast<size_t>(copies + 1) * static_cast<size_t>(n));
    for (int i = 0; i < n; ++i)
    {
        const fltapi::Record* vertex = list->getVertex(i);
        if (!vertex) continue;
        osg::Vec3f position, normal;
        osg::Vec4 colour;
        if (!readVertex(*vertex, *palette, position, normal, colour))
        {
            sync->warnings().warnOnce(record, "light point vertex", "Failed to get Vertex op code.");
            return false;
        }
        const bool directed = normal != osg::Vec3f(0.0f, 0.0f, 0.0f);
        osg::Vec3f at = position;
        for (int k = 0; k <= copies; ++k)
        {
            if (k > 0) at = replication.preMult(osg::Vec3d(at));
            osgSim::LightPoint light(at, colour);
            light._intensity = look.intensity;
            if (directed && (look.directionality == 1 || look.directionality == 2))
            {
                if (look.directionality == 2)
                {
                    osgSim::LightPoint back(at, look.noBackColour ? colour
                                                                  : toColour(palette->getIndexedColor(look.backColour)));
                    back._intensity = look.backIntensity;
                    back._sector = makeSector(-normal, look.horizontalLobe, look.verticalLobe, look.lobeRoll);
                    node->addLightPoint(back);
                }
                light._sector = makeSector(normal, look.horizontalLobe, look.verticalLobe, look.lobeRoll);
            }
            lights[static_cast<size_t>(k) * static_cast<size_t>(n) + static_cast<size_t>(i)] = light;
        }

        if (associate && build)
        {
            osg::ref_ptr<OsgVertex> osgVertex = new OsgVertex;
            osgVertex->setLightPointNode(node.get());
            osgVertex->setIndex(static_cast<unsigned>(i));
            osg::ref_ptr<FltVertex> fltVertex = new FltVertex;
            fltVertex->set(list, i);
            sync->maps().associateVertex(osgVertex.get(), fltVertex.get());
        }

        if (numberGeode)
        {
            if (newNumbers)
            {
                osg::ref_ptr<VertexNumber> label = createVertexNumber(i);
                label->disableShrinking();
                label->setPosition(position);
                numberGeode->addDrawable(label.get());
            }
            else if (auto* label = dynamic_cast<VertexNumber*>(numberGeode->getDrawable(static_cast<unsigned>(i))))
                label->setPosition(position);
        }
    }

    node->dirtyBound();
    ++subfaceDepth;
    traverse(record);
    --subfaceDepth;
    return true;
}

void TranslateVisitor::apply(fltapi::LightPointRecord& record)
{
    if (!sync || !sync->getRootNode() || !sync->getRootRecord()) return;
    GeodeScope scope(*this);
    fltapi::Record* parent = takeParentRecord(record);
    osg::Node* existing = attachNew ? nullptr : sync->maps().lightPoints().getNode(&record);
    if (!attachNew && !existing) return;
    const LightPointLook look = LightPointLook::read(record, 0, 140);
    if (!translateLightPoints(record, record.getVertexList(), parent, existing, attachNew, &look,
                              [&](osg::Node* node) { sync->maps().lightPoints().associate(node, &record); }))
        return;
    applyNodeMask(record);
    reportProgress(record);
}

void TranslateVisitor::apply(fltapi::IndexedLightPointRecord& record)
{
    if (!sync || !sync->getRootNode() || !sync->getRootRecord()) return;
    GeodeScope scope(*this);
    fltapi::Record* parent = takeParentRecord(record);
    osg::Node* existing = attachNew ? nullptr : sync->maps().indexedLightPoints().getNode(&record);
    // An entry that is gone takes the light point's display with it; a new light
    // point keeps its empty node, so that later updates find it.
    fltapi::FltFile* paletteFile = lightPointPaletteFile ? lightPointPaletteFile : record.getFltFile();
    const fltapi::LightPointAppearancePaletteRecord* appearance = nullptr;
    if (paletteFile)
        for (const fltapi::LightPointAppearancePaletteRecord* entry : paletteFile->getLightPointAppearancePalettes())
            if (entry && entry->getIndex() == record.getAppearanceIndex())
            {
                appearance = entry;
                break;
            }
    if (!appearance && existing)
    {
        const osg::ref_ptr<osg::Node> held(existing);
        const osg::Node::ParentList parents = existing->getParents();
        for (osg::Group* group : parents) group->removeChild(existing);
        sync->maps().indexedLightPoints().unassociate(existing, &record);
        return;
    }
    const bool build = attachNew || !existing;
    if (!appearance && !attachNew) return;
    LightPointLook look;
    if (appearance) look = LightPointLook::read(*appearance, 256, 380);
    if (!translateLightPoints(record, record.getVertexList(), parent, existing, build, appearance ? &look : nullptr,
                              [&](osg::Node* node) { sync->maps().indexedLightPoints().associate(node, &record); }))
        return;
    applyNodeMask(record);
    reportProgress(record);
}
