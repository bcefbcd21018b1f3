/*
 * Splits each snippet between a record in the list file and a text file named by number, and
 * orders the steps so that the two agree. SnippetWithString adds the object to the list,
 * SaveToDisk writes the text and then records its file number, and the commit stores that number.
 * DeleteSnippet removes the record through the list, with AboutToBeDeleted as the hook that
 * unlinks the text file. Reading the text back goes through GetTextFile, which turns the number
 * into a path. The program shares one list, which Init or InitWithList installs.
 */
#include "store/CSnippetObject.h"

#include "store/UserDataFiles.h"

#include "foundation/CPooledMemoryMgr.h"
#include "foundation/LocalizedStrings.h"
#include "platform/NotificationCenter.h"
#include "platform/PlatformFolders.h"
#include "store/DebugLog.h"
#include "store/ListFileSupport.h"
#include "store/RecordFields.h"
#include "store/StoreStartUp.h"

#include <cerrno>
#include <fcntl.h>
#include <fstream>
#include <iterator>
#include <string>
#include <unistd.h>

namespace varn {

namespace {

constexpr OSErr kSnippetsCorruptCode = 521;
constexpr int kSnippetsProblemText = 8;
// The state character: after "%08X\t%08X\t".
constexpr std::int64_t kSnippetStateColumn = 18;

std::filesystem::path TextFileIn(const std::filesystem::path& folder, std::int32_t number)
{
    return folder / (std::to_string(number) + ".txt");
}

void WriteAll(int fd, const char* bytes, std::size_t count)
{
    while (count > 0) {
        // write may take fewer bytes than asked: if 4096 of 12288 are accepted, the loop goes on
        // with the remaining 8192. An interrupted call wrote nothing and is simply repeated.
        const ssize_t written = ::write(fd, bytes, count);
        if (written < 0) {
            if (errno == EINTR)
                continue;
            throw listfile::ErrnoToOSErr(errno, kWriteErr);
        }
        bytes += written;
        count -= std::size_t(written);
    }
}

// Writes the text into a new file beside target, piece after piece, flushes
// it to disk and renames it over target, so the text file is always either
// the old one or the whole new one.
void ReplaceTextFile(const std::filesystem::path& target, std::string_view text)
{
    std::filesystem::path temp;
    // The temporary file is made in the target's own folder because a rename cannot cross file
    // systems.
    const int fd = listfile::CreateUniqueFile(target.parent_path(), target.filename().string() + ".saving", temp);
    try {
        std::size_t done = 0;
        while (done < text.size()) {
            // A text of 30000 bytes goes out as 12288, 12288 and 5424; an empty text skips the
            // loop and leaves an empty file.
            const std::size_t piece = std::min(kSnippetPieceSize, text.size() - done);
            WriteAll(fd, text.data() + done, piece);
            done += piece;
        }
        // The data has to reach the disk before the rename, or a crash could leave the target's
        // name on a file with missing contents.
        if (::fsync(fd) != 0)
            throw listfile::ErrnoToOSErr(errno, kWriteErr);
    } catch (...) {
        ::close(fd);
        ::unlink(temp.c_str());
        throw;
    }
    // close can still report a failed write. The error is built before unlink runs, since unlink
    // may change errno.
    if (::close(fd) != 0) {
        const OSErr err = listfile::ErrnoToOSErr(errno, kWriteErr);
        ::unlink(temp.c_str());
        throw err;
    }
    const OSErr err = listfile::ReplaceDurably(temp, target);
    if (err != kNoErr) {
        ::unlink(temp.c_str());
        throw err;
    }
}

}  // namespace

CSnippetObjectList* CSnippetObjectList::sSnippetList = nullptr;

// ---------------------------------------------------------------------------
// CSnippetObject

CSnippetObject::CSnippetObject(CVarnObjectList* list) : CVarnObject(list) {}

bool CSnippetObject::Read(char* text, std::int64_t offset, std::int64_t& next)
{
    if (fList == nullptr)
        throw OSErr(kNilPointerErr);
    RecordParser parser(text, false);
    fID = parser.Hex32();
    fFileNumber = parser.Hex32();
    fState = parser.State();
    fName = parser.Text();
    fFlag1 = std::string_view(parser.Text()) == "1";
    fValue1 = parser.Hex32();
    fFlag2 = std::string_view(parser.Text()) == "1";
    fValue2 = parser.Hex32();
    return FinishRead(parser, offset, next);
}

bool CSnippetObject::Write(std::FILE* stream)
{
    if (!BeginWrite(stream))
        return false;
    PrintRecord(stream, "%08X\t%08X\t%c\t", unsigned(fID), unsigned(fFileNumber), char('0' + fState));
    PrintTextField(stream, fName.c_str());
    PrintRecord(stream, "%c\t%08X\t%c\t%08X\t", fFlag1 ? '1' : '0', unsigned(fValue1), fFlag2 ? '1' : '0',
                unsigned(fValue2));
    EndWrite(stream);
    return true;
}

bool CSnippetObject::WriteState(std::FILE* stream)
{
    // Eight hex digits and a TAB, twice, make 18, so a record at offset 200 has its state at 218.
    // This holds because %08X prints a 32-bit number in exactly eight digits.
    return WriteStateAt(stream, kSnippetStateColumn);
}

std::filesystem::path CSnippetObject::GetTextFile() const
{
    if (fFileNumber == 0)
        return {};
    const std::filesystem::path folder = CSnippetObjectList::GetSnippetFilesFolder(false);
    if (folder.empty())
        return {};
    return TextFileIn(folder, fFileNumber);
}

void CSnippetObject::AboutToBeDeleted()
{
    const std::filesystem::path file = GetTextFile();
    if (file.empty())
        return;
    for (int attempt = 0; attempt < 3; ++attempt) {
        // A file already gone counts as deleted. Only a busy file is tried again, at most three
        // times in all and without a pause; other errors end the loop, and failure is logged
        // rather than thrown.
        if (::unlink(file.c_str()) == 0 || errno == ENOENT)
            return;
        if (errno != EBUSY)
            break;
    }
    DebugMessage("CSnippetObject::AboutToBeDeleted: the text file could not be deleted");
}

void CSnippetObject::SaveToDisk(std::string_view text)
{
    const std::filesystem::path folder = CSnippetObjectList::GetSnippetFilesFolder(true);
    if (folder.empty())
        throw OSErr(kNilPointerErr);
    if (fFileNumber == 0) {
        // A new text file: named after the snippet's ID unless a file of
        // that number is left over, and then after the next free number;
        // later snippets get IDs above it.
        std::int32_t number = fID > 0 ? fID : 1;
        std::error_code ec;
        // With ID 7 and files 7.txt and 8.txt present, the text goes to 9.txt. The error_code form
        // returns false when the check itself fails, which ends the search instead of throwing.
        while (std::filesystem::exists(TextFileIn(folder, number), ec))
            ++number;
        // Written before the number is kept: if this throws, the snippet still has no file number
        // and the save has not marked it changed.
        ReplaceTextFile(TextFileIn(folder, number), text);
        if (fList != nullptr) {
            // SnippetWithString comes here already holding this lock, so the same thread has to be
            // able to take it again.
            SWriteLock lock(fList->getReadWriteMutex());
            fList->UpdateForID(number);
        }
        fFileNumber = number;
        SetDirty();
        return;
    }
    ReplaceTextFile(TextFileIn(folder, fFileNumber), text);
}

std::optional<std::string> CSnippetObject::GetRawData() const
{
    const std::filesystem::path file = GetTextFile();
    if (file.empty())
        return std::nullopt;
    std::ifstream in(file, std::ios::binary);
    // No file gives nullopt, while an empty file gives an empty string, so callers can tell the
    // two apart.
    if (!in)
        return std::nullopt;
    return std::string(std::istreambuf_iterator<char>(in), {});
}

void CSnippetObject::SetDefaultName()
{
    const std::string name = GetLocalizedCText(6200, 55);
    setValue(kPropName, 'cstr', name.c_str());
}

bool CSnippetObject::getValue(PropertyKey key, TypeCode type, void* value, std::size_t size) const
{
    if (value == nullptr)
        return false;
    switch (key) {
    case kPropSnippetFile:
        return type == 'long' && PutValue(fFileNumber, value, size);
    case kPropSnippetValue1:
        return type == 'long' && PutValue(fValue1, value, size);
    case kPropSnippetValue2:
        return type == 'long' && PutValue(fValue2, value, size);
    case kPropSnippetFlag1:
        return type == 'bool' && PutValue(fFlag1, value, size);
    case kPropSnippetFlag2:
        return type == 'bool' && PutValue(fFlag2, value, size);
    default:
        return CVarnObject::getValue(key, type, value, size);
    }
}

bool CSnippetObject::setValue(PropertyKey key, TypeCode type, const void* value)
{
    if (value == nullptr)
        return false;
    auto setLong = [&](std::int32_t& field) {
        if (type != 'long')
            return false;
        field = *static_cast<const std::int32_t*>(value);
        SetDirty();
        return true;
    };
    auto setBool = [&](bool& field) {
        if (type != 'bool')
            return false;
        field = *static_cast<const bool*>(value);
        SetDirty();
        return true;
    };
    switch (key) {
    case kPropSnippetFile: return setLong(fFileNumber);
    case kPropSnippetValue1: return setLong(fValue1);
    case kPropSnippetValue2: return setLong(fValue2);
    case kPropSnippetFlag1: return setBool(fFlag1);
    case kPropSnippetFlag2: return setBool(fFlag2);
    default: return CVarnObject::setValue(key, type, value);
    }
}

// ---------------------------------------------------------------------------
// CSnippetObjectList

CSnippetObjectList::CSnippetObjectList(CPooledMemoryMgr* pool) : CVarnObjectList(pool)
{
    SetClassID(kSnippetClassID);
    SetUseTabView(true);
}

CSnippetObjectList::~CSnippetObjectList()
{
    CloseAllOpens();
}

CVarnObject* CSnippetObjectList::NewObject()
{
    return new (this) CSnippetObject(this);
}

std::filesystem::path CSnippetObjectList::GetSnippetFilesFolder(bool create)
{
    return DataSubfolder(kSnippetFilesFolderName, create);
}

void CSnippetObjectList::Init(const std::filesystem::path& url)
{
    InitWithList(new CSnippetObjectList(gDataFileMemory), url);
}

void CSnippetObjectList::InitWithList(CSnippetObjectList* list, const std::filesystem::path& url)
{
    // The old list is closed before the pointer is replaced, as afterwards nothing here would lead
    // to it. The start-up function below captures nothing and finds the new list through
    // sSnippetList, which therefore has to be set first.
    Close();
    sSnippetList = list;
    sSnippetList->SetURL(url);
    RunStoreStartUp(kSnippetsProblemText, kSnippetsCorruptCode, [] {
        sSnippetList->IncrementOpenCount();
        sSnippetList->SortBy(kPropName, 'strp', false);
    });
    GetSnippetFilesFolder(true);
}

void CSnippetObjectList::Close()
{
    CVarnObjectList::CloseMasterList(sSnippetList);
}

CSnippetObjectList* CSnippetObjectList::GetSnippetList()
{
    return sSnippetList;
}

CSnippetObject* CSnippetObjectList::SnippetWithString(std::string_view text)
{
    CSnippetObjectList* list = sSnippetList;
    if (list == nullptr)
        throw OSErr(kNilPointerErr);
    CSnippetObject* snippet = nullptr;
    {
        // The lock is held from creation to commit, including the writing of the text file, so
        // threads that take it cannot meet the snippet half made.
        SWriteLock lock(list->getReadWriteMutex());
        snippet = new (list) CSnippetObject(list);
        snippet->SetDefaultName();
        snippet->fSaving = true;
        try {
            list->BeginAddingObjects();
            list->AddObject(snippet);
        } catch (...) {
            // Index 0 means the snippet never got into the list, so it is released here; once
            // listed, it is left to the list.
            if (list->GetObjectIndex(snippet) == 0)
                list->DeallocateVarnObject(snippet);
            try {
                list->EndAddingObjects();
            } catch (...) {
                // The first error is the one thrown on.
            }
            throw;
        }
        list->EndAddingObjects();
        try {
            snippet->SaveToDisk(text);
        } catch (...) {
            snippet->fSaving = false;
            throw;
        }
        snippet->fSaving = false;
        // The commit follows the save because SaveToDisk sets the file number that the record has
        // to carry.
        list->CommitChanges(true);
    }
    // Posted once the lock's block has ended, so a receiver that takes the lock does not have to
    // wait for this call.
    platform::NotificationCenter::Default().PostOnMainThread(kSnippetsChangedNotification);
    return snippet;
}

CSnippetObject* CSnippetObjectList::SnippetWithClipboard(std::string_view clipboardText)
{
    return SnippetWithString(clipboardText);
}

void CSnippetObjectList::DeleteSnippet(CSnippetObject* snippet)
{
    CSnippetObjectList* list = sSnippetList;
    if (list == nullptr || snippet == nullptr)
        return;
    SWriteLock lock(list->getReadWriteMutex());
    // Positions start at 1, so 0 means the snippet is not in the list and nothing is deleted.
    const ArrayIndexT index = list->GetIndexOf(snippet);
    if (index == 0)
        return;
    list->DeleteObject(index, true);
    // Asked for before the commit, so that this commit can carry it out.
    list->RequestCompaction();
    list->CommitChanges(true);
}

}  // namespace varn
