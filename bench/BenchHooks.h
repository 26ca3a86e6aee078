// -*- c++ -*-
// A bench runs a layer without the application: it gives the upward hooks that the
// program must answer the tests' answers (no document, no viewport, no window).
#ifndef ZELK_BENCH_BENCHHOOKS
#define ZELK_BENCH_BENCHHOOKS 1

#include <support/TestHooks.h>

inline void installBenchDisplayHooks()
{
    static zelktest::TestDisplayHooks hooks;
    installDisplayHooks(&hooks);
}

inline void installBenchViewportHooks()
{
    installBenchDisplayHooks();
    static zelktest::TestViewportHooks hooks;
    installViewportHooks(&hooks);
}

inline void installBenchSelectionHooks()
{
    installBenchViewportHooks();
    static zelktest::TestSelectionHooks hooks;
    installSelectionHooks(&hooks);
}

#endif
