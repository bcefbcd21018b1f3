// The NZB reader: a document it accepts keeps to its caps, every file's
// segments lie inside the segment table and every segment text inside the
// arena; the names made from it are UTF-8 within their length, and a
// segment becomes a Message-ID only in angle brackets without blanks or
// line ends.
#include "FuzzSupport.h"

#include "sets/CNZBParser.h"
#include "sets/NZBDocument.h"
#include "sets/NZBNames.h"

using namespace varn;
using namespace varn::fuzz;

// Reads the input as one document, then holds its file, meta and segment tables and its item list
// against each other, and ends with the set name made from the last title found.
extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    NZBDocument document;
    NZBReadError error;
    if (!document.ReadBytes(Text(data, size), error)) {
        // A refused read must leave both tables empty, whatever was read before the error turned
        // up.
        Check(document.Files().empty() && document.Segments().empty(), "a refused document kept files");
        return 0;
    }
    Check(document.Files().size() <= kNZBMaxFiles, "more files than the cap");
    Check(document.Segments().size() <= kNZBMaxSegments, "more segments than the cap");
    for (const NZBDocument::File& file : document.Files()) {
        Check(file.segmentCount <= kNZBMaxSegmentsPerFile, "more segments in a file than the cap");
        // The start is widened to std::size_t before the count is added, so the sum is not made in
        // a narrower type. A file starting at 8 with 3 segments needs a table of at least 11.
        Check(std::size_t(file.firstSegment) + file.segmentCount <= document.Segments().size(),
              "a file's segments outside the table");
        for (const std::string* text : {&file.poster, &file.subject, &file.date})
            Check(text->size() <= kNZBMaxTextBytes, "a file text past its cap");
        for (const std::string& group : file.groups)
            Check(group.size() <= kNZBMaxTextBytes, "a group name past its cap");
        Check(IsUTF8(SanitizedUTF8(file.subject, 255)), "a sanitized subject that is not UTF-8", file.subject);
        Check(SanitizedUTF8(file.subject, 255).size() <= 255, "a sanitized subject past its length");
    }
    // A later title replaces an earlier one. Without any title this stays empty, and NZBSetName
    // has only the file name to go by.
    std::optional<std::string> title;
    for (const NZBDocument::Meta& meta : document.Metas()) {
        Check(meta.text.size() <= kNZBMaxTextBytes && meta.type.size() <= kNZBMaxTextBytes, "a meta text past its cap");
        if (meta.type == "title")
            title = meta.text;
    }
    for (const NZBDocument::Segment& segment : document.Segments()) {
        Check(segment.idLength <= kNZBMaxTextBytes, "a segment text past its cap");
        const std::string_view text = document.SegmentText(segment);
        const std::string id = CNZBParser::SegmentMessageID(text);
        if (!id.empty()) {
            Check(id.front() == '<' && id.back() == '>' && id.size() > 2, "a Message-ID without its brackets", id);
            // The length 5 is given because the literal holds a NUL: without it the view would end
            // before that NUL, and one inside the ID would pass.
            Check(id.find_first_of(std::string_view(" \t\r\n\0", 5)) == std::string::npos,
                  "a Message-ID with blanks or line ends", id);
        }
    }
    for (const NZBDocument::Item& item : document.Items()) {
        // A file item names one entry, so its index must be below the size. A meta item names a
        // run, which may end exactly at the size: index 2 with count 3 fits a table of 5.
        if (item.isFile)
            Check(item.index < document.Files().size(), "an item naming a file that is not there");
        else
            Check(std::size_t(item.index) + item.count <= document.Metas().size(), "an item naming metas not there");
    }
    const std::string name = NZBSetName("fuzz.nzb", title);
    Check(name.size() <= 255, "a set name past 255 bytes", name);
    return 0;
}
