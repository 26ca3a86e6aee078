// The attributes of the header, and what an undo of a colour mode switch puts back.
#include <attributes/AttributeFields.h>
#include <attributes/HeaderAttributes.h>

#include <selection/NodeSelections.h>

#include <display/DisplaySync.h>

#include <framework/CurrentEntriesBase.h>
#include <framework/ModelBase.h>
#include <framework/base/ostringstream.h>

#include <fltapi/PrimaryRecords.h>
#include <fltapi/RecordVisitor.h>
#include <fltapi/VertexRecords.h>

#include <cstdint>
#include <cstdio>
#include <cstring>
#include <map>
#include <set>

namespace attributes {

namespace {

/// The bytes of a face that the colour conversions write: the flags word (packed
/// colour and no-colour bits), both packed colours, both colour indices.
struct ColorModeByteRange
{
    uint64_t begin, end;
};
const ColorModeByteRange colorModeFaceRanges[] = {{44, 48}, {56, 64}, {68, 76}};

} // namespace

/// Keeps the colour fields of every face and of every vertex of a vertex list (under
/// a face or not), each once. Not only those the switch converts: converting back
/// also converts faces that already had the other mode (a face without colour in a
/// packed database gains one on the way back).
class SnapshotVisitor : public fltapi::RecordVisitor
{
public:
    explicit SnapshotVisitor(ColorModeSnapshot& snapshot) : RecordVisitor(TRAVERSE_LOCAL), snapshot(snapshot) {}
    using RecordVisitor::apply;

    void apply(fltapi::FaceRecord& face) override
    {
        if (face.getDataLength() >= 76)
        {
            ColorModeSnapshot::Entry entry{&face, {}};
            for (const ColorModeByteRange& range : colorModeFaceRanges)
                entry.bytes.insert(entry.bytes.end(), face.getData() + range.begin, face.getData() + range.end);
            snapshot._entries.push_back(std::move(entry));
        }
        traverse(face);
    }

    void apply(fltapi::VertexListRecord& list) override
    {
        for (int32_t i = 0; i < list.getNumVertices(); ++i)
        {
            fltapi::Record* vertex = list.getVertex(i);
            if (!vertex || !seen.insert(vertex).second) continue;
            const uint64_t length = vertex->getDataLength();
            if (length <= 4) continue;
            snapshot._entries.push_back({vertex, std::vector<unsigned char>(vertex->getData() + 4, vertex->getData() + length)});
        }
    }

private:
    ColorModeSnapshot& snapshot;
    std::set<fltapi::Record*> seen;
};

std::shared_ptr<ColorModeSnapshot> ColorModeSnapshot::take(fltapi::HeaderRecord* header)
{
    auto snapshot = std::make_shared<ColorModeSnapshot>();
    if (!header) return snapshot;
    snapshot->_packedMode = header->isPackedColorMode();
    SnapshotVisitor visitor(*snapshot);
    header->accept(visitor);
    return snapshot;
}

void ColorModeSnapshot::restore() const
{
    for (const Entry& entry : _entries)
    {
        fltapi::Record* record = entry.record.get();
        unsigned char* data = record->getData();
        if (!data) continue;
        if (record->isOpcode(fltapi::FaceRecord::OPCODE))
        {
            if (record->getDataLength() < 76) continue;
            const unsigned char* from = entry.bytes.data();
            for (const ColorModeByteRange& range : colorModeFaceRanges)
            {
                std::memcpy(data + range.begin, from, range.end - range.begin);
                from += range.end - range.begin;
            }
        }
        else if (record->getDataLength() == entry.bytes.size() + 4)
            std::memcpy(data + 4, entry.bytes.data(), entry.bytes.size());
    }
}

std::string formatVersionText(int revision)
{
    const float r = static_cast<float>(revision);
    if (r >= 1000.0f)
    {
        char text[64];
        std::snprintf(text, sizeof text, "%#.4g", r / 100.0f);
        return text;
    }
    zelk::ostringstream out;
    out << r;
    return out.str();
}

} // namespace attributes

