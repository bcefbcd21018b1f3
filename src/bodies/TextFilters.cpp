/*
 * Joins hard-wrapped lines into paragraphs and passes a text through a sequence of rewriting
 * steps. The chain's two public calls both end in Run, which hands each filter what the previous
 * one wrote, swapping the caller's buffer with a scratch buffer of the same size. The size a
 * filter reports back becomes the next filter's input length. The word-wrap filter makes one
 * forward pass and decides at each line end whether to write a blank or keep the break.
 */
#include "bodies/TextFilters.h"

#include "foundation/TextUtilities.h"
#include "subjects/UInternet.h"

#include <algorithm>
#include <cctype>
#include <cstring>
#include <vector>

namespace varn {

CTextFilter::~CTextFilter() = default;

namespace {

bool IsLineEnd(char c)
{
    return c == '\n' || c == '\r';
}

// Whether a signature separator ("-- ") starts at position.
bool StartsSignature(const char* text, std::size_t position, std::size_t length)
{
    // position must not exceed length: the difference is unsigned and would wrap to a huge value,
    // letting the reads run past the end.
    return length - position >= 3 && text[position] == '-' && text[position + 1] == '-' &&
           text[position + 2] == ' ';
}

bool StartsQuote(const char* text, std::size_t position, std::size_t length)
{
    return length - position >= 2 && text[position] == '>' && text[position + 1] == ' ';
}

}  // namespace

void CWordWrapFilter::ProcessText(const char* source, std::size_t length, char* destination,
                                  std::size_t& destinationSize)
{
    const std::size_t capacity = destinationSize;
    std::size_t in = 0;
    std::size_t out = 0;
    char previous = 0;
    auto put = [&](char c) {
        if (out < capacity) {
            destination[out++] = c;
            previous = c;
        }
    };
    auto putLineEnd = [&]() {
        if (fCRLFOutput)
            put('\r');
        put('\n');
    };

    if (fSkipHeader && length > 0) {
        const char* body = UInternet::FindBodyStarts(source, long(length));
        const std::size_t header = body != nullptr ? std::size_t(body - source) : 0;
        // A missing body start counts as no header; the smallest of the three keeps the copy
        // inside both buffers.
        const std::size_t copied = std::min({header, length, capacity});
        std::memcpy(destination, source, copied);
        out = copied;
        in = copied;
        if (copied > 0)
            previous = destination[copied - 1];
    }

    // Line ends before the first other character are written one for one and not considered for
    // joining.
    bool atStart = true;
    bool letters = false;
    bool quote = StartsQuote(source, in, length);
    while (in < length && out < capacity) {
        const char c = source[in];
        // Dropping '=' with its line end closes up a split word: "exam=", LF, "ple" gives
        // "example". Quoted lines keep theirs.
        if (fQuotedPrintable && !quote && c == '=') {
            if (length - in >= 3 && source[in + 1] == '\r' && source[in + 2] == '\n') {
                in += 3;
                continue;
            }
            if (length - in >= 2 && source[in + 1] == '\n') {
                in += 2;
                continue;
            }
        }
        // Skipping the CR of a CR LF pair lets the LF alone stand for the line end, so the pair is
        // not counted twice.
        if (c == '\r' && in + 1 < length && source[in + 1] == '\n') {
            ++in;
            continue;
        }
        if (atStart) {
            if (IsLineEnd(c)) {
                putLineEnd();
                ++in;
                continue;
            }
            atStart = false;
        }
        if (!IsLineEnd(c)) {
            put(c);
            if (std::isalnum(static_cast<unsigned char>(c)))
                letters = true;
            ++in;
            continue;
        }
        // A line end.
        if (in + 1 == length) {
            // Nothing follows this line end, so the tests below, which read source[in], must not
            // run.
            putLineEnd();
            ++in;
            break;
        }
        ++in;
        if (StartsSignature(source, in, length)) {
            fSignatureReached = true;
            quote = false;
        }
        // letters belongs to the line just ended: a row of dashes has no letter or digit, so its
        // break stays.
        if (letters && !fSignatureReached && !quote &&
            !IsBreakingChar(static_cast<unsigned char>(source[in]))) {
            if (previous != ' ' && previous != '\t')
                put(' ');
            letters = false;
            continue;
        }
        // The break stays: the line end, then every blank line and the
        // indentation that follow.
        putLineEnd();
        bool backToMainLoop = false;
        while (in < length && out < capacity) {
            const char w = source[in];
            if (w == '\r' && in + 1 < length && source[in + 1] == '\n') {
                ++in;
                continue;
            }
            if (IsLineEnd(w)) {
                // A signature separator on the next line is handled by the
                // main loop at this line end, so that it sets the flag.
                if (in + 1 < length && StartsSignature(source, in + 1, length)) {
                    // in stays on this line end, still unwritten, so that the main loop finds the
                    // separator behind it and writes the break once.
                    backToMainLoop = true;
                    break;
                }
                putLineEnd();
                ++in;
                continue;
            }
            if (w == '\f') {
                putLineEnd();
                ++in;
                continue;
            }
            if (w != ' ' && w != '\t')
                break;
            put(w);
            ++in;
        }
        letters = false;
        // Indentation has been passed by now, so an indented "> " also marks a quotation.
        if (!backToMainLoop)
            quote = StartsQuote(source, in, length);
    }
    destinationSize = out;
}

void CWordWrapFilter::ForceWrapText(const char* source, std::size_t length, char* destination,
                                    std::size_t& destinationSize)
{
    const std::size_t copied = std::min(length, destinationSize);
    std::memcpy(destination, source, copied);
    destinationSize = copied;
}

CTextFilterChain::~CTextFilterChain()
{
    for (CTextFilter* head : fHeads) {
        while (head != nullptr) {
            CTextFilter* next = head->GetNextFilter();
            delete head;
            head = next;
        }
    }
}

void CTextFilterChain::AddFilter(CTextFilter* filter)
{
    if (filter == nullptr)
        return;
    const FilterType type = filter->GetType();
    if (type < 0 || type >= kFilterTypeCount) {
        // Ownership passed with the call, so a filter of a bad type is deleted before the throw;
        // the caller must not delete it again.
        delete filter;
        throw OSErr(kParamErr);
    }
    // The newest filter goes first, so filters of one type run in reverse order of adding.
    filter->SetNextFilter(fHeads[std::size_t(type)]);
    fHeads[std::size_t(type)] = filter;
}

void CTextFilterChain::ProcessText(char* text, std::size_t& length, std::size_t bufferSize)
{
    Run(text, length, bufferSize, false);
}

void CTextFilterChain::ForceWrapText(char* text, std::size_t& length, std::size_t bufferSize)
{
    Run(text, length, bufferSize, true);
}

void CTextFilterChain::Run(char* text, std::size_t& length, std::size_t bufferSize, bool force)
{
    std::vector<char> scratch(bufferSize);
    char* current = text;
    char* other = scratch.data();
    for (FilterType type = kFilterTypeCount - 1; type >= 0; --type) {
        for (CTextFilter* filter = fHeads[std::size_t(type)]; filter != nullptr; filter = filter->GetNextFilter()) {
            std::size_t written = bufferSize;
            if (force)
                filter->ForceWrapText(current, length, other, written);
            else
                filter->ProcessText(current, length, other, written);
            // Empty input to the word-wrap filter ends here too. The text buffer may then hold an
            // intermediate result; only length says that it is empty.
            if (written == 0) {
                length = 0;
                throw OSErr(kNoTextErr);
            }
            length = written;
            std::swap(current, other);
        }
    }
    // After an odd number of filter runs the result lies in the scratch buffer and must be copied
    // back.
    if (current != text)
        std::memcpy(text, current, length);
}

}  // namespace varn
