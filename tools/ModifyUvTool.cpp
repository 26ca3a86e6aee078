// The UV editor's tool: its command, the edits it records (`modifyUv` for scripts,
// `commit` after a drag in the view), its panel and its window. The scene it shows
// is built in ModifyUvDisplay.cpp, the view in ModifyUvViewport.cpp.
#include <tools/ModifyUvTool.h>
#include <tools/ModifyUvViewport.h>

#include <viewport/Viewport.h>
#include <viewport/ViewportHooks.h>

#include <selection/FaceSelection.h>
#include <selection/NodeSelections.h>
#include <selection/SelectionPaths.h>
#include <selection/SelectionSet.h>

#include <display/DisplaySync.h>

#include <palettes/TexturePalette.h>

#include <framework/CommandHistory.h>
#include <framework/FrameworkHooks.h>
#include <framework/ModelBase.h>
#include <framework/ZelkButton.h>
#include <framework/base/Messenger.h>
#include <framework/base/Util.h>
#include <framework/base/ostringstream.h>
#include <framework/WindowPlacement.h>

#include <fltapi/FltFile.h>
#include <fltapi/PrimaryRecords.h>
#include <fltapi/SearchVisitors.h>
#include <fltapi/TextureRecords.h>
#include <fltapi/VertexRecords.h>

#include <FL/Fl.H>
#include <FL/Fl_Box.H>
#include <FL/Fl_Button.H>
#include <FL/Fl_Check_Button.H>
#include <FL/Fl_Choice.H>
#include <FL/Fl_Double_Window.H>
#include <FL/Fl_Group.H>
#include <FL/Fl_RGB_Image.H>
#include <FL/fl_draw.H>

#include <osg/BoundingBox>
#include <osg/Texture2D>

#include <algorithm>
#include <cmath>
#include <vector>

