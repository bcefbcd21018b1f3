/*
 * Builds the texts around an answer or a forward and changes quotation depth. All quoting runs
 * through ForEachLine, which splits text at LF, cuts overlong lines with CutLength and hands each
 * piece to a callback; Quote and DecreaseQuoteLevel differ in what they do with a piece. The other
 * functions assemble header values into strings and apply their length limits on the way.
 * CDraftObject::SetReferencesHeader is the part that changes an object: it reads fInReplyTo, which
 * must be set beforehand, and stores the finished line in fReferences.
 */
#include "bodies/ReplyText.h"

#include "bodies/CDraftObject.h"
#include "bodies/DraftText.h"
#include "foundation/LocalizedStrings.h"
#include "foundation/TextUtilities.h"
#include "platform/UserDefaultsStore.h"
#include "subjects/UInternet.h"
#include "subjects/UMessageUtils.h"

#include <array>
#include <cstring>
#include <vector>

namespace varn {

namespace {

// The References value of a follow-up stays within this many characters.
constexpr std::size_t kReferencesRoom = 984;
// Bytes of the finished line, with its prefix and CR LF.
constexpr std::size_t kReferencesLineLimit = 4095;
// Applied twice in FormatAttribution: to the template and to the filled-in result.
constexpr std::size_t kAttributionLimit = 255;
// With more pairs than this a template yields no attribution at all.
constexpr std::size_t kMaxBracketPairs = 100;



// The byte length of the character at text[i]: a byte that does not start a
// valid UTF-8 sequence counts as one character.
std::size_t CharLength(std::string_view text, std::size_t i)
{
    // The lead byte gives the length. C0, C1 and F5 to FF never start a valid sequence, so they
    // stay at 1.
    const unsigned char c = static_cast<unsigned char>(text[i]);
    std::size_t length = 1;
    if (c >= 0xC2 && c <= 0xDF)
        length = 2;
    else if (c >= 0xE0 && c <= 0xEF)
        length = 3;
    else if (c >= 0xF0 && c <= 0xF4)
        length = 4;
    // A sequence cut off by the end of text counts byte by byte, which also keeps the loop below
    // inside text.
    if (length == 1 || i + length > text.size())
        return 1;
    // Continuation bytes have the form 10xxxxxx. If one is wrong, only the lead byte is taken: E2
    // 82 41 counts as three characters of one byte.
    for (std::size_t k = 1; k < length; ++k)
        if ((static_cast<unsigned char>(text[i + k]) & 0xC0) != 0x80)
            return 1;
    return length;
}

// Calls line(segment, hasLineEnd) for every line of text, cut lines
// included; a false answer stops the walk.
template <typename Visit>
void ForEachLine(std::string_view text, Visit line)
{
    // Empty text makes no call, and a final LF does not produce an extra empty line.
    std::size_t pos = 0;
    while (pos < text.size()) {
        const std::size_t lf = text.find('\n', pos);
        const bool hasLineEnd = lf != std::string_view::npos;
        // A CR before the LF stays in the piece and counts toward the limit.
        std::string_view rest = text.substr(pos, (hasLineEnd ? lf : text.size()) - pos);
        pos = hasLineEnd ? lf + 1 : text.size();
        bool first = true;
        while (rest.size() > kDraftLineLimit) {
            // The cut is never 0 here, because a character takes at most four bytes, so the loop
            // advances.
            const std::size_t cut = ReplyText::CutLength(rest);
            if (!line(rest.substr(0, cut), false, first))
                return;
            rest.remove_prefix(cut);
            first = false;
        }
        // The third argument tells whether the piece starts its line, so that a callback does not
        // take the middle of a cut line for a line start.
        if (!line(rest, hasLineEnd, first))
            return;
    }
}

// text must not be a view into out, whose storage may move while text is being read.
void Quote(std::string& out, std::string_view text, bool crlf, bool stopAtSignature)
{
    out.reserve(out.size() + text.size() + text.size() / 16 + 8);
    // whole is true for the first piece of a line, even when the line was cut.
    ForEachLine(text, [&](std::string_view line, bool hasLineEnd, bool whole) {
        if (stopAtSignature && whole) {
            // The CR is taken off a copy of the view, so a quoted line still keeps its own.
            std::string_view content = line;
            if (!content.empty() && content.back() == '\r')
                content.remove_suffix(1);
            if (content == "-- ")
                return false;
        }
        // "a" becomes "> a", "> a" becomes ">> a", and an empty line becomes "> ".
        out += !line.empty() && line.front() == '>' ? ">" : "> ";
        out.append(line);
        // A piece with its own LF still holds its CR, so only the LF is put back. crlf matters for
        // cut pieces and for a last line without LF.
        out += hasLineEnd ? "\n" : crlf ? "\r\n" : "\n";
        return true;
    });
}

}  // namespace

std::size_t ReplyText::CutLength(std::string_view line)
{
    if (line.size() <= kDraftLineLimit)
        return line.size();
    // boundary is the end of the last character that fits, afterSeparator the end of the last
    // separator that fits, with 0 for none.
    std::size_t boundary = 0;
    std::size_t afterSeparator = 0;
    std::size_t i = 0;
    while (i < kDraftLineLimit) {
        const std::size_t length = CharLength(line, i);
        // A character that crosses the limit goes to the next piece: a three-byte one at 996 would
        // end at 999, so without a separator the cut falls at 996.
        if (i + length > kDraftLineLimit)
            break;
        const char c = line[i];
        if (c == ' ' || c == '\t' || (length == 2 && c == '\xC2' && line[i + 1] == '\xA0'))
            afterSeparator = i + length;
        i += length;
        boundary = i;
    }
    return afterSeparator != 0 ? afterSeparator : boundary;
}

// ---- References ------------------------------------------------------------------------

std::string ReplyText::BuildReferencesLine(const std::string* references, std::string_view inReplyTo)
{
    if (inReplyTo.empty())
        return {};
    const std::string last = HeaderLineValue(inReplyTo);
    // Views into *references, so they hold only as long as that string does.
    std::vector<std::string_view> tokens;
    if (references != nullptr) {
        std::string_view text = *references;
        std::size_t pos = 0;
        while ((pos = text.find('<', pos)) != std::string_view::npos) {
            const std::size_t end = text.find('>', pos);
            if (end == std::string_view::npos)
                break;
            // IsValidReference takes a C string, so the token is copied for the check, while the
            // view is what is kept.
            const std::string token(text.substr(pos, end - pos + 1));
            if (UMessageUtils::IsValidReference(token.c_str()))
                tokens.push_back(text.substr(pos, end - pos + 1));
            // Text between the tokens is dropped, as are tokens that fail the check.
            pos = end + 1;
        }
    }
    std::string value;
    if (!tokens.empty()) {
        // The first reference stays; the oldest of the others go until the
        // rest fits with the In-Reply-To.
        std::size_t total = tokens[0].size() + 1 + last.size();
        for (std::size_t i = 1; i < tokens.size(); ++i)
            total += tokens[i].size() + 1;
        std::size_t from = 1;
        // With a first reference of 30 bytes, an In-Reply-To of 40 and 20 others of 50, total is
        // 71 + 20 * 51 = 1091, and dropping three leaves 938. The first reference and the
        // In-Reply-To stay even when they alone exceed the room.
        while (from < tokens.size() && total > kReferencesRoom)
            total -= tokens[from++].size() + 1;
        value.append(tokens[0]);
        for (std::size_t i = from; i < tokens.size(); ++i)
            value.append(" ").append(tokens[i]);
        value += ' ';
    }
    value += last;
    const std::string prefix = "References: ";
    // Leaves space for the prefix and CR LF: 4095 - 12 - 2 = 4081 bytes.
    value = Utf8Prefix(value, kReferencesLineLimit - prefix.size() - 2);
    return prefix + value + "\r\n";
}

void CDraftObject::SetReferencesHeader(const char* fullHeaders)
{
    // Without an In-Reply-To, fReferences keeps its old value and the draft is not marked dirty.
    if (fInReplyTo.empty())
        return;
    std::string references;
    bool has = false;
    if (fullHeaders != nullptr) {
        const DraftTextFile::Fields fields(fullHeaders);
        if (const std::string* value = fields.Find("References")) {
            // Copied, because fields is gone before the line is built.
            references = *value;
            has = true;
        }
    }
    fReferences = ReplyText::BuildReferencesLine(has ? &references : nullptr, fInReplyTo);
    SetDirty();
}

// ---- attribution -------------------------------------------------------------------------

std::string ReplyText::FormatAttribution(std::string_view pattern, ProgramDate date, std::string_view messageID,
                                         std::string_view sender)
{
    const std::string text = Utf8Prefix(pattern, kAttributionLimit);
    // The bracket pairs, in order.
    std::vector<std::pair<std::size_t, std::size_t>> pairs;
    // Pairs do not nest: a '[' takes the next ']', so "[a[N]" is one pair with the token "a[N".
    for (std::size_t pos = 0; (pos = text.find('[', pos)) != std::string::npos;) {
        const std::size_t close = text.find(']', pos + 1);
        if (close == std::string::npos)
            break;
        pairs.emplace_back(pos, close);
        if (pairs.size() > kMaxBracketPairs)
            return {};
        pos = close + 1;
    }
    const std::string senderText = HeaderLineValue(sender);
    // Answers false for an unknown token and leaves out as it was.
    auto replacement = [&](std::string_view token, std::string& out) {
        char buffer[256] = "";
        if (token == "N") {
            UMessageUtils::CanonizeSender(senderText.c_str(), buffer, sizeof buffer);
        } else if (token == "A") {
            UMessageUtils::ExtractEmailAddress(senderText.c_str(), buffer, sizeof buffer, 0);
        } else if (token == "ID") {
            // Does not pass through buffer, so its 256 bytes are no limit for the Message-ID.
            out = HeaderLineValue(messageID);
            return true;
        } else if (token == "LD") {
            DateToMsgDate(date, buffer, sizeof buffer);
        } else if (token == "SD") {
            DateToShortMsgDate(date, buffer, sizeof buffer);
        } else if (token == "CR") {
            out = "\n";
            return true;
        } else {
            return false;
        }
        out = buffer;
        return true;
    };
    std::string unused;
    // The first pair decides whether the template is filled in at all: "[x] [N]" comes back
    // unchanged, while in "[N] [x]" only the "[x]" is left as it stands.
    if (pairs.empty() ||
        !replacement(std::string_view(text).substr(pairs[0].first + 1, pairs[0].second - pairs[0].first - 1), unused))
        return text;
    std::string out;
    std::size_t pos = 0;
    for (const auto& [open, close] : pairs) {
        out.append(text, pos, open - pos);
        std::string value;
        if (replacement(std::string_view(text).substr(open + 1, close - open - 1), value))
            out += value;
        else
            out.append(text, open, close - open + 1);
        pos = close + 1;
    }
    out.append(text, pos, std::string::npos);
    return Utf8Prefix(out, kAttributionLimit);
}

void ReplyText::InsertAttributionLine(std::string& out, ProgramDate date, std::string_view messageID,
                                      std::string_view sender)
{
    const auto& defaults = platform::UserDefaultsStore::Standard();
    if (!defaults.BoolForKey("PrefixFollowups"))
        return;
    const std::string pattern = defaults.StringForKey("PrefixFollowupString").value_or("");
    if (pattern.empty())
        return;
    const std::string line = FormatAttribution(pattern, date, messageID, sender);
    if (line.empty())
        return;
    out += line;
    // A [CR] at the end of the template may have supplied the LF already.
    if (out.back() != '\n')
        out += '\n';
}

// ---- forwarded block --------------------------------------------------------------------

void ReplyText::InsertForwardedHeader(std::string& out, std::string_view subject, std::string_view sender,
                                      const char* fullHeaders)
{
    // Null headers are parsed as empty text, so the optional fields are simply absent.
    const DraftTextFile::Fields fields(fullHeaders != nullptr ? fullHeaders : "");
    out += "\n\n\n---------- " + LocalizedString("Forwarded message") + " ----------\n";
    out += LocalizedString("From") + ": " + HeaderLineValue(sender) + "\n";
    // A name serves both as the header key and as the text to localize; this order is the output
    // order.
    for (const char* name : {"Date", "To", "CC", "Reply-To", "Newsgroups", "Followup-To"}) {
        if (const std::string* value = fields.Find(name))
            out += LocalizedString(name) + ": " + HeaderLineValue(*value) + "\n";
    }
    out += LocalizedString("Subject") + ": " + HeaderLineValue(subject) + "\n\n";
}

// ---- quoting --------------------------------------------------------------------------

void ReplyText::PasteQuotation(std::string& out, std::string_view text, bool crlf)
{
    Quote(out, text, crlf, true);
}

void ReplyText::IncreaseQuoteLevel(std::string& out, std::string_view text)
{
    Quote(out, text, false, false);
}

void ReplyText::DecreaseQuoteLevel(std::string& out, std::string_view text)
{
    out.reserve(out.size() + text.size() + 8);
    // Every line ends with LF: its own, or a new one after a cut.
    ForEachLine(text, [&](std::string_view line, bool, bool whole) {
        // ">> a" becomes "> a", and "> a" becomes "a". Later pieces of a cut line keep a leading
        // '>', which is plain text there. The cut comes first, so the limit applies to the line
        // with its marker.
        if (whole && !line.empty() && line.front() == '>') {
            line.remove_prefix(1);
            if (!line.empty() && line.front() == ' ')
                line.remove_prefix(1);
        }
        out.append(line);
        out += '\n';
        return true;
    });
}

}  // namespace varn
