/*
 * Keeps one stored article: its tab-separated record in the list's file, its numbered text file,
 * the paths of its saved files and the downloads running for it. ReadFromBuffer fills the fields
 * from a record, changes mark the article dirty, and CommitChanges then overwrites the fixed-width
 * part of that record in place. A changed path list needs the whole file written again, with
 * WriteFullToFile for the record and UpdateFileOffset to adopt its new place. Path strings and
 * their array come from the owning list's allocator and go back to it. CleanUp ends the article's
 * life by cutting its links to header and reader and posting a notice that carries address and
 * serial.
 */
#include "bodies/CArticleObject.h"

#include "bodies/CArticleObjectList.h"
#include "bodies/CMIMEHeaders.h"
#include "bodies/HTMLFlatten.h"
#include "bodies/LineReaders.h"
#include "bodies/MCOMessageParser.h"
#include "bodies/StoredArticleServices.h"
#include "bodies/TextFilters.h"
#include "foundation/HTMLEscaping.h"
#include "foundation/TJob.h"
#include "foundation/TJobThread.h"
#include "foundation/TextUtilities.h"
#include "headers/CArticleHeader.h"
#include "headers/CArticleHeaderList.h"
#include "platform/AtomicFile.h"
#include "platform/MainThreadQueue.h"
#include "platform/NotificationCenter.h"
#include "sets/CMessageSet.h"
#include "store/DebugLog.h"
#include "subjects/EncodedWords.h"
#include "subjects/MimeTypes.h"
#include "subjects/UInternet.h"
#include "subjects/UMessageUtils.h"

#include <algorithm>
#include <any>
#include <atomic>
#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <fstream>
#include <optional>
#include <sys/stat.h>
#include <system_error>
#include <unistd.h>

namespace fs = std::filesystem;

