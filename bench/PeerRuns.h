// -*- c++ -*-
// What the benchmarks that run our script functions against Blender share: a script
// run in the editor's way, timed, and Blender's own timings of the same operations.
#ifndef ZELK_BENCH_PEERRUNS
#define ZELK_BENCH_PEERRUNS 1

#include <map>
#include <string>
#include <vector>

namespace bench {

/// Runs `text` as a script of its own in the editor's way (its commands recorded in
/// the document's history), written to `file` first; the wall time of the run alone,
/// negative when it failed. With `batch` the run is a command-line script's instead (its
/// changes not recorded), nested in a run of the editor's so that the documents stay
/// open after it.
double runScript(const std::string& file, const std::string& text, std::string& error, bool batch = false);

/// Blender's timings by operation name, every round, as `blender -b -P script -- count
/// rounds` prints them ("blender NAME SECONDS"); empty when Blender is not there
/// (`absent` set, also when ZELKON_BENCH_NO_BLENDER is set) or its run failed. A
/// non-empty `mode` goes to the script as a third argument, a non-empty `more` after it.
std::map<std::string, std::vector<double>> runBlender(const char* script, long count, int rounds, bool& absent,
                                                      const std::string& mode = std::string(),
                                                      const std::string& more = std::string());

/// Switches `perf record --control=fifo:CTL,ACK -D -1` on (or off) when `what` is the
/// part of the run that ZELKON_BENCH_PERF_WHAT names, through the fifos named by
/// ZELKON_BENCH_PERF_CTL and ZELKON_BENCH_PERF_ACK; does nothing when one is not set.
void perfControl(const char* what, bool on);

} // namespace bench

#endif
