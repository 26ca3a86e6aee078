// -*- c++ -*-
#ifndef ZELK_BASE_UNANSWEREDHOOK
#define ZELK_BASE_UNANSWEREDHOOK 1

namespace zelk {

/// What a hook method that the program must answer does when nobody answered it:
/// names the method on the standard error stream and aborts, so that a missing
/// answer shows in the first run that reaches it instead of as a feature that
/// silently does nothing.
[[noreturn]] void unansweredHook(const char* method);

} // namespace zelk

#endif