namespace varn {

namespace {

bool IsCStringType(OSType type)
{
    return type == 'cstr' || type == 'text' || type == 'pstr' || type == 'strC' || type == 'strp';
}

// A hexadecimal field as the records hold it: each character adds its digit
// value ('0'-'9' their code minus 48, any other its code minus 55), so only
// upper-case letters give correct values.
std::uint32_t HexField(const char* text, std::size_t length)
{
    std::uint32_t value = 0;
    for (std::size_t i = 0; i < length; ++i) {
        const unsigned char c = static_cast<unsigned char>(text[i]);
        // For "001A" the value goes 0, 0, 1 and then 1 * 16 + 10 = 26, as 'A' is 65 and 65 - 55 is
        // 10. An empty field gives 0. Past eight digits the leading ones are shifted out of the 32
        // bits.
        value = value * 16 + (c >= '0' && c <= '9' ? c - 48u : c - 55u);
    }
    return value;
}

bool WriteBytes(std::FILE* file, const std::string& bytes)
{
    return std::fwrite(bytes.data(), 1, bytes.size(), file) == bytes.size();
}

bool IsValidUTF8(const std::string& text)
{
    std::size_t i = 0;
    const std::size_t n = text.size();
    while (i < n) {
        const unsigned char c = static_cast<unsigned char>(text[i]);
        std::size_t extra = 0;
        if (c < 0x80)
            extra = 0;
        else if ((c & 0xE0) == 0xC0 && c >= 0xC2)
            extra = 1;
        else if ((c & 0xF0) == 0xE0)
            extra = 2;
        else if ((c & 0xF8) == 0xF0 && c <= 0xF4)
            extra = 3;
        else
            return false;
        // The last byte of the sequence would be at i + extra, so that index must lie inside the
        // text. A lead byte wanting two more at i = 1 of a three-byte text gives 1 + 2 >= 3 and is
        // refused before the loop reads past the end.
        if (extra > 0 && i + extra >= n)
            return false;
        for (std::size_t k = 1; k <= extra; ++k)
            if ((static_cast<unsigned char>(text[i + k]) & 0xC0) != 0x80)
                return false;
        i += extra + 1;
    }
    return true;
}

bool Contains(const std::string& haystack, const char* needle, bool caseSensitive)
{
    if (caseSensitive)
        return haystack.find(needle) != std::string::npos;
    // This branch works on C strings, so it sees the text only up to its first NUL, while the
    // case-sensitive search above covers the whole string.
    return CIstrstr(haystack.c_str(), needle) != nullptr;
}

}  // namespace

namespace {

std::uint64_t NextArticleSerial()
{
    // Starts at 1 and is shared by all threads. Relaxed order is enough because the number has to
    // be unique and nothing else is published through it.
    static std::atomic<std::uint64_t> next{1};
    return next.fetch_add(1, std::memory_order_relaxed);
}

}  // namespace

// Tells whether a going-away notice, as CleanUp posts it, means this article. The address alone
// would not do: the notice arrives through a queue, and by then a new article may live at the
// freed address, but with another serial.
bool NamesGoneArticle(const std::map<std::string, std::any>& info, const void* article, std::uint64_t serial)
{
    const auto address = info.find(kArticlePointerKey);
    const auto number = info.find(kArticleSerialKey);
    if (article == nullptr || address == info.end() || number == info.end())
        return false;
    // The pointer form of any_cast yields null for another stored type instead of throwing. The
    // types must match exactly what CleanUp stores, a plain void* and a std::uint64_t, or the
    // notice matches nothing.
    const void* const* gone = std::any_cast<void*>(&address->second);
    const std::uint64_t* goneSerial = std::any_cast<std::uint64_t>(&number->second);
    return gone != nullptr && goneSerial != nullptr && *gone == article && *goneSerial == serial;
}

CArticleObject::CArticleObject(CArticleObjectList* list) : fList(list), fSerial(NextArticleSerial())
{
    // The other methods use fList without a check, so an article without a list must not come into
    // being.
    if (list == nullptr)
        throw OSErr(kNilPointerErr);
}

CArticleObject::~CArticleObject()
{
    // Closes a descriptor left by AppendTextFile but does not flush it; SyncTextFile is the call
    // that does. The path strings are not touched here, as FreePaths is what hands them back to
    // the list.
    if (fAppendFD >= 0)
        ::close(fAppendFD);
}

// ---- identity ---------------------------------------------------------------------

CMessageSet* CArticleObject::GetMessageSet() const
{
    return fList->GetMessageSet();
}

void CArticleObject::SetID(std::int32_t id)
{
    fID = id;
    fDirty = true;
}

void CArticleObject::SetDate(ProgramDate date)
{
    fDate = date;
    fDirty = true;
}

void CArticleObject::SetDirty()
{
    // The list is told only when the article goes from clean to dirty, so several changes between
    // two writes add one to its count.
    if (!fDirty) {
        fDirty = true;
        fList->CountDirty();
    }
}

void CArticleObject::SetState(HeaderReadState state)
{
    // Setting the same state again leaves the record clean and so causes no write.
    if (state != fState) {
        fState = state;
        SetDirty();
    }
}

void CArticleObject::SetContent(HeaderContentState content)
{
    if (content != fContent) {
        fContent = content;
        SetDirty();
    }
}

// ---- properties ---------------------------------------------------------------------

bool CArticleObject::getValue(std::int32_t key, OSType type, void* value) const
{
    if (value == nullptr)
        return false;
    auto wrongTag = []() {
        DebugMessage("CArticleObject::getValue: Wrong tag");
        return false;
    };
    // The type tag tells how wide the caller's variable is, and the value is written through a
    // cast pointer. A tag that does not fit the key is therefore refused before anything is
    // stored.
    switch (key) {
    case kArticleKeyID:
    case kArticleKeyTextFile:
        if (type != 'long')
            return wrongTag();
        *static_cast<std::int32_t*>(value) = key == kArticleKeyID ? fID : fTextFile;
        return true;
    case kArticleKeyDate:
        if (type != 'magn')
            return wrongTag();
        *static_cast<std::uint32_t*>(value) = fDate;
        return true;
    case kArticleKeyFileCount:
    case kArticleKeyMajorType:
    case kArticleKeyFileKind:
        if (type != 'shor')
            return wrongTag();
        *static_cast<std::int16_t*>(value) =
            key == kArticleKeyFileCount ? fFileCount : key == kArticleKeyMajorType ? fMajorType : fFileKind;
        return true;
    case kArticleKeyState:
    case kArticleKeyContent: {
        const std::uint8_t byte = key == kArticleKeyState ? fState : fContent;
        // As 'shor' the byte is widened with its sign, so 0xFF arrives as -1; as 'TEXT' it arrives
        // unchanged as one byte.
        if (type == 'shor')
            *static_cast<std::int16_t*>(value) = static_cast<std::int8_t>(byte);
        else if (type == 'TEXT')
            *static_cast<std::uint8_t*>(value) = byte;
        else
            return wrongTag();
        return true;
    }
    case kArticleKeyReplyAddress:
    case kArticleKeyMessageID:
        if (!IsCStringType(type))
            return wrongTag();
        (key == kArticleKeyReplyAddress ? fReplyAddress : fMessageID).GetValue(type, value);
        return true;
    case kArticleKeyComplete:
        if (type != 'bool')
            return wrongTag();
        *static_cast<bool*>(value) = fHeader != nullptr ? fHeader->HaveSeenAllParts() : fContent > 2;
        // The header knows about the parts; an article without one is judged by its content value
        // alone.
        return true;
    default:
        DebugMessage("CArticleObject::getValue: Unsupported tag");
        return false;
    }
}

bool CArticleObject::setValue(std::int32_t key, OSType type, const void* value)
{
    if (value == nullptr)
        return false;
    // Date, state and content can be set this way, and unlike SetState and SetContent it marks the
    // article dirty even when the value stays the same. A wrong type breaks out of the switch to
    // the shared log line at the end; an unknown key returns from its own case.
    switch (key) {
    case kArticleKeyDate:
        if (type != 'magn')
            break;
        fDate = *static_cast<const std::uint32_t*>(value);
        SetDirty();
        return true;
    case kArticleKeyState:
    case kArticleKeyContent: {
        std::uint8_t byte = 0;
        // Only the low byte is kept, so 0x0105 is stored as 5.
        if (type == 'shor')
            byte = static_cast<std::uint8_t>(*static_cast<const std::int16_t*>(value) & 0xFF);
        else if (type == 'TEXT')
            byte = *static_cast<const std::uint8_t*>(value);
        else
            break;
        (key == kArticleKeyState ? fState : fContent) = byte;
        SetDirty();
        return true;
    }
    default:
        DebugMessage("CArticleObject::setValue: Unsupported tag");
        return false;
    }
    DebugMessage("CArticleObject::setValue: Wrong type");
    return false;
}

// ---- record ------------------------------------------------------------------------

bool CArticleObject::ReadFromBuffer(const char* line, std::int64_t position)
{
    // Until the record is accepted the article has no place in the file. After a false return or a
    // throw, CommitChanges finds offset 0 and writes nothing over a record that was not taken in.
    fRecordOffset = 0;
    const char* end = line + std::strlen(line);
    while (end > line && (end[-1] == '\n' || end[-1] == '\r'))
        --end;
    const char* pos = line;
    // The next field; every field must be followed by a TAB.
    auto next = [&](const char*& start, std::size_t& length) {
        // The search stops at the end of the line, so a last field without its TAB makes the
        // record corrupt instead of reading on.
        const void* tab = std::memchr(pos, '\t', std::size_t(end - pos));
        if (tab == nullptr)
            throw OSErr(kCorruptErr);
        start = pos;
        length = std::size_t(static_cast<const char*>(tab) - pos);
        pos = static_cast<const char*>(tab) + 1;
    };
    const char* field = nullptr;
    std::size_t length = 0;
    next(field, length);
    const std::int32_t id = static_cast<std::int32_t>(HexField(field, length));
    next(field, length);
    const ProgramDate date = HexField(field, length);
    next(field, length);
    const std::int32_t textFile = static_cast<std::int32_t>(HexField(field, length));
    next(field, length);
    // The cast makes counts from 8000 hexadecimal upward negative, and the check below refuses
    // those.
    const std::int16_t count = static_cast<std::int16_t>(HexField(field, length) & 0xFFFF);
    next(field, length);
    // An empty field becomes -48, which lies outside 0 to 9 and is refused below, so a missing
    // digit cannot pass as state 0.
    const int state = length > 0 ? static_cast<unsigned char>(field[0]) - 48 : -48;
    next(field, length);
    const int content = length > 0 ? static_cast<unsigned char>(field[0]) - 48 : -48;
    // False means a deleted record and a throw a corrupt one. This comes before the range checks,
    // so the other fields of a deleted record do not matter.
    if (state == kStateDeleted)
        return false;
    // IDs start at 1: an empty or zero ID field is no record that was
    // written.  State and content are written as one digit each; any other
    // byte (or none) would be written back as a byte that is no digit, or a
    // NUL that cuts the record, and the record lost on the next reading.
    if (count < 0 || id == 0 || state < 0 || state > 9 || content < 0 || content > 9)
        throw OSErr(kCorruptErr);

    // The paths: count fields and the empty one that ends them.  They are
    // counted before anything is allocated, so a record claiming more paths
    // than it holds costs nothing.
    std::vector<std::pair<const char*, std::size_t>> paths;
    if (count > 0) {
        // The claimed count is capped for the reservation: a record claiming 32767 paths reserves
        // 64 entries, and the loop throws at the first field that is not there.
        paths.reserve(std::min<std::size_t>(std::size_t(count) + 1, 64));
        for (int i = 0; i <= count; ++i) {
            next(field, length);
            // No path on this system is longer than PATH_MAX.
            if (length >= kArticleMaxReadPathBytes)
                throw OSErr(kCorruptErr);
            paths.emplace_back(field, length);
        }
    }
    // Must come before fFileCount changes, because FreePaths walks the old array by the old count.
    // The parsed fields were held in locals until here, so a corrupt record leaves the former
    // values and paths as they were.
    FreePaths();
    fID = id;
    fDate = date;
    fTextFile = textFile;
    fState = static_cast<HeaderReadState>(state);
    fContent = static_cast<HeaderContentState>(content);
    fFileCount = 0;
    if (count > 0) {
        char** array = fList->AllocateCharStarArray(std::size_t(count) + 1);
        // The loop also copies the closing field, so after reading, the entry at index count is a
        // string and not null. FormatRecord tells the two kinds of terminator apart by this.
        for (int i = 0; i <= count; ++i)
            array[i] = fList->CopyString(std::string(paths[std::size_t(i)].first, paths[std::size_t(i)].second).c_str());
        fPaths = array;
        fFileCount = count;
    }
    fDirty = false;
    // Later commits write at this offset, and WriteMost repeats the count kept with it. Passing
    // the ID to the list makes it known as one in use.
    fRecordOffset = position;
    fRecordFileCount = fFileCount;
    fList->ArticlesIDRead(fID);
    return true;
}

std::string CArticleObject::FixedFields(std::int16_t fileCount) const
{
    char fixed[64];
    // Each field has a fixed width, three times 8 digits, then 4, then two single characters, each
    // with its TAB: 36 bytes in all, with the state at offset 32. WriteMost can overwrite the old
    // part exactly because the length does not depend on the values.
    std::snprintf(fixed, sizeof fixed, "%08X\t%08X\t%08X\t%04X\t%c\t%c\t", static_cast<std::uint32_t>(fID),
                  static_cast<std::uint32_t>(fDate), static_cast<std::uint32_t>(fTextFile),
                  static_cast<std::uint16_t>(fileCount), char('0' + fState), char('0' + fContent));
    return fixed;
}

std::string CArticleObject::FormatRecord() const
{
    // A count without an array would announce paths that cannot be written, and such a record
    // could not be read back.
    if (fFileCount > 0 && fPaths == nullptr)
        throw OSErr(kNilPointerErr);
    std::string record = FixedFields(fFileCount);
    if (fFileCount > 0) {
        // With paths a and b that were read from a file the tail is "a", TAB, "b", TAB, TAB,
        // newline. With a null terminator one more TAB follows. ReadFromBuffer takes count + 1
        // fields and ignores what comes after them, so it accepts both.
        for (int i = 0; i < fFileCount; ++i) {
            record += fPaths[i] != nullptr ? fPaths[i] : "";
            record += '\t';
        }
        // The terminating entry: an empty field; one made in memory (no
        // text at all) gets a second one.
        record += fPaths[fFileCount] == nullptr ? "\t\t" : "\t";
    }
    record += '\n';
    return record;
}

void CArticleObject::WriteToFile(std::FILE* file)
{
    const std::string record = FormatRecord();
    const long position = std::ftell(file);
    if (!WriteBytes(file, record))
        throw OSErr(kWriteErr);
    // Offset 0 stands for "no record in the file", so a position of 0, or the -1 of a failed
    // ftell, is not kept. An offset known already stays.
    if (fRecordOffset == 0 && position > 0)
        fRecordOffset = position;
    fRecordFileCount = fFileCount;
    fDirty = false;
}

void CArticleObject::WriteFullToFile(std::FILE* file)
{
    const std::string record = FormatRecord();
    const long position = std::ftell(file);
    if (!WriteBytes(file, record))
        throw OSErr(kWriteErr);
    // The new place is kept apart from fRecordOffset, which still belongs to the present file.
    // UpdateFileOffset switches over once the newly written file is the one in use.
    fNewRecordOffset = position;
    fNewRecordFileCount = fFileCount;
    fDirty = false;
}

void CArticleObject::WriteMost(std::FILE* file)
{
    if (fRecordOffset <= 0 || std::fseek(file, long(fRecordOffset), SEEK_SET) != 0) {
        fDirty = false;
        return;
    }
    // The record in the file keeps the paths it was written with (a changed
    // path list reaches the file only by a rebuild), so its count stays too.
    const std::string fixed = FixedFields(fRecordFileCount);
    // A part of any other length would run into the paths behind it or leave old bytes before
    // them, so it is refused before a byte is written.
    if (fixed.size() != kArticleRecordFixedBytes || !WriteBytes(file, fixed))
        throw OSErr(kWriteErr);
    fDirty = false;
}

void CArticleObject::WriteStateAndContent(std::FILE* file)
{
    // Seeks from the current position, so the file must stand at the start of the record;
    // CommitChanges puts it there.
    if (std::fseek(file, long(kArticleRecordStateOffset), SEEK_CUR) != 0)
        throw OSErr(kWriteErr);
    // Four characters and the NUL that snprintf adds; the NUL must not reach the file, so four
    // bytes are written below.
    char bytes[5];
    std::snprintf(bytes, sizeof bytes, "%c\t%c\t", char('0' + fState), char('0' + fContent));
    if (std::fwrite(bytes, 1, 4, file) != 4)
        throw OSErr(kWriteErr);
    fDirty = false;
}

void CArticleObject::CommitChanges(std::FILE* file)
{
    // An article that has no record yet stays dirty here, as there is nothing to overwrite;
    // WriteToFile gives it its record.
    if (fRecordOffset <= 0)
        return;
    if (std::fseek(file, long(fRecordOffset), SEEK_SET) != 0)
        throw OSErr(kWriteErr);
    // For a deleted article the state digit is what counts, since ReadFromBuffer stops at it, so
    // the other fields keep their old bytes.
    if (fState == kStateDeleted)
        WriteStateAndContent(file);
    else
        WriteMost(file);
}

void CArticleObject::UpdateFileOffset()
{
    // Zero means that no full write is waiting to be adopted, so a second call changes nothing.
    if (fNewRecordOffset != 0) {
        fRecordOffset = fNewRecordOffset;
        fRecordFileCount = fNewRecordFileCount;
        fNewRecordOffset = 0;
    }
}

// ---- text file ---------------------------------------------------------------------

std::optional<fs::path> CArticleObject::TextFolder() const
{
    CMessageSet* set = GetMessageSet();
    // A list without a message set can carry a text folder of its own; with neither, the article
    // has no place for a text file.
    if (set == nullptr) {
        if (fList->GetTextFolder().empty())
            return std::nullopt;
        return fList->GetTextFolder();
    }
    try {
        std::optional<URL> folder = set->GetArticleFolder();
        if (!folder)
            return std::nullopt;
        return folder->FilePath();
    } catch (...) {
        // No folder means no text file: every caller reports that itself
        // (a failed save or read), with the article it was working on.
        return std::nullopt;
    }
}

std::optional<fs::path> CArticleObject::GetTextPath() const
{
    // Text number 0 means that the article has no text file. Number 12 names "12.txt", which need
    // not be the article's ID.
    if (fTextFile == 0)
        return std::nullopt;
    std::optional<fs::path> folder = TextFolder();
    if (!folder)
        return std::nullopt;
    return *folder / (std::to_string(fTextFile) + ".txt");
}

std::optional<URL> CArticleObject::GetTextURL() const
{
    std::optional<fs::path> path = GetTextPath();
    if (!path)
        return std::nullopt;
    return URL::FileURLWithPath(*path);
}

std::optional<fs::path> CArticleObject::ConstructTextURL(std::int32_t& number, bool unique) const
{
    // A free number is searched for only while the article has no text. The caller passes its
    // first choice in number, gets the number found back there, and has to store it in fTextFile
    // itself, as ClaimTextPath and SaveTextFile do.
    if (unique && fTextFile != 0)
        return std::nullopt;
    std::optional<fs::path> folder = TextFolder();
    if (!folder)
        return std::nullopt;
    auto pathOf = [&](std::int32_t n) { return *folder / (std::to_string(n) + ".txt"); };
    if (unique) {
        std::error_code ec;
        // With first choice 12 and both "12.txt" and "13.txt" present, number ends at 14. Each
        // taken number also reports an ID one past the list's last. The test of ec keeps the loop
        // going into the body on an error, where it ends without a path instead of treating the
        // name as free.
        while (fs::exists(pathOf(number), ec) || ec) {
            if (ec)
                return std::nullopt;
            ++number;
            fList->ArticlesIDRead(fList->GetLastID() + 1);
        }
    }
    return pathOf(number);
}

std::optional<fs::path> CArticleObject::ClaimTextPath()
{
    if (fTextFile != 0)
        return GetTextPath();
    std::int32_t number = fID;
    std::optional<fs::path> path = ConstructTextURL(number, true);
    // The number is stored before any file exists, because AppendTextFile finds its path through
    // fTextFile and creates the file on its first write.
    if (path) {
        fTextFile = number;
        SetDirty();
    }
    return path;
}

// Without replace, an article that has a text gets the bytes appended, and one without gets a new
// file under a free number. With replace, the whole text is written under the article's ID: with
// ID 12 and text number 15, "12.txt" is written, the number becomes 12, and "15.txt" is removed
// last.
bool CArticleObject::SaveTextFile(const char* bytes, std::size_t length, bool replace)
{
    if (bytes == nullptr || length == 0)
        return false;
    if (!replace && fTextFile != 0)
        return AppendTextFile(bytes, length);
    std::int32_t number = fID;
    std::optional<fs::path> path;
    if (replace) {
        std::optional<fs::path> folder = TextFolder();
        if (folder)
            path = *folder / (std::to_string(number) + ".txt");
    } else {
        path = ConstructTextURL(number, true);
    }
    if (!path)
        return false;
    // An open descriptor stays bound to the file it was opened on, so appends after this save must
    // open the new text afresh.
    if (fAppendFD >= 0) {
        ::close(fAppendFD);
        fAppendFD = -1;
    }
    // The text file the article had until now: a replacement under another
    // number (the ID's) leaves it behind otherwise.
    const std::optional<fs::path> older = fTextFile != 0 && fTextFile != number ? GetTextPath() : std::nullopt;
    // On failure fTextFile is unchanged and the older file is still there, so the article goes on
    // naming its former text.
    if (platform::WriteFileAtomically(*path, std::string_view(bytes, length)) != 0)
        return false;
    fTextFile = number;
    SetDirty();
    // Only once the new text is complete on disk is the old one removed.
    if (older) {
        std::error_code ec;
        fs::remove(*older, ec);
    }
    return true;
}

bool CArticleObject::AppendTextFile(const char* bytes, std::size_t length)
{
    if (bytes == nullptr || length == 0)
        return false;
    std::optional<fs::path> path = GetTextPath();
    if (!path)
        return false;
    // The descriptor stays open between calls, so a text arriving in pieces is not reopened for
    // each. O_APPEND puts every piece at the end, and mode 0600 gives a newly created file to its
    // owner alone. SyncTextFile, SaveTextFile, CleanUp or the destructor closes it.
    if (fAppendFD < 0) {
        fAppendFD = ::open(path->c_str(), O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0600);
        if (fAppendFD < 0)
            return false;
    }
    return platform::WriteAll(fAppendFD, std::string_view(bytes, length));
}

bool CArticleObject::SyncTextFile()
{
    if (fAppendFD < 0)
        return true;
    // The descriptor is closed and forgotten even when the flush fails. A failure is thus reported
    // once: the next call finds nothing open and returns true.
    const bool synced = ::fsync(fAppendFD) == 0;
    ::close(fAppendFD);
    fAppendFD = -1;
    return synced;
}

bool CArticleObject::OverWriteTextFile(const char* bytes, std::size_t length)
{
    if (bytes == nullptr)
        return false;
    std::optional<fs::path> path = GetTextPath();
    if (!path)
        return false;
    // Ends any appending first, since a descriptor kept open would still point at the file as it
    // was before the rewrite.
    SyncTextFile();
    std::string text;
    // Only the first length bytes change and the size stays: 80 new bytes on a text of 500 keep
    // bytes 80 to 499. A text shorter than the new bytes is refused.
    if (!ReadText(text) || text.size() < length)
        return false;
    text.replace(0, length, bytes, length);
    return platform::WriteFileAtomically(*path, text) == 0;
}

bool CArticleObject::ReadText(std::string& text) const
{
    text.clear();
    std::optional<fs::path> path = GetTextPath();
    if (!path)
        return false;
    std::ifstream in(*path, std::ios::binary);
    if (!in)
        return false;
    text.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    // An empty file counts as no text, the same as a missing one.
    return !text.empty();
}

std::size_t CArticleObject::ReadTextStart(char* buffer, std::size_t size) const
{
    std::optional<fs::path> path = GetTextPath();
    if (!path || buffer == nullptr || size == 0)
        return 0;
    std::FILE* file = std::fopen(path->c_str(), "rb");
    if (file == nullptr)
        return 0;
    // The bytes are not terminated here. A result of 0 can mean no file or an empty one;
    // GetTextData adds the NUL for callers that want a C string.
    const std::size_t read = std::fread(buffer, 1, size, file);
    std::fclose(file);
    return read;
}

std::size_t CArticleObject::GetTextData(char* buffer, std::size_t size) const
{
    if (buffer == nullptr || size == 0)
        return 0;
    // One byte is held back for the NUL, so a buffer of 4096 takes at most 4095 bytes of text.
    // With nothing read the buffer becomes an empty string.
    const std::size_t read = ReadTextStart(buffer, size - 1);
    buffer[read] = 0;
    return read;
}

// ---- header values -------------------------------------------------------------------

void CArticleObject::setMIMEHeaders(const CMIMEHeaders& headers, bool copy)
{
    fMajorType = headers.GetMajorType();
    fFileKind = headers.GetFileKind();
    CMessageSet* set = GetMessageSet();
    const std::int16_t type = set != nullptr ? set->GetSetType() : 0;
    // In subscription and search sets the message ID is left as it is. An article without a set
    // has type 0 here and is compared like any other.
    if (type != kSetTypeSubscription && type != kSetTypeSearch) {
        const char* messageID = headers.GetMessageID();
        fMessageID = messageID != nullptr ? messageID : "";
    }
    const char* reply = headers.GetReplyAddress();
    // An address that fails the check clears the stored one, so a reply address from earlier
    // headers does not linger.
    if (reply != nullptr && UMessageUtils::IsValidEmailAddress(reply))
        fReplyAddress = reply;
    else
        fReplyAddress = "";
    if (copy && fHeader != nullptr) {
        // A mail's header shows its subject as text, its encoded words
        // decoded, as the header download does for news.  The sender stays
        // as written: the allowed senders are matched on it.
        if (const char* subject = headers.GetSubject()) {
            std::string text = subject;
            DecodeHeaderWords(text);
            fHeader->SetSubject(text.c_str(), true);
        }
        const char* from = headers.GetFrom();
        if (from != nullptr && *from != 0)
            fHeader->SetFrom(from);
        fHeader->SetDate(headers.GetDate());
    }
    SetDirty();
}

// ---- readers -------------------------------------------------------------------------

std::size_t CArticleObject::ReadHeaderBlock(std::vector<char>& text, std::size_t& read) const
{
    // One zero byte more than is read, so the block is a terminated string for the searches that
    // follow.
    text.assign(kArticleHeaderReadSize + 1, 0);
    read = ReadTextStart(text.data(), kArticleHeaderReadSize);
    if (read == 0)
        return 0;
    // Returns the length of the header block, or 0 when no start of a body was found in the part
    // read. Callers tell that case from "no text" by read, which is then not 0.
    const char* body = UInternet::FindBodyStarts(text.data(), long(read));
    return body != nullptr && body != text.data() ? std::size_t(body - text.data()) : 0;
}

bool CArticleObject::GetFullHeaders(char* buffer, std::size_t size) const
{
    return GetFullHeaders(buffer, size, false);
}

bool CArticleObject::GetFullHeaders(char* buffer, std::size_t size, bool defuse) const
{
    if (buffer == nullptr || size == 0)
        return false;
    buffer[0] = 0;
    std::vector<char> text;
    std::size_t read = 0;
    const std::size_t header = ReadHeaderBlock(text, read);
    if (read == 0)
        return false;
    // Without a recognised end of the headers everything read is given, in each case cut to leave
    // room for the NUL.
    const std::size_t length = std::min(header != 0 ? header : read, size - 1);
    std::memcpy(buffer, text.data(), length);
    buffer[length] = 0;
    if (defuse) {
        // Turns each "{{" into "{(" and goes on behind it, so "{{{{" becomes "{({(". The length
        // does not change; the escaping that may lengthen the text comes afterwards and is given
        // the buffer's full size.
        for (char* p = buffer; (p = std::strstr(p, "{{")) != nullptr; p += 2)
            p[1] = '(';
        SanitizeStringForHTML(buffer, size);
    }
    return true;
}

bool CArticleObject::GetXFaceHeader(char* buffer, std::size_t size) const
{
    if (buffer != nullptr && size > 0)
        buffer[0] = 0;
    std::vector<char> text;
    std::size_t read = 0;
    const std::size_t headerLength = ReadHeaderBlock(text, read);
    if (read == 0)
        return false;
    // Cuts the text at the end of the headers, so the same words in the body are not found. If no
    // end was recognised, the length is 0 and the search finds nothing.
    text[headerLength] = 0;
    static constexpr char kField[] = "X-Face: ";
    const char* found = std::strstr(text.data(), kField);
    if (found == nullptr)
        return false;
    // The name counts only at the start of the text or right after a line end. If the first match
    // lies inside another line, one further match is tried.
    if (found != text.data() && found[-1] != '\r' && found[-1] != '\n') {
        found = std::strstr(found + 1, kField);
        if (found == nullptr || (found[-1] != '\r' && found[-1] != '\n'))
            return false;
    }
    char line[2048];
    line[0] = 0;
    const long left = long(headerLength - std::size_t(found - text.data()));
    GetHeaderLineFromBuffer(line, sizeof line, found, left, true, true);
    if (line[0] == 0)
        return false;
    const char* value = line + std::strlen(kField);
    while (*value == ' ' || *value == '\t' || *value == '\r' || *value == '\n')
        ++value;
    // The buffer may be null: the return value alone then tells whether the article has the field.
    // A value too long for the buffer is cut.
    if (buffer != nullptr && size > 0) {
        const std::size_t n = std::min(std::strlen(value), size - 1);
        std::memcpy(buffer, value, n);
        buffer[n] = 0;
    }
    return true;
}

std::unique_ptr<MCOMessageParser> CArticleObject::GetMessageParser() const
{
    std::string text;
    if (!ReadText(text))
        return nullptr;
    return std::make_unique<MCOMessageParser>(std::move(text));
}

std::unique_ptr<MCOMessageParser> CArticleObject::GetWrappedMessageParser() const
{
    std::string text;
    if (!ReadText(text))
        return nullptr;
    auto* filter = new CWordWrapFilter;
    CTextFilterChain chain;
    chain.AddFilter(filter);
    filter->fCRLFOutput = true;
    filter->fSkipHeader = true;
    long offset = 0;
    long length = 0;
    if (UInternet::FindField("Content-Transfer-Encoding", text.c_str(), &offset, &length)) {
        std::string field = text.substr(std::size_t(offset), std::size_t(length));
        const std::size_t colon = field.find(':');
        std::string value = colon == std::string::npos ? std::string() : field.substr(colon + 1);
        // If only blanks follow the colon, the search gives npos and the erase empties the value,
        // which then counts as not quoted-printable.
        value.erase(0, value.find_first_not_of(" \t"));
        value = value.substr(0, std::min<std::size_t>(value.size(), 1023));
        // Sixteen characters are the length of "quoted-printable", so "Quoted-Printable" matches
        // whatever its case and whatever follows it in the field.
        std::string start = value.substr(0, 16);
        std::transform(start.begin(), start.end(), start.begin(),
                       [](unsigned char c) { return char(std::tolower(c)); });
        filter->fQuotedPrintable = !value.empty() && start == "quoted-printable";
    }
    // The filter works in place and may lengthen the text with line breaks, so the buffer is grown
    // first: 1000 bytes get room for 2000 and one more byte. processed goes in as the text's
    // length and comes out as the filtered length, to which the string is cut again.
    const std::size_t room = text.size() * 2;
    std::size_t processed = text.size();
    text.resize(room + 1);
    try {
        chain.ProcessText(text.data(), processed, room);
    } catch (OSErr) {
        return nullptr;
    }
    text.resize(processed);
    return std::make_unique<MCOMessageParser>(std::move(text));
}

bool CArticleObject::ArticleContains(const char* text, bool caseSensitive) const
{
    return ArticleContains(text, caseSensitive, true);
}

bool CArticleObject::ArticleContains(const char* text, bool caseSensitive, bool rendered) const
{
    if (text == nullptr)
        return false;
    // The rendered search looks at the text as the parser shows it. The other one looks at the
    // file's own bytes, headers and transfer encoding included, and gives up if they are not valid
    // UTF-8.
    if (rendered) {
        std::unique_ptr<MCOMessageParser> parser = GetMessageParser();
        return parser != nullptr && Contains(parser->plainTextRendering(), text, caseSensitive);
    }
    std::string raw;
    if (!ReadText(raw) || !IsValidUTF8(raw))
        return false;
    return Contains(raw, text, caseSensitive);
}

// ---- saved files ----------------------------------------------------------------------

const char* CArticleObject::GetFilePath(std::int32_t index) const
{
    if (index < 0 || index >= fFileCount || fPaths == nullptr)
        return nullptr;
    return fPaths[index];
}

void CArticleObject::ChangePaths()
{
    // SetDirty alone would only have the fixed fields rewritten with the old path count.
    // SetStringsChanged lets the list know that strings changed as well.
    SetDirty();
    fList->SetStringsChanged();
}

void CArticleObject::FreePaths()
{
    if (fPaths == nullptr)
        return;
    // Runs one past the paths, because the terminator at index fFileCount is a string of its own
    // after reading. Pointer and count are reset together, since other methods index the array by
    // the count.
    for (int i = 0; i <= fFileCount; ++i)
        fList->DeallocateObject(fPaths[i]);
    fList->DeallocateObject(fPaths);
    fPaths = nullptr;
    fFileCount = 0;
}

bool CArticleObject::AddFileURL(const fs::path& file)
{
    const std::string path = file.string();
    // TAB and line ends separate the fields and records of the file and a NUL ends the line when
    // it is read, so a path holding one of them could not be read back.
    if (path.empty() || path.size() > kArticleMaxPathBytes ||
        path.find_first_of(std::string_view("\t\r\n\0", 4)) != std::string::npos)
        return false;
    // The count is a signed 16-bit number here and in the record; one more would turn negative and
    // be refused on reading.
    if (fFileCount == INT16_MAX)
        return false;
    // With two paths the new array has four entries: the two old pointers, the new path and the
    // null terminator. The old strings move over by pointer, so only the old terminator and the
    // old array are given back.
    char** array = fList->AllocateCharStarArray(std::size_t(fFileCount) + 2);
    for (int i = 0; i < fFileCount; ++i)
        array[i] = fPaths[i];
    array[fFileCount] = nullptr;
    array[fFileCount + 1] = nullptr;
    if (fPaths != nullptr) {
        fList->DeallocateObject(fPaths[fFileCount]);
        fList->DeallocateObject(fPaths);
    }
    array[fFileCount] = fList->CopyString(path.c_str());
    fPaths = array;
    ++fFileCount;
    ForgetImageCount();
    ChangePaths();
    return true;
}

void CArticleObject::RemoveFileURL(std::int32_t index)
{
    if (index < 0 || index >= fFileCount)
        return;
    // Removing the last path gives back the array too, so an article without files has no array
    // and its record ends after the fixed fields.
    if (fFileCount == 1) {
        RemoveFileURLs();
        return;
    }
    fList->DeallocateObject(fPaths[index]);
    // The shift takes the terminator along. Of three paths, removing index 1 moves path 2 to entry
    // 1 and the terminator to entry 2, and entry 3 is set to null.
    for (int i = index; i < fFileCount; ++i)
        fPaths[i] = fPaths[i + 1];
    fPaths[fFileCount] = nullptr;
    --fFileCount;
    ForgetImageCount();
    ChangePaths();
}

void CArticleObject::RemoveFileURLs()
{
    const bool had = fPaths != nullptr || fFileCount != 0;
    FreePaths();
    ForgetImageCount();
    // An article that had no files stays clean and causes no write.
    if (had)
        ChangePaths();
}

void CArticleObject::UpdateFileURL(std::int32_t index, const fs::path& file)
{
    const std::string path = file.string();
    if (index < 0 || index >= fFileCount || path.empty() || path.size() > kArticleMaxPathBytes ||
        path.find_first_of(std::string_view("\t\r\n\0", 4)) != std::string::npos)
        return;
    // The copy is made before the old string is given back, so the entry still holds its former
    // path if copying throws.
    char* copy = fList->CopyString(path.c_str());
    fList->DeallocateObject(fPaths[index]);
    fPaths[index] = copy;
    ForgetImageCount();
    ChangePaths();
}

bool CArticleObject::UpdateFileURLForPathChange(const char* oldText, const char* newText)
{
    if (fFileCount == 0)
        return true;
    if (oldText == nullptr || newText == nullptr || *oldText == 0 || *newText == 0)
        return false;
    // The paths are changed one after another, and the first that does not fit ends the loop with
    // false. Those before it keep their new value.
    for (int i = 0; i < fFileCount; ++i) {
        std::string path(fPaths[i] != nullptr ? fPaths[i] : "");
        if (path.size() > 2047)
            path.resize(2047);
        const std::size_t at = path.find(oldText);
        // Replaces the first occurrence and requires something to follow it: "/old/a.jpg" with
        // "/old" and "/new" gives at 0, after 4 and the result "/new/a.jpg". The new path must
        // exist already, so files have to be moved before this is called.
        const std::size_t after = at == std::string::npos ? at : at + std::strlen(oldText);
        if (at == std::string::npos || after >= path.size())
            return false;
        const std::string changed = path.substr(0, at) + newText + path.substr(after);
        std::error_code ec;
        if (!fs::exists(changed, ec))
            return false;
        UpdateFileURL(i, changed);
    }
    return true;
}

std::optional<fs::path> CArticleObject::CreateFileURL(std::int32_t index) const
{
    const char* path = GetFilePath(index);
    if (path == nullptr || *path == 0)
        return std::nullopt;
    return fs::path(path);
}

bool CArticleObject::GetFileRef(fs::path& file, std::int32_t index) const
{
    std::optional<fs::path> path = CreateFileURL(index);
    std::error_code ec;
    // file is set only when the path exists; archiving relies on the false return to leave out
    // files that are gone.
    if (!path || !fs::exists(*path, ec))
        return false;
    file = *path;
    return true;
}

std::string CArticleObject::GetFilename(std::int32_t index) const
{
    std::optional<fs::path> path = CreateFileURL(index);
    return path ? path->filename().string() : std::string();
}

std::string CArticleObject::GetSuffix(std::int32_t index) const
{
    std::optional<fs::path> path = CreateFileURL(index);
    if (!path)
        return std::string();
    std::string extension = path->extension().string();
    if (!extension.empty() && extension[0] == '.')
        extension.erase(0, 1);
    return extension;
}

std::optional<fs::path> CArticleObject::GetURLForFilename(const char* name) const
{
    if (name == nullptr)
        return std::nullopt;
    for (int i = 0; i < fFileCount; ++i)
        if (std::optional<fs::path> path = CreateFileURL(i); path && path->filename() == name)
            return path;
    return std::nullopt;
}

namespace {

bool IsImagePath(const char* path)
{
    if (path == nullptr)
        return false;
    // The name alone decides, by its last dot; the file itself is not opened, so one that has been
    // deleted still counts.
    const char* dot = std::strrchr(path, '.');
    if (dot == nullptr)
        return false;
    const MimeEntry* entry = FindBySuffix(dot);
    return entry != nullptr && IsKnownImageType(entry->subtype);
}

}  // namespace

void CArticleObject::ForgetImageCount()
{
    // -1 means "not counted yet". Each method that changes the paths has to call this, or
    // GetNumImages would go on returning the old number.
    fImageCount = -1;
    // The galleries count this article's images again.
    CArticleHeaderList::ImageCountsChanged();
}

std::int32_t CArticleObject::GetNumImages() const
{
    if (fFileCount == 0)
        return 0;
    if (fImageCount >= 0)
        return fImageCount;
    std::int32_t count = 0;
    for (int i = 0; i < fFileCount; ++i)
        if (IsImagePath(fPaths[i]))
            ++count;
    fImageCount = count;
    return count;
}

std::string CArticleObject::GetImagePath(std::int32_t index) const
{
    if (fFileCount == 0) {
        // A header may still say that decoded files exist when the article has none left. It is
        // set back to having a body, so asking for an image can change the header even though this
        // method is const.
        if (fHeader != nullptr && fHeader->GetContent() >= kContentDecodedFile)
            fHeader->SetContent(kContentBody);
        return std::string();
    }
    if (index < 0 || index >= fFileCount || index >= GetNumImages())
        return std::string();
    // The index counts images and not paths. For a text file followed by two images, index 1 skips
    // the text, passes the first image with seen at 0 and returns the second.
    std::int32_t seen = 0;
    for (int i = 0; i < fFileCount; ++i) {
        if (!IsImagePath(fPaths[i]))
            continue;
        if (seen++ == index)
            return fPaths[i];
    }
    return std::string();
}

// ---- downloads -------------------------------------------------------------------------

void CArticleObject::BeginDownload(TJob* job)
{
    // Several downloads can run at once: the counter counts them, while fJob holds the latest,
    // which is the one StopDownload acts on.
    fJob = job;
    ++fRunningDownloads;
}

std::int16_t CArticleObject::EndDownload()
{
    fJob = nullptr;
    std::int16_t previous = fRunningDownloads.load();
    // A failed exchange reloads previous and tries again, so two downloads ending together are
    // both counted, and the counter does not drop below 0. From 2 it stores 1 and returns 1; the
    // last one returns 0, and a call with none running returns -1.
    while (!fRunningDownloads.compare_exchange_weak(previous, std::int16_t(previous > 0 ? previous - 1 : 0))) {
    }
    return std::int16_t(previous - 1);
}

void CArticleObject::JobSuccess(TJob*)
{
    EndDownload();
}

void CArticleObject::JobFailure(OSErr, TJob*)
{
    EndDownload();
}

void CArticleObject::KillDownload()
{
    if (fHeader != nullptr)
        fHeader->KillDownloads();
}

void CArticleObject::StopDownload()
{
    // Read once into a local, so the null test and the use below see the same job even if another
    // thread clears fJob in between.
    TJob* job = fJob.load();
    if (job == nullptr)
        return;
    fStopping = true;
    if (TJobThread* thread = job->GetThread())
        thread->StopAll();
    fStopping = false;
    fJob = nullptr;
}

// ---- windows ------------------------------------------------------------------------------

void CArticleObject::ShowRawSource()
{
    StoredArticleServices& services = GetStoredArticleServices();
    // The window is made on first use and then shown again; if none can be made, nothing happens.
    if (fSourceWindow == nullptr)
        fSourceWindow = services.MakeSourceWindow(this);
    if (fSourceWindow != nullptr)
        services.ShowSourceWindow(fSourceWindow);
}

std::string CArticleObject::GetTextSelectionInArticleView() const
{
    if (fViewController == nullptr)
        return {};
    StoredArticleServices& services = GetStoredArticleServices();
    // The reader may have moved on to another article, and its selection would then not be from
    // this one.
    if (services.ReaderArticle(fViewController) != this)
        return {};
    const std::string html = services.ReaderSelectionHTML(fViewController);
    if (html.empty())
        return {};
    return FlattenHTMLShowingQuotes(html);
}

// ---- end of life -------------------------------------------------------------------------

void CArticleObject::CleanUp(bool deleteText)
{
    if (fAppendFD >= 0) {
        ::close(fAppendFD);
        fAppendFD = -1;
    }
    // The path is built from fTextFile and the set's folder. Without deleteText the file stays,
    // and so does the number that names it.
    if (deleteText) {
        if (std::optional<fs::path> path = GetTextPath()) {
            std::error_code ec;
            fs::remove(*path, ec);
        }
    }
    if (fHeader != nullptr) {
        // The header may hold another article by now, so its link is cleared only when it points
        // here.
        if (fHeader->GetStoredArticle() == this)
            fHeader->SetStoredArticle(nullptr);
        fHeader = nullptr;
    }
    // The reader showing the article must not reach it once it is freed,
    // which may be before the notice below arrives.
    if (fViewController != nullptr && platform::MainThreadQueue::InMainThread()) {
        void* reader = fViewController;
        // Cleared before the call, so code that the reader runs in response finds no reader
        // attached to this article any more.
        fViewController = nullptr;
        GetStoredArticleServices().ReaderArticleGone(reader, this);
    }
    // Always through the main thread's queue, also on the main thread: the
    // list cleans articles up under its locks, and the views that hear of
    // it must not run there.  They only compare address and serial.
    void* address = this;
    // Address and serial are copied out because the posted function may run after the article is
    // freed, so it must not capture this or read a member.
    const std::uint64_t serial = fSerial;
    platform::MainThreadQueue::Shared().Post([address, serial]() {
        platform::UserInfo info;
        info[kArticlePointerKey] = address;
        info[kArticleSerialKey] = serial;
        platform::NotificationCenter::Default().Post(kArticleGoingAwayNotification, nullptr, info);
    });
}

}  // namespace varn
