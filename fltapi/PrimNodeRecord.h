// -*- c++ -*-
#ifndef FLTAPI_PRIMNODERECORD
#define FLTAPI_PRIMNODERECORD 1

#include <fltapi/Record.h>
#include <fltapi/RecordVisitor.h>

#include <osg/Matrixd>
#include <osg/ref_ptr>

#include <algorithm>
#include <atomic>
#include <cstring>
#include <iterator>
#include <map>
#include <set>
#include <string>
#include <vector>

namespace fltapi {

class FltFile;
class InstanceReferenceRecord;
class UnknownRecord;
class VertexStore;

/// The child vectors of a node: a vector of reference-counted pointers that holds up
/// to N elements without a heap block of its own (most faces and light points have
/// one child), with the part of `std::vector`'s interface that the library uses.
/// Iterators are plain pointers. The inline elements and the pointer to a heap block
/// share their memory (large databases have millions of nodes): the vector is inline
/// exactly while its capacity is N.
template <class T, size_t N = 1>
class ChildVector
{
public:
    using value_type = MovableRef<T>;
    using iterator = value_type*;
    using const_iterator = const value_type*;
    using reverse_iterator = std::reverse_iterator<iterator>;
    using const_reverse_iterator = std::reverse_iterator<const_iterator>;
    using size_type = size_t;

    ChildVector() { constructInline(); }
    template <class Iterator>
    ChildVector(Iterator first, Iterator last)
    {
        constructInline();
        for (; first != last; ++first) emplace_back(first->get());
    }
    ChildVector(const ChildVector& other)
    {
        constructInline();
        reserve(other.size());
        for (const auto& item : other) emplace_back(item.get());
    }
    ChildVector& operator=(const ChildVector& other)
    {
        if (this != &other)
        {
            ChildVector copy(other);
            swap(copy);
        }
        return *this;
    }
    ~ChildVector()
    {
        clear();
        release();
    }

    iterator begin() { return data(); }
    iterator end() { return data() + _size; }
    const_iterator begin() const { return data(); }
    const_iterator end() const { return data() + _size; }
    const_iterator cbegin() const { return data(); }
    const_iterator cend() const { return data() + _size; }
    reverse_iterator rbegin() { return reverse_iterator(end()); }
    reverse_iterator rend() { return reverse_iterator(begin()); }
    const_reverse_iterator rbegin() const { return const_reverse_iterator(end()); }
    const_reverse_iterator rend() const { return const_reverse_iterator(begin()); }

    size_t size() const { return _size; }
    bool empty() const { return _size == 0; }
    size_t capacity() const { return _capacity; }
    value_type& operator[](size_t i) { return data()[i]; }
    const value_type& operator[](size_t i) const { return data()[i]; }
    value_type& front() { return data()[0]; }
    const value_type& front() const { return data()[0]; }
    value_type& back() { return data()[_size - 1]; }
    const value_type& back() const { return data()[_size - 1]; }

    void reserve(size_t n)
    {
        if (n > _capacity) reallocate(n);
    }
    void shrink_to_fit()
    {
        if (_size < _capacity) reallocate(_size);
    }
    /// Makes `heap` (from `new value_type[capacity]`, its elements null) the storage of
    /// this vector, which must be empty and hold no heap block; `capacity` above N.
    void adopt(value_type* heap, size_t capacity)
    {
        destroyInline();
        _slots.heap = heap;
        _capacity = static_cast<uint32_t>(capacity);
    }
    template <class P>
    void emplace_back(P* item)
    {
        if (_size == _capacity) reallocate(size_t(_capacity) * 2);
        data()[_size++] = value_type(item);
    }
    /// Inserts before `at`; the iterator of the new element.
    template <class P>
    iterator emplace(const_iterator at, P* item)
    {
        const size_t index = static_cast<size_t>(at - data());
        emplace_back(item);
        value_type* d = data();
        std::rotate(d + index, d + _size - 1, d + _size);
        return d + index;
    }
    iterator erase(const_iterator at) { return erase(at, at + 1); }
    iterator erase(const_iterator first, const_iterator last)
    {
        value_type* d = data();
        const size_t from = static_cast<size_t>(first - d), to = static_cast<size_t>(last - d);
        if (from == to) return d + from;
        std::rotate(d + from, d + to, d + _size);
        resize(_size - (to - from));
        return data() + from;
    }
    void resize(size_t n)
    {
        reserve(n);
        value_type* d = data();
        while (_size > n) d[--_size] = nullptr;
        _size = static_cast<uint32_t>(n);
    }
    void clear() { resize(0); }
    /// Exchanges the contents: the elements are plain pointers that hold a count, so
    /// they move as bytes.
    void swap(ChildVector& other)
    {
        unsigned char held[sizeof(Slots)];
        std::memcpy(held, static_cast<void*>(&_slots), sizeof(Slots));
        std::memcpy(static_cast<void*>(&_slots), static_cast<const void*>(&other._slots), sizeof(Slots));
        std::memcpy(static_cast<void*>(&other._slots), held, sizeof(Slots));
        std::swap(_size, other._size);
        std::swap(_capacity, other._capacity);
    }

private:
    static_assert(sizeof(value_type) == sizeof(T*), "child vector elements move as bytes");

