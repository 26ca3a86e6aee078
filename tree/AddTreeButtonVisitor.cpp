// The layout walk of the hierarchy diagram and the operations over all its rows.

#include <tree/AddTreeButtonVisitor.h>
#include <tree/TreeView.h>
#include <tree/DragReparent.h>

#include <display/ModUserData.h>

#include <selection/FaceSelection.h>
#include <selection/NodeSelections.h>
#include <selection/Picking.h>
#include <selection/SelectionSet.h>
#include <selection/VertexSelection.h>

#include <viewport/ViewportHooks.h>

#include <framework/FrameworkHooks.h>
#include <framework/ModelBase.h>

#include <fltapi/ExternalReferences.h>
#include <fltapi/FltFile.h>
#include <fltapi/FltVertex.h>
#include <fltapi/LightPointRecords.h>
#include <fltapi/LodSwitchDofRecords.h>
#include <fltapi/MeshRecords.h>
#include <fltapi/OtherNodeRecords.h>
#include <fltapi/PrimaryRecords.h>
#include <fltapi/RoadRecords.h>
#include <fltapi/VertexRecords.h>

#include <FL/Fl.H>
#include <FL/Fl_Scroll.H>

#include <algorithm>
#include <climits>

namespace {
void moveSelectionUnder(fltapi::PrimNodeRecord* newParent, const char* label)
{
    HierarchyManipulators::dragAndDrop(newParent, label);
}
} // namespace

void (*AddTreeButtonVisitor::dropHandler)(fltapi::PrimNodeRecord*, const char*) = moveSelectionUnder;

namespace {

// The colours of the record kinds.
const Fl_Color HEADER_COLOR = FL_BLACK;
const Fl_Color GROUP_COLOR = 0x00008000;
const Fl_Color OBJECT_COLOR = 0x0080FF00;
const Fl_Color FACE_COLOR = 0x40C8C800;
const Fl_Color LOD_COLOR = 0x00FF0000;
const Fl_Color DOF_COLOR = 0x80008000;
const Fl_Color SWITCH_COLOR = 0xFF008000;
const Fl_Color EXTERNAL_COLOR = 0xFF800000;
const Fl_Color LIGHT_POINT_COLOR = 0xFFFF0000;
const Fl_Color LIGHT_POINT_SYSTEM_COLOR = 0x00FFFF00;
const Fl_Color OTHER_COLOR = 0x80808000;
const Fl_Color VERTEX_COLOR = 0xFF000000;
const Fl_Color STEM_COLOR = 0x8C8C8C00;

const int INSTANCE_REFERENCE = 61;
const int INSTANCE_DEFINITION = 62;
const int MESH = 84;

fltapi::PrimNodeRecord* firstChildWithOpcode(const fltapi::PrimNodeRecord& node, int opcode)
{
    for (const auto& child : node.getChildren())
        if (child->getOpcode() == opcode) return child->asPrimNode();
    return nullptr;
}

/// A node whose only primary child is a vertex list without vertices shows no child rows.
bool showsChildren(const fltapi::PrimNodeRecord& node)
{
    if (node.getNumPrimaryChildren() == 0) return false;
    if (node.getNumPrimaryChildren() > 1) return true;
    const auto* list = dynamic_cast<const fltapi::VertexListRecord*>(node.getFirstPrimaryChild());
    return !list || list->getNumVertices() > 0;
}

/// Counts the levels shown below a node (the node is level 1; vertex rows count once).
class FindDepthVisitor : public fltapi::RecordVisitor
{
public:
    FindDepthVisitor() : RecordVisitor(TRAVERSE_ALL) {}
    void apply(fltapi::PrimNodeRecord& record) override
    {
        // A node without display state shows its children.
        const ModUserData* data = ModUserData::find(&record);
        ++depth;
        deepest = std::max(deepest, depth);
        if (!data || !data->isContracted()) traverse(record);
        --depth;
    }
    void apply(fltapi::VertexListRecord&) override { deepest = std::max(deepest, depth + 1); }
    using fltapi::RecordVisitor::apply;