// Named: the unity build joins this file with the other tools' files.
namespace modifyuvtool {

bool scriptMode() { return zelk::frameworkHooks().isScriptMode(); }

/// The texture every face below the records it visits uses on one layer (-1 when
/// they differ or have none); external references are entered, subfaces are not.
class LayerTextureVisitor : public fltapi::RecordVisitor
{
public:
    explicit LayerTextureVisitor(int layer_) : fltapi::RecordVisitor(TRAVERSE_ALL), layer(layer_) {}
    void apply(fltapi::FaceRecord& face) override
    {
        const int found = face.getTextureIndex(layer);
        if (index == NOTHING) index = found;
        else if (index != found) index = -1;
    }
    using fltapi::RecordVisitor::apply;
    static const int NOTHING = -2;
    int layer;
    int index = NOTHING;
};

// ------------------------------------------------------------ icons

/// A 25 x 25 icon drawn by `paint` (which sets pixels on transparent); each icon is
/// made once for the process and kept with its pixels.
template <class F>
Fl_RGB_Image* icon(F&& paint)
{
    const int size = 25;
    unsigned char* pixels = new unsigned char[size * size * 4]();
    auto set = [&](int x, int y, unsigned char r, unsigned char g, unsigned char b) {
        if (x < 0 || y < 0 || x >= size || y >= size) return;
        unsigned char* p = pixels + (y * size + x) * 4;
        p[0] = r;
        p[1] = g;
        p[2] = b;
        p[3] = 255;
    };
    paint(set);
    return new Fl_RGB_Image(pixels, size, size, 4);
}

Fl_RGB_Image* scaleIcon()
{
    static Fl_RGB_Image* const made = icon([](auto set) {
        for (int i = 4; i <= 20; ++i)
        {
            set(i, 4, 0, 0, 0);
            set(i, 20, 0, 0, 0);
            set(4, i, 0, 0, 0);
            set(20, i, 0, 0, 0);
        }
        for (int i = 0; i < 6; ++i)
            for (int j = 0; j < 6; ++j) set(17 + i, 17 + j, 200, 120, 0);
    });
    return made;
}

Fl_RGB_Image* rotateIcon()
{
    static Fl_RGB_Image* const made = icon([](auto set) {
        for (int a = 20; a < 330; a += 3)
        {
            const double r = a * M_PI / 180.0;
            set(12 + static_cast<int>(std::lround(8 * std::cos(r))), 12 - static_cast<int>(std::lround(8 * std::sin(r))), 0, 0,
                0);
        }
        for (int i = 0; i < 4; ++i)
        {
            set(20 - i, 9 - i, 200, 120, 0);
            set(20 + i, 9 - i, 200, 120, 0);
        }
    });
    return made;
}

Fl_RGB_Image* makeMirrorIcon(bool vertical)
{
    return icon([vertical](auto set) {
        for (int i = 2; i <= 22; ++i)
            if (i % 3 != 0) vertical ? set(i, 12, 0, 0, 0) : set(12, i, 0, 0, 0);
        for (int i = 0; i < 7; ++i)
            for (int j = 0; j <= i; ++j)
            {
                const int a = 4 + j, b = 5 + i;
                if (vertical)
                {
                    set(b, 12 - 2 - (6 - i) + (6 - i) - j + 0, 0, 0, 0);
                    set(b, 12 + 2 + j, 200, 120, 0);
                }
                else
                {
                    set(12 - 2 - j, b, 0, 0, 0);
                    set(12 + 2 + j, b, 200, 120, 0);
                }
                (void)a;
            }
    });
}

Fl_RGB_Image* mirrorIcon(bool vertical)
{
    static Fl_RGB_Image* const horizontal = makeMirrorIcon(false);
    static Fl_RGB_Image* const upright = makeMirrorIcon(true);
    return vertical ? upright : horizontal;
}

Fl_RGB_Image* shrinkIcon()
{
    static Fl_RGB_Image* const made = icon([](auto set) {
        for (int i = 3; i <= 21; ++i)
        {
            set(i, 3, 0, 0, 0);
            set(i, 21, 0, 0, 0);
            set(3, i, 0, 0, 0);
            set(21, i, 0, 0, 0);
        }
        for (int i = 8; i <= 16; ++i)
        {
            set(i, 8, 200, 120, 0);
            set(i, 16, 200, 120, 0);
            set(8, i, 200, 120, 0);
            set(16, i, 200, 120, 0);
        }
    });
    return made;
}

ZelkButton* iconButton(int x, int y, Fl_RGB_Image* image, const char* tip)
{
    auto* button = new ZelkButton(x, y, 30, 30);
    button->image(image);
    button->tooltip(tip);
    button->selection_color(15);
    return button;
}

template <void (ModifyUvTool::*Method)()>
void call(Fl_Widget*, void* data)
{
    (static_cast<ModifyUvTool*>(data)->*Method)();
}

std::string simpleName(const std::string& path)
{
    const size_t at = path.find_last_of("/\\");
    return at == std::string::npos ? path : path.substr(at + 1);
}

} // namespace modifyuvtool

// ------------------------------------------------------------ command

ModifyUvCommand::ModifyUvCommand(ModelBase* model_) : TransformTexmapCommand(model_) { name = "Modify UV"; }

std::string ModifyUvCommand::getScriptText() const
{
    bool byPath = false;
    return scriptLine(byPath);
}

namespace modifyuvtool {

/// Whether every vertex's name finds it, and it alone, as zelk.modifyUV looks names up.
bool namesFindExactly(fltapi::HeaderRecord* header, const fltapi::SearchByNameVisitor::VertexSet& vertices)
{
    std::set<std::string> names;
    for (const auto& vertex : vertices) names.insert(vertex->getName());
    if (!header || names.size() != vertices.size()) return false;
    fltapi::SearchByNameVisitor search(names, true);
    header->accept(search);
    const fltapi::SearchByNameVisitor::VertexSet found = search.getFoundVertices();
    const auto same = [](const auto& a, const auto& b) { return !(*a < *b) && !(*b < *a); };
    return found.size() == vertices.size() && std::equal(found.begin(), found.end(), vertices.begin(), same);
}

} // namespace modifyuvtool

