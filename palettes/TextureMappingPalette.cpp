#include <palettes/MappedTextureCoordinates.h>
#include <palettes/PaletteRecordFile.h>
#include <palettes/TextureMappingPalette.h>
#include <palettes/TextureMappingPaletteUi.h>

#include <framework/CommandHistory.h>
#include <framework/CurrentEntriesBase.h>
#include <framework/ModelBase.h>
#include <framework/base/Messenger.h>
#include <framework/base/Util.h>
#include <framework/base/ostringstream.h>

#include <fltapi/FltFile.h>
#include <fltapi/PaletteRecords.h>
#include <fltapi/PrimaryRecords.h>

#include <FL/Fl.H>

#include <cmath>


namespace {

/// The revision whose record layout palette files hold.
const int TEXTURE_MAPPING_FILE_REVISION = 1620;

} // namespace

TextureMappingPalette::TextureMappingPalette(ModelBase* model)
    : IndexedRecordPalette(model), ui(new TextureMappingPaletteUi)
{
    extension = "rxp";
    kindName = "Texture Mapping";
    ui->owner = this;
    ++livePalettes();
    // The window is built when first shown: an opened document's palettes are made by
    // the worker that read the file, and widgets belong to the GUI thread.
    reload();
}

void TextureMappingPalette::resetCache(fltapi::FltFile& file) { file.resetTextureMappingPalettes(); }

void TextureMappingPalette::recordsChanged(const std::vector<int>& indexes)
{
    model->textureMappingPaletteChanged(indexes, false);
}

void TextureMappingPalette::updateCurrentSwatch() { model->getCurrentEntries().updateCurrentTextureMappingSwatch(); }

void TextureMappingPalette::setCurrentIndex(const int& index, const int&)
{
    if (!model) return;
    model->getCurrentEntries().setCurrentTextureMapping(index, false);
    selectIndex(index);
}

int TextureMappingPalette::getCurrentIndex(const int&)
{
    return model ? model->getCurrentEntries().getCurrentTextureMapping() : -1;
}

bool TextureMappingPalette::save(const std::string& fileName, const bool& record)
{
    if (!model) return false;
    if (!zelk::savePaletteFile(fileName, record, entryRecords(), "Failed to open texture mapping palette file: "))
        return false;
    if (record) addSaveCommand("Texture Mapping", fileName);
    return true;
}

namespace {

/// Why a mapping holds a number that is not finite, which no setter stores (the
/// parameters of other types than its own read as neutral values); empty when none.
std::string mappingProblem(const fltapi::TextureMappingPaletteRecord& mapping)
{
    std::vector<double> values = {mapping.getURepetition(),      mapping.getVRepetition(),
                                  mapping.getDepthScale(),       mapping.getSphericalScale(),
                                  mapping.getSphericalFactor1(), mapping.getSphericalFactor2(),
                                  mapping.getRadialScale(),      mapping.getRadialZScale()};
    for (const osg::Vec3d& v : {mapping.getLowerLeftCorner(), mapping.getUpperRightCorner(),
                                mapping.getSphericalCenter(), mapping.getEndPoint1(), mapping.getEndPoint2()})
        values.insert(values.end(), {v.x(), v.y(), v.z()});
    for (int point = 1; point <= 4; ++point)
        for (const osg::Vec3d& v : {mapping.getTexturePoint(point), mapping.getGeometryPoint(point)})
            values.insert(values.end(), {v.x(), v.y(), v.z()});
    for (const osg::Matrixd& m : {mapping.getMatrix(), mapping.getProjectionMatrix(), mapping.getTrackplaneMatrix()})
        values.insert(values.end(), m.ptr(), m.ptr() + 16);
    for (double value : values)
        if (!std::isfinite(value))
            return "texture mapping " + std::to_string(mapping.getIndex()) + " holds a number that is not finite";
    return std::string();
}

} // namespace

