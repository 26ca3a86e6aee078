#include <display/TranslateVisitor.h>

#include <display/DisplayHelpers.h>
#include <display/DofGadgets.h>
#include <display/ModUserData.h>
#include <display/Sync.h>
#include <display/VertexNumber.h>

#include <framework/ModelBase.h>
#include <framework/base/AppHooks.h>

#include <fltapi/ExternalReferences.h>
#include <fltapi/FltFile.h>
#include <fltapi/Hooks.h>
#include <fltapi/LightPointRecords.h>
#include <fltapi/LodSwitchDofRecords.h>
#include <fltapi/MeshRecords.h>
#include <fltapi/PrimaryRecords.h>
#include <fltapi/RoadRecords.h>
#include <fltapi/TransformRecords.h>

#include <algorithm>
#include <memory>
#include <mutex>
#include <typeinfo>

TranslateVisitor::TranslateVisitor(Sync* s, ModelBase* m, bool translateFlag, const bool& attach,
                                   const bool& resetState, const std::map<unsigned, unsigned>& bits,
                                   DofGadgets* gadgets, osg::Material* material, const bool& associateNodes)
    : fltapi::RecordVisitor(TRAVERSE_ALL), sync(s), model(m), showVertexNumbers(translateFlag), attachNew(attach),
      resetDisplayState(resetState), associate(associateNodes), objectTransparency(0), subfaceDepth(0),
      bytesTranslated(0), colorPaletteFile(nullptr), materialPaletteFile(nullptr), texturePaletteFile(nullptr),
      lightPointPaletteFile(nullptr), shaderPaletteFile(nullptr), lodFound(false), viewportBits(bits),
      dofGadgets(gadgets), parentOverride(nullptr), propagatingInstances(false), insertIndex(-1),
      currentExternal(nullptr), switchFound(false), defaultMaterial(material)
{
    fltapi::FltFile* file = model ? model->getFltFile() : nullptr;
    if (file)
    {
        colorPaletteFile = materialPaletteFile = texturePaletteFile = lightPointPaletteFile = shaderPaletteFile = file;
        textureMappingPalettes = file->getTextureMappingPalettes();
    }
}

TranslateVisitor::~TranslateVisitor() = default;

osg::ref_ptr<osg::MatrixTransform> TranslateVisitor::makeTransformNode(fltapi::PrimNodeRecord& record,
                                                                       osg::Node* existing)
{
    const bool exact = existing && typeid(*existing) == typeid(osg::MatrixTransform);
    if (existing && !exact) return nullptr;
    osg::ref_ptr<osg::MatrixTransform> node = exact ? static_cast<osg::MatrixTransform*>(existing) : nullptr;
    if (!node)
    {
        node = new osg::MatrixTransform;
        if (record.getFirstChildWithOpcode(49)) node->setDataVariance(osg::Object::STATIC);
    }
    node->setMatrix(displayhelpers::placementOf(record));
    return node;
}

osg::Matrixd displayhelpers::placementOf(fltapi::PrimNodeRecord& record)
{
    osg::Matrixd product;
    for (fltapi::Record* matrixRecord : record.getChildrenWithOpcode(49))
    {
        float m[16];
        fltapi::getTransformMatrix(matrixRecord, m);
        product.preMult(osg::Matrixd(m));
    }
    return product;
}

void TranslateVisitor::applyNodeMask(fltapi::Record& record)
{
    if (!sync) return;
    if (const ModUserData* data = ModUserData::find(&record))
        sync->setNodeMask(&record, static_cast<int>(data->getNodeMask()));
}

void TranslateVisitor::reportProgress(fltapi::Record& record)
{
    fltapi::FltFile* file = record.getFltFile();
    if (progressHeld && file && file == heldProgressFile)
    {
        if (heldProgressCounts) bytesTranslated += static_cast<int64_t>(record.getDataLength());
        return;
    }
    const bool counts = file && file->isLoading() &&
                        !(file->externals().isLoadedAsExternal() && !fltapi::libraryHooks().isRevertingExternals());
    if (progressHeld)
    {
        heldProgressFile = file;
        heldProgressCounts = counts;
    }
    if (!counts) return;
    bytesTranslated += static_cast<int64_t>(record.getDataLength());
    if (progressHeld) return;
    const double total = file->getHeaderLength();
    if (total <= 0.0) return;
    zelk::appHooks().setProgress(static_cast<float>(40.0 + 60.0 * static_cast<double>(bytesTranslated) / total));
}

fltapi::Record* TranslateVisitor::takeParentRecord(fltapi::Record& record)
{
    fltapi::Record* parent = parentOverride;
    parentOverride = nullptr;
    if (!parent)
    {
        parent = record.getParent();
        if (parent && parent->getOpcode() == 63 && currentExternal) parent = currentExternal;
    }
    return parent;
}

osg::Group* TranslateVisitor::findParentNode(fltapi::Record& record)
{
    fltapi::Record* parent = takeParentRecord(record);
    osg::Node* node = parent ? sync->getNode(parent) : nullptr;
    return node ? node->asGroup() : nullptr;
}

