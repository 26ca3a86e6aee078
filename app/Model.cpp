#include <app/Model.h>
#include <app/EventHandler.h>
#include <app/Gui.h>

#include <display/FaceDisplayClasses.h>
#include <display/DisplaySync.h>

#include <selection/SelectionSet.h>

#include <fltapi/FltFile.h>
#include <fltapi/RecordArena.h>
#include <fltapi/VertexStore.h>
#include <fltapi/PaletteRecords.h>
#include <fltapi/ReadFollower.h>

#include <palettes/ColorPalette.h>
#include <palettes/LightPointPalette.h>
#include <palettes/MaterialPalette.h>
#include <palettes/ShaderPalette.h>
#include <palettes/TextureMappingPalette.h>
#include <palettes/TexturePalette.h>

#include <framework/FrameworkHooks.h>
#include <framework/base/Util.h>

#include <tools/TransformSupport.h>

#include <tree/TreeView.h>

#include <viewport/Viewport.h>

#include <osg/Depth>
#include <osg/LineWidth>

#include <FL/Fl.H>

#include <algorithm>
#include <atomic>
#include <condition_variable>
#include <cstdlib>
#include <deque>
#include <filesystem>
#include <mutex>
#include <system_error>
#include <thread>
#include <vector>

#ifdef __GLIBC__
#include <malloc.h>
#endif

namespace {
const double FIRST_FRAME_POLL_SECONDS = 0.01;

/// Files from this size on have their display built while they are read (see `open`).
std::atomic<uint64_t> followedFileBytes{uint64_t(16) << 20};
std::atomic<uint64_t> followedBuilds{0};

uint64_t fileSizeOf(const std::string& path)
{
    std::error_code error;
    const auto size = std::filesystem::file_size(path, error);
    return error ? 0 : static_cast<uint64_t>(size);
}

/// The first large edit of a document (an extrusion's walls and their display, a
/// deletion's entries) takes tens of megabytes of fresh heap, while later ones find
/// the memory their predecessors gave back. On machines that back memory only when it
/// is first touched a fresh page costs more than filling it, and one thread takes them
/// one at a time: so much heap is made ready at the heap's top, its pages brought in on
/// a few threads, and left there free for the edits to come.
const size_t EDITING_HEAP_READY = size_t(64) << 20;
const size_t EDITING_HEAP_BLOCK = size_t(16) << 20;
/// A deletion of every face (the command's entries and holds, the display's gathering
/// and what it keeps for the undo; the highlight it takes out stays with its command,
/// so its memory is not there to reuse) takes about this much more a face: a first
/// deletion of 262 144 faces faulted some 2 000 fresh pages, its undo some 500.
const size_t DELETION_HEAP_PER_FACE = 128;
const size_t DELETION_HEAP_MOST = size_t(256) << 20;

void readyEditingHeap(size_t ready)
{
#ifdef __GLIBC__
    if (mallinfo2().keepcost >= ready) return;
    // The heap keeps that much free at its top (beyond the blocks that grow it), and
    // blocks of up to twice a ready block come from it rather than from mappings of
    // their own, as a viewport's frames have it.
    mallopt(M_TRIM_THRESHOLD, static_cast<int>(ready + EDITING_HEAP_BLOCK));
    mallopt(M_MMAP_THRESHOLD, static_cast<int>(2 * EDITING_HEAP_BLOCK));
    std::vector<void*> blocks;
    blocks.reserve(ready / EDITING_HEAP_BLOCK);
    for (size_t i = 0; i < ready / EDITING_HEAP_BLOCK; ++i)
        if (void* block = std::malloc(EDITING_HEAP_BLOCK)) blocks.push_back(block);
    fltapi::prefaultBlocks(blocks, EDITING_HEAP_BLOCK);
    // Freed last to first, so that they join the heap's free top as one.
    for (auto block = blocks.rbegin(); block != blocks.rend(); ++block) std::free(*block);
#endif
}
} // namespace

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
    if (waitingForFirstFrame) Fl::remove_timeout(firstFramePoll, this);
    // The viewports hold the synchroniser's display objects: they go before it does.
    panes.removeAllViewports();
    EventHandler::forget(this);
    Gui::instance()->modelDestroyed(this);
    // The hierarchy pane lets go of the selection set and the database before they go.
    if (treeView) attachTreeView(false);
    // The selection may name records that only the commands still hold (those a redo
    // made anew and could not pair): it lets them go while they live.
    selectionSet->clear(false, false);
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
    lightPointPalette.reset();
    currentParent = nullptr;
    fltFile = nullptr;
}