bool TextureMappingPalette::open(const std::string& fileName, const bool& record, const bool& resetCurrent)
{
    if (!model || fileName.empty()) return false;
    fltapi::FltFile* file = getFile();
    fltapi::HeaderRecord* header = getHeader();
    if (!file || !header) return false;

    // Every mapping must be exactly as long as its type (and warp block) needs.
    zelk::PaletteFileLimits limits;
    limits.opcode = fltapi::TextureMappingPaletteRecord::OPCODE;
    limits.noun = "texture mapping";
    limits.unsound = [](fltapi::Record& record) {
        return dynamic_cast<fltapi::TextureMappingPaletteRecord*>(&record) != nullptr &&
                       record.getDataLength() == record.getSize(TEXTURE_MAPPING_FILE_REVISION)
                   ? std::string()
                   : "a texture mapping record is not as long as its type needs";
    };
    limits.unfit = [](fltapi::Record& record) {
        return mappingProblem(static_cast<fltapi::TextureMappingPaletteRecord&>(record));
    };
    limits.indexOf = [](fltapi::Record& record) {
        return static_cast<fltapi::TextureMappingPaletteRecord&>(record).getIndex();
    };
    std::vector<osg::ref_ptr<fltapi::Record>> read;
    if (!zelk::readPaletteFile(fileName, extension, limits, file, "texture mapping palette",
                               "Failed to open texture mapping palette file: ", read))
        return false;

    std::unique_ptr<PaletteCommand> command;
    if (record)
    {
        command = makeOpenCommand("Texture Mapping", fileName, resetCurrent);
        // Every mapped face is worked out anew from the mappings read.
        command->keepAlongside(std::make_unique<MappedTextureCoordinates>(header, -1));
    }

    clearEntries();
    file->resetTextureMappingPalettes();
    header->removeChildRefs(header->getChildrenWithOpcode(fltapi::TextureMappingPaletteRecord::OPCODE));
    fltapi::Record* previous = nullptr;
    for (const osg::ref_ptr<fltapi::Record>& item : read)
    {
        fltapi::TextureMappingPaletteRecord* mapping = static_cast<fltapi::TextureMappingPaletteRecord*>(item.get());
        if (previous)
            header->insertChildAfter(mapping, previous);
        else if (fltapi::Record* colors = header->getFirstChildWithOpcode(fltapi::ColorPaletteRecord::OPCODE))
            header->insertChildAfter(mapping, colors);
        else
            header->addChild(mapping, true);
        previous = mapping;
        addEntry(mapping);
    }
    showMappings(resetCurrent, true);
    if (command)
    {
        if (resetCurrent) command->afterIndex = selectedIndex;
        model->getCommandHistory().add(std::move(command));
    }
    return true;
}

void TextureMappingPalette::showRecords(bool resetCurrent)
{
    // A restore gives the faces' coordinates back with the records: none is worked out.
    showMappings(resetCurrent, false);
}

void TextureMappingPalette::showMappings(bool resetCurrent, bool remapFaces)
{
    if (fltapi::FltFile* file = getFile()) resetCache(*file);
    // The matrices are worked out from the fields, which a restore gives back as bytes.
    for (const auto& item : entries)
        if (item.second.record) item.second.record->updateMatrices();
    if (resetCurrent)
        selectIndex(getMinIndex());
    else
        loadEditor();
    rebuildSwatches();
    if (fltapi::HeaderRecord* header = remapFaces ? getHeader() : nullptr)
        fltapi::TextureMappingPaletteRecord::updateAllTextureCoordinates(header);
    model->textureMappingPaletteChanged({}, true);
    model->setModified(true);
    model->getCurrentEntries().updateCurrentTextureMappingSwatch();
}

// ---------------------------------------------------------------------------
// Attributes

