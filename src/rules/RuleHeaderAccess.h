// What rule criteria read of an article header beyond its own fields: the
// part table's completeness, the post's estimated size, its file suffix and
// file name, the name of its collection, and its stored article (full
// header block, text and text search).
//
// The default answers come from the header, its list and its message set;
// a test, or a part of the program that knows more (the stored-article
// list), installs its own object.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

namespace varn {

class CArticleHeader;

// The stored article's full header block is read up to this many bytes.
inline constexpr std::size_t kRuleFullHeadersSize = 32768;

class RuleHeaderAccess {
public:
    virtual ~RuleHeaderAccess();

    // Whether every part of a multi-part post is known (always true for a
    // header without a part table).
    virtual bool HaveSeenAllParts(CArticleHeader& header);
    // The size the post's file is expected to have, in bytes.
    virtual std::int64_t GetEstimatedFileSize(CArticleHeader& header);
    // The suffix of the header's file name from its last '.' (the dot
    // included); empty when there is none or only a body is present.
    virtual std::string GetFileSuffix(CArticleHeader& header);
    // The file name the header's file information gives; empty when none.
    virtual std::string GetFileInfoName(CArticleHeader& header);
    // The series name of the header's collection (its file-name series, or
    // its own series text when it does not show the file-name series or has
    // none); false when the header belongs to none.  name stays empty when
    // the collection has no name.
    virtual bool GetCollectionName(CArticleHeader& header, std::string& name);

    // Whether the header has a stored article.
    virtual bool HasStoredArticle(CArticleHeader& header);
    // The stored article's full header block, at most size - 1 bytes;
    // false when there is no stored article.
    virtual bool GetFullHeaders(CArticleHeader& header, std::string& out, std::size_t size);
    // Whether the stored article's text contains text.
    virtual bool ArticleContains(CArticleHeader& header, const char* text, bool caseSensitive);
    // The stored article's text; false when there is none.
    virtual bool GetArticleText(CArticleHeader& header, std::string& out);
};

// The installed object (one giving the default answers when none is).
RuleHeaderAccess& GetRuleHeaderAccess();
// Installs an object (null restores the defaults) and returns the previous
// one.  The object must outlive its use.
RuleHeaderAccess* SetRuleHeaderAccess(RuleHeaderAccess* access);

}  // namespace varn
