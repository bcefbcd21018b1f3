#include "network/HeaderAssembly.h"

#include "foundation/Base64.h"
#include "foundation/StringExtensions.h"
#include "foundation/TextUtilities.h"
#include "headers/CArticleHeader.h"
#include "headers/CArticleHeaderList.h"
#include "network/ReplyLineReader.h"
#include "rules/CFilterObject.h"
#include "sets/CNewsSet.h"
#include "sets/CNewsgroupObject.h"
#include "subjects/EncodedWords.h"
#include "subjects/MimeTypes.h"
#include "subjects/PartInfo.h"
#include "subjects/UMessageUtils.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <strings.h>

namespace varn {

namespace {

constexpr const char* kSlotFields[kSlotCount] = {
    "", "Lines", "Bytes", "From", "Date", "Subject", "Message-ID", "References", "Xref",
};

std::string_view SkipBlanks(std::string_view text)
{
    while (!text.empty() && (text.front() == ' ' || text.front() == '\t'))
        text.remove_prefix(1);
    return text;
}

// atol of a value: leading blanks, an optional sign, digits; saturating.
std::int64_t NumberOf(std::string_view text)
{
    text = SkipBlanks(text);
    bool negative = false;
    if (!text.empty() && (text.front() == '-' || text.front() == '+')) {
        negative = text.front() == '-';
        text.remove_prefix(1);
    }
    std::int64_t value = 0;
    for (char c : text) {
        if (c < '0' || c > '9')
            break;
        if (value > (INT64_MAX - 9) / 10)
            break;
        value = value * 10 + (c - '0');
    }
    return negative ? -value : value;
}

// Where the field that starts at from ends: at the next TAB, CR or LF, or
// npos.  A line without CR and LF (the usual one) is searched for TABs
// alone with memchr; otherwise a plain scan (find_first_of searches the set
// once per byte).
std::size_t FieldEnd(std::string_view line, std::size_t from, bool tabsOnly)
{
    if (from >= line.size())
        return std::string_view::npos;
    if (tabsOnly) {
        const void* tab = std::memchr(line.data() + from, '\t', line.size() - from);
        return tab ? std::size_t(static_cast<const char*>(tab) - line.data()) : std::string_view::npos;
    }
    for (std::size_t i = from; i < line.size(); ++i) {
        const char c = line[i];
        if (c == '\t' || c == '\r' || c == '\n')
            return i;
    }
    return std::string_view::npos;
}

// The first blank, TAB, '<' or '>' at or after from (npos: none); a plain
// scan, as find_first_of searches the set once per byte.
std::size_t FirstBlankOrBracket(std::string_view text, std::size_t from)
{
    for (std::size_t i = from; i < text.size(); ++i) {
        const char c = text[i];
        if (c == ' ' || c == '\t' || c == '<' || c == '>')
            return i;
    }
    return std::string_view::npos;
}

// Whether the line holds no CR or LF, so that only TABs end its fields.
bool TabsOnly(std::string_view line)
{
    return std::memchr(line.data(), '\r', line.size()) == nullptr &&
           std::memchr(line.data(), '\n', line.size()) == nullptr;
}

std::int32_t Clamp32(std::int64_t value)
{
    return std::int32_t(std::clamp<std::int64_t>(value, 0, INT32_MAX));
}

}  // namespace

const char* HeaderSlotField(int slot)
{
    return slot >= 0 && slot < kSlotCount ? kSlotFields[slot] : "";
}

struct HeaderAssembly::Values {
    std::string_view subject, from, date, messageID, references, xref, lines, bytes;
    bool hasSubject = false, hasFrom = false, hasDate = false, hasMessageID = false, hasReferences = false,
         hasXref = false, hasLines = false, hasBytes = false;
};

HeaderAssembly::HeaderAssembly(Target target) : fTarget(std::move(target))
{
    if (fTarget.group) {
        fGroupID = fTarget.group->GetID();
        fGroupSortID = fTarget.group->GetSortID();
    }
    if (fTarget.set)
        fSetID = fTarget.set->GetID();
    for (const auto& entry : fTarget.format) {
        int slot = -1;
        for (int s = kSlotLines; s < kSlotCount; ++s)
            if (strcasecmp(entry.name, kSlotFields[s]) == 0)
                slot = s;
        fFormatSlots.push_back(slot);
        fFormatFull.push_back(entry.full);
    }
}

bool HeaderAssembly::ReadSlot(int slot, bool join, bool& ranOut)
{
    std::string_view line;
    if (!fSources[slot]->Next(line, join)) {
        ranOut = true;
        return false;
    }
    fLines[slot] = line;
    std::int64_t number = 0;
    fNumbers[slot] = ParseArticleNumber(line, number) ? number : 0;
    return true;
}

bool HeaderAssembly::Advance(int slot, std::int64_t& maximum)
{
    const bool join = slot == kSlotSubject || slot == kSlotReferences || slot == kSlotXref;
    bool ranOut = false;
    if (slot == kSlotReferences && fReferencesDone) {
        fReferencesAhead = true;
        return true;
    }
    if (!ReadSlot(slot, join, ranOut)) {
        if (slot != kSlotReferences)
            return false;
        // The References reply lists only some articles: once it has run
        // out the articles after its last line simply have none.
        fReferencesDone = true;
        fNumbers[slot] = INT64_MAX;
        fReferencesAhead = true;
        return true;
    }
    if (fNumbers[slot] > maximum) {
        if (slot == kSlotReferences) {
            // It belongs to a later article: it waits for it.
            fReferencesAhead = true;
            fSources[slot]->PutBack();
        } else {
            maximum = fNumbers[slot];
        }
    }
    return true;
}

bool HeaderAssembly::ProcessNextLine()
{
    fReferencesAhead = false;
    std::int64_t maximum = 0;
    for (int slot = 0; slot < kSlotCount; ++slot)
        if (fSources[slot] && !Advance(slot, maximum))
            return true;
    // Slots behind the others catch up; the maximum only rises.
    for (bool behind = true; behind;) {
        behind = false;
        for (int slot = 0; slot < kSlotCount; ++slot) {
            if (!fSources[slot] || fNumbers[slot] >= maximum)
                continue;
            if (slot == kSlotReferences)
                fReferencesAhead = false;
            if (!Advance(slot, maximum))
                return true;
            behind = true;
        }
    }
    // Numbers that do not rise (out of order, repeated) are passed over.
    if (maximum > fLastNumber) {
        fLastNumber = maximum;
        ProcessLine(maximum);
    }
    return false;
}

void HeaderAssembly::ProcessAll()
{
    while (!ProcessNextLine()) {
        bool atEnd = false;
        for (int slot = 0; slot < kSlotCount; ++slot)
            if (fSources[slot] && slot != kSlotReferences && fSources[slot]->AtEnd())
                atEnd = true;
        if (atEnd)
            break;
    }
}

bool HeaderAssembly::XhdrValue(std::string_view line, std::string_view& value)
{
    const std::size_t blank = line.find(' ');
    if (blank == std::string_view::npos)
        return false;
    value = line.substr(blank + 1);
    return true;
}

void HeaderAssembly::ParseOverview(std::string_view line, Values& values) const
{
    const bool tabsOnly = TabsOnly(line);
    std::size_t at = FieldEnd(line, 0, tabsOnly);
    if (at == std::string_view::npos)
        return;
    ++at;
    for (std::size_t entry = 0; entry < fFormatSlots.size(); ++entry) {
        if (at > line.size())
            break;   // the line ran out of fields: the rest stay unset
        std::size_t end = FieldEnd(line, at, tabsOnly);
        if (end == std::string_view::npos)
            end = line.size();
        std::string_view field = line.substr(at, end - at);
        at = end + 1;
        const int slot = fFormatSlots[entry];
        if (slot < 0)
            continue;
        if (fFormatFull[entry]) {
            const std::size_t blank = field.find(' ');
            if (blank == std::string_view::npos)
                continue;
            field.remove_prefix(blank + 1);
        }
        switch (slot) {
        case kSlotLines: values.lines = field; values.hasLines = true; break;
        case kSlotBytes: values.bytes = field; values.hasBytes = true; break;
        case kSlotFrom: values.from = field; values.hasFrom = true; break;
        case kSlotDate: values.date = field; values.hasDate = true; break;
        case kSlotSubject: values.subject = field; values.hasSubject = true; break;
        case kSlotMessageID: values.messageID = field; values.hasMessageID = true; break;
        case kSlotReferences: values.references = field; values.hasReferences = true; break;
        case kSlotXref: values.xref = field; values.hasXref = true; break;
        default: break;
        }
    }
}

void HeaderAssembly::ProgressTick()
{
    bool due = false;
    switch (fStep) {
    case 1: due = true; break;
    case 5: due = fCounter >= 4; break;
    case 10: due = fCounter >= 9; break;
    case 25: due = fCounter >= 24; break;
    case 50: due = fCounter >= 49; break;
    default: due = fCounter >= 99; break;
    }
    ++fCounter;
    if (due) {
        fCounter = 0;
        if (fProgress)
            fProgress(fStep);
    }
}

bool HeaderAssembly::HandleCrosspost(const std::string& messageID, std::int64_t n)
{
    CArticleHeader* held = fTarget.list->FindByMessageID(messageID);
    if (!held)
        return false;
    if (held->GetContent() > kContentComplete)
        return true;
    if (held->GetPartCount() >= 2)
        return false;   // a part of a multi-part post: not a crosspost
    if (held->GetGroupID() != fGroupID && fTarget.set) {
        CNewsgroupObject* other = fTarget.set->FindGroupByID(held->GetGroupID());
        if (other && other->GetSortID() > fGroupSortID) {
            held->SetGroupID(fGroupID);
            held->SetArticleNumber(n);
            held->MarkDirty();
        }
    }
    return true;
}

void HeaderAssembly::ProcessLine(std::int64_t n)
{
    if (!fTarget.group || !fTarget.list)
        throw OSErr(kNilPointerErr);
    Values values;
    if (fSources[kSlotOverview])
        ParseOverview(fLines[kSlotOverview], values);
    auto fromXhdr = [&](int slot, std::string_view& value, bool& has) {
        if (has || !fSources[slot])
            return;
        has = XhdrValue(fLines[slot], value);
    };
    fromXhdr(kSlotSubject, values.subject, values.hasSubject);
    fromXhdr(kSlotDate, values.date, values.hasDate);
    fromXhdr(kSlotFrom, values.from, values.hasFrom);
    fromXhdr(kSlotMessageID, values.messageID, values.hasMessageID);
    if (!fReferencesAhead)
        fromXhdr(kSlotReferences, values.references, values.hasReferences);
    if (fTarget.xrefWanted)
        fromXhdr(kSlotXref, values.xref, values.hasXref);
    fromXhdr(kSlotBytes, values.bytes, values.hasBytes);
    if (!values.hasLines && fSources[kSlotLines]) {
        if (!XhdrValue(fLines[kSlotLines], values.lines)) {
            // A Lines line without a value: the next line stands in for it.
            std::string_view next;
            if (!fSources[kSlotLines]->Next(next) || !XhdrValue(next, values.lines)) {
                ++fSkipped;
                return;
            }
            fLines[kSlotLines] = next;
        }
        values.hasLines = true;
    }

    ProgressTick();

    // Subject.
    if (!values.hasSubject) {
        ++fSkipped;
        return;
    }
    std::string_view subject = SkipBlanks(values.subject);
    fSubject.assign(subject.substr(0, kTextMax));
    DecodeHeaderWords(fSubject);
    if (fSubject.size() > kSubjectMax) {
        fSubject.push_back('\0');
        TruncateString(fSubject.data(), kSubjectMax);
        fSubject.resize(std::strlen(fSubject.c_str()));
    }

    // Date.
    ProgramDate date = 0;
    if (values.hasDate) {
        // A date fits the stack buffer; only an odd long value is copied.
        const std::string_view text = SkipBlanks(values.date);
        if (fLastDate != 0 && text == fLastDateText) {
            date = fLastDate;
        } else {
            const ProgramDate now = GetCurrentDate();
            char buffer[256];
            if (text.size() < sizeof buffer) {
                std::memcpy(buffer, text.data(), text.size());
                buffer[text.size()] = '\0';
                date = MsgDateToDate(buffer);
            } else {
                date = MsgDateToDate(std::string(text).c_str());
            }
            // Only a date in the past is kept for the next line: a text
            // that cannot be read gives the current time, which moves on.
            fLastDate = date < now ? date : 0;
            fLastDateText.assign(fLastDate != 0 ? text : std::string_view());
        }
    }
    if (fTarget.expiry != 0 && date < fTarget.expiry) {
        ++fSkipped;
        return;
    }

    // Message-ID: only "<...>" is taken.
    fMessageID.assign(SkipBlanks(values.messageID));
    while (!fMessageID.empty() && (fMessageID.back() == ' ' || fMessageID.back() == '\t'))
        fMessageID.pop_back();
    // Only an ID the header can store counts (visible ASCII, not too long):
    // another would leave the header without one.
    if (fMessageID.size() < 3 || fMessageID.front() != '<' || fMessageID.back() != '>' ||
        FirstBlankOrBracket(fMessageID, 1) != fMessageID.size() - 1 || !IsStorableMessageID(fMessageID)) {
        ++fBadMessageIDs;
        ++fSkipped;
        return;
    }

    // Lines and size.
    std::int32_t lines = values.hasLines ? Clamp32(NumberOf(values.lines)) : 0;
    const std::int32_t bytes = values.hasBytes ? Clamp32(NumberOf(values.bytes)) : 0;
    if (lines == 0 && bytes > 0) {
        lines = 1;
        if (bytes > 512)
            lines = std::max(1, (bytes - 512) / 78);
    }
    std::int32_t size = 0;
    if (bytes != 0)
        size = bytes;
    else if (lines >= 1)
        size = std::int32_t(std::min<std::int64_t>(std::int64_t(lines) * 78 + 512, INT32_MAX));

    fReferences.assign(values.hasReferences ? values.references : std::string_view());

    // Crossposts.
    if (HandleCrosspost(fMessageID, n))
        return;

    // Parts.
    bool multiPart = false;
    std::int16_t part = 0;
    std::int16_t total = 0;
    PartInfo info;
    SubjectPart analysis = SubjectPart::kUnknown;
    if (HandlePart(values, fSubject, fMessageID, n, lines, size, multiPart, part, total, info, analysis))
        return;

    // Author and Xref: only a new header needs them (most articles of a
    // binaries group are parts of a header already held).
    fAuthor.assign(SkipBlanks(values.from).substr(0, kTextMax));
    DecodeHeaderWords(fAuthor);
    for (char& c : fAuthor)
        if (c == '\t' || c == '\r' || c == '\n' || c == '\0')
            c = ' ';
    if (values.hasXref)
        fXref.assign(values.xref.substr(0, kTextMax));
    else
        fXref.clear();

    // A new header; the subject's part indicator, when already looked for
    // in the whole subject, is not looked for again.
    CArticleHeaderList* list = fTarget.list;
    CArticleHeader* header =
        analysis == SubjectPart::kUnknown
            ? new (list) CArticleHeader(list, fAuthor.c_str(), fSubject.c_str(), fMessageID.c_str(), fGroupID,
                                        fSetID, n, lines, size, date, fXref.c_str())
            : new (list) CArticleHeader(list, fAuthor.c_str(), fSubject.c_str(), fMessageID.c_str(), fGroupID,
                                        fSetID, n, lines, size, date, fXref.c_str(),
                                        analysis == SubjectPart::kNone ? nullptr : &info,
                                        analysis == SubjectPart::kFoundUnheld ? CArticleHeader::SubjectCopy::kOwn
                                                                             : CArticleHeader::SubjectCopy::kShare);
    header->SetType(kHeaderTypeNews);
    if (multiPart) {
        header->CreateParts(total);
        header->SetPart(part, n, fGroupID, size, fTarget.set, fMessageID.c_str());
        header->SetLines(lines);
        header->SetContent(header->HaveSeenAllParts() ? kContentComplete : kContentPartsMissing);
    } else {
        header->CreateParts(1);
        header->SetPart(1, n, fGroupID, size, fTarget.set, fMessageID.c_str());
    }
    if (!ApplyFilters(header, true))
        return;   // dropped: its references are kept as deleted ones
    list->AddHeaderWithMutex(header, fReferences.c_str());
    ++fAdded;
    header->InitializeExpansion();
}

bool HeaderAssembly::ApplyFilters(CArticleHeader* header, bool newHeader)
{
    if (!fTarget.rules)
        return true;
    return CFilterObject::ApplyHeaderRulesDuringDownload(fTarget.rules, header, fTarget.set, fTarget.list,
                                                         fReferences.c_str(), newHeader);
}

bool HeaderAssembly::HandlePart(const Values&, const std::string& subject, const std::string& messageID,
                                std::int64_t n, std::int32_t lines, std::int32_t size, bool& multiPart,
                                std::int16_t& part, std::int16_t& total, PartInfo& info, SubjectPart& analysis)
{
    // The search reads at most 511 bytes of the subject: what it finds
    // holds for the whole subject only when that is shorter.
    const bool whole = subject.size() < 512 && std::strlen(subject.c_str()) == subject.size();
    if (!MightContainPart(subject.c_str())) {
        if (whole)
            analysis = SubjectPart::kNone;
        return false;
    }
    const bool reply = UMessageUtils::IsReply(subject.c_str());
    // A shorter subject is searched where it stands: the cut copy would
    // hold the same text.
    char cut[512];
    const char* searched = subject.c_str();
    if (subject.size() >= sizeof cut) {
        std::memcpy(cut, subject.data(), sizeof cut - 1);
        cut[sizeof cut - 1] = '\0';
        searched = cut;
    }
    InitPartInfo(&info);
    if (!GetPartInfo(searched, &info)) {
        if (whole)
            analysis = SubjectPart::kNone;
        return false;
    }
    if (whole)
        analysis = SubjectPart::kFound;
    bool counts = true;
    if (info.loose)
        counts = !reply && GetFileTypeFromName(searched) != 0 && (info.zeroBased || lines > 19);
    if (info.totalAsWritten <= 0 || info.totalAsWritten >= std::int32_t(kMaxPartTotal) ||
        info.part > std::uint32_t(info.totalAsWritten))
        counts = false;
    if (!counts)
        return false;
    part = std::int16_t(info.part);
    total = std::int16_t(info.totalAsWritten);

    CArticleHeaderList* list = fTarget.list;
    bool subjectHeld = true;
    if (CArticleHeader* held = list->FindByStrippedSubject(info.baseSubject, total, &subjectHeld)) {
        if (!held->HasPart(part, true)) {
            held->SetPart(part, n, fGroupID, size, fTarget.set, messageID.c_str());
            held->SetLines(held->GetLines() + lines);
            if (held->GetContent() != 1)
                held->SetContent(held->HaveSeenAllParts() ? kContentComplete : kContentPartsMissing);
            ApplyFilters(held, false);
        }
        return true;
    }
    if (!subjectHeld && analysis == SubjectPart::kFound)
        analysis = SubjectPart::kFoundUnheld;
    multiPart = !reply || lines > 149;
    return false;
}

}  // namespace varn
