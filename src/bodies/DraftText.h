// The text file of a draft: it looks like an internet message.  Every header
// line ends with CR LF:
//   "VARNHOLT_ATTACHMENT_COUNT: <n>"
//   with n > 0: "VARNHOLT_ATTACHMENT_<i>: <sent status> <path>" for each
//     attachment i (status 0 not sent, 2 sent), then
//     "VARNHOLT_END_ATTACHMENTS: <n>"
//   "Subject: ..." (the outgoing header's), "Newsgroups", "Followup-To",
//   "To", "CC", "BCC", "In-Reply-To" when set, "X-No-Archive: yes",
//   "Approved: ...", "VARNHOLT_CUSTOM_HEADER: <name>" and the custom line,
//   "Mail-Copies-To: nobody|poster|<address>", the References line;
// then an empty line and the body in UTF-8 with LF line ends.
//
// Values are written whole (no line buffer cuts them) and never carry CR, LF
// or NUL.  The file is always replaced atomically.
#pragma once

#include <cstddef>
#include <map>
#include <string>
#include <string_view>

namespace varn {

class CDraftObject;

// A value for one header line: CR, LF and NUL, which would start header
// lines of their own, become blanks.
std::string HeaderLineValue(std::string_view text);
// At most limit bytes of text, never cut inside a UTF-8 character.
std::string Utf8Prefix(std::string_view text, std::size_t limit);

class DraftTextFile {
public:
    // The attachment lines of a draft as they open its text file.
    static std::string AttachmentBlock(const CDraftObject& draft);
    // The length of the attachment lines at the start of a text file (0
    // when it does not start with them).
    static std::size_t AttachmentBlockLength(std::string_view text);

    // The fields of a header block, each name lower-cased once with the
    // unfolded value of its first occurrence.  One pass over the block.
    class Fields {
    public:
        explicit Fields(std::string_view header);
        // The value, or null when the field is absent or empty.
        const std::string* Find(std::string_view name) const;

    private:
        std::map<std::string, std::string, std::less<>> fValues;
    };
};

}  // namespace varn
