#include <app/Model.h>
#include <app/CurrentEntryCommands.h>
#include <app/EventHandler.h>
#include <app/Gui.h>
#include <app/MainWindowUi.h>

#include <display/Sync.h>

#include <selection/Selection.h>
#include <selection/SelectionSet.h>

#include <fltapi/FltFile.h>
#include <fltapi/MorePaletteRecords.h>
#include <fltapi/PaletteRecords.h>

#include <palettes/ColorPalette.h>
#include <palettes/MaterialPalette.h>
#include <palettes/ShaderPalette.h>
#include <palettes/TextureMappingPalette.h>
#include <palettes/TexturePalette.h>

#include <framework/base/Util.h>

#include <tree/TreeView.h>

#include <viewport/Viewport.h>

#include <osg/Depth>
#include <osg/LineWidth>

#include <FL/Fl.H>

#include <algorithm>
#include <FL/Fl_Box.H>
#include <FL/Fl_Button.H>

Model::Model(int x, int y, int w, int h)
    : Fl_Tile(x, y, w, h), decorationGroup(new osg::Group), selectionSet(new SelectionSet(this)),
      sync(new Sync)
{
    end();
    history.setOwner(this);
    sync->setModel(this);
    Gui::instance()->modelCreated(this);
}

Model::~Model()
{
    closing = true;
    // The viewports hold the synchroniser's display objects: they go before it does.
    removeAllViewports();
    EventHandler::forget(this);
    Gui::instance()->modelDestroyed(this);
    // The hierarchy pane lets go of the selection set and the database before they go.
    if (treeView) attachTreeView(false);
    history.clear();
    setTool(nullptr);
    history.clear();
    // Before the display goes: the set reaches the document and the display objects
    // while it lets its selection go.
    selectionSet.reset();
    history.setOwner(nullptr);
    // The palettes and the display refer to the database and to each other: the
    // display goes first, then the palettes, then the database.
    sync.reset();
    texturePalette.reset();
    textureMappingPalette.reset();
    materialPalette.reset();
    shaderPalette.reset();
    colorPalette.reset();
    currentParent = nullptr;
    fltFile = nullptr;
}

// ------------------------------------------------------------ loading

void Model::setUpDocument(bool buildDisplay)
{
    modelNode = new osg::Group;
    sync->setRootNode(modelNode.get());
    sync->setRootRecord(fltFile->getHeader());
    texturePalette.reset(new TexturePalette(this));
    textureMappingPalette.reset(new TextureMappingPalette(this));
    materialPalette.reset(new MaterialPalette(this));
    // The poll is a toolkit timer: it starts on the GUI thread when the document is shown.
    shaderPalette.reset(new ShaderPalette(this, false));
    sync->setPalettes(texturePalette.get(), shaderPalette.get());
    if (buildDisplay)
    {
        sync->updateRecord(fltFile->getHeader(), true, true);
        // Worked out on the loading thread: framing the viewports reads the bounds.
        modelNode->getBound();
    }
    currentParent = fltFile->getHeader();
    fltFile->setLoading(false);
    buildSceneRoot();
}

void Model::buildSceneRoot()
{
    // Each viewport places the model node under its own groups; the shared root
    // carries what every viewport draws over it.
    sceneRoot = new osg::Group;
    overlayGroup = new osg::Group;
    sceneRoot->addChild(overlayGroup.get());
    selectionSet->attachHighlightGroup(sceneRoot.get());

    // The tool's gizmo and handles lie in front of everything, unlit and untextured.
    osg::StateSet* state = decorationGroup->getOrCreateStateSet();
    const auto on = osg::StateAttribute::ON | osg::StateAttribute::OVERRIDE;
    const auto off = osg::StateAttribute::OFF | osg::StateAttribute::OVERRIDE;
    state->setAttributeAndModes(new osg::Depth(osg::Depth::LESS, 0.0, 0.0, true), on);
    state->setAttributeAndModes(new osg::LineWidth(2.0f), on);
    state->setRenderBinDetails(100, "RenderBin", osg::StateSet::OVERRIDE_RENDERBIN_DETAILS);
    for (unsigned unit = 0; unit < 8; ++unit) state->setTextureMode(unit, GL_TEXTURE_2D, off);
    state->setMode(GL_LIGHTING, off);
    state->setMode(GL_CULL_FACE, off);
    state->setMode(GL_DEPTH_TEST, off);
    sceneRoot->addChild(decorationGroup.get());
}

