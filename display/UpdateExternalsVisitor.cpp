#include <display/UpdateExternalsVisitor.h>

#include <display/DisplayHooks.h>
#include <display/Sync.h>

#include <framework/ModelBase.h>
#include <framework/base/Util.h>

#include <fltapi/ExternalReferences.h>
#include <fltapi/FltFile.h>
#include <fltapi/PrimaryRecords.h>

#include <algorithm>

UpdateExternalsVisitor::UpdateExternalsVisitor(const std::vector<std::string>& load,
                                               const std::vector<std::string>& unload, ModelBase* m)
    : fltapi::RecordVisitor(TRAVERSE_ALL), loadFiles(load), unloadFiles(unload), model(m)
{
}

namespace {

bool contains(const std::vector<std::string>& names, const std::string& name)
{
    return std::find(names.begin(), names.end(), name) != names.end();
}

} // namespace

void UpdateExternalsVisitor::apply(fltapi::ExternalRecord& external)
{
    Sync* sync = model ? model->getSync() : nullptr;
    const std::string name = Util::toBackslashes(external.getFilename());
    bool load = false;
    if (contains(loadFiles, name))
        load = true;
    else if (!contains(unloadFiles, name))
        return;

    // Held while the database lets go of it.
    osg::ref_ptr<fltapi::FltFile> file = external.getFltFile();
    osg::ref_ptr<fltapi::FltFile> child = external.getExternalFile();
    if (!contains(handledFiles, name))
    {
        if (child && file)
        {
            file->externals().unload(&external);
            file->externals().removeFile(child.get());
            if (sync) sync->clearFileTextureTable(child.get());
        }
        handledFiles.push_back(name);
    }
    if (child && sync) sync->unassociate(&external);
    if (file)
    {
        file->externals().setLoad(name, load);
        if (load)
            file->externals().readBelow(&external);
        else
        {
            external.removeAllPrimaryChildren();
            if (child && child->getHeader())
            {
                child->getHeader()->removeAllChildren();
                child->resetColorPalette();
                child->resetMaterialPalettes();
                child->resetTexturePalettes();
                child->resetTextureMappingPalettes();
                child->resetLightPointPalettes();
                child->resetShaderPalettes();
            }
        }
        if (sync && sync->getLodStateIndex() < sync->getLodStateCount()) sync->applyCurrentLodState();
    }
    if (model) displayHooks().updateSelectionList(model);
    // The whole display is translated again: it takes the external's new content.
    if (external.getParent() && sync) sync->updateRecord(&external, true, false);
}
