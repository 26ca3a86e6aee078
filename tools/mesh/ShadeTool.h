// -*- c++ -*-
#ifndef ZELK_TOOLS_MESH_SHADETOOL
#define ZELK_TOOLS_MESH_SHADETOOL 1

#include <tools/ToolWindow.h>

#include <framework/Command.h>
#include <framework/Tool.h>

#include <fltapi/PrimaryRecords.h>
#include <fltapi/RecordVisitor.h>
#include <fltapi/VertexRecords.h>
#include <fltapi/VertexStore.h>

#include <osg/Vec3d>
#include <osg/Vec3f>
#include <osg/ref_ptr>

#include <cstdint>
#include <map>
#include <memory>
#include <new>
#include <type_traits>
#include <utility>
#include <vector>

class Fl_Button;
class Fl_Check_Button;
class Fl_Choice;
class Fl_Group;
class Fl_Round_Button;
class Fl_Value_Input;
class ModelBase;
class SelectionSet;
class ShadeTool;

/// The Shade panel: flat or smooth with a crease angle, and the light mode the
/// shaded polygons take; "Shade" runs the tool.
struct ShadeToolUi : ToolWindow
{
    explicit ShadeToolUi(ShadeTool* tool_) : tool(tool_) {}

    Fl_Double_Window* build();
    void onFlat();
    void onSmooth();
    void onUpdateLightMode();
    void onShade();

    ShadeTool* tool;
    Fl_Group* outer = nullptr;
    Fl_Group* shadingGroup = nullptr;
    Fl_Round_Button* flatButton = nullptr;
    Fl_Round_Button* smoothButton = nullptr;
    Fl_Value_Input* creaseAngle = nullptr;
    Fl_Group* lightGroup = nullptr;
    Fl_Check_Button* updateButton = nullptr;
    Fl_Choice* lightMode = nullptr;
    Fl_Button* shadeButton = nullptr;
};

/// What shading keeps to undo one run, and what the shading itself is: the normals
/// of the selected polygons' vertices recomputed flat, or smooth within a crease
/// angle, and optionally their light mode set to one of the two lit modes.
namespace shading {

/// The allocator of large vectors of plain values that a parallel pass fills as soon
/// as they are made: `resize` leaves the items it adds unset rather than setting every
/// one on this thread first, a pass of its own over many MB.
template <class T>
struct FilledLaterAllocator : std::allocator<T>
{
    template <class U>
    struct rebind
    {
        using other = FilledLaterAllocator<U>;
    };
    FilledLaterAllocator() = default;
    template <class U>
    FilledLaterAllocator(const FilledLaterAllocator<U>&) noexcept
    {
    }
    template <class U>
    void construct(U* at) noexcept
    {
        static_assert(std::is_trivially_default_constructible<U>::value, "plain values only");
        ::new (static_cast<void*>(at)) U;
    }
    template <class U, class... Args>
    void construct(U* at, Args&&... args)
    {
        ::new (static_cast<void*>(at)) U(std::forward<Args>(args)...);
    }
};

/// A vector of plain values, its added items unset (`FilledLaterAllocator`).
template <class T>
using FilledLater = std::vector<T, FilledLaterAllocator<T>>;

/// A face's light mode from before the run (after the first undo: from after it).
struct FaceLightModeEntry
{
    osg::ref_ptr<fltapi::FaceRecord> face;
    uint8_t lightMode = 0;
};

/// One visit of a vertex: the record found in the list, the record that holds the
/// normal now (the same, or its replacement with a normal), and the other normal.
struct VertexNormalEntry
{
    osg::ref_ptr<fltapi::Record> vertexBefore;
    osg::ref_ptr<fltapi::Record> vertexAfter;
    osg::ref_ptr<fltapi::VertexListRecord> list;
    osg::Vec3f normalBefore;
};

/// A vertex list shading visits, in the walk's order: the face whose normal its
/// vertices add at their positions (the last face met in the whole walk), the face
/// whose normal their own is measured against (the last met below the same selected
/// record; none before it), the count of its vertices, read as the walk met it, and
/// whether it is the list of the face summed (mostly: its own face).
struct ListVisit
{
    fltapi::VertexListRecord* list;
    const fltapi::FaceRecord* summed;
    const fltapi::FaceRecord* own;
    int32_t count;
    bool listOfSummed;
};

/// The faces and vertex lists below the selected records, in the order shading visits
/// them.
class GatherVisitor : public fltapi::RecordVisitor
{
public:
    GatherVisitor() : fltapi::RecordVisitor(TRAVERSE_LOCAL) {}
    void apply(fltapi::FaceRecord& record) override;
    void apply(fltapi::VertexListRecord& record) override;
    using fltapi::RecordVisitor::apply;

