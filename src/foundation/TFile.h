// A file named by its parent folder and a name (UTF-8), with create, open,
// read, write, append and delete of its data.  The file reference is the
// file's path once the file is known to exist; the open "fork" is a file
// descriptor.
#pragma once

#include "foundation/MemBlock.h"
#include "foundation/VarnTypes.h"

#include <cstdint>
#include <filesystem>
#include <string>

namespace varn {

// Permissions of OpenFile.
constexpr int kFileReadPermission = 1;
constexpr int kFileWritePermission = 2;
constexpr int kFileReadWritePermission = 3;

// Position modes of ReadBytes (the platform's modes).
constexpr int kFileFromMark = 0;
constexpr int kFileFromStart = 1;
constexpr int kFileFromEnd = 2;     // offset added to the end
constexpr int kFileFromMarkRelative = 3;

class TFile {
public:
    TFile() = default;
    TFile(const TFile&) = delete;
    TFile& operator=(const TFile&) = delete;
    // Closes an open fork, ignoring errors.
    virtual ~TFile();

    // Names the file; it is looked up later (FileExists).
    void Specify(const std::filesystem::path& parentFolder, const std::string& name);
    // Whether the file exists now; resolves parent folder + name when the
    // reference is not known yet.
    bool FileExists();

    // A relative path from the given file's folder to this file (empty on
    // failure); refreshes this object's name and folder from the file.
    virtual std::string MakeAlias(TFile& fromFile);
    // Creates the file when specified.  A taken name is made unique (a
    // number before the extension), stored, and creation tried once more.
    // Failures are not reported here: a later OpenFile fails.  Type and
    // creator codes have no place on this system and are ignored.
    virtual void CreateFile(OSType creator, OSType fileType);
    // Opens the data and answers the descriptor; errors are thrown.
    virtual int OpenFile(int permission);
    virtual void CloseFile();
    // Deletes the file when it exists, retrying while busy; nothing is
    // reported.  Clears the exists flag.
    virtual void DeleteFile();
    // The whole file in a new block; null when empty or not open.
    virtual Handle ReadFile();
    // A new block of at most mostBytes read from the given position; null
    // when not open or empty.
    virtual Handle ReadBytes(std::int64_t mostBytes, int positionMode, std::int64_t offset,
                             std::int64_t& bytesRead);
    // Writes from the start and cuts the file to what was written; answers
    // the count written (0 when not open).
    virtual std::int64_t WriteFile(const void* bytes, std::int64_t count);
    // Writes at the end, keeping the data out of the page cache; answers
    // the count written (0 when not open).
    virtual std::int64_t AppendFile(const void* bytes, std::int64_t count);
    // The file's size (0 when not open).
    virtual std::int64_t GetDataSize();
    // Forgets the reference and the descriptor without closing it.
    virtual void Invalidate();

    // The file's path; answers whether it names an existing file.
    bool GetFile(std::filesystem::path& reference) const;
    // A file URL of the file (empty when it does not exist).
    std::string GetURL() const;
    // The file's path as UTF-8 (empty when the file does not exist).
    std::string GetPath() const;

    int GetForkRef() const { return fFork; }
    const std::string& GetName() const { return fName; }
    const std::filesystem::path& GetParentFolder() const { return fParent; }
    bool IsSpecified() const { return fSpecified; }
    bool Exists() const { return fExists; }

protected:
    // Creates the file and answers the result (CreateFile without the
    // silence).
    OSErr DoCreateFile();

    std::filesystem::path fFileRef;  // valid while fExists
    int fFork = -1;
    std::string fName;
    std::filesystem::path fParent;
    bool fSpecified = false;
    bool fExists = false;
    // Made files get this mode (before the umask); opening adds these flags.
    unsigned fCreateMode = 0666;
    int fExtraOpenFlags = 0;
};

}  // namespace varn