    bool isInline() const { return _capacity == N; }
    value_type* data() { return isInline() ? _slots.inline_ : _slots.heap; }
    const value_type* data() const { return isInline() ? _slots.inline_ : _slots.heap; }
    void constructInline()
    {
        for (size_t i = 0; i < N; ++i) new (&_slots.inline_[i]) value_type();
    }
    void destroyInline()
    {
        for (size_t i = 0; i < N; ++i) _slots.inline_[i].~value_type();
    }
    // Elements past the size are null: growing never has to construct any.
    void reallocate(size_t n)
    {
        if (n < N) n = N;
        if (n == _capacity) return;
        if (n == N)
        {
            value_type* from = _slots.heap;
            constructInline();
            for (size_t i = 0; i < _size; ++i) _slots.inline_[i].swap(from[i]);
            delete[] from;
        }
        else
        {
            value_type* to = new value_type[n];
            value_type* from = data();
            for (size_t i = 0; i < _size; ++i) to[i].swap(from[i]);
            release();
            _slots.heap = to;
        }
        _capacity = static_cast<uint32_t>(n);
    }
    // Frees the heap block or ends the inline elements (all null by then).
    void release()
    {
        if (isInline())
            destroyInline();
        else
            delete[] _slots.heap;
    }

    union Slots
    {
        Slots() {}
        ~Slots() {}
        value_type inline_[N];
        value_type* heap;
    };
    Slots _slots;
    uint32_t _size = 0;
    uint32_t _capacity = N;
};

/// The records of a child vector as they are now, each held, for a walk during which
/// the vector may change: most vectors hold a few, which are held on the stack.
class HeldRecords
{
public:
    template <class Vector>
    explicit HeldRecords(const Vector& records) : _size(records.size())
    {
        if (_size <= INLINE)
        {
            for (size_t i = 0; i < _size; ++i) _inline[i] = records[i].get();
            _data = _inline;
        }
        else
        {
            _heap.assign(records.begin(), records.end());
            _data = _heap.data();
        }
    }
    HeldRecords(const HeldRecords&) = delete;
    HeldRecords& operator=(const HeldRecords&) = delete;
    const osg::ref_ptr<Record>* begin() const { return _data; }
    const osg::ref_ptr<Record>* end() const { return _data + _size; }

private:
    static constexpr size_t INLINE = 8;
    osg::ref_ptr<Record> _inline[INLINE];
    std::vector<osg::ref_ptr<Record>> _heap;
    const osg::ref_ptr<Record>* _data;
    size_t _size;
};

/// Base of the records that take part in the hierarchy.
class PrimNodeRecord : public Record
{
public:
    /// Orders children by position; equal positions keep their insertion order.
    struct PositionLess
    {
        using is_transparent = void;
        bool operator()(const osg::ref_ptr<Record>& a, const osg::ref_ptr<Record>& b) const
        {
            return a->getPosition() < b->getPosition();
        }
        bool operator()(const osg::ref_ptr<Record>& a, int p) const { return a->getPosition() < p; }
        bool operator()(int p, const osg::ref_ptr<Record>& b) const { return p < b->getPosition(); }
    };
    struct PrimaryPositionLess
    {
        bool operator()(const osg::ref_ptr<PrimNodeRecord>& a, const osg::ref_ptr<PrimNodeRecord>& b) const
        {
            return a->getPosition() < b->getPosition();
        }
    };
    /// Children in position order; equal positions keep their insertion order. Flat
    /// vectors: nodes of large databases hold thousands of children, and positions are
    /// mostly appended.
    using ChildSet = ChildVector<Record>;

