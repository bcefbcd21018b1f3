// The record of a header in its list's header file: reading one line into a
// header (for every file version from 1 to 9) and writing it whole or in
// part.  The layout is in FormatRecordPrefix and WriteRecord below.
#include "headers/CArticleHeader.h"
#include "headers/PlacedSegments.h"

#include "foundation/LockRank.h"
#include "foundation/TextUtilities.h"
#include "headers/CArticleHeaderList.h"
#include "headers/HeaderMessageSet.h"
#include "headers/HeaderRecordFields.h"
#include "headers/HeaderServices.h"
#include "headers/HeaderTreeSeams.h"
#include "headers/THeaderFileStream.h"
#include "headers/PartMessageIDs.h"
#include "subjects/UMessageUtils.h"

#include <algorithm>
#include <array>
#include <bit>
#include <charconv>
#include <cstring>
#include <iterator>
#include <vector>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace varn {

namespace {

// The read news articles a file read met, recorded with their
// subscriptions' groups once the reading thread holds no lock: the read
// runs under the set's and the list's open locks, and the group lookup
// takes the set list's lock, which ranks before them.
struct ReadArticleNumber {
    HeaderMessageSet* set;  // the list's own set, else looked up by ID
    std::int32_t setID;
    std::int32_t groupID;
    std::int64_t number;
};

std::vector<ReadArticleNumber>& PendingReadNumbers()
{
    thread_local std::vector<ReadArticleNumber> pending;
    return pending;
}

void RecordPendingReadNumbers()
{
    std::vector<ReadArticleNumber> numbers;
    numbers.swap(PendingReadNumbers());
    for (const ReadArticleNumber& read : numbers) {
        HeaderMessageSet* set = read.set != nullptr ? read.set : GetHeaderSettings().FindMessageSet(read.setID);
        if (set != nullptr)
            set->ArticleNumberRead(read.number, read.groupID);
    }
}

// Records are built in one buffer per thread and written in one call.
// The buffer keeps its length from record to record (see RecordText).
std::string& RecordBuffer()
{
    thread_local std::string buffer;
    return buffer;
}

// The eight upper-case hex digits of value at out, without a loop: each
// nibble is spread to a byte of its own (the lowest nibble in the lowest
// byte), turned into its digit (0x30 plus 7 more from 10 on) and stored
// most significant first.
char* PutHex8(char* out, std::uint32_t value)
{
    std::uint64_t v = value;
    v = ((v & 0xFFFF0000ull) << 16) | (v & 0x0000FFFFull);
    v = ((v & 0x0000FF000000FF00ull) << 8) | (v & 0x000000FF000000FFull);
    v = ((v & 0x00F000F000F000F0ull) << 4) | (v & 0x000F000F000F000Full);
    constexpr std::uint64_t kOnes = 0x0101010101010101ull;
    const std::uint64_t letters = ((v + kOnes * 6) >> 4) & kOnes;
    v += kOnes * '0' + letters * 7;
    if constexpr (std::endian::native == std::endian::little)
        v = __builtin_bswap64(v);
    std::memcpy(out, &v, 8);
    return out + 8;
}

// The eight upper-case hex digits of each of words[0 .. count) (count a
// multiple of 4) at out, one after the other.
void PutHexWords(const std::uint32_t* words, std::size_t count, char* out)
{
#if defined(__SSE2__)
    // Four words at a time: each byte split into its two nibbles, the high
    // one first, and all turned into digits together.
    const __m128i nibble = _mm_set1_epi8(0x0F);
    const __m128i nine = _mm_set1_epi8(9);
    const __m128i zero = _mm_set1_epi8('0');
    const __m128i letterGap = _mm_set1_epi8('A' - '0' - 10);
    auto digits = [&](__m128i n) {
        return _mm_add_epi8(_mm_add_epi8(n, zero), _mm_and_si128(_mm_cmpgt_epi8(n, nine), letterGap));
    };
    for (std::size_t i = 0; i < count; i += 4, out += 32) {
        // The most significant byte of each word first.
        std::uint32_t swapped[4];
        for (int j = 0; j < 4; ++j)
            swapped[j] = __builtin_bswap32(words[i + std::size_t(j)]);
        const __m128i x = _mm_loadu_si128(reinterpret_cast<const __m128i*>(swapped));
        const __m128i high = _mm_and_si128(_mm_srli_epi16(x, 4), nibble);
        const __m128i low = _mm_and_si128(x, nibble);
        _mm_storeu_si128(reinterpret_cast<__m128i*>(out), digits(_mm_unpacklo_epi8(high, low)));
        _mm_storeu_si128(reinterpret_cast<__m128i*>(out + 16), digits(_mm_unpackhi_epi8(high, low)));
    }
#else
    for (std::size_t i = 0; i < count; ++i)
        PutHex8(out + 8 * i, words[i]);
#endif
}

// "XXXXXXXX\tYYYYYYYY\t": the upper-case hex digits of first and of second,
// each followed by a TAB (18 bytes at out); answers the end.
char* PutHexPair(char* out, std::uint32_t first, std::uint32_t second)
{
#if defined(__SSE2__)
    // Both words at once, the most significant byte of each first: each
    // byte split into its two nibbles, the high one first.
    const std::uint64_t bytes =
        std::uint64_t(__builtin_bswap32(first)) | std::uint64_t(__builtin_bswap32(second)) << 32;
    const __m128i x = _mm_loadl_epi64(reinterpret_cast<const __m128i*>(&bytes));
    const __m128i nibble = _mm_set1_epi8(0x0F);
    const __m128i n =
        _mm_unpacklo_epi8(_mm_and_si128(_mm_srli_epi16(x, 4), nibble), _mm_and_si128(x, nibble));
    const __m128i digits = _mm_add_epi8(_mm_add_epi8(n, _mm_set1_epi8('0')),
                                        _mm_and_si128(_mm_cmpgt_epi8(n, _mm_set1_epi8(9)),
                                                      _mm_set1_epi8('A' - '0' - 10)));
    _mm_storel_epi64(reinterpret_cast<__m128i*>(out), digits);
    out[8] = '\t';
    _mm_storel_epi64(reinterpret_cast<__m128i*>(out + 9), _mm_unpackhi_epi64(digits, digits));
    out[17] = '\t';
    return out + 18;
#else
    out = PutHex8(out, first);
    *out++ = '\t';
    out = PutHex8(out, second);
    *out++ = '\t';
    return out;
#endif
}

// The eight decimal digits of value (below 10^8), leading zeros included,
// as the bytes of a word in the order they are written: two halves of four
// digits, each split into two pairs, each pair into its two digits, all
// halves (pairs, digits) worked out together in the lanes of one word.
// Answers the digit values (add '0' to each byte for the text).
std::uint64_t EightDigitValues(std::uint32_t value)
{
    const std::uint64_t halves = std::uint64_t(value / 10000) | std::uint64_t(value % 10000) << 32;
    // Division by 100 of numbers below 10,000: (x * 10486) >> 20.
    const std::uint64_t hundreds = ((halves * 10486) >> 20) & 0x0000007F0000007Full;
    const std::uint64_t pairs = hundreds | (halves - hundreds * 100) << 16;
    // Division by 10 of numbers below 100: (x * 103) >> 10.
    const std::uint64_t tens = ((pairs * 103) >> 10) & 0x000F000F000F000Full;
    return tens | (pairs - tens * 10) << 8;
}

// The decimal text of value at out, as std::to_chars writes it; answers
// the end.
char* PutDecimal(char* out, std::int64_t value)
{
    constexpr std::uint64_t kEightDigits = 100000000;
    constexpr std::uint64_t kAsciiZeros = 0x3030303030303030ull;
    if (std::endian::native != std::endian::little || value <= 0 ||
        std::uint64_t(value) >= kEightDigits * kEightDigits)
        return std::to_chars(out, out + 24, value).ptr;
    const std::uint64_t number = std::uint64_t(value);
    const std::uint64_t high = number / kEightDigits;
    // The leading group without its leading zeros (it is not 0), the
    // lower one whole.
    const std::uint64_t lead = EightDigitValues(std::uint32_t(high ? high : number));
    const std::size_t zeros = std::size_t(std::countr_zero(lead)) / 8;
    char text[8];
    const std::uint64_t leadText = lead + kAsciiZeros;
    std::memcpy(text, &leadText, 8);
    std::memcpy(out, text + zeros, 8 - zeros);
    out += 8 - zeros;
    if (high) {
        const std::uint64_t lowText = EightDigitValues(std::uint32_t(number % kEightDigits)) + kAsciiZeros;
        std::memcpy(out, &lowText, 8);
        out += 8;
    }
    return out;
}

// An empty part entry of a record, and a run of them to copy from.
constexpr std::string_view kEmptyPartEntry = "00000000\t00000000\t\t ";
constexpr std::size_t kEmptyRunEntries = 32;
constexpr auto kEmptyPartRun = [] {
    std::array<char, kEmptyPartEntry.size() * kEmptyRunEntries> run{};
    for (std::size_t i = 0; i < run.size(); ++i)
        run[i] = kEmptyPartEntry[i % kEmptyPartEntry.size()];
    return run;
}();

// count empty part entries at out, a run of them per copy; answers the end.
char* PutEmptyEntries(char* out, std::size_t count)
{
    while (count > 0) {
        const std::size_t now = std::min(count, kEmptyRunEntries);
        std::memcpy(out, kEmptyPartRun.data(), now * kEmptyPartEntry.size());
        out += now * kEmptyPartEntry.size();
        count -= now;
    }
    return out;
}

// Whether CapReferences would give the text back as it is: no control
// byte, and short enough.
bool WithinReferencesCap(std::string_view text)
{
    if (text.size() > kMaxReferencesLength)
        return false;
    // Eight bytes at a time: a word holds a byte below 0x20 when one of
    // its bytes borrows subtracting 0x20 from each (and had its top bit
    // clear); a DEL when one of its bytes is 0 after an exclusive or with
    // 0x7F.
    constexpr std::uint64_t kOnes = 0x0101010101010101ull;
    constexpr std::uint64_t kTops = kOnes * 0x80;
    std::size_t i = 0;
    for (; i + 8 <= text.size(); i += 8) {
        std::uint64_t word;
        std::memcpy(&word, text.data() + i, 8);
        const std::uint64_t del = word ^ (kOnes * 0x7F);
        if ((((word - kOnes * 0x20) & ~word) | ((del - kOnes) & ~del)) & kTops)
            return false;
    }
    for (; i < text.size(); ++i) {
        const auto c = static_cast<unsigned char>(text[i]);
        if (c < 0x20 || c == 0x7F)
            return false;
    }
    return true;
}

std::string_view StripLineEnd(char* text)
{
    std::size_t length = std::strlen(text);
    while (length > 0 && (text[length - 1] == '\n' || text[length - 1] == '\r'))
        --length;
    text[length] = 0;
    return std::string_view(text, length);
}

}  // namespace