namespace texturemappingedit {

const int THREE_POINT_TYPE = 1;
const int FOUR_POINT_TYPE = 2;
const int SPHERICAL_TYPE = 4;
const int RADIAL_TYPE = 5;

/// Whether point `number` of a mapping of `type` can be read or set: the projections
/// have none, and other (unedited) types refuse nothing.
bool validPoint(int type, int number)
{
    if (type == SPHERICAL_TYPE || type == RADIAL_TYPE) return false;
    if (type == THREE_POINT_TYPE) return number >= 1 && number <= 3;
    if (type == FOUR_POINT_TYPE) return number >= 1 && number <= 4;
    return true;
}

/// Two of the points coincide or all three lie on one line (relative to their spread).
bool degenerate(const osg::Vec2d& a, const osg::Vec2d& b, const osg::Vec2d& c)
{
    const osg::Vec2d ab = b - a, ac = c - a, bc = c - b;
    const double lab = ab.length(), lac = ac.length(), lbc = bc.length();
    if (lab == 0.0 || lac == 0.0 || lbc == 0.0) return true;
    return std::fabs(ab.x() * ac.y() - ab.y() * ac.x()) <= 1e-9 * lab * lac;
}

/// A put mapping whose texture points coincide or line up has no texture plane.
bool degeneratePoints(int type, const std::array<osg::Vec2d, 4>& p)
{
    if (type == THREE_POINT_TYPE) return degenerate(p[0], p[1], p[2]);
    if (type != FOUR_POINT_TYPE) return false;
    for (size_t skip = 0; skip < 4; ++skip)
    {
        size_t k[3] = {0, 0, 0};
        for (size_t i = 0, n = 0; i < 4; ++i)
            if (i != skip) k[n++] = i;
        if (degenerate(p[k[0]], p[k[1]], p[k[2]])) return true;
    }
    return false;
}

void warn(const std::string& text) { Messenger::instance()->warning(text); }

} // namespace texturemappingedit

using namespace texturemappingedit;

fltapi::TextureMappingPaletteRecord* TextureMappingPalette::selectedRecord() const
{
    EntryMap::const_iterator it = entries.find(selectedIndex);
    return it == entries.end() ? nullptr : it->second.record.get();
}

std::string TextureMappingPalette::typeWord(int code)
{
    switch (code)
    {
    case THREE_POINT: return "THREEPOINT";
    case FOUR_POINT: return "FOURPOINT";
    case CYLINDRICAL: return "CYLINDRICAL";
    case SPHERICAL: return "SPHERICAL";
    default: return std::string();
    }
}

std::string TextureMappingPalette::getName(const int& index) const
{
    const Entry entry = getEntry(index);
    if (!entry.record)
    {
        warn("Invalid texture mapping index for retrieving name.");
        return std::string();
    }
    return entry.record->getName();
}

bool TextureMappingPalette::getUv(const int& index, const int& pointNumber, double& u, double& v) const
{
    u = v = 0.0;
    const Entry entry = getEntry(index);
    if (!entry.record)
    {
        warn("Invalid texture mapping index for retrieving UV.");
        return false;
    }
    const int type = entry.record->getType();
    if (!validPoint(type, pointNumber))
    {
        warn("Invalid texture mapping type or point number for retrieving UV.");
        return false;
    }
    if (type == THREE_POINT_TYPE || type == FOUR_POINT_TYPE)
    {
        const osg::Vec3d point = entry.record->getTexturePoint(pointNumber);
        u = point.x();
        v = point.y();
    }
    return true;
}

double TextureMappingPalette::getRepetitions(const int& index) const
{
    const Entry entry = getEntry(index);
    if (!entry.record)
    {
        warn("Invalid texture mapping index for retrieving repetitions.");
        return 0.0;
    }
    switch (entry.record->getType())
    {
    case SPHERICAL_TYPE: return entry.record->getSphericalScale();
    case RADIAL_TYPE: return entry.record->getRadialScale();
    default: return 0.0;
    }
}

int TextureMappingPalette::getType(const int& index) const
{
    const Entry entry = getEntry(index);
    if (!entry.record)
    {
        warn("Invalid texture mapping index for retrieving type.");
        return OTHER;
    }
    switch (entry.record->getType())
    {
    case THREE_POINT_TYPE: return THREE_POINT;
    case FOUR_POINT_TYPE: return FOUR_POINT;
    case RADIAL_TYPE: return CYLINDRICAL;
    case SPHERICAL_TYPE: return SPHERICAL;
    default: return OTHER;
    }
}

