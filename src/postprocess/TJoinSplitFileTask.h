// The join step: joins the numbered pieces of a split file (".001",
// ".002", ...; or "name.001.ts" for a transport stream) into one file in
// the folder of piece 1, in-process.  The pieces are copied into a new
// temporary file beside the output, which is flushed and then given the
// output's name only when every piece was copied; a failed join leaves
// nothing under that name, and an existing file is never replaced.
#pragma once

#include "postprocess/TPostProcessingTask.h"

#include <cstddef>
#include <filesystem>
#include <string>
#include <vector>

namespace varn {

// Copies the files, in order, into output through a buffer of bufferSize
// bytes: the bytes go to a new file in output's folder, which is flushed
// and renamed to output unless output exists by then.  Answers 0, EEXIST
// when output exists, or the system error number of the step that failed
// (the temporary file is then removed).
int JoinFilesInto(const std::vector<std::filesystem::path>& parts, const std::filesystem::path& output,
                  std::size_t bufferSize);

class TJoinSplitFileTask : public TPostProcessingTask {
public:
    // The copy buffer's size.
    static constexpr std::size_t kCopyBufferSize = 0x90000;

    // forced: the user's join, which also joins an incomplete set (the
    // missing pieces left out).
    explicit TJoinSplitFileTask(CFileSet* collection, bool forced = false);

    // The name of the joined file for the name of piece 1: the name without
    // a last extension numbering piece 1 ("movie.avi.001" gives
    // "movie.avi"); for a transport stream ("clip.001.ts"), the name
    // without its numbered extension ("clip.ts").  Empty when the name is no
    // first piece or the result would not be a plain file name.
    static std::string JoinedFileName(const std::string& partOneName, bool transportStream);

    const std::filesystem::path& GetJoinedFile() const { return fJoinedFile; }
    bool Succeeded() const { return fSuccess; }

protected:
    OSErr RunStep() override;
    std::int16_t FinalTextIndex() const override;

private:
    // The step's end: part 1's header gets 11 (joined by PAR2), 8 or 9 and
    // the collection learns the outcome.
    void Done(bool success, bool joinedByPar2);

    bool fForced;
    CArticleHeader* fFirstPartHeader = nullptr;
    std::filesystem::path fJoinedFile;
    bool fSuccess = false;
};

}  // namespace varn