// ---- writing -----------------------------------------------------------------

// The bytes of a record formatted so far: the start of the thread's record
// buffer.  The buffer only grows (and so is filled with zeros only then),
// when a record needs more room than every one before it.
struct CArticleHeader::RecordText {
    std::string& buffer = RecordBuffer();
    std::size_t used = 0;

    // count bytes at the end of the record, to be written.
    char* Room(std::size_t count)
    {
        if (used + count > buffer.size())
            buffer.resize(std::max(used + count, buffer.size() * 2));
        char* at = buffer.data() + used;
        used += count;
        return at;
    }
    // Gives back the last count bytes of the room taken.
    void Unused(std::size_t count) { used -= count; }
    void Append(std::string_view text)
    {
        if (!text.empty())
            std::memcpy(Room(text.size()), text.data(), text.size());
    }
    std::string_view Text() const { return std::string_view(buffer.data(), used); }
};

std::string CArticleHeader::FormatRecordPrefix() const
{
    char buffer[kRecordPrefixBuffer];
    return std::string(buffer, FormatRecordPrefixInto(buffer));
}

std::size_t CArticleHeader::FormatRecordPrefixInto(char* buffer) const
{
    // 9 + 17 + 8 * 9 + 3 * 5 + 8 * 2 = 129 bytes.
    const HeaderSharedFields& shared = Shared();
    // The numbers as eight hex digits each, all converted together: the
    // article number as two halves, the score and the part count as one
    // word, the References length as the last four digits of one.
    const std::uint32_t words[16] = {std::uint32_t(fID),
                                     std::uint32_t(std::uint64_t(fArticleNumber) >> 32),
                                     std::uint32_t(fArticleNumber),
                                     std::uint32_t(fFileTreeOrIdentityID),
                                     std::uint32_t(fLines),
                                     std::uint32_t(fBytes),
                                     std::uint32_t(fDate),
                                     std::uint32_t(GetStoredArticleID()),
                                     std::uint32_t(shared.setID),
                                     std::uint32_t(shared.groupID),
                                     std::uint32_t(GetSortID()),
                                     std::uint32_t(std::uint16_t(fScore)) << 16 | std::uint16_t(fPartCount),
                                     std::uint16_t(std::min<std::int32_t>(fRefsLength, std::int32_t(kMaxReferencesLength))),
                                     0,
                                     0,
                                     0};
    char digits[16 * 8];
    PutHexWords(words, 16, digits);
    char* at = buffer;
    auto put = [&at](const char* text, std::size_t length) {
        std::memcpy(at, text, length);
        at += length;
        *at++ = '\t';
    };
    put(digits, 8);
    put(digits + 8, 16);
    for (int i = 3; i < 11; ++i)
        put(digits + 8 * i, 8);
    put(digits + 8 * 11, 4);
    put(digits + 8 * 11 + 4, 4);
    put(digits + 8 * 12 + 4, 4);
    // The eight one-character fields, each followed by a TAB.
    const std::uint8_t flags[8] = {std::uint8_t('0' + fContent),     std::uint8_t('0' + fState),
                                   std::uint8_t('A' + fLabel),       std::uint8_t('0' + fType),
                                   std::uint8_t('0' + fCacheStatus), std::uint8_t('0' + fWatchStatus),
                                   std::uint8_t('0' + fColorMask),   std::uint8_t('0' + fFileTreeStatus)};
#if defined(__SSE2__)
    _mm_storeu_si128(reinterpret_cast<__m128i*>(at),
                     _mm_unpacklo_epi8(_mm_loadl_epi64(reinterpret_cast<const __m128i*>(flags)), _mm_set1_epi8('\t')));
    at += 16;
#else
    for (std::uint8_t flag : flags) {
        *at++ = char(flag);
        *at++ = '\t';
    }
#endif
    return std::size_t(at - buffer);
}