    int deepest = 0;
    int depth = 0;
};

/// Contracts the nodes at one level, or expands the first contracted node on every path.
class ContractVisitor : public fltapi::RecordVisitor
{
public:
    ContractVisitor(bool contract, int level) : RecordVisitor(TRAVERSE_ALL), contract(contract), level(level) {}
    void apply(fltapi::PrimNodeRecord& record) override
    {
        const ModUserData* data = ModUserData::find(&record);
        const bool contracted = data && data->isContracted();
        if (!contract)
        {
            if (contracted)
                ModUserData::get(&record)->setContracted(false);
            else
                traverse(record);
            return;
        }
        ++depth;
        if (depth == level - 1)
        {
            // The state is made for nodes that had none (the display makes it lazily).
            if (!contracted)
                if (ModUserData* state = ModUserData::get(&record)) state->setContracted(true);
        }
        else if (!contracted)
            traverse(record);
        --depth;
    }
    using fltapi::RecordVisitor::apply;

    bool contract;
    int depth = 0;
    int level;
};

} // namespace

AddTreeButtonVisitor::AddTreeButtonVisitor() : RecordVisitor(TRAVERSE_ALL, true) {}

AddTreeButtonVisitor::~AddTreeButtonVisitor() = default;

void AddTreeButtonVisitor::reset()
{
    _entries.clear();
    _levels.clear();
    _cursorX = 10;
    _cursorY = 10;
    _anchorX = _cursorX;
    _boxWidth = static_cast<int>(_zoom * 80);
    _boxHeight = static_cast<int>(_zoom * 60);
    _focused = RowKey();
    _ancestorsVisible = true;
    _extentWidth = 0;
    _extentHeight = 0;
    _rowCount = 0;
    _visitedInstanceDefinitions.clear();
}

void AddTreeButtonVisitor::layout(fltapi::FltFile* file)
{
    reset();
    if (file && file->getHeader()) file->getHeader()->accept(*this);
}

void AddTreeButtonVisitor::grow(int right, int bottom)
{
    // The margin after the last column and below the deepest level.
    _extentWidth = std::max(_extentWidth, right + 10);
    _extentHeight = std::max(_extentHeight, bottom + 10);
}

void AddTreeButtonVisitor::leafAdvance()
{
    _anchorX = _cursorX;
    _cursorX += _boxWidth + _columnGap;
}

bool AddTreeButtonVisitor::isHiddenInViewport(const fltapi::Record& record) const
{
    const ModUserData* data = ModUserData::find(&record);
    if (!data || !_view) return false;
    Viewport* viewport = viewportHooks().lastActiveViewport(_view->getModel());
    return viewport && !data->isViewportVisible(viewport);
}

bool AddTreeButtonVisitor::createRow(fltapi::PrimNodeRecord& record, Fl_Color color)
{
    Entry entry{};
    entry.record = &record;
    entry.x = _cursorX;
    entry.y = _cursorY;
    entry.color = color;
    entry.stemStart = INT_MIN;
    const fltapi::PrimNodeRecord* parent = record.getParent();
    if (parent && parent->getOpcode() == INSTANCE_DEFINITION) entry.flags |= Entry::ARROW;
    if (parent || record.getOpcode() != 1) entry.stemStart = _anchorX;
    if (showsChildren(record)) entry.flags |= Entry::DROP;

    bool expanded = true;
    bool visible = _ancestorsVisible;
    if (const ModUserData* data = ModUserData::find(&record))
    {
        expanded = !data->isContracted();
        if (visible && isHiddenInViewport(record)) visible = false;
    }
    if (visible) entry.flags |= Entry::VISIBLE;
    if (!_ancestorsVisible) entry.flags |= Entry::ANCESTORS_HIDDEN;

    const int level = (_cursorY - 10) / (_boxHeight + _levelGap);
    if (entry.stemStart != INT_MIN && entry.stemStart < entry.x)
    {
        if (static_cast<int>(_levels.size()) <= level) _levels.resize(level + 1);
        _levels[level].push_back(static_cast<int>(_entries.size()));
    }
    _entries.push_back(entry);
    ++_rowCount;
    grow(entry.x + _boxWidth, entry.y + _boxHeight);
    return expanded;
}