std::string ModifyUvCommand::scriptLine(bool& byPath) const
{
    byPath = false;
    if (newCoords.empty()) return std::string();
    struct Item
    {
        osg::ref_ptr<FltVertex> vertex;
        osg::Vec2f uv;
    };
    std::vector<Item> items;
    fltapi::SearchByNameVisitor::VertexSet vertices;
    for (const auto& entry : newCoords)
    {
        if (!dynamic_cast<fltapi::FaceRecord*>(entry.first->getParent())) continue;
        for (const auto& uv : entry.second.uvs)
        {
            osg::ref_ptr<FltVertex> vertex = new FltVertex;
            vertex->set(entry.first, uv.first);
            items.push_back({vertex, uv.second});
            vertices.insert(vertex);
        }
    }
    // Where faces share a name, the name finds the first of them: such vertices are
    // named by where they sit, as selections are.
    fltapi::FltFile* file = document ? document->getFltFile() : nullptr;
    fltapi::HeaderRecord* header = file ? file->getHeader() : nullptr;
    std::vector<std::string> paths;
    if (!items.empty() && header && !modifyuvtool::namesFindExactly(header, vertices))
    {
        SelectionPaths where(header);
        std::string path;
        for (const Item& item : items)
        {
            if (!where.ofVertex(item.vertex->getRecord(), item.vertex->getIndex(), path)) break;
            paths.push_back(path);
        }
        // Faces reached only through instances have no path: their names are the best there is.
        byPath = paths.size() == items.size();
    }
    zelk::ostringstream out;
    out << (byPath ? "zelk.modifyUVByPath(" : "zelk.modifyUV(") << layer;
    for (size_t i = 0; i < items.size(); ++i)
        out << ", " << Util::quoteLuaString(byPath ? paths[i] : items[i].vertex->getName()) << ", "
            << items[i].uv.x() << ", " << items[i].uv.y();
    out << ")";
    return out.str();
}

std::string ModifyUvCommand::getDescriptionText() const
{
    bool byPath = false;
    scriptLine(byPath);
    if (byPath)
        return "--\n"
               "-- zelk.modifyUVByPath(layer, vertexPath1, u1, v1, vertexPath2, u2, v2, ...)\n"
               "-- Modifies the texture coordinate of one or more vertices given by where they sit,\n"
               "-- also where names repeat.\n"
               "-- layer: The texture layer (0 - 7).\n"
               "-- vertexPathX: The positions among the child nodes from the header down to a polygon,\n"
               "--              separated by \"/\", then \"V\" and the vertex index, e.g. 0/2/V1.\n"
               "-- uX, vX: The new texture coordinate for the given vertex.\n";
    return "--\n"
           "-- zelk.modifyUV(layer, vertexName1, u1, v1, vertexName2, u2, v2, ...)\n"
           "-- Modifies the texture coordinate of one or more given vertices.\n"
           "-- layer: The texture layer (0 - 7).\n"
           "-- vertexNameX: The name of a vertex, e.g. p19/V2.\n"
           "-- uX, vX: The new texture coordinate for the given vertex.\n";
}

// ------------------------------------------------------------ tool

ModifyUvTool::ModifyUvTool()
{
    modifiesGeometry = true;
    panel = ToolWindow::open<ModifyUvToolGui>(this);
}

ModifyUvTool::~ModifyUvTool()
{
    closeWindow();
    deletePanel();
}

void ModifyUvTool::deletePanel() { panel.reset(); }

const UvSelection& ModifyUvTool::getUvSelection() const
{
    static const UvSelection none;
    return view ? view->getSelection() : none;
}

void ModifyUvTool::takeSnapshot()
{
    snapshot = selection ? texmap::collectTexCoords(*selection, layer) : TexCoordMap();
}

