/*
 * Turns quoted-printable text into bytes with a small state machine. Decode walks the input one
 * byte at a time and Put appends each result to the caller's buffer. State, pending blanks and
 * length live in the object, so an escape or line end may be split between calls. A final call
 * without text closes the input.
 */
#include "subjects/QPDecoder.h"

#include "foundation/TextUtilities.h"

namespace varn {

QPDecoder::QPDecoder(void* buffer, std::size_t capacity, bool underscores)
    : fBuffer(static_cast<unsigned char*>(buffer)), fCapacity(buffer ? capacity : 0),
      fUnderscores(underscores)
{
}

bool QPDecoder::Put(unsigned char c)
{
    if (fDecoded >= fCapacity)
        return false;
    fBuffer[fDecoded++] = c;
    return true;
}

DecodeLineResult QPDecoder::Decode(const char* text, std::size_t length)
{
    if (!text || length == 0) {
        // States 1 and 2 mean an unfinished escape; state 3 is a completed soft break, so it
        // counts no error.
        if (fState == 1 || fState == 2)
            ++fErrors;
        fState = 0;
        return text ? kDecodeGoOn : kDecodeError;
    }
    for (std::size_t i = 0; i < length; ++i) {
        const auto c = static_cast<unsigned char>(text[i]);
        if (fState == 3) {
            // The LF of a soft CR LF break goes with it.
            fState = 0;
            // Any other byte falls through and is decoded as plain text.
            if (c == '\n')
                continue;
        }
        switch (fState) {
        case 0:
            if (c == ' ' || c == '\t' || (c == '_' && fUnderscores)) {
                // Written now, taken back when the line ends right after.
                if (!Put(c == '_' ? ' ' : c))
                    return kDecodeError;
                ++fPendingBlanks;
            } else if (c == '=') {
                // Blanks before '=' are not at a line end, so they become permanent.
                fPendingBlanks = 0;
                fState = 1;
            } else if (c == '\r' || c == '\n') {
                // "a", two blanks, CR: the length drops from 3 to 1, then CR is stored.
                fDecoded -= fPendingBlanks;
                fPendingBlanks = 0;
                if (!Put(c))
                    return kDecodeError;
            } else {
                fPendingBlanks = 0;
                if (!Put(c))
                    return kDecodeError;
            }
            break;
        case 1:
            if (c == '\r') {
                fState = 3;  // soft line break
            } else if (c == '\n') {
                fState = 0;
            } else if (c == ' ' || c == '\t') {
                // blanks between '=' and the line end of a soft break
            } else {
                fPrevious = c;
                fState = 2;
            }
            break;
        default: {
            fState = 0;
            const int high = HexDigitValue(static_cast<char>(fPrevious));
            const int low = HexDigitValue(static_cast<char>(c));
            if (high < 0 || low < 0) {
                // The '=' and both bytes are dropped, as one error.
                ++fErrors;
                break;
            }
            const auto byte = static_cast<unsigned char>(high * 16 + low);
            if (byte == 0 && fUnderscores)
                break;  // encoded words end up in C strings
            if (!Put(byte))
                return kDecodeError;
            break;
        }
        }
    }
    return kDecodeGoOn;
}

}  // namespace varn
