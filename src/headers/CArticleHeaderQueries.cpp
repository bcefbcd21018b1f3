// What a header answers about itself: the file it carries and of what kind,
// whether it should be queued, its sizes, the status and texts the lists
// show, and the group, account and identity it belongs to.
#include "headers/CArticleHeader.h"

#include "foundation/FileNames.h"
#include "foundation/LocalizedStrings.h"
#include "foundation/TextUtilities.h"
#include "headers/CArticleHeaderList.h"
#include "headers/CHeaderAnalyzer.h"
#include "headers/HeaderArticleSeams.h"
#include "headers/HeaderCollectionSeams.h"
#include "headers/HeaderFileNames.h"
#include "headers/HeaderMessageSet.h"
#include "headers/HeaderServices.h"
#include "headers/HeaderTreeSeams.h"
#include "headers/HeaderTrees.h"
#include "store/CAccountObject.h"
#include "subjects/MimeTypes.h"
#include "subjects/SubjectNames.h"

#include <algorithm>
#include <array>
#include <cstring>
#include <string>
#include <system_error>
#include <typeinfo>
#include <unordered_set>

namespace varn {

namespace {

// Numbered preferences read here.
constexpr std::int32_t kPrefExcludeFileNames = 3117;
// This one is read as text, a comma-separated list, and the other preferences here as on/off
// switches.
constexpr std::int32_t kPrefExcludedNames = 3252;
constexpr std::int32_t kPrefSaveSetSubfolder = 3413;
constexpr std::int32_t kPrefSaveSeriesSubfolder = 3414;
// PAR2 files of at most this size are index files.
constexpr std::int64_t kMaxParIndexBytes = 524288;
// String lists of the status texts.
constexpr int kStatusList = 6214;
constexpr int kPostProcessingList = 6216;

bool HasDecodedFile(HeaderContentState content)
{
    // The range test relies on the decoded kinds being numbered without a gap from
    // kContentDecodedFile to kContentDecodedVideo; a content state added between them counts as
    // decoded everywhere in this file.
    return content >= kContentDecodedFile && content <= kContentDecodedVideo;
}

bool Contains(const char* text, const char* pattern)
{
    return text && std::strstr(text, pattern);
}

// Folds A to Z alone, whatever the locale, which is enough for finding ".vol"; a null text gives
// an empty string, so callers need no check of their own.
std::string LowerCased(const char* text)
{
    std::string lower = text ? text : "";
    for (char& c : lower)
        if (c >= 'A' && c <= 'Z')
            c = char(c - 'A' + 'a');
    return lower;
}

// The 32-bit signed product the size estimate is made of.
std::int32_t WrappedProduct(std::int64_t a, std::int64_t b)
{
    // Multiplied in 64 bits, then cut to the low 32: 20,000,000 lines of 130 bytes make
    // 2,600,000,000, which comes out as -1,694,967,296. GetEstimatedFileSize looks for that
    // negative sign.
    return std::int32_t(std::uint32_t(std::uint64_t(a * b)));
}

// A name buffer per slot and thread for the comparisons of sorts.
const char* KeepForSorting(int slot, std::string text)
{
    // The returned pointer lasts until the same thread asks for the same slot again. A comparison
    // therefore needs slot 1 for one side and another value for the other; group and account names
    // share these two buffers.
    thread_local std::array<std::string, 2> buffers;
    std::string& buffer = buffers[slot == 1 ? 0 : 1];
    buffer = std::move(text);
    return buffer.c_str();
}

// Leading white space and a leading "- " dropped from a series name.
std::string TrimSeriesName(std::string name)
{
    // Runs before and after the dash is dropped, so " -  Name" becomes "Name". One dash is removed
    // at most: "- - Name" leaves "- Name".
    auto skipWhite = [&] {
        std::size_t start = 0;
        while (start < name.size() && (name[start] == ' ' || name[start] == '\t'))
            ++start;
        name.erase(0, start);
    };
    skipWhite();
    if (name.starts_with("- ")) {
        name.erase(0, 2);
        skipWhite();
    }
    return name;
}

// The subfolder name of parent for text, found or (with create) made;
// empty when it cannot be used.
std::filesystem::path UseSubfolder(const std::filesystem::path& parent, const std::string& text, bool create)
{
    // The text comes from set names and subjects, so it is reduced to a single path component
    // first; the joined path is then checked against the parent again before the disk is touched.
    const std::string component = MakeSafeFileComponent(text);
    if (component.empty())
        return {};
    const std::filesystem::path folder = parent / component;
    if (!PathStaysUnder(folder, parent))
        return {};
    std::error_code error;
    if (std::filesystem::is_directory(folder, error))
        return folder;
    if (!create)
        return {};
    // The error code overload keeps a failed creation from throwing. Its result is not looked at,
    // because the directory test that follows decides.
    std::filesystem::create_directory(folder, error);
    // One made at the same moment by someone else counts as found.
    if (std::filesystem::is_directory(folder, error))
        return folder;
    return {};
}

}  // namespace

// ---- file name and kind ------------------------------------------------------------

bool CArticleHeader::GetFileInfo(char* name, char* series, std::int16_t& kind)
{
    // The outputs are cleared before the first return, so a caller that gets false from the early
    // tests finds empty strings and kind 0. Past those tests they hold whatever the subject gave,
    // even when the answer is false.
    kind = 0;
    if (name)
        name[0] = 0;
    if (series)
        series[0] = 0;
    if (fContent == kContentBody || !fSubject || !name || !series)
        return false;
    // Members of an NZB set and already decoded files skip the line count test below.
    const bool direct = InNZBSet() || HasDecodedFile(fContent);
    if (!direct) {
        const bool dot = std::strchr(fSubject, '.') != nullptr;
        // The fewer lines, the more the subject must show: 50 or more pass alone, 10 to 49 need a
        // dot, and 9 or fewer need ".00", as in "file.001".
        const bool binary = fLines > 49 || (fLines >= 10 && dot) || (fLines <= 9 && dot && Contains(fSubject, ".00"));
        if (!binary)
            return false;
    }
    kind = ExtractFileInfoFromSubject(fSubject, name, series);
    // Asking also changes the header: a name found in the subject is stored even when no kind was
    // recognised.
    if (name[0])
        SetFilename(name);
    // Stricter than the return value: a 5-line post of "file.001" can answer true here and still
    // not be handed to the analyzer, unless it is decoded or in an NZB set.
    const bool good = kind != 0 && name[0] && (fLines > 9 || direct);
    if (good)
        CHeaderAnalyzer::GetHeaderAnalyzer().Keep(this);
    return kind != 0 && name[0] != 0;
}

namespace {

// The attributes of a header's file name worked out ahead
// (OfferNameAttributes), with the subject and placement of the name they
// were worked out for.
struct OfferedNameAttributes {
    // Both pointers serve for comparison, not for reading; null in header means that no offer is
    // waiting.
    const CArticleHeader* header = nullptr;
    const char* subject = nullptr;
    std::uint32_t placement = CArticleHeader::kNoFilenamePlacement;
    FileAttributes attributes;
};
// Each thread holds one offer, so the offer has to be made on the thread that goes on to call
// EstablishFileAttributes, and a second offer replaces the first.
thread_local OfferedNameAttributes tOfferedNameAttributes;

}  // namespace

// The attributes are copied, so the caller's object may go away; the subject pointer is noted to
// recognise later that the header still has the same text.
void CArticleHeader::OfferNameAttributes(const CArticleHeader* header, std::uint32_t placement,
                                         const FileAttributes& attributes)
{
    tOfferedNameAttributes =
        OfferedNameAttributes{header, header ? header->GetSubject() : nullptr, placement, attributes};
}

void CArticleHeader::WithdrawNameAttributes()
{
    // Clearing the header is enough to cancel the offer, since EstablishFileAttributes compares it
    // first. An offer left standing could meet another header later created at the same address.
    tOfferedNameAttributes.header = nullptr;
}

namespace {

// The attributes the collection calls give the header's file name (its
// subject when it has none).  Kept apart from EstablishFileAttributes so
// that taking offered attributes, the usual way, needs none of its stack.
[[gnu::noinline]] FileAttributes AttributesOfName(const CArticleHeader& header)
{
    const char* subject = header.GetSubject();
    // This view may be a range inside the subject and so need not end in a zero, while the
    // collection call takes a C string.
    const std::string_view name =
        header.HasFilename() ? header.FileNameView() : std::string_view(subject ? subject : "");
    // A name that ends where its text ends is read in place; one inside
    // the subject is copied out (a short one onto the stack).
    char small[256];
    std::string large;
    const char* source = name.data() ? name.data() : "";
    // Reads the character just past the view, which exists because a name's text, or the subject
    // around it, ends in a zero.
    if (name.data() && name.data()[name.size()] != '\0') {
        // Names of up to 255 characters fit with their terminator; longer ones go to the heap
        // string, which is declared outside this block so that source stays valid for the call.
        if (name.size() < sizeof small) {
            std::memcpy(small, name.data(), name.size());
            small[name.size()] = '\0';
            source = small;
        } else {
            large.assign(name);
            source = large.c_str();
        }
    }
    FileAttributes attributes;
    GetHeaderCollectionCalls().GetFileAttributesByFileName(source, header.GetEstimatedFileSize(), attributes);
    return attributes;
}

}  // namespace

void CArticleHeader::EstablishFileAttributes()
{
    // An offer for another header is left in place; one for this header is used up here, whether
    // or not the checks below accept it.
    if (OfferedNameAttributes& offered = tOfferedNameAttributes; offered.header == this) {
        offered.header = nullptr;
        // The name is that range of the same subject (subjects are not
        // changed in place): the program's calls would answer what its
        // name rules answered for it.  Calls a test installs are asked.
        if (offered.placement != kNoFilenamePlacement && offered.subject == fSubject &&
            fFileNameRange.load(std::memory_order_relaxed) == offered.placement &&
            typeid(GetHeaderCollectionCalls()) == typeid(TreeCollectionCalls)) {
            // Reached when the placement is a real one, the subject is the same pointer, the name
            // still has the offered range and the program's own collection calls are installed.
            // Otherwise the attributes are worked out afresh.
            SetFileAttributes(offered.attributes);
            return;
        }
    }
    SetFileAttributes(AttributesOfName(*this));
}

void CArticleHeader::UpdateFileAttributesForFilename(const char* name, bool force)
{
    // Without force, a header that has both a name and a known kind is left alone.
    if (!force && HasFilename() && fFileAttributes.fileKind != 0)
        return;
    const char* source = name && *name ? name : fSubject;
    FileAttributes attributes;
    GetHeaderCollectionCalls().GetFileAttributesByFileName(source ? source : "", GetEstimatedFileSize(), attributes);
    // An unrecognised kind does not replace what a named header already has, not even with force.
    // A header without a name takes the result anyway.
    if (attributes.fileKind == 0 && HasFilename())
        return;
    if (name && *name)
        SetFilename(name);
    SetFileAttributes(attributes);
}

bool CArticleHeader::HasValidFilenameInSubject() const
{
    return fFileAttributes.fileKind != 0 && !FileNameView().empty();
}

void CArticleHeader::LookupFilenameIfNecessary()
{
    // Limited to decoded files, since the stored article is where their name comes from. If the
    // article or its name is missing the header stays unnamed, and the next call looks again.
    if (!HasDecodedFile(fContent) || HasFilename())
        return;
    if (HeaderStoredArticle* article = FindArticle()) {
        const std::string name = article->GetFilename();
        if (!name.empty())
            SetFilename(name.c_str());
    }
}

std::filesystem::path CArticleHeader::CopyAndUpdateSaveURL(const std::filesystem::path& base, bool create,
                                                           bool* resultFlag)
{
    if (resultFlag)
        *resultFlag = true;
    if (base.empty())
        return base;
    HeaderSettings& services = GetHeaderSettings();
    std::filesystem::path result = base;
    HeaderMessageSet* set = GetMessageSet();
    // The set folder comes first and the series folder goes inside it, giving base/set/series when
    // both switches are on. A folder that cannot be used is skipped, and the next level starts
    // from the last good one.
    if (set && services.PreferenceSwitch(kPrefSaveSetSubfolder)) {
        std::string name = set->GetName();
        MakeMacFileName(name);
        std::filesystem::path folder = UseSubfolder(result, name, create);
        if (!folder.empty())
            result = folder;
    }
    if (fFileSet && services.PreferenceSwitch(kPrefSaveSeriesSubfolder)) {
        std::string series;
        // The series name known to the file tree is preferred; the whole subject stands in when
        // there is none.
        if (HeaderFileTree* tree = fList->GetFileTree())
            tree->CollectionSeriesName(fFileSet, series);
        if (series.empty() && fSubject)
            series = fSubject;
        series = TrimSeriesName(series);
        std::filesystem::path folder = UseSubfolder(result, series, create);
        if (!folder.empty())
            result = folder;
    }
    // Checks the finished path once more against the base, as each step above was checked only
    // against its own parent.
    if (!PathStaysUnder(result, base))
        return base;
    return result;
}

bool CArticleHeader::IsRARFile() const
{
    return fFileAttributes.fileKind == kKindRAR;
}

bool CArticleHeader::IsZIPFile() const
{
    return fFileAttributes.fileKind == kKindZIP;
}

bool CArticleHeader::IsParFile() const
{
    return fFileAttributes.fileKind == kKindPAR2;
}

bool CArticleHeader::IsParIndexFile()
{
    // Both signs are needed: no ".vol" in the subject, in either case, and at most 524288 bytes. A
    // small file with ".vol" is therefore a block file, and so is a large one without it.
    return IsParFile() && LowerCased(fSubject).find(".vol") == std::string::npos &&
           GetEstimatedFileSize() <= kMaxParIndexBytes;
}

bool CArticleHeader::IsParBlockFile()
{
    return IsParFile() && !IsParIndexFile();
}

bool CArticleHeader::IsSplitFile() const
{
    return fFileAttributes.splitPart == 1;
}

bool CArticleHeader::IsImageFile() const
{
    // A decoded image counts whatever its name says; otherwise the kind from the name decides,
    // except for headers whose content is kContentBody.
    return fContent == kContentDecodedImage ||
           (fContent != kContentBody && IsKnownImageType(fFileAttributes.fileKind));
}

bool CArticleHeader::LooksLikeReplyToFile() const
{
    return !HasDecodedFile(fContent) && fLines <= 100 && fSubject && strnicmp(fSubject, "re:", 3) == 0;
}

bool CArticleHeader::IsObfuscatedPost() const
{
    // Short posts are turned away before either text is read. Both marks are matched as
    // case-sensitive prefixes of nine characters.
    if (fLines < 300)
        return false;
    // Asked for every file post placed: the first character settles most.
    const char* from = Shared().from;
    return (from && from[0] == 'n' && std::strncmp(from, "nEwZ[NZB]", 9) == 0) ||
           (fSubject && fSubject[0] == '[' && std::strncmp(fSubject, "[PRiVATE]", 9) == 0);
}

namespace {

// Suffixes are few: the calling thread keeps one copy of each (up to a
// bound; beyond it the list's shared copy serves), so that a sort by suffix
// takes no lock per comparison.
const char* SharedSuffixText(std::string_view suffix, CArticleHeaderList* list)
{
    // Elements of an unordered_set keep their address when the table grows, and nothing is erased
    // here, so the returned pointers hold for the life of the thread but not beyond it.
    thread_local std::unordered_set<std::string> tSuffixes;
    constexpr std::size_t kMostSuffixes = 4096;
    if (auto found = tSuffixes.find(std::string(suffix)); found != tSuffixes.end())
        return found->c_str();
    if (tSuffixes.size() < kMostSuffixes)
        return tSuffixes.emplace(suffix).first->c_str();
    const char* shared = list->InternText(suffix);
    // Callers get either a valid text or an OSErr, not null, from this helper.
    if (!shared)
        throw OSErr(kNilPointerErr);
    return shared;
}

}  // namespace

// The suffix includes its dot: "a.part1.rar" gives ".rar". The result is null for kContentBody and
// when the type table has no row to fall back on. The name is looked up first, so the call may
// change the header.
const char* CArticleHeader::GetFileSuffix()
{
    if (fContent == kContentBody)
        return nullptr;
    LookupFilenameIfNecessary();
    if (HasFilename()) {
        const std::string_view name = FileNameView();
        if (const std::size_t dot = name.rfind('.'); dot != std::string_view::npos) {
            // A name that ends where its text ends is answered in place;
            // a suffix inside the subject as a shared copy.
            if (name.data()[name.size()] == '\0')
                return name.data() + dot;
            return SharedSuffixText(name.substr(dot), fList);
        }
    }
    // Without a name, or with one that has no dot, the suffix comes from the kind, then from the
    // generic binary type.
    const MimeEntry* row = FindByMimeSubType(fFileAttributes.fileKind);
    if (!row)
        row = FindByMimeSubType(kKindGenericBinary);
    return row ? row->suffix : nullptr;
}

bool CArticleHeader::ExcludeForAutoQueue()
{
    HeaderSettings& services = GetHeaderSettings();
    if (!services.PreferenceSwitch(kPrefExcludeFileNames))
        return false;
    const std::string list = services.PreferenceText(kPrefExcludedNames);
    // A list of one character or none counts as not set, so a lone letter excludes nothing.
    if (list.size() <= 1)
        return false;
    if (!HasFilename() && !fSubject)
        return false;
    // The file name is searched when there is one, otherwise the whole subject. The match is a
    // case-sensitive substring.
    const std::string_view text = HasFilename() ? FileNameView() : std::string_view(fSubject);
    std::size_t start = 0;
    // The end is included so that a trailing comma gives one last empty token; start then becomes
    // size + 1 and the loop stops.
    while (start <= list.size()) {
        std::size_t comma = list.find(',', start);
        if (comma == std::string::npos)
            comma = list.size();
        std::string_view token(list.data() + start, comma - start);
        // Blanks are dropped in front only: "sample, .nfo" gives "sample" and ".nfo", but a blank
        // before a comma stays part of its token and must match.
        while (!token.empty() && (token.front() == ' ' || token.front() == '\t'))
            token.remove_prefix(1);
        // Empty tokens (runs of commas, a trailing comma, blanks alone)
        // would match every name: they are ignored.
        if (!token.empty() && text.find(token) != std::string_view::npos)
            return true;
        start = comma + 1;
    }
    return false;
}

bool CArticleHeader::ShouldQueueWithFileset()
{
    // With no subject there is nothing to test, so the header is queued without consulting the
    // preferences.
    if (!fSubject)
        return true;
    HeaderSettings& services = GetHeaderSettings();
    const bool noRecovery = services.UserDefaultSwitch(kExcludeParRecoveryKey);
    const bool noChecksum = services.UserDefaultSwitch(kExcludeParChecksumKey);
    if (noRecovery || noChecksum) {
        char name[kSubjectNameBufferSize] = {};
        // The kind is read from the subject into a local buffer, so this test neither uses nor
        // changes the name and attributes stored in the header.
        const bool par2 = ExtractFilenameFromSubject(fSubject, name, 0) == kKindPAR2;
        if (par2) {
            const bool volumeName = LowerCased(fSubject).find(".vol") != std::string::npos;
            const bool small = GetEstimatedFileSize() <= kMaxParIndexBytes;
            // The two switches split PAR2 files between them: the checksum one drops small files
            // without ".vol", the recovery one drops the rest, and both together drop every PAR2
            // file. Files that get through still face the excluded names.
            if (noRecovery && noChecksum)
                return false;
            if (noChecksum && !volumeName && small)
                return false;
            if (noRecovery && (volumeName || !small))
                return false;
        }
    }
    return !ExcludeForAutoQueue();
}

// ---- sizes ------------------------------------------------------------------------------

std::int64_t CArticleHeader::GetTotalBytes() const
{
    // Without a part table the header's own byte count is the total.
    if (!fParts)
        return fBytes;
    // The entries the table does not store have no bytes.
    std::int64_t total = 0;
    // Negative sizes count as zero, so they cannot lower the total.
    for (int i = 0; i < fParts->capacity; ++i)
        total += std::max<std::int32_t>(fParts->Entries()[i].bytes, 0);
    return total;
}

std::int64_t CArticleHeader::GetNZBFileSize() const
{
    // The two size methods call each other, but on opposite answers of InNZBSet, so they cannot
    // loop.
    if (!InNZBSet())
        return GetEstimatedFileSize();
    if (fPartCount < 1 || !fParts)
        return 0;
    std::int64_t total = 0;
    // Parts are numbered from 1 here, up to the expected count, unlike the table walk in
    // GetTotalBytes, which starts at index 0.
    for (int i = 1; i <= fPartCount; ++i)
        total += std::max<std::int32_t>(PartBytesAt(i), 0);
    return total;
}

std::int64_t CArticleHeader::GetEstimatedFileSize() const
{
    if (InNZBSet())
        return GetNZBFileSize();
    // Real byte counts win over the estimate; mail headers go straight to the estimate from lines.
    if (fType != kHeaderTypeMail) {
        const std::int64_t total = GetTotalBytes();
        if (total > 0)
            return total;
    }
    std::int32_t lineBytes = 78;
    if (fLines > 99)
        lineBytes = Contains(fSubject, "yEnc") ? 130 : 47;
    const std::int32_t parts = fPartCount;
    // Each part adds 512 bytes, with at least one part counted. A yEnc post of 1000 lines in 2
    // parts gives 1000 * 130 + 1024 = 131024.
    const std::int32_t partBytes = parts == 0 ? 512 : parts * 512;
    // The estimate is made in 32 bits; a sum that overflows is replaced by
    // the estimate of one part for posts of many parts.
    const std::int32_t sum = std::int32_t(std::uint32_t(partBytes) + std::uint32_t(WrappedProduct(fLines, lineBytes)));
    std::int64_t estimate = sum;
    // With 20,000,000 yEnc lines in 100 parts the sum is negative, and the estimate becomes
    // 200,000 * 130 + 1024 = 26,001,024. The test for 21 parts also keeps the division away from
    // zero.
    if (sum < 0 && parts >= 21)
        estimate = std::int64_t(fLines / parts) * lineBytes + 1024;
    return std::max<std::int64_t>(estimate, 1024);
}

void CArticleHeader::SetEstimatedLineSize(std::int64_t size, bool yEnc)
{
    const std::int64_t lineBytes = yEnc || Contains(fSubject, "yEnc") ? 130 : 47;
    // Turns the estimate round: 131024 bytes with yEnc give (131024 - 1024) / 130 = 1000 lines.
    // Sizes below 1024 give a zero or negative count, which the clamp raises to 2.
    const std::int64_t lines = (size - 1024) / lineBytes;
    fLines = std::int32_t(std::clamp<std::int64_t>(lines, 2, INT32_MAX));
}

std::int64_t CArticleHeader::GetOutgoingSize()
{
    if (fType != kHeaderTypeOutgoing && fType != kHeaderTypeOutgoingSent)
        return 0;
    // Zero bytes means that the draft has not been measured yet. GetOutgoingFromFile leaves a
    // non-zero count, so it is not read again on each call.
    if (fBytes == 0)
        GetOutgoingFromFile(false);
    // Outgoing headers keep the size of their attachments in fArticleNumber and the size of the
    // draft in fBytes.
    return fArticleNumber + fBytes;
}

void CArticleHeader::GetOutgoingFromFile(bool parse)
{
    constexpr std::int32_t kUnknownDraftBytes = 120;
    HeaderStoredArticle* draft = FindArticle();
    if (!draft || !draft->IsDraft()) {
        // Marks the header dirty only when the value really changes, so repeated calls for a
        // missing draft cause no needless saving.
        if (fBytes != kUnknownDraftBytes) {
            fBytes = kUnknownDraftBytes;
            MarkDirty();
        }
        return;
    }
    if (parse)
        draft->ParseDraftFile();
    const std::int32_t attachments = draft->GetAttachmentCount();
    // With no attachments the old number is carried over, so it neither counts as a change nor
    // detaches the Xref.
    const std::int64_t attachmentBytes = attachments > 0 ? draft->GetTotalAttachmentSize() : fArticleNumber;
    std::int32_t bytes = draft->GetDraftBytes();
    if (bytes == 0)
        bytes = kUnknownDraftBytes;
    // Has to be worked out before the assignments below, which overwrite the values it compares.
    const bool changed = attachments != fLines || attachmentBytes != fArticleNumber || bytes != fBytes;
    fLines = attachments;
    // Done while fArticleNumber still holds its old value, and only when that value is about to
    // change.
    if (attachmentBytes != fArticleNumber)
        DetachXrefFromNumber();
    fArticleNumber = attachmentBytes;
    fBytes = bytes;
    if (changed)
        MarkDirty();
}

std::int32_t CArticleHeader::GetNumAttachments() const
{
    // Outgoing headers hold their attachment count in fLines, as GetOutgoingFromFile stores it;
    // for other types that field counts lines, so the answer is 0.
    return fType == kHeaderTypeOutgoing || fType == kHeaderTypeOutgoingSent ? fLines : 0;
}

// ---- status and names -------------------------------------------------------------------

FileSetStatus CArticleHeader::GetStatus() const
{
    // Past kContentComplete the trackers no longer matter: a part that expired makes the file
    // failed, otherwise it is complete.
    if (fContent > kContentComplete)
        return HasExpiredPart() ? kStatusFailed : kStatusComplete;
    FileSetStatus status = fState == kStateUnread ? kStatusNotQueued : kStatusQueued;
    if (HeaderProgressTracker* tracker = CurrentTracker()) {
        // A stopped tracker outranks running tasks, but not for an unread header, which can still
        // show as downloading.
        if (tracker->IsStopped() && fState != kStateUnread)
            status = kStatusStopped;
        else if (tracker->RunningTaskCount() > 0)
            status = kStatusDownloading;
    }
    // Pausing the set shows only on a header that would otherwise be downloading; a queued one
    // keeps its status.
    if (status == kStatusDownloading)
        if (HeaderMessageSet* set = GetMessageSet(); set && set->IsPaused())
            status = kStatusPaused;
    // Relies on the order of the status values: those up to kStatusPaused give way to expired.
    if (status <= kStatusPaused && IsExpired())
        status = kStatusExpired;
    return status;
}

std::string CArticleHeader::GetStatusString() const
{
    int postProcessing = 0;
    // These eight content values have meanings that depend on the kind of file, so the kind picks
    // the text. Zero means no special text, and the general status is shown.
    if (fContent >= 8 && fContent <= 15) {
        const int content = fContent;
        const std::int16_t kind = fFileAttributes.fileKind;
        if (kind == kKindPAR2) {
            static const int kPar2[] = {4, 7, 9, 5, 6, 6, 8, 10};
            // The table is indexed by content - 8: content 10 takes the third entry and shows
            // string 9.
            postProcessing = kPar2[content - 8];
        } else if (kind == kKindZIP) {
            postProcessing = content == 8 ? 17 : content == 9 ? 18 : 0;
        } else if (kind == kKindRAR) {
            postProcessing = content == 8 ? 14 : content == 9 ? 15 : content == 10 ? 16 : 0;
        } else if (IsSplitFile()) {
            postProcessing = content == 8 ? 19 : content == 9 ? 20 : content == 11 ? 21 : 0;
        }
    }
    if (postProcessing)
        return GetLocalizedCText(kPostProcessingList, postProcessing);
    // The status is shifted by one to make its string number.
    return GetLocalizedCText(kStatusList, GetStatus() + 1);
}

bool CArticleHeader::HasFailedResult() const
{
    const int content = fContent;
    const std::int16_t kind = fFileAttributes.fileKind;
    // The same content value means different results for different kinds: 12 is a failure for PAR2
    // but not for RAR or split files.
    if (kind == kKindPAR2)
        return content == 9 || content == 10 || content == 12 || content == 13;
    if (kind == kKindZIP)
        return content == 9;
    if (kind == kKindRAR || IsSplitFile())
        return content == 9 || content == 10;
    return false;
}

bool CArticleHeader::IsFailedFile() const
{
    // A failed result is final; the repair question below is asked only about missing data.
    if (fContent > kContentComplete && HasFailedResult())
        return true;
    const bool givenUp = fContent <= kContentComplete && fState == kStateExpiredMarked;
    const bool gaps = fContent > kContentComplete && HasExpiredPart();
    if (!givenUp && !gaps)
        return false;
    // A file given up or with expired parts does not count as failed once its file set has
    // repaired the missing data.
    return !GetHeaderCollectionCalls().RepairedMissingData(fFileSet);
}

std::string CArticleHeader::GetGroupName() const
{
    if (fType != kHeaderTypeNews || Shared().groupID == 0)
        return {};
    return GetHeaderSettings().NewsgroupName(Shared().setID, Shared().groupID).value_or(std::string());
}

const char* CArticleHeader::GetGroupNameForSorting(int slot) const
{
    // Valid only until the slot is used again on this thread, by this method or by
    // GetAccountNameForSorting.
    return KeepForSorting(slot, GetGroupName());
}

std::string CArticleHeader::GetAccountName() const
{
    HeaderSettings& services = GetHeaderSettings();
    switch (fType) {
    case kHeaderTypeNews: {
        const std::int32_t accountID = GetAccountID();
        return accountID ? services.NewsAccountName(accountID) : std::string();
    }
    case kHeaderTypeMail: return services.MailAccountSMTPServer();
    case kHeaderTypeOutgoing:
    case kHeaderTypeOutgoingSent:
        // For outgoing headers groupID holds a news account rather than a group. A non-zero setID
        // beside it means the message also goes by mail, and both names are shown as "server;
        // news".
        if (Shared().groupID != 0) {
            const std::string news = services.NewsAccountName(Shared().groupID);
            if (Shared().setID != 0)
                return services.MailAccountSMTPServer() + "; " + news;
            return news;
        }
        return services.MailAccountSMTPServer();
    default: return {};
    }
}

const char* CArticleHeader::GetAccountNameForSorting(int slot) const
{
    return KeepForSorting(slot, GetAccountName());
}

std::string CArticleHeader::GetAliasName()
{
    if (fType != kHeaderTypeOutgoing && fType != kHeaderTypeOutgoingSent)
        return {};
    const std::int32_t identity = GetAliasID();
    // A dash stands for no identity or one whose name is not found; an empty string means the
    // header is not an outgoing one.
    if (identity == 0)
        return "-";
    return GetHeaderSettings().IdentityName(identity).value_or("-");
}

std::int32_t CArticleHeader::GetAccountID() const
{
    // The meaning of setID depends on the type: for mail it is the account itself, for news it is
    // half of the key that finds the group's account. Zero means no account.
    if (fType == kHeaderTypeMail)
        return Shared().setID;
    if (fType == kHeaderTypeNews)
        return GetHeaderSettings().NewsgroupAccountID(Shared().setID, Shared().groupID).value_or(0);
    return 0;
}

CAccountObject* CArticleHeader::GetAccount() const
{
    // An OSErr from the account lookup is turned into null, so callers handle one kind of failure.
    try {
        if (fType == kHeaderTypeNews) {
            const std::int32_t accountID = GetAccountID();
            return accountID ? CAccountObject::GetAccountByID(accountID, kNewsAccountType) : nullptr;
        }
        if (fType == kHeaderTypeMail)
            return CAccountObject::GetMailAccount(false);
    } catch (OSErr) {
    }
    return nullptr;
}

bool CArticleHeader::ConnectToOK() const
{
    // Headers other than news are not held back here; a news header needs a known account that can
    // be connected.
    if (fType != kHeaderTypeNews)
        return true;
    const std::int32_t accountID = GetAccountID();
    return accountID != 0 && GetHeaderSettings().NewsAccountConnectable(accountID);
}

bool CArticleHeader::ConnectToOKForAccount(std::int32_t accountID) const
{
    // Unlike ConnectToOK, this refuses headers that are not news, as well as account 0.
    if (accountID == 0 || fType != kHeaderTypeNews)
        return false;
    // When the subscription is unknown there is no account to compare with, so any non-zero
    // account is accepted.
    if (!GetHeaderSettings().SubscriptionKnown(Shared().setID))
        return true;
    return GetAccountID() == accountID;
}

}  // namespace varn