void ModifyUvTool::modifyUv(const UvCoordinateMap& coordinates)
{
    if (!model) return;
    const bool record = recordOnNextApply;
    recordOnNextApply = false;
    const fltapi::FltFile* file = model->getFltFile();
    TexCoordMap oldCoords, newCoords;
    Sync::RecordSet changed;
    bool external = false;
    for (const auto& pair : coordinates)
    {
        FltVertex* vertex = pair.first.get();
        fltapi::VertexListRecord* list = vertex ? vertex->getRecord() : nullptr;
        if (!list) continue;
        // Coordinates of an external reference's file belong to that file.
        if (list->getFltFile() != file)
        {
            external = true;
            continue;
        }
        auto* face = dynamic_cast<fltapi::FaceRecord*>(list->getParent());
        if (face)
        {
            osg::Vec2f current;
            const bool had = vertex->getTextureCoordinate(current, static_cast<unsigned>(layer));
            // A face without coordinates on a layer above 0 gets them all here: undo takes them away again.
            const bool layerAbsent = !had && layer > 0 && face->getLayerUvs(layer).empty();
            if (record && (had || layerAbsent))
            {
                auto found = oldCoords.find(list);
                if (found == oldCoords.end())
                {
                    found = oldCoords.emplace(list, TexCoordEntry()).first;
                    found->second.textureMappingIndex = face->getTextureMappingIndex(layer);
                    found->second.layerAbsent = layerAbsent;
                }
                if (had) found->second.uvs[vertex->getIndex()] = current;
            }
            if (face->getTextureMappingIndex(layer) != -1) face->setTextureMappingIndex(layer, -1);
            changed.insert(face);
            if (record)
            {
                TexCoordEntry& entry = newCoords[list];
                entry.uvs[vertex->getIndex()] = pair.second;
                entry.textureMappingIndex = -1;
            }
        }
        vertex->setTextureCoordinate(pair.second, static_cast<unsigned>(layer));
    }
    if (external) Messenger::instance()->warning("Can't modify externally referenced geometry.");
    if (!changed.empty())
    {
        if (sync) sync->updateRecords(changed, true, false, true);
        model->setModified(true);
        if (selection) selection->update(false);
    }
    // Nothing written, nothing to undo: no command.
    if (!record || newCoords.empty()) return;
    auto command = std::make_unique<ModifyUvCommand>(model);
    command->layer = layer;
    command->setOldCoords(oldCoords);
    command->setNewCoords(newCoords);
    model->getCommandHistory().add(std::move(command));
}

void ModifyUvTool::commit()
{
    if (!model || !selection) return;
    const TexCoordMap current = texmap::collectTexCoords(*selection, layer);
    TexCoordMap oldCoords, newCoords;
    for (const auto& taken : snapshot)
    {
        auto now = current.find(taken.first);
        if (now == current.end()) continue;
        for (const auto& uv : taken.second.uvs)
        {
            auto other = now->second.uvs.find(uv.first);
            if (other == now->second.uvs.end()) continue;
            if (other->second.x() == uv.second.x() && other->second.y() == uv.second.y()) continue;
            TexCoordEntry& before = oldCoords[taken.first];
            before.uvs[uv.first] = uv.second;
            before.textureMappingIndex = taken.second.textureMappingIndex;
            TexCoordEntry& after = newCoords[taken.first];
            after.uvs[uv.first] = other->second;
            after.textureMappingIndex = now->second.textureMappingIndex;
        }
    }
    auto command = std::make_unique<ModifyUvCommand>(model);
    command->layer = layer;
    command->setOldCoords(oldCoords);
    command->setNewCoords(newCoords);
    if (view)
    {
        view->getBoundsBefore(command->boundsBeforeMin, command->boundsBeforeMax);
        view->getSelectionBounds(command->boundsAfterMin, command->boundsAfterMax);
    }
    model->getCommandHistory().add(std::move(command));
    takeSnapshot();
}

