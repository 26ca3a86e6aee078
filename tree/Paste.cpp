#include <tree/Paste.h>

#include <tree/Clipboard.h>
#include <tree/PaletteMerge.h>

#include <selection/NodeSelections.h>
#include <selection/SelectionCommand.h>
#include <selection/SelectionSet.h>

#include <display/DisplaySync.h>

#include <framework/CommandHistory.h>
#include <framework/FrameworkHooks.h>
#include <framework/ModelBase.h>

#include <framework/base/Messenger.h>

#include <fltapi/FltFile.h>
#include <fltapi/MorePaletteRecords.h>
#include <fltapi/PaletteRecords.h>
#include <fltapi/PrimNodeRecord.h>
#include <fltapi/PrimaryRecords.h>
#include <fltapi/RecordKind.h>
#include <fltapi/SearchVisitors.h>
#include <fltapi/TextureRecords.h>

#include <algorithm>
#include <map>
#include <set>

namespace HierarchyManipulators {

namespace {

bool isNodeParent(int opcode)
{
    return opcode == 1 || opcode == 2 || opcode == 14 || opcode == 73 || opcode == 96;
}

/// Inserts palette records under the header, after the last one of their kind.
void insertPaletteRecords(fltapi::HeaderRecord* header, const std::vector<osg::ref_ptr<fltapi::Record>>& records)
{
    if (!header) return;
    for (const auto& record : records)
    {
        fltapi::Record* last = header->getLastChildWithOpcode(record->getOpcode());
        if (last)
            header->insertChildAfter(record.get(), last);
        else if (header->getNumChildren() == 0)
            header->addChild(record.get(), true);
        else
            header->insertChildBefore(record.get(), header->getChild(0));
    }
}


} // namespace

bool canPlaceUnder(const fltapi::Record* record, const fltapi::Record* parent)
{
    if (!record || !parent) return false;
    const int kind = record->getOpcode();
    const int under = parent->getOpcode();
    switch (kind)
    {
    case 2: case 4: case 14: case 63: case 73: case 96:
        return isNodeParent(under);
    case 5:
        return under == 5 || under == 111 || under == 130 || under == 4 || isNodeParent(under);
    case 111: case 130:
        return under == 5 || under == 111 || under == 130 || under == 131 || under == 4 || isNodeParent(under);
    default:
        return UnsupportedSelection::isUnsupportedRecord(record) && isNodeParent(under);
    }
}

// ------------------------------------------------------------ PasteCommand

PasteCommand::PasteCommand() { name = "Paste"; }

PasteCommand::~PasteCommand() = default;

std::string PasteCommand::getDescriptionText() const
{
    return "--\n-- zelk.paste()\n-- Pastes the contents of the clipboard under the current parent.\n";
}

void PasteCommand::addRecord(fltapi::Record* record)
{
    if (record) entries.push_back({record->getParent(), record});
}

void PasteCommand::setSelectionSet(SelectionSet* set)
{
    selection = set;
    if (set && !selectionChange)
    {
        selectionChange.reset(new SelectionCommand(set));
        selectionChange->setOldSelection(set, set->getPivot(), set->isPivotValid());
    }
}

void PasteCommand::keepNameCounters(fltapi::FltFile* target, bool after)
{
    if (!target || !target->getHeader()) return;
    file = target;
    NameCounters& counters = after ? countersAfter : countersBefore;
    counters = NameCounters();
    for (int i = 0; i < 18; ++i) counters.numbers.push_back(target->getNextNumber(i));
    std::set<uint16_t> offsets;
    for (const fltapi::RecordKind& kind : fltapi::recordKinds())
        if (kind.naming.prefix && kind.naming.headerOffset && offsets.insert(kind.naming.headerOffset).second)
            counters.header.emplace_back(kind.naming.headerOffset,
                                         target->getHeader()->getField<uint16_t>(kind.naming.headerOffset));
}

void PasteCommand::writeNameCounters(const NameCounters& counters) const
{
    if (!file || !file->getHeader()) return;
    for (size_t i = 0; i < counters.numbers.size(); ++i) file->setNextNumber(static_cast<int>(i), counters.numbers[i]);
    for (const auto& field : counters.header) file->getHeader()->setField<uint16_t>(field.first, field.second);
}

void PasteCommand::undo()
{
    if (!display) return;
    writeNameCounters(countersBefore);
    if (selection && selectionChange)
        selectionChange->setNewSelection(selection, selection->getPivot(), selection->isPivotValid());
    std::vector<fltapi::Record*> all;
    for (const auto& entry : entries) all.push_back(entry.record.get());
    display->removeLargeVertices(all);
    for (auto it = entries.rbegin(); it != entries.rend(); ++it)
        if (it->parent) it->parent->removeChild(it->record.get());
    updateDisplay(false);
    if (selectionChange) selectionChange->undo();
    if (selection) selection->update(true);
}

void PasteCommand::redo()
{
    if (!display) return;
    writeNameCounters(countersAfter);
    for (const auto& entry : entries)
        if (entry.parent) entry.parent->addChild(entry.record.get(), true);
    updateDisplay(true);
    if (selectionChange) selectionChange->redo();
    if (selection) selection->update(true);
}

void PasteCommand::updateDisplay(bool resetState)
{
    // One display update for each run of copies under one parent, as the paste
    // itself shows them: one LOD pass and one refresh for the run, not one per copy.
    for (size_t first = 0; first < entries.size();)
    {
        size_t end = first + 1;
        while (end < entries.size() && entries[end].parent == entries[first].parent) ++end;
        if (entries[first].parent)
        {
            std::vector<osg::ref_ptr<fltapi::Record>> run;
            for (size_t i = first; i < end; ++i) run.push_back(entries[i].record);
            // Copies leave last first: each is then the last of its geometry's polygons.
            if (!resetState) std::reverse(run.begin(), run.end());
            display->removeRecords(entries[first].parent.get(), run, true, resetState);
        }
        first = end;
    }
}

void PasteCommand::replaceRecord(fltapi::Record* oldRecord, fltapi::Record* newRecord)
{
    if (newRecord && newRecord->isPrimary())
        for (auto& entry : entries)
        {
            if (entry.parent.get() == oldRecord) entry.parent = newRecord->asPrimNode();
            if (entry.record.get() == oldRecord) entry.record = newRecord;
        }
    if (selectionChange) selectionChange->replaceRecord(oldRecord, newRecord);
}

// ------------------------------------------------------------ paste

namespace {

/// A database's palette lists, taken once per paste: looking a list up walks the
/// header's children, which grow with every pasted copy.
struct PaletteLists
{
    explicit PaletteLists(fltapi::FltFile* file) : file(file) { refresh(); }
    void refresh()
    {
        textures = file->getTexturePalettes();
        mappings = file->getTextureMappingPalettes();
        materials = file->getMaterialPalettes();
        shaders = file->getShaderPalettes();
        appearances = file->getLightPointAppearancePalettes();
        animations = file->getLightPointAnimationPalettes();
    }
    fltapi::FltFile* file;
    std::vector<fltapi::TexturePaletteRecord*> textures;
    std::vector<fltapi::TextureMappingPaletteRecord*> mappings;
    std::vector<fltapi::MaterialPaletteRecord*> materials;
    std::vector<fltapi::ShaderPaletteRecord*> shaders;
    std::vector<fltapi::LightPointAppearancePaletteRecord*> appearances;
    std::vector<fltapi::LightPointAnimationPaletteRecord*> animations;
    /// Of a source's lists: its colours' closest colours in the target's palette.
    MergeColorsVisitor::ClosestColors closestColors;
};

/// Brings one pasted copy from `source`'s palettes to `target`'s, inserting the
/// entries it needs; the new texture and shader records are added to the sets.
/// True when any palette received an entry.
bool mergePalettes(fltapi::PrimNodeRecord* copy, PaletteLists& sourceLists, PaletteLists& targetLists,
                   Sync::RecordSet& newTextures, Sync::RecordSet& newShaders)
{
    fltapi::FltFile* source = sourceLists.file;
    fltapi::FltFile* target = targetLists.file;
    fltapi::HeaderRecord* header = target->getHeader();
    const bool targetIndexed = header && !header->isPackedColorMode();
    if (targetIndexed)
    {
        MergeColorsVisitor colors(target->getColorPalette(), source->getColorPalette(), &sourceLists.closestColors);
        copy->accept(colors);
    }
    MergeTexturesVisitor textures(source, target, targetLists.textures, sourceLists.textures);
    copy->accept(textures);
    MergeTextureMappingsVisitor mappings(targetLists.mappings, sourceLists.mappings);
    copy->accept(mappings);
    MergeMaterialsVisitor materials(targetLists.materials, sourceLists.materials);
    copy->accept(materials);
    MergeShadersVisitor shaders(targetLists.shaders, sourceLists.shaders);
    copy->accept(shaders);
    MergeLightPointsVisitor lightPoints(targetLists.appearances, targetLists.animations, sourceLists.appearances,
                                        sourceLists.animations);
    copy->accept(lightPoints);

    const auto added = {textures.getNewTextures(), mappings.getNewTextureMappings(), materials.getNewMaterials(),
                        shaders.getNewShaders(), lightPoints.getNewAppearances(), lightPoints.getNewAnimations()};
    for (const auto& records : added) insertPaletteRecords(header, records);
    for (const auto& record : textures.getNewTextures()) newTextures.insert(record);
    for (const auto& record : shaders.getNewShaders()) newShaders.insert(record);
    // The next copy is merged against the enlarged palettes.
    if (!textures.getNewTextures().empty()) target->resetTexturePalettes();
    if (!mappings.getNewTextureMappings().empty()) target->resetTextureMappingPalettes();
    if (!materials.getNewMaterials().empty()) target->resetMaterialPalettes();
    if (!shaders.getNewShaders().empty()) target->resetShaderPalettes();
    if (!lightPoints.getNewAppearances().empty() || !lightPoints.getNewAnimations().empty())
        target->resetLightPointPalettes();
    for (const auto& records : added)
        if (!records.empty())
        {
            targetLists.refresh();
            return true;
        }
    return false;
}

/// Selects the pasted copies, kind by kind.
void selectPasted(SelectionSet& set, Sync* sync, const std::vector<fltapi::Record*>& pasted)
{
    static const int order[] = {DOF_MODE,   EXTERNAL_MODE, POLYGON_MODE, GROUP_MODE,  LIGHTPOINT_MODE,
                                LIGHTPOINTSYSTEM_MODE, LOD_MODE, OBJECT_MODE, SWITCH_MODE, UNSUPPORTED_MODE};
    std::map<int, std::vector<fltapi::Record*>> byMode;
    for (fltapi::Record* record : pasted) byMode[modeOfRecord(record)].push_back(record);
    for (int mode : order)
    {
        auto it = byMode.find(mode);
        if (it == byMode.end()) continue;
        std::unique_ptr<Selection> selection(makeFromRecords(mode, it->second, sync));
        if (selection) set.select(selection.get(), false, false, true);
    }
}

} // namespace

void paste()
{
    Clipboard* clipboard = Clipboard::instance();
    if (clipboard->getRecords().empty())
    {
        Messenger::instance()->warning("Clipboard empty, nothing to paste.", false, 0);
        return;
    }
    ModelBase* model = zelk::frameworkHooks().currentDocument();
    if (!model) return;
    fltapi::PrimNodeRecord* parent = model->getCurrentParent();
    fltapi::FltFile* target = model->getFltFile();
    SelectionSet* set = model->getSelectionSet();
    Sync* sync = model->getSync();
    if (!parent || !target)
    {
        Messenger::instance()->warning("No parent set, can't paste.", false, 0);
        return;
    }
    for (const auto& record : clipboard->getRecords())
    {
        // Cut records are back in the tree after an undo of the cut.
        fltapi::PrimNodeRecord* node = record->asPrimNode();
        if (node && (node == parent || node->isAncestorOf(parent)))
        {
            Messenger::instance()->warning("Can't paste a node into itself or below itself.", false, 0);
            return;
        }
    }
    BusyCursor busy;
    std::unique_ptr<PasteCommand> command(new PasteCommand);
    command->setDisplay(sync);
    command->setSelectionSet(set);
    command->keepNameCounters(target, false);
    if (set) set->clear(false, true);

    const Clipboard::RecordSet records = clipboard->getRecords();
    int refused = 0;
    bool palettesGrew = false;
    std::unique_ptr<PaletteLists> sourceLists, targetLists;
    std::vector<fltapi::Record*> pasted;
    Sync::RecordSet newTextures, newShaders;
    for (const auto& record : records)
    {
        fltapi::PrimNodeRecord* node = record->asPrimNode();
        if (!node) continue;
        osg::ref_ptr<fltapi::PrimNodeRecord> copy = node->cloneTree(target, false, true);
        if (!copy) continue;
        if (!canPlaceUnder(copy.get(), parent))
        {
            ++refused;
            continue;
        }
        fltapi::FltFile* source = node->getFltFile();
        if (fltapi::FltFile* external = node->getExternalOwner())
        {
            // Geometry of a referenced file becomes ordinary, editable geometry.
            source = external;
            fltapi::FltFile::MakeExternalVisitor plainGeometry(nullptr);
            copy->accept(plainGeometry);
        }
        if (source)
        {
            const fltapi::HeaderRecord* sourceHeader = source->getHeader();
            const fltapi::HeaderRecord* targetHeader = target->getHeader();
            const bool sourcePacked = sourceHeader && sourceHeader->isPackedColorMode();
            const bool targetPacked = targetHeader && targetHeader->isPackedColorMode();
            if (!sourcePacked && targetPacked)
            {
                fltapi::ConvertToRgbColorVisitor toRgb(source->getColorPalette());
                copy->accept(toRgb);
            }
            else if (sourcePacked && !targetPacked)
            {
                fltapi::ConvertToIndexedColorVisitor toIndexed(source->getColorPalette());
                copy->accept(toIndexed);
            }
        }
        ContractVerticesVisitor contract;
        copy->accept(contract);
        if (source && source != target)
        {
            if (!sourceLists || sourceLists->file != source) sourceLists.reset(new PaletteLists(source));
            if (!targetLists) targetLists.reset(new PaletteLists(target));
            palettesGrew = mergePalettes(copy.get(), *sourceLists, *targetLists, newTextures, newShaders) || palettesGrew;
        }
        parent->addChild(copy.get(), true);
        pasted.push_back(copy.get());
        command->addRecord(copy.get());
    }

    command->keepNameCounters(target, true);
    if (palettesGrew) model->reloadPalettes();
    if (sync)
    {
        sync->updateRecords(newTextures, true, false, false);
        sync->updateRecords(newShaders, true, false, false);
        // One display update for all copies: one LOD pass and one refresh.
        std::vector<osg::ref_ptr<fltapi::Record>> copies(pasted.begin(), pasted.end());
        if (!copies.empty()) sync->removeRecords(parent, copies, true, true);
    }
    if (set) selectPasted(*set, sync, pasted);
    if (!pasted.empty()) model->setModified(true);
    if (set)
    {
        set->updateSelectionList();
        set->update(true);
    }
    if (refused > 0)
        Messenger::instance()->warning("Some primitives couldn't be pasted beneath the current type of parent.", false,
                                       0);
    model->getCommandHistory().add(std::move(command));
    if (set) set->setPivot(clipboard->getPivot(), 0, true);
}

} // namespace HierarchyManipulators
