// -*- c++ -*-
#ifndef ZELK_DISPLAY_UNASSOCIATEVISITORS
#define ZELK_DISPLAY_UNASSOCIATEVISITORS 1

#include <fltapi/RecordVisitor.h>

class Sync;

/// Drops the display of everything below an external reference while the reference
/// keeps its own node: the reference then shows nothing until its file is read
/// again. Applied to any other record it drops that record's display like
/// `Sync::remove`.
class UnassociateChildVisitor : public fltapi::RecordVisitor
{
public:
    explicit UnassociateChildVisitor(Sync* sync);
    void apply(fltapi::Record& record) override;
    void apply(fltapi::ExternalRecord& record) override;
    using fltapi::RecordVisitor::apply;

    Sync* sync;
};

/// Drops the display of every external reference in a record tree, nested ones
/// included, before the external files are read again.
class UnassociateExternalsVisitor : public fltapi::RecordVisitor
{
public:
    explicit UnassociateExternalsVisitor(Sync* sync);
    void apply(fltapi::ExternalRecord& record) override;
    using fltapi::RecordVisitor::apply;

    Sync* sync;
};

#endif
