#include <attributes/AttributeFields.h>
#include <attributes/Replications.h>

#include <fltapi/FltFile.h>
#include <fltapi/AncillaryRecords.h>

#include <cstdint>

namespace attributes {

namespace {

fltapi::ReplicateRecord* replicateOf(const fltapi::PrimNodeRecord* node)
{
    return dynamic_cast<fltapi::ReplicateRecord*>(node->getFirstChildWithOpcode(fltapi::ReplicateRecord::OPCODE));
}

} // namespace

int replicationsOf(const fltapi::PrimNodeRecord* node)
{
    const fltapi::ReplicateRecord* replicate = replicateOf(node);
    return replicate ? replicate->getField<int16_t>(4) : 0;
}

void RemovedReplicates::setReplications(fltapi::PrimNodeRecord* node, int count)
{
    fltapi::ReplicateRecord* replicate = replicateOf(node);
    if (count <= 0)
    {
        if (!replicate) return;
        removed[node] = {replicate, replicate->getPosition()};
        node->removeChild(replicate);
        return;
    }
    if (!replicate)
    {
        osg::ref_ptr<fltapi::Record> made;
        auto taken = removed.find(node);
        if (taken != removed.end())
        {
            made = taken->second.record;
            const int position = taken->second.position;
            removed.erase(taken);
            if (fltapi::Record* sibling = position >= 0 ? node->getChild(position) : nullptr)
                node->insertChildBefore(made.get(), sibling);
            else
                node->addChild(made.get(), true);
        }
        else if (fltapi::FltFile* file = node->getFltFile())
        {
            made = file->createRecord(fltapi::ReplicateRecord::OPCODE);
            node->addChild(made.get(), true);
        }
        replicate = replicateOf(node);
        if (!replicate) return;
    }
    replicate->setField<int16_t>(4, static_cast<int16_t>(count));
}

AttributeField replicationsField()
{
    AttributeField field;
    field.label = "Replications";
    field.type = AttributeField::NUMBER;
    field.integer = true;
    field.minimum = INT32_MIN;
    field.maximum = 32767;
    field.read = [](const fltapi::Record& record, int) {
        return ScriptValue::ofNumber(replicationsOf(static_cast<const fltapi::PrimNodeRecord*>(&record)));
    };
    field.write = [](AttributeWrite& write, fltapi::Record& record, const ScriptValue& value, int) {
        write.held<RemovedReplicates>().setReplications(static_cast<fltapi::PrimNodeRecord*>(&record),
                                                        static_cast<int>(value.number));
        return true;
    };
    return field;
}

} // namespace attributes