void CArticleHeader::WriteTextFields(RecordText& out) const
{
    const HeaderSharedFields& shared = Shared();
    const std::string_view from = shared.from ? std::string_view(shared.from) : std::string_view();
    const std::string_view subject = fSubject ? std::string_view(fSubject) : std::string_view();
    const std::string_view messageID = fMessageID ? std::string_view(fMessageID) : std::string_view();
    // XrefText: the shared text, and the article number behind it when the
    // shared text is the part before it; a blank without an Xref.
    std::string_view xref = " ";
    char digits[24];
    std::size_t digitCount = 0;
    if (shared.xref && *shared.xref) {
        xref = shared.xref;
        if (Flag(kFlagXrefNumbered))
            digitCount = std::size_t(PutDecimal(digits, fArticleNumber) - digits);
    }
    // The four fields and their TABs, measured first and copied in place.
    char* at = out.Room(from.size() + subject.size() + xref.size() + digitCount + messageID.size() + 4);
    auto put = [&at](std::string_view text) {
        // An absent text has no bytes to copy (and no address to copy from).
        if (!text.empty())
            std::memcpy(at, text.data(), text.size());
        at += text.size();
    };
    put(from);
    *at++ = '\t';
    put(subject);
    *at++ = '\t';
    put(xref);
    put(std::string_view(digits, digitCount));
    *at++ = '\t';
    put(messageID);
    *at++ = '\t';
    if (fColorMask & 0x3F) {
        if (!Rare().colorIDs)
            throw OSErr(kNilPointerErr);
        for (int bit = 0; bit < kColorKindCount; ++bit) {
            if (fColorMask & (1u << bit))
                *PutHex8(out.Room(9), std::uint32_t(Rare().colorIDs[bit])) = '\t';
        }
    }
}

