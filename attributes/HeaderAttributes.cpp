// The header panel's fill and applier, and what an undo of a colour mode switch
// puts back.
#include <attributes/AttributeTool.h>
#include <attributes/HeaderAttributeGui.h>
#include <attributes/HeaderAttributes.h>
#include <attributes/StoredNumbers.h>

#include <selection/NodeSelections.h>

#include <display/Sync.h>

#include <framework/CurrentEntriesBase.h>
#include <framework/ModelBase.h>
#include <framework/base/ostringstream.h>

#include <fltapi/PrimaryRecords.h>
#include <fltapi/RecordVisitor.h>
#include <fltapi/VertexRecords.h>

#include <FL/Fl_Check_Button.H>
#include <FL/Fl_Choice.H>
#include <FL/Fl_Input.H>
#include <FL/Fl_Output.H>
#include <FL/Fl_Value_Input.H>
#include <FL/Fl_Value_Output.H>

#include <cstdint>
#include <cstdio>
#include <cstring>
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

// The fill and the applier ---------------------------------------------------------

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

/// Shows `value` as the chosen item of `choice`, or no item when it has none of that index.
void headerChooseItem(Fl_Choice* choice, int value)
{
    if (value >= 0 && value < choice->size() - 1)
        choice->value(value);
    else
        choice->value(-1);
}

} // namespace

void AttributeTool::fillHeaderAttributes(HeaderSelection* selection, const bool& show)
{
    if (!selection) return;
    HeaderAttributeGui* gui = usePanel<HeaderAttributeGui>();
    const HeaderSelection::Records& headers = selection->getRecords();
    // Further headers are not compared: one database has one.
    if (!headers.empty())
    {
        const HeaderRecord* header = *headers.begin();
        for (Fl_Widget* widget :
             {static_cast<Fl_Widget*>(gui->name), static_cast<Fl_Widget*>(gui->units),
              static_cast<Fl_Widget*>(gui->saveVertexNormals), static_cast<Fl_Widget*>(gui->texturedWhite),
              static_cast<Fl_Widget*>(gui->rgbMode), static_cast<Fl_Widget*>(gui->projection),
              static_cast<Fl_Widget*>(gui->ellipsoid), static_cast<Fl_Widget*>(gui->utmZone),
              static_cast<Fl_Widget*>(gui->southwestLatitude), static_cast<Fl_Widget*>(gui->northeastLatitude),
              static_cast<Fl_Widget*>(gui->originLatitude), static_cast<Fl_Widget*>(gui->southwestLongitude),
              static_cast<Fl_Widget*>(gui->northeastLongitude), static_cast<Fl_Widget*>(gui->originLongitude),
              static_cast<Fl_Widget*>(gui->southwestX), static_cast<Fl_Widget*>(gui->southwestY),
              static_cast<Fl_Widget*>(gui->offsetX), static_cast<Fl_Widget*>(gui->offsetY)})
            setNormalLook(widget);
        gui->name->value(header->getName().c_str());
        // A code the panel has no item for leaves the choice as it is.
        const int unitItem = headerUnitItemOf(header->getUnits());
        if (unitItem >= 0) gui->units->value(unitItem);
        // ...in the colour of a value the panel cannot show: it reads as none, so
        // that what a script reads and applies back changes nothing.
        else
            gui->units->color(FL_DARK3);
        gui->saveVertexNormals->value(header->isSaveVertexNormals());
        gui->texturedWhite->value(header->isTexWhite());
        gui->rgbMode->value(header->isPackedColorMode());

        gui->formatVersion->value(attributes::formatVersionText(header->getFormatVersion()).c_str());
        gui->databaseVersion->value(std::to_string(header->getDatabaseVersion()).c_str());
        std::string date = header->getRevisionDate();
        if (!date.empty() && date.back() == '\n') date.pop_back();
        gui->revisionDate->value(date.c_str());
        for (int i = 0; i < 9; ++i) gui->nextIds[i]->value(headerNextIdOf(header, headerNextIdOffsets[i]));

        headerChooseItem(gui->projection, header->getProjection());
        headerChooseItem(gui->ellipsoid, header->getEarthEllipsoidModel());
        gui->utmZone->value(header->getUtmZone());
        const osg::Vec2d southwest = header->getSouthwestCornerLatLong();
        const osg::Vec2d northeast = header->getNortheastCornerLatLong();
        const osg::Vec2d origin = header->getOriginLatLong();
        gui->southwestLatitude->value(southwest.x());
        gui->southwestLongitude->value(southwest.y());
        gui->northeastLatitude->value(northeast.x());
        gui->northeastLongitude->value(northeast.y());
        gui->originLatitude->value(origin.x());
        gui->originLongitude->value(origin.y());
        const osg::Vec2d coordinate = header->getSouthwestDatabaseCoordinate();
        const osg::Vec2d offset = header->getDeltaXY();
        gui->southwestX->value(coordinate.x());
        gui->southwestY->value(coordinate.y());
        gui->offsetX->value(offset.x());
        gui->offsetY->value(offset.y());
    }
    showPanel(show);
}