    /// Before each selected record.
    void reset() { own = nullptr; }

    FilledLater<fltapi::FaceRecord*> faces;
    FilledLater<ListVisit> visits;

private:
    const fltapi::FaceRecord* summed = nullptr;
    const fltapi::FaceRecord* own = nullptr;
    /// `summed`'s list, asked while the walk reads the face.
    const fltapi::VertexListRecord* summedList = nullptr;
};

/// A vertex list whose vertices stay in a vertex store, as `StoredLists` and
/// `StoredNormals` keep it; `first` indexes their arrays.
struct StoredListEntry
{
    osg::ref_ptr<fltapi::VertexListRecord> list;
    uint32_t store = 0; ///< the store of the vertices before, in the `stores` of the entry's lists
    uint32_t first = 0;
    int32_t count = 0;
};

/// References to vertex stores taken for lists that have left them, kept for lists
/// that come back to them: a relink of many lists then counts none. Given back when
/// it goes (at once where they are all the references a store has left).
class HeldStoreReferences
{
public:
    HeldStoreReferences() = default;
    HeldStoreReferences(HeldStoreReferences&& other) noexcept;
    HeldStoreReferences& operator=(HeldStoreReferences&& other) noexcept;
    ~HeldStoreReferences() { release(); }

    /// Keeps `n` references to `store`, taken before.
    void keep(fltapi::VertexStore* store, size_t n);
    /// Takes `n` references to a store just made, which nothing but its maker knows yet.
    void takeFromNew(fltapi::VertexStore* store, size_t n);
    /// Hands out up to `n` of the references kept to `store`; how many.
    size_t handOut(const fltapi::VertexStore* store, size_t n);
    /// The references to `store` held here, kept ones and the one that keeps them.
    size_t referencesTo(const fltapi::VertexStore* store) const;
    /// Gives back every reference kept.
    void release();

private:
    std::vector<std::pair<osg::ref_ptr<fltapi::VertexStore>, size_t>> _kept;
};

/// The lists whose vertices stay in a vertex store that shading copies, with their
/// normals, into a store of its own, the lists then naming the copies; undo and redo
/// name the other ones again. What the lists hold before and after shading: the stores
/// and each list's offsets. A list that made vertex records of its own since shading
/// swaps records instead (`kept`: those taken out, by list).
struct StoredLists
{
    /// First: given back once the stores' other references here have gone.
    HeldStoreReferences held;
    std::vector<StoredListEntry> entries;
    std::vector<osg::ref_ptr<fltapi::VertexStore>> stores;
    osg::ref_ptr<fltapi::VertexStore> shaded;
    FilledLater<uint32_t> before;
    FilledLater<uint32_t> after;
    std::map<const fltapi::VertexListRecord*, std::vector<osg::ref_ptr<fltapi::Record>>> kept;

    /// The lists name the vertices from before (`undoing`) or from after shading; true
    /// when a list's records were swapped. The entries of the lists that do not name
    /// them (their vertices changed since) are added to `left` where it is given.
    bool relink(bool undoing, std::vector<size_t>* left = nullptr);
    /// The copies' store when nothing but these lists' references held here (no list
    /// names it) holds it; null otherwise.
    fltapi::VertexStore* heldAlone() const;

private:
    bool swapRecords(const StoredListEntry& entry, const fltapi::VertexStore& to, const uint32_t* offsets);
};

/// The lists whose vertices stay in a vertex store that may be written in place (each
/// vertex named once, see `fltapi::VertexStore::writable`) and all hold a normal:
/// shading writes their normals there and keeps the ones it found. `first` of an entry
/// indexes both arrays.
struct StoredNormals
{
    /// A normal as a vertex record holds it; made unset (each is set before it is read).
    struct Normal
    {
        float xyz[3];
        osg::Vec3f get() const { return osg::Vec3f(xyz[0], xyz[1], xyz[2]); }
        void set(const osg::Vec3f& n)
        {
            xyz[0] = n.x();
            xyz[1] = n.y();
            xyz[2] = n.z();
        }
    };

