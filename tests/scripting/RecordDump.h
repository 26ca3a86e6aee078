// -*- c++ -*-
// A copy of every record's bytes of a document, to tell which records and bytes a
// command changed; and a Lua helper that prints a function's values on one line.
#ifndef ZELK_TESTS_SCRIPTING_RECORDDUMP
#define ZELK_TESTS_SCRIPTING_RECORDDUMP 1

#include <app/Model.h>

#include <fltapi/ExternalReferences.h>
#include <fltapi/FltFile.h>
#include <fltapi/PrimaryRecords.h>
#include <fltapi/RecordVisitor.h>

#include <gtest/gtest.h>

#include <map>
#include <string>
#include <utility>
#include <vector>

namespace scripttest {

/// Every record of the document's own tree (ancillary ones too, not those of loaded
/// external files) with a copy of its bytes, in tree order.
using Dump = std::vector<std::pair<fltapi::Record*, std::vector<unsigned char>>>;

class RecordDumpVisitor : public fltapi::RecordVisitor
{
public:
    RecordDumpVisitor() : RecordVisitor(TRAVERSE_ALL) {}
    void apply(fltapi::Record& record) override { keep(record); }
    void apply(fltapi::PrimNodeRecord& node) override
    {
        keep(node);
        traverse(node);
    }
    void apply(fltapi::ExternalRecord& external) override { keep(external); }
    using fltapi::RecordVisitor::apply;

    Dump records;

private:
    void keep(fltapi::Record& record)
    {
        const unsigned char* data = record.getData();
        records.emplace_back(&record, std::vector<unsigned char>(data, data + record.getDataLength()));
    }
};

inline Dump dump(Model* model)
{
    RecordDumpVisitor visitor;
    model->getFltFile()->getHeader()->accept(visitor);
    return visitor.records;
}

/// Per record whose bytes differ between two dumps of the same records: the offsets
/// that differ (~0 when its length changed). A record that came or went fails the
/// test and gives an empty map.
inline std::map<fltapi::Record*, std::vector<size_t>> changedBytes(const Dump& before, const Dump& after)
{
    std::map<fltapi::Record*, std::vector<size_t>> changed;
    EXPECT_EQ(before.size(), after.size());
    if (before.size() != after.size()) return changed;
    for (size_t i = 0; i < before.size(); ++i)
    {
        EXPECT_EQ(before[i].first, after[i].first);
        const auto& a = before[i].second;
        const auto& b = after[i].second;
        for (size_t k = 0; k < a.size() && k < b.size(); ++k)
            if (a[k] != b[k]) changed[before[i].first].push_back(k);
        if (a.size() != b.size()) changed[before[i].first].push_back(~size_t(0));
    }
    return changed;
}

/// A Lua function that prints its values joined by '|' (nil as "nil").
const std::string SHOW = "local function show(...) local out = {} for i = 1, select('#', ...) do "
                         "out[#out + 1] = tostring((select(i, ...))) end print(table.concat(out, '|')) end\n";

} // namespace scripttest

#endif
