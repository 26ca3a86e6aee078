#include <app/Model>
#include <app/Gui>

Model::Model(int x, int y, int w, int h) : Fl_Tile(x, y, w, h), decorationGroup(new osg::Group)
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

// ---- Shader palette operations ----

void Model::updateRecord(fltapi::Record* record)
{
    if (record) redrawViewports();
}

void Model::setModified(bool on) { modified = on; }

// ---- end of shader palette operations ----
