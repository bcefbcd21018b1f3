// Fetches one whole article (a header whose post has a single part) by its
// Message-ID and parses it straight into the header's stored article: text
// is kept, encoded binaries are decoded into files, and the header's
// content follows what was decoded.  Server choice and fail-over:
// TArticleTaskBase.  Construction as for TPartTask, without the part:
//   new TArticleTask(job, article, header, group, isNZB, serverChoice);
// A header that already has its body gets no command (the task does
// nothing).
#pragma once

#include "network/TArticleTaskBase.h"

#include <atomic>
#include <string>

namespace varn {

class TArticleTask : public TArticleTaskBase {
public:
    static constexpr OSType kClassID = 'ArtT';
    // Commits are batched across all article tasks.
    static constexpr std::int16_t kArticlesPerCommit = 15;
    static constexpr std::int32_t kBytesPerCommit = 32768;
    static std::atomic<std::int16_t> sNumArticlesNoCommit;
    static std::atomic<std::int32_t> sMaxDataNoCommit;

    TArticleTask(TJob* job, CArticleObject* article, CArticleHeader* header, CNewsgroupObject* group, bool isNZB,
                 std::int16_t serverChoice);

    OSErr PerformTask() override;
    void ProcessResponse() override;
    void TaskFinished(bool succeeded) override;

protected:
    const char* FetchMessageID() const override;
    std::int64_t ExpectedBytes() const override;
    void ExpireOnLastServer() override;
    std::string MissingDetail() const override;

private:
    void ParseReply();
};

}  // namespace varn