void AddTreeButtonVisitor::addNode(fltapi::PrimNodeRecord& record, Fl_Color color)
{
    const int rowX = _cursorX;
    if (!createRow(record, color))
    {
        leafAdvance();
        return;
    }
    if (fltapi::PrimNodeRecord* reference = firstChildWithOpcode(record, INSTANCE_REFERENCE))
    {
        fltapi::FltFile* file = reference->getFltFile();
        const fltapi::PrimNodeRecord* definition =
            file && !file->getInstanceDefinitions().empty()
                ? file->getInstanceDefinition(reference->getField<int16_t>(6, 0))
                : nullptr;
        if (!definition || definition->getNumPrimaryChildren() == 0)
        {
            leafAdvance();
            return;
        }
    }
    if (record.getNumPrimaryChildren() == 0 || record.getOpcode() == MESH)
    {
        leafAdvance();
        return;
    }
    const bool savedVisible = _ancestorsVisible;
    if (_ancestorsVisible && isHiddenInViewport(record)) _ancestorsVisible = false;
    _anchorX = _cursorX;
    _cursorY += _levelGap + _boxHeight;
    traverse(record);
    _cursorY -= _levelGap + _boxHeight;
    _ancestorsVisible = savedVisible;
    // Children that show no row (records the diagram leaves out) still leave the
    // node a column of its own, so that its next sibling does not cover it.
    if (_cursorX == rowX)
        leafAdvance();
    else
        _anchorX = rowX;
}

void AddTreeButtonVisitor::apply(fltapi::VertexListRecord& record)
{
    const int n = record.getNumVertices();
    if (n <= 0)
    {
        const fltapi::PrimNodeRecord* parent = record.getParent();
        if (parent && (parent->getNumPrimaryChildren() == 0 ||
                       (parent->getNumPrimaryChildren() == 1 && parent->getFirstPrimaryChild() == &record)))
            leafAdvance();
        return;
    }
    Entry entry{};
    entry.record = &record;
    entry.x = _cursorX;
    entry.y = _cursorY;
    entry.count = n;
    entry.stemStart = _anchorX;
    entry.color = VERTEX_COLOR;
    if (_ancestorsVisible)
        entry.flags |= Entry::VISIBLE;
    else
        entry.flags |= Entry::ANCESTORS_HIDDEN;
    const fltapi::PrimNodeRecord* parent = record.getParent();
    if (parent && parent->getOpcode() == INSTANCE_DEFINITION) entry.flags |= Entry::ARROW;
    const int level = (_cursorY - 10) / (_boxHeight + _levelGap);
    if (static_cast<int>(_levels.size()) <= level) _levels.resize(level + 1);
    _levels[level].push_back(static_cast<int>(_entries.size()));
    _entries.push_back(entry);
    _rowCount += static_cast<size_t>(n);
    _cursorX += (n - 1) * columnWidth();
    grow(_cursorX + _boxWidth, entry.y + _boxHeight);
    leafAdvance();
}