void Model::newDocument()
{
    newDocumentFlag = true;
    fltFile = new fltapi::FltFile;
    fltFile->createDefaultRecords();
    if (fltapi::ColorPaletteRecord* colors = fltFile->getColorPalette()) colors->setDefaultColors();
    setUpDocument(false);
}

bool Model::open(const std::string& path)
{
    fltFile = new fltapi::FltFile;
    if (!fltFile->read(path))
    {
        fltFile = nullptr;
        return false;
    }
    fltFile->readExternals();
    setUpDocument(true);
    return true;
}

void Model::startGuiServices()
{
    if (shaderPalette) shaderPalette->startPoll();
    // Its window is a widget: made here rather than by the worker that loaded the file.
    if (!colorPalette && fltFile) colorPalette.reset(new ColorPalette(this, fltFile->getColorPalette()));
}

std::string Model::getFileName() const { return fltFile ? fltFile->getFileName() : std::string(); }

namespace {
/// A document being loaded by a worker is not shown yet: its widgets and the
/// main window's swatches are left to the GUI thread, which refreshes them when
/// it presents the document.
bool mayTouchWidgets() { return Gui::instance()->isGuiThread() && !Gui::instance()->isQuiet(); }
} // namespace

void Model::updateNormals()
{
    std::vector<osg::Node*> selectionNodes;
    if (selectionSet)
        for (Selection* selection : selectionSet->getSelections())
            if (osg::Node* node = selection->getNode()) selectionNodes.push_back(node);
    for (Viewport* viewport : viewports) viewport->updateNormals(&selectionNodes);
}

void Model::updateLargeVertices()
{
    // Hidden large vertices have nothing to rebuild: turning them off removed them all.
    if (!showVerticesLarge) return;
    for (Viewport* viewport : viewports)
        if (osg::Node* node = viewport->getModelNode()) viewport->updateLargeVertices(showVerticesLarge, node);
}

void Model::redrawViewports()
{
    if (!Gui::instance()->isGuiThread()) return;
    for (Viewport* viewport : viewports) viewport->redraw();
    redraw();
}

void Model::applyCurrentLodState()
{
    if (sync && sync->getLodStateCount() > 0) sync->applyCurrentLodState();
}

// ------------------------------------------------------------ panes

void Model::createPanes()
{
    if (treeView) return;
    const int t = static_cast<int>(0.3 * h());
    Fl_Group* saved = Fl_Group::current();
    begin();
    // The hierarchy pane spans the width below the viewports, which the layout places.
    treeView = new TreeView(x() + 3, y() + h() - t, w() - 3, t);
    end();
    Fl_Group::current(saved);
    attachTreeView(true);
}

void Model::attachTreeView(bool attach)
{
    treeView->setModel(attach ? this : nullptr);
    treeView->setFile(attach ? fltFile.get() : nullptr);
    treeView->setSync(attach ? sync.get() : nullptr);
    treeView->setSelectionSet(attach ? selectionSet.get() : nullptr);
    treeView->rebuild();
}

Fl_Widget* Model::getHierarchyArea() const { return treeView; }

