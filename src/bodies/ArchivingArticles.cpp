// Archiving a stored article into another set: a clone of its header joins
// the target's header list (threaded by the article's References, else
// In-Reply-To), a new stored article there takes the date, state, content
// and saved-file paths (the files stay where they are), and the text file
// is copied or moved to a free number in the target's ".articles" folder.
//
// Nothing is lost on the way: the new text file is complete and flushed
// before the target's records naming it are written and flushed, and only
// then does a move take the article and its old text name out of its own
// set.  A failed step
// removes what was added to the target and leaves the source alone.
#include "bodies/CArticleObject.h"

#include "bodies/CArticleObjectList.h"
#include "headers/CArticleHeader.h"
#include "headers/CArticleHeaderList.h"
#include "platform/AtomicFile.h"
#include "sets/CMessageSet.h"
#include "subjects/THeaderField.h"
#include "subjects/UInternet.h"

#include <cerrno>
#include <cstdio>
#include <fcntl.h>
#include <unistd.h>

namespace fs = std::filesystem;

namespace varn {

namespace {

// The bytes of the text read for the threading reference, and its longest
// value.
constexpr std::size_t kReferenceReadBytes = 4096;
constexpr std::size_t kMaxReferenceLength = 2047;

constexpr HeaderContentState kContentSentDraft = 10;

// The References value of the text's header block, else In-Reply-To.
std::string ThreadingReference(const CArticleObject& article)
{
    char text[kReferenceReadBytes];
    if (article.GetTextData(text, sizeof text) == 0)
        return {};
    // Only the header block counts.
    if (const char* body = UInternet::FindBodyStarts(text); body != nullptr && body != text)
        text[body - text] = 0;
    for (const char* name : {"References", "In-Reply-To"}) {
        THeaderField field;
        if (UInternet::FindField(name, text, field)) {
            std::string value = field.GetBody();
            if (value.size() > kMaxReferenceLength)
                value.resize(kMaxReferenceLength);
            if (!value.empty())
                return value;
        }
    }
    return {};
}

// Copies from to a new file to (never replacing one), flushed before it
// takes its name.  0 or an errno value.
int CopyDurably(const fs::path& from, const fs::path& to)
{
    const fs::path temporary = to.parent_path() / ("." + to.filename().string() + ".archiving");
    std::error_code error;
    fs::remove(temporary, error);
    if (!fs::copy_file(from, temporary, fs::copy_options::none, error))
        return error.value() != 0 ? error.value() : EIO;
    const int fd = ::open(temporary.c_str(), O_RDONLY | O_CLOEXEC);
    const bool synced = fd >= 0 && ::fsync(fd) == 0;
    if (fd >= 0)
        ::close(fd);
    if (!synced || ::renameat2(AT_FDCWD, temporary.c_str(), AT_FDCWD, to.c_str(), RENAME_NOREPLACE) != 0) {
        const int code = synced ? errno : EIO;
        fs::remove(temporary, error);
        return code;
    }
    return 0;
}

// Gives a moved text its new name beside the old one: a second link on the
// same file system, else a durable copy.  The old name goes only once the
// target's records name the new one, so a crash anywhere leaves the text
// under at least one name that a record points at.
int LinkOrCopy(const fs::path& from, const fs::path& to)
{
    if (::link(from.c_str(), to.c_str()) == 0)
        return 0;
    if (errno != EXDEV && errno != EPERM && errno != EMLINK)
        return errno;
    return CopyDurably(from, to);
}

}  // namespace

void CArticleObject::CopyDraftFieldsTo(CArticleObject*) const {}

std::int16_t CArticleObject::Archive(HeaderMessageSet* target, bool move, bool)
{
    return ArchiveInto(target, move, false);
}

std::int16_t CArticleObject::TS_Archive(HeaderMessageSet* target, bool move, bool)
{
    return ArchiveInto(target, move, true);
}

std::int16_t CArticleObject::ArchiveInto(HeaderMessageSet* target, bool move, bool worker)
{
    CArticleHeader* header = fHeader;
    std::optional<fs::path> sourceText = GetTextPath();
    if (fContent < kContentBody || header == nullptr || !sourceText)
        return 1;
    HeaderMessageSet* source = header->GetMessageSet();
    if (target == nullptr || source == nullptr)
        return 3;
    if (target == source)
        return 2;
    SMessageSetOpen open(target);
    CArticleHeaderList* targetList = target->GetHeaderList();
    if (targetList == nullptr)
        return 3;

    const bool sentDraft = fContent == kContentSentDraft;
    const std::string reference = sentDraft ? std::string() : ThreadingReference(*this);

    if ((worker || !sentDraft) && targetList->HeaderPresent(header)) {
        if (!worker && move)
            source->TS_RemoveArticle(this, header, false);
        return 2;
    }

    // Removes what was added to the target when a later step fails.
    auto* targetSet = dynamic_cast<CMessageSet*>(target);
    auto removeClone = [&](CArticleHeader* clone) {
        if (worker && targetSet != nullptr)
            targetSet->TS_RemoveHeader(clone, true);
        else
            target->RemoveHeader(clone, false);
    };

    CArticleHeader* clone = header->CloneForArchive(target);
    if (clone == nullptr)
        return 3;
    if (worker)
        targetList->ArchiveHeaderWithMutex(clone, reference.empty() ? nullptr : reference.c_str());
    else
        targetList->ArchiveHeader(clone, reference.empty() ? nullptr : reference.c_str());

    auto* copy = dynamic_cast<CArticleObject*>(clone->FindOrCreateArticle());
    if (copy == nullptr) {
        removeClone(clone);
        return 3;
    }
    copy->SetDate(fDate);
    copy->SetState(fState);
    const std::int16_t content = fContent;
    copy->setValue(kArticleKeyContent, 'shor', &content);
    if (sentDraft)
        CopyDraftFieldsTo(copy);
    for (std::int32_t i = 0; i < fFileCount; ++i) {
        fs::path file;
        if (GetFileRef(file, i))
            copy->AddFileURL(file);
    }

    auto removeCopy = [&]() { target->TS_RemoveArticle(copy, clone, worker); };
    std::int32_t number = copy->GetID();
    std::optional<fs::path> copyText = copy->ConstructTextURL(number, true);
    if (!copyText) {
        removeClone(clone);
        return 3;
    }
    const int failed = move ? LinkOrCopy(*sourceText, *copyText) : CopyDurably(*sourceText, *copyText);
    if (failed != 0) {
        removeCopy();
        return 3;
    }
    platform::SyncFolder(copyText->parent_path());
    copy->fTextFile = number;
    copy->SetDirty();
    // The target's records name the new text before the source lets go.
    target->CommitHeaders(true, false);
    target->CommitArticles(true, false);

    if (move) {
        fTextFile = 0;
        SetDirty();
        source->TS_RemoveArticle(this, header, worker);
        std::error_code error;
        fs::remove(*sourceText, error);
        platform::SyncFolder(sourceText->parent_path());
    }
    return 0;
}

}  // namespace varn