void CArticleHeader::WritePartEntries(RecordText& out) const
{
    if (fPartCount <= 0)
        return;
    if (!fParts)
        throw OSErr(kNilPointerErr);
    // An entry: bytes and status in hex, each followed by a TAB, then the
    // Message-ID (a TAB without one) and a blank; an entry the table does
    // not store is an empty one.  The entries are measured first and
    // written in place (a table may announce hundreds of parts): the
    // empty ones before and after the stored run as one constant each, and
    // every Message-ID measured once, its length kept for the copy.
    constexpr std::size_t kNumbers = 18;
    const PartTable& table = *fParts;
    const int last = fPartCount;
    const int first = std::clamp<int>(table.first, 0, last + 1);
    const int end = std::clamp<int>(table.first + table.capacity, first, last + 1);
    const PartEntry* stored = table.Entries() + (first - table.first);
    const std::size_t count = std::size_t(end - first);
    // The Message-IDs' lengths: on the stack for the usual tables.
    std::size_t fewLengths[64];
    thread_local std::vector<std::size_t> manyLengths;
    std::size_t* lengths = fewLengths;
    if (count > std::size(fewLengths)) {
        manyLengths.resize(count);
        lengths = manyLengths.data();
    }
    std::size_t total = (std::size_t(last) + 1 - count) * kEmptyPartEntry.size();
    for (std::size_t i = 0; i < count; ++i) {
        const char* id = stored[i].messageID;
        lengths[i] = id ? std::strlen(id) : 0;
        total += kNumbers + (id ? lengths[i] : 1) + 1;
    }
    char* at = PutEmptyEntries(out.Room(total), std::size_t(first));
    for (std::size_t i = 0; i < count; ++i) {
        const PartEntry& entry = stored[i];
        at = PutHexPair(at, std::uint32_t(entry.bytes), std::uint32_t(entry.status));
        if (entry.messageID) {
            std::memcpy(at, entry.messageID, lengths[i]);
            at += lengths[i];
        } else {
            *at++ = '\t';
        }
        *at++ = ' ';
    }
    PutEmptyEntries(at, std::size_t(last + 1 - end));
}

