// The tools layer's own needs of the application are the framework's (its tool panel
// host, answered in TestFrameworkHooks.cpp); this unit keeps the layer in the chain.
#include <support/TestHooks.h>
