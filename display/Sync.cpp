#include <display/Sync.h>

#include <display/DisplayHooks.h>
#include <display/UpdateVisibilityVisitor.h>

#include <framework/ModelBase.h>
#include <framework/base/Messenger.h>
#include <framework/base/Preferences.h>

#include <fltapi/ExternalReferences.h>
#include <fltapi/FltFile.h>
#include <fltapi/LightPointRecords.h>
#include <fltapi/LodSwitchDofRecords.h>
#include <fltapi/MeshRecords.h>
#include <fltapi/PrimaryRecords.h>
#include <fltapi/VertexRecords.h>

#include <atomic>
#include <typeinfo>

namespace {

/// The counts of shape changes of every display: documents build on worker threads.
std::atomic<uint64_t> shapeSequence{0};

} // namespace

void ShapeChanges::note() { _count = ++shapeSequence; }

FaceUserData::FaceUserData() : sync(nullptr), mask(0xFFFFFFFFu), shrunk(false) {}
FaceUserData::~FaceUserData() = default;
FaceGeodeParentUserData::~FaceGeodeParentUserData() = default;

FaceCullCallback::FaceCullCallback() = default;
FaceCullCallback::~FaceCullCallback() = default;

bool FaceCullCallback::cull(osg::NodeVisitor*, osg::Drawable* drawable, osg::RenderInfo* renderInfo) const
{
    if (!drawable || !renderInfo || contextMasks.empty()) return false;
    const auto* data = dynamic_cast<const FaceUserData*>(drawable->getUserData());
    if (!data) return false;
    const unsigned id = renderInfo->getState() ? renderInfo->getState()->getContextID() : 0;
    auto it = contextMasks.find(id);
    if (it == contextMasks.end()) return false;
    return (it->second & data->mask) == 0;
}

Sync::Parts::Parts(Sync& sync) : maps(shapes), resources(shapes), options(shapes), steps(sync, maps, resources, shapes)
{}

Sync::Sync() : _parts(new Parts(*this)) {}

void Sync::setRootNode(osg::Group* node)
{
    _rootNode = node;
    _parts->shapes.note();
}

DofGadgets& Sync::getDofGadgets() { return _parts->dofGadgets; }
uint64_t Sync::getDisplayChanges() const { return _parts->displayChanges; }
uint64_t Sync::getShapeChanges() const { return _parts->shapes.count(); }

FaceCullCallback::ContextMasks Sync::getContextMasks() const { return _parts->options.contextMasks; }
const FaceCullCallback::ContextMasks& Sync::contextMasks() const { return _parts->options.contextMasks; }
FaceCullCallback* Sync::getFaceCullCallback() const { return _parts->options.faceCullCallback.get(); }
bool Sync::getTranslateFlag() const { return _parts->options.showVertexNumbers; }
double Sync::getShrinkFactor() const { return _parts->options.shrinkFactor; }

Sync::~Sync() { _parts->steps.clearAssociations(); }

void UpdateSteps::clearAssociations()
{
    _sync._parts->shapes.note();
    _sync._parts->maps.clear();
    _sync._parts->resources.clearLayerUnits();
    // The cached content of external files is display of records that no map
    // names any more: a rebuild translates the files again.
    _sync._parts->resources.clearExternalContentTable();
    _sync._parts->dofGadgets.transforms.clear();
    // The states name LOD records by their display; a rebuild that meets LODs makes
    // them again.
    _sync._parts->lodStates.clear();
}

osg::Node* Sync::getNode(const fltapi::Record* record) const
{
    if (record && record == _rootRecord) return _rootNode;
    return _parts->maps.getNode(record);
}

fltapi::Record* Sync::getRecord(const osg::Node* node) const
{
    if (node && node == _rootNode) return _rootRecord;
    return _parts->maps.getRecord(node);
}

