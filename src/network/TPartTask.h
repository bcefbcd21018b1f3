// Fetches one part of a multi-part binary post by its Message-ID.  A plain
// yEnc segment is decoded while it arrives and written at its place in the
// post's work file; anything else is kept whole and its raw text goes into
// its part file in the partial-files folder: a reply that already spilled
// into a temporary file is moved into place, a smaller one is written in
// chunks of 128, 256 or 576 KB.
// When the part completes the file, the header assembles and decodes it,
// the locations, rules and music export follow and the collection hears
// the file is complete.  Server choice and fail-over: TArticleTaskBase.
//
// The stored article's network lock is held while the part is written and
// the file assembled, so that no download job hands the header out then.
#pragma once

#include "network/TArticleTaskBase.h"

#include <atomic>
#include <filesystem>
#include <memory>
#include <string>

namespace varn {

class PlacedSegments;
class TDynamicBuffer;
class TStream;
struct DecodedSegment;

class TPartTask : public TArticleTaskBase {
public:
    static constexpr OSType kClassID = 'ParT';
    // Commits are batched across all part tasks: more than this many parts
    // or bytes written since the last commit commit the set's stored
    // articles and headers.  (Each commit syncs the stored-article file, so
    // the byte bound is a few parts' worth: a bound below one part would
    // sync once per part.)
    static constexpr std::int16_t kPartsPerCommit = 5;
    static constexpr std::int32_t kBytesPerCommit = 16 * 1024 * 1024;
    static std::atomic<std::int16_t> sNumPartsNoCommit;
    static std::atomic<std::int32_t> sMaxPartDataNoCommit;

    // job: the download job (may be null in tests); article: the header's
    // stored article; group: the subscription's group the header came from
    // (null for NZB sets); part: the index in the header's part table.
    TPartTask(TJob* job, CArticleObject* article, CArticleHeader* header, CNewsgroupObject* group,
              std::int16_t part, bool isNZB, std::int16_t serverChoice);
    ~TPartTask() override;

    void ProcessResponse() override;
    void TaskFinished(bool succeeded) override;
    std::int16_t GetPart() const { return fPart; }

protected:
    const char* FetchMessageID() const override;
    std::int64_t ExpectedBytes() const override;
    void ExpireOnLastServer() override;
    std::string MissingDetail() const override;
    void MessageIDRefused() override { ExpireOnLastServer(); }

private:
    class Receiver;
    // A segment is decoded while its reply arrives and written at its place
    // in the post's work file block by block (SegmentStream): the reply is
    // never held whole.  What the stream declines is kept whole and goes
    // the ways below; what fails on the way is fetched again whole.
    //
    // Claims the segment's span in the post's work file; null when the
    // segment cannot be placed (it is then kept whole).
    PlacedSegments* ClaimPlace(const DecodedSegment& place);
    // Records a streamed segment as placed; false when the stream failed
    // (file errors are thrown).
    bool PlaceStreamed();
    // Fetches the article again into the reply, whole; throws the reply's
    // error.
    void FetchWhole();
    // Decodes the reply on arrival and writes the bytes at their place in
    // the post's work file; false when the reply is not a segment that can
    // be placed so (it then goes to a part file).  Throws file errors.
    bool PlaceSegment(TDynamicBuffer& data, TStream& stream, std::int64_t length);
    // The reply as it is into the part's part file; throws file errors.
    void WritePartFile(TDynamicBuffer& data, TStream& stream, std::int64_t length);
    // Writes the reply into a new part file; throws file errors (the part
    // file is removed then).  Answers where it was written.
    std::filesystem::path CopyReplyToPartFile(TStream& stream, std::int64_t length, const std::string& name,
                                              std::int16_t kind);
    // Moves a written part file to where the assembly reads it.
    void PlacePartFile(const std::filesystem::path& written);
    void CommitIfDue();
    // Assembles after a part arrived or a missing part expired; true when
    // the header assembled.
    bool AssembleAndFinish(bool showProgress);
    // The last task of a file whose missing segments no server has: the
    // file is assembled from what arrived when the user asks for that, else
    // given up; either way its collection goes on.
    void FinishIncompleteFile();

    std::int16_t fPart;
    std::unique_ptr<Receiver> fReceiver;
};

}  // namespace varn