void Model::updateViewports()
{
    for (int i = 0; i < children(); ++i)
    {
        auto* viewport = dynamic_cast<Viewport*>(child(i));
        if (!viewport) continue;
        if (std::find(viewports.begin(), viewports.end(), viewport) == viewports.end())
        {
            viewports.push_back(viewport);
            // A pane already on screen (a reverted document's) is set up at once: it
            // draws with what it is given.
            if (holdingViewports && !viewport->shown()) heldViewports.push_back(viewport);
        }
        // The first held viewport, once set up, waits only to be shown: it follows changes.
        const auto held = std::find(heldViewports.begin(), heldViewports.end(), viewport);
        if (held == heldViewports.end() || (held == heldViewports.begin() && heldViewportSetUp))
            setUpViewport(viewport, i);
    }
}

void Model::setUpViewport(Viewport* viewport, int index)
{
    if (sceneRoot) viewport->setSceneData(sceneRoot.get());
    if (modelNode) viewport->setModelNode(modelNode.get());
    if (overlayGroup) viewport->setDecorationGroup(overlayGroup.get());
    viewport->setSync(sync.get());
    viewport->setSelectionSet(selectionSet.get());
    viewport->setSelectionMode(selectionMode);
    viewport->setTool(tool.get());
    viewport->setGridSnap(snapToGrid);
    viewport->setShowNormals(showNormals);
    if (viewport->getSync()) viewport->updateLargeVertices(showVerticesLarge);
    viewport->applyPreferences();
    viewport->setNodeMask(1u << (index % 32));
    if (!Gui::instance()->isScriptMode() && viewport->shown()) viewport->make_current();
}

void Model::setHoldViewports(bool on)
{
    holdingViewports = on;
    if (!on)
        while (releaseHeldViewport())
        {
        }
}

bool Model::releaseHeldViewport()
{
    if (heldViewports.empty()) return false;
    Viewport* viewport = heldViewports.front();
    if (!heldViewportSetUp)
    {
        setUpViewport(viewport, find(viewport));
        heldViewportSetUp = true;
        return true;
    }
    heldViewports.erase(heldViewports.begin());
    heldViewportSetUp = false;
    // A pane of a tab not in view is shown with its tab; one shown gets its context
    // now, as a pane set up on screen does.
    if (window() && visible_r())
    {
        viewport->show();
        if (!Gui::instance()->isScriptMode()) viewport->make_current();
    }
    viewport->redraw();
    return true;
}

void Model::setActivePane(VPBase* pane)
{
    if (!pane) return;
    if (pane != activePane)
    {
        activePane = pane;
        if (auto* viewport = dynamic_cast<Viewport*>(pane)) currentViewport = viewport;
        for (Viewport* viewport : viewports)
            if (viewport != pane) viewport->setActive(false);
        if (treeView && treeView != pane) treeView->setActive(false);
        pane->setActive(true);
    }
    if (auto* widget = dynamic_cast<Fl_Widget*>(pane)) EventHandler::instance()->setFocusWidget(widget);
}

void Model::refocus()
{
    if (activePane) setActivePane(activePane);
}

void Model::removeViewport(Viewport* viewport, bool destroy)
{
    auto found = std::find(viewports.begin(), viewports.end(), viewport);
    const bool owned = found != viewports.end();
    if (owned)
    {
        if (activePane == viewport)
        {
            EventHandler::forget(viewport);
            clearViewportMenu();
        }
        // A pane going away for good shows what was hidden in it only: it is still
        // attached here, where its destructor no longer is.
        if (destroy && !closing) viewport->unhideAll();
        viewports.erase(found);
        const auto held = std::find(heldViewports.begin(), heldViewports.end(), viewport);
        if (held != heldViewports.end())
        {
            if (held == heldViewports.begin()) heldViewportSetUp = false;
            heldViewports.erase(held);
        }
        remove(viewport);
        viewport->setSync(nullptr);
        viewport->setSelectionSet(nullptr);
        viewport->setTool(nullptr);
    }
    if (currentViewport == viewport) currentViewport = nullptr;
    if (activePane == viewport) activePane = nullptr;
    if (owned && destroy) delete viewport;
}