    /// Collects the records, the start included, whose opcodes are listed.
    class FindDescendantsVisitor : public RecordVisitor
    {
    public:
        FindDescendantsVisitor(const std::vector<int>& opcodes, const bool& followInstanceReferences);
        void apply(Record& record) override;
        /// Never enters instance definitions: with the flag, only the reference's own children.
        void apply(InstanceReferenceRecord& record) override;
        using RecordVisitor::apply;
        const std::vector<Record*>& getResult() const { return _result; }

    protected:
        std::vector<int> _opcodes;
        std::vector<Record*> _result;
        bool _followInstanceReferences;
    };

    /// Applies a matrix to the vertices of every vertex list it meets.
    class TransformVerticesVisitor : public RecordVisitor
    {
    public:
        explicit TransformVerticesVisitor(const osg::Matrixd& matrix) : RecordVisitor(TRAVERSE_ALL), _matrix(matrix) {}
        void apply(VertexListRecord& list) override;
        using RecordVisitor::apply;

    protected:
        osg::Matrixd _matrix;
    };

    PrimNodeRecord();

    void accept(RecordVisitor& visitor) override;
    void traverse(RecordVisitor& visitor) override;
    bool isPrimary() const override { return true; }
    PrimNodeRecord* asPrimNode() override { return this; }
    using Record::asPrimNode;
    bool write(Output& stream) override;
    bool read(Input& stream) override;

    virtual PrimNodeRecord* cloneTree(FltFile* targetFile, bool rename, bool makeUnique);
    virtual PrimNodeRecord* cloneTree(bool rename);
    virtual void addChild(Record* child, bool afterLast);
    /// As `addChild(child, true)` for each of `children` in turn, in one go: for a node
    /// that is given many new children at once (the faces a subdivision makes joining
    /// their owner). Each takes a reference, as it would one by one; the caller holds
    /// every child meanwhile.
    virtual void appendChildren(Record* const* children, size_t count);
    /// What attaching children adds to their file's counts.
    struct ChildCounts
    {
        uint32_t bytes = 0;
        uint32_t vertexLists = 0;
    };
    /// As `appendChildren` on a node that only this thread sees (a new face given its
    /// vertex list and long ID where it is made), with the file's counts left out and
    /// added to `counts`, for `addChildCounts` to give the file later. False, with
    /// nothing attached, when a child's attachment would reach further into the file
    /// (an External Reference, a palette): those are attached with `addChild`.
    bool appendChildrenUncounted(Record* const* children, size_t count, ChildCounts& counts);
    /// Gives `file` the counts that `appendChildrenUncounted` left out.
    static void addChildCounts(FltFile* file, const ChildCounts& counts);
    virtual void insertChildBefore(Record* child, Record* sibling);
    virtual void insertChildAfter(Record* child, Record* sibling);
    virtual void removeChild(Record* child);
    virtual void removeChildren(const std::vector<osg::ref_ptr<Record>>& list);
    virtual void removeChildRefs(const std::vector<Record*>& list);
    virtual void removeAllChildren();
    virtual void removeAllPrimaryChildren();
    virtual bool moveChild(int from, int to);
    virtual void replaceChild(Record* oldChild, Record* newChild);
    /// The matrix from the node's coordinates to the scene's: its own Matrix records,
    /// a DOF's current transformation, then the matrix above it. `frameNumber` keys
    /// the cache (0xFFFFFFFF: the current frame of the display); without a frame, and
    /// in script mode, the matrix is always computed.
    virtual osg::Matrixd getWorldMatrix(uint32_t frameNumber = 0xFFFFFFFFu);