int TranslateVisitor::readReplication(const fltapi::PrimNodeRecord& record, osg::Matrixd& matrix)
{
    const fltapi::Record* replicate = record.getFirstChildWithOpcode(60);
    matrix.makeIdentity();
    if (!replicate) return 0;
    if (const fltapi::Record* matrixRecord = record.getFirstChildWithOpcode(49))
    {
        float m[16];
        fltapi::getTransformMatrix(matrixRecord, m);
        matrix.set(m);
    }
    return replicate->getField<int16_t>(4);
}

void TranslateVisitor::linkNode(osg::Group* parent, osg::Node* node)
{
    if (insertIndex < 0 || static_cast<unsigned>(insertIndex) > parent->getNumChildren())
        parent->addChild(node);
    else
        parent->insertChild(static_cast<unsigned>(insertIndex), node);
    insertIndex = -1;
}

namespace {

bool hasRoot(const Sync* sync) { return sync && sync->getRootNode() && sync->getRootRecord(); }

} // namespace

template <class R, class Associate, class Children>
bool TranslateVisitor::translateNode(R& record, osg::Node* existing, Associate associateNode, Children visitChildren,
                                     bool ownFaceGeode)
{
    std::unique_ptr<GeodeScope> scope(ownFaceGeode ? new GeodeScope(*this) : nullptr);
    osg::Group* parent = findParentNode(record);
    if (!parent) return false;
    osg::ref_ptr<osg::Node> node = makeTransformNode(record, attachNew ? nullptr : existing);
    if (node.valid() && attachNew)
    {
        linkNode(parent, node.get());
        if (associate) associateNode(node.get(), &record);
    }
    visitChildren();
    return true;
}

void TranslateVisitor::finishNode(fltapi::Record& record)
{
    applyNodeMask(record);
    reportProgress(record);
}

void TranslateVisitor::apply(fltapi::HeaderRecord& record)
{
    if (!hasRoot(sync)) return;
    {
        GeodeScope scope(*this);
        traverse(record);
    }
    finishNode(record);
}

void TranslateVisitor::beginHeader()
{
    if (hasRoot(sync)) headerScope.reset(new GeodeScope(*this));
}

void TranslateVisitor::endHeader(fltapi::HeaderRecord& record)
{
    if (!headerScope) return;
    headerScope.reset();
    finishNode(record);
}

void TranslateVisitor::showShownChildren(fltapi::PrimNodeRecord& record, const std::vector<bool>& shown)
{
    for (unsigned i = 0; i < record.getNumPrimaryChildren() && i < shown.size(); ++i)
        if (ModUserData* data = ModUserData::get(record.getPrimaryChild(static_cast<int>(i))))
            data->setShown(shown[i], sync);
}

void TranslateVisitor::apply(fltapi::GroupRecord& record)
{
    if (!hasRoot(sync)) return;
    osg::Matrixd replication;
    const int count = readReplication(record, replication);
    osg::ref_ptr<osg::Node> node;
    {
        GeodeScope scope(*this);
        osg::Group* parent = findParentNode(record);
        if (!parent) return;
        osg::Node* existing = attachNew ? nullptr : sync->maps().groups().getNode(&record);
        if (count == 0)
            node = makeTransformNode(record, existing);
        else
            node = existing ? existing : new osg::MatrixTransform;
        if (node.valid() && attachNew)
        {
            linkNode(parent, node.get());
            if (associate) sync->maps().groups().associate(node.get(), &record);
        }
        traverse(record);
        if (node.valid() && count > 0)
        {
            osg::Group* previous = node->asGroup();
            if (attachNew && previous)
            {
                // Copy k is the group's children under the replication matrix applied k times.
                osg::ref_ptr<osg::Group> holder = new osg::Group;
                for (unsigned i = 0; i < previous->getNumChildren(); ++i) holder->addChild(previous->getChild(i));
                for (int k = 0; k < count; ++k)
                {
                    osg::ref_ptr<osg::MatrixTransform> copy = new osg::MatrixTransform(replication);
                    copy->setName("replication");
                    copy->addChild(holder.get());
                    previous->addChild(copy.get());
                    previous = copy.get();
                }
            }
            else
            {
                for (int k = 0; k < count && previous; ++k)
                {
                    osg::MatrixTransform* next = nullptr;
                    for (unsigned i = 0; i < previous->getNumChildren() && !next; ++i)
                        if (previous->getChild(i)->getName() == "replication")
                            next = dynamic_cast<osg::MatrixTransform*>(previous->getChild(i));
                    if (next)
                    {
                        next->setMatrix(replication);
                        next->dirtyBound();
                    }
                    previous = next;
                }
            }
        }
    }
    if (resetDisplayState)
    {
        const bool forward = record.isForwardAnimation();
        const bool backward = record.isBackwardAnimation();
        const unsigned n = record.getNumPrimaryChildren();
        std::vector<bool> shown(n, true);
        if (forward || backward)
            for (unsigned i = 0; i < n; ++i) shown[i] = (forward && i == 0) || (backward && i + 1 == n);
        showShownChildren(record, shown);
    }
    finishNode(record);
}