void Model::removeAllViewports()
{
    while (!viewports.empty()) removeViewport(viewports.front(), true);
    clearViewportMenu();
}

void Model::clearViewportMenu()
{
    // The main menu mirrors the current document's active viewport only: another
    // document's panes going away leave it alone.
    Gui* gui = Gui::instance();
    MainWindowUi* ui = gui->getMainWindow();
    if (ui && gui->isGuiThread() && (gui->getCurrentModel() == this || !gui->getCurrentModel()))
        ui->clearViewportMenu();
}

void Model::fitViewportsToModel()
{
    for (Viewport* viewport : viewports) viewport->fitInView();
}

void Model::updateSelectionList()
{
    if (selectionSet) selectionSet->updateSelectionList();
}

// ------------------------------------------------------------ display switches and LOD steps

void Model::setShrinkPolygons(bool on)
{
    if (on == shrinkPolygons) return;
    shrinkPolygons = on;
    if (!sync) return;
    // -0.25 undoes 0.2: 0.8 times 1.25 is 1.
    sync->setShrinkFactor(on ? 0.2 : -0.25);
    if (selectionSet) selectionSet->update(false);
    redrawViewports();
}

void Model::setShowVertexNumbers(bool on)
{
    if (on == showVertexNumbers) return;
    showVertexNumbers = on;
    if (sync) sync->setTranslateFlag(on);
    redrawViewports();
}

void Model::setTextureLayers(const bool layers[8])
{
    if (sync) sync->applyTextureLayers(layers);
    redrawViewports();
}

void Model::mostDetail()
{
    if (!sync) return;
    if (sync->getLodStateCount() > 0)
    {
        sync->setLodStateIndex(0);
        sync->applyCurrentLodState();
    }
    updateViewports();
}

void Model::moreDetail()
{
    if (!sync) return;
    if (sync->getLodStateIndex() > 0 && sync->getLodStateCount() > 0)
    {
        sync->setLodStateIndex(sync->getLodStateIndex() - 1);
        sync->applyCurrentLodState();
    }
    updateViewports();
}

void Model::lessDetail()
{
    if (!sync) return;
    if (sync->getLodStateIndex() + 1 < sync->getLodStateCount())
    {
        sync->setLodStateIndex(sync->getLodStateIndex() + 1);
        sync->applyCurrentLodState();
    }
    updateViewports();
}

void Model::leastDetail()
{
    if (!sync) return;
    if (sync->getLodStateCount() > 0)
    {
        sync->setLodStateIndex(sync->getLodStateCount() - 1);
        sync->applyCurrentLodState();
    }
    updateViewports();
}

void Model::showAllLods()
{
    if (!sync) return;
    sync->applyLodState();
    updateViewports();
}

// ------------------------------------------------------------ tool

bool Model::setTool(Tool* newTool)
{
    if (tool)
    {
        tool->recordOnNextApply = true;
        tool.reset();
    }
    if (newTool)
    {
        tool.reset(newTool);
        tool->setModel(this);
        tool->setDecorationGroup(decorationGroup.get());
    }
    for (Viewport* viewport : viewports) viewport->setTool(tool.get());
    redrawViewports();
    return tool != nullptr;
}

// ------------------------------------------------------------ current palette entries

Palette* Model::paletteOfKind(int kind) const
{
    switch (kind)
    {
    case Palette::KIND_TEXTURE: return texturePalette.get();
    case Palette::KIND_MATERIAL: return materialPalette.get();
    case Palette::KIND_TEXTURE_MAPPING: return textureMappingPalette.get();
    case Palette::KIND_SHADER: return shaderPalette.get();
    default: return nullptr; // colour and light point entries live only here
    }
}

