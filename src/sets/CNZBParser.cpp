/*
 * Turns an NZB file into a new set. ReadNZB loads the document and must succeed before ParseNZB,
 * which walks its items in file order, keeps the head texts and builds a header with parts for
 * each usable file. The set is made at the first file with poster, date and subject, and takes
 * over the document's text block, so Message-IDs need no copies. Finish sorts, flushes, lists the
 * set and applies password and automatic start. An exception while items are read, or a document
 * yielding no header, ends in Discard.
 */
#include "sets/CNZBParser.h"

#include "foundation/CharacterEntities.h"
#include "foundation/FileErrors.h"
#include "foundation/LString.h"
#include "foundation/LargeBlocks.h"
#include "foundation/LocalizedStrings.h"
#include "foundation/TextUtilities.h"
#include "headers/CArticleHeader.h"
#include "headers/CArticleHeaderList.h"
#include "headers/HeaderQueueing.h"
#include "headers/HeaderServices.h"
#include "platform/UserDefaultsStore.h"
#include "sets/CErrorSet.h"
#include "sets/CMessageSetList.h"
#include "sets/CNZBSet.h"
#include "sets/NZBNames.h"
#include "sets/SetDownloadSpreader.h"
#include "store/DebugLog.h"
#include "store/ErrorLog.h"
#include "subjects/EncodedWords.h"
#include "subjects/SubjectNames.h"

#include <algorithm>
#include <cstring>

