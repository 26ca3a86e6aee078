// The map-texture tool: its picks, markers, prompts, resets and the command of its
// mapping sequence. Its window is built in MapTextureUi.cpp.
#include <tools/MapTextureTool.h>
#include <tools/MapTextureCommand.h>

#include <viewport/Viewport.h>
#include <viewport/ViewportHooks.h>

#include <selection/SelectionSet.h>

#include <palettes/TexturePalette.h>

#include <framework/CommandHistory.h>
#include <framework/CurrentEntriesBase.h>
#include <framework/FrameworkHooks.h>
#include <framework/ModelBase.h>
#include <framework/base/Messenger.h>

#include <FL/Fl_Box.H>
#include <FL/Fl_Button.H>
#include <FL/Fl_Check_Button.H>
#include <FL/Fl_Choice.H>
#include <FL/Fl_Double_Window.H>
#include <FL/Fl_Group.H>
#include <FL/Fl_Image.H>
#include <FL/Fl_Round_Button.H>
#include <FL/Fl_Scroll.H>
#include <FL/Fl_Value_Input.H>
#include <FL/Fl_Window.H>

#include <osg/Depth>
#include <osg/Geode>
#include <osg/LineStipple>
#include <osg/Material>
#include <osg/Point>
#include <osg/PolygonMode>
#include <osg/Program>

#include <algorithm>

// Named: the unity build joins this file with the other tools' files.
namespace maptexturetool {

const char* const PROMPT_ORIGIN = "Pick planar texture mapping origin point with middle mouse button.";
const char* const PROMPT_ALIGNMENT = "Pick planar texture mapping alignment point with middle mouse button.";
const char* const PROMPT_SHEAR = "Pick planar texture mapping shear point with middle mouse button.";
const char* const PROMPT_PERSPECTIVE = "Pick planar texture mapping perspective point with middle mouse button.";

const osg::Vec4 MARKER_COLORS[4] = {{1, 0, 0, 1}, {0, 1, 0, 1}, {0, 0, 1, 1}, {1, 0, 1, 1}};

bool scriptMode() { return zelk::frameworkHooks().isScriptMode(); }

/// The state every marker group shares: drawn over the model, without texture or
/// shader; `stipple` only tells the two groups apart.
void setMarkerState(osg::StateSet& state, unsigned short stipple)
{
    const auto on = osg::StateAttribute::ON | osg::StateAttribute::OVERRIDE;
    const auto off = osg::StateAttribute::OFF | osg::StateAttribute::OVERRIDE;
    state.setRenderBinDetails(100, "RenderBin");
    state.setAttributeAndModes(new osg::Depth(osg::Depth::LESS, 0.0, 0.0, true), on);
    state.setAttributeAndModes(new osg::PolygonMode(osg::PolygonMode::FRONT_AND_BACK, osg::PolygonMode::LINE), on);
    state.setAttributeAndModes(new osg::LineStipple(1, stipple), on);
    state.setMode(GL_POINT_SMOOTH, off);
    state.setMode(GL_CULL_FACE, off);
    state.setMode(GL_DEPTH_TEST, off);
    state.setMode(GL_BLEND, off);
    state.setMode(GL_FOG, off);
    for (unsigned int unit = 0; unit < 8; ++unit) state.setTextureMode(unit, GL_TEXTURE_2D, off);
    state.setAttributeAndModes(new osg::Program, on);
}

} // namespace maptexturetool

MapTextureTool::MapTextureTool()
{
    modifiesGeometry = true;
    window = ToolWindow::open<MapTextureWindow>(this);
    showPrompt();
}

MapTextureTool::~MapTextureTool()
{
    // A mapping left on the model when the tool ends is kept, with its command.
    commitPreview();
    closePickWindow();
    destroyMarkers();
    closeWindow();
    if (!maptexturetool::scriptMode()) setStatus(std::string());
}

void MapTextureTool::closeWindow()
{
    if (!window) return;
    if (window->surface)
    {
        delete window->surface->getImage();
        window->surface->setImage(nullptr);
    }
    window.reset();
}