bool ModifyUvTool::canApply()
{
    if (!model || !selection || !selection->getHighlightGroup() || !panel || !sync) return false;
    texture = -1;
    int reference = modifyuvtool::LayerTextureVisitor::NOTHING;
    bool ambiguous = false;
    auto check = [&](const auto* kind) {
        if (!kind) return;
        for (const auto& record : kind->getRecords())
        {
            modifyuvtool::LayerTextureVisitor visitor(layer);
            record->accept(visitor);
            const int found = visitor.index < 0 ? -1 : visitor.index;
            if (reference == modifyuvtool::LayerTextureVisitor::NOTHING) reference = found;
            if (found != reference || reference == -1) ambiguous = true;
        }
    };
    check(dynamic_cast<const FaceSelection*>(selection->getSelection(typeid(FaceSelection))));
    check(dynamic_cast<const ObjectSelection*>(selection->getSelection(typeid(ObjectSelection))));
    check(dynamic_cast<const GroupSelection*>(selection->getSelection(typeid(GroupSelection))));
    check(dynamic_cast<const LodSelection*>(selection->getSelection(typeid(LodSelection))));
    check(dynamic_cast<const DofSelection*>(selection->getSelection(typeid(DofSelection))));
    check(dynamic_cast<const SwitchSelection*>(selection->getSelection(typeid(SwitchSelection))));
    check(dynamic_cast<const HeaderSelection*>(selection->getSelection(typeid(HeaderSelection))));
    if (reference == modifyuvtool::LayerTextureVisitor::NOTHING && !selection->hasSelection()) return false;
    if (ambiguous || reference < 0)
    {
        Messenger::instance()->warning("Selected geometry has ambiguous or no texture for this layer.");
        return false;
    }
    texture = reference;
    return true;
}

void ModifyUvTool::viewSize(int s, int t, int& w, int& h)
{
    s = std::max(s, 1);
    t = std::max(t, 1);
    w = std::max(std::min(s, 800), 450);
    h = static_cast<int>(static_cast<float>(t) * static_cast<float>(w) / static_cast<float>(s));
    if (h > 800)
    {
        h = 800;
        w = static_cast<int>(static_cast<float>(s) / static_cast<float>(t) * 800.0f);
    }
}

void ModifyUvTool::apply()
{
    if (!model || !selection || !panel || !sync || texture == -1) return;
    freezeU = freezeV = false;
    snap = true;
    const bool snapshotTaken = recordOnNextApply;
    if (recordOnNextApply) takeSnapshot();
    recordOnNextApply = false;
    selection->update(false);
    closeWindow();
    shrink = false;

    std::string textureName;
    if (TexturePalette* textures = model->getTexturePalette())
        textureName = modifyuvtool::simpleName(textures->getTextureFileName(texture).fileName);

    const TextureTable& table = sync->getPatternTextures();
    auto found = table.find(texture);
    osg::Texture2D* displayTexture = found == table.end() ? nullptr : found->second.texture.get();
    osg::Image* image = displayTexture ? displayTexture->getImage() : nullptr;
    TexturePalette* textures = model->getTexturePalette();
    // The display shows a stand-in for a texture whose file could not be read.
    const bool read = !textures || textures->getTextureFileName(texture).found;
    if (!image || !read)
    {
        Messenger::instance()->warning("Can't read the texture of this layer: \"" + textureName + "\".");
        return;
    }
    // Told once at opening: such polygons show nothing in the editor.
    if (snapshotTaken)
    {
        size_t without = 0;
        for (const auto& entry : snapshot)
            if (entry.second.uvs.empty() && dynamic_cast<fltapi::FaceRecord*>(entry.first->getParent())) ++without;
        if (without > 0)
            Messenger::instance()->warning(std::to_string(without) + (without == 1 ? " selected polygon has" : " selected polygons have") +
                                           " no texture coordinates on this layer.");
    }
    int w = 0, h = 0;
    viewSize(image->s(), image->t(), w, h);
    buildWindow(w, h, textureName);
    buildScene(displayTexture, w, h);
    if (!modifyuvtool::scriptMode())
    {
        windowGui.window->show();
        zelk::frameworkHooks().setFocusWindow(windowGui.window);
        Fl::focus(view);
    }
    fitSelected();
    if (decorationGroup)
    {
        for (int i = 5; i < 8; ++i) decorationGroup->addChild(groups[static_cast<size_t>(i)].get());
        model->redrawViewports();
    }
}