ZelkPolygon* Sync::getFaceNode(const fltapi::FaceRecord* record) const { return _parts->maps.getFaceNode(record); }
fltapi::FaceRecord* Sync::getFaceRecord(const ZelkPolygon* node) const { return _parts->maps.getFaceRecord(node); }
void Sync::lookUpFaceNodes(fltapi::FaceRecord* const* faces, size_t count, ZelkPolygon** out) const
{
    _parts->maps.lookUpFaceNodes(faces, count, out);
}
fltapi::MeshRecord* Sync::getMeshRecord(const osg::Drawable* node) const
{
    return _parts->maps.meshes().getRecord(node);
}
fltapi::ObjectRecord* Sync::getObjectRecord(const osg::Node* node) const
{
    return _parts->maps.objects().getRecord(node);
}
fltapi::GroupRecord* Sync::getGroupRecord(const osg::Node* node) const { return _parts->maps.groups().getRecord(node); }
osg::Node* Sync::getGroupNode(const fltapi::GroupRecord* record) const { return _parts->maps.groups().getNode(record); }
fltapi::LodRecord* Sync::getLodRecord(const osg::Node* node) const { return _parts->maps.lods().getRecord(node); }
fltapi::SwitchRecord* Sync::getSwitchRecord(const osg::Node* node) const
{
    return _parts->maps.switches().getRecord(node);
}
fltapi::DofRecord* Sync::getDofRecord(const osg::MatrixTransform* node) const
{
    return _parts->maps.dofs().getRecord(node);
}
osg::MatrixTransform* Sync::getDofNode(const fltapi::DofRecord* record) const
{
    return _parts->maps.dofs().getNode(record);
}
fltapi::LightPointRecord* Sync::getLightPointRecord(const osg::Node* node) const
{
    return _parts->maps.lightPoints().getRecord(node);
}
osg::Node* Sync::getLightPointNode(const fltapi::LightPointRecord* record) const
{
    return _parts->maps.lightPoints().getNode(record);
}
fltapi::IndexedLightPointRecord* Sync::getIndexedLightPointRecord(const osg::Node* node) const
{
    return _parts->maps.indexedLightPoints().getRecord(node);
}
osg::Node* Sync::getIndexedLightPointNode(const fltapi::IndexedLightPointRecord* record) const
{
    return _parts->maps.indexedLightPoints().getNode(record);
}
fltapi::LightPointSystemRecord* Sync::getLightPointSystemRecord(const osg::Node* node) const
{
    return _parts->maps.lightPointSystems().getRecord(node);
}
osg::Node* Sync::getObjectNode(const fltapi::ObjectRecord* record) const
{
    return _parts->maps.objects().getNode(record);
}
osg::Node* Sync::getLodNode(const fltapi::LodRecord* record) const { return _parts->maps.lods().getNode(record); }
osg::Node* Sync::getSwitchNode(const fltapi::SwitchRecord* record) const
{
    return _parts->maps.switches().getNode(record);
}
osg::Node* Sync::getLightPointSystemNode(const fltapi::LightPointSystemRecord* record) const
{
    return _parts->maps.lightPointSystems().getNode(record);
}
fltapi::ExternalRecord* Sync::getExternalRecord(const osg::Node* node) const
{
    return _parts->maps.externals().getRecord(node);
}
osg::Node* Sync::getExternalNode(const fltapi::ExternalRecord* record) const
{
    return _parts->maps.externals().getNode(record);
}

FltVertexSet Sync::getFltVertices(const OsgVertexSet& vertices) const { return _parts->maps.getFltVertices(vertices); }
OsgVertexSet Sync::getOsgVertices(const FltVertexSet& vertices) const { return _parts->maps.getOsgVertices(vertices); }
FltEdgeSet Sync::getFltEdges(const OsgEdgeSet& edges) const { return _parts->maps.getFltEdges(edges); }
OsgEdgeSet Sync::getOsgEdges(const FltEdgeSet& edges) const { return _parts->maps.getOsgEdges(edges); }
std::set<osg::ref_ptr<fltapi::PrimNodeRecord>> Sync::getInstanceReferences(fltapi::PrimNodeRecord* definition) const
{
    return _parts->maps.getInstanceReferences(definition);
}
void Sync::prefetchFaceNode(const fltapi::FaceRecord* far, const fltapi::FaceRecord* near) const
{
    _parts->maps.prefetchFaceNode(far, near);
}

unsigned Sync::getLayerTextureUnit(int layer, const osg::StateSet* stateSet) const
{
    return _parts->resources.getLayerTextureUnit(layer, stateSet);
}
void Sync::setPalettes(TexturePalette* textures, ShaderPalette* shaders)
{
    _parts->resources.setPalettes(textures, shaders);
}
TexturePalette* Sync::getTexturePalette() const { return _parts->resources.getTexturePalette(); }
ShaderPalette* Sync::getShaderPalette() const { return _parts->resources.getShaderPalette(); }
void Sync::removePatternTexture(int32_t index) { _parts->resources.removePatternTexture(index); }
void Sync::clearPatternTextures() { _parts->resources.clearPatternTextures(); }
const TextureTable& Sync::getPatternTextures() const { return _parts->resources.getPatternTextures(); }
void Sync::clearFileTextureTable(const fltapi::FltFile* file) { _parts->resources.clearFileTextureTable(file); }
void Sync::clearFileTextureTables() { _parts->resources.clearFileTextureTables(); }
void Sync::clearTexGens() { _parts->resources.clearTexGens(); }
void Sync::clearShaderPrograms() { _parts->resources.clearShaderPrograms(); }
void Sync::clearExternalContentTable() { _parts->resources.clearExternalContentTable(); }
void Sync::removeExternalContent(const fltapi::Record& external) { _parts->resources.removeExternalContent(external); }