void MapTextureTool::setStatus(const std::string& text) const
{
    if (!maptexturetool::scriptMode()) viewportHooks().setStatusText(text);
}

// ------------------------------------------------------------ point rule

bool MapTextureTool::needsPoint(int k) const
{
    const int type = mapping.parameters.mappingType;
    const bool palette = mapping.parameters.addToPalette;
    switch (k)
    {
    case 1: return true;
    case 2: return !(type == SPHERICAL && palette);
    case 3: return !((type == CYLINDRICAL || type == SPHERICAL) && palette);
    case 4: return type == FOURPOINT;
    default: return false;
    }
}

bool MapTextureTool::hasRequiredPoints() const
{
    for (int k = 1; k <= 4; ++k)
        if (needsPoint(k) && !picked[static_cast<size_t>(k - 1)]) return false;
    return true;
}

bool MapTextureTool::canApply()
{
    if (!hasRequiredPoints() || !selection || !selection->hasSelection()) return false;
    const MapTextureParameters& p = mapping.parameters;
    if (p.mappingType == CYLINDRICAL)
    {
        if (p.addToPalette ? p.paletteRepetitions == 0.0 : p.degreesPerHorizontalRepetition == 0.0) return false;
    }
    else if (p.mappingType == SPHERICAL)
    {
        if (p.addToPalette ? p.paletteRepetitions == 0.0
                           : p.degreesPerHorizontalRepetition == 0.0 || p.degreesPerVerticalRepetition == 0.0)
            return false;
    }
    return model && model->getCurrentEntries().getCurrentTexture() != -1;
}

// ------------------------------------------------------------ apply and command

void MapTextureTool::apply()
{
    if (!model || !window) return;
    if (selection && selection->containsExternalGeometry())
    {
        Messenger::instance()->warning("Can't modify externally referenced geometry.");
        return;
    }
    // Points on one line or numbers beyond range give no mapping: nothing is written
    // rather than coordinates that are no numbers.
    const std::string problem = mappingProblem(mapping.parameters);
    if (!problem.empty())
    {
        Messenger::instance()->warning(problem);
        return;
    }
    const MapTextureMapping::Result result = mapping.apply(*model);
    if (result.records.empty()) return;
    const bool commit = recordOnNextApply;
    recordOnNextApply = false;
    recordCommand(result, commit);
    model->setModified(true);
    if (selection) selection->update(false);
    applied = true;
}

void MapTextureTool::updateCommandParameters(MapTextureCommand& command) const
{
    const MapTextureParameters& p = mapping.parameters;
    command.mappingType = p.mappingType;
    command.addToPalette = p.addToPalette;
    command.points.clear();
    command.uvs.clear();
    // Only the points of the type and mode: a point picked for another mode would be
    // read back as a repetition count.
    for (int k = 1; k <= 4; ++k)
    {
        if (!picked[static_cast<size_t>(k - 1)] || !needsPoint(k)) continue;
        command.points.push_back(p.points[static_cast<size_t>(k - 1)]);
        if (p.mappingType == THREEPOINT || p.mappingType == FOURPOINT) command.addUv(p.uvs[static_cast<size_t>(k - 1)]);
    }
    if (p.addToPalette) command.repetitions = p.paletteRepetitions;
    else
    {
        if (p.degreesPerHorizontalRepetition != 0.0) command.repetitions = 360.0 / p.degreesPerHorizontalRepetition;
        if (p.degreesPerVerticalRepetition != 0.0)
            command.verticalRepetitions = -180.0 / p.degreesPerVerticalRepetition;
    }
}

bool MapTextureTool::commitPreview()
{
    if (!preview) return false;
    std::unique_ptr<MapTextureCommand> command = std::move(preview);
    if (!model) return false;
    zelk::FrameworkHooks& hooks = zelk::frameworkHooks();
    lastCommandRecorded = hooks.isRecording() && !hooks.currentMacroCommand();
    model->getCommandHistory().add(std::move(command));
    return true;
}

bool MapTextureTool::finish() { return commitPreview(); }