bool CArticleHeader::WriteToFile(THeaderFileStream& file, const char* references)
{
    SRecordWrite write(*this);
    RecordText out;
    auto putPrefix = [&] { out.Unused(kRecordPrefixBuffer - FormatRecordPrefixInto(out.Room(kRecordPrefixBuffer))); };
    if (references) {
        // Most References texts are written as they are; only the others
        // are capped into a copy.
        std::string_view text(references);
        std::string capped;
        if (!WithinReferencesCap(text)) {
            capped = CapReferences(text);
            text = capped;
        }
        fRefsLength = std::int32_t(text.size());
        if (GetRecordOffset() == 0)
            SetRecordOffset(file.Tell());
        putPrefix();
        WriteTextFields(out);
        WritePartEntries(out);
        out.Append(text);
        *out.Room(1) = '\n';
        file.Write(out.Text());
    } else {
        if (fType == kHeaderTypeNews && GetRecordOffset() != 0)
            return false;
        if (GetRecordOffset() == 0)
            SetRecordOffset(file.Tell());
        putPrefix();
        WriteTextFields(out);
        WritePartEntries(out);
        file.Write(out.Text());
        // The References stay on disk as they are.
        if (fRefsLength > 0 && !file.Seek(file.Tell() + fRefsLength))
            throw OSErr(kWriteErr);
        file.Write("\n", 1);
    }
    return write.Written();
}

std::string CArticleHeader::RecordReferences() const
{
    std::string references;
    bool fromTree = false;
    if (fThreadEntry)
        if (HeaderThreadTree* tree = fList->GetThreadTree())
            fromTree = tree->GetReferences(this, references);
    if (!fromTree && Rare().references)
        references = Rare().references;
    return CapReferences(references);
}

bool CArticleHeader::WriteFullToFile(THeaderFileStream& file)
{
    SRecordWrite write(*this);
    // RecordReferences, in a buffer kept from record to record: a
    // compaction writes millions of them.
    thread_local std::string references;
    references.clear();
    bool fromTree = false;
    if (fThreadEntry)
        if (HeaderThreadTree* tree = fList->GetThreadTree())
            fromTree = tree->GetReferences(this, references);
    if (!fromTree) {
        references.clear();
        if (Rare().references)
            references = Rare().references;
    }
    if (!WithinReferencesCap(references))
        references = CapReferences(references);

    const std::int32_t onDisk = fRefsLength;
    fRefsLength = std::int32_t(references.size());
    RecordText out;
    out.Unused(kRecordPrefixBuffer - FormatRecordPrefixInto(out.Room(kRecordPrefixBuffer)));
    fRefsLength = onDisk;
    WriteTextFields(out);
    WritePartEntries(out);
    out.Append(references);
    *out.Room(1) = '\n';
    StorePendingRefsLength(std::uint16_t(references.size()));
    file.Write(out.Text());
    return write.Written();
}

bool CArticleHeader::WriteStateAndContent(THeaderFileStream& file)
{
    SRecordWrite write(*this);
    std::string prefix = FormatRecordPrefix();
    if (!file.Seek(file.Tell() + std::int64_t(kRecordPrefixLength)))
        return false;
    file.Write(prefix.data() + kRecordPrefixLength, kRecordStateLength - 1);
    return write.Written();
}

bool CArticleHeader::WriteMost(THeaderFileStream& file)
{
    if (GetRecordOffset() == 0 || !file.Seek(GetRecordOffset()))
        return false;
    SRecordWrite write(*this);
    file.Write(FormatRecordPrefix());
    return write.Written();
}

bool CArticleHeader::WriteSort(THeaderFileStream& file)
{
    return WriteMost(file);
}

bool CArticleHeader::CommitChanges(THeaderFileStream& file)
{
    if (GetRecordOffset() == 0 || !file.Seek(GetRecordOffset()))
        return false;
    if (fState == kStateDeleted)
        return WriteStateAndContent(file);
    return WriteMost(file);
}

std::int64_t CArticleHeader::UpdateFileOffset(std::int64_t written)
{
    if (written != 0)
        SetRecordOffset(written);
    return written;
}

void CArticleHeader::UpdateRefsLength()
{
    fRefsLength = PendingRefsLength();
    StorePendingRefsLength(0);
}

// ---- reading -------------------------------------------------------------------

int CArticleHeader::ReadFromBuffer(char* line, CArticleHeaderList* list, std::int64_t recordOffset)
{
    LoadedRecord record;
    ParseRecord(line, list, recordOffset, record);
    return FinishRecord(list, record);
}

