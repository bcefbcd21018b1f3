// The ZIP step: expands one ZIP archive into the folder that holds it.
// Without a password the system's unzip does the work, in a session of its
// own with nothing on its standard input, so it can never stop to ask for
// a password.  With the set's stored archive password the archive is
// expanded in-process (ZipExpander), so the password never reaches a
// command line; the report lines are unzip's either way.  Failure markers, an
// exit status of 2 or above, or a tool that did not end normally fail the
// step; the archive's header gets 8 or 9 and the collection the lists of
// extracted files and archives.
#pragma once

#include "headers/TFileList.h"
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
