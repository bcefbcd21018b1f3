/*
 * Prepares texts for one-line records: one function strips the separators, the other turns a typed
 * property value into a string.
 */
#include "store/RuleStrings.h"

#include "foundation/CString.h"

namespace varn {

std::string WithoutRecordBreaks(std::string_view text)
{
    std::string out;
    out.reserve(text.size());
    for (char c : text) {
        // Dropped without a blank in their place: "a\tb" becomes "ab".
        if (c != '\t' && c != '\r' && c != '\n')
            out.push_back(c);
    }
    return out;
}

bool TextOfStringValue(TypeCode type, const void* value, std::string& text)
{
    text.clear();
    if (value == nullptr)
        return false;
    switch (type) {
    case 'cstr':
    case 'text':
        text = static_cast<const char*>(value);
        return true;
    case 'pstr': {
        const auto* pstr = static_cast<const unsigned char*>(value);
        // The unsigned length byte allows up to 255 bytes.
        text.assign(reinterpret_cast<const char*>(pstr + 1), pstr[0]);
        return true;
    }
    case 'strC':
        text = static_cast<const CString*>(value)->c_str();
        return true;
    case 'strp': {
        // The value is the address of a text pointer; a null pointer there still succeeds, with an
        // empty text.
        const char* pointer = *static_cast<const char* const*>(value);
        if (pointer != nullptr)
            text = pointer;
        return true;
    }
    default:
        return false;
    }
}

}  // namespace varn