int Model::getCurrentIndexOfKind(int kind) const
{
    switch (kind)
    {
    case Palette::KIND_COLOR_INDEX: return currentColorIndex;
    case Palette::KIND_COLOR_INTENSITY: return currentColorIntensity;
    case Palette::KIND_TEXTURE: return currentTexture;
    case Palette::KIND_MATERIAL: return currentMaterial;
    case Palette::KIND_TEXTURE_MAPPING: return currentTextureMapping;
    case Palette::KIND_LIGHT_POINT_APPEARANCE: return currentLightPointAppearance;
    case Palette::KIND_LIGHT_POINT_ANIMATION: return currentLightPointAnimation;
    case Palette::KIND_SHADER: return currentShader;
    default: return -1;
    }
}

void Model::setCurrentIndexOfKind(int kind, int index)
{
    switch (kind)
    {
    case Palette::KIND_COLOR_INDEX: setCurrentColorIndex(index, false); break;
    case Palette::KIND_COLOR_INTENSITY: setCurrentColorIntensity(index, false); break;
    case Palette::KIND_TEXTURE: setCurrentTexture(index, false); break;
    case Palette::KIND_MATERIAL: setCurrentMaterial(index, false); break;
    case Palette::KIND_TEXTURE_MAPPING: setCurrentTextureMapping(index, false); break;
    case Palette::KIND_LIGHT_POINT_APPEARANCE: currentLightPointAppearance = index; break;
    case Palette::KIND_LIGHT_POINT_ANIMATION: currentLightPointAnimation = index; break;
    case Palette::KIND_SHADER: currentShader = index; break;
    default: break;
    }
}

namespace {
/// Stores a current entry; with `record`, a change becomes a command in the history.
void changeEntry(Model& model, int kind, int& field, int value, bool record)
{
    if (record && field != value)
        model.getCommandHistory().add(
            std::make_unique<SetIndexCommand>(&model, model.paletteOfKind(kind), kind, field, value));
    field = value;
}
} // namespace

void Model::setCurrentColorIndex(int index, bool record)
{
    changeEntry(*this, Palette::KIND_COLOR_INDEX, currentColorIndex, index, record);
    updateCurrentColorSwatch();
}

void Model::setCurrentColorIntensity(int intensity, bool record)
{
    changeEntry(*this, Palette::KIND_COLOR_INTENSITY, currentColorIntensity, intensity, record);
    updateCurrentColorSwatch();
}

void Model::setCurrentRgbColor(uint32_t color, bool record)
{
    if (record && color != currentRgbColor)
        history.add(std::make_unique<SetRgbColorCommand>(this, currentRgbColor, color));
    currentRgbColor = color;
    updateCurrentColorSwatch();
}

void Model::setCurrentTexture(int index, bool record)
{
    changeEntry(*this, Palette::KIND_TEXTURE, currentTexture, index, record);
    updateCurrentTextureSwatch();
    if (textureMappingPalette) updateCurrentTextureMappingSwatch();
}

void Model::setCurrentMaterial(int index, bool record)
{
    changeEntry(*this, Palette::KIND_MATERIAL, currentMaterial, index, record);
    updateCurrentMaterialSwatch();
}

void Model::setCurrentTextureMapping(int index, bool record)
{
    changeEntry(*this, Palette::KIND_TEXTURE_MAPPING, currentTextureMapping, index, record);
    updateCurrentTextureMappingSwatch();
}

void Model::setCurrentShaderIndex(int index)
{
    changeEntry(*this, Palette::KIND_SHADER, currentShader, index, true);
}

void Model::setCurrentLightPointAppearanceIndex(int index)
{
    changeEntry(*this, Palette::KIND_LIGHT_POINT_APPEARANCE, currentLightPointAppearance, index, true);
}

void Model::setCurrentLightPointAnimationIndex(int index)
{
    changeEntry(*this, Palette::KIND_LIGHT_POINT_ANIMATION, currentLightPointAnimation, index, true);
}

