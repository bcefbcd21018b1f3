// The ZIP step: expands one ZIP archive with the system's unzip into the
// folder that holds it.  unzip runs in a session of its own with nothing
// on its standard input, so it can never stop to ask for a password; the
// set's stored archive password, when there is one, is passed as
// "-P<password>" (unzip takes it no other way, so it shows in the process
// list while unzip runs) and logged as "-P" alone.  Failure markers, an
// exit status of 2 or above, or a tool that did not end normally fail the
// step; the archive's header gets 8 or 9 and the collection the lists of
// extracted files and archives.
#pragma once

#include "postprocess/TFileList.h"
#include "postprocess/TPostProcessingTask.h"

#include <filesystem>
#include <string>
#include <string_view>

namespace varn {

class TUnZIPTask : public TPostProcessingTask {
public:
    TUnZIPTask(CFileSet* collection, const std::filesystem::path& zipFile,
               const std::filesystem::path& destinationFolder, CArticleHeader* archiveHeader = nullptr,
               bool manual = false);

    // The unzip program ("/usr/bin/unzip" by default).
    void SetToolPath(const std::string& path) { fToolPath = path; }

    TFileList& GetExtractedFiles() { return fExtractedFiles; }
    TFileList& GetArchiveFiles() { return fArchiveFiles; }
    bool Succeeded() const { return fSuccess; }

protected:
    OSErr RunStep() override;
    std::int16_t FinalTextIndex() const override;

private:
    void ReadLine(std::string_view line);

    std::filesystem::path fArchiveFile;
    std::filesystem::path fDestination;
    std::string fToolPath = "/usr/bin/unzip";
    TFileList fExtractedFiles;
    TFileList fArchiveFiles;
    bool fFailed = false;
    bool fSuccess = false;
};

}  // namespace varn
