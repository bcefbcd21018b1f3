// Child collections: the files that came out of a collection's archives,
// grouped by the folder they were extracted into.  A child lists paths on
// disk instead of headers and counts them by kind from the files
// themselves.
#include "headers/CFileSet.h"

#include "headers/CFileSetList.h"
#include "headers/FileNameAttributes.h"
#include "headers/FileSetServices.h"
#include "headers/TFileList.h"
#include "subjects/MimeTypes.h"

namespace varn {

namespace {

// Builds child sets and tallies the files put in them. CFileSetList::AddFile makes a child through
// MakeChild when no set has the wanted series, then passes the file to the child's AddFile, which
// lists the path and raises the counters. The file list made in MakeChild is what lets a set take
// files: without it AddFile refuses and the split-part lookup finds nothing.
constexpr std::int16_t kStartProgressUpdateCode = 37;

}  // namespace

CFileSet* CFileSet::MakeChild(CFileSet* parent, std::int16_t derivation, const char* series,
                              CArticleHeaderList* owner, PoolRecycler* recycler)
{
    if (!parent)
        throw OSErr(kNilPointerErr);
    CFileSet* child = Make(derivation, series, owner, recycler);
    child->fParent = parent;
    child->fIsTopLevel = 0;
    try {
        child->fFiles = new TFileList;
    } catch (...) {
        DeallocateFileSet(child);
        throw;
    }
    return child;
}

CFileSet* CFileSet::GetRootParent() const
{
    // The walk starts at the parent, so a set never returns itself; with no top-level ancestor the
    // result is null.
    for (CFileSet* ancestor = fParent; ancestor; ancestor = ancestor->fParent)
        if (ancestor->IsTopLevel())
            return ancestor;
    return nullptr;
}

CFileSetList* CFileSet::EstablishChildren()
{
    if (!fChildren) {
        auto* children = new CFileSetList(fOwner);
        // The list's own AddFile returns null until it has a parent, so this comes before the list
        // is stored.
        children->SetParent(this);
        fChildren = children;
    }
    return fChildren;
}

void CFileSet::ReleaseChildren()
{
    // Deleting the list also cleans up and deallocates the child sets in it. Nulling the pointer
    // lets EstablishChildren build a new list later.
    delete fChildren;
    fChildren = nullptr;
    delete fFiles;
    fFiles = nullptr;
}

bool CFileSet::AddFile(const std::filesystem::path& file)
{
    if (!fFiles)
        return false;
    fFiles->AddFileToList(file, true);
    FileAttributes attributes;
    GetFileAttributesByFileRef(file, attributes);
    switch (attributes.fileKind) {
    case kKindZIP:
        // A split ZIP part counts only as a split file, not as a ZIP too.
        ++(attributes.splitPart ? fSplitCount : fZIPCount);
        break;
    case kKindRAR:
        ++fRARCount;
        if (attributes.firstVolume)
            PathsToSet().firstVolumeFile = file;
        break;
    case kKindPAR2:
        ++fPar2Count;
        if (attributes.firstVolume)
            PathsToSet().par2IndexFile = file;
        break;
    default:
        if (attributes.splitPart) {
            ++fSplitCount;
        } else {
            ++fOtherCount;
            // Images are a subset of the others: an unsplit image raises both counts.
            if (IsKnownImageType(attributes.fileKind))
                ++fImageCount;
        }
        break;
    }
    return true;
}

std::filesystem::path CFileSet::GetSplitFileRefByPartNum(std::int16_t part) const
{
    if (!fFiles)
        return {};
    for (const std::string& path : fFiles->GetURLListCopy()) {
        FileAttributes attributes;
        GetFileAttributesByFileRef(path, attributes);
        if (attributes.splitPartNumber == part)
            return path;
    }
    return {};
}

void CFileSet::StartProgress()
{
    GetFileSetServices().PostUpdate(GetMessageSet(), kStartProgressUpdateCode);
}

}  // namespace varn
