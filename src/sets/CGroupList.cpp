/*
 * Keeps a list of newsgroups in memory and in a file, and answers questions about its names,
 * estimates and flags. A server's reply lines enter through CreateEntry, which rewrites them and
 * appends them for a full list or adds them singly otherwise; ProcessList then ends the retrieval
 * by writing the file. Accessors that load do so on first use, and while fRetrieving is set the
 * readers see no lines at all. fChanged marks lines the file lacks, and SaveChanges, Dispose and
 * the destructor act on it. MatchGroups builds a separate list without a file from the lines that
 * fit a search.
 */
#include "sets/CGroupList.h"

#include "foundation/AlertManager.h"
#include "foundation/MemBlock.h"
#include "foundation/Wildcard.h"
#include "platform/AtomicFile.h"
#include "store/UserRegularExpression.h"

#include <algorithm>
#include <cerrno>
#include <charconv>
#include <climits>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

namespace varn {

namespace {

// CR and LF count as blanks, so the line end of a reply is skipped like any other gap and cannot
// be taken for a flag.
bool IsBlank(char c)
{
    return c == ' ' || c == '\t' || c == '\n' || c == '\v' || c == '\f' || c == '\r';
}

// The parameter is unsigned on purpose: as a signed char the byte 0xC3 of a UTF-8 name would be
// -61, below 0x20, and count as a control character.
bool IsControl(unsigned char c)
{
    return c < 0x20 || c == 0x7F;
}

const char* SkipBlanks(const char* p)
{
    while (*p != '\0' && IsBlank(*p))
        ++p;
    return p;
}

// A signed decimal number as "%lld" reads it (blanks, an optional sign,
// digits); false when there is none or it does not fit.
bool ReadNumber(const char*& p, std::int64_t& value)
{
    p = SkipBlanks(p);
    const char* start = p;
    bool negative = false;
    if (*p == '+' || *p == '-') {
        negative = *p == '-';
        ++p;
    }
    const char* digits = p;
    while (*p >= '0' && *p <= '9')
        ++p;
    if (p == digits) {
        // Without digits p goes back to before the sign, though the blanks stay skipped.
        p = start;
        return false;
    }
    std::uint64_t magnitude = 0;
    if (std::from_chars(digits, p, magnitude).ec != std::errc())
        return false;
    if (negative) {
        // The negative range reaches one further than the positive. The magnitude
        // 9223372036854775808 is taken with a minus sign only, and is mapped to INT64_MIN directly
        // because it does not fit a signed number that could be negated.
        if (magnitude > std::uint64_t(INT64_MAX) + 1)
            return false;
        value = magnitude == std::uint64_t(INT64_MAX) + 1 ? INT64_MIN : -std::int64_t(magnitude);
    } else {
        if (magnitude > std::uint64_t(INT64_MAX))
            return false;
        value = std::int64_t(magnitude);
    }
    return true;
}

// An unsigned 32-bit decimal followed by CR at text; the position after the
// CR, or none.
const char* ReadDateLine(const char* text, const char* end, ProgramDate& date)
{
    // The text is a file block with no NUL at its end, so each step tests end before it reads a
    // byte. A value above 4294967295 does not fit and is refused like a missing CR.
    const char* p = text;
    while (p < end && *p >= '0' && *p <= '9')
        ++p;
    if (p == text || p == end || *p != '\r')
        return nullptr;
    std::uint32_t value = 0;
    if (std::from_chars(text, p, value).ec != std::errc())
        return nullptr;
    date = value;
    return p + 1;
}

// "GLVERSION: %d\r" at text; the position after the CR, or none.
const char* ReadVersionLine(const char* text, const char* end, std::int32_t& version)
{
    static constexpr std::string_view kPrefix = "GLVERSION: ";
    if (std::size_t(end - text) < kPrefix.size() || std::memcmp(text, kPrefix.data(), kPrefix.size()) != 0)
        return nullptr;
    const char* p = text + kPrefix.size();
    const char* digits = p;
    if (p < end && (*p == '-' || *p == '+'))
        ++p;
    while (p < end && *p >= '0' && *p <= '9')
        ++p;
    if (p == digits || p == end || *p != '\r')
        return nullptr;
    // std::from_chars takes a minus sign but no plus, so a plus is stepped over first. A sign
    // without digits passes the test above and fails here.
    const char* first = *digits == '+' ? digits + 1 : digits;
    if (std::from_chars(first, p, version).ec != std::errc())
        return nullptr;
    return p + 1;
}

// The text cut to at most limit bytes without splitting a UTF-8 character.
std::string_view CutUTF8(std::string_view text, std::size_t limit)
{
    if (text.size() <= limit)
        return text;
    // text[size] is the first byte left out; while it is a continuation byte the cut would fall
    // inside a character. With a limit of 240 and a two-byte character at 239 and 240, the cut
    // moves back to 239 and the whole character goes.
    std::size_t size = limit;
    while (size > 0 && (static_cast<unsigned char>(text[size]) & 0xC0) == 0x80)
        --size;
    return text.substr(0, size);
}

char FoldASCII(char c)
{
    return (c >= 'A' && c <= 'Z') ? char(c - 'A' + 'a') : c;
}

bool Contains(std::string_view name, std::string_view text, bool caseSensitive)
{
    if (caseSensitive)
        return name.find(text) != std::string_view::npos;
    const auto found = std::search(name.begin(), name.end(), text.begin(), text.end(),
                                   [](char a, char b) { return FoldASCII(a) == FoldASCII(b); });
    // The second test matters for an empty name: std::search then returns begin, which equals end,
    // yet an empty text is contained in everything, as it is for find above.
    return found != name.end() || text.empty();
}

}  // namespace

CGroupList::CGroupList(std::int16_t kind, CAccountObject* account) : fKind(kind), fAccount(account) {}

CGroupList::~CGroupList()
{
    // A list still being retrieved is not written, since its partial lines would replace the whole
    // file. The catch below keeps any exception from leaving the destructor.
    if (fArray && fChanged && !fFile.empty() && !fRetrieving.load()) {
        try {
            WriteArrayToFile();
        } catch (...) {
            // The list goes; what could not be written is the old file.
        }
    }
}

// Only version 0 is acted on; the lines of any other version stay as they were read.
void CGroupList::ConvertFromVersion(std::int16_t version)
{
    if (version == 0) {
        // The older layout's lines are not ours to read: the list stays
        // empty until it is retrieved again.
        FreeArray();
        fConverted = true;
    }
}

// ---------------------------------------------------------------------------
// Reply lines

void CGroupList::CreateEntry(const char* line, bool fullList)
{
    if (line == nullptr)
        throw OSErr(kUnreadableLineErr);
    // The name: a run of non-blank bytes, measured before anything is copied.
    const char* p = SkipBlanks(line);
    const char* nameStart = p;
    while (*p != '\0' && !IsBlank(*p))
        ++p;
    const std::string_view name(nameStart, std::size_t(p - nameStart));
    std::int64_t highest = 0;
    std::int64_t lowest = 0;
    if (name.empty() || !ReadNumber(p, highest) || !ReadNumber(p, lowest))
        throw OSErr(kUnreadableLineErr);
    p = SkipBlanks(p);
    const char flag = *p;
    if (flag == '\0')
        throw OSErr(kUnreadableLineErr);
    if (name.size() > kMaxGroupNameLength)
        return;
    // A control character (a CR above all) would break the file's lines.
    if (IsControl(static_cast<unsigned char>(flag)) ||
        std::any_of(name.begin(), name.end(), [](char c) { return IsControl(static_cast<unsigned char>(c)); }))
        throw OSErr(kUnreadableLineErr);

    // A single new group must not appear twice, so the stored lines are needed before the lookup.
    // AddGroup with an empty line loads them and returns before adding anything. A full list skips
    // this, as a search for each appended line would be slow.
    if (!fullList) {
        if (!fArray)
            AddGroup({});  // loads the list
        if (fArray && fArray->GetIndexOfGroup(name) != 0)
            return;
    }
    std::int64_t estimate = 0;
    if (highest > 0 && highest > lowest) {
        // The numbers come from the server and may lie at both ends of the 64-bit range, where
        // their difference overflows 64 bits. The sum is done in 128 bits and capped at INT64_MAX.
        const __int128 span = __int128(highest) - __int128(lowest) + 1;
        estimate = span > __int128(INT64_MAX) ? INT64_MAX : std::int64_t(span);
    }
    // The 48 extra bytes cover two blanks, up to 19 digits, the flag, the CR and the NUL, 24 in
    // all, even beside a name of 255 bytes.
    char text[kMaxGroupNameLength + 48];
    const int length = std::snprintf(text, sizeof text, "%.*s %lld %c\r", int(name.size()), name.data(),
                                     static_cast<long long>(estimate), flag);
    if (length <= 0 || std::size_t(length) >= sizeof text)
        throw OSErr(kUnreadableLineErr);
    // The appended length counts the NUL that snprintf wrote, so the item holds it after its CR;
    // CGroupArray::Line strips it again. AddGroup gets the text without it.
    if (fullList)
        AppendGroup(text, std::uint32_t(length) + 1);
    else
        AddGroup(std::string_view(text, std::size_t(length)));
}

void CGroupList::ProcessList(ProgramDate date)
{
    fLastChecked = date == 0 ? GetCurrentDate() : date;
    if (fKind != kFullList) {
        if (!fArray) {
            try {
                ReadGroupsFromFile();
            } catch (OSErr) {
            }
            if (!fArray)
                fArray = std::make_unique<CGroupArray>(true);
        }
        // SaveChanges passes over an unchanged list, so the flag is set to have the file written
        // even when no group was added.
        fChanged = true;
        SaveChanges();
        return;
    }
    if (!fArray)
        fArray = std::make_unique<CGroupArray>(true);
    {
        // The lines came in the server's order through AppendGroup. Sorting them before the write
        // lets the next load find them in name order and search them by halving.
        std::lock_guard lock(fSortLock);
        fArray->Sort();
    }
    if (fFile.empty())
        return;
    // Unlike SaveChanges, this lets a failed write reach the caller.
    WriteArrayToFile();
}

void CGroupList::DisposeQuietly()
{
    FreeArray();
}

void CGroupList::ClearNewGroups(void* controller)
{
    if (fKind != kFullList || fAccount == nullptr)
        return;
    try {
        CGroupList* fresh = GetNewGroupsList(fAccount);
        if (fresh == nullptr)
            return;
        // What the list held is superseded by the full list just retrieved.
        fresh->FreeArray();
        // Cleared along with the lines, so that no later save takes the emptied list for a changed
        // one. Removing the file and calling Init then leaves a new, empty file.
        fresh->fChanged = false;
        fresh->fLastChecked = 0;
        const std::filesystem::path file = fresh->fFile;
        if (!file.empty()) {
            std::error_code error;
            std::filesystem::remove(file, error);
            fresh->Init(file);
        }
        // The pointer arrives untyped, so the caller must have passed a GroupListObserver pointer
        // and not one to another base of the same object.
        if (controller != nullptr)
            static_cast<GroupListObserver*>(controller)->newGroupsCleared(fresh);
    } catch (...) {
        // The new groups stay as they were.
    }
}

// ---------------------------------------------------------------------------
// The file

std::string CGroupList::FileNameFor(std::string_view accountName, std::int16_t kind)
{
    // Room for the suffix within a file system's 255-byte names.
    std::string name(CutUTF8(accountName, 240));
    // A leading dot would make the file a hidden one.
    if (!name.empty() && name[0] == '.')
        name[0] = '_';
    for (char& c : name)
        if (c == '/' || c == ':' || c == '\\' || c == '\0')
            c = '-';
    // The 240 bytes kept above become 243 with the suffix. WriteArrayToFile adds a dot in front
    // and seven characters behind for its temporary file, 251 in all, still within 255.
    name += kind == kNewGroups ? "_NG" : "_GL";
    return name;
}

// After a failed open fFile is empty, and that is what the other methods test: reading gives no
// lines and SaveChanges returns at once.
void CGroupList::Init(const std::filesystem::path& file)
{
    fFile = file;
    fHasData = false;
    if (fFile.empty())
        return;
    try {
        OpenFile();
        std::error_code error;
        const auto size = std::filesystem::file_size(fFile, error);
        fHasData = !error && size > 0;
    } catch (OSErr) {
        // Without its file the list works in memory; changes are not kept.
        fFile.clear();
    }
}

void CGroupList::OpenFile()
{
    if (fFile.empty())
        throw OSErr(kOpenErr);
    struct stat info {};
    // lstat looks at the entry itself, so a symbolic link is refused as not a regular file instead
    // of being followed.
    if (::lstat(fFile.c_str(), &info) == 0) {
        if (!S_ISREG(info.st_mode) || ::access(fFile.c_str(), R_OK | W_OK) != 0)
            throw OSErr(kOpenErr);
        return;
    }
    if (errno != ENOENT)
        throw OSErr(kOpenErr);
    // O_EXCL makes the call fail if the file has appeared since the check above, so a file made by
    // someone else in between is not taken over.
    const int fd = ::open(fFile.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC | O_NOFOLLOW, 0600);
    if (fd < 0)
        throw OSErr(kOpenErr);
    // Both the file and its folder entry are flushed, as a new name can be lost in a crash until
    // the folder itself is on disk. If either fails the file is removed again.
    const bool synced = ::fsync(fd) == 0;
    ::close(fd);
    if (!synced || platform::SyncFolder(fFile.parent_path()) != 0) {
        std::error_code error;
        std::filesystem::remove(fFile, error);
        throw OSErr(kOpenErr);
    }
}

// Lines held in memory are dropped first, unsaved ones included, so callers test fArray before
// they come here. An empty file gives an empty array; a file without a readable date line throws
// kCorruptErr and leaves the list without an array.
void CGroupList::ReadGroupsFromFile()
{
    FreeArray();
    if (fFile.empty())
        return;
    const int fd = ::open(fFile.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW);
    if (fd < 0)
        throw OSErr(kOpenErr);
    struct stat info {};
    if (::fstat(fd, &info) != 0) {
        ::close(fd);
        throw OSErr(kOpenErr);
    }
    if (info.st_size == 0) {
        ::close(fd);
        fArray = std::make_unique<CGroupArray>(true);
        return;
    }
    // Line ends are kept as 32-bit numbers, so a file close to 4 GB is refused before memory is
    // asked for.
    if (std::uint64_t(info.st_size) >= 0xFFFFFFF0ull) {
        ::close(fd);
        throw OSErr(kMemFullErr);
    }
    Handle block = NewHandle(std::size_t(info.st_size));
    if (block == nullptr) {
        ::close(fd);
        throw OSErr(kMemFullErr);
    }
    // One read of the whole file.
    std::size_t total = 0;
    while (total < std::size_t(info.st_size)) {
        const ssize_t got = ::read(fd, block->Data() + total, std::size_t(info.st_size) - total);
        if (got < 0 && errno == EINTR)
            continue;
        // A file that became shorter since fstat ends the loop early; total, not the size from
        // fstat, then bounds what is parsed.
        if (got <= 0)
            break;
        total += std::size_t(got);
    }
    ::close(fd);

    char* data = block->Data();
    const char* end = data + total;
    std::int32_t version = 0;
    const char* p = ReadVersionLine(data, end, version);
    // Without a version line the text is taken as version 0 and must start with the date. A
    // damaged version line gets here too, and then fails as a date.
    if (p == nullptr) {
        version = 0;
        p = data;
    }
    ProgramDate date = 0;
    p = ReadDateLine(p, end, date);
    if (p == nullptr) {
        DisposeHandle(block);
        throw OSErr(kCorruptErr);
    }
    fLastChecked = date;
    // A plain cast would wrap: 65536 would turn into 0 and pass for the older layout. Clamped, it
    // becomes 32767.
    fFileVersion = std::int16_t(std::clamp<std::int32_t>(version, INT16_MIN, INT16_MAX));

    // The lines: one pass counts the CRs and notes where each line ends.
    // Bytes after the last CR are no whole line and are left out.
    const std::size_t headerBytes = std::size_t(p - data);
    std::size_t bodyBytes = total - headerBytes;
    std::size_t lines = 0;
    for (const char* q = p; (q = static_cast<const char*>(std::memchr(q, '\r', std::size_t(end - q)))) != nullptr; ++q)
        ++lines;
    Handle offsets = NewHandle((lines + 1) * sizeof(std::uint32_t));
    if (offsets == nullptr) {
        DisposeHandle(block);
        throw OSErr(kMemFullErr);
    }
    auto* ends = reinterpret_cast<std::uint32_t*>(offsets->Data());
    ends[0] = 0;
    std::size_t line = 0;
    // Ends are counted from the first line, not from the start of the file: "a 5 y\r" and "bc 7
    // n\r" give the table 0, 6, 13. They stay right when the lines are moved down over the header,
    // and the block then serves as the array's storage.
    for (const char* q = p; (q = static_cast<const char*>(std::memchr(q, '\r', std::size_t(end - q)))) != nullptr; ++q)
        ends[++line] = std::uint32_t(q + 1 - p);
    bodyBytes = lines > 0 ? ends[lines] : 0;
    if (headerBytes > 0 && bodyBytes > 0)
        std::memmove(data, p, bodyBytes);
    SetHandleSize(block, bodyBytes);

    try {
        fArray = std::make_unique<CGroupArray>(block, offsets, true, true);
    } catch (...) {
        // Without an array to take them over, both blocks still belong to this method and must be
        // disposed of here.
        DisposeHandle(block);
        DisposeHandle(offsets);
        throw;
    }
    // A file written after the view reordered its lines is not in name
    // order: it is then searched line by line.
    if (!fArray->LinesInOrder())
        fArray->SetUnsorted();
    fChanged = false;
    if (fFileVersion != GetCurrentVersion())
        ConvertFromVersion(fFileVersion);
}

void CGroupList::ReadGroupsFromFileIfNecessary()
{
    if (fRetrieving.load() || fArray)
        return;
    // Subscribed groups are generated and not read from a file, and a match result has no file
    // behind it.
    if (fKind == kSubscribed) {
        GenerateSubscribedIfNecessary();
        return;
    }
    if (fKind == kMatchResult)
        return;
    ReadGroupsFromFile();
}

void CGroupList::SaveChanges()
{
    if (!fArray || !fChanged || fFile.empty())
        return;
    try {
        WriteArrayToFile();
    } catch (...) {
        // The file keeps what it had; the array stays changed.
    }
}

// Writes a temporary file next to the real one and renames it into place, which on one file system
// swaps old for new in a single step. Any failure removes the temporary file, leaves the old one
// and fChanged as they were, and throws kWriteErr.
void CGroupList::WriteArrayToFile()
{
    if (fFile.empty())
        throw OSErr(kWriteErr);
    const std::filesystem::path folder = fFile.parent_path();
    std::string temporary = (folder / ("." + fFile.filename().string() + ".XXXXXX")).string();
    const int fd = ::mkostemp(temporary.data(), O_CLOEXEC);
    if (fd < 0)
        throw OSErr(kWriteErr);
    bool ok = ::fchmod(fd, 0600) == 0;

    // The lines are gathered and written in pieces of at most 31,500 bytes.
    std::string buffer;
    buffer.reserve(32000);
    // After the first failure ok stays false, so later calls merely empty the buffer.
    auto flush = [&] {
        if (ok && !buffer.empty())
            ok = platform::WriteAll(fd, buffer);
        buffer.clear();
    };
    char header[64];
    const int headerLength = std::snprintf(header, sizeof header, "GLVERSION: %d\r%u\r", int(GetCurrentVersion()),
                                           static_cast<unsigned>(fLastChecked));
    buffer.append(header, std::size_t(headerLength));
    if (fArray) {
        for (ArrayIndexT i = 1; ok && i <= fArray->GetCount(); ++i) {
            std::string_view line = fArray->Line(i);
            // find gives npos when there is no NUL, and the smaller of that and the size keeps the
            // whole line.
            line = line.substr(0, std::min(line.find('\0'), line.size()));
            if (line.empty())
                continue;
            // With a limit of 31,500, a buffer of 31,490 bytes and a line of 20, the buffer goes
            // out first. This also empties it before an oversized line is written directly, which
            // keeps the lines in order.
            if (buffer.size() + line.size() > kGroupListWriteChunk)
                flush();
            if (line.size() > kGroupListWriteChunk) {
                ok = ok && platform::WriteAll(fd, line);
                continue;
            }
            buffer.append(line);
        }
    }
    flush();
    // The contents must be on disk before the rename; otherwise a crash could leave the real name
    // on an incomplete file.
    if (ok)
        ok = ::fsync(fd) == 0;
    if (::close(fd) != 0)
        ok = false;
    if (ok)
        ok = ::rename(temporary.c_str(), fFile.c_str()) == 0;
    if (!ok) {
        ::unlink(temporary.c_str());
        throw OSErr(kWriteErr);
    }
    platform::SyncFolder(folder);
    fFileVersion = GetCurrentVersion();
    fConverted = false;
    fChanged = false;
    fHasData = true;
}

// ---------------------------------------------------------------------------
// The lines

const CGroupArray* CGroupList::ReadableArray() const
{
    if (fRetrieving.load())
        return nullptr;
    return fArray.get();
}

void CGroupList::LoadForAccess()
{
    if (fArray || fRetrieving.load())
        return;
    try {
        ReadGroupsFromFileIfNecessary();
    } catch (OSErr) {
        // An unreadable list shows as empty.
    }
}

// Being const, this does not load the file: the count is 0 until another call has read the list.
// GetGroupData and GetItemSize behave the same way.
std::int32_t CGroupList::GetGroupCount() const
{
    const CGroupArray* array = ReadableArray();
    return array ? array->GetCount() : 0;
}

std::string CGroupList::GetGroupName(ArrayIndexT index)
{
    LoadForAccess();
    const CGroupArray* array = ReadableArray();
    if (!array)
        return {};
    const std::string_view line = array->Line(index);
    if (line.empty() || line.size() >= kMaxGroupLineLength + 1)
        return {};
    std::string_view name;
    if (fFileVersion != 0 && CGroupArray::NameOfLine(line, name))
        return std::string(name);
    // A line of the older layout, or one without blank: the line without its
    // last three characters (nothing of a shorter line).
    return line.size() > 3 ? std::string(line.substr(0, line.size() - 3)) : std::string();
}

std::int64_t CGroupList::GetGroupEstimate(ArrayIndexT index)
{
    LoadForAccess();
    const CGroupArray* array = ReadableArray();
    if (!array || fFileVersion == 0)
        return 0;
    const std::string_view line = array->Line(index);
    if (line.size() > kMaxGroupLineLength)
        return 0;
    return CGroupArray::EstimateOfLine(line);
}

std::string CGroupList::GetGroupStatus(ArrayIndexT index)
{
    LoadForAccess();
    const CGroupArray* array = ReadableArray();
    if (!array)
        return {};
    const std::string_view line = array->Line(index);
    if (line.size() >= kMaxGroupLineLength + 1)
        return {};
    const std::size_t cr = line.find('\r');
    if (cr == std::string_view::npos || cr == 0)
        return {};
    // The flag is the byte before the CR: in "alt.test 400 y\r" the CR is at 14 and the flag at
    // 13. A CR at 0 has no byte before it and was turned away above.
    return std::string(1, line[cr - 1]);
}

std::string CGroupList::GetGroupData(ArrayIndexT index) const
{
    const CGroupArray* array = ReadableArray();
    if (!array)
        return {};
    const std::string_view line = array->Line(index);
    if (line.size() >= kMaxGroupLineLength + 1)
        return {};
    return std::string(line);
}

std::uint32_t CGroupList::GetItemSize(ArrayIndexT index) const
{
    const CGroupArray* array = ReadableArray();
    if (!array)
        return 0;
    const std::string_view line = array->Line(index);
    const std::size_t cr = line.find('\r');
    return cr == std::string_view::npos ? 0 : std::uint32_t(cr + 1);
}

bool CGroupList::GroupExists(std::string_view name)
{
    return GetGroupIndex(name) != 0;
}

ArrayIndexT CGroupList::GetGroupIndex(std::string_view name)
{
    LoadForAccess();
    const CGroupArray* array = ReadableArray();
    return array ? array->GetIndexOfGroup(name) : 0;
}

void CGroupList::AddGroup(std::string_view line)
{
    if (!fArray) {
        try {
            if (fKind == kSubscribed)
                GenerateSubscribedIfNecessary();
            else
                ReadGroupsFromFile();
        } catch (OSErr) {
            // An unreadable file is replaced by what is added now.
        }
        if (!fArray)
            fArray = std::make_unique<CGroupArray>(true);
    }
    // One line: up to its first CR, LF or NUL, ended by a CR.
    line = line.substr(0, std::min(line.find_first_of(std::string_view("\r\n\0", 3)), line.size()));
    if (line.empty())
        return;
    std::string text(line);
    text += '\r';
    // A list in name order puts the line in its place; one ordered by the view, or still unsorted,
    // takes it at the end. Duplicates are not looked for here, which is why CreateEntry asks
    // GetIndexOfGroup first.
    if (fArray->IsKeptSorted())
        fArray->AddItem(text.data(), std::uint32_t(text.size()));
    else
        fArray->InsertItemsAt(1, IndexLast, text.data(), std::uint32_t(text.size()));
    fChanged = true;
}

// Takes the bytes as they are, so the caller supplies the CR. fChanged is left alone: ProcessList
// writes a full list without asking for it, and a match result has nothing to save.
void CGroupList::AppendGroup(const char* line, std::uint32_t length)
{
    if (line == nullptr || length == 0)
        return;
    if (!fArray)
        fArray = std::make_unique<CGroupArray>(false);
    else if (fArray->IsKeptSorted())
        fArray->SetUnsorted();
    fArray->ReserveForAppend(length);
    fArray->InsertItemsAt(1, IndexLast, line, length);
}

void CGroupList::RemoveIndex(ArrayIndexT index)
{
    if (!fArray)
        return;
    // RemoveItemAt reports nothing when it refuses an index, so the counts before and after tell
    // whether a line really went.
    const ArrayIndexT before = fArray->GetCount();
    fArray->RemoveItemAt(index);
    if (fArray->GetCount() != before && fKind != kMatchResult)
        fChanged = true;
}

ProgramDate CGroupList::GetLastCheckedDate()
{
    // The date stands in the file's header, so asking for it reads the whole list, which then
    // stays loaded.
    if (!fArray && !fRetrieving.load() && fKind != kSubscribed && fKind != kMatchResult) {
        try {
            ReadGroupsFromFile();
        } catch (OSErr) {
        }
    }
    return fLastChecked;
}

void CGroupList::SortBy(std::int16_t field, bool reversed)
{
    if (!fArray || fArray->GetCount() == 0 || fRetrieving.load())
        return;
    std::lock_guard lock(fSortLock);
    switch (field) {
    case kFieldName:
        fArray->SortByName(reversed);
        break;
    case kFieldCount:
        // Ordering by estimate clears the sorted flags, so names are searched line by line until
        // the list is sorted by name again.
        fArray->ReorderLines(
            [](std::string_view a, std::string_view b) {
                return CGroupArray::EstimateOfLine(a) < CGroupArray::EstimateOfLine(b);
            },
            reversed, false);
        break;
    default:
        // A comparison that is always false makes all lines equal, so the stable sort keeps the
        // present order and the reversal alone turns it round.
        if (reversed)
            fArray->ReorderLines([](std::string_view, std::string_view) { return false; }, true, false);
        break;
    }
}

// Searches only lines already in memory, since a const method does not load them; a list not yet
// read, or one being retrieved, gives an empty result. Taken lines are copied whole, so the result
// has indexes of its own.
std::unique_ptr<CGroupList> CGroupList::MatchGroups(std::int16_t kind, std::string_view text, bool caseSensitive) const
{
    auto result = std::make_unique<CGroupList>(kMatchResult, fAccount);
    // GetGroupName and GetGroupEstimate go by the version, so the copied lines must be read under
    // the same one.
    result->fFileVersion = fFileVersion;
    result->fArray = std::make_unique<CGroupArray>(false);
    const CGroupArray* array = ReadableArray();
    if (!array || kind < kContains || kind > kIsNot)
        return result;

    std::string pattern;
    // With the star added the pattern has at most 255 bytes. The contains kinds and the regular
    // expression use the uncut text.
    const std::string_view shortText = CutUTF8(text, 254);
    switch (kind) {
    case kBeginsWith:
    case kDoesNotBeginWith:
        pattern = std::string(shortText) + "*";
        break;
    case kEndsWith:
    case kDoesNotEndWith:
        pattern = "*" + std::string(shortText);
        break;
    case kIs:
    case kIsNot:
        pattern = std::string(shortText);
        break;
    default:
        break;
    }
    std::unique_ptr<UserRegularExpression> expression;
    if (kind == kRegularExpression) {
        expression = std::make_unique<UserRegularExpression>(text, kUserRegexStepLimit, caseSensitive);
        if (!expression->IsValid())
            return result;
    }
    int (*wildcard)(const char*, const char*) = caseSensitive ? Strwildcmp : Strcasewildcmp;

    char name[kMaxGroupNameLength + 1];
    for (ArrayIndexT i = 1; i <= array->GetCount(); ++i) {
        const std::string_view line = array->Line(i);
        std::string_view lineName;
        if (!CGroupArray::NameOfLine(line, lineName))
            lineName = line.substr(0, std::min(line.find('\r'), line.size()));
        lineName = lineName.substr(0, std::min(lineName.size(), kMaxGroupNameLength));
        // The wildcard functions stop at a NUL, so the name is cut there too and each kind of
        // search sees the same text. At most 255 bytes remain, which leaves room for the NUL in
        // name.
        lineName = lineName.substr(0, std::min(lineName.find('\0'), lineName.size()));
        std::memcpy(name, lineName.data(), lineName.size());
        name[lineName.size()] = '\0';
        bool taken = false;
        switch (kind) {
        case kContains:
            taken = Contains(lineName, text, caseSensitive);
            break;
        case kDoesNotContain:
            taken = !Contains(lineName, text, caseSensitive);
            break;
        case kRegularExpression: {
            const UserRegularExpression::Result found = expression->Find(lineName);
            if (found == UserRegularExpression::Result::kLimitReached) {
                // A pattern that runs away on one name would on the next
                // ones as well: the search ends there, matching nothing.
                result->fArray = std::make_unique<CGroupArray>(false);
                return result;
            }
            taken = found == UserRegularExpression::Result::kFound;
            break;
        }
        case kBeginsWith:
        case kEndsWith:
        case kIs:
            taken = wildcard(name, pattern.c_str()) == 0;
            break;
        default:
            // The three negated kinds reach this branch; the wildcard functions return 0 for a
            // match, so any other value takes the line.
            taken = wildcard(name, pattern.c_str()) != 0;
            break;
        }
        if (taken)
            result->AppendGroup(line.data(), std::uint32_t(line.size()));
    }
    return result;
}

// ---------------------------------------------------------------------------
// Life

void CGroupList::DecrementOpenCount()
{
    // The count stops at 0, and a surplus call still goes on to Dispose, which does nothing once
    // the lines are gone.
    if (fOpenCount > 0)
        --fOpenCount;
    if (fOpenCount == 0)
        Dispose();
}

void CGroupList::Dispose()
{
    if (fRetrieving.load() || !fArray)
        return;
    // The save has to come first, since the lines it writes are released by the next step.
    SaveChanges();
    FreeArray();
}

void CGroupList::DisposeIfNecessary()
{
    if (fArray)
        Dispose();
}

bool CGroupList::AskToRetrieve(std::int16_t buttonText) const
{
    return AlertManager::sharedAlertManager().displayAlertWithCancel(RetrieveAlertNumber(), buttonText);
}

}  // namespace varn
