// Colours that label articles, rules and sets.  Everything else stores only
// a colour ID: IDs 1 to 7 are the built-in background colours, 8 to 14 the
// built-in text colours (the background colour of the same index, darker),
// and IDs from 20 up are custom colours kept in the store file "Colors",
// made the first time the user picks a colour the store does not have.
//
// Record (version 1): "%08X\t%s\t%04X\t" and the line break: ID, the colour
// as hexadecimal text ("#rrggbb"), a 16-bit value kept as read.  Colour
// records carry no state and no name; colours are never deleted.
#pragma once

#include "foundation/ColorValues.h"
#include "store/CVarnObject.h"
#include "store/CVarnObjectList.h"

#include <filesystem>
#include <optional>

namespace varn {

inline constexpr PropertyKey kPropColorText = 9800;    // string codes
inline constexpr PropertyKey kPropColorValue = 9801;   // 'shor'

inline constexpr std::uint32_t kColorClassID = 51;
inline constexpr std::int32_t kLastBuiltInColorID = 14;
inline constexpr std::int32_t kFirstCustomColorID = 20;
// Colour ID 15 clears a colour kind of a header.
inline constexpr std::int32_t kClearColorID = 15;

class CColorObject : public CVarnObject {
public:
    explicit CColorObject(CVarnObjectList* list);

    bool Read(char* text, std::int64_t offset, std::int64_t& next) override;
    bool Write(std::FILE* stream) override;
    // Colour records have no state character: nothing is written in place.
    bool WriteState(std::FILE* stream) override;
    bool getValue(PropertyKey key, TypeCode type, void* value, std::size_t size) const override;
    bool setValue(PropertyKey key, TypeCode type, const void* value) override;

    // The colour the text gives; null when the text gives none.
    const RGBColor* GetColor() const { return fColor ? &*fColor : nullptr; }
    const CString& GetColorText() const { return fColorText; }

private:
    void SetColorText(const CString& text);

    CString fColorText;
    std::uint16_t fValue = 0;
    std::optional<RGBColor> fColor;   // made from the text whenever it changes
};

class CColorObjectList : public CVarnObjectList {
public:
    explicit CColorObjectList(CPooledMemoryMgr* pool);
    ~CColorObjectList() override;

    CVarnObject* NewObject() override;
    std::int32_t GetCurrentVersion() const override { return 1; }

    // Opens the program's colour list on the file (reading it) and raises
    // its last ID to 19, so that the first custom colour gets ID 20.  A
    // failure is logged ("Problem reading custom colors defined in Rules",
    // 527) and the list stays open and empty.
    static void Init(const std::filesystem::path& url);
    // Closes the list; failures are ignored.
    static void Close();
    static CColorObjectList* GetColorList();

    // IDs 1-7 and 8-14: the built-in colours; above 14: the custom colour
    // with that ID; null for anything else or a missing colour.
    static const RGBColor* GetNSColorForID(std::int32_t id);
    // Index 1-7: the built-in background colour, or the text colour of that
    // index; null for other indexes.
    static const RGBColor* GetDefaultColor(int index, bool background);
    // The first colour whose text is the colour's hexadecimal text.  When
    // none has it and create is set, a new colour is added and its record
    // appended; otherwise null.
    static CColorObject* GetObjectByColor(const RGBColor& color, bool create);

private:
    static CColorObjectList* sColorList;
};

}  // namespace varn
