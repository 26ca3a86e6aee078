#include <tools/ToolHost.h>

#include <framework/base/UnansweredHook.h>

namespace {
zelk::ToolHost defaultToolHost;
zelk::ToolHost* installedToolHost = &defaultToolHost;
} // namespace

namespace zelk {

ToolHost::~ToolHost() = default;

Fl_Group* ToolHost::getToolPanel() { unansweredHook("ToolHost::getToolPanel"); }
void ToolHost::endTool() { unansweredHook("ToolHost::endTool"); }
void ToolHost::toolsChanged() { unansweredHook("ToolHost::toolsChanged"); }
void ToolHost::setEdgePicking(bool) { unansweredHook("ToolHost::setEdgePicking"); }

ToolHost& toolHost() { return *installedToolHost; }

void installToolHost(ToolHost* host) { installedToolHost = host ? host : &defaultToolHost; }

} // namespace zelk
