// Texts of rule records.  A record is one line of tab-separated fields, so
// a text that reaches it must hold no tab and no line break.
#pragma once

#include "store/CVarnObject.h"

#include <string>
#include <string_view>

namespace varn {

// The text with every tab, carriage return and line feed removed.
std::string WithoutRecordBreaks(std::string_view text);

// The text a string property value gives in the representation type names
// ('cstr', 'text', 'pstr', 'strC', 'strp'); false for any other code.
bool TextOfStringValue(TypeCode type, const void* value, std::string& text);

}  // namespace varn