    Record* getChild(int position) const;
    unsigned int getNumChildren() const { return static_cast<unsigned int>(_children.size()); }
    unsigned int getNumPrimaryChildren() const { return static_cast<unsigned int>(primaries().size()); }
    PrimNodeRecord* getPrimaryChild(int i) const;
    PrimNodeRecord* getFirstPrimaryChild() const;
    PrimNodeRecord* getLastPrimaryChild() const;
    int indexOfPrimaryChild(const Record* record) const;
    const ChildSet& getChildren() const { return _children; }
    std::vector<Record*> getChildrenWithOpcode(const int& opcode);
    std::vector<Record*> getChildrenWithOpcodes(const std::vector<int>& opcodes) const;
    std::vector<osg::ref_ptr<Record>> getChildRefsWithOpcodes(const std::vector<int>& opcodes) const;
    Record* getFirstChildWithOpcode(const int& opcode) const;
    Record* getLastChildWithOpcode(const int& opcode) const;
    std::vector<Record*> findDescendants(const std::vector<int>& opcodes, bool followInstanceReferences);
    std::vector<Record*> findDescendants(int opcode, bool followInstanceReferences);

    /// The world matrix of what lies above the node: its parent's, that of the
    /// External Reference record that shows it, or that of an instance reference.
    osg::Matrixd getParentMatrix(uint32_t frameNumber);
    /// Whether the record's parent (or a record that references it) is this node or below it.
    bool isAncestorOf(const Record* record);
    /// The mean position of the vertices below the node (NaN in each coordinate when there is none).
    osg::Vec3d calculateCenter();
    /// Applies the matrix to every vertex below the node.
    void transformVertices(const osg::Matrixd& matrix);
    /// The frame of the cached world matrix (0xFFFFFFFF: none yet) and its index in
    /// the process-wide table (-1: the identity).
    uint32_t getMatrixStamp() const { return static_cast<uint32_t>(_matrixCache.load() >> 32); }
    int32_t getMatrixIndex() const { return static_cast<int32_t>(_matrixCache.load() & 0xFFFFFFFFu); }
    /// Number of distinct world matrices computed so far in the process.
    static size_t getWorldMatrixTableSize();

    std::string getLongId() const;
    void removeLongId();
    void setLongId(const std::string& name);
    std::string getComment() const;
    void setComment(const std::string& text);
    /// The shared name setter of the named node classes; `idField` is the record's
    /// 8-byte ID field (raw offset). False, changing nothing, for a name longer than
    /// one long ID record holds (`LongIDRecord::MAX_NAME_LENGTH`).
    bool setNameField(const std::string& name, uint64_t idFieldOffset, bool allowDuplicate);
    /// The shared name getter of the named node classes: the long ID when it is not
    /// empty, else the 8-byte ID field at `idFieldOffset` up to its first NUL.
    std::string getNameField(uint64_t idFieldOffset) const;

    bool isExternallyReferenced() const { return getExternalOwner() != nullptr; }
    FltFile* getExternalOwner() const;
    void setExternalOwner(FltFile* file);
    /// How many nodes of the process show a file as an external reference: while
    /// there are none, no selection need ask its records.
    static size_t countExternallyReferenced();

    UserData* getUserData() const;
    void setUserData(UserData* userData);

    // Subtree reading helpers
    /// With `faceAhead`, a face that comes next is not made: its bytes are read as
    /// they would be, its id is taken, and null is answered with `*faceAhead` set, the
    /// stream still at the face (for the caller to rewind).
    Record* readNextRecord(Input& stream, bool* faceAhead = nullptr);
    bool readChildren(Input& stream);
    bool skipExtension(Input& stream);

protected:
    friend class RestoreVertexPaletteVisitor; // re-sequences the header's children around the rebuilt palette
    friend class FltFile;                     // gives kept external files their display state as read

    ~PrimNodeRecord() override;

