/*
 * Carries the word-service entries inside one preference record by passing reading, writing and
 * offset updates to the shared CWSObjectList, and leaves them out when that list does not exist.
 */
#include "store/CPrefObjectWS.h"

#include "store/CWSObject.h"

#include <cstring>

namespace varn {

CPrefObjectWS::CPrefObjectWS(CVarnObjectList* list) : CPrefObject(list, 10, 90, 3450, "CPrefObjectWS") {}

void CPrefObjectWS::ReadRestOfLine(char* rest, std::int64_t offset)
{
    CWSObjectList* entries = CWSObjectList::sWordServices;
    if (!entries || !*rest)
        return;
    try {
        entries->ReadChunk(rest, std::strlen(rest), offset);
    } catch (...) {
        // Damaged entry records are left out; the ones before stay.
    }
}

void CPrefObjectWS::WriteTrailingFields(std::FILE* stream)
{
    if (CWSObjectList* entries = CWSObjectList::sWordServices)
        entries->WriteObjects(stream);
}

std::int64_t CPrefObjectWS::UpdateFileOffset()
{
    // The base class's former offset is the result; the entries are updated after it.
    std::int64_t former = CPrefObject::UpdateFileOffset();
    if (CWSObjectList* entries = CWSObjectList::sWordServices)
        entries->UpdateFileOffsets();
    return former;
}

}  // namespace varn
