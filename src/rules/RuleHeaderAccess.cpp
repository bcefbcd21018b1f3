/*
 * Supplies the rule matchers with header facts that must be derived or fetched from a collection,
 * the file tree or the stored article. Callers go through GetRuleHeaderAccess, which gives the
 * installed object or else the built-in default. SetRuleHeaderAccess swaps that object for the
 * whole process.
 */
#include "rules/RuleHeaderAccess.h"

#include "headers/CArticleHeader.h"
#include "headers/CArticleHeaderList.h"
#include "headers/CFileSet.h"
#include "headers/HeaderArticleSeams.h"
#include "headers/HeaderTreeSeams.h"
#include "subjects/SubjectNames.h"

#include <atomic>
#include <vector>

namespace varn {

namespace {

RuleHeaderAccess gDefaultAccess;
// Null stands for the default object, so nothing has to be installed before first use.
std::atomic<RuleHeaderAccess*> gAccess{nullptr};

}  // namespace

RuleHeaderAccess::~RuleHeaderAccess() = default;

bool RuleHeaderAccess::HaveSeenAllParts(CArticleHeader& header)
{
    return header.HaveSeenAllParts();
}

std::int64_t RuleHeaderAccess::GetEstimatedFileSize(CArticleHeader& header)
{
    return header.GetEstimatedFileSize();
}

std::string RuleHeaderAccess::GetFileSuffix(CArticleHeader& header)
{
    const char* suffix = header.GetFileSuffix();
    return suffix != nullptr ? std::string(suffix) : std::string();
}

std::string RuleHeaderAccess::GetFileInfoName(CArticleHeader& header)
{
    // Zeroed beforehand, so the result is empty if nothing is written; the series and kind are
    // discarded.
    char name[kSubjectNameBufferSize] = {};
    char series[kSubjectNameBufferSize] = {};
    std::int16_t kind = 0;
    header.GetFileInfo(name, series, kind);
    return name;
}

bool RuleHeaderAccess::GetCollectionName(CArticleHeader& header, std::string& name)
{
    name.clear();
    CFileSet* collection = header.GetFileSet();
    if (collection == nullptr)
        return false;
    // The file tree answers under its lock while it may be regrouping.
    CArticleHeaderList* list = header.GetOwningList();
    HeaderFileTree* tree = list != nullptr ? list->GetFileTree() : nullptr;
    // The collection's own name serves when the header has no list, the list has no tree, or the
    // tree gives no answer. True means a collection exists, even if its name is empty.
    if (tree == nullptr || !tree->CollectionSeriesName(collection, name))
        name = collection->GetSeriesName();
    return true;
}

bool RuleHeaderAccess::HasStoredArticle(CArticleHeader& header)
{
    return header.FindArticle() != nullptr;
}

bool RuleHeaderAccess::GetFullHeaders(CArticleHeader& header, std::string& out, std::size_t size)
{
    out.clear();
    HeaderStoredArticle* article = header.FindArticle();
    // A size of 0 must be refused because back() below needs at least one element. The result
    // holds at most size - 1 bytes.
    if (article == nullptr || size == 0)
        return false;
    std::vector<char> buffer(size, 0);
    if (!article->GetFullHeaders(buffer.data(), buffer.size()))
        return false;
    buffer.back() = 0;
    out = buffer.data();
    return true;
}

bool RuleHeaderAccess::ArticleContains(CArticleHeader& header, const char* text, bool caseSensitive)
{
    return header.BodyContainsStr(text, caseSensitive);
}

bool RuleHeaderAccess::GetArticleText(CArticleHeader& header, std::string& out)
{
    out.clear();
    HeaderStoredArticle* article = header.FindArticle();
    return article != nullptr && article->GetText(out);
}

RuleHeaderAccess& GetRuleHeaderAccess()
{
    RuleHeaderAccess* access = gAccess.load();
    return access != nullptr ? *access : gDefaultAccess;
}

RuleHeaderAccess* SetRuleHeaderAccess(RuleHeaderAccess* access)
{
    // Returns the previous object, or null if the default was in force, so passing it back
    // restores the earlier state. Ownership is not taken: the object must outlive its use here.
    return gAccess.exchange(access);
}

}  // namespace varn
