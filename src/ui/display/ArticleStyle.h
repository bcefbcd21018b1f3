// The reader's page pieces that need no article: the prepared style sheet
// (font, size and quote colours put into the sheet's placeholders), the
// header templates of each header form, and a decoded file's block.
#pragma once

#include <QString>

#include <cstdint>
#include <optional>
#include <string>

namespace varn::ui {

class UserDefaults;

// The sheet with "[ARTICLE_FONT]", "[ARTICLE_FONT_SIZE]",
// "[QUOTE_COLOR_1…3]" and "[QUOTE_TEXT_COLOR_1…3]" filled from
// "ArticleFont", "QuoteColor1…3" and "ColorQuotedText"; the quote-level
// preview uses size 12 and "margin: 4px".
std::string prepareArticleStyleSheet(std::string sheet, const UserDefaults& defaults, bool quoteLevelView);

// The default quote colour of a level (1 to 3), as "#rrggbb".
QString defaultQuoteColorHex(int level);

enum class HeaderForm { kNormal = 0, kNone = 1, kFull = 2, kPlain = 3 };
HeaderForm headerFormFromSetting(std::int64_t value);

// The header template of a form.  imageElement is the sender image markup
// of the normal form (avatar or X-Face, empty for none), faceElement the
// X-Face markup of the full form; the full form's header block is the value
// "FULLHEADERS".
std::string headerTemplate(HeaderForm form, const std::string& imageElement, const std::string& faceElement);

// The page template around HEADER, the file blocks ("FILES") and BODY,
// with the style sheet as the value "STYLE".
std::string pageTemplate(HeaderForm form, bool quoteLevelView);

// A decoded file's block: an inline image or a link with the attachment
// icon, name and size; both carry the file's index as data-vh-file.
std::string imageFileBlock(int index, const QString& url);
std::string attachmentFileBlock(int index, const QString& url, const std::string& name, std::optional<std::uint64_t> size);

// The size as the file blocks show it ("1.2 MB").
std::string fileSizeText(std::uint64_t size);

// A name cut to at most maxBytes bytes of whole UTF-8 characters.
std::string cutUTF8(const std::string& text, std::size_t maxBytes);

}  // namespace varn::ui
