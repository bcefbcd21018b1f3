/*
 * Answers the questions rules ask about an article header, such as completeness, size, file name
 * and full headers, from the header itself and the message set or list it belongs to. Callers get
 * the answering object from GetRuleHeaderAccess: the one last set, or the default object here. The
 * default finds no article text, so ArticleContains and GetArticleText answer false.
 */
#include "store/RuleHeaderAccess.h"

#include "headers/CArticleHeader.h"
#include "headers/CArticleHeaderList.h"
#include "headers/HeaderMessageSet.h"
#include "headers/HeaderTreeSeams.h"

#include <atomic>
#include <cstring>
#include <vector>

namespace varn {

namespace {

RuleHeaderAccess gDefaultAccess;
// Null stands for the default object. The pointer is not owned, so an installed object must
// outlive its use.
std::atomic<RuleHeaderAccess*> gAccess{nullptr};

// Sum of the part byte counts of entries first..n (negative counts as 0).
std::int64_t SumPartBytes(const CArticleHeader& header, std::int16_t first)
{
    std::int64_t total = 0;
    for (std::int16_t i = first; i <= header.GetPartCount(); ++i) {
        std::int32_t bytes = 0;
        std::int32_t status = 0;
        header.GetPartIDs(i, bytes, status);
        if (bytes > 0)
            total += bytes;
    }
    return total;
}

}  // namespace

RuleHeaderAccess::~RuleHeaderAccess() = default;

bool RuleHeaderAccess::HaveSeenAllParts(CArticleHeader& header)
{
    // Without part tables there is nothing that could be missing, so the header counts as
    // complete.
    if (!header.HasPartTables())
        return true;
    for (std::int16_t i = 1; i <= header.GetPartCount(); ++i) {
        std::int32_t bytes = 0;
        std::int32_t status = 0;
        header.GetPartIDs(i, bytes, status);
        const char* messageID = header.GetPartMessageIDs(i);
        // A part is missing only when its status is 0 and it has no message ID; any other status
        // counts as seen even without an ID.
        if (status == 0 && (messageID == nullptr || *messageID == 0))
            return false;
    }
    return true;
}

std::int64_t RuleHeaderAccess::GetEstimatedFileSize(CArticleHeader& header)
{
    const std::int16_t parts = header.GetPartCount();
    HeaderMessageSet* set = header.GetMessageSet();
    // For this set type the sum of parts 1 to n is final, even when it is 0; entry 0 is left out
    // and no estimate follows.
    if (set != nullptr && set->GetSetType() == kSetTypeNZB)
        return parts < 1 || !header.HasPartTables() ? 0 : SumPartBytes(header, 1);
    if (header.GetType() != kHeaderTypeMail) {
        // Here entry 0 counts too. A total of 0 falls through to the estimate from the line count,
        // which mail headers reach directly.
        const std::int64_t total = header.HasPartTables() ? SumPartBytes(header, 0) : header.GetBytes();
        if (total > 0)
            return total;
    }
    const std::int32_t lines = header.GetLines();
    const char* subject = header.GetSubject();
    const std::int32_t lineSize =
        lines <= 99 ? 78 : (subject != nullptr && std::strstr(subject, "yEnc") != nullptr ? 130 : 47);
    // The product is taken as a 32-bit signed number.
    const std::int32_t product = std::int32_t(std::uint32_t(lines) * std::uint32_t(lineSize));
    // Adds 512 bytes per part, or 512 once when there are no parts. With 2 parts, 1000 lines and
    // no "yEnc" in the subject: 1024 + 1000 * 47 = 48024.
    std::int64_t estimate = std::int64_t(parts == 0 ? 512 : std::int64_t(parts) * 512) + product;
    // A negative result means the product wrapped. 20000000 lines of 130 bytes in 100 parts wrap
    // to -1694967296, and this branch gives 200000 * 130 + 1024 = 26001024. With fewer than 21
    // parts the minimum of 1024 applies.
    if (estimate < 0 && parts >= 21)
        estimate = std::int64_t(lines / parts) * lineSize + 1024;
    return estimate < 1024 ? 1024 : estimate;
}

std::string RuleHeaderAccess::GetFileSuffix(CArticleHeader& header)
{
    if (header.GetContent() == kContentBody)
        return {};
    const char* name = header.GetFilename();
    // The last dot counts and stays in the result: "a.part01.rar" gives ".rar".
    const char* dot = name != nullptr ? std::strrchr(name, '.') : nullptr;
    return dot != nullptr ? std::string(dot) : std::string();
}

std::string RuleHeaderAccess::GetFileInfoName(CArticleHeader& header)
{
    const char* name = header.GetFilename();
    return name != nullptr ? std::string(name) : std::string();
}

bool RuleHeaderAccess::GetCollectionName(CArticleHeader& header, std::string& name)
{
    name.clear();
    CFileSet* collection = header.GetFileSet();
    if (collection == nullptr)
        return false;
    CArticleHeaderList* list = header.GetOwningList();
    if (HeaderFileTree* tree = list != nullptr ? list->GetFileTree() : nullptr)
        tree->CollectionSeriesName(collection, name);
    // True means that the header has a collection; the name can still be empty when no file tree
    // is there to supply it.
    return true;
}

bool RuleHeaderAccess::HasStoredArticle(CArticleHeader& header)
{
    return header.GetStoredArticle() != nullptr || header.GetStoredArticleID() != 0;
}

bool RuleHeaderAccess::GetFullHeaders(CArticleHeader& header, std::string& out, std::size_t size)
{
    out.clear();
    HeaderMessageSet* set = header.GetMessageSet();
    // A size of 0 must be refused here, since back() below needs at least one byte.
    if (set == nullptr || size == 0 || !HasStoredArticle(header))
        return false;
    std::vector<char> buffer(size, 0);
    if (!set->GetStoredArticleFullHeaders(&header, buffer.data(), buffer.size()))
        return false;
    // Forces a terminator, so the copy into out cannot run past the buffer.
    buffer.back() = 0;
    out = buffer.data();
    return true;
}

bool RuleHeaderAccess::ArticleContains(CArticleHeader&, const char*, bool)
{
    // The stored-article list answers this once it installs itself.
    return false;
}

bool RuleHeaderAccess::GetArticleText(CArticleHeader&, std::string& out)
{
    out.clear();
    return false;
}

RuleHeaderAccess& GetRuleHeaderAccess()
{
    // Loaded once, so the null test and the use see the same pointer even if another thread
    // exchanges it in between.
    RuleHeaderAccess* access = gAccess.load();
    return access != nullptr ? *access : gDefaultAccess;
}

RuleHeaderAccess* SetRuleHeaderAccess(RuleHeaderAccess* access)
{
    // The returned pointer can be passed back later to restore the earlier state; null brings back
    // the default.
    return gAccess.exchange(access);
}

}  // namespace varn