    /// `removeAllChildren`; for the destructor (`dying`), a child that someone else
    /// still holds loses its link to this node as well, which it would otherwise
    /// outlive.
    void releaseChildren(bool dying);
    /// With `counted`, what the child adds to the file's byte and vertex list counts goes
    /// there instead (for a child that reaches no further into the file).
    void attachBookkeeping(Record* child, bool fromAddChild, ChildCounts* counted = nullptr);
    void detachBookkeeping(Record* child, bool fromRemoveChild, bool resetPalettes);
    void resetPaletteCache(const Record* child);
    bool holdsChild(const Record* child) const;
    void eraseChild(Record* child);
    /// Puts the child into the ordered child vectors by its current position (after
    /// any child of an equal position).
    void insertOrdered(Record* child);
    /// The first child whose position is not less than `position`.
    ChildSet::const_iterator lowerBound(int position) const;
    void renumber();
    void attachContractedUserData();
    /// The first name `prefix`, a number from `first` on and `suffix` that the file
    /// accepts; none once the number reaches 2147483647.
    void setFirstFreeName(const std::string& prefix, int64_t first, const std::string& suffix = std::string());
    /// The default name that the row of the node's kind gives (`RecordKind::naming`),
    /// numbered from the header's u16 plus one (as a 16-bit value) or from the file's
    /// counter of the kind; nothing without a file or a header.
    void setDefaultNameOfKind();
    /// For the destructors of named nodes: takes the node's name out of its file's
    /// name registry (when the registry is on), for a node that is attached when
    /// `onlyWhenAttached` is set.
    void releaseName(bool onlyWhenAttached);
    /// Reads the rest of a block opened by `opener` (Push Extension or Push Attribute)
    /// into it, raw; false on a read error.
    bool keepBlock(Input& stream, UnknownRecord* opener);
    /// While a database is read: its header's vertex palette record starts the
    /// store of the vertices that follow, unless vertex records came before it.
    void startVertexStore(const Record& palette, Input& stream);
    /// After an unknown record in a child list, keeps the records that belong with it
    /// (its ancillary records, blocks and Push Level subtree) raw, up to the next
    /// record that is primary for the factory or closes the list.
    bool keepUnknownNode(Input& stream, UnknownRecord* unknown);
    /// The subface block that may follow a face or light point's own records: its
    /// primary records become children (each reading its own subtree); false when the
    /// input ends inside it or a child fails to read.
    bool readSubfaceBlock(Input& stream);

    /// True for a child that counts among the primary children.
    static bool isPrimaryNode(const Record& child) { return child.isPrimary() && child.asPrimNode(); }
    /// The primary children in position order, each a `PrimNodeRecord`: the children
    /// themselves while every child is a primary node (as for most nodes).
    const ChildSet& primaries() const
    {
        const ChildSet* own = ownPrimaries();
        return own ? *own : _children;
    }
    /// The primary children kept apart from the children, or null while they are the children.
    ChildSet* ownPrimaries()
    {
        Extras* block = _extras.block();
        return block ? block->primaries.get() : nullptr;
    }
    const ChildSet* ownPrimaries() const { return const_cast<PrimNodeRecord*>(this)->ownPrimaries(); }
    /// Lays the primary children out anew from the children.
    void resetPrimaries();
    /// False when no child can have `opcode`: there are none, or all are nodes and
    /// records of `opcode` are not.
    bool mayHoldChildWithOpcode(int opcode) const;

    ChildSet _children;
    /// What few nodes have (user data, the file that shows this node as an external
    /// reference, primary children apart from the children), made when first needed.
    struct Extras
    {
        /// From the record arena, as the user data it points to (see `UserData`).
        static void* operator new(size_t size);
        static void operator delete(void* memory);

        UserData* userData = nullptr;
        osg::ref_ptr<FltFile> externalOwner;
        /// Kept once a child that is not a primary node arrives, until the children
        /// are all removed. Apart, so that the extras of the many nodes that only
        /// carry user data (every selected face) stay small.
        std::unique_ptr<ChildSet> primaries;
    };
    /// The node's extras, or its user data alone: a node whose only extra is its user
    /// data (every selected face, every node the display shows) points at the user data
    /// itself, the low bit set, and has no block of extras (a million selected faces
    /// are then a million blocks and 24 MB fewer).
    class ExtrasSlot
    {
    public:
        ExtrasSlot() = default;
        ExtrasSlot(const ExtrasSlot&) = delete;
        ExtrasSlot& operator=(const ExtrasSlot&) = delete;
        ~ExtrasSlot();

        /// The block of extras, or null while there is none.
        Extras* block() const
        {
            return (_word & USER_DATA_ALONE) ? nullptr : reinterpret_cast<Extras*>(_word);
        }
        UserData* userData() const
        {
            if (_word & USER_DATA_ALONE) return reinterpret_cast<UserData*>(_word & ~USER_DATA_ALONE);
            return _word ? reinterpret_cast<Extras*>(_word)->userData : nullptr;
        }
        /// Replaces the user data (the previous one is not freed, as ever).
        void setUserData(UserData* userData);
        /// The block of extras, made when there is none (taking the user data over).
        Extras& makeBlock();
        /// Where the block or the user data lies, for a fetch ahead; null when neither.
        const void* address() const { return reinterpret_cast<const void*>(_word & ~USER_DATA_ALONE); }