namespace varn {

namespace {

constexpr std::int32_t kPrefAutoStart = 3207;
constexpr std::int32_t kPrefAutoQueue = 3211;
constexpr std::int32_t kPrefExcludeRecovery = 3212;
constexpr std::int32_t kPrefExcludeChecksum = 3215;
constexpr const char* kPreSortKey = "PreSortByFilename";
// Seconds from the start of 1970 to the start of 2001, the zero points of Unix time and of the
// program's dates.
constexpr std::int64_t kUnixTo2001 = 978307200;
// Part numbers may reach this many times the file's segment count.
constexpr std::int64_t kPartNumberSpread = 4;
// The largest int16 value. Part numbers and table sizes are cast to int16 further down, and this
// cap keeps those casts exact.
constexpr std::int64_t kMaxPartNumber = 32767;
// Counts the text without its brackets; with "<", ">" and the NUL it takes up to 251 bytes.
constexpr std::size_t kMaxMessageIDBytes = 248;
constexpr std::size_t kMaxPosterBytes = 255;
constexpr std::size_t kMaxSubjectBytes = 511;
constexpr std::size_t kMaxHeadTextBytes = 255;
constexpr std::int16_t kSortFieldFileName = 15;

// Entities are decoded before the MIME words, since an encoded word may itself contain entities.
// Both steps work in place on a C string, hence the added NUL. Decoding yields new text, so the
// result is sanitized and cut to maxBytes a second time.
std::string CleanedAttribute(const std::string& text, std::size_t maxBytes)
{
    std::string buffer = SanitizedUTF8(text, maxBytes);
    buffer.push_back(0);
    Convert_Physical_Entities(buffer.data());
    ProcessMIMEString(buffer.data());
    return SanitizedUTF8(buffer.c_str(), maxBytes);
}

std::string_view Trimmed(std::string_view text)
{
    // strchr also finds the terminator of its list, so NUL bytes at the ends are trimmed like
    // blanks.
    while (!text.empty() && std::strchr(" \t\r\n", text.front()))
        text.remove_prefix(1);
    while (!text.empty() && std::strchr(" \t\r\n", text.back()))
        text.remove_suffix(1);
    return text;
}

// Makes the segment text at text (length bytes, with one free byte before
// it and two after it) a Message-ID fit for NNTP commands in place: "<",
// the trimmed text with its entities decoded, ">" and a NUL.  Answers its
// start, or null when the text is none.
char* MessageIDInPlace(char* text, std::size_t length)
{
    // Nearly every segment text is a Message-ID as it stands: no blank to
    // trim, no entity, nothing outside 0x21..0x7E, no '>'.  One pass over
    // it without early exits (which the compiler turns into vector code)
    // tells so; any other text takes the full way below.
    if (length > 0 && length <= kMaxMessageIDBytes) {
        unsigned unusual = 0;
        for (std::size_t i = 0; i < length; ++i) {
            const auto c = static_cast<unsigned char>(text[i]);
            unusual |= unsigned(c < 0x21) | unsigned(c > 0x7E) | unsigned(c == '>') | unsigned(c == '&');
        }
        if (unusual == 0) {
            text[-1] = '<';
            text[length] = '>';
            text[length + 1] = 0;
            return text - 1;
        }
    }
    const std::string_view trimmed = Trimmed(std::string_view(text, length));
    // For " a@b " (5 bytes) begin is text + 1 and size is 3. In the end "<" replaces the first
    // blank, ">" the last one, and the NUL goes into the first free byte behind the text.
    char* begin = text + (trimmed.data() - text);
    std::size_t size = trimmed.size();
    begin[size] = 0;
    if (std::memchr(begin, '&', size) != nullptr) {
        Convert_Physical_Entities(begin);
        size = std::strlen(begin);
    }
    // Checked after decoding, which may bring a long text with entities under the limit.
    if (size == 0 || size > kMaxMessageIDBytes)
        return nullptr;
    // A blank, control byte or ">" inside would break up the command that carries the ID, so such
    // a text is refused, not repaired.
    for (std::size_t i = 0; i < size; ++i)
        if (begin[i] < 0x21 || begin[i] > 0x7E || begin[i] == '>')
            return nullptr;
    begin[-1] = '<';
    begin[size] = '>';
    begin[size + 1] = 0;
    return begin - 1;
}

}  // namespace

// Called from the constructor, so a parser works with the preferences of the moment it was made,
// even if they change during the reading.
NZBReaderOptions NZBReaderOptions::FromPreferences()
{
    NZBReaderOptions options;
    HeaderSettings& settings = GetHeaderSettings();
    options.autoQueue = settings.PreferenceSwitch(kPrefAutoQueue);
    options.excludeRecovery = settings.PreferenceSwitch(kPrefExcludeRecovery);
    options.excludeChecksum = settings.PreferenceSwitch(kPrefExcludeChecksum);
    options.autoStart = settings.PreferenceSwitch(kPrefAutoStart);
    options.preSortByFilename = settings.UserDefaultSwitch(kPreSortKey);
    return options;
}

CNZBParser::CNZBParser(const std::filesystem::path& file)
    : fFile(file), fFileName(file.filename().string()), fOptions(NZBReaderOptions::FromPreferences())
{
}

CNZBParser::~CNZBParser()
{
    // After a successful parse the set is still held open, and this is where the hold ends. After
    // Discard the flag is already false. Exceptions are logged here, because one leaving a
    // destructor would end the program.
    if (fSetHeld && fSet != nullptr) {
        try {
            fSet->DecrementOpenCount();
        } catch (...) {
            LogCurrentException("Closing a new NZB set failed", fFileName.c_str(), fSet->GetID());
        }
    }
}

std::uint32_t CNZBParser::ProgramDateOfNZBDate(const std::string& text)
{
    std::string_view digits = Trimmed(text);
    // Eighteen digits at most keep the sum below inside 64 bits, whatever the digits are.
    if (digits.empty() || digits.size() > 18)
        return 0;
    std::int64_t seconds = 0;
    for (char c : digits) {
        if (c < '0' || c > '9')
            return 0;
        seconds = seconds * 10 + (c - '0');
    }
    // "978307260" gives 60. A time before 2001, or one too large for 32 bits, gives 0, the same
    // answer as for text that is no number.
    const std::int64_t date = seconds - kUnixTo2001;
    if (date < 0 || date > std::int64_t(UINT32_MAX))
        return 0;
    return std::uint32_t(date);
}

std::string CNZBParser::SegmentMessageID(std::string_view text)
{
    // The three extra bytes are the room MessageIDInPlace needs: one before the text and two after
    // it.
    std::string buffer(text.size() + 3, '\0');
    std::memcpy(buffer.data() + 1, text.data(), text.size());
    const char* id = MessageIDInPlace(buffer.data() + 1, text.size());
    return id != nullptr ? std::string(id) : std::string();
}

// Sets fRead on success and throws otherwise. Writing the log entry has its own try block, so the
// caller gets the same error whether or not the log accepts it.
void CNZBParser::ReadNZB()
{
    NZBReadError error;
    if (fDocument.Read(fFile, error)) {
        fRead = true;
        return;
    }
    try {
        std::string details = fFile.string().substr(0, 1023) + "\n\n" + error.message;
        LStr255 summary(GetLocalizedCText(6103, 21).c_str());
        // The error position is capped because the log takes 32 bits.
        CErrorSet::LogError(0, std::int16_t(error.status), kErrorCodeNZBParse, summary.TextPtr(),
                            std::int32_t(std::min<std::int64_t>(error.position, INT32_MAX)), error.line, 0,
                            details.c_str());
    } catch (...) {
        // The file is refused all the same; the log could not take the entry.
    }
    throw OSErr(kNilPointerErr);
}

bool CNZBParser::ParseNZB()
{
    if (!fRead)
        throw OSErr(kNilPointerErr);
    // Elements that carry no attributes at all make the file unusable.
    for (const NZBDocument::Meta& meta : fDocument.Metas())
        if (!meta.hasAttributes)
            throw OSErr(kNilPointerErr);
    // This check runs over the whole document before any item is read. As the set is made in
    // ReadFile, a refusal here leaves nothing to discard.
    for (const NZBDocument::File& file : fDocument.Files()) {
        if (!file.hasAttributes)
            throw OSErr(kNilPointerErr);
        for (std::uint32_t i = 0; i < file.segmentCount; ++i)
            if (!fDocument.Segments()[file.firstSegment + i].hasAttributes)
                throw OSErr(kNilPointerErr);
    }
    try {
        // Order matters for the head: MakeSet uses the title known at the first usable file, so a
        // later title does not change the name. A later password still counts, since Finish reads
        // it.
        for (const NZBDocument::Item& item : fDocument.Items()) {
            if (item.isFile)
                ReadFile(fDocument.Files()[item.index]);
            else
                ReadHead(item);
        }
    } catch (...) {
        Discard();
        fDocument.Clear();
        throw;
    }
    // The document is used up (its texts may belong to the set now).
    fDocument.Clear();
    // A set can exist even so, when the files had all three attributes but no children; Discard
    // then removes it.
    if (fFileCount == 0) {
        Discard();
        return false;
    }
    Finish();
    return true;
}

void CNZBParser::ReadHead(const NZBDocument::Item& head)
{
    // A title wins over a name in either order: "name" fills fTitle only while it is empty,
    // whereas "title" always replaces it. The password is merely trimmed and cut here; Finish
    // sanitizes it.
    for (std::uint32_t i = head.index; i < head.index + head.count; ++i) {
        const NZBDocument::Meta& meta = fDocument.Metas()[i];
        const std::string value = SanitizedUTF8(Trimmed(meta.text), kMaxHeadTextBytes);
        if (meta.type == "title")
            fTitle = value;
        else if (meta.type == "name") {
            if (!fTitle)
                fTitle = value;
        } else if (meta.type == "password")
            fPassword = std::string(Trimmed(meta.text).substr(0, kMaxHeadTextBytes));
        else if (meta.type == "tag")
            fTag = value;
        else if (meta.type == "category")
            fCategory = value;
    }
}

void CNZBParser::MakeSet()
{
    CMessageSetList* list = gMessageSets;
    if (list == nullptr)
        throw OSErr(kNilPointerErr);
    // Every file the new set makes from here on waits for one flush.
    fSyncBatch.emplace();
    auto* set = new (list) CNZBSet(list);
    // Assigned at once, so that Discard finds the set if one of the next steps throws.
    fSet = set;
    set->SetType(kSetTypeNZB);
    set->SetID(list->GetNewID());
    const std::string name = NZBSetName(fFileName, fTitle);
    set->setValue(kPropSetName, 'cstr', name.c_str());
    const std::int16_t sortID = list->GetLastSortID();
    set->setValue(kPropSortID, 'shor', &sortID);
    const bool noWindow = false;
    set->setValue(kPropThreadWindow, 'bool', &noWindow);
    set->AddAllAccounts();
    set->SetOrigNZBFile(fFile);
    set->DetermineFileNameX();
    // Keeps the set open while it is filled. The flag follows the increment, so a throw from the
    // increment is not answered with a decrement. Discard or the destructor releases the hold.
    set->IncrementOpenCount();
    fSetHeld = true;
    // Paired with EndAddingHeaders in Finish, or in Discard if the reading fails.
    set->GetHeaderList()->BeginAddingHeaders();
    // The segments' Message-IDs are made in place in the document's text
    // block, which the set's header list takes over: the parts keep them
    // without a copy each.
    const auto [block, bytes] = fDocument.ReleaseArena();
    if (block != nullptr) {
        fTextsAdopted = set->GetHeaderList()->AdoptTextBlock(block, bytes);
        if (!fTextsAdopted)
            FreeLargeBlock(block, bytes);
    }
    ReservePartTables();
}

// Has to agree with the early returns of ReadFile, because ReservePartTables uses it to predict
// which files get a header.
bool CNZBParser::MakesHeader(const NZBDocument::File& file) const
{
    return file.hasPoster && file.hasDate && file.hasSubject && file.hasChildren;
}

// Gives the table size and, in whole, whether at least two different parts will be stored.
// ReservePartTables and ReadSegments both call it and rely on equal answers: one adds up the
// space, the other hands it out.
std::int16_t CNZBParser::PartTableSize(const NZBDocument::File& file, bool* whole) const
{
    *whole = false;
    const NZBDocument::Segment* segments = fDocument.Segments().data() + file.firstSegment;
    const std::int64_t count = file.segmentCount;
    // With 10 segments the limit is 40. A highest number of 12 makes the table 12 long, while a
    // stray 500 is ignored and leaves it at 10, so one wild number cannot inflate the table.
    const std::int64_t limit = std::min(kMaxPartNumber, count * kPartNumberSpread);
    std::int64_t tableSize = count;
    for (std::int64_t i = 0; i < count; ++i)
        if (segments[i].numberValid && segments[i].number <= limit)
            tableSize = std::max<std::int64_t>(tableSize, segments[i].number);
    tableSize = std::min(tableSize, kMaxPartNumber);
    // The parts ReadSegments goes on to store (a segment whose Message-ID
    // is no use leaves its part empty in either table).
    std::int32_t firstPart = 0;
    // Skips and stops under the same conditions as the loop in ReadSegments; a change in one
    // belongs in the other. Numbers 3, 3, 4 set whole at the 4, since a repeated number fills just
    // one part.
    for (std::int64_t i = 0; i < count && !*whole; ++i) {
        const NZBDocument::Segment& segment = segments[i];
        if (!segment.hasBytes || !segment.hasNumber)
            continue;
        if (!segment.numberValid || segment.number < 1 || segment.number > tableSize)
            break;
        if (firstPart == 0)
            firstPart = segment.number;
        else if (segment.number != firstPart)
            *whole = true;
    }
    return std::int16_t(tableSize);
}

// One block for the tables of every file with two parts or more: in the
// list's pool each would take fresh pages of its own, a page fault per 4 KB
// (most of the cost of a large NZB file's tables on a virtual machine); the
// block takes huge pages.
void CNZBParser::ReservePartTables()
{
    // Adds up the tables first, so that a single allocation covers them all.
    std::size_t total = 0;
    for (const NZBDocument::File& file : fDocument.Files()) {
        bool whole = false;
        if (!MakesHeader(file) || file.segmentCount < 2)
            continue;
        const std::int16_t size = PartTableSize(file, &whole);
        if (whole)
            total += CArticleHeader::PartTableBytes(size);
    }
    if (total == 0)
        return;
    char* block = static_cast<char*>(AllocateZeroedLargeBlock(total));
    // On success the header list owns the block and fTables merely points into it. If the list
    // refuses, fTables stays null and ReadSegments uses no shared table.
    if (!fSet->GetHeaderList()->AdoptTextBlock(block, total)) {
        FreeLargeBlock(block, total);
        return;
    }
    fTables = block;
    fTablesBytes = total;
    fTablesUsed = 0;
}

void CNZBParser::ReadFile(const NZBDocument::File& file)
{
    if (!file.hasPoster || !file.hasDate || !file.hasSubject)
        return;
    const std::string poster = CleanedAttribute(file.poster, kMaxPosterBytes);
    const std::string subject = CleanedAttribute(file.subject, kMaxSubjectBytes);
    // Made here and not earlier, so a document without any usable file creates no set.
    if (fSet == nullptr)
        MakeSet();
    if (!file.hasChildren)
        return;  // nothing to fetch: no header is made
    CArticleHeaderList* list = fSet->GetHeaderList();
    auto* header = new (list) CArticleHeader(list, poster.c_str(), subject.c_str(), nullptr, 0, fSet->GetID(), 0,
                                             0, 0, ProgramDateOfNZBDate(file.date), "");
    header->SetType(kHeaderTypeNews);
    header->SetSortID(list->GetNextSortID());
    // Comes before GetFileInfo and AutoQueue, which work on a header that already has its parts
    // and size.
    ReadSegments(header, file);
    // The file's name and kind from the subject (its size is known now).
    char name[kSubjectNameBufferSize] = {};
    char series[kSubjectNameBufferSize] = {};
    std::int16_t kind = 0;
    header->GetFileInfo(name, series, kind);
    header->UpdateFileAttributesForFilename(name, true);
    AutoQueue(header);
    list->AddHeader(header, "");
    ++fFileCount;
}

void CNZBParser::ReadSegments(CArticleHeader* header, const NZBDocument::File& file)
{
    // The header is still added to the list, but without parts and without a Message-ID.
    if (file.segmentCount == 0)
        return;
    const NZBDocument::Segment* segments = fDocument.Segments().data() + file.firstSegment;
    const std::int64_t count = file.segmentCount;
    bool whole = false;
    const std::int64_t tableSize = PartTableSize(file, &whole);
    header->CreateParts(std::int16_t(tableSize));
    // The first two conditions repeat those under which ReservePartTables counted this file.
    if (whole && count >= 2 && fTables != nullptr) {
        const std::size_t bytes = CArticleHeader::PartTableBytes(std::int16_t(tableSize));
        // Tables are handed out one after another from the block; one that no longer fits is left
        // to the header itself.
        if (fTablesBytes - fTablesUsed >= bytes) {
            header->UsePartTable(fTables + fTablesUsed);
            fTablesUsed += bytes;
        }
    }

    std::int64_t total = 0;
    for (std::int64_t i = 0; i < count; ++i) {
        const NZBDocument::Segment& segment = segments[i];
        // A segment lacking an attribute is skipped and the next one read, whereas a number
        // outside the table ends the loop: with a table of 10, a 0 or a 500 stops it.
        if (!segment.hasBytes || !segment.hasNumber)
            continue;
        if (!segment.numberValid || segment.number < 1 || segment.number > tableSize)
            break;  // the rest of this file's segments is not read
        // An unreadable or negative size counts as 0.
        const std::int64_t bytes = segment.bytesValid ? std::max<std::int64_t>(segment.bytes, 0) : 0;
        // Added before the Message-ID is examined, so a part that stays missing still counts
        // towards the file's size. The sum is kept in 64 bits, since many parts can exceed 32.
        total += std::min<std::int64_t>(bytes, INT32_MAX);
        char* id = fTextsAdopted ? MessageIDInPlace(fDocument.MutableSegmentText(segment), segment.idLength)
                                 : nullptr;
        std::string copied;
        if (!fTextsAdopted) {
            copied = SegmentMessageID(fDocument.SegmentText(segment));
            id = copied.empty() ? nullptr : copied.data();
        }
        if (id == nullptr)
            continue;  // the part stays missing
        const auto partBytes = std::int32_t(std::min<std::int64_t>(bytes, INT32_MAX));
        if (fTextsAdopted)
            header->AdoptNZBPart(std::int16_t(segment.number), partBytes, id);
        else
            header->SetNZBPart(std::int16_t(segment.number), fSet, partBytes, id);
        // Part 1 stands for the whole article: its Message-ID and size become those of the header.
        if (segment.number == 1) {
            header->SetMessageID(id);
            header->SetBytes(partBytes);
        }
    }
    header->SetEstimatedLineSize(total, true);
}

void CNZBParser::AutoQueue(CArticleHeader* header)
{
    if (!fOptions.autoQueue)
        return;
    // fQueuedAny records that at least one header was queued; Finish starts no download without
    // it.
    if (ChangeQueueing(header, true, fOptions.excludeRecovery, fOptions.excludeChecksum, true))
        fQueuedAny = true;
}

void CNZBParser::Finish()
{
    CMessageSetList* list = gMessageSets;
    CArticleHeaderList* headers = fSet->GetHeaderList();
    headers->EndAddingHeaders();
    // Sorting is optional. The sort IDs are reset after SortBy, so that they follow the new order,
    // and the file sets come last. A failure is logged and the set goes on to be listed.
    if (fOptions.preSortByFilename) {
        try {
            headers->SetGroupState(0);
            headers->SortBy(kSortFieldFileName, false);
            headers->ResetSortIDs();
            headers->CommitChanges(true, true, false);
            headers->ResetFileSetSortIDs();
        } catch (...) {
            LogCurrentException("Sorting a new NZB set by file name failed", fFileName.c_str(), fSet->GetID());
        }
    }
    fSet->RecalculateCounts();
    fSet->SyncObjectCount();
    // The set's files reach the disk before anything records the set.
    if (const int error = fSyncBatch ? fSyncBatch->Flush() : 0; error != 0) {
        const OSErr flushed = OSErrFromErrno(error);
        // An errno without a counterpart would map to kNoErr; kWriteErr takes its place, so the
        // exception never carries "no error".
        const OSErr code = flushed != kNoErr ? flushed : kWriteErr;
        LogDataFileError(code, ("Writing the files of a new NZB set failed: " + fFileName).c_str());
        Discard();
        throw OSErr(code);
    }
    if (fAddToList) {
        try {
            list->BeginAddingObjects();
            // The inner try keeps BeginAddingObjects and EndAddingObjects paired when AddObject
            // throws.
            try {
                list->AddObject(fSet);
            } catch (...) {
                list->EndAddingObjects();
                throw;
            }
            list->EndAddingObjects();
            // Set right after the set is listed. If moving it or setting its parent fails
            // afterwards, the error is logged but the listed set is not discarded.
            fKept = true;
            if (fPosition > 0)
                list->MoveSet(fSet, fPosition);
            fSet->setValue(kPropParentID, 'long', &fParentID);
            list->DataChangedNoCommit();
        } catch (...) {
            LogCurrentException("Adding a new NZB set to the set list failed", fFileName.c_str(), fSet->GetID());
        }
    }
    if (!fKept) {
        Discard();
        return;
    }
    list->MakeBrowserVisible();
    if (fReveal) {
        list->ExposeObject(fSet);
        list->SelectObject(fSet, true);
    }
    list->NZBLoaded(fSet);
    list->UpdateGlobalProgressTotals(false);

    // A password from the head goes first, even an empty one: it keeps the name from being
    // searched, and nothing is saved.
    std::optional<std::string> password = fPassword;
    if (!password)
        password = PasswordFromName(fSet->GetSetName().c_str());
    if (password && !password->empty())
        fSet->SaveUnRarPassword(SanitizedUTF8(*password, 255).c_str());

    // Starts only if this file queued something, articles are marked and no connection is running
    // already.
    if (fOptions.autoStart && fQueuedAny && fSet->GetMarked() > 0 && !CurrentDownloadEngine().ConnectionRunning()) {
        fSet->DownloadSelf(false, false);
        fSet->ForceCommandUpdate();
    }
}

void CNZBParser::Discard()
{
    // Makes a second call harmless, since fSet is cleared below.
    if (fSet == nullptr)
        return;
    CNZBSet* set = fSet;
    try {
        set->GetHeaderList()->EndAddingHeaders();
    } catch (...) {
        LogCurrentException("Ending a discarded NZB set failed", fFileName.c_str(), set->GetID());
    }
    if (fSetHeld) {
        // Cleared before the decrement, so that the destructor does not repeat it even if the
        // decrement throws.
        fSetHeld = false;
        try {
            set->DecrementOpenCount();
        } catch (...) {
            LogCurrentException("Closing a discarded NZB set failed", fFileName.c_str(), set->GetID());
        }
    }
    // The files go while the object still exists, after its hold is released; deallocating comes
    // last, because every step before it uses the set.
    set->DeleteFiles();
    fSyncBatch.reset();
    fSet = nullptr;
    fKept = false;
    if (gMessageSets != nullptr)
        gMessageSets->DeallocateVarnObject(set);
}

}  // namespace varn