namespace {

/// Applies the changed widgets of a pair of doubles (latitude and longitude, x and
/// y): the header's current pair with each changed component replaced, written back
/// with the header's setter.
struct HeaderPairField
{
    Fl_Value_Input* first;
    Fl_Value_Input* second;
    osg::Vec2d (HeaderRecord::*get)() const;
    void (HeaderRecord::*set)(const osg::Vec2d&);
};

} // namespace

void AttributeTool::applyHeaderAttributes(HeaderSelection* selection)
{
    auto* gui = dynamic_cast<HeaderAttributeGui*>(getPanel());
    if (!selection || !gui || !model) return;
    AttributeCommand* cmd = getCommand();

    int16_t utmZone = 0;
    const bool utmZoneOk = !isChanged(gui->utmZone) || attributes::integerField(*this, gui->utmZone, INT16_MIN, INT16_MAX, utmZone);

    const HeaderPairField pairs[] = {
        {gui->southwestLatitude, gui->southwestLongitude, &HeaderRecord::getSouthwestCornerLatLong,
         &HeaderRecord::setSouthwestCornerLatLong},
        {gui->northeastLatitude, gui->northeastLongitude, &HeaderRecord::getNortheastCornerLatLong,
         &HeaderRecord::setNortheastCornerLatLong},
        {gui->originLatitude, gui->originLongitude, &HeaderRecord::getOriginLatLong, &HeaderRecord::setOriginLatLong},
        {gui->southwestX, gui->southwestY, &HeaderRecord::getSouthwestDatabaseCoordinate,
         &HeaderRecord::setSouthwestDatabaseCoordinate},
        {gui->offsetX, gui->offsetY, &HeaderRecord::getDeltaXY, &HeaderRecord::setDeltaXY}};

    bool colorModeChanged = false;
    const std::vector<osg::ref_ptr<HeaderRecord>> headers(selection->getRecords().begin(), selection->getRecords().end());
    for (const osg::ref_ptr<HeaderRecord>& held : headers)
    {
        HeaderRecord* header = held.get();
        if (header->isExternallyReferenced())
        {
            refuse("Can't apply attributes to externally referenced geometry.");
            continue;
        }
        if (isChanged(gui->name))
        {
            applyName(header, gui->name);
        }
        if (isChanged(gui->units))
        {
            const int64_t before = header->getUnits();
            if (cmd) cmd->addOldValue(header, WidgetValue(gui->units, headerUnitItemOf(header->getUnits())));
            int64_t stored = 0;
            if (!cmd && gui->rememberedFields.replayValue(header, gui->units, before, stored))
                header->setUnits(static_cast<uint8_t>(stored));
            // Without an item there is no code to write.
            else if (gui->units->value() >= 0 && gui->units->value() < headerNumUnitCodes)
                header->setUnits(static_cast<uint8_t>(headerUnitCodes[gui->units->value()]));
            if (cmd)
            {
                gui->rememberedFields.remember(header, gui->units, before, header->getUnits());
                cmd->addNewValue(WidgetValue(gui->units, headerUnitItemOf(header->getUnits())));
            }
        }
        if (isChanged(gui->saveVertexNormals))
        {
            if (cmd) cmd->addOldValue(header, WidgetValue(gui->saveVertexNormals, header->isSaveVertexNormals()));
            header->setSaveVertexNormals(gui->saveVertexNormals->value() != 0);
            if (cmd) cmd->addNewValue(WidgetValue(gui->saveVertexNormals, header->isSaveVertexNormals()));
        }
        if (isChanged(gui->texturedWhite))
        {
            if (cmd) cmd->addOldValue(header, WidgetValue(gui->texturedWhite, header->isTexWhite()));
            header->setTexWhite(gui->texturedWhite->value() != 0);
            if (cmd) cmd->addNewValue(WidgetValue(gui->texturedWhite, header->isTexWhite()));
        }
        if (isChanged(gui->rgbMode))
        {
            const bool packed = gui->rgbMode->value() != 0;
            if (cmd) cmd->addOldValue(header, WidgetValue(gui->rgbMode, header->isPackedColorMode()));
            if (packed != header->isPackedColorMode())
            {
                std::shared_ptr<attributes::ColorModeSnapshot>& snapshot = gui->colorModeSnapshots[header];
                // The first apply keeps the colours as they are; its undo (a replay back
                // to that mode) puts them back after the conversion.
                if (cmd) snapshot = attributes::ColorModeSnapshot::take(header);
                header->setPackedColorMode(packed);
                if (!cmd && snapshot && snapshot->isPackedMode() == packed) snapshot->restore();
                colorModeChanged = true;
                model->getCurrentEntries().updateCurrentColorSwatch();
            }
            if (cmd) cmd->addNewValue(WidgetValue(gui->rgbMode, header->isPackedColorMode()));
        }
        for (Fl_Choice* choice : {gui->projection, gui->ellipsoid})
        {
            if (!isChanged(choice)) continue;
            const bool isProjection = choice == gui->projection;
            const int old = isProjection ? header->getProjection() : header->getEarthEllipsoidModel();
            if (cmd) cmd->addOldValue(header, WidgetValue(choice, old));
            int64_t stored = choice->value();
            if (!cmd) gui->rememberedFields.replayValue(header, choice, old, stored);
            if (isProjection)
                header->setProjection(static_cast<int32_t>(stored));
            else
                header->setEarthEllipsoidModel(static_cast<int32_t>(stored));
            const int now = isProjection ? header->getProjection() : header->getEarthEllipsoidModel();
            if (cmd)
            {
                gui->rememberedFields.remember(header, choice, old, now);
                cmd->addNewValue(WidgetValue(choice, now));
            }
        }
        if (isChanged(gui->utmZone) && utmZoneOk)
        {
            if (cmd) cmd->addOldValue(header, WidgetValue(gui->utmZone, static_cast<double>(header->getUtmZone())));
            header->setUtmZone(static_cast<uint16_t>(utmZone));
            if (cmd) cmd->addNewValue(WidgetValue(gui->utmZone, static_cast<double>(header->getUtmZone())));
        }
        for (const HeaderPairField& pair : pairs)
        {
            osg::Vec2d values = (header->*pair.get)();
            const osg::Vec2d old = values;
            if (isChanged(pair.first))
            {
                if (cmd) cmd->addOldValue(header, WidgetValue(pair.first, old.x()));
                values.x() = pair.first->value();
            }
            if (isChanged(pair.second))
            {
                if (cmd) cmd->addOldValue(header, WidgetValue(pair.second, old.y()));
                values.y() = pair.second->value();
            }
            (header->*pair.set)(values);
            const osg::Vec2d now = (header->*pair.get)();
            if (cmd && isChanged(pair.first)) cmd->addNewValue(WidgetValue(pair.first, now.x()));
            if (cmd && isChanged(pair.second)) cmd->addNewValue(WidgetValue(pair.second, now.y()));
        }
    }
    if (colorModeChanged)
        for (const osg::ref_ptr<HeaderRecord>& header : headers)
            if (sync) sync->updateRecord(header.get(), true, true);
    markModified();
}