int CArticleHeader::ParseRecord(char* line, CArticleHeaderList* list, std::int64_t recordOffset, LoadedRecord& record)
{
    if (!line || !list)
        throw OSErr(kNilPointerErr);
    record = LoadedRecord();
    record.line = line;
    record.offset = recordOffset;
    SetRecordOffset(0);
    const std::int32_t version = list->GetFileVersion();
    RecordCursor cursor(line);

    DetachXrefFromNumber();
    FixedRecordPrefix fixed;
    unsigned content = 0, state = 0, label = 0, type = 0;
    std::int32_t setID = 0, groupID = 0;
    std::uint64_t refsLengthField = 0;
    if (version == kCurrentHeaderFileVersion && ReadFixedRecordPrefix(line, fixed)) {
        // The usual record: every fixed field at its full width.
        fID = std::int32_t(fixed.id);
        fArticleNumber = std::int64_t(fixed.articleNumber);
        fFileTreeOrIdentityID = std::int32_t(fixed.numbers[0]);
        fLines = std::int32_t(fixed.numbers[1]);
        fBytes = std::int32_t(fixed.numbers[2]);
        fDate = fixed.numbers[3];
        StoreStoredArticleID(std::int32_t(fixed.numbers[4]));
        setID = std::int32_t(fixed.numbers[5]);
        groupID = std::int32_t(fixed.numbers[6]);
        StoreSortID(std::int32_t(fixed.numbers[7]));
        fScore = std::int16_t(fixed.score);
        fPartCount = std::int16_t(fixed.partCount);
        refsLengthField = fixed.refsLength;
        content = unsigned(std::uint8_t(fixed.flags[0] - '0'));
        state = unsigned(std::uint8_t(fixed.flags[1] - '0'));
        label = unsigned(std::uint8_t(fixed.flags[2] - 'A'));
        type = unsigned(std::uint8_t(fixed.flags[3] - '0'));
        fCacheStatus = std::int8_t(fixed.flags[4] - '0');
        fWatchStatus = std::int8_t(fixed.flags[5] - '0');
        fColorMask = std::uint8_t(fixed.flags[6] - '0') & 0x3F;
        fFileTreeStatus = std::int8_t(fixed.flags[7] - '0');
        cursor.SetPosition(line + kRecordFixedLength);
    } else {
        fID = std::int32_t(cursor.Hex32());
        if (version >= 3) {
            fArticleNumber = std::int64_t(cursor.Hex(16));
            std::uint32_t id = cursor.Hex32();
            fFileTreeOrIdentityID = version == 9 ? std::int32_t(id) : 0;
        } else {
            std::uint32_t value = cursor.Hex32();
            fArticleNumber = std::int64_t(std::int32_t(value));
            fFileTreeOrIdentityID = std::int32_t(value);
        }
        fLines = std::int32_t(cursor.Hex32());
        if (version >= 4)
            fBytes = std::int32_t(cursor.Hex32());
        fDate = cursor.Hex32();
        StoreStoredArticleID(std::int32_t(cursor.Hex32()));
        if (version >= 2) {
            setID = std::int32_t(cursor.Hex32());
        } else {
            HeaderMessageSet* set = list->GetMessageSet();
            setID = (set && set->GetSetType() == kSetTypeSubscription) ? set->GetID() : 0;
        }
        groupID = std::int32_t(cursor.Hex32());
        if (version >= 5)
            StoreSortID(std::int32_t(cursor.Hex32()));
        if (version >= 6)
            fScore = std::int16_t(cursor.Hex(4));
        fPartCount = std::int16_t(cursor.Hex(4));
        refsLengthField = cursor.Hex(4);
        content = unsigned(std::uint8_t(cursor.Char() - '0'));
        state = unsigned(std::uint8_t(cursor.Char() - '0'));
        label = unsigned(std::uint8_t(cursor.Char() - 'A'));
        type = version >= 2 ? unsigned(std::uint8_t(cursor.Char() - '0')) : 0u;
        if (version >= 7) {
            fCacheStatus = std::int8_t(cursor.Char() - '0');
            fWatchStatus = std::int8_t(cursor.Char() - '0');
        }
        if (version >= 8)
            fColorMask = std::uint8_t(cursor.Char() - '0') & 0x3F;
        if (version >= 9)
            fFileTreeStatus = std::int8_t(cursor.Char() - '0');
    }
    if (type >= 7 || state >= 10 || content >= 16 || label >= 20)
        ThrowCorrupt();
    fType = HeaderType(type);
    fState = HeaderReadState(state);
    fContent = HeaderContentState(content);
    fLabel = std::int8_t(label);
    // The in-place rewrites assume the fixed widths of the current version;
    // a record that differs must be rewritten whole.
    bool rewrite = version == kCurrentHeaderFileVersion && cursor.Offset() != kRecordFixedLength;

    // The sender, the Xref and the IDs are named together (HeaderSharedFields).
    char* from = cursor.Field();
    char* subject = cursor.Field();
    char* xref = cursor.Field();
    HeaderSharedFields shared;
    shared.setID = setID;
    shared.groupID = groupID;
    // A sender a recent record had is its shared copy as it stands (shared
    // copies hold no control byte).
    LoadRecentTexts* const recent = fList->LoadRecent();
    RecentTexts* recentSenders = recent ? &recent->senders : nullptr;
    const std::string_view fromText(from);
    char* sender = recentSenders ? const_cast<char*>(recentSenders->Find(fromText)) : nullptr;
    if (!sender) {
        sender = SenderStorage(from);
        if (recentSenders && std::strlen(sender) == fromText.size())
            recentSenders->Note(sender, fromText.size());
    }
    shared.from = sender;
    // A record without an Xref leaves the header's as it is.
    bool numbered = Flag(kFlagXrefNumbered);
    shared.xref = Shared().xref;
    const bool hasXref = std::strlen(xref) > 1;
    if (hasXref)
        shared.xref = XrefStorage(xref, numbered);
    SetFlag(kFlagAuthorInterned, false);
    ReplaceShared(shared, true, numbered);
    UpdateDisplayAuthor(256);
    SetSubjectFieldsFromDisk(subject);
    if (hasXref)
        SetCrosspostFromXref();

    char* messageID = cursor.Field();
    messageID[std::strcspn(messageID, "\r\n")] = 0;
    if (*messageID) {
        char* start = messageID;
        while (*start == ' ')
            ++start;
        if (*start == 0)
            ThrowCorrupt();
        std::string_view id(start);
        while (!id.empty() && id.back() == ' ')
            id.remove_suffix(1);
        if (IsStorableMessageID(id))
            fMessageID = fList->CopyString(id.data(), id.size());
        else
            rewrite = true;
    }

    if (version >= 8 && fColorMask != 0) {
        RareToSet().colorIDs = fList->AllocateLongArray(kColorKindCount);
        if (!Rare().colorIDs)
            throw OSErr(kNilPointerErr);
        std::fill(Rare().colorIDs, Rare().colorIDs + kColorKindCount, 0);
        for (int bit = 0; bit < kColorKindCount; ++bit)
            if (fColorMask & (1u << bit))
                Rare().colorIDs[bit] = std::int32_t(cursor.Hex32());
    }

    bool shortPartList = false;
    if (fPartCount > 0) {
        CreateParts(fPartCount);
        int found = 0;
        for (int i = 0; i <= fPartCount; ++i) {
            char* position = cursor.Position();
            if (HexDigitValue(*position) < 0)
                break;
            // Empty entries are not stored (see CreateParts).
            if (version >= 2) {
                const auto bytes = std::int32_t(cursor.Hex32());
                const auto status = std::int32_t(cursor.Hex32());
                char* token = cursor.Position();
                char* space = std::strchr(token, ' ');
                if (!space)
                    ThrowCorrupt();
                *space = 0;
                cursor.SetPosition(space + 1);
                const bool id = *token == '<' && IsStorableMessageID(token);
                if (bytes != 0 || status != 0 || id) {
                    PartEntry& entry = PartSlot(i);
                    entry.bytes = bytes;
                    entry.status = status;
                    if (id)
                        entry.messageID = CopyPartMessageID(fList, fMessageID, token);
                }
            } else {
                char* space = std::strchr(position, ' ');
                std::uint64_t status = 0;
                if (!space || !ParseHexDigits(position, std::size_t(space - position), 8, status))
                    ThrowCorrupt();
                if (status != 0 || groupID != 0) {
                    PartEntry& entry = PartSlot(i);
                    entry.status = std::int32_t(std::uint32_t(status));
                    entry.bytes = groupID;
                }
                cursor.SetPosition(space + 1);
            }
            ++found;
        }
        if (found < fPartCount + 1) {
            if (fContent <= kContentComplete)
                ThrowCorrupt();
            shortPartList = true;
        }
        record.partsFound = std::int16_t(found);
        for (int i = 0; i < found && !record.partDownloading; ++i)
            record.partDownloading = PartStatusAt(i) == kPartDownloading;
    }
    record.shortPartList = shortPartList;
    if (shortPartList)
        return 1;

    std::string_view references = StripLineEnd(cursor.Position());
    fRefsLength = std::int32_t(references.size());
    if (references.size() > kMaxReferencesLength || refsLengthField != std::uint64_t(references.size()))
        rewrite = true;
    record.references = const_cast<char*>(references.data());
    record.referencesLength = references.size();
    record.rewrite = rewrite;
    return fState == kStateDeleted ? 0 : 1;
}

