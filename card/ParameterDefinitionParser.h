#pragma once

#include "card/CardParameter.h"

#include <vector>

// Replies of the maker's commands 9 and 10; a faulty one raises Modbus::Error (kind 0).
namespace ParameterDefinitionParser {

// A non-empty command 9 reply, consumed exactly: name, units, address and flags.
CardParameter ParseDefinition(const std::vector<unsigned char>& reply);
// A non-empty command 10 reply: one or more labels back to back, appended to labels.
void AppendEnumLabels(const std::vector<unsigned char>& reply, std::vector<EnumLabel>& labels);

} // namespace ParameterDefinitionParser