    std::vector<StoredListEntry> entries;
    std::vector<osg::ref_ptr<fltapi::VertexStore>> stores;
    /// Room for the vertices of all entries: made before shading writes anything, filled
    /// as it writes (their pages brought in on several threads, not at once on one).
    std::unique_ptr<uint32_t[]> offsets; ///< each list's, as it was shaded
    std::unique_ptr<Normal[]> normals;   ///< the other state's: from before shading, after an undo from after it

    /// Swaps the normals kept with those of the lists: in the store while a list still
    /// names the same stored vertices and the store may be written; in the list's
    /// records when it made them since, or when the store may no longer be written (a
    /// copy of the database names the same vertices: the list then makes its records
    /// first). A list that names other vertices is left.
    void swap();

private:
    bool namesShaded(const StoredListEntry& entry) const;
    bool swapInStore(const StoredListEntry& entry);
    void swapInRecords(const StoredListEntry& entry);
};

} // namespace shading

/// Shades the selected polygons of a document: what the panel's "Shade" and
/// `zelk.shade` do.
class ShadeOperation
{
public:
    bool flat = true;
    /// -1 leaves light modes alone; 0 sets "Polygon Color Lit", 1 "Vertex Color Lit".
    int32_t lightMode = -1;
    /// Degrees; smooth shading only.
    double creaseAngle = 180.0;

    /// Shades the polygons at and below the selected faces and nodes; with `record`
    /// the run goes into the document's history as one `ShadeCommand` (also when it
    /// visited nothing). True when a selected record was visited.
    bool run(ModelBase& model, bool record);
};

/// The Shade tool: its panel sets the options, "Shade" shades the selection.
class ShadeTool : public Tool
{
public:
    ShadeTool();
    ~ShadeTool() override;

    void apply() override;
    bool canApply() override;

    void setFlat(bool on) { operation.flat = on; }
    void setLightMode(int32_t mode) { operation.lightMode = mode; }
    void setCreaseAngle(double degrees) { operation.creaseAngle = degrees; }
    /// Runs the tool; true once any run visited a selected record.
    bool shade();

    bool isChanged() const { return changed; }
    const ShadeOperation& getOperation() const { return operation; }
    ShadeToolUi* getUi() const { return ui.get(); }

private:
    std::unique_ptr<ShadeToolUi> ui;
    ShadeOperation operation;
    bool changed = false;
};

/// The undoable record of one shading run: each undo and redo swaps the kept
/// normals, light modes and converted vertex records with those in the model.
class ShadeCommand : public Command
{
public:
    explicit ShadeCommand(ModelBase& model);
    ~ShadeCommand() override;

    void undo() override;
    void redo() override;
    void replaceRecord(fltapi::Record* oldRecord, fltapi::Record* newRecord) override;
    std::string getScriptText() const override;
    std::string getDescriptionText() const override;
    /// Lets go of the faces and lists its entries hold, on any thread while the
    /// document changes once the command is out of the history: a record whose last
    /// reference goes is deleted with the command, on the thread that deletes it.
    void letGoOfEntries();

    std::vector<shading::FaceLightModeEntry> faceEntries;
    std::vector<shading::VertexNormalEntry> vertexEntries;
    shading::StoredLists storedLists;
    shading::StoredNormals storedNormals;
    bool flat = true;
    int32_t lightMode = -1;
    double creaseAngle = 180.0;

private:
    void swap(bool undoing);

    ModelBase* model;
    /// Records `letGoOfEntries` let go of last.
    std::vector<std::vector<const osg::Referenced*>> unheld;
};

#endif
