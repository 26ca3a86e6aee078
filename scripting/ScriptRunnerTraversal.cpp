// The runner's traversal and core functions: the walk over the selected records
// with Lua callbacks, the single selected node's counts and nested macro runs.
#include <scripting/ScriptRunner.h>

#include <framework/FrameworkHooks.h>
#include <framework/ModelBase.h>

#include <framework/base/Messenger.h>
#include <framework/base/Util.h>

#include <selection/FaceSelection.h>
#include <selection/NodeSelections.h>
#include <selection/SelectionKinds.h>
#include <selection/SelectionSet.h>
#include <selection/VertexSelection.h>

#include <display/DisplaySync.h>

#include <fltapi/FltFile.h>
#include <fltapi/LightPointRecords.h>
#include <fltapi/PrimaryRecords.h>
#include <fltapi/VertexRecords.h>

// Debian's C++ build of Lua: its headers are included without an extern "C" wrapper.
#include <lauxlib.h>
#include <lua.h>
#include <lualib.h>

#include <memory>

namespace {

const char* const kModelChanged = "Current model changed, traversal has been terminated.";
const char* const kInternalError = "Internal error.";

/// The one node of a selection holding a single primitive; null when its kind
/// holds no nodes (vertices, edges) or does not hold exactly one record.
fltapi::Record* singleNode(const Selection* selection, bool& nodeKind)
{
    nodeKind = true;
    if (const auto* lights = dynamic_cast<const LightPointSelection*>(selection))
    {
        if (lights->getLightPoints().size() == 1 && lights->getIndexedLightPoints().empty())
            return *lights->getLightPoints().begin();
        if (lights->getIndexedLightPoints().size() == 1 && lights->getLightPoints().empty())
            return *lights->getIndexedLightPoints().begin();
        return nullptr;
    }
    // Vertices and edges hold no records; records of kinds without a mode are no nodes here either.
    const SelectionKind* kind = findSelectionKind(selection->getMode());
    if (!kind || !kind->records || kind->mode == UNSUPPORTED_MODE)
    {
        nodeKind = false;
        return nullptr;
    }
    const std::vector<fltapi::Record*> records = kind->records(*selection);
    return records.size() == 1 ? records.front() : nullptr;
}

/// The only member of a selection set that holds exactly one primitive in all; null otherwise.
Selection* onlySelection(SelectionSet* set)
{
    if (!set || set->getNumPrimitives() != 1 || set->getNumSelections() != 1) return nullptr;
    Selection* selection = set->getSelections().front();
    return selection->getNumPrimitives() == 1 ? selection : nullptr;
}

} // namespace

int ScriptRunner::getNumChildren()
{
    SelectionSet* set = getSelectionSet();
    if (!set) return 0;
    const std::string single = "Can only get number of children from one single node.";
    Selection* selection = onlySelection(set);
    if (!selection)
    {
        Messenger::instance()->warning(single);
        return 0;
    }
    bool nodeKind = true;
    fltapi::Record* node = singleNode(selection, nodeKind);
    if (!nodeKind)
    {
        Messenger::instance()->warning("Invalid node type for getNumChildren.");
        return 0;
    }
    fltapi::PrimNodeRecord* primary = node ? node->asPrimNode() : nullptr;
    if (!primary)
    {
        Messenger::instance()->warning(single);
        return 0;
    }
    // Only the node kinds count: vertex lists, light point systems and ancillary records do not.
    static const std::vector<int> nodeOpcodes = {1, 2, 4, 5, 14, 63, 73, 84, 96, 111, 130};
    return static_cast<int>(primary->getChildrenWithOpcodes(nodeOpcodes).size());
}

int ScriptRunner::getNumVertices()
{
    SelectionSet* set = getSelectionSet();
    if (!set) return 0;
    const std::string single = "Can only get number of vertices from one single polygon or light point node.";
    Selection* selection = onlySelection(set);
    if (!selection)
    {
        Messenger::instance()->warning(single);
        return 0;
    }
    if (const auto* lights = dynamic_cast<const LightPointSelection*>(selection))
    {
        if (lights->getLightPoints().size() == 1 && lights->getIndexedLightPoints().empty())
            return (*lights->getLightPoints().begin())->getNumVertices();
        if (lights->getIndexedLightPoints().size() == 1 && lights->getLightPoints().empty())
            return (*lights->getIndexedLightPoints().begin())->getNumVertices();
    }
    else if (const auto* faces = dynamic_cast<const FaceSelection*>(selection))
    {
        if (faces->getRecords().size() == 1) return (*faces->getRecords().begin())->getNumVertices();
    }
    else
    {
        Messenger::instance()->warning("Invalid node type for getNumVertices.");
        return 0;
    }
    Messenger::instance()->warning(single);
    return 0;
}