void MapTextureTool::recordCommand(const MapTextureMapping::Result& result, bool commit)
{
    zelk::FrameworkHooks& hooks = zelk::frameworkHooks();
    // A recorded apply after a preview commits the preview's command and goes on with it.
    if (commit && preview) commitPreview();
    // The history may have let the command go (trimmed to its size): the sequence then
    // starts a new one.
    if (lastCommand && lastCommand != preview.get())
    {
        const auto& undo = model->getCommandHistory().getUndoList();
        const bool held = std::any_of(undo.begin(), undo.end(), [&](const auto& c) { return c.get() == lastCommand; });
        if (!held && !hooks.currentMacroCommand()) lastCommand = nullptr;
    }
    if (!lastCommand)
    {
        auto command = std::make_unique<MapTextureCommand>(model, sync);
        command->setRecords(result.records);
        command->setOldTextureIndices(result.oldTextureIndices);
        command->setOldMappingIndices(result.oldMappingIndices);
        command->setOldLayers(result.foundLayers);
        command->vertexChanges = result.vertexChanges;
        command->layer = mapping.parameters.layer;
        command->setCreatedPalette(mapping.paletteRecord.get());
        updateCommandParameters(*command);
        lastCommand = command.get();
        if (!commit)
        {
            preview = std::move(command);
            lastCommandRecorded = false;
            return;
        }
        lastCommandRecorded = hooks.isRecording() && !hooks.currentMacroCommand();
        model->getCommandHistory().add(std::move(command));
        return;
    }
    if (lastCommand->layer != mapping.parameters.layer)
    {
        // The previous layer was put back by the apply: the command undoes the new one.
        lastCommand->setOldTextureIndices(result.oldTextureIndices);
        lastCommand->setOldMappingIndices(result.oldMappingIndices);
        lastCommand->setOldLayers(result.foundLayers);
        lastCommand->vertexChanges = result.vertexChanges;
        lastCommand->layer = mapping.parameters.layer;
        SurfaceOperation::Records records = lastCommand->getRecords();
        records.insert(result.records.begin(), result.records.end());
        lastCommand->setRecords(records);
    }
    // Undo data stays as the first apply of the layer recorded it; the script line
    // follows the parameters, so that a redo records what the records hold. A palette
    // record made by a later apply of the sequence (palette mode switched on) goes
    // with the command too.
    lastCommand->setCreatedPalette(mapping.paletteRecord.get());
    updateCommandParameters(*lastCommand);
    if (lastCommand == preview.get()) return;
    if (!hooks.isRecording() || hooks.currentMacroCommand()) return;
    // The Script Editor keeps one line per mapping sequence.
    if (lastCommandRecorded) hooks.truncateScript(lastCommand->getRecordedLineIndex());
    lastCommand->setRecordedLineIndex(hooks.scriptLineCount());
    hooks.appendScriptComment(lastCommand->getDescriptionText());
    hooks.appendScriptLine(lastCommand->getScriptText());
    lastCommandRecorded = true;
}

// ------------------------------------------------------------ picks

int MapTextureTool::currentPoint() const
{
    if (window)
        for (int k = 0; k < 4; ++k)
            if (window->pointButtons[static_cast<size_t>(k)]->value()) return k + 1;
    return 1;
}

void MapTextureTool::selectPoint(int k)
{
    if (!window) return;
    for (int i = 0; i < 4; ++i) window->pointButtons[static_cast<size_t>(i)]->value(i == k - 1 ? 1 : 0);
    window->pointGroup->redraw();
}

void MapTextureTool::activatePoint(int k)
{
    if (!window || k < 1 || k > 4) return;
    window->pointButtons[static_cast<size_t>(k - 1)]->activate();
    window->uvInputs[static_cast<size_t>(2 * (k - 1))]->activate();
    window->uvInputs[static_cast<size_t>(2 * (k - 1) + 1)]->activate();
}