void TranslateVisitor::apply(fltapi::ObjectRecord& record)
{
    if (!hasRoot(sync)) return;
    const auto children = [&]() {
        const int32_t saved = objectTransparency;
        objectTransparency = record.getTransparency();
        traverse(record);
        objectTransparency = saved;
    };
    if (translateNode(
            record, sync->maps().objects().getNode(&record),
            [this](osg::Node* n, fltapi::ObjectRecord* r) { sync->maps().objects().associate(n, r); }, children))
        finishNode(record);
}

void TranslateVisitor::apply(fltapi::LodRecord& record)
{
    if (!hasRoot(sync)) return;
    lodFound = true;
    lodRecords.insert(&record);
    if (translateNode(
            record, sync->maps().lods().getNode(&record),
            [this](osg::Node* n, fltapi::LodRecord* r) { sync->maps().lods().associate(n, r); },
            [&]() { traverse(record); }))
        finishNode(record);
}

void TranslateVisitor::apply(fltapi::SwitchRecord& record)
{
    if (!hasRoot(sync)) return;
    switchFound = true;
    if (!translateNode(
            record, sync->maps().switches().getNode(&record),
            [this](osg::Node* n, fltapi::SwitchRecord* r) { sync->maps().switches().associate(n, r); },
            [&]() { traverse(record); }))
        return;
    if (resetDisplayState)
    {
        const unsigned n = record.getNumPrimaryChildren();
        std::vector<bool> shown(n, true);
        const int current = record.getCurrentMask();
        bool unreadable = false;
        for (unsigned i = 0; i < n; ++i)
        {
            // Mask words are read only inside the record; a child whose word is not
            // there stays shown.
            const int64_t word = static_cast<int64_t>(current) * record.getWordsPerMask() + i / 32;
            const uint64_t offset = 28 + 4 * static_cast<uint64_t>(word);
            if (current < 0 || word < 0 || record.getWordsPerMask() < 0 || offset + 4 > record.getDataLength())
            {
                unreadable = true;
                continue;
            }
            shown[i] = (record.getField<uint32_t>(offset) & (1u << (i % 32))) != 0;
        }
        if (unreadable)
            sync->warnings().warnOnce(record, "switch masks",
                                      "Switch " + record.getName() +
                                          ": its current mask does not fit the record; the children "
                                          "without a mask bit are shown.");
        showShownChildren(record, shown);
    }
    finishNode(record);
}

void TranslateVisitor::apply(fltapi::LightPointSystemRecord& record)
{
    if (!hasRoot(sync)) return;
    // The faces directly below a system share the face geode of the node above it.
    if (translateNode(
            record, sync->maps().lightPointSystems().getNode(&record),
            [this](osg::Node* n, fltapi::LightPointSystemRecord* r) {
                sync->maps().lightPointSystems().associate(n, r);
            },
            [&]() { traverse(record); }, false))
        finishNode(record);
}

void TranslateVisitor::apply(fltapi::DofRecord& record)
{
    if (!hasRoot(sync)) return;
    {
        GeodeScope scope(*this);
        osg::Group* parent = findParentNode(record);
        if (!parent) return;
        if (attachNew)
        {
            osg::ref_ptr<osg::MatrixTransform> node = new osg::MatrixTransform(record.getMatrix());
            node->setDataVariance(osg::Object::DYNAMIC);
            linkNode(parent, node.get());
            if (associate) sync->maps().dofs().associate(node.get(), &record);
            DofPreview::addGadget(dofGadgets, parent, &record);
        }
        else
        {
            if (!sync->maps().dofs().getNode(&record)) return;
            DofPreview::updateDofTransform(dofGadgets, &record);
        }
        traverse(record);
    }
    finishNode(record);
}

void TranslateVisitor::apply(fltapi::RoadConstructionRecord& record)
{
    finishNode(record);
}

void TranslateVisitor::apply(fltapi::Record& record)
{
    traverse(record);
    reportProgress(record);
}

osg::ref_ptr<VertexNumber> TranslateVisitor::createVertexNumber(int number)
{
    // One prototype per number for the process, made under a lock: documents may be
    // translated on several worker threads at once.
    static std::mutex mutex;
    static std::vector<osg::ref_ptr<VertexNumber>> prototypes;
    if (number < 0) return nullptr;
    osg::ref_ptr<VertexNumber> prototype;
    {
        std::lock_guard<std::mutex> lock(mutex);
        while (static_cast<int>(prototypes.size()) <= number)
            prototypes.push_back(new VertexNumber(static_cast<int>(prototypes.size())));
        prototype = prototypes[static_cast<size_t>(number)];
    }
    return new VertexNumber(*prototype);
}
