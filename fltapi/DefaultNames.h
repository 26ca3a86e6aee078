// -*- c++ -*-
#ifndef FLTAPI_DEFAULTNAMES
#define FLTAPI_DEFAULTNAMES 1

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace fltapi {

class FltFile;
class PrimNodeRecord;

/// The default names of many new nodes of one kind, for tools that make them by the
/// hundred thousand: the names that `setDefaultName` on each node in turn would give
/// (the next free numbers of the kind's counter), found by lookups on several threads,
/// and registered in the file in one pass that may run beside the making of the nodes.
///
/// While a batch is in use, nothing else may name records of the file or register
/// names in it.
class DefaultNameBatch
{
public:
    /// Finds the names of `count` nodes of the kind of `opcode` in `file`. Kinds whose
    /// names continue the header's number, or that have no default names, give no
    /// batch (`isValid` false): their nodes are named one by one.
    DefaultNameBatch(FltFile* file, int opcode, size_t count);

    bool isValid() const { return _valid; }
    /// How many names were found: fewer than asked for only when the numbers ran out
    /// (the nodes after them stay unnamed, as `setDefaultName` leaves them).
    size_t size() const { return _numbers.size(); }
    /// Name `index`, in the order of the nodes.
    std::string getName(size_t index) const;
    /// The length of name `index`; 0 past the names found.
    size_t getNameLength(size_t index) const;

    /// Registers the names in the file in their order, moving its counter and header
    /// on as naming each node would. Touches nothing but the file's names and those
    /// numbers, so it may run on a thread of its own while the nodes are made.
    void registerAll();

    /// Writes name `index` into `node`, a new node of the batch's kind whose name is its
    /// ID field at offset 4 (a long ID record holding a longer one) and that has no name
    /// yet, without looking it up again.
    void giveName(PrimNodeRecord& node, size_t index) const;

private:
    void nameOf(int64_t number, std::string& name) const;

    FltFile* _file = nullptr;
    int _opcode = 0;
    bool _valid = false;
    const char* _prefix = "";
    const char* _suffix = "";
    /// The names' numbers: a name is the kind's prefix, the number and its suffix.
    std::vector<int32_t> _numbers;
};

} // namespace fltapi

#endif