void MapTextureTool::pickPoint(const osg::Vec3d& q)
{
    if (!selection) return;
    if (!markerRoot && model) createMarkers();
    if (!selection->hasSelection())
    {
        reset(true);
        recordOnNextApply = false;
        return;
    }
    MapTextureParameters& p = mapping.parameters;
    const int k = currentPoint();
    const size_t at = static_cast<size_t>(k - 1);
    if (markerVertices)
    {
        while (markerVertices->size() < static_cast<size_t>(k))
        {
            markerVertices->push_back(osg::Vec3f(q));
            markerColors->push_back(maptexturetool::MARKER_COLORS[markerVertices->size() - 1]);
        }
        (*markerVertices)[at] = osg::Vec3f(q);
        (*markerColors)[at] = maptexturetool::MARKER_COLORS[at];
    }
    p.points[at] = q;
    if (k == 1 && needsPoint(2)) activatePoint(2);
    if (k == 2 && needsPoint(3)) activatePoint(3);
    if (k == 3 && p.mappingType == FOURPOINT) activatePoint(4);

    if (recordOnNextApply)
    {
        picked[at] = true;
        const int next = k + 1;
        const bool nextFree = next <= 4 && !picked[static_cast<size_t>(next - 1)];
        if (nextFree && needsPoint(next))
        {
            selectPoint(next);
            showPrompt();
        }
        else if (nextFree || k >= 3) setStatus(std::string());
    }
    if (!hasRequiredPoints()) recordOnNextApply = false;

    if (markerGeometry)
    {
        if (markerGeometry->getNumPrimitiveSets() == 0 && !markerVertices->empty())
            markerGeometry->addPrimitiveSet(
                new osg::DrawArrays(GL_POINTS, 0, static_cast<GLsizei>(markerVertices->size())));
        else if (markerGeometry->getNumPrimitiveSets() > 0)
            static_cast<osg::DrawArrays*>(markerGeometry->getPrimitiveSet(0))
                ->setCount(static_cast<GLsizei>(markerVertices->size()));
        markerVertices->dirty();
        markerColors->dirty();
        markerGeometry->dirtyDisplayList();
        markerGeometry->dirtyBound();
    }
    redrawViewports();
    if (recordOnNextApply && canApply()) Tool::run();
    // A pick maps once: a later press of another button does not accept its point.
    recordOnNextApply = false;
}

void MapTextureTool::dragPoint(const osg::Vec3d& delta)
{
    if (!recordOnNextApply || delta != osg::Vec3d()) return;
    // Left set, the flag would make the next press accept its point, and the release
    // after it a second one at the same place.
    recordOnNextApply = false;
    Viewport* clicked = model ? viewportHooks().lastActiveViewport(model) : nullptr;
    if (clicked && !clicked->getGrid().isShown())
        Messenger::instance()->warning("No point was picked: points are picked on the grid, which is hidden.");
    else
        Messenger::instance()->warning("No point was picked: there is no grid point under the pointer.");
}

void MapTextureTool::createMarkers()
{
    if (!decorationGroup) return;
    markerVertices = new osg::Vec3Array;
    markerColors = new osg::Vec4Array;
    markerGeometry = new osg::Geometry;
    markerGeometry->setUseDisplayList(false);
    markerGeometry->setVertexArray(markerVertices.get());
    markerGeometry->setColorArray(markerColors.get(), osg::Array::BIND_PER_VERTEX);
    osg::ref_ptr<osg::Geode> geode = new osg::Geode;
    geode->addDrawable(markerGeometry.get());

    // The rim: bigger black dots (lit by a black material, whatever the colours).
    osg::ref_ptr<osg::Group> rim = new osg::Group;
    osg::StateSet* rimState = rim->getOrCreateStateSet();
    maptexturetool::setMarkerState(*rimState, 0x0F0F);
    rimState->setAttributeAndModes(new osg::Point(6.0f), osg::StateAttribute::ON | osg::StateAttribute::OVERRIDE);
    osg::ref_ptr<osg::Material> black = new osg::Material;
    black->setColorMode(osg::Material::OFF);
    for (const osg::Material::Face face : {osg::Material::FRONT, osg::Material::BACK})
    {
        black->setAmbient(face, osg::Vec4(0, 0, 0, 1));
        black->setDiffuse(face, osg::Vec4(0, 0, 0, 1));
        black->setSpecular(face, osg::Vec4(0, 0, 0, 1));
        black->setEmission(face, osg::Vec4(0, 0, 0, 1));
    }
    rimState->setAttributeAndModes(black.get(), osg::StateAttribute::ON | osg::StateAttribute::OVERRIDE);
    rimState->setMode(GL_LIGHTING, osg::StateAttribute::ON | osg::StateAttribute::OVERRIDE);
    rim->addChild(geode.get());

    // The dots in the point colours.
    osg::ref_ptr<osg::Group> dots = new osg::Group;
    osg::StateSet* dotState = dots->getOrCreateStateSet();
    maptexturetool::setMarkerState(*dotState, 0x70F0);
    dotState->setAttributeAndModes(new osg::Point(4.0f), osg::StateAttribute::ON | osg::StateAttribute::OVERRIDE);
    dotState->setMode(GL_LIGHTING, osg::StateAttribute::OFF | osg::StateAttribute::OVERRIDE);
    dots->addChild(geode.get());

    markerRoot = new osg::Group;
    markerRoot->setName("MapTexture");
    markerRoot->addChild(rim.get());
    markerRoot->addChild(dots.get());
    decorationGroup->addChild(markerRoot.get());
}

