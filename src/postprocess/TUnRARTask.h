// The RAR step: extracts a RAR archive (one volume or a volume set) with
// our unrar command into a folder.  The archive password (the user's, else
// the set's stored one) reaches the command through its standard input,
// never its command line.  The tool's report goes into the set's log; the
// step collects the volumes the tool read and the files it extracted (a
// file spanning volumes once), records the outcome in the archive's header
// (8 done, 9 or 10 failed, 12 wrong password) and hands both lists to the
// collection.
#pragma once

#include "headers/TFileList.h"
#include "postprocess/TPostProcessingTask.h"

#include <filesystem>
#include <string>
#include <string_view>

namespace varn {

class TUnRARTask : public TPostProcessingTask {
public:
    // archiveHeader: the header that started the task (the first volume's),
    // or null for a joined file or a child collection's archive.
    TUnRARTask(CFileSet* collection, const std::filesystem::path& archiveFile,
               const std::filesystem::path& destinationFolder, CArticleHeader* archiveHeader = nullptr,
               bool manual = false);

    // The user's password (at most 1,023 characters kept); null clears it.
    void SetPassword(const char* password);
    // The unrar program (the found one by default).
    void SetToolPath(const std::string& path) { fToolPath = path; }

    TFileList& GetExtractedFiles() { return fExtractedFiles; }
    TFileList& GetVolumeFiles() { return fVolumeFiles; }
    bool Succeeded() const { return fSuccess; }
    bool PasswordIncorrect() const { return fPasswordIncorrect; }

protected:
    OSErr RunStep() override;
    std::int16_t FinalTextIndex() const override;

private:
    // One line of the tool's report; answers false when reading ends.
    bool ReadLine(std::string_view line);
    void AddExtracted(const std::filesystem::path& file);

    std::filesystem::path fArchiveFile;
    std::filesystem::path fDestination;
    std::string fPassword;
    std::string fToolPath;
    TFileList fExtractedFiles;
    TFileList fVolumeFiles;
    std::string fPendingFile;
    bool fPasswordIncorrect = false;
    bool fFailed = false;
    bool fSuccess = false;
};

}  // namespace varn