int CArticleHeader::FinishRecord(CArticleHeaderList* list, const LoadedRecord& record)
{
    if (!list)
        throw OSErr(kNilPointerErr);
    // A part that was downloading when the program stopped counts as
    // retrieved only when its part file is complete: part files get their
    // final name when they are whole.
    if (record.partDownloading) {
        for (int i = 0; i < record.partsFound; ++i) {
            if (PartStatusAt(i) != kPartDownloading)
                continue;
            std::filesystem::path partFile;
            bool complete = fContent > kContentComplete;
            if (!complete) {
                try {
                    complete = GetPartFSRef(std::int16_t(i), partFile);
                } catch (OSErr) {
                    complete = false;
                }
            }
            PartSlot(i).status = complete ? kPartRetrieved : kPartNotRetrieved;
            MarkDirty();
            fList->SetCompactionNeeded();
        }
    }
    // Parts written into the work file as they arrived count as retrieved
    // only when its record has them in place: a slot is written once the
    // part's bytes are on disk, the header's status may be written sooner.
    if (fContent <= kContentComplete && fParts && record.partsFound > 0) {
        bool retrieved = false;
        for (int i = 0; i < record.partsFound && i <= fPartCount && !retrieved; ++i)
            retrieved = PartStatusAt(i) == kPartRetrieved;
        std::filesystem::path base;
        std::vector<bool> inPlace;
        try {
            if (retrieved && GetPlacedSegmentsBase(base) &&
                PlacedSegments::ReadInPlace(base, inPlace)) {
                for (int i = 0; i < record.partsFound && i <= fPartCount; ++i) {
                    std::filesystem::path partFile;
                    if (PartStatusAt(i) != kPartRetrieved || (std::size_t(i) < inPlace.size() && inPlace[std::size_t(i)]) ||
                        GetPartFSRef(std::int16_t(i), partFile))
                        continue;
                    PartSlot(i).status = kPartNotRetrieved;
                    MarkDirty();
                    fList->SetCompactionNeeded();
                }
            }
        } catch (OSErr) {
            // No set or folder to look in: the statuses stay as read.
        }
    }
    if (record.shortPartList) {
        SetRecordOffset(record.offset);
        return 1;
    }
    if (record.rewrite)
        fList->SetCompactionNeeded();

    char* const references = record.references;
    if (!references)
        throw OSErr(kNilPointerErr);
    if (fState == kStateDeleted) {
        list->AddDeletedReferences(this, references);
        return 0;
    }
    if (fType == kHeaderTypeNews && fState >= kStateRead) {
        HeaderMessageSet* own = list->GetMessageSet();
        const std::int32_t setID = GetSetID();
        if (own != nullptr && own->GetID() == setID)
            PendingReadNumbers().push_back({own, setID, GetGroupID(), fArticleNumber});
        else if (setID != 0)
            PendingReadNumbers().push_back({nullptr, setID, GetGroupID(), fArticleNumber});
        CallWhenThreadHoldsNoLock(&RecordPendingReadNumbers);
    }
    const bool cleanBefore = !IsDirty() && list->GetFileVersion() == kCurrentHeaderFileVersion && !record.rewrite;
    // A chunk of the file read with its trees places its headers once it is
    // read (the line stays in the chunk until then), else they are placed
    // now.
    if (!list->WaitForTreePlacement(this, record.line, references, cleanBefore, record.offset))
        PlaceLoadedInTrees(list, record.line, references, cleanBefore, record.offset);
    return 1;
}