void MapTextureTool::destroyMarkers()
{
    if (markerRoot && decorationGroup) decorationGroup->removeChild(markerRoot.get());
    markerRoot = nullptr;
    markerGeometry = nullptr;
    markerVertices = nullptr;
    markerColors = nullptr;
}

// ------------------------------------------------------------ sequence and prompts

void MapTextureTool::reset(bool resetCoordinates)
{
    // The sequence's mapping stays on the model: its command goes into the history.
    commitPreview();
    picked.fill(false);
    mapping.startSequence();
    lastCommand = nullptr;
    lastCommandRecorded = false;
    destroyMarkers();
    redrawViewports();
    if (window)
    {
        MapTextureParameters& p = mapping.parameters;
        if (resetCoordinates)
        {
            p.uvs = {{osg::Vec2d(0, 0), osg::Vec2d(1, 0), osg::Vec2d(1, 1), osg::Vec2d(0, 1)}};
            updateSurfacePoints();
        }
        for (size_t k = 0; k < 4; ++k)
        {
            window->uvInputs[2 * k]->value(p.uvs[k].x());
            window->uvInputs[2 * k + 1]->value(p.uvs[k].y());
        }
        selectPoint(1);
        resetPointWidgets();
    }
    showPrompt();
}

void MapTextureTool::selectionChanged()
{
    reset(!(window && window->freezeButton->value()));
}

void MapTextureTool::beforeUndoRedo() { commitPreview(); }

void MapTextureTool::afterUndoRedo() { reset(true); }

void MapTextureTool::currentTextureChanged()
{
    reset(true);
    const int type = mapping.parameters.mappingType;
    if (type == THREEPOINT || type == FOURPOINT) updateTexturePreview();
}

void MapTextureTool::setModel(ModelBase* m)
{
    Tool::setModel(m);
    const int type = mapping.parameters.mappingType;
    if (type == THREEPOINT || type == FOURPOINT) updateTexturePreview();
}

void MapTextureTool::showPrompt()
{
    if (maptexturetool::scriptMode()) return;
    static const char* const planar[4] = {maptexturetool::PROMPT_ORIGIN, maptexturetool::PROMPT_ALIGNMENT,
                                          maptexturetool::PROMPT_SHEAR, ""};
    static const char* const cylinder[4] = {
        "Pick cylinder origin point with middle mouse button.",
        "Pick cylinder surface point perpendicular to origin with middle mouse button.",
        "Pick cylinder surface point directly above second point with middle mouse button.", ""};
    static const char* const cylinderPalette[4] = {
        "Pick end point 1 of cylinder center line with middle mouse button.",
        "Pick end point 2 of cylinder center line with middle mouse button.", "", ""};
    static const char* const sphere[4] = {"Pick sphere origin point with middle mouse button.",
                                          "Pick sphere surface point with middle mouse button.",
                                          "Pick point directly above second point with middle mouse button.", ""};
    static const char* const spherePalette[4] = {"Pick sphere origin point with middle mouse button.", "", "", ""};
    const MapTextureParameters& p = mapping.parameters;
    const int k = currentPoint() - 1;
    const char* text = "";
    switch (p.mappingType)
    {
    case THREEPOINT: text = planar[k]; break;
    case FOURPOINT: text = k == 3 ? maptexturetool::PROMPT_PERSPECTIVE : planar[k]; break;
    case CYLINDRICAL: text = p.addToPalette ? cylinderPalette[k] : cylinder[k]; break;
    case SPHERICAL: text = p.addToPalette ? spherePalette[k] : sphere[k]; break;
    default: break;
    }
    setStatus(text);
}