void TextureMappingPalette::selectIndex(const int& index)
{
    selectedIndex = index;
    loadEditor();
}

void TextureMappingPalette::completePoints()
{
    const fltapi::TextureMappingPaletteRecord* record = selectedRecord();
    if (record && record->getType() == FOUR_POINT_TYPE) return;
    editor.points[3] = editor.points[2] - editor.points[1] + editor.points[0];
}

void TextureMappingPalette::loadEditor()
{
    if (const fltapi::TextureMappingPaletteRecord* record = selectedRecord())
    {
        editor = Editor();
        editor.name = record->getName();
        const int type = record->getType();
        if (type == THREE_POINT_TYPE || type == FOUR_POINT_TYPE)
            for (int k = 1; k <= (type == FOUR_POINT_TYPE ? 4 : 3); ++k)
            {
                const osg::Vec3d point = record->getTexturePoint(k);
                editor.points[static_cast<size_t>(k - 1)].set(point.x(), point.y());
            }
        if (type == THREE_POINT_TYPE) completePoints();
        if (type == SPHERICAL_TYPE) editor.repetitions = record->getSphericalScale();
        if (type == RADIAL_TYPE) editor.repetitions = record->getRadialScale();
    }
    showEditorInWindow();
}

void TextureMappingPalette::applyEditor()
{
    accepted = true;
    fltapi::TextureMappingPaletteRecord* record = selectedRecord();
    if (!record || !model) return;
    record->setName(editor.name, true);
    switch (record->getType())
    {
    case FOUR_POINT_TYPE: record->setTexturePoint(4, osg::Vec3d(editor.points[3], 0.0)); // fall through
    case THREE_POINT_TYPE:
        for (int k = 1; k <= 3; ++k) record->setTexturePoint(k, osg::Vec3d(editor.points[static_cast<size_t>(k - 1)], 0.0));
        break;
    case SPHERICAL_TYPE: record->setSphericalScale(static_cast<float>(editor.repetitions)); break;
    case RADIAL_TYPE: record->setRadialScale(static_cast<float>(editor.repetitions)); break;
    default: break;
    }
    record->updateMatrices();
    record->updateTextureCoordinates();
    model->setModified(true);
    showEditorInWindow();
    recordsChanged({selectedIndex});
}

void TextureMappingPalette::commitEdit(Edit edit, int pointNumber, const bool& record)
{
    std::unique_ptr<PaletteCommand> command;
    if (record)
    {
        const char* label = edit == Edit::Name ? "Set Texture Mapping Name"
                            : edit == Edit::Point ? "Set Texture Mapping UV"
                                                  : "Set Texture Mapping Repetitions";
        command = std::make_unique<PaletteCommand>(this, label, 0);
        zelk::ostringstream line;
        switch (edit)
        {
        case Edit::Name:
            line << "zelk.setTextureMappingName(" << selectedIndex << ", " << Util::quoteLuaString(editor.name) << ")";
            command->description = "--\n"
                                   "-- zelk.setTextureMappingName(index, name)\n"
                                   "-- Sets the name of the texture mapping at the specified index.\n"
                                   "-- index: The zero-based palette index of the texture mapping to be renamed.\n"
                                   "-- name: The new name of the texture mapping.\n";
            break;
        case Edit::Point:
        {
            const osg::Vec2d& uv = editor.points[static_cast<size_t>(pointNumber - 1)];
            line << "zelk.setTextureMappingUV(" << selectedIndex << ", " << pointNumber << ", " << uv.x() << ","
                 << uv.y() << ")";
            command->description = "--\n"
                                   "-- zelk.setTextureMappingUV(index, number, u,v)\n"
                                   "-- Sets the texture coordinate of a given point in the texture mapping at the "
                                   "specified index.\n"
                                   "-- index: The zero-based palette index of the texture mapping.\n"
                                   "-- number: The point number (1-4).\n"
                                   "-- u,v: The texture coordinate corresponding to the numbered point.\n";
            break;
        }
        case Edit::Repetitions:
            line << "zelk.setTextureMappingRepetitions(" << selectedIndex << ", " << editor.repetitions << ")";
            command->description =
                "--\n"
                "-- zelk.setTextureMappingRepetitions(index, repetitions)\n"
                "-- Sets the number of repetitions of the texture mapping at the specified index; only valid for "
                "cylindrical and spherical mappings.\n"
                "-- index: The zero-based palette index of the texture mapping for which the number of repetitions "
                "is to be set.\n"
                "-- repetitions: The new number of repetitions.\n";
            break;
        }
        command->script = line.str();
        command->beforeIndex = command->afterIndex = -1;
        // `applyEditor` works out anew the coordinates of the faces that use the mapping.
        command->keepAlongside(std::make_unique<MappedTextureCoordinates>(getHeader(), selectedIndex));
    }
    if (edit == Edit::Point) completePoints();
    applyEditor();
    if (command) model->getCommandHistory().add(std::move(command));
}