// The rows ------------------------------------------------------------------------

namespace {

using fltapi::HeaderRecord;

/// The "Coordinate Units:" items stand for these unit codes of the header.
const int headerUnitCodes[] = {0, 1, 4, 5, 8};
const int headerNumUnitCodes = 5;

int headerUnitItemOf(int code)
{
    for (int i = 0; i < headerNumUnitCodes; ++i)
        if (headerUnitCodes[i] == code) return i;
    return -1;
}

/// The next-ID counters in the order of the panel's outputs: polygon, object, group,
/// LOD, DOF, switch, light point, light source, light point system.
const uint64_t headerNextIdOffsets[9] = {58, 56, 52, 54, 124, 182, 254, 252, 302};

/// A header's next ID as shown: the counter plus one, in 16 bits (65535 shows 0).
int headerNextIdOf(const HeaderRecord* header, uint64_t offset)
{
    return static_cast<uint16_t>(header->getField<uint16_t>(offset) + 1);
}

const HeaderRecord& headerOf(const fltapi::Record& record) { return static_cast<const HeaderRecord&>(record); }
HeaderRecord& headerOf(fltapi::Record& record) { return static_cast<HeaderRecord&>(record); }

/// A choice whose item is the code the header stores (projection, ellipsoid): a code
/// without an item shows none and answers no script; its undo gives the code back.
template <int32_t (HeaderRecord::*Get)() const, void (HeaderRecord::*Set)(int32_t), const char* const* Items,
          int Count>
AttributeField codeChoiceField(const char* label)
{
    AttributeField field;
    field.label = label;
    field.type = AttributeField::CHOICE;
    field.items.assign(Items, Items + Count);
    field.read = [](const fltapi::Record& record, int) {
        const int32_t code = (headerOf(record).*Get)();
        if (code >= 0 && code < Count) return ScriptValue::ofText(Items[code]);
        ScriptValue value = ScriptValue::ofText("");
        value.number = code;
        return value;
    };
    field.write = [](AttributeWrite&, fltapi::Record& record, const ScriptValue& value, int) {
        for (int32_t code = 0; code < Count; ++code)
            if (value.text == Items[code]) (headerOf(record).*Set)(code);
        return true;
    };
    field.keep = [](const fltapi::Record& record, int) {
        KeptValue kept;
        kept.value = ScriptValue::ofNumber((headerOf(record).*Get)());
        return kept;
    };
    field.restore = [](AttributeWrite&, fltapi::Record& record, const KeptValue& kept, int) {
        (headerOf(record).*Set)(static_cast<int32_t>(kept.value.number));
    };
    return field;
}

const char* const UNIT_ITEMS[] = {"Meters", "Kilometers", "Feet", "Inches", "Nautical Miles"};
const char* const PROJECTION_ITEMS[] = {"Flat Earth", "Trapezoidal", "Round Earth", "Lambert",
                                        "UTM",        "Geodetic",    "Geocentric"};
const char* const ELLIPSOID_ITEMS[] = {"WGS 1984", "WGS 1972", "Bessel", "Clarke 1866", "NAD 1927"};

AttributeField unitsField()
{
    AttributeField field;
    field.label = "Coordinate Units";
    field.type = AttributeField::CHOICE;
    field.items.assign(std::begin(UNIT_ITEMS), std::end(UNIT_ITEMS));
    // A code the panel has no item for reads as none, so that what a script reads and
    // applies back changes nothing.
    field.read = [](const fltapi::Record& record, int) {
        const int item = headerUnitItemOf(headerOf(record).getUnits());
        return item >= 0 ? ScriptValue::ofText(UNIT_ITEMS[item]) : ScriptValue();
    };
    field.write = [](AttributeWrite&, fltapi::Record& record, const ScriptValue& value, int) {
        for (int item = 0; item < headerNumUnitCodes; ++item)
            if (value.text == UNIT_ITEMS[item]) headerOf(record).setUnits(static_cast<uint8_t>(headerUnitCodes[item]));
        return true;
    };
    field.keep = [](const fltapi::Record& record, int) {
        KeptValue kept;
        kept.value = ScriptValue::ofNumber(headerOf(record).getUnits());
        return kept;
    };
    field.restore = [](AttributeWrite&, fltapi::Record& record, const KeptValue& kept, int) {
        headerOf(record).setUnits(static_cast<uint8_t>(kept.value.number));
    };
    return field;
}

/// The colours of each database as they were before an apply switched its colour
/// mode (converting back through the palette loses colours it does not hold, and
/// faces without colour), and whether a write switched one.
struct ColorModeSwitches
{
    std::map<osg::ref_ptr<fltapi::Record>, std::shared_ptr<attributes::ColorModeSnapshot>> snapshots;
    bool switched = false;
};

AttributeField rgbModeField()
{
    AttributeField field = attributes::flagField<HeaderRecord, &HeaderRecord::isPackedColorMode,
                                                 &HeaderRecord::setPackedColorMode>("RGB Mode");
    field.write = [](AttributeWrite& write, fltapi::Record& record, const ScriptValue& value, int) {
        HeaderRecord& header = headerOf(record);
        const bool packed = value.flag;
        if (packed == header.isPackedColorMode()) return true;
        ColorModeSwitches& switches = write.held<ColorModeSwitches>();
        std::shared_ptr<attributes::ColorModeSnapshot>& snapshot = switches.snapshots[&header];
        // The apply keeps the colours as they are; its undo (a switch back to that
        // mode) puts them back after the conversion.
        if (!write.replay) snapshot = attributes::ColorModeSnapshot::take(&header);
        header.setPackedColorMode(packed);
        if (write.replay && snapshot && snapshot->isPackedMode() == packed) snapshot->restore();
        switches.switched = true;
        if (write.model) write.model->getCurrentEntries().updateCurrentColorSwatch();
        return true;
    };
    return field;
}

/// One component of a pair of doubles (latitude and longitude, x and y), written back
/// with the other as the header has it.
template <osg::Vec2d (HeaderRecord::*Get)() const, void (HeaderRecord::*Set)(const osg::Vec2d&), int Component>
AttributeField pairField(const char* label)
{
    AttributeField field;
    field.label = label;
    field.type = AttributeField::NUMBER;
    field.read = [](const fltapi::Record& record, int) {
        return ScriptValue::ofNumber((headerOf(record).*Get)()[Component]);
    };
    field.write = [](AttributeWrite&, fltapi::Record& record, const ScriptValue& value, int) {
        osg::Vec2d pair = (headerOf(record).*Get)();
        pair[Component] = value.number;
        (headerOf(record).*Set)(pair);
        return true;
    };
    return field;
}

/// A field the panel shows only.
AttributeField shownField(const char* label, ScriptValue (*read)(const fltapi::Record&, int))
{
    AttributeField field;
    field.label = label;
    field.type = AttributeField::SHOWN;
    field.read = read;
    return field;
}

/// A header's next ID as shown: the counter plus one, in 16 bits (65535 shows 0).
template <int Counter>
AttributeField nextIdField(const char* label)
{
    return shownField(label, [](const fltapi::Record& record, int) {
        return ScriptValue::ofNumber(headerNextIdOf(&headerOf(record), headerNextIdOffsets[Counter]));
    });
}

/// A header shows itself anew only when its colour mode was switched.
void redisplayHeaders(AttributeWrite& write, const std::vector<fltapi::Record*>& records)
{
    ColorModeSwitches& switches = write.held<ColorModeSwitches>();
    if (!switches.switched) return;
    switches.switched = false;
    for (fltapi::Record* header : records)
        if (write.sync) write.sync->updateRecord(header, true, true);
}

} // namespace

