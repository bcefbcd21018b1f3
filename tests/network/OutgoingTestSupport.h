// The ground of the posting and mail-sending tests: drafts in the outbox
// (the draft tests' fixture), a mail account aimed at a local server, and
// the error log captured.
#pragma once

#include "bodies/DraftTestSupport.h"
#include "network/ProgramHeaderDownloads.h"
#include "network/TMailTask.h"
#include "network/TSMTPConnection.h"
#include "store/ErrorLog.h"

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

namespace varn::test {

// Gives tests of outgoing messages a ready draft and a record of the errors logged meanwhile. The
// fixture's log member installs itself as the error log sink when the fixture is built and puts
// the previous sink back when it is destroyed, so errors logged during a test end up in its
// entries. A test builds a draft with Draft, runs a job on it, then reads the draft's state with
// Short and looks for a title in the log with Has.
struct SentLogEntry {
    OSErr code = 0;
    std::string title;
    std::string detail;
};

class SendLogCapture : public ErrorLogSink {
public:
    SendLogCapture() : fPrevious(SetErrorLogSink(this)) {}
    ~SendLogCapture() override { SetErrorLogSink(fPrevious); }
    void LogError(std::int16_t, std::int16_t, OSErr code, ConstStringPtr message, std::int32_t, std::int32_t,
                  std::int32_t, const char* extra) override
    {
        // The message is a length-prefixed string: byte 0 holds the length and the text starts at
        // byte 1, so it is copied by length and not up to a null. A null extra becomes an empty
        // detail, because a std::string cannot be built from a null pointer.
        entries.push_back({code, std::string(reinterpret_cast<const char*>(message + 1), message[0]),
                           extra ? extra : ""});
    }
    bool Has(const std::string& title) const
    {
        for (const SentLogEntry& entry : entries)
            if (entry.title == title)
                return true;
        return false;
    }
    // Every logged text, for the check that no secret appears.
    std::string AllText() const
    {
        std::string all;
        for (const SentLogEntry& entry : entries)
            all += entry.title + "\n" + entry.detail + "\n";
        return all;
    }
    std::vector<SentLogEntry> entries;

private:
    ErrorLogSink* fPrevious;
};

class OutgoingTest : public DraftsTest {
protected:
    OutgoingTest() { SetAliasText(kPropAliasEmail, "sender@x.test"); }

    // A draft with the body and attachments (files in the test's home).
    CDraftObject* Draft(const std::string& body, const std::vector<std::pair<std::string, std::string>>& files = {},
                        const char* subject = "Subject")
    {
        CDraftObject* draft = NewDraft(subject);
        const std::int32_t identityID = identity->GetID();
        draft->setValue(kDraftKeyIdentity, 'long', &identityID);
        std::vector<DraftAttachment> attachments;
        for (const auto& [name, bytes] : files) {
            const std::filesystem::path file = home / name;
            // The temporary stream is closed at the end of this statement, so the bytes are in the
            // file before its path is handed to the draft.
            std::ofstream(file, std::ios::binary) << bytes;
            attachments.push_back({kAttachmentNotSent, file});
        }
        if (!attachments.empty())
            draft->AddAttachments(attachments);
        draft->SaveDraftToDisk(body);
        draft->ParseDraftFile();
        return draft;
    }
    static std::int16_t Short(CDraftObject* draft, std::int32_t key)
    {
        std::int16_t value = 0;
        draft->getValue(key, 'shor', &value);
        return value;
    }
    static void SetShort(CDraftObject* draft, std::int32_t key, std::int16_t value)
    {
        draft->setValue(key, 'shor', &value);
    }

    SendLogCapture log;
    ProgramHeaderDownloads programDownloads;
};

}  // namespace varn::test
