// Snippets: pieces of text the user keeps for reuse.  The records live in
// the store file "Snippets"; each snippet's text is a file of its own,
// "<n>.txt" after its text-file number, in the folder "SnippetFiles" of the
// program's data folder, stored as UTF-8 without a terminator.
//
// Record (version 1): "%08X\t%08X\t%c\t%s\t%c\t%08X\t%c\t%08X\t" and the line
// break: ID, text-file number, state, name, first flag, first value, second
// flag, second value.  The state is the third field, 18 bytes into the
// record.
//
// Where the text comes from (the clipboard, an HTML selection flattened to
// plain text) is the interface's business: the engine takes plain text.
#pragma once

#include "store/CVarnObject.h"
#include "store/CVarnObjectList.h"

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

namespace varn {

inline constexpr PropertyKey kPropSnippetFile = 9000;     // 'long'
inline constexpr PropertyKey kPropSnippetValue1 = 9001;   // 'long'
inline constexpr PropertyKey kPropSnippetValue2 = 9002;   // 'long'
inline constexpr PropertyKey kPropSnippetFlag1 = 9003;    // 'bool'
inline constexpr PropertyKey kPropSnippetFlag2 = 9004;    // 'bool'

inline constexpr std::uint32_t kSnippetClassID = 44;
inline constexpr const char* kSnippetFilesFolderName = "SnippetFiles";
inline constexpr const char* kSnippetsChangedNotification = "SnippetsChanged";
// Texts are written in pieces of this many bytes.
inline constexpr std::size_t kSnippetPieceSize = 12288;

class CSnippetObject : public CVarnObject {
public:
    explicit CSnippetObject(CVarnObjectList* list);

    bool Read(char* text, std::int64_t offset, std::int64_t& next) override;
    bool Write(std::FILE* stream) override;
    // The state character is the third field.
    bool WriteState(std::FILE* stream) override;
    // Deletes the text file.
    void AboutToBeDeleted() override;
    bool getValue(PropertyKey key, TypeCode type, void* value, std::size_t size) const override;
    bool setValue(PropertyKey key, TypeCode type, const void* value) override;

    // Writes the text (UTF-8) to the snippet's text file in pieces of
    // 12,288 bytes, each write replacing the file whole.  The first write of
    // a snippet without a text file picks its number (the snippet's ID, or
    // the next number without a file) and marks the snippet changed, so
    // that the next commit stores the number.  Throws the file error.
    void SaveToDisk(std::string_view text);
    // The whole text; nothing without a file number or a file.
    std::optional<std::string> GetRawData() const;
    // The text file, empty without a file number.
    std::filesystem::path GetTextFile() const;
    // Names the snippet "New Snippet".
    void SetDefaultName();

    std::int32_t GetFileNumber() const { return fFileNumber; }
    bool IsSaving() const { return fSaving; }

private:
    friend class CSnippetObjectList;

    std::int32_t fFileNumber = 0;
    std::int32_t fValue1 = 0;
    std::int32_t fValue2 = 0;
    bool fFlag1 = false;
    bool fFlag2 = false;
    bool fSaving = false;
};

class CSnippetObjectList : public CVarnObjectList {
public:
    explicit CSnippetObjectList(CPooledMemoryMgr* pool);
    ~CSnippetObjectList() override;

    CVarnObject* NewObject() override;
    std::int32_t GetCurrentVersion() const override { return 1; }
    bool UseTabView() const override { return true; }

    // Opens the program's list and sorts it by name; a failure is logged
    // ("Problem reading Snippets file", 521) and the list stays open and
    // empty.  Then makes sure the folder of the text files exists.
    static void Init(const std::filesystem::path& url);
    // The same with a list made by the caller (which the store then owns).
    static void InitWithList(CSnippetObjectList* list, const std::filesystem::path& url);
    // Closes the list (the program leaves it open until it ends).
    static void Close();
    static CSnippetObjectList* GetSnippetList();

    // The folder of the text files: "SnippetFiles" in the data folder;
    // empty when there is none.
    static std::filesystem::path GetSnippetFilesFolder(bool create = false);

    // A new snippet "New Snippet" holding the text: its record is
    // appended, its text written, the list committed, and
    // "SnippetsChanged" posted on the main thread.  'nilP' without a list.
    static CSnippetObject* SnippetWithString(std::string_view text);
    // The snippet of the clipboard's plain text, which the interface reads
    // (an HTML-only clipboard flattened to text); empty without either.
    static CSnippetObject* SnippetWithClipboard(std::string_view clipboardText);
    // Deletes the snippet the way the editor does: marked in place, then the
    // file rewritten at once; its text file goes too.
    static void DeleteSnippet(CSnippetObject* snippet);

private:
    static CSnippetObjectList* sSnippetList;
};

}  // namespace varn