const AttributeFieldTable& headerAttributeFields()
{
    using attributes::flagField;
    static const AttributeFieldTable table = [] {
        AttributeFieldTable made;
        made.records = &attributes::recordsOf<HeaderSelection>;
        made.refuseRecord = &attributes::refuseExternallyReferenced;
        made.redisplay = &redisplayHeaders;
        AttributeField projection =
            codeChoiceField<&HeaderRecord::getProjection, &HeaderRecord::setProjection, PROJECTION_ITEMS, 7>(
                "Projection Type");
        AttributeField ellipsoid = codeChoiceField<&HeaderRecord::getEarthEllipsoidModel,
                                                   &HeaderRecord::setEarthEllipsoidModel, ELLIPSOID_ITEMS, 5>(
            "Earth Ellipsoid Model");
        made.fields = {
            attributes::nameField(),
            unitsField(),
            flagField<HeaderRecord, &HeaderRecord::isSaveVertexNormals, &HeaderRecord::setSaveVertexNormals>(
                "Save Vertex Normals"),
            flagField<HeaderRecord, &HeaderRecord::isTexWhite, &HeaderRecord::setTexWhite>(
                "New Textured Polygon White"),
            rgbModeField(),
            projection,
            ellipsoid,
            attributes::integerField<HeaderRecord, &HeaderRecord::getUtmZone, &HeaderRecord::setUtmZone>(
                "UTM Zone", INT16_MIN, INT16_MAX),
            pairField<&HeaderRecord::getSouthwestCornerLatLong, &HeaderRecord::setSouthwestCornerLatLong, 0>(
                "SW Corner Latitude"),
            pairField<&HeaderRecord::getSouthwestCornerLatLong, &HeaderRecord::setSouthwestCornerLatLong, 1>(
                "SW Corner Longitude"),
            pairField<&HeaderRecord::getNortheastCornerLatLong, &HeaderRecord::setNortheastCornerLatLong, 0>(
                "NE Corner Latitude"),
            pairField<&HeaderRecord::getNortheastCornerLatLong, &HeaderRecord::setNortheastCornerLatLong, 1>(
                "NE Corner Longitude"),
            pairField<&HeaderRecord::getOriginLatLong, &HeaderRecord::setOriginLatLong, 0>("Origin Latitude"),
            pairField<&HeaderRecord::getOriginLatLong, &HeaderRecord::setOriginLatLong, 1>("Origin Longitude"),
            pairField<&HeaderRecord::getSouthwestDatabaseCoordinate, &HeaderRecord::setSouthwestDatabaseCoordinate,
                      0>("SW Database Coordinate X"),
            pairField<&HeaderRecord::getSouthwestDatabaseCoordinate, &HeaderRecord::setSouthwestDatabaseCoordinate,
                      1>("SW Database Coordinate Y"),
            pairField<&HeaderRecord::getDeltaXY, &HeaderRecord::setDeltaXY, 0>("Database Offset X"),
            pairField<&HeaderRecord::getDeltaXY, &HeaderRecord::setDeltaXY, 1>("Database Offset Y"),
            shownField("Revision Date",
                       [](const fltapi::Record& record, int) {
                           std::string date = headerOf(record).getRevisionDate();
                           if (!date.empty() && date.back() == '\n') date.pop_back();
                           return ScriptValue::ofText(date);
                       }),
            shownField("Format Version",
                       [](const fltapi::Record& record, int) {
                           return ScriptValue::ofText(
                               attributes::formatVersionText(headerOf(record).getFormatVersion()));
                       }),
            shownField("Database Version",
                       [](const fltapi::Record& record, int) {
                           return ScriptValue::ofText(std::to_string(headerOf(record).getDatabaseVersion()));
                       }),
            nextIdField<0>("Next IDs Polygon"),
            nextIdField<1>("Next IDs Object"),
            nextIdField<2>("Next IDs Group"),
            nextIdField<3>("Next IDs LOD"),
            nextIdField<4>("Next IDs DOF"),
            nextIdField<5>("Next IDs Switch"),
            nextIdField<6>("Next IDs Light Point"),
            nextIdField<7>("Next IDs Light Source"),
            nextIdField<8>("Next IDs Light Point System"),
        };
        return made;
    }();
    return table;
}