void ModifyUvTool::buildWindow(int w, int h, const std::string& textureName)
{
    using namespace modifyuvtool;
    const int ww = std::max(w, 450), wh = h + 70;
    Fl_Group* before = Fl_Group::current();
    Fl_Group::current(nullptr);
    auto* window = new Fl_Double_Window(ww, wh, "Modify UV");
    windowGui = ModifyUvWindowGui();
    windowGui.window = window;
    window->set_modal();
    window->callback([](Fl_Widget*, void* data) { static_cast<ModifyUvTool*>(data)->closeWindow(); }, this);
    {
        auto* main = new Fl_Group(0, 0, ww, wh);
        // Tool bar.
        auto* bar = new Fl_Group(0, 0, ww, 35);
        windowGui.scaleMode = iconButton(3, 3, scaleIcon(), "Scale Mode");
        windowGui.scaleMode->type(FL_RADIO_BUTTON);
        windowGui.scaleMode->value(1);
        windowGui.scaleMode->callback(call<&ModifyUvTool::setScaleMode>, this);
        windowGui.rotateMode = iconButton(33, 3, rotateIcon(), "Rotate Mode");
        windowGui.rotateMode->type(FL_RADIO_BUTTON);
        windowGui.rotateMode->callback(call<&ModifyUvTool::setRotateMode>, this);
        auto* separator = new Fl_Box(66, 5, 2, 26);
        separator->box(FL_ENGRAVED_BOX);
        windowGui.mirrorHorizontally = iconButton(71, 3, mirrorIcon(false), "Mirror Horizontally");
        windowGui.mirrorHorizontally->callback([](Fl_Widget*, void* d) { static_cast<ModifyUvTool*>(d)->mirror(false); },
                                               this);
        windowGui.mirrorVertically = iconButton(101, 3, mirrorIcon(true), "Mirror Vertically");
        windowGui.mirrorVertically->callback([](Fl_Widget*, void* d) { static_cast<ModifyUvTool*>(d)->mirror(true); },
                                             this);
        // The check buttons at the right end, each its label's width plus 20.
        fl_font(FL_HELVETICA, 11);
        const char* labels[3] = {"Snap", "Freeze U", "Freeze V"};
        int widths[3];
        int total = 0;
        for (int i = 0; i < 3; ++i)
        {
            widths[i] = static_cast<int>(fl_width(labels[i])) + 20;
            total += widths[i];
        }
        int x = ww - 3 - total - 20;
        auto* spacer = new Fl_Group(131, 0, std::max(1, x - 131), 35);
        spacer->end();
        Fl_Check_Button* checks[3];
        for (int i = 0; i < 3; ++i)
        {
            checks[i] = new Fl_Check_Button(x, 7, widths[i], 20, labels[i]);
            checks[i]->labelsize(11);
            checks[i]->clear_visible_focus();
            checks[i]->shortcut(0);
            x += widths[i] + 10;
        }
        windowGui.snap = checks[0];
        windowGui.freezeU = checks[1];
        windowGui.freezeV = checks[2];
        windowGui.snap->value(1);
        windowGui.snap->callback([](Fl_Widget* w, void* d) {
            static_cast<ModifyUvTool*>(d)->setSnap(static_cast<Fl_Check_Button*>(w)->value() != 0);
        }, this);
        windowGui.freezeU->callback([](Fl_Widget* w, void* d) {
            static_cast<ModifyUvTool*>(d)->setFreezeU(static_cast<Fl_Check_Button*>(w)->value() != 0);
        }, this);
        windowGui.freezeV->callback([](Fl_Widget* w, void* d) {
            static_cast<ModifyUvTool*>(d)->setFreezeV(static_cast<Fl_Check_Button*>(w)->value() != 0);
        }, this);
        bar->resizable(spacer);
        bar->end();

        view = new ModifyUvViewport(w, h);
        view->position(0, 35);
        view->setModel(model);
        view->setTool(this);
        view->shrink = false;

        // Button bar.
        auto* buttons = new Fl_Group(0, wh - 35, ww, 35);
        windowGui.shrink = iconButton(3, wh - 33, shrinkIcon(), "Shrink Polygons");
        windowGui.shrink->callback(call<&ModifyUvTool::toggleShrinkPolygons>, this);
        auto textButton = [&](int bx, const char* label, Fl_Callback* cb) {
            auto* b = new Fl_Button(bx, wh - 29, 75, 23, label);
            b->labelsize(11);
            b->clear_visible_focus();
            b->shortcut(0);
            b->callback(cb, this);
            return b;
        };
        windowGui.fitSelected = textButton(38, "Fit Selected", call<&ModifyUvTool::fitSelected>);
        windowGui.fitTexture = textButton(116, "Fit Texture", call<&ModifyUvTool::fitTexture>);
        windowGui.fitViewport = textButton(194, "Fit Viewport", call<&ModifyUvTool::fitViewport>);
        windowGui.textureName = new Fl_Box(272, wh - 29, std::max(1, ww - 272 - 81), 23);
        windowGui.textureName->box(FL_NO_BOX);
        windowGui.textureName->labelsize(11);
        windowGui.textureName->align(FL_ALIGN_INSIDE | FL_ALIGN_LEFT);
        windowGui.textureName->copy_label(textureName.c_str());
        windowGui.close = textButton(ww - 78, "Close", call<&ModifyUvTool::closeWindow>);
        buttons->resizable(windowGui.textureName);
        buttons->end();
        main->resizable(view);
        main->end();
        window->resizable(main);
    }
    window->end();
    // The smallest size is 450 x 450, its height lowered to the opening height where
    // the window opens shorter: the view is made in the texture's proportions, a window
    // manager honouring the larger minimum would stretch it at once, and Fit Texture
    // (which fits the height) would then crop the texture's sides.
    window->size_range(450, std::min(450, wh));
    Fl_Group::current(before);
    zelk::centreOnMainWindow(window);
    view->updateSelectionBounds();
}