// ------------------------------------------------------------ window

void MapTextureTool::resetPointWidgets()
{
    if (!window) return;
    for (size_t k = 0; k < 4; ++k)
    {
        Fl_Widget* widgets[3] = {window->pointButtons[k], window->uvInputs[2 * k], window->uvInputs[2 * k + 1]};
        for (Fl_Widget* w : widgets)
        {
            if (k == 0) w->activate();
            else w->deactivate();
        }
    }
    window->pointGroup->redraw();
}

void MapTextureTool::updateSurfacePoints()
{
    for (TextureMappingSurface* s : {window ? window->surface : nullptr, pickWindow ? pickSurface : nullptr})
    {
        if (!s) continue;
        for (int k = 1; k <= 4; ++k) s->setPoint(k, mapping.parameters.uvs[static_cast<size_t>(k - 1)]);
        s->redraw();
    }
}

void MapTextureTool::updateTexturePreview()
{
    if (!model || !window || !model->getTexturePalette()) return;
    TexturePalette* textures = model->getTexturePalette();
    const int index = model->getCurrentEntries().getCurrentTexture();
    if (!textures->getEntries().count(index)) return;
    const TexturePalette::Entry entry = textures->getTextureFileName(index);
    Fl_RGB_Image* preview = entry.found ? makeTexturePreview(entry.image.get(), 128) : nullptr;
    if (!preview) return;
    delete window->surface->getImage();
    window->surface->setImage(preview);
    window->surface->setOwner(window.get());
    window->surface->setShowPoints(true);
    updateSurfacePoints();
    window->fullViewButton->activate();
}

void MapTextureTool::closePickWindow()
{
    if (pickWindow)
    {
        pickWindow->hide();
        delete pickWindow;
    }
    delete pickImage;
    pickWindow = nullptr;
    pickSurface = nullptr;
    pickImage = nullptr;
}

void MapTextureTool::openPickWindow()
{
    if (!model || !window || !model->getTexturePalette()) return;
    TexturePalette* textures = model->getTexturePalette();
    const int index = model->getCurrentEntries().getCurrentTexture();
    if (!textures->getEntries().count(index)) return;
    const TexturePalette::Entry entry = textures->getTextureFileName(index);
    Fl_RGB_Image* image = entry.found ? makeTexturePreview(entry.image.get(), 0) : nullptr;
    if (!image) return;
    closePickWindow();
    pickImage = image;
    // At least as wide as the Close button needs, at most 1024 x 768 (scrolled beyond).
    const int w = std::max(81, std::min(image->w() + 16, 1024)), h = std::min(image->h() + 45, 768);
    Fl_Group* before = Fl_Group::current();
    Fl_Group::current(nullptr);
    pickWindow = new Fl_Window(w, h, "Pick Texture Mapping Points");
    pickWindow->set_modal();
    {
        auto* back = new Fl_Group(0, 0, w, h);
        back->box(FL_FLAT_BOX);
        auto* scroll = new Fl_Scroll(0, 0, w, h - 29);
        scroll->box(FL_FLAT_BOX);
        scroll->scrollbar.color(FL_LIGHT2);
        scroll->hscrollbar.color(FL_LIGHT2);
        pickSurface = new TextureMappingSurface(0, 0, image->w() + 16, image->h() + 16);
        pickSurface->color(window->surface->color());
        pickSurface->setImage(image);
        pickSurface->setFourPoint(mapping.parameters.mappingType == FOURPOINT);
        pickSurface->setShowPoints(true);
        pickSurface->setOwner(window.get());
        scroll->end();
        auto* row = new Fl_Group(0, h - 26, w, 26);
        auto* space = new Fl_Box(0, h - 26, std::max(0, w - 78), 26);
        auto* close = new Fl_Button(w - 78, h - 25, 75, 23, "Close");
        close->labelsize(11);
        close->callback([](Fl_Widget* widget, void*) { widget->window()->hide(); });
        row->resizable(space);
        row->end();
        back->resizable(scroll);
        back->end();
        pickWindow->resizable(back);
    }
    pickWindow->end();
    pickWindow->size_range(81, 29, w, h);
    Fl_Group::current(before);
    int mx = 0, my = 0, mw = 0, mh = 0;
    bool maximised = false;
    if (zelk::frameworkHooks().getMainWindowState(mx, my, mw, mh, maximised))
        pickWindow->position(mx + (mw - w) / 2, my + (mh - h) / 2);
    updateSurfacePoints();
    if (!maptexturetool::scriptMode()) pickWindow->show();
}

