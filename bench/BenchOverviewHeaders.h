// Headers made from generated overview lines, shared by the header
// benchmarks that feed real header lists: the fields of a line taken apart
// in place, headers made from them, the multi-part merge of one line as the
// header download does it, trees that leave grouping out, and the process's
// processor time.
#pragma once

#include "foundation/ProgramDate.h"
#include "headers/CArticleHeader.h"
#include "headers/CArticleHeaderList.h"
#include "headers/HeaderMessageSet.h"
#include "headers/HeaderTrees.h"
#include "subjects/PartInfo.h"

#include "../tests/headers/FlatTrees.h"
#include "LeanBaseline.h"
#include "OverviewGenerator.h"

#include <cstdint>
#include <ctime>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

namespace varn::bench {

// The processor time the process has used, in seconds.
inline double ProcessorSeconds()
{
    timespec now{};
    ::clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &now);
    return double(now.tv_sec) + double(now.tv_nsec) * 1e-9;
}

// An overview line taken apart into one buffer kept from line to line, as
// a reader that parses a stream of lines does: the fields NUL-terminated in
// place, no allocation once the buffer is as long as the longest line.
struct ReusedOverviewFields {
    void Split(std::string_view line)
    {
        buffer.assign(line);
        std::string_view f[9];
        count = SplitOverview(buffer, f, 9);
        for (std::size_t i = 0; i < count; ++i) {
            field[i] = buffer.data() + (f[i].data() - buffer.data());
            buffer[std::size_t(f[i].data() - buffer.data()) + f[i].size()] = '\0';
        }
    }
    std::string buffer;
    const char* field[9] = {};
    std::size_t count = 0;
};

// One overview line taken apart in place: the fields NUL-terminated in a
// copy of the line.
struct OverviewFields : ReusedOverviewFields {
    explicit OverviewFields(std::string_view line) { Split(line); }
};

// A header of the list made from the line's fields; the header looks for
// the subject's part indicator itself.
inline CArticleHeader* MakeHeader(CArticleHeaderList& list, const ReusedOverviewFields& f)
{
    return new (&list) CArticleHeader(&list, f.field[2], f.field[1], f.field[4], 1, 1,
                                      LeanNumber<std::int64_t>(f.field[0]), LeanNumber<std::int32_t>(f.field[7]),
                                      LeanNumber<std::int32_t>(f.field[6]), MsgDateToDate(f.field[3]),
                                      f.count > 8 ? f.field[8] : "");
}

// The same for a caller that has looked for the subject's part indicator, as
// the header download does: subjectPart is what GetPartInfo found in the
// subject (null: nothing), so that the header does not look again.
inline CArticleHeader* MakeHeader(CArticleHeaderList& list, const ReusedOverviewFields& f,
                                  const PartInfo* subjectPart,
                                  CArticleHeader::SubjectCopy subjectCopy = CArticleHeader::SubjectCopy::kShare)
{
    return new (&list) CArticleHeader(&list, f.field[2], f.field[1], f.field[4], 1, 1,
                                      LeanNumber<std::int64_t>(f.field[0]), LeanNumber<std::int32_t>(f.field[7]),
                                      LeanNumber<std::int32_t>(f.field[6]), MsgDateToDate(f.field[3]),
                                      f.count > 8 ? f.field[8] : "", subjectPart, subjectCopy);
}

// The lines added to the list as one announced batch, as the header
// download adds a large range; lines with fewer than eight fields are
// skipped.
inline void IngestOverviewLines(CArticleHeaderList& list, const std::vector<std::string_view>& lines)
{
    list.MakeRoom(lines.size());
    list.BeginAddingHeaders();
    ReusedOverviewFields f;
    for (std::string_view line : lines) {
        f.Split(line);
        if (f.count < 8)
            continue;
        list.AddHeader(MakeHeader(list, f), f.field[5]);
    }
    list.EndAddingHeaders();
}

// The line merged into the list as the header download does it: a segment
// of a multi-part post becomes a part of the header already holding its
// post, or a new header that gets its first part and its content before it
// joins the list (so that a header still missing parts is written once, at
// the end).  Lines with fewer than eight fields are skipped.
inline void MergeOverviewLine(CArticleHeaderList& list, HeaderMessageSet* set, const ReusedOverviewFields& f,
                              PartInfo& info)
{
    if (f.count < 8)
        return;
    const char* subject = f.field[1];
    CArticleHeader* header = nullptr;
    InitPartInfo(&info);
    const bool found = MightContainPart(subject) && GetPartInfo(subject, &info);
    const bool multiPart = found && info.total > 1;
    bool subjectHeld = true;
    if (multiPart)
        header = list.FindByStrippedSubject(info.baseSubject, std::int16_t(info.total), &subjectHeld);
    const std::int64_t number = LeanNumber<std::int64_t>(f.field[0]);
    const std::int32_t bytes = LeanNumber<std::int32_t>(f.field[6]);
    if (!header) {
        header = MakeHeader(list, f, found ? &info : nullptr,
                            subjectHeld ? CArticleHeader::SubjectCopy::kShare : CArticleHeader::SubjectCopy::kOwn);
        if (multiPart) {
            header->CreateParts(std::int16_t(info.total));
            header->SetPart(std::int16_t(info.part), number, 1, bytes, set, f.field[4]);
            header->SetContent(header->HaveSeenAllParts() ? kContentComplete : kContentPartsMissing);
        }
        list.AddHeader(header, f.field[5]);
    } else if (!header->HasPart(std::int16_t(info.part), true)) {
        header->SetPart(std::int16_t(info.part), number, 1, bytes, set, f.field[4]);
        if (header->GetContent() != 1)
            header->SetContent(header->HaveSeenAllParts() ? kContentComplete : kContentPartsMissing);
    }
}

// The real trees of a header list except the file tree, which groups
// nothing: a list made with these threads its headers and keeps its
// collections, but leaves grouping into files and series out.
class NoGroupingTrees : public HeaderTrees {
public:
    std::unique_ptr<HeaderFileTree> MakeFileTree(CArticleHeaderList&) override
    {
        return std::make_unique<test::FlatFileTree>();
    }
};

}  // namespace varn::bench