void ModifyUvTool::closeWindow()
{
    // A drag under way ends as its release would: committed or, unchanged, dropped.
    if (view) view->finishDrag();
    if (windowGui.window)
    {
        Fl_Window* window = windowGui.window;
        // The application's event handler lets go of the window before it goes.
        zelk::frameworkHooks().removeUndoWindow(window);
        zelk::frameworkHooks().restoreFocus();
        if (view)
        {
            view->setTool(nullptr);
            view->setModel(nullptr);
        }
        windowGui = ModifyUvWindowGui();
        view = nullptr;
        window->hide();
        // Later: the Close button, the close box or the view's Escape key may be
        // what is calling.
        Fl::delete_widget(window);
    }
    shrink = false;
    for (osg::Group* shown : {groups[2].get(), greyGroups[1].get()})
        if (shown)
        {
            VertexAttributeVisitor off(layer, false, sync, false, nullptr);
            shown->accept(off);
        }
    if (decorationGroup)
    {
        for (int i = 5; i < 8; ++i)
            if (groups[static_cast<size_t>(i)]) decorationGroup->removeChild(groups[static_cast<size_t>(i)].get());
        if (model) model->redrawViewports();
    }
}

void ModifyUvTool::toggleShrinkPolygons()
{
    shrink = !shrink;
    if (windowGui.shrink)
    {
        windowGui.shrink->value(shrink ? 1 : 0);
        windowGui.shrink->redraw();
    }
    if (view)
    {
        view->shrink = shrink;
        view->updateSelectionBounds();
    }
    updateVertexAttributes();
    updateSelectionFrame();
    if (model) model->redrawViewports();
}

void ModifyUvTool::updateDisplay()
{
    updateVertexAttributes();
    updateSelectionFrame();
    if (model) model->redrawViewports();
}

void ModifyUvTool::fitTexture()
{
    if (view) view->fitTexture();
}

