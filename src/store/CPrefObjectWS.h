// The word-service preference object (ID 10, numbers 3450-3499).  It has no
// numbered preferences of its own; its record carries the word-service
// entries after the common prefix, each as an embedded record.
#pragma once

#include "store/CPrefObject.h"

namespace varn {

class CPrefObjectWS : public CPrefObject {
public:
    explicit CPrefObjectWS(CVarnObjectList* list);

    std::int64_t UpdateFileOffset() override;

protected:
    std::span<const PrefRecordField> RecordLayout() const override { return {}; }
    bool TakesRestOfLine() const override { return true; }
    // The entries are read by the word-service list; a damaged entry ends
    // them (the ones before it stay) and the record still counts as read.
    void ReadRestOfLine(char* rest, std::int64_t offset) override;
    void WriteTrailingFields(std::FILE* stream) override;
};

}  // namespace varn