void MapTextureTool::rerun()
{
    if (!canApply()) return;
    recordOnNextApply = true;
    Tool::run();
    recordOnNextApply = false;
}

void MapTextureTool::layerChanged()
{
    if (!window) return;
    mapping.parameters.layer = window->layerChoice->value();
    rerun();
}

void MapTextureTool::addToPaletteChanged()
{
    if (!window) return;
    mapping.parameters.addToPalette = window->addToPaletteButton->value() != 0;
    resetPointWidgets();
    rerun();
    if (mapping.parameters.addToPalette)
    {
        window->repetitionsInput->show();
        window->horizontalInput->hide();
        window->verticalInput->hide();
    }
    else
    {
        window->repetitionsInput->hide();
        window->horizontalInput->show();
        window->verticalInput->show();
    }
    // The points asked for depend on the mode.
    showPrompt();
}

void MapTextureTool::mappingTypeChanged()
{
    if (!window) return;
    updateTexturePreview();
    MapTextureParameters& p = mapping.parameters;
    if (window->typeButtons[0]->value())
    {
        p.mappingType = THREEPOINT;
        window->surface->activate();
    }
    else if (window->typeButtons[1]->value())
    {
        p.mappingType = FOURPOINT;
        const bool wasOff = !p.addToPalette;
        // Four-point mappings are best kept in the palette, where the projection holds.
        window->addToPaletteButton->value(1);
        p.addToPalette = true;
        resetPointWidgets();
        rerun();
        window->surface->activate();
        window->surface->setShowPoints(true);
        if (wasOff && !maptexturetool::scriptMode())
            Messenger::instance()->info("Note that the Add To Palette setting was changed,\n"
                                        "since 4-point mapping works best when adding to palette.");
    }
    else
    {
        p.mappingType = window->typeButtons[2]->value() ? CYLINDRICAL : SPHERICAL;
        window->surface->deactivate();
        window->surface->setShowPoints(false);
    }
    window->surface->redraw();
    selectPoint(1);
    resetPointWidgets();
    rerun();
    showPrompt();
}

void MapTextureTool::uvsChanged()
{
    if (!window) return;
    MapTextureParameters& p = mapping.parameters;
    for (size_t k = 0; k < 4; ++k)
        p.uvs[k].set(window->uvInputs[2 * k]->value(), window->uvInputs[2 * k + 1]->value());
    if (p.mappingType != FOURPOINT) p.uvs[3] = p.uvs[2] - (p.uvs[1] - p.uvs[0]);
    updateSurfacePoints();
    rerun();
}

void MapTextureTool::repetitionsChanged()
{
    if (!window) return;
    MapTextureParameters& p = mapping.parameters;
    if (p.addToPalette) p.paletteRepetitions = window->repetitionsInput->value();
    else
    {
        const double h = window->horizontalInput->value(), v = window->verticalInput->value();
        p.degreesPerHorizontalRepetition = h == 0.0 ? 0.0 : 360.0 / h;
        p.degreesPerVerticalRepetition = v == 0.0 ? 0.0 : -180.0 / v;
    }
    rerun();
}