unsigned Sync::getLodStateCount() const { return _parts->lodStates.count(); }
unsigned Sync::getLodStateIndex() const { return _parts->lodStates.index(); }
void Sync::setLodStateIndex(unsigned index) { _parts->lodStates.setIndex(index); }

void Sync::setNodeMask(fltapi::Record* record, int mask)
{
    if (!record) return;
    _parts->shapes.note();
    const uint32_t bits = static_cast<uint32_t>(mask);
    if (auto* face = dynamic_cast<fltapi::FaceRecord*>(record))
    {
        if (ZelkPolygon* polygon = _parts->maps._faces.getNode(face))
        {
            _parts->options.setPolygonMask(polygon, mask);
            return;
        }
    }
    if (auto* mesh = dynamic_cast<fltapi::MeshRecord*>(record))
    {
        if (osg::Drawable* drawable = _parts->maps.meshes().getNode(mesh))
        {
            auto* data = dynamic_cast<FaceUserData*>(drawable->getUserData());
            if (mask == -1)
            {
                if (data && !data->parentPolygon && data->subPolygons.empty() && data->attachedNodes.empty() &&
                    data->labels.empty() && !data->shrunk)
                {
                    drawable->setUserData(nullptr);
                    data = nullptr;
                }
                else if (data)
                    data->mask = bits;
                drawable->setCullCallback(nullptr);
                if (data)
                    for (auto& label : data->labels) label->setCullCallback(nullptr);
            }
            else
            {
                if (!data)
                {
                    data = new FaceUserData;
                    drawable->setUserData(data);
                }
                data->mask = bits;
                drawable->setCullCallback(_parts->options.faceCullCallback.get());
                for (auto& label : data->labels) label->setCullCallback(_parts->options.faceCullCallback.get());
            }
            drawable->dirtyDisplayList();
            if (data)
                for (auto& label : data->labels) label->setUserData(data);
            return;
        }
    }
    if (osg::Node* node = getNode(record)) node->setNodeMask(bits);
}

void Sync::addContextMask(const std::pair<unsigned, unsigned>& entry)
{
    ZelkPolygon::noteContextChange();
    _parts->options.contextMasks.insert(entry);
    if (_parts->options.faceCullCallback)
        _parts->options.faceCullCallback->setContextMasks(_parts->options.contextMasks);
}

void Sync::setContextMask(unsigned contextId, unsigned bit)
{
    ZelkPolygon::noteContextChange();
    _parts->options.contextMasks[contextId] = bit;
    if (_parts->options.faceCullCallback)
        _parts->options.faceCullCallback->setContextMasks(_parts->options.contextMasks);
}

void Sync::removeContextMask(unsigned contextId)
{
    ZelkPolygon::noteContextChange();
    _parts->options.contextMasks.erase(contextId);
    if (_parts->options.faceCullCallback)
        _parts->options.faceCullCallback->setContextMasks(_parts->options.contextMasks);
}

void UpdateSteps::rebuildLodStates(const std::set<osg::ref_ptr<fltapi::LodRecord>>& records)
{
    LodState::LodSet known;
    for (const auto& entry : _sync._parts->maps.lods().entries()) known.insert(entry.first);
    _sync._parts->lodStates.rebuild(records, _sync._rootRecord, known);
    _sync.applyCurrentLodState();
}

void Sync::applyCurrentLodState()
{
    LodState* current = _parts->lodStates.current();
    if (!current) return;
    _parts->shapes.note();
    current->apply(this);
    if (_model)
    {
        // The LOD flags are set; the visibility walk turns them into node masks in
        // every viewport.
        if (_rootRecord)
        {
            UpdateVisibilityVisitor visibility(_model, this);
            _rootRecord->accept(visibility);
        }
        displayHooks().rebuildHierarchyView(_model);
        _model->redrawViewports();
    }
}

void Sync::applyLodState()
{
    _parts->shapes.note();
    _parts->lodStates.workingState().apply(this);
    if (!_model) return;
    displayHooks().rebuildHierarchyView(_model);
    _model->redrawViewports();
}

void UpdateSteps::removeLodRecord(fltapi::LodRecord* lod)
{
    if (!lod) return;
    _sync._parts->shapes.note();
    _sync._parts->lodStates.remove(lod);
    if (osg::Node* node = _sync._parts->maps.lods().getNode(lod)) _sync._parts->maps.lods().unassociate(node, lod);
}
