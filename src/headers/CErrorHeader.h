// An entry of the Errors set: a header of type 4 whose subject is the error
// text and whose From is a second text (the set's name when the set is
// gone), plus where the error happened.  Its record in the Errors set's
// header file is shorter than an article header's (a 79-byte prefix, then
// subject and From).
#pragma once

#include "foundation/URLUtilities.h"
#include "headers/CArticleHeader.h"

#include <cstdint>
#include <optional>
#include <string>

namespace varn {

class CErrorHeader : public CArticleHeader {
public:
    // An empty entry of type 4.  Throws 'nilP' without a list.
    explicit CErrorHeader(CArticleHeaderList* list);
    ~CErrorHeader() override;

    // Keys 8900-8905 (8811 answers log argument 1 as 'shor'); other keys go
    // to the article header.
    bool getValue(std::int32_t key, OSType type, void* value) override;
    bool setValue(std::int32_t key, OSType type, const void* value) override;
    // Reads an entry's record; 0 for an entry in state 5.
    int ReadFromBuffer(char* line, CArticleHeaderList* list, std::int64_t recordOffset) override;
    bool WriteToFile(THeaderFileStream& file, const char* references) override;
    bool WriteFullToFile(THeaderFileStream& file) override;
    bool WriteStateAndContent(THeaderFileStream& file) override;
    bool WriteMost(THeaderFileStream& file) override;
    // Stores the error text as subject and sort subject; 'nilP' for none.
    void SetSubjectFields(const char* subject) override;

    // The one-line caption of the errors window (see the definition);
    // 'nilP' for an entry without subject.  set is the set the window shows
    // (an NZB set picks the NZB format).
    virtual std::string GetCaption(HeaderMessageSet* set);
    // Stores the second text as From; 'nilP' for none.
    virtual void SetAuthor(const char* text);

    // The file URL of the entry's detail text: the text file of its stored
    // article, found or created in the set; none when it has none or the
    // look-up fails.  'nilP' without a set or without the Errors set.
    std::optional<URL> GetErrorURL(HeaderMessageSet* set);

    std::int16_t GetLogArgument() const { return fLogArgument; }
    void SetLogArgument(std::int16_t value);
    std::int16_t GetErrorArea() const { return fErrorArea; }
    void SetErrorArea(std::int16_t area) { fErrorArea = area; }
    OSErr GetErrorCode() const { return fErrorCode; }
    void SetErrorCode(OSErr code) { fErrorCode = code; }
    std::int32_t GetErrorSetID() const { return fErrorSetID; }
    void SetErrorSetID(std::int32_t id) { fErrorSetID = id; }
    std::int32_t GetAccountID() const { return fAccountID; }
    void SetAccountID(std::int32_t id) { fAccountID = id; }
    std::int32_t GetErrorGroupID() const { return fErrorGroupID; }
    void SetErrorGroupID(std::int32_t id) { fErrorGroupID = id; }

    // The error code as the caption shows it: decimal up to 0x20000000,
    // else its four characters.
    static std::string CodeText(OSErr code);

private:
    std::string FormatPrefix() const;
    void WriteRecord(THeaderFileStream& file);

    std::int16_t fLogArgument = 0;
    std::int16_t fErrorArea = 0;
    OSErr fErrorCode = 0;
    std::int32_t fErrorSetID = 0;
    std::int32_t fAccountID = 0;
    std::int32_t fErrorGroupID = 0;
};

}  // namespace varn
