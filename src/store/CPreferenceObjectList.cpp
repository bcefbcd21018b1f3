#include "store/CPreferenceObjectList.h"

#include "foundation/CPooledMemoryMgr.h"
#include "foundation/LocalizedStrings.h"
#include "store/CPrefObjectNews.h"
#include "store/CPrefObjectWS.h"
#include "store/CPrefObjects.h"
#include "store/CWSObject.h"
#include "store/ErrorLog.h"
#include "store/ListFileSupport.h"
#include "store/PrefsAccessor.h"

#include <cstring>

namespace varn {

namespace fs = std::filesystem;

CPreferenceObjectList* CPreferenceObjectList::sPreferences = nullptr;
CPrefObject* CPreferenceObjectList::sPreferenceObject[kObjectCount] = {};

namespace {

// The list index of each object ID 2-12 (IDs 2-10 are indexes 0-8; the
// fonts, ID 11, are index 9; the browser, ID 12, index 10).
int IndexOfID(std::int32_t id)
{
    return id >= 2 && id <= 12 ? int(id - 2) : -1;
}

// The hexadecimal ID before the first TAB among a line's first 29
// characters; -1 when there is none.
std::int32_t RecordIDOf(const char* line)
{
    char head[30];
    std::strncpy(head, line, 29);
    head[29] = 0;
    if (!std::strchr(head, '\t'))
        return -1;
    try {
        return CVarnObject::PeekAtID(head);
    } catch (OSErr) {
        return -1;
    }
}

}  // namespace

CPreferenceObjectList::CPreferenceObjectList() : CVarnObjectList(gDataFileMemory)
{
    SetClassID(kListClassID);
}

CPreferenceObjectList::~CPreferenceObjectList()
{
    fReleasing = true;
}

void CPreferenceObjectList::Init(const fs::path& file)
{
    if (sPreferences)
        return;
    sPreferences = new CPreferenceObjectList();
    sPreferences->SetURL(file);
    sPreferences->SetReadWholeFile(false);
    OSErr failure = kNoErr;
    try {
        InitializePrefObjects();
        CWSObjectList::Init();
        sPreferences->IncrementOpenCount();
        failure = sPreferences->fOpenFailure;
    } catch (OSErr err) {
        failure = err;
    } catch (...) {
        // Not an OSErr: counted as a damaged settings file (logged below).
        failure = kSettingsCorruptErr;
    }
    if (failure != kNoErr)
        LogDataFileError(failure == kCorruptErr ? kSettingsCorruptErr : failure, GetLocalizedCText(6201, 2).c_str());
}

void CPreferenceObjectList::OpenFile()
{
    if (!IsReading()) {
        CVarnObjectList::OpenFile();
        return;
    }
    try {
        CVarnObjectList::OpenFile();
    } catch (OSErr err) {
        fOpenFailure = err;
    } catch (...) {
        // Not an OSErr: counted as a damaged settings file.
        fOpenFailure = kSettingsCorruptErr;
    }
}

void CPreferenceObjectList::ReadFile()
{
    OSErr failure = kNoErr;
    try {
        CVarnObjectList::ReadFile();
    } catch (OSErr err) {
        failure = err;
    } catch (...) {
        // Not an OSErr: counted as a damaged settings file.
        failure = kSettingsCorruptErr;
    }
    if (failure != kNoErr) {
        fOpenFailure = failure;
        // The file is kept as a damaged copy before anything is written
        // over it.
        fReadFailure = failure;
    }
}

void CPreferenceObjectList::InitializePrefObjects()
{
    CPreferenceObjectList* list = sPreferences;
    if (!list)
        throw OSErr(kNilPointerErr);
    // Creation order: Default, News, Startup, Sending, Notify, Label, Column,
    // Warning, WS, Font, Browser (IDs 2 to 12).
    CPrefObject* objects[kObjectCount] = {
        new (list) CPrefObjectDefault(list), new (list) CPrefObjectNews(list),    new (list) CPrefObjectStartup(list),
        new (list) CPrefObjectSending(list), new (list) CPrefObjectNotify(list),  new (list) CPrefObjectLabel(list),
        new (list) CPrefObjectColumn(list),  new (list) CPrefObjectWarning(list), new (list) CPrefObjectWS(list),
        new (list) CPrefObjectFont(list),    new (list) CPrefObjectBrowser(list),
    };
    for (CPrefObject* object : objects) {
        if (!object)
            throw OSErr(kNilPointerErr);
        sPreferenceObject[IndexOfID(object->GetID())] = object;
        list->AddObjectNoWrite(object);
    }
    list->SetLastID(kLastID);
}

void CPreferenceObjectList::Dispose()
{
    if (CPreferenceObjectList* list = sPreferences) {
        list->fReleasing = true;
        // Pending changes are written while the word services are still
        // there to be written with their record; then the file is closed so
        // that nothing is written without them.
        try {
            list->CommitChanges(true);
        } catch (...) {
            LogCurrentException("Saving the settings file failed", list->GetURL().filename().string());
        }
        list->CloseFile();
        CWSObjectList::Dispose();
        while (list->GetOpenCount() > 0)
            list->DecrementOpenCount();
        delete list;
    }
    CWSObjectList::Dispose();
    sPreferences = nullptr;
    for (CPrefObject*& object : sPreferenceObject)
        object = nullptr;
}

void CPreferenceObjectList::PurgeObjects(bool commit)
{
    // The objects live as long as the program: a failed first open keeps
    // the values read so far, and every lookup keeps working.
    if (!fReleasing) {
        if (commit && IsFileOpen())
            CommitChanges(false);
        return;
    }
    CVarnObjectList::PurgeObjects(commit);
}

bool CPreferenceObjectList::GetValue(std::uint32_t number, std::uint32_t type, void* value)
{
    return getCocoaPrefValue(number, type, value);
}

bool CPreferenceObjectList::SetValue(std::uint32_t number, std::uint32_t type, const void* value)
{
    return setCocoaPrefValue(number, type, value);
}

std::size_t CPreferenceObjectList::PrefValueSize(std::uint32_t type)
{
    switch (type) {
    case 'cstr':
    case 'text': return kPrefTextBufferSize;
    case 'pstr': return 256;
    case 'strC': return sizeof(CString);
    case 'fsrf': return sizeof(fs::path);
    case 'cgfl': return sizeof(double);
    case 'cRGB': return sizeof(RGBColor16);
    default: return CVarnObject::TypeCodeSize(type);
    }
}

bool CPreferenceObjectList::GetDefaultValue(std::uint32_t number, std::uint32_t type, void* value)
{
    int index = GetArrayIndexForTag(number);
    if (index < 0 || !sPreferenceObject[index])
        return false;
    return sPreferenceObject[index]->getDefaultValue(number, type, value, PrefValueSize(type));
}

bool CPreferenceObjectList::GetOldValue(std::uint32_t number, std::uint32_t type, void* value)
{
    int index = GetArrayIndexForTag(number);
    if (index < 0 || !sPreferenceObject[index])
        return false;
    return sPreferenceObject[index]->getValue(number, type, value, PrefValueSize(type));
}

int CPreferenceObjectList::GetArrayIndexForTag(std::uint32_t number)
{
    if (number < 3000 || number > 3549)
        return -1;
    static constexpr int kIndexOfRange[11] = {0, 9, 1, 2, 3, 4, 5, 6, 7, 8, 10};
    return kIndexOfRange[(number - 3000) / 50];
}

CPrefObject* CPreferenceObjectList::GetPreferenceObject(std::uint32_t classID)
{
    for (CPrefObject* object : sPreferenceObject)
        if (object && classID >= 81 && classID <= 91 && object->GetClassID() == classID)
            return object;
    return nullptr;
}

CPrefObject* CPreferenceObjectList::GetObject(std::int32_t id)
{
    int index = IndexOfID(id);
    return index < 0 ? nullptr : sPreferenceObject[index];
}

CPrefObjectNews* CPreferenceObjectList::GetNewsObject()
{
    return static_cast<CPrefObjectNews*>(GetObject(3));
}

void CPreferenceObjectList::ReadChunk(char* chunk, std::size_t length, std::int64_t position)
{
    for (CPrefObject* object : sPreferenceObject)
        if (!object)
            throw OSErr(kNilPointerErr);
    char* const line = ObjectLineBuffer();
    const char* pos = chunk;
    const char* end = chunk + length;
    std::int32_t counter = 0;
    int damaged = 0;
    while (pos < end && *pos) {
        const std::int64_t lineOffset = position + (pos - chunk);
        GetLine(pos, end, line, kObjectLineBufferSize);
        ++counter;
        // Each record belongs to the object of its ID when that ID lies
        // ahead; otherwise to the object after the previous one.
        const std::int32_t recordID = RecordIDOf(line);
        if (recordID > counter && recordID < 13)
            counter = recordID;
        CPrefObject* object = GetObject(counter);
        if (!object)
            throw OSErr(kNilPointerErr);
        std::int64_t next = 0;
        try {
            object->Read(line, lineOffset, next);
        } catch (OSErr err) {
            if (err != kCorruptErr)
                throw;
            ++damaged;
        }
    }
    // The settings file tolerates no damaged record.
    if (damaged > 0)
        throw OSErr(kSettingsCorruptErr);
}

void CPreferenceObjectList::ConvertFromVersion(std::int32_t versionRead)
{
    if (versionRead > 8)
        return;
    try {
        convertToCocoaPrefs();
    } catch (...) {
        // Steps already done stay done; the rest keep their keys.
    }
}

}  // namespace varn
