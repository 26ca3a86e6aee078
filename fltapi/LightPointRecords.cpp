#include <fltapi/LightPointRecords.h>
#include <fltapi/FltFile.h>
#include <fltapi/MorePaletteRecords.h>
#include <fltapi/RecordVisitor.h>
#include <fltapi/VertexRecords.h>

namespace fltapi {

namespace {

VertexListRecord* firstVertexList(const PrimNodeRecord& node)
{
    const int opcode = VertexListRecord::OPCODE; // taken by reference below
    return dynamic_cast<VertexListRecord*>(node.getFirstChildWithOpcode(opcode));
}

int32_t vertexCount(const PrimNodeRecord& node)
{
    const VertexListRecord* list = firstVertexList(node);
    return list ? list->getNumVertices() : 0;
}

Record* vertexAt(const PrimNodeRecord& node, int32_t i)
{
    const VertexListRecord* list = firstVertexList(node);
    return list ? list->getVertex(i) : nullptr;
}

// Appearance palette fields and the inline light point fields they become, as
// (appearance offset, inline offset, width).
struct FieldCopy
{
    uint16_t from, to, width;
};
const FieldCopy appearanceFields[] = {
    {268, 12, 2}, {270, 14, 2},  {272, 16, 4}, {276, 20, 4}, {280, 24, 4}, {284, 28, 4}, {288, 32, 4},
    {292, 36, 4}, {308, 52, 4},  {312, 56, 4}, {316, 60, 4}, {320, 64, 4}, {324, 68, 4}, {328, 72, 4},
    {332, 76, 4}, {336, 80, 4},  {340, 84, 4}, {344, 88, 4}, {348, 92, 4}, {352, 96, 4}, {356, 100, 4},
    {360, 104, 4}, {364, 108, 4}, {368, 112, 4}, {372, 116, 4}, {376, 132, 4},
};
const FieldCopy animationFields[] = {
    {268, 120, 4}, {272, 124, 4}, {276, 128, 4}, {280, 144, 4}, {284, 148, 4}, {288, 152, 4},
};

template <size_t N>
void copyFields(const Record& from, Record& to, const FieldCopy (&fields)[N])
{
    for (const FieldCopy& f : fields)
    {
        if (f.width == 2) to.setField<uint16_t>(f.to, from.getField<uint16_t>(f.from));
        else to.setField<uint32_t>(f.to, from.getField<uint32_t>(f.from));
    }
}

} // namespace

// ---------------------------------------------------------------------------
// Inline light point

LightPointRecord::LightPointRecord(unsigned char* buffer)
{
    _data = buffer ? buffer : allocateRecordData(OPCODE, SIZE);
    if (!buffer) setDefaults(_data);
}

LightPointRecord::~LightPointRecord() { releaseName(false); }

void LightPointRecord::accept(RecordVisitor& visitor) { visitor.apply(*this); }

void LightPointRecord::setDefaults(unsigned char* buffer)
{
    zeroRawFields(buffer, SIZE);
    putRawField<int32_t>(buffer, 16, 127);
    putRawField<int32_t>(buffer, 40, 1);
    putRawField<int32_t>(buffer, 44, 1);
    const std::pair<uint64_t, float> floats[] = {
        {24, 1.0f},   {28, 1.0f},   {36, 1.0f},   {56, 0.25f}, {60, 4.0f},  {64, 0.25f}, {68, 0.25f},
        {72, 1.0f},   {76, 1.0f},   {84, 0.25f},  {100, 180.0f}, {104, 180.0f}, {112, 1.0f}, {116, 0.1f},
        {120, 5.0f},  {128, 5.0f},  {152, 1.0f},
    };
    for (const auto& f : floats) putRawField<float>(buffer, f.first, f.second);
    putRawField<uint32_t>(buffer, 140, 0x5A00C000u);
}

FLTAPI_ID_NAMING(LightPointRecord)

bool LightPointRecord::byteSwap()
{
    swapField(12, 2);
    swapField(14, 2);
    for (uint64_t offset = 16; offset < 156; offset += 4) swapField(offset, 4);
    return PrimNodeRecord::byteSwap();
}

bool LightPointRecord::read(Input& stream)
{
    return PrimNodeRecord::read(stream) && readSubfaceBlock(stream);
}

osg::Vec3f LightPointRecord::getRotationAxis() const
{
    return osg::Vec3f(getField<float>(144), getField<float>(148), getField<float>(152));
}

void LightPointRecord::setRotationAxis(const osg::Vec3f& axis)
{
    for (int i = 0; i < 3; ++i) setField<float>(144 + 4 * i, axis[i]);
}

int LightPointRecord::getRandomizeIntensity() const
{
    return (hasFlags(140, 0x01000000u) ? 1 : 0) + (hasFlags(140, 0x02000000u) ? 2 : 0);
}

void LightPointRecord::setRandomizeIntensity(int v)
{
    if (v < 0 || v > 3) return;
    setFlags(140, 0x04000000u, false);
    setFlags(140, 0x01000000u, v & 1);
    setFlags(140, 0x02000000u, v & 2);
}

int LightPointRecord::getQuality() const
{
    return (hasFlags(140, 0x00020000u) ? 1 : 0) + (hasFlags(140, 0x00040000u) ? 2 : 0);
}

void LightPointRecord::setQuality(int v)
{
    if (v < 0 || v > 3) return;
    setFlags(140, 0x00020000u, v & 1);
    setFlags(140, 0x00040000u, v & 2);
}

VertexListRecord* LightPointRecord::getVertexList() const { return firstVertexList(*this); }
int32_t LightPointRecord::getNumVertices() const { return vertexCount(*this); }
Record* LightPointRecord::getVertex(int32_t i) const { return vertexAt(*this, i); }

// ---------------------------------------------------------------------------
// Indexed light point

IndexedLightPointRecord::IndexedLightPointRecord(unsigned char* buffer)
{
    _data = buffer ? buffer : allocateRecordData(OPCODE, SIZE);
    if (!buffer) setDefaults(_data);
}

FLTAPI_ID_NAMED_NODE(IndexedLightPointRecord)

void IndexedLightPointRecord::accept(RecordVisitor& visitor) { visitor.apply(*this); }

void IndexedLightPointRecord::setDefaults(unsigned char* buffer)
{
    zeroRawFields(buffer, SIZE);
    putRawField<int32_t>(buffer, 12, -1);
    putRawField<int32_t>(buffer, 16, -1);
}


bool IndexedLightPointRecord::byteSwap()
{
    for (uint64_t offset : {12, 16, 20, 24}) swapField(offset, 4);
    return PrimNodeRecord::byteSwap();
}

bool IndexedLightPointRecord::read(Input& stream)
{
    return PrimNodeRecord::read(stream) && readSubfaceBlock(stream);
}

VertexListRecord* IndexedLightPointRecord::getVertexList() const { return firstVertexList(*this); }
int32_t IndexedLightPointRecord::getNumVertices() const { return vertexCount(*this); }
Record* IndexedLightPointRecord::getVertex(int32_t i) const { return vertexAt(*this, i); }

LightPointRecord* IndexedLightPointRecord::convertToLightPoint() const
{
    if (!_file) return nullptr;
    osg::ref_ptr<Record> made = _file->createRecord(LightPointRecord::OPCODE);
    osg::ref_ptr<LightPointRecord> light = dynamic_cast<LightPointRecord*>(made.get());
    if (!light) return nullptr;
    made = nullptr; // `light` alone holds it, and gives it up on return

    const LightPointAppearancePaletteRecord* appearance = nullptr;
    for (const LightPointAppearancePaletteRecord* entry : _file->getLightPointAppearancePalettes())
        if (entry->getIndex() == getAppearanceIndex())
        {
            appearance = entry;
            break;
        }
    const LightPointAnimationPaletteRecord* animation = nullptr;
    for (const LightPointAnimationPaletteRecord* entry : _file->getLightPointAnimationPalettes())
        if (entry->getIndex() == getAnimationIndex())
        {
            animation = entry;
            break;
        }

    light->setDefaultName();
    light->setDrawOrder(getDrawOrder());
    if (appearance)
    {
        copyFields(*appearance, *light, appearanceFields);
        // The appearance stores these modes as 0 for on, as the inline record does.
        for (uint64_t offset : {0, 4, 8})
            light->setField<int32_t>(40 + offset, appearance->getField<int32_t>(296 + offset) != 0 ? 1 : 0);
        light->setUseBackColor(appearance->getUseBackColor());
        light->setProximityOcculting(appearance->getProximityOcculting());
        light->setReflectiveOnly(appearance->getReflectiveOnly());
        light->setRandomizeIntensity(appearance->getRandomizeIntensity());
        light->setPerspectiveMode(appearance->getPerspectiveMode());
        light->setQuality(appearance->getQuality());
        light->setDisplayInDaylight(appearance->getDisplayInDaylight());
        light->setDisplayAtDusk(appearance->getDisplayAtDusk());
        light->setDisplayAtNight(appearance->getDisplayAtNight());
    }
    if (animation)
    {
        copyFields(*animation, *light, animationFields);
        light->setFlashing(animation->getFlashing());
        light->setRotating(animation->getRotating());
        light->setRotateCounterClockwise(animation->getRotateCounterClockwise());
    }

    if (VertexListRecord* list = getVertexList())
    {
        osg::ref_ptr<PrimNodeRecord> copy = list->cloneTree(true);
        if (copy.valid()) light->addChild(copy.get(), true);
    }
    for (const auto& child : getChildren())
    {
        osg::ref_ptr<PrimNodeRecord> copy;
        if (dynamic_cast<const FaceRecord*>(child.get()) || dynamic_cast<const LightPointRecord*>(child.get()))
            copy = static_cast<PrimNodeRecord*>(child.get())->cloneTree(true);
        else if (const IndexedLightPointRecord* indexed = dynamic_cast<const IndexedLightPointRecord*>(child.get()))
            copy = indexed->convertToLightPoint();
        if (copy.valid()) light->addChild(copy.get(), true);
    }
    return light.release();
}

// ---------------------------------------------------------------------------
// Light point system

LightPointSystemRecord::LightPointSystemRecord(unsigned char* buffer)
{
    _data = buffer ? buffer : allocateRecordData(OPCODE, SIZE);
    if (!buffer) setDefaults(_data);
}

FLTAPI_ID_NAMED_NODE(LightPointSystemRecord)

void LightPointSystemRecord::accept(RecordVisitor& visitor) { visitor.apply(*this); }

void LightPointSystemRecord::setDefaults(unsigned char* buffer)
{
    zeroRawFields(buffer, SIZE);
    putRawField<float>(buffer, 12, 1.0f);
    putRawField<int32_t>(buffer, 16, 1);
    putRawField<uint32_t>(buffer, 20, ENABLED);
}


bool LightPointSystemRecord::byteSwap()
{
    for (uint64_t offset : {12, 16, 20}) swapField(offset, 4);
    return PrimNodeRecord::byteSwap();
}

// ---------------------------------------------------------------------------
// Light source

LightSourceRecord::LightSourceRecord(unsigned char* buffer)
{
    _data = buffer ? buffer : allocateRecordData(OPCODE, SIZE);
    if (!buffer) setDefaults(_data);
}

FLTAPI_ID_NAMED_NODE(LightSourceRecord)

void LightSourceRecord::accept(RecordVisitor& visitor) { visitor.apply(*this); }

void LightSourceRecord::setDefaults(unsigned char* buffer)
{
    zeroRawFields(buffer, SIZE);
    putRawField<int32_t>(buffer, 16, 1);
    putRawField<uint32_t>(buffer, 24, 0xD0000000u);
    putRawField<float>(buffer, 56, 135.0f);
    putRawField<float>(buffer, 60, 45.0f);
}


bool LightSourceRecord::byteSwap()
{
    for (uint64_t offset : {12, 16, 20, 24, 28}) swapField(offset, 4);
    for (uint64_t offset : {32, 40, 48}) swapField(offset, 8);
    swapField(56, 4);
    swapField(60, 4);
    return PrimNodeRecord::byteSwap();
}

} // namespace fltapi
