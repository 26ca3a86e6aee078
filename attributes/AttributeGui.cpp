#include <attributes/AttributeGui.h>

AttributeGui::~AttributeGui() = default;