void Model::setFirstPaletteEntries()
{
    if (texturePalette) setCurrentTexture(texturePalette->getFirstIndex(), false);
    setCurrentColorIndex(0, false);
    setCurrentColorIntensity(127, false);
    if (materialPalette) setCurrentMaterial(materialPalette->getMinIndex(), false);
    // The light point appearance palette has no palette object of its own: its
    // records are the database's.
    if (fltFile)
    {
        int smallest = -1;
        for (fltapi::LightPointAppearancePaletteRecord* r : fltFile->getLightPointAppearancePalettes())
            if (r && (smallest < 0 || r->getIndex() < smallest)) smallest = r->getIndex();
        currentLightPointAppearance = smallest;
    }
    setCurrentTextureMapping(-1, false);
}

bool Model::usesPackedColors() const
{
    return fltFile && fltFile->getHeader() && fltFile->getHeader()->isPackedColorMode();
}

uint32_t Model::currentSwatchColor() const
{
    if (usesPackedColors()) return currentRgbColor & 0xFFFFFF00u;
    fltapi::ColorPaletteRecord* colors = fltFile ? fltFile->getColorPalette() : nullptr;
    if (!colors) return 0xFFFFFF00u;
    const fltapi::PackedColor c = colors->getIndexedColor(currentColorIndex * 128 + currentColorIntensity);
    return (uint32_t(c.r) << 24) | (uint32_t(c.g) << 16) | (uint32_t(c.b) << 8);
}

void Model::updateCurrentColorSwatch()
{
    MainWindowUi* ui = Gui::instance()->getMainWindow();
    if (!mayTouchWidgets() || !ui || !ui->colorSwatch) return;
    const uint32_t c = currentSwatchColor();
    ui->colorSwatch->color(c == 0 ? FL_BLACK : static_cast<Fl_Color>(c));
    ui->colorSwatch->redraw();
}

// The palettes draw no previews yet: the image swatches only show whether there is
// a current entry.
void Model::updateCurrentTextureSwatch()
{
    MainWindowUi* ui = Gui::instance()->getMainWindow();
    if (!mayTouchWidgets() || !ui || !texturePalette) return;
    ui->showSwatchIndex(ui->textureSwatch, currentTexture);
}

void Model::updateCurrentMaterialSwatch()
{
    MainWindowUi* ui = Gui::instance()->getMainWindow();
    if (!mayTouchWidgets() || !ui || !materialPalette) return;
    ui->showSwatchIndex(ui->materialSwatch, currentMaterial);
}

void Model::updateCurrentTextureMappingSwatch()
{
    MainWindowUi* ui = Gui::instance()->getMainWindow();
    if (!mayTouchWidgets() || !ui || !textureMappingPalette) return;
    ui->showSwatchIndex(ui->textureMappingSwatch, currentTextureMapping);
}

// ------------------------------------------------------------ display

void Model::clearShaderPrograms()
{
    if (sync) sync->clearShaderPrograms();
}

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

void Model::materialPaletteChanged()
{
    if (fltFile) updateRecord(fltFile->getHeader());
}

void Model::textureMappingPaletteChanged(const std::vector<int>&, bool)
{
    // The synchroniser builds every texture generator anew with a full update.
    if (sync) sync->clearTexGens();
    if (fltFile) updateRecord(fltFile->getHeader());
}

// ------------------------------------------------------------ modified flag and label

void Model::setLabelText(const std::string& text)
{
    labelText = text;
    copy_label(labelText.c_str());
    labelsize(11);
}

void Model::setModified(bool on)
{
    modified = on;
    if (!on) newDocumentFlag = false;
    if (!fltFile)
    {
        setLabelText("");
        return;
    }
    if (labelText.empty()) return;
    const size_t star = labelText.find('*');
    if (!on && star != std::string::npos) setLabelText(labelText.substr(0, star));
    else if (on && star == std::string::npos) setLabelText(labelText + "*");
    if (parent()) parent()->redraw();
}