void AddTreeButtonVisitor::apply(fltapi::HeaderRecord& r) { addNode(r, HEADER_COLOR); }
void AddTreeButtonVisitor::apply(fltapi::GroupRecord& r) { addNode(r, GROUP_COLOR); }
void AddTreeButtonVisitor::apply(fltapi::ObjectRecord& r) { addNode(r, OBJECT_COLOR); }
void AddTreeButtonVisitor::apply(fltapi::FaceRecord& r) { addNode(r, FACE_COLOR); }
void AddTreeButtonVisitor::apply(fltapi::LodRecord& r) { addNode(r, LOD_COLOR); }
void AddTreeButtonVisitor::apply(fltapi::DofRecord& r) { addNode(r, DOF_COLOR); }
void AddTreeButtonVisitor::apply(fltapi::SwitchRecord& r) { addNode(r, SWITCH_COLOR); }
void AddTreeButtonVisitor::apply(fltapi::ExternalRecord& r) { addNode(r, EXTERNAL_COLOR); }
void AddTreeButtonVisitor::apply(fltapi::LightPointRecord& r) { addNode(r, LIGHT_POINT_COLOR); }
void AddTreeButtonVisitor::apply(fltapi::IndexedLightPointRecord& r) { addNode(r, LIGHT_POINT_COLOR); }
void AddTreeButtonVisitor::apply(fltapi::LightPointSystemRecord& r) { addNode(r, LIGHT_POINT_SYSTEM_COLOR); }
void AddTreeButtonVisitor::apply(fltapi::MeshRecord& r) { addNode(r, OTHER_COLOR); }
void AddTreeButtonVisitor::apply(fltapi::CurveRecord& r) { addNode(r, OTHER_COLOR); }
void AddTreeButtonVisitor::apply(fltapi::CatRecord& r) { addNode(r, OTHER_COLOR); }
void AddTreeButtonVisitor::apply(fltapi::TextRecord& r) { addNode(r, OTHER_COLOR); }
void AddTreeButtonVisitor::apply(fltapi::ClipRegionRecord& r) { addNode(r, OTHER_COLOR); }
void AddTreeButtonVisitor::apply(fltapi::RoadPathRecord& r) { addNode(r, OTHER_COLOR); }
void AddTreeButtonVisitor::apply(fltapi::RoadConstructionRecord& r) { addNode(r, OTHER_COLOR); }
void AddTreeButtonVisitor::apply(fltapi::SoundRecord& r) { addNode(r, OTHER_COLOR); }
void AddTreeButtonVisitor::apply(fltapi::BspRecord& r) { addNode(r, OTHER_COLOR); }
void AddTreeButtonVisitor::apply(fltapi::LightSourceRecord& r) { addNode(r, OTHER_COLOR); }

// ------------------------------------------------------------ the layout table

void AddTreeButtonVisitor::rowPosition(const RowKey& key, int& x, int& y) const
{
    const Entry& entry = _entries[static_cast<size_t>(key.entry)];
    x = entry.x + (entry.isRun() ? key.vertex * columnWidth() : 0);
    y = entry.y;
}

std::vector<AddTreeButtonVisitor::RowKey> AddTreeButtonVisitor::rowsIn(int x0, int y0, int x1, int y1) const
{
    std::vector<RowKey> rows;
    const int col = columnWidth();
    auto right = [&](const Entry& e) { return e.x + (e.isRun() ? (e.count - 1) * col : 0) + _boxWidth; };
    // Both the left and the right edges grow in walk order.
    auto first = std::partition_point(_entries.begin(), _entries.end(),
                                      [&](const Entry& e) { return right(e) <= x0; });
    for (auto it = first; it != _entries.end() && it->x < x1; ++it)
    {
        if (it->y >= y1 || it->y + _boxHeight <= y0) continue;
        const int index = static_cast<int>(it - _entries.begin());
        if (!it->isRun())
        {
            rows.push_back({index, -1});
            continue;
        }
        const int from = std::max(0, (x0 - it->x - _boxWidth) / col);
        for (int i = from; i < it->count; ++i)
        {
            const int x = it->x + i * col;
            if (x >= x1) break;
            if (x + _boxWidth > x0) rows.push_back({index, i});
        }
    }
    return rows;
}

AddTreeButtonVisitor::RowKey AddTreeButtonVisitor::rowAt(int x, int y) const
{
    for (const RowKey& key : rowsIn(x, y, x + 1, y + 1))
    {
        int rx, ry;
        rowPosition(key, rx, ry);
        if (x > rx && x < rx + _boxWidth && y > ry && y < ry + _boxHeight) return key;
    }
    return RowKey();
}

