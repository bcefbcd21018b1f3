// Turns the replies of one group's header fetch into headers of the
// subscription: the overview lines and/or one XHDR reply per field the
// overview lacks, each in article-number order, are walked in step by
// article number (ProcessNextLine); one header is built per article
// (ProcessLine) with its part counter, its subject and author decoded, the
// rules applied, and it is added to the set's header list, or an existing
// multi-part header gets the new part.
//
// An article missing from one reply (other than References) is skipped; an
// article missing from the References reply gets no references, and the
// References line read ahead waits for its own article.  Lines that cannot
// be read (no number, a negative one, numbers out of order, fewer fields
// than the format) are skipped, long values cut; the walk reads each reply
// once and never past a line.
//
// The header list must be open and between BeginAddingHeaders and
// EndAddingHeaders while the walk runs; the caller does that.
#pragma once

#include "foundation/ProgramDate.h"
#include "network/TNNTPConnection.h"
#include "subjects/EncodedWords.h"

#include <cstdint>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

namespace varn {

class CArticleHeader;
class CArticleHeaderList;
class CFilterObjectList;
class CNewsSet;
class CNewsgroupObject;
class ReplyLineReader;
struct PartInfo;

// The task slots of a group's fetch, by field.
enum HeaderSlot : int {
    kSlotOverview = 0, kSlotLines, kSlotBytes, kSlotFrom, kSlotDate, kSlotSubject, kSlotMessageID,
    kSlotReferences, kSlotXref, kSlotCount,
};
// The XHDR field of each slot (empty for the overview).
const char* HeaderSlotField(int slot);

class HeaderAssembly {
public:
    // An overview line is kept whole up to this length, so that a long
    // subject is cut rather than the fields after it lost.
    static constexpr std::size_t kOverviewLineMax = 256 * 1024;
    static constexpr std::size_t kFieldLineMax = 1024;
    static constexpr std::size_t kSubjectMax = 1023;
    static constexpr std::size_t kTextMax = 2047;

    struct Target {
        CArticleHeaderList* list = nullptr;
        CNewsSet* set = nullptr;
        CNewsgroupObject* group = nullptr;
        // The group's rules, or none.
        CFilterObjectList* rules = nullptr;
        // Articles dated before it are not added; 0 none.
        ProgramDate expiry = 0;
        bool xrefWanted = true;
        // The overview format of the connection.
        std::vector<TNNTPConnection::OverviewHeader> format;
    };

    explicit HeaderAssembly(Target target);

    // The reply of a slot (null: the slot is not occupied).
    void SetSource(int slot, ReplyLineReader* reader) { fSources[slot] = reader; }
    // Called when a progress message is due, with the step; it may throw
    // (-128 when the tracker went away or the work was cancelled).
    void SetProgress(std::int32_t step, std::function<void(std::int32_t)> progress)
    {
        fStep = step;
        fProgress = std::move(progress);
    }

    // Reads the next aligned lines and builds one header; true when a reply
    // ran out.
    bool ProcessNextLine();
    // Walks every reply to its end.
    void ProcessAll();
    // Builds (or extends) the header of article n from the current lines.
    void ProcessLine(std::int64_t n);

    std::int64_t HeadersAdded() const { return fAdded; }
    std::int64_t ArticlesSkipped() const { return fSkipped; }
    std::int64_t MalformedMessageIDs() const { return fBadMessageIDs; }
    // The highest article number read so far (0: none).
    std::int64_t LastNumber() const { return fLastNumber; }

private:
    struct Values;
    bool ReadSlot(int slot, bool join, bool& ranOut);
    // Reads the slot's next line and raises maximum by it; false when the
    // reply ran out.
    bool Advance(int slot, std::int64_t& maximum);
    void ParseOverview(std::string_view line, Values& values) const;
    // The value of an XHDR line: the text after its first blank.
    static bool XhdrValue(std::string_view line, std::string_view& value);
    bool HandleCrosspost(const std::string& messageID, std::int64_t n);
    // What HandlePart learnt of the subject's part indicator, for the new
    // header: unknown (the subject was cut for the search), none, or found
    // (in info); kFoundUnheld: found, and no header of the list holds its
    // stripped subject, so the new header keeps a copy of its own.
    enum class SubjectPart { kUnknown, kNone, kFound, kFoundUnheld };
    // The group's rules on a header (a new one, or one that gained a
    // part): false when a rule drops it.
    bool ApplyFilters(CArticleHeader* header, bool newHeader);
    bool HandlePart(const Values& values, const std::string& subject, const std::string& messageID, std::int64_t n,
                    std::int32_t lines, std::int32_t size, bool& multiPart, std::int16_t& part, std::int16_t& total,
                    PartInfo& info, SubjectPart& analysis);
    void ProgressTick();

    Target fTarget;
    ReplyLineReader* fSources[kSlotCount] = {};
    std::string_view fLines[kSlotCount];
    std::int64_t fNumbers[kSlotCount] = {};
    bool fReferencesAhead = false;
    std::int64_t fLastNumber = 0;
    bool fReferencesDone = false;
    std::int32_t fStep = 1;
    std::int32_t fCounter = 0;
    std::function<void(std::int32_t)> fProgress;
    std::int64_t fAdded = 0;
    std::int64_t fSkipped = 0;
    std::int64_t fBadMessageIDs = 0;
    std::int32_t fGroupID = 0;
    std::int32_t fSetID = 0;
    std::int16_t fGroupSortID = 0;
    // The overview format mapped to slots (-1: passed over).
    std::vector<int> fFormatSlots;
    std::vector<bool> fFormatFull;
    std::string fSubject;
    std::string fAuthor;
    std::string fMessageID;
    std::string fReferences;
    std::string fXref;
    // The last date text read and its date: the articles of a post arrive
    // together and mostly share their Date line.
    std::string fLastDateText;
    ProgramDate fLastDate = 0;
};

}  // namespace varn