void CArticleHeader::PlaceLoadedInTrees(CArticleHeaderList* list, const char* line, char* references,
                                        bool cleanBefore, std::int64_t recordOffset, std::uint32_t idHash)
{
    // Placing the header in the trees derives its file name, which marks
    // it changed although its record stays as it was read: such a header
    // stays clean, so that a file that is only read is not written again.
    const char* const storedTexts[] = {GetFrom(), GetSubject(), GetMessageID()};
    if (HeaderThreadTree* threads = idHash ? list->GetThreadTree() : nullptr)
        fThreadEntry = threads->AddLoadedReferences(this, references, idHash);
    else
        fThreadEntry = list->AddThreadTreeReferences(this, references);
    if (!fThreadEntry && *references)
        SetReferencesText(references);
    fFileEntry = list->AddFileTreeReferences(this);
    fFileSet = nullptr;
    if (fFileEntry)
        if (HeaderFileTree* tree = list->GetFileTree())
            fFileSet = tree->RootCollection(fFileEntry);
    // The record's fixed fields as read (its References text lies behind
    // them in the line) against those the header writes now.
    auto prefixAsRead = [this](const char* record, const char* behind) {
        char prefix[kRecordPrefixBuffer];
        const std::size_t length = FormatRecordPrefixInto(prefix);
        return FixedPrefixAsRead(record, behind > record ? std::size_t(behind - record) : 0,
                                 std::string_view(prefix, length));
    };
    if (cleanBefore && IsDirty() && storedTexts[0] == GetFrom() && storedTexts[1] == GetSubject() &&
        storedTexts[2] == GetMessageID() &&
        prefixAsRead(line, references)) {
        ClearDirty();
        --list->fDirtyCount;
    }
    // Only now the record is the header's: what the placing changed is not
    // a change of a record on disk.
    SetRecordOffset(recordOffset);
}

}  // namespace varn