fltapi::Record* ScriptRunner::getSingleSelectedRecord() const
{
    SelectionSet* set = getSelectionSet();
    if (!set || set->getNumPrimitives() != 1) return nullptr;
    for (int mode : {VERTEX_MODE, POLYGON_MODE, OBJECT_MODE, GROUP_MODE, LOD_MODE, DOF_MODE, EXTERNAL_MODE,
                     SWITCH_MODE, LIGHTPOINT_MODE, LIGHTPOINTSYSTEM_MODE, HEADER_MODE})
    {
        Selection* selection = set->getSelectionForMode(mode);
        if (!selection || selection->getNumPrimitives() == 0) continue;
        if (const auto* vertices = dynamic_cast<const VertexSelection*>(selection))
            return vertices->getVertices().empty() ? nullptr : vertices->getVertices().front().getRecord();
        if (const auto* lights = dynamic_cast<const LightPointSelection*>(selection))
        {
            if (!lights->getLightPoints().empty()) return *lights->getLightPoints().begin();
            return lights->getIndexedLightPoints().empty() ? nullptr : *lights->getIndexedLightPoints().begin();
        }
        bool nodeKind = true;
        return singleNode(selection, nodeKind);
    }
    return nullptr;
}

// ------------------------------------------------------------ traverse

struct ScriptRunner::Traversal
{
    /// Used only while the document of `serial` is the run's current one.
    ModelBase* model;
    unsigned long long serial;
    SelectionSet* set;
    int pre;
    int post;
    lua_State* state;
    std::string& error;
};

bool ScriptRunner::modelChanged(const Traversal& walk) const
{
    const ModelBase* current = getCurrentModel();
    return !current || current->getSerial() != walk.serial;
}

bool ScriptRunner::callTraverseFunction(fltapi::Record* record, fltapi::VertexListRecord* list, int reference,
                                        bool select, bool wantResult, Traversal& walk, bool* result)
{
    if (!record || !walk.set)
    {
        walk.error = kInternalError;
        return false;
    }
    if (modelChanged(walk))
    {
        walk.error = kModelChanged;
        return false;
    }
    if (select)
    {
        std::unique_ptr<Selection> selection(createSelectionForRecord(record, list, walk.model->getSync()));
        // Records of the kinds without a selection mode of their own (meshes, sounds,
        // text) are walked too: they are selected as such.
        if (!selection && !list && record->asPrimNode())
            selection.reset(new UnsupportedSelection(UnsupportedSelection::Records{record->asPrimNode()}));
        if (!selection)
        {
            walk.error = kInternalError;
            return false;
        }
        walk.set->setSelection(selection.get(), recordFlag());
    }
    const int mode = list ? VERTEX_MODE : Util::recordTypeToSelectionMode(record->getOpcode());
    lua_rawgeti(walk.state, LUA_REGISTRYINDEX, reference);
    const std::string kind = Util::selectionModeToString(mode);
    lua_pushlstring(walk.state, kind.data(), kind.size());
    if (lua_pcall(walk.state, 1, wantResult ? 1 : 0, 0) != LUA_OK)
    {
        const char* message = lua_tostring(walk.state, -1);
        walk.error = std::string("Failed executing traverse function:\n") + (message ? message : "");
        lua_pop(walk.state, 1);
        return false;
    }
    if (modelChanged(walk))
    {
        if (wantResult) lua_pop(walk.state, 1);
        walk.error = kModelChanged;
        return false;
    }
    if (wantResult)
    {
        if (result) *result = lua_isboolean(walk.state, -1) && lua_toboolean(walk.state, -1);
        lua_pop(walk.state, 1);
    }
    return true;
}