std::vector<AddTreeButtonVisitor::Stem> AddTreeButtonVisitor::stemsIn(int x0, int y0, int x1, int y1) const
{
    std::vector<Stem> stems;
    const int col = columnWidth();
    const int half = _boxWidth / 2;
    const int drop = std::max(1, _levelGap / 2);
    const Fl_Color faded = fl_color_average(0x55555500, FL_WHITE, 0.67f);
    // Coordinates far outside the view are clipped: the window system takes 16-bit ones.
    auto clipX = [&](int x) { return std::min(std::max(x, x0 - 8), x1 + 8); };
    auto incomingColor = [&](const Entry& e) { return e.has(Entry::ANCESTORS_HIDDEN) ? faded : STEM_COLOR; };

    // Horizontal lines, at most one per level crossing any point: looked up per level.
    for (const std::vector<int>& level : _levels)
    {
        if (level.empty()) continue;
        const int lineY = _entries[static_cast<size_t>(level.front())].y - _levelGap / 2;
        if (lineY < y0 - drop || lineY > y1 + drop) continue;
        auto end = [&](int i) {
            const Entry& e = _entries[static_cast<size_t>(i)];
            return e.x + (e.isRun() ? (e.count - 1) * col : 0) + half;
        };
        auto it = std::partition_point(level.begin(), level.end(), [&](int i) { return end(i) < x0 - 8; });
        for (; it != level.end(); ++it)
        {
            const Entry& e = _entries[static_cast<size_t>(*it)];
            const int start = e.stemStart + half;
            if (start > x1 + 8) break;
            const int a = clipX(start), b = clipX(end(*it));
            if (b > a) stems.push_back({a, lineY, b - a, 0, false, incomingColor(e)});
        }
    }
    // The drops onto each row and below each node with children, for the rows in view.
    for (const RowKey& key : rowsIn(x0 - _boxWidth, y0 - _levelGap, x1 + _boxWidth, y1 + _levelGap))
    {
        const Entry& e = _entries[static_cast<size_t>(key.entry)];
        int x, y;
        rowPosition(key, x, y);
        if (e.stemStart != INT_MIN)
            stems.push_back({x + half, y - _levelGap / 2, 0, _levelGap / 2, e.has(Entry::ARROW), incomingColor(e)});
        if (e.has(Entry::DROP))
        {
            const Fl_Color color = e.has(Entry::VISIBLE) ? STEM_COLOR : faded;
            stems.push_back({x + half, y + _boxHeight, 0, drop, false, color});
        }
    }
    return stems;
}

fltapi::VertexListRecord* AddTreeButtonVisitor::rowList(const RowKey& key) const
{
    if (!key.valid()) return nullptr;
    const Entry& entry = _entries[static_cast<size_t>(key.entry)];
    return entry.isRun() ? static_cast<fltapi::VertexListRecord*>(entry.record) : nullptr;
}

fltapi::Record* AddTreeButtonVisitor::rowRecord(const RowKey& key) const
{
    if (!key.valid()) return nullptr;
    if (fltapi::VertexListRecord* list = rowList(key)) return list->getVertex(key.vertex);
    return _entries[static_cast<size_t>(key.entry)].record;
}

std::string AddTreeButtonVisitor::rowLabel(const RowKey& key) const
{
    if (rowList(key)) return "V" + std::to_string(key.vertex);
    return _entries[static_cast<size_t>(key.entry)].record->getName();
}

bool AddTreeButtonVisitor::isVertexSelected(fltapi::VertexListRecord* list, int index) const
{
    SelectionSet* set = _view ? _view->getSelectionSet() : nullptr;
    const auto* vertices = set ? dynamic_cast<const VertexSelection*>(set->getSelectionForMode(VERTEX_MODE)) : nullptr;
    return vertices && vertices->getVertices().contains(SelectedVertex(list, index));
}

bool AddTreeButtonVisitor::isRowSelected(const RowKey& key) const
{
    if (!key.valid()) return false;
    if (fltapi::VertexListRecord* list = rowList(key)) return isVertexSelected(list, key.vertex);
    const ModUserData* data = ModUserData::find(_entries[static_cast<size_t>(key.entry)].record);
    return data && data->isSelected();
}

void AddTreeButtonVisitor::updateButtonStates()
{
    if (!_view) return;
    for (TreeButton* row : _view->rowWidgets()) row->updateState();
}

// ------------------------------------------------------------ operations over all rows

