// -*- c++ -*-
// A bench runs a layer without the application: it gives the upward hooks that the
// program must answer the tests' answers (no document, no viewport, no window).
#ifndef ZELK_BENCH_BENCHHOOKS
#define ZELK_BENCH_BENCHHOOKS 1

#include "QuadDatabase.h"

#include <support/TestHooks.h>

/// The framework's test answers; the messages stay quiet.
inline void installBenchFrameworkHooks()
{
    zelktest::installTestFrameworkHooks();
    bench::installQuietHooks();
}

inline void installBenchDisplayHooks()
{
    installBenchFrameworkHooks();
    static zelktest::TestDisplayHooks hooks;
    installDisplayHooks(&hooks);
}

inline void installBenchViewportHooks()
{
    installBenchDisplayHooks();
    static zelktest::TestViewportHooks hooks;
    installViewportHooks(&hooks);
    static zelktest::TestViewportSelectionHooks selectionHooks;
    installViewportSelectionHooks(&selectionHooks);
}

inline void installBenchSelectionHooks()
{
    installBenchViewportHooks();
    static zelktest::TestSelectionHooks hooks;
    installSelectionHooks(&hooks);
}

#endif