void TextureMappingPalette::setName(const int& index, const std::string& name, const bool& record)
{
    const int wanted = index == -1 ? selectedIndex : index;
    if (!model || !getEntry(wanted).record)
    {
        warn("Invalid texture mapping index for setting name.");
        return;
    }
    selectIndex(wanted);
    // The record keeps 19 characters: the editor and the line show what it holds.
    editor.name = name.substr(0, std::min(name.find('\0'), size_t(19)));
    commitEdit(Edit::Name, 0, record);
}

void TextureMappingPalette::setUv(const int& index, const int& pointNumber, const double& u, const double& v,
                                  const bool& record)
{
    const int wanted = index == -1 ? selectedIndex : index;
    const Entry entry = getEntry(wanted);
    if (!model || !entry.record)
    {
        warn("Invalid texture mapping index for setting UV.");
        return;
    }
    const int type = entry.record->getType();
    if (!validPoint(type, pointNumber))
    {
        warn("Invalid texture mapping type or point number for setting UV.");
        return;
    }
    if (!std::isfinite(u) || !std::isfinite(v))
    {
        warn("Invalid texture coordinate for setting UV.");
        return;
    }
    selectIndex(wanted);
    // Types that cannot be edited keep their points; numbers beyond 4 change nothing.
    if (pointNumber < 1 || pointNumber > 4 || (type != THREE_POINT_TYPE && type != FOUR_POINT_TYPE)) return;
    std::array<osg::Vec2d, 4> points = editor.points;
    points[static_cast<size_t>(pointNumber - 1)].set(u, v);
    if (type == THREE_POINT_TYPE) points[3] = points[2] - points[1] + points[0];
    // A sound mapping is not made degenerate; one that already is may be mended a point at a time.
    if (degeneratePoints(type, points) && !degeneratePoints(type, editor.points))
    {
        warn("Texture mapping points coincide or lie on one line.");
        showEditorInWindow();
        return;
    }
    editor.points = points;
    commitEdit(Edit::Point, pointNumber, record);
}

void TextureMappingPalette::setRepetitions(const int& index, const double& repetitions, const bool& record)
{
    const int wanted = index == -1 ? selectedIndex : index;
    if (!model || !getEntry(wanted).record)
    {
        warn("Invalid texture mapping index for setting repetitions.");
        return;
    }
    // A float holds it; anything else would store infinity or NaN.
    if (!std::isfinite(repetitions) || std::fabs(repetitions) > 3.0e38)
    {
        warn("Invalid texture mapping repetitions.");
        return;
    }
    selectIndex(wanted);
    editor.repetitions = repetitions;
    commitEdit(Edit::Repetitions, 0, record);
}

// ---------------------------------------------------------------------------

FindTextureMappingVisitor::FindTextureMappingVisitor(std::set<int>* candidates)
    : fltapi::RecordVisitor(fltapi::RecordVisitor::TRAVERSE_ALL), candidates(candidates)
{
}

void FindTextureMappingVisitor::apply(fltapi::FaceRecord& face)
{
    if (candidates)
        for (int layer = 0; layer < 8; ++layer) candidates->erase(face.getTextureMappingIndex(layer));
    traverse(face);
}
