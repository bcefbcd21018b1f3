// Text filters: a filter rewrites a block of text into another buffer; a
// chain runs its filters over one text in place.  The word-wrap filter joins
// the hard-wrapped lines of a paragraph into one line so that the message
// view can re-flow them, keeping quotations, lists, signatures and paragraph
// breaks as they are.
#pragma once

#include "foundation/VarnTypes.h"

#include <array>
#include <cstddef>
#include <cstdint>

namespace varn {

// Thrown by a chain whose filter produced no text.
inline constexpr OSErr kNoTextErr = 'NoTt';

using FilterType = std::int32_t;
inline constexpr FilterType kFilterTypeCount = 5;

class CTextFilter {
public:
    explicit CTextFilter(FilterType type) : fType(type) {}
    virtual ~CTextFilter();
    CTextFilter(const CTextFilter&) = delete;
    CTextFilter& operator=(const CTextFilter&) = delete;

    FilterType GetType() const { return fType; }
    void SetNextFilter(CTextFilter* next) { fNext = next; }
    CTextFilter* GetNextFilter() const { return fNext; }

    // Rewrites sourceLength bytes of source into destination, at most
    // destinationSize bytes; on return destinationSize holds the bytes
    // written.
    virtual void ProcessText(const char* source, std::size_t sourceLength, char* destination,
                             std::size_t& destinationSize) = 0;
    // Hard-wraps the text (no caller needs it; the filters copy the text).
    virtual void ForceWrapText(const char* source, std::size_t sourceLength, char* destination,
                               std::size_t& destinationSize) = 0;

private:
    FilterType fType;
    CTextFilter* fNext = nullptr;
};

class CWordWrapFilter : public CTextFilter {
public:
    CWordWrapFilter() : CTextFilter(0) {}

    void ProcessText(const char* source, std::size_t sourceLength, char* destination,
                     std::size_t& destinationSize) override;
    void ForceWrapText(const char* source, std::size_t sourceLength, char* destination,
                       std::size_t& destinationSize) override;

    // Set once a signature separator ("-- ") line was met; from then on no
    // line is joined, also in later calls.
    bool fSignatureReached = false;
    // Line ends are written as CR LF instead of LF.
    bool fCRLFOutput = false;
    // A header block at the start is copied unchanged.
    bool fSkipHeader = false;
    // Soft line breaks ('=' at a line end) are removed.
    bool fQuotedPrintable = false;
};

// Owns its filters: five lists, one per filter type.
class CTextFilterChain {
public:
    CTextFilterChain() = default;
    ~CTextFilterChain();
    CTextFilterChain(const CTextFilterChain&) = delete;
    CTextFilterChain& operator=(const CTextFilterChain&) = delete;

    // Takes the filter and puts it at the front of its type's list.
    void AddFilter(CTextFilter* filter);
    // Runs every filter over text (length bytes, in a buffer of bufferSize
    // bytes), type 4 first down to type 0; the result stays in text and
    // length is updated.  A filter that produces nothing sets length to 0
    // and throws kNoTextErr.
    void ProcessText(char* text, std::size_t& length, std::size_t bufferSize);
    void ForceWrapText(char* text, std::size_t& length, std::size_t bufferSize);

private:
    void Run(char* text, std::size_t& length, std::size_t bufferSize, bool force);

    std::array<CTextFilter*, kFilterTypeCount> fHeads{};
};

}  // namespace varn