void AddTreeButtonVisitor::selectInRectangle(int x0, int y0, int x1, int y1)
{
    const bool shift = Fl::event_state(FL_SHIFT) != 0;
    const bool alt = Fl::event_state(FL_ALT) != 0;
    std::map<int, std::vector<fltapi::Record*>> byMode;
    FltVertexSet vertices;
    for (const RowKey& key : rowsIn(x0, y0, x1, y1))
    {
        if (shift && isRowSelected(key)) continue;
        if (fltapi::VertexListRecord* list = rowList(key))
        {
            osg::ref_ptr<FltVertex> vertex = new FltVertex;
            vertex->set(list, key.vertex);
            vertex->updateName();
            vertices.insert(vertex);
            continue;
        }
        fltapi::Record* record = rowRecord(key);
        const int mode = record ? modeOfRecord(record) : -1;
        if (mode >= 0) byMode[mode].push_back(record);
    }
    SelectionSet* set = _view ? _view->getSelectionSet() : nullptr;
    Sync* sync = _view ? _view->getSync() : nullptr;
    if (!set || !sync) return;
    auto apply = [&](Selection* selection) {
        if (!selection) return;
        if (alt) set->deselect(selection, true, true, true, RESULTING_SELECTION_LINE);
        else set->toggle(selection, true, true, RESULTING_SELECTION_LINE);
        delete selection;
    };
    for (int mode : {HEADER_MODE, GROUP_MODE, OBJECT_MODE, POLYGON_MODE, LOD_MODE, DOF_MODE, SWITCH_MODE,
                     EXTERNAL_MODE, LIGHTPOINT_MODE, LIGHTPOINTSYSTEM_MODE, UNSUPPORTED_MODE})
    {
        auto found = byMode.find(mode);
        if (found != byMode.end()) apply(makeFromRecords(mode, found->second, sync));
    }
    if (!vertices.empty()) apply(new VertexSelection(sync, vertices));
}

bool AddTreeButtonVisitor::focusNextSelected(int& x, int& y, bool forward)
{
    // Rows in order: node rows and the vertices of each run.
    std::vector<RowKey> order;
    order.reserve(_rowCount);
    for (size_t i = 0; i < _entries.size(); ++i)
    {
        const Entry& e = _entries[i];
        if (!e.isRun())
            order.push_back({static_cast<int>(i), -1});
        else
            for (int v = 0; v < e.count; ++v) order.push_back({static_cast<int>(i), v});
    }
    if (!forward) std::reverse(order.begin(), order.end());
    for (int pass = 0; pass < 2; ++pass)
    {
        bool metFocused = false;
        for (const RowKey& key : order)
        {
            if (_focused.valid() && !metFocused && pass == 0)
            {
                if (key == _focused) metFocused = true;
                continue;
            }
            if (!isRowSelected(key)) continue;
            _focused = key;
            rowPosition(key, x, y);
            if (_view) _view->updateButtonStates();
            return true;
        }
        const bool hadFocus = _focused.valid();
        _focused = RowKey();
        if (!hadFocus || !metFocused) break;
    }
    if (_view) _view->updateButtonStates();
    return false;
}

void AddTreeButtonVisitor::expandNode(fltapi::Record* record, bool onlyThis)
{
    ModUserData* data = record && record->isPrimary() ? ModUserData::get(record) : nullptr;
    if (!data || !data->isSelected()) return;
    if (onlyThis)
    {
        data->setContracted(false);
        return;
    }
    ContractVisitor expand(false, 0);
    record->accept(expand);
}

void AddTreeButtonVisitor::contractNode(fltapi::Record* record, bool onlyThis)
{
    ModUserData* data = record && record->isPrimary() ? ModUserData::get(record) : nullptr;
    if (!data || !data->isSelected()) return;
    if (onlyThis)
    {
        data->setContracted(true);
        return;
    }
    FindDepthVisitor depth;
    record->accept(depth);
    ContractVisitor contract(true, depth.deepest);
    record->accept(contract);
}

void AddTreeButtonVisitor::expandSelected()
{
    for (const Entry& entry : _entries)
        if (!entry.isRun()) expandNode(entry.record, false);
}

void AddTreeButtonVisitor::contractSelected()
{
    for (const Entry& entry : _entries)
        if (!entry.isRun()) contractNode(entry.record, false);
}

void AddTreeButtonVisitor::dropAt(int x, int y)
{
    const RowKey key = rowAt(x, y);
    if (!key.valid() || !_view) return;
    fltapi::Record* record = rowRecord(key);
    fltapi::PrimNodeRecord* node = record && !rowList(key) ? record->asPrimNode() : nullptr;
    if (node && _view->getModel() && !isRowSelected(key) && dropHandler) dropHandler(node, "Drag And Drop");
    _view->rebuild();
}