namespace {
/// The pre-callback (selecting the vertex first) and then the post-callback of
/// every vertex of a list.
template <class Call> bool walkListVertices(fltapi::VertexListRecord* list, Call call)
{
    for (int32_t i = 0; i < list->getNumVertices(); ++i)
        if (!call(list->getVertex(i), list)) return false;
    return true;
}
} // namespace

bool ScriptRunner::traverseRecord(fltapi::Record* record, Traversal& walk)
{
    if (modelChanged(walk))
    {
        walk.error = kModelChanged;
        return false;
    }
    bool walkChildren = true;
    if (walk.pre != LUA_NOREF && !callTraverseFunction(record, nullptr, walk.pre, true, true, walk, &walkChildren))
        return false;
    fltapi::PrimNodeRecord* node = walk.pre == LUA_NOREF || walkChildren ? record->asPrimNode() : nullptr;
    if (node)
    {
        // A copy that keeps the children alive: callbacks may add or delete records.
        std::vector<osg::ref_ptr<fltapi::Record>> children;
        for (const auto& child : node->getChildren()) children.push_back(child.get());
        for (const auto& child : children)
        {
            if (auto* list = dynamic_cast<fltapi::VertexListRecord*>(child.get()))
            {
                auto vertex = [&](fltapi::Record* v, fltapi::VertexListRecord* owner) {
                    return (walk.pre == LUA_NOREF || callTraverseFunction(v, owner, walk.pre, true, false, walk, nullptr)) &&
                           (walk.post == LUA_NOREF || callTraverseFunction(v, owner, walk.post, false, false, walk, nullptr));
                };
                if (!walkListVertices(list, vertex)) return false;
            }
            else if (child->isPrimary() && !traverseRecord(child.get(), walk))
                return false;
        }
    }
    return walk.post == LUA_NOREF || callTraverseFunction(record, nullptr, walk.post, true, false, walk, nullptr);
}

bool ScriptRunner::traverse(int preReference, int postReference, lua_State* state, std::string& errorText)
{
    errorText.clear();
    ModelBase* model = getCurrentModel();
    SelectionSet* set = model ? model->getSelectionSet() : nullptr;
    if (!set)
    {
        errorText = kInternalError;
        return false;
    }
    // The callbacks may close or revert the document: its database, which the
    // records below name, stays until the last of them is let go.
    const osg::ref_ptr<fltapi::FltFile> database = model->getFltFile();
    Traversal walk{model, model->getSerial(), set, preReference, postReference, state, errorText};

    // What is walked is fixed now: the callbacks change the selection.
    std::vector<std::pair<osg::ref_ptr<fltapi::VertexListRecord>, int>> vertices;
    if (const auto* selected = dynamic_cast<const VertexSelection*>(set->getSelectionForMode(VERTEX_MODE)))
        for (const SelectedVertex& vertex : selected->getVertices())
            vertices.emplace_back(vertex.getRecord(), vertex.getIndex());
    std::vector<osg::ref_ptr<fltapi::Record>> records;
    for (int mode : {POLYGON_MODE, OBJECT_MODE, GROUP_MODE, LOD_MODE, DOF_MODE, EXTERNAL_MODE, SWITCH_MODE,
                     LIGHTPOINT_MODE, LIGHTPOINTSYSTEM_MODE, HEADER_MODE})
        if (const Selection* selected = set->getSelectionForMode(mode))
            for (fltapi::Record* record : findSelectionKind(mode)->records(*selected)) records.push_back(record);

    for (const auto& item : vertices)
    {
        fltapi::VertexListRecord* list = item.first.get();
        fltapi::Record* vertex = list && list->getFltFile() ? list->getVertex(item.second) : nullptr;
        if (preReference != LUA_NOREF && !callTraverseFunction(vertex, list, preReference, true, false, walk, nullptr))
            return false;
        if (postReference != LUA_NOREF &&
            !callTraverseFunction(vertex, list, postReference, false, false, walk, nullptr))
            return false;
    }
    for (const auto& record : records)
        if (!traverseRecord(record.get(), walk)) return false;

    if (modelChanged(walk))
    {
        errorText = kModelChanged;
        return false;
    }
    set->clear(recordFlag(), true);
    return true;
}
