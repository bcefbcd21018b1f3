/*
 * Reads tab-separated records by cutting them up in place, and prints fields in the same form.
 * Every typed reader takes its field from Text, which moves fPos past the tab, so fields must be
 * read in the order they were written, with End after the last. Returned texts point into the
 * caller's line and live only as long as it does.
 */
#include "store/RecordFields.h"

#include <cstdarg>
#include <cstring>

namespace varn {

namespace {

std::int64_t ParseHex(const char* text, std::size_t maxDigits)
{
    if (text == nullptr || *text == 0)
        throw OSErr(kCorruptErr);
    std::uint64_t value = 0;
    std::size_t digits = 0;
    for (const char* p = text; *p != 0; ++p, ++digits) {
        const char c = *p;
        unsigned digit;
        if (c >= '0' && c <= '9')
            digit = unsigned(c - '0');
        else if (c >= 'A' && c <= 'F')
            digit = unsigned(c - 'A' + 10);
        else if (c >= 'a' && c <= 'f')
            digit = unsigned(c - 'a' + 10);
        else
            throw OSErr(kCorruptErr);
        // Leading zeros count as digits, so "000000001" is refused by hexstring although its value
        // would fit.
        if (digits == maxDigits)
            throw OSErr(kCorruptErr);
        value = (value << 4) | digit;
    }
    // Sixteen digits can set the sign bit: "FFFFFFFFFFFFFFFF" becomes -1.
    return std::int64_t(value);
}

}  // namespace

std::int64_t hexstring(const char* text)
{
    return ParseHex(text, 8);
}

std::int64_t hexstring_64(const char* text)
{
    return ParseHex(text, 16);
}

RecordParser::RecordParser(char* text, bool embedded) : fStart(text), fPos(text), fEmbedded(embedded) {}

char* RecordParser::Text()
{
    char* field = fPos;
    char* tab = std::strchr(fPos, '\t');
    // An empty field is valid and gives an empty text; only a missing tab is an error.
    if (tab == nullptr)
        throw OSErr(kCorruptErr);
    *tab = 0;
    fPos = tab + 1;
    return field;
}

std::int32_t RecordParser::Hex32()
{
    return std::int32_t(std::uint32_t(hexstring(Text())));
}

std::int16_t RecordParser::Hex16()
{
    const char* field = Text();
    // hexstring would let up to eight digits through, and the cast would silently drop the upper
    // ones.
    if (std::strlen(field) > 4)
        throw OSErr(kCorruptErr);
    return std::int16_t(std::uint16_t(hexstring(field)));
}

std::int64_t RecordParser::Hex64()
{
    return hexstring_64(Text());
}

std::uint8_t RecordParser::State()
{
    const char* field = Text();
    if ((field[0] != '0' && field[0] != '1') || field[1] != 0)
        throw OSErr(kCorruptErr);
    return std::uint8_t(field[0] - '0');
}

bool RecordParser::Flag()
{
    return State() == 1;
}

bool RecordParser::AtEnd() const
{
    return fEmbedded ? *fPos == '\t' : *fPos == 0;
}

void RecordParser::End()
{
    if (!AtEnd())
        throw OSErr(kCorruptErr);
    // Steps over the empty field's tab, so that Position gives the start of the next embedded
    // record.
    if (fEmbedded)
        ++fPos;
}

// "AB\t\t" embedded and the line "AB\t" with its break cut off both give 4 after End.
std::size_t RecordParser::Length() const
{
    // A line record's length counts its line break, which the reader has
    // already cut off.
    return std::size_t(fPos - fStart) + (fEmbedded ? 0 : 1);
}

void PrintRecord(std::FILE* stream, const char* format, ...)
{
    va_list args;
    va_start(args, format);
    const int result = std::vfprintf(stream, format, args);
    va_end(args);
    if (result < 0)
        throw OSErr(kWriteErr);
}

void PrintTextField(std::FILE* stream, const char* text)
{
    if (text != nullptr) {
        // Read as unsigned, because UTF-8 bytes from 128 up could be negative as plain char and
        // would then be blanked as controls. A null text prints as an empty field.
        for (const unsigned char* p = reinterpret_cast<const unsigned char*>(text); *p != 0; ++p) {
            if (std::putc(*p < 32 ? ' ' : *p, stream) == EOF)
                throw OSErr(kWriteErr);
        }
    }
    PrintChar(stream, '\t');
}

void PrintChar(std::FILE* stream, char c)
{
    if (std::putc(c, stream) == EOF)
        throw OSErr(kWriteErr);
}

}  // namespace varn