void ModifyUvTool::fitViewport()
{
    if (!view || !model || !selection) return;
    Viewport* viewport = viewportHooks().lastActiveViewport(model);
    if (!viewport) return;
    std::vector<osg::Vec3d> positions;
    std::vector<osg::Vec3d> coords;
    auto addPair = [&](const osg::Vec3d& p, const osg::Vec2f& uv) {
        if (positions.size() >= 3) return;
        for (const osg::Vec3d& q : positions)
            if (q == p) return;
        positions.push_back(p);
        coords.push_back(osg::Vec3d(uv.x(), uv.y(), 0));
    };
    const UvSelection& uvs = view->getSelection();
    osg::BoundingBoxd box;
    if (uvs.empty())
    {
        for (const auto& entry : texmap::collectTexCoords(*selection, layer))
            for (const auto& uv : entry.second.uvs)
            {
                osg::ref_ptr<FltVertex> v = new FltVertex;
                v->set(entry.first, uv.first);
                addPair(v->getCoordinate(), uv.second);
            }
    }
    else
        for (const auto& v : uvs)
        {
            box.expandBy(v->getCoordinate());
            osg::Vec2f uv;
            if (v->getTextureCoordinate(uv, static_cast<unsigned>(layer))) addPair(v->getCoordinate(), uv);
        }
    // The edited polygons fill the viewport: the selected coordinates' vertices, or
    // the whole selection when none is selected. Framed after turning, since framing
    // keeps the direction it finds.
    auto fitEdited = [&] {
        if (uvs.empty()) viewport->fitToSelection();
        else if (box.valid()) viewport->fitToBox(box._min, box._max);
        viewport->redraw();
    };
    const osg::Vec3d n = getAverageNormal();
    if (!(n.length() > 0))
    {
        fitEdited();
        return;
    }
    osg::Vec3f direction(-n);
    osg::Vec3f up(0, 0, 0);
    if (positions.size() == 3)
    {
        osg::Vec3d p3 = positions[2] + positions[0] - positions[1];
        osg::Vec3d t3 = coords[2] + coords[0] - coords[1];
        const osg::Matrixd m = fltapi::TextureMappingPaletteRecord::calculatePutMatrix(
            positions[0], positions[1], positions[2], p3, coords[0], coords[1], coords[2], t3, false);
        const osg::Matrixd inverse = osg::Matrixd::inverse(m);
        osg::Vec3d u = osg::Vec3d(0, 1, 0) * inverse - osg::Vec3d(0, 0, 0) * inverse;
        if (u.normalize() > 0) up = osg::Vec3f(u);
    }
    viewport->setViewDirection(direction, up);
    fitEdited();
}

void ModifyUvTool::setSnap(bool on)
{
    snap = on;
    if (view) view->setSnap(on);
}

void ModifyUvTool::setFreezeU(bool on)
{
    freezeU = on;
    if (view) view->setFreezeU(on);
}

void ModifyUvTool::setFreezeV(bool on)
{
    freezeV = on;
    if (view) view->setFreezeV(on);
}

void ModifyUvTool::setScaleMode()
{
    if (view) view->setScaleMode();
}

void ModifyUvTool::setRotateMode()
{
    if (view) view->setRotateMode();
}

void ModifyUvTool::mirror(bool vertical)
{
    if (view) view->mirror(vertical);
}

// ------------------------------------------------------------ panel

Fl_Double_Window* ModifyUvToolGui::build()
{
    Fl_Double_Window* w = beginWindow(210, 630, "Modify UV");
    auto* outer = new Fl_Group(0, 0, 210, 630);
    outer->box(FL_FLAT_BOX);
    {
        auto* inner = new Fl_Group(0, 0, 210, 610);
        inner->box(FL_THIN_UP_BOX);
        auto* title = new Fl_Group(0, 0, 210, 15, "Modify UV");
        title->labelfont(FL_HELVETICA_BOLD);
        title->labelsize(11);
        title->align(FL_ALIGN_INSIDE);
        title->box(FL_THIN_UP_BOX);
        title->end();
        layerChoice = new Fl_Choice(90, 25, 100, 20, "Texture Layer:");
        layerChoice->labelsize(11);
        layerChoice->textsize(11);
        layerChoice->add("Layer 0|Layer 1|Layer 2|Layer 3|Layer 4|Layer 5|Layer 6|Layer 7");
        layerChoice->value(0);
        layerChoice->when(FL_WHEN_CHANGED);
        layerChoice->callback(ToolWindow::forward<ModifyUvToolGui, &ModifyUvToolGui::onLayer>);
        modifyButton = new Fl_Button(67, 55, 75, 23, "Modify UV");
        modifyButton->labelsize(11);
        modifyButton->callback(ToolWindow::forward<ModifyUvToolGui, &ModifyUvToolGui::onModify>);
        inner->end();
    }
    endWindowFilledBy(outer);
    return w;
}

void ModifyUvToolGui::onLayer() { owner->layer = layerChoice->value(); }

void ModifyUvToolGui::onModify()
{
    if (!owner->canApply()) return;
    owner->recordOnNextApply = true;
    owner->apply();
}
