#include <app/Model>
#include <app/Gui>

#include <display/Sync>

Model::Model(int x, int y, int w, int h)
    : Fl_Tile(x, y, w, h), decorationGroup(new osg::Group), selectionSet(new SelectionSet(this))
{
    end();
    history.setOwner(this);
    Gui::instance()->modelCreated(this);
}

Model::~Model()
{
    closing = true;
    Gui::instance()->modelDestroyed(this);
    setTool(nullptr);
    // Before the members go: the set reaches the document while it lets its selection go.
    selectionSet.reset();
    history.setOwner(nullptr);
    history.clear();
}

void Model::redrawViewports() { redraw(); }

void Model::setTool(Tool* newTool)
{
    if (tool)
    {
        tool->recordOnNextApply = true;
        tool.reset();
    }
    if (!newTool) return;
    tool.reset(newTool);
    tool->setModel(this);
    tool->setDecorationGroup(decorationGroup.get());
}

// Material and texture mapping palettes

void Model::setCurrentMaterial(int index, bool)
{
    currentMaterial = index;
    updateCurrentMaterialSwatch();
}

void Model::setCurrentTextureMapping(int index, bool)
{
    currentTextureMapping = index;
    updateCurrentTextureMappingSwatch();
}

// Shader palette operations

void Model::updateRecord(fltapi::Record* record)
{
    if (!record) return;
    // A palette changed what the record shows: its display is built again (the
    // synchroniser redraws the viewports).
    if (Sync* sync = getSync())
        sync->updateRecord(record, true, false);
    else
        redrawViewports();
}

void Model::setModified(bool on) { modified = on; }
