#include "sets/CGroupSet.h"

#include "sets/CMessageSet.h"
#include "sets/CMessageSetList.h"
#include "sets/RecordWidths.h"
#include "store/DebugLog.h"
#include "store/RecordFields.h"

#include <cstdio>

namespace varn {

namespace {

// Widths of the fields that are rewritten in place: ID, state, type, sort
// ID, parent ID, expanded.
constexpr int kFolderFieldWidths[] = {8, 1, 4, 4, 8, 1};

bool HasFolderFieldWidths(const char* line)
{
    return HasFieldWidths(line, kFolderFieldWidths);
}

constexpr double kKiB = 1024.0;
constexpr double kMiB = 1024.0 * 1024.0;
constexpr double kGiB = 1024.0 * 1024.0 * 1024.0;

}  // namespace

std::string FormatBadgeSize(std::int64_t bytes)
{
    char text[64];
    // The fractional values pass through single precision, as the badge
    // always showed them.
    if (bytes > std::int64_t(kGiB))
        std::snprintf(text, sizeof text, "%.2f GB", double(float(double(bytes) / kGiB)));
    else if (bytes > std::int64_t(100 * kMiB))
        std::snprintf(text, sizeof text, "%d MB", int(double(bytes) / kMiB));
    else if (bytes <= std::int64_t(kMiB))
        std::snprintf(text, sizeof text, "%d KB", int(double(bytes) / kKiB));
    else
        std::snprintf(text, sizeof text, "%.1f MB", double(float(double(bytes) / kMiB)));
    return text;
}

std::string FormatBadgeText(std::int64_t number, std::int64_t queuedBytes)
{
    std::string numberText;
    std::string sizeText;
    if (number >= 1)
        numberText = std::to_string(number);
    if (queuedBytes >= 1)
        sizeText = FormatBadgeSize(queuedBytes);
    if (!numberText.empty() && !sizeText.empty())
        return numberText + ", " + sizeText;
    return numberText.empty() ? sizeText : numberText;
}

CGroupSet::CGroupSet(CVarnObjectList* list) : CMessageSetBase(list)
{
    fClassID = kGroupSetClassID;
    fType = kSetTypeFolder;
}

CGroupSet::~CGroupSet() = default;

void CGroupSet::RegisterKind()
{
    CMessageSetList::RegisterKind(kSetTypeFolder, [](CMessageSetList* list) -> CMessageSetBase* {
        return new (list) CGroupSet(list);
    });
}

// ---------------------------------------------------------------------------
// Record

bool CGroupSet::Read(char* text, std::int64_t offset, std::int64_t& next)
{
    if (fList == nullptr)
        throw OSErr(kNilPointerErr);
    const bool fixedWidths = HasFolderFieldWidths(text);
    RecordParser parser(text, false);
    ReadIDAndState(parser);
    const std::int16_t type = parser.Hex16();
    fSortID = parser.Hex16();
    fParentID = parser.Hex32();
    const char* expanded = parser.Text();
    fExpanded = expanded[0] == '1' && expanded[1] == 0;
    fDisplayType = parser.Hex16();
    fName = parser.Text();
    if (fType == 0)
        SetType(type);
    fFixedWidthRecord = fixedWidths;
    return FinishRead(parser, offset, next);
}

bool CGroupSet::Write(std::FILE* stream)
{
    if (IsDeleted())
        return false;
    if (!BeginWrite(stream))
        return false;
    PrintSortFields(stream);
    PrintRecord(stream, "%c\t%04X\t", fExpanded ? '1' : '0', unsigned(std::uint16_t(fDisplayType)));
    PrintTextField(stream, fName.c_str());
    EndWrite(stream);
    if (fList != nullptr && fList->IsWritingCompactedCopy())
        fFixedWidthInCopy = true;
    else
        fFixedWidthRecord = true;
    return true;
}

std::int64_t CGroupSet::UpdateFileOffset()
{
    if (fFixedWidthInCopy) {
        fFixedWidthRecord = true;
        fFixedWidthInCopy = false;
    }
    return CMessageSetBase::UpdateFileOffset();
}

bool CGroupSet::MayPatchRecord(std::FILE* stream)
{
    if (IsDeleted() || fFileOffset == 0 || stream == nullptr)
        return false;
    if (!fFixedWidthRecord) {
        if (fList != nullptr)
            fList->RequestCompaction();
        return false;
    }
    return fseeko(stream, off_t(fFileOffset), SEEK_SET) == 0;
}

bool CGroupSet::WriteCounts(std::FILE* stream)
{
    CVarnObjectList* list = fList;
    if (list == nullptr)
        return false;
    SWriteLock rw(list->getReadWriteMutex());
    if (!MayPatchRecord(stream))
        return false;
    PrintSortFields(stream);
    ClearDirty();
    return true;
}

bool CGroupSet::WriteSort(std::FILE* stream)
{
    return WriteCounts(stream);
}

bool CGroupSet::WriteDisclosed(std::FILE* stream)
{
    if (!MayPatchRecord(stream))
        return false;
    if (fseeko(stream, off_t(fFileOffset + kFolderExpandedColumn), SEEK_SET) != 0)
        return false;
    if (std::fputc(fExpanded ? '1' : '0', stream) == EOF)
        throw OSErr(kWriteErr);
    return true;
}

// ---------------------------------------------------------------------------
// Properties

bool CGroupSet::getValue(PropertyKey key, TypeCode type, void* value, std::size_t size) const
{
    auto* self = const_cast<CGroupSet*>(this);
    std::optional<bool> answer;
    switch (key) {
    case kPropHeaderCount:
    case kPropNewCount:
    case kPropFirstCount:
    case kPropSecondCount:
    case kPropThirdCount:
    case kPropMarkedCount:
        answer = GetTyped<std::int32_t>('long', type, 0, value, size);
        break;
    case kPropUnreadCount:
        answer = GetTyped<std::int32_t>('long', type, self->GetUnread(), value, size);
        break;
    case kPropFolderFlag:
        answer = GetTyped<bool>('bool', type, false, value, size);
        break;
    case kPropDisclosureState:
        if (type != 'shor') {
            DebugMessage("CMessageSetBase::getValue: Wrong type");
            return false;
        }
        return *GetTyped<std::int16_t>('shor', type, std::int16_t(fExpanded ? 3 : 2), value, size);
    case kPropExpanded:
        answer = GetTyped<bool>('bool', type, fExpanded, value, size);
        break;
    case kPropLastUpdate:
        answer = GetTyped<std::uint32_t>('magn', type, 0u, value, size);
        break;
    case kPropDotIndex: {
        if (type != 'shor') {
            answer = std::nullopt;
            break;
        }
        CMessageSetList* list = sMessageSetList;
        const std::int16_t dot = list != nullptr ? list->GetDotIndexFromChildren(fID) : kNoDotIndex;
        answer = GetTyped<std::int16_t>('shor', type, dot, value, size);
        break;
    }
    case kPropFolderDisplayType:
        answer = GetTyped<std::int16_t>('shor', type, fDisplayType, value, size);
        break;
    default:
        return CMessageSetBase::getValue(key, type, value, size);
    }
    if (!answer) {
        DebugMessage("CGroupSet::getValue: Wrong type");
        return false;
    }
    return *answer;
}

bool CGroupSet::setValue(PropertyKey key, TypeCode type, const void* value)
{
    switch (key) {
    case kPropExpanded:
        // Only the disclosure character changes in the file, through
        // WriteDisclosed: the folder does not become dirty.
        if (SetTyped('bool', type, value, fExpanded))
            return true;
        break;
    case kPropFolderDisplayType:
        if (SetTyped('shor', type, value, fDisplayType)) {
            SetDirty();
            return true;
        }
        break;
    default:
        return CMessageSetBase::setValue(key, type, value);
    }
    DebugMessage("CGroupSet::setValue: Wrong type");
    return false;
}

// ---------------------------------------------------------------------------
// Contents

std::int32_t CGroupSet::NumChildren(bool deep)
{
    CMessageSetList* list = sMessageSetList;
    if (list == nullptr)
        throw OSErr(kNilPointerErr);
    return list->NumChildren(fID, deep, 0);
}

std::int32_t CGroupSet::NumChildrenOfType(std::int16_t type, bool deep)
{
    CMessageSetList* list = sMessageSetList;
    if (list == nullptr)
        throw OSErr(kNilPointerErr);
    return list->NumChildrenOfType(fID, type, deep, 0);
}

std::int16_t CGroupSet::LastChildSortID()
{
    CMessageSetList* list = sMessageSetList;
    if (list == nullptr)
        throw OSErr(kNilPointerErr);
    return list->LastChildSortID(fID);
}

template <typename Each>
void CGroupSet::ForEachSetInside(Each each)
{
    CMessageSetList* list = sMessageSetList;
    if (list == nullptr)
        return;
    const ArrayIndexT position = list->GetIndexOf(this);
    if (position == 0)
        return;
    const std::int32_t inside = NumChildren(true);
    for (ArrayIndexT i = position + 1; i <= position + inside; ++i) {
        CMessageSetBase* set = list->GetSet(i);
        if (set == nullptr)
            break;
        if (set->GetType() != kSetTypeFolder)
            each(set);
    }
}

std::int32_t CGroupSet::GetUnread()
{
    std::int32_t unread = 0;
    ForEachSetInside([&unread](CMessageSetBase* set) { unread += set->GetUnread(); });
    return unread;
}

std::int64_t CGroupSet::GetBadgedNumber()
{
    std::int64_t number = 0;
    ForEachSetInside([&number](CMessageSetBase* set) { number += set->GetBadgedNumber(); });
    return number;
}

std::int64_t CGroupSet::GetBadgedQueued()
{
    std::int64_t queued = 0;
    ForEachSetInside([&queued](CMessageSetBase* set) { queued += set->GetBadgedQueued(); });
    return queued;
}

std::string CGroupSet::GetBadgeString()
{
    return FormatBadgeText(GetBadgedNumber(), GetBadgedQueued());
}

}  // namespace varn
