// Word-service entries: the items of the word-service preference object,
// stored inside that object's record of the "Settings" file as embedded
// records.  Nothing else in the program reads their values; they are kept as
// the preference editor sets them.
//
// Properties:  7500, 7501, 7502 'shor'   7503, 7504 string codes
//              7505, 7506 'magn'
// Embedded record (version 1):
//   "%08X\t%c\t%s\t%04X\t%04X\t%04X\t%08X\t%08X\t%s\t%s\t" and one more TAB:
//   ID, state, name, 7500-7502, 7505, 7506, 7503, 7504.  A negative 16-bit
//   value is written sign-extended (eight digits) and read back from its low
//   16 bits.
#pragma once

#include "store/CEmbeddedObjectList.h"
#include "store/CVarnObject.h"

namespace varn {

class CWSObject : public CVarnObject {
public:
    static constexpr std::uint32_t kClassID = 25;

    explicit CWSObject(CVarnObjectList* list);

    bool Read(char* text, std::int64_t offset, std::int64_t& next) override;
    bool Write(std::FILE* stream) override;
    bool getValue(PropertyKey key, TypeCode type, void* value, std::size_t size) const override;
    bool setValue(PropertyKey key, TypeCode type, const void* value) override;

private:
    std::int16_t fShort[3] = {0, 0, 0};   // 7500-7502
    std::uint32_t fLong[2] = {0, 0};      // 7505, 7506
    CString fText[2];                     // 7503, 7504
};

// The one list of word-service entries, hosted by the settings list.
class CWSObjectList : public CEmbeddedObjectList {
public:
    // Creates the list with the settings list as host; 'nilP' without one.
    // The word-service preference object becomes its owner.
    static void Init();
    static void Dispose();
    static CWSObjectList* sWordServices;

    explicit CWSObjectList(CVarnObjectList* host);
    CVarnObject* NewObject() override;
};

}  // namespace varn