// ------------------------------------------------------------ loading

void Model::setUpDocument(bool buildDisplay)
{
    setUpRootsAndPalettes();
    if (buildDisplay)
    {
        sync->updateRecord(fltFile->getHeader(), true, true);
        // Worked out on the loading thread: framing the viewports reads the bounds.
        ZelkGeometryDrawCallback::prepareBounds(*modelNode);
        modelNode->getBound();
    }
    finishSetUp();
}

void Model::setUpRootsAndPalettes()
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
}

void Model::finishSetUp()
{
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

/// Builds the display of the header's children on a thread of its own, each once
/// the read has it whole, while the rest of the file is read. The records a child
/// holds are left as they are by the rest of the read (the reader halts the follower
/// before anything it does could change them or what their display reads: a palette
/// or vertex among the nodes, instances, external references, lists it cannot
/// resolve); a halted build is thrown away and the display built after the read.
class Model::DisplayFollower : public fltapi::ReadFollower
{
public:
    explicit DisplayFollower(Model& owner) : model(owner) {}
    ~DisplayFollower() override { stopBuilding(false); }

    const fltapi::FltFile* file() const override { return model.fltFile.get(); }

    bool begin() override
    {
        fltapi::FltFile* read = model.fltFile.get();
        fltapi::VertexStore* store = read ? read->getVertexStore() : nullptr;
        // Older revisions are converted after the read; their palettes change.
        if (!store || read->getHeaderFormatRevision() != 1620 || !read->getHeader()) return false;
        // The palettes the display looks up are found now, while the header's children
        // are the reader's alone: a kind missing would be searched for again later.
        if (!read->getColorPalette()) return false;
        materials = !read->getMaterialPalettes().empty();
        read->getVertexPalette();
        read->getTextureMappingPalettes();
        model.setUpRootsAndPalettes();
        prepared = true;
        // Quads of their own vertices are the rule in a large database.
        build = model.sync->beginWholeBuild(store->getNumVertices() / 4);
        if (!build) return false;
        // The header's children so far (palettes): the walk meets them first.
        for (const auto& child : read->getHeader()->getChildren()) waiting.emplace_back(child.get());
        try
        {
            builder = std::thread([this] { buildWhileRead(); });
        }
        catch (const std::system_error&)
        {
            build.reset();
            return false;
        }
        return true;
    }

    void childRead(fltapi::Record* child) override
    {
        std::lock_guard<std::mutex> lock(mutex);
        waiting.emplace_back(child);
        wake.notify_one();
    }

    bool followsMaterials() const override { return materials; }

    void halt() override { stopBuilding(true); }

    void end(bool read) override
    {
        stopBuilding(false);
        if (read || !prepared) return;
        // A failed read leaves no document: what was set up for it goes while its
        // records are still there, as if it had never been.
        build.reset();
        model.sync.reset(new Sync);
        model.sync->setModel(&model);
        model.texturePalette.reset();
        model.textureMappingPalette.reset();
        model.materialPalette.reset();
        model.shaderPalette.reset();
        model.modelNode = nullptr;
        prepared = false;
    }

    /// Whether palettes and roots were set up at `begin`.
    bool prepared = false;
    /// Whether every child was built (the build is then ended by the caller).
    bool complete() const { return build && !halted; }
    Sync::WholeBuildPtr build;

private:
    void buildWhileRead()
    {
        for (;;)
        {
            fltapi::Record* next;
            {
                std::unique_lock<std::mutex> lock(mutex);
                wake.wait(lock, [this] { return halted || ended || !waiting.empty(); });
                if (halted || waiting.empty()) return;
                next = waiting.front();
                waiting.pop_front();
            }
            model.sync->addToWholeBuild(*build, next);
        }
    }

    /// Stops the builder once it has built what it has (`halt`: at once), and waits for it.
    void stopBuilding(bool halt)
    {
        {
            std::lock_guard<std::mutex> lock(mutex);
            if (halt) halted = true;
            ended = true;
            wake.notify_one();
        }
        if (builder.joinable()) builder.join();
    }

    Model& model;
    std::thread builder;
    std::mutex mutex;
    std::condition_variable wake;
    std::deque<fltapi::Record*> waiting;
    bool halted = false;
    bool ended = false;
    bool materials = false;
};

void Model::setBuildWhileReadingFrom(uint64_t bytes) { followedFileBytes.store(bytes); }

uint64_t Model::getBuildsWhileReading() { return followedBuilds.load(); }

bool Model::open(const std::string& path, bool buildWhileReading)
{
    fltFile = new fltapi::FltFile;
    // A small file is read before a thread would have started.
    std::unique_ptr<DisplayFollower> follower(
        buildWhileReading && fileSizeOf(path) >= followedFileBytes.load() ? new DisplayFollower(*this) : nullptr);
    bool read;
    {
        fltapi::ReadFollower::Scope following(follower.get());
        read = fltFile->read(path);
    }
    if (!read)
    {
        follower.reset();
        fltFile = nullptr;
        return false;
    }
    if (fltFile->externals().hasReadReferences()) fltFile->externals().readAll();
    if (follower && follower->complete())
    {
        sync->endWholeBuild(std::move(follower->build));
        ++followedBuilds;
        // Worked out on the loading thread: framing the viewports reads the bounds.
        ZelkGeometryDrawCallback::prepareBounds(*modelNode);
        modelNode->getBound();
        finishSetUp();
        return true;
    }
    // Built after the read, palettes and all, as without the follower.
    if (follower) follower->build.reset();
    setUpDocument(true);
    return true;
}

void Model::startGuiServices()
{
    if (shaderPalette) shaderPalette->startPoll();
    if (texturePalette) texturePalette->startPoll();
    // Its window is a widget: made here rather than by the worker that loaded the file.
    if (!colorPalette && fltFile) colorPalette.reset(new ColorPalette(this, fltFile->getColorPalette()));
    if (!lightPointPalette && fltFile) lightPointPalette.reset(new LightPointPalette(this));
}

void Model::prepareForEditing()
{
    if (waitingForFirstFrame) Fl::remove_timeout(firstFramePoll, this);
    waitingForFirstFrame = false;
    if (editingPrepared) return;
    editingPrepared = true;
    fltapi::VertexStore* store = fltFile ? fltFile->getVertexStore() : nullptr;
    if (!store) return;
    // Before the threads that prepare the vertex records and snapshots start: those
    // bring in pages of their own, and sharing the processors with them would hold
    // back the first move as much as it helps the first extrusion.
    if (store->getNumVertices() >= fltapi::VertexStore::PREPARE_AHEAD_MINIMUM)
    {
        // In whole blocks, and room for a deletion of every face beside the rest.
        const size_t deletion =
            std::min(DELETION_HEAP_MOST, DELETION_HEAP_PER_FACE * size_t(fltFile->getVertexListCount()));
        const size_t blocks = (deletion + EDITING_HEAP_BLOCK - 1) / EDITING_HEAP_BLOCK;
        readyEditingHeap(EDITING_HEAP_READY + blocks * EDITING_HEAP_BLOCK);
    }
    store->prepareAhead();
    if (store->getNumVertices() >= fltapi::VertexStore::PREPARE_AHEAD_MINIMUM)
        transform::VertexSnapshot::prepareFor(*store, fltFile->getVertexListCount());
    // A list a face, mostly.
    transform::ChangedRecords::prepareFaceFollowing(fltFile->getVertexListCount());
}

void Model::prepareForEditingAfterFirstFrame()
{
    if (editingPrepared || waitingForFirstFrame) return;
    waitingForFirstFrame = true;
    Fl::add_timeout(FIRST_FRAME_POLL_SECONDS, firstFramePoll, this);
}

void Model::firstFramePoll(void* data)
{
    Model* model = static_cast<Model*>(data);
    for (Viewport* viewport : model->panes.getViewports())
        if (viewport->getFramesShown() > 0)
        {
            model->prepareForEditing();
            return;
        }
    Fl::repeat_timeout(FIRST_FRAME_POLL_SECONDS, firstFramePoll, data);
}

std::string Model::getFileName() const { return fltFile ? fltFile->getFileName() : std::string(); }

void Model::redrawViewports()
{
    if (!Gui::instance()->isGuiThread()) return;
    for (Viewport* viewport : panes.getViewports()) viewport->redraw();
    redraw();
}

void Model::applyCurrentLodState()
{
    if (sync && sync->getLodStateCount() > 0) sync->applyCurrentLodState();
}

// ------------------------------------------------------------ hierarchy pane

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

void Model::updateSelectionList()
{
    if (selectionSet) selectionSet->updateSelectionList();
}

// ------------------------------------------------------------ display switches and LOD steps

void Model::setDisplaySwitches(const DisplaySwitches& next)
{
    const DisplaySwitches previous = switches;
    switches = next;
    if (next.shrinkPolygons != previous.shrinkPolygons && sync)
    {
        // -0.25 undoes 0.2: 0.8 times 1.25 is 1.
        sync->setShrinkFactor(next.shrinkPolygons ? 0.2 : -0.25);
        if (selectionSet) selectionSet->update(false);
        redrawViewports();
    }
    if (next.showVertexNumbers != previous.showVertexNumbers)
    {
        if (sync) sync->setTranslateFlag(next.showVertexNumbers);
        redrawViewports();
    }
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
    panes.updateViewports();
}

void Model::moreDetail()
{
    if (!sync) return;
    if (sync->getLodStateIndex() > 0 && sync->getLodStateCount() > 0)
    {
        sync->setLodStateIndex(sync->getLodStateIndex() - 1);
        sync->applyCurrentLodState();
    }
    panes.updateViewports();
}

void Model::lessDetail()
{
    if (!sync) return;
    if (sync->getLodStateIndex() + 1 < sync->getLodStateCount())
    {
        sync->setLodStateIndex(sync->getLodStateIndex() + 1);
        sync->applyCurrentLodState();
    }
    panes.updateViewports();
}

void Model::leastDetail()
{
    if (!sync) return;
    if (sync->getLodStateCount() > 0)
    {
        sync->setLodStateIndex(sync->getLodStateCount() - 1);
        sync->applyCurrentLodState();
    }
    panes.updateViewports();
}

void Model::showAllLods()
{
    if (!sync) return;
    sync->applyLodState();
    panes.updateViewports();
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
        // A tool chosen before the first frame shows starts the preparations at once.
        if (waitingForFirstFrame) prepareForEditing();
        tool.reset(newTool);
        tool->setModel(this);
        tool->setDecorationGroup(decorationGroup.get());
        // A tool that shows what is selected starts from the selection already there.
        if (selectionSet && selectionSet->getNumSelections() > 0) tool->selectionChanged();
    }
    for (Viewport* viewport : panes.getViewports()) viewport->setTool(tool.get());
    redrawViewports();
    return tool != nullptr;
}