    private:
        static constexpr uintptr_t USER_DATA_ALONE = 1;
        uintptr_t _word = 0;
    };
    Extras& extras() { return _extras.makeBlock(); }
    ExtrasSlot _extras;
    /// The stamp (high half) and index (low half) of the cached world matrix, in one
    /// word so that threads computing the same node never see a torn pair.
    std::atomic<uint64_t> _matrixCache;
};

/// While a scope of it is open on a thread, the byte and vertex list counts that the
/// records going on that thread take off their files are summed in it instead of
/// changed in the files: records of one file may then go on several threads at once,
/// each with its own sums, and `apply` (on one thread, once they are done) takes them
/// off. While records go their files' counts only fall (the list count stopping at
/// zero), so the sums leave what going one by one in any order leaves, as long as
/// nothing else changes those counts meanwhile.
class ReleasedCounts
{
public:
    /// Makes `counts` the sums of this thread's going records until it ends.
    class Scope
    {
    public:
        explicit Scope(ReleasedCounts& counts);
        ~Scope();
        Scope(const Scope&) = delete;
        Scope& operator=(const Scope&) = delete;

    private:
        ReleasedCounts* _outer;
    };

    /// The sums of this thread's open scope; null when none is open.
    static ReleasedCounts* current();
    void removeBytes(FltFile* file, uint32_t bytes) { sumsOf(file).bytes += bytes; }
    void removeVertexList(FltFile* file) { ++sumsOf(file).vertexLists; }
    /// A reference to `store` that a going vertex list gave up: the store is one for
    /// a million lists, and their threads would otherwise take turns at its count.
    void dropStoreReference(VertexStore* store)
    {
        if (_store.first == store || !_store.first)
        {
            _store.first = store;
            ++_store.second;
            return;
        }
        for (auto& dropped : _otherStores)
            if (dropped.first == store)
            {
                ++dropped.second;
                return;
            }
        _otherStores.emplace_back(store, 1);
    }
    /// Takes the sums off their files, gives up the stores' references, and forgets them.
    void apply();

private:
    struct Sums
    {
        FltFile* file;
        uint32_t bytes;
        size_t vertexLists;
    };
    Sums& sumsOf(FltFile* file)
    {
        if (_sums.file == file || !_sums.file)
        {
            _sums.file = file;
            return _sums;
        }
        for (Sums& sums : _otherSums)
            if (sums.file == file) return sums;
        _otherSums.push_back({file, 0, 0});
        return _otherSums.back();
    }
    // The first file and store met held in place (mostly the only ones): the sums of
    // several threads' objects then lie where each was made, not in blocks that the
    // heap may have put side by side.
    Sums _sums{nullptr, 0, 0};
    std::vector<Sums> _otherSums;
    std::pair<VertexStore*, size_t> _store{nullptr, 0};
    std::vector<std::pair<VertexStore*, size_t>> _otherStores;
};

/// The path that an External Reference record references: the text at raw offset 4
/// up to its first NUL, at most 200 characters (as `ExternalRecord::getFilename` reads it).
std::string externalReferencePath(const Record& record);

} // namespace fltapi

/// The naming members of a node class whose name is its 8-byte ID at offset 4 (a
/// Long ID record holds a longer one) and whose default names its kind's row gives.
#define FLTAPI_ID_NAMING_MEMBERS                                                          \
    std::string getName() const override;                                                 \
    bool setName(const std::string& name, const bool& allowDuplicate) override;           \
    void setDefaultName() override;

/// The definitions of `FLTAPI_ID_NAMING_MEMBERS`: the name (long ID first), renaming
/// through the file's registry, and the default name of the kind.
#define FLTAPI_ID_NAMING(Name)                                                            \
    std::string Name::getName() const { return getNameField(4); }                         \
    bool Name::setName(const std::string& name, const bool& allowDuplicate)               \
    {                                                                                     \
        return setNameField(name, 4, allowDuplicate);                                     \
    }                                                                                     \
    void Name::setDefaultName() { setDefaultNameOfKind(); }

/// `FLTAPI_ID_NAMING` with the destructor that gives the name of an attached node
/// back to the registry.
#define FLTAPI_ID_NAMED_NODE(Name)                                                        \
    Name::~Name() { releaseName(true); }                                                  \
    FLTAPI_ID_NAMING(Name)

#endif