// ------------------------------------------------------------ palettes

Palette* Model::paletteOfKind(int kind) const
{
    switch (kind)
    {
    case Palette::KIND_TEXTURE: return texturePalette.get();
    case Palette::KIND_MATERIAL: return materialPalette.get();
    case Palette::KIND_TEXTURE_MAPPING: return textureMappingPalette.get();
    case Palette::KIND_SHADER: return shaderPalette.get();
    case Palette::KIND_LIGHT_POINT_APPEARANCE:
    case Palette::KIND_LIGHT_POINT_ANIMATION: return lightPointPalette.get();
    default: return nullptr; // colour entries have no palette object
    }
}

template <class P, class Owned>
bool Model::waitForPicker(P* palette, Owned owned, const std::string& title, int index)
{
    const unsigned long long serial = getSerial();
    const auto stillThere = [&] {
        const std::vector<Model*>& models = Gui::instance()->getModels();
        return std::find(models.begin(), models.end(), this) != models.end() && getSerial() == serial &&
               owned() == palette;
    };
    palette->show(title, index);
    while (stillThere() && palette->isShown()) Fl::wait();
    zelk::frameworkHooks().restoreFocus();
    return stillThere();
}

bool Model::pickMaterial(const std::string& title, int& index)
{
    MaterialPalette* palette = materialPalette.get();
    if (!palette || !waitForPicker(palette, [this] { return materialPalette.get(); }, title, index)) return false;
    // Materials edited in the window show on the faces.
    if (fltFile && fltFile->getHeader()) updateRecord(fltFile->getHeader());
    if (!palette->isAccepted()) return false;
    index = palette->getSelectedIndex();
    return true;
}

bool Model::pickShader(const std::string& title, int& index)
{
    ShaderPalette* palette = shaderPalette.get();
    if (!palette || !waitForPicker(palette, [this] { return shaderPalette.get(); }, title, index) ||
        !palette->isAccepted())
        return false;
    index = palette->getSelectedIndex();
    return true;
}

bool Model::pickTextureMapping(const std::string& title, int& index)
{
    TextureMappingPalette* palette = textureMappingPalette.get();
    if (!palette || !waitForPicker(palette, [this] { return textureMappingPalette.get(); }, title, index) ||
        !palette->isAccepted())
        return false;
    index = palette->getSelectedIndex();
    return true;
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

void Model::texturePaletteChanged(const std::vector<int>& droppedIndexes, bool dropAll)
{
    if (sync)
    {
        if (dropAll)
            sync->clearPatternTextures();
        else
            for (int index : droppedIndexes) sync->removePatternTexture(index);
    }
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
