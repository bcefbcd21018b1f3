// A mail message: addressing (To, CC, BCC lists or verbatim text), sender,
// subject, date with its GMT offset, Message-Id and read status.
#pragma once

#include "bodies/TMIMEMessage.h"
#include "foundation/LArray.h"

#include <cstdint>
#include <memory>
#include <string>

namespace varn {

class TMailMessage : public TMIMEMessage {
public:
    // More recipients than this are refused by ReadyToSend.
    static constexpr std::size_t kMaxRecipients = 100;

    // Dated now, with the machine's GMT offset.
    TMailMessage();
    TMailMessage(const char* text, std::size_t length);
    ~TMailMessage() override;

    void InitMembers() override;
    void ResetMembers() override;
    void GetDefaultsFromHeader() override;
    void BuildHeader(TDynamicBuffer& out) override;
    virtual void InitMessage();
    virtual bool CheckBody();

    LArray* GetTo() const { return fTo.get(); }
    LArray* GetCC() const { return fCC.get(); }
    LArray* GetBCC() const { return fBCC.get(); }
    const std::string& GetCustomTo() const { return fVerbatimTo; }
    const std::string& GetCustomCC() const { return fVerbatimCC; }
    // Adopts the list (items of kAddressItemSize bytes).
    void SetTo(LArray* list);
    void SetCC(LArray* list);
    void SetBCC(LArray* list);
    // With verbatim the text is kept as written; otherwise it is split into
    // the list.
    void SetTo(const char* text, bool verbatim);
    void SetCC(const char* text, bool verbatim);
    void SetBCC(const char* text);
    // One address of at most 255 characters.
    void AddTo(const char* address);
    void AddCC(const char* address);
    void AddBCC(const char* address);

    // Seconds since 2001-01-01 GMT.
    void SetDateTime();
    // Parses a mail date; an unreadable text leaves the date as it was.
    void SetDateTime(const char* text);
    double GetDateTime() const { return fDateTime; }
    bool HasDate() const { return fDateSet; }
    void SetGMTOffset();
    void SetGMTOffset(std::int32_t hours) { fGMTOffset = hours; }
    // "+0100" (hours and minutes) or "-5" (hours).
    void SetGMTOffset(const char* text);
    std::int32_t GetGMTOffset() const { return fGMTOffset; }
    void SetFrom(const char* text) { fFrom = text ? text : ""; }
    const std::string& GetFrom() const { return fFrom; }
    void SetSubject(const char* text) { fSubject = text ? text : ""; }
    const std::string& GetSubject() const { return fSubject; }
    // Angle brackets are added when missing.
    void SetMessageID(const char* text);
    const std::string& GetMessageID() const { return fMessageID; }
    // Read when the text starts with 'r' or 'R'.
    void SetStatus(const char* text);
    void SetStatus(bool read) { fRead = read; }
    bool GetStatus() const { return fRead; }

    // "EEE, dd MMM yyyy HH:mm:ss Z" in English at the message's GMT offset;
    // empty without a date.
    void BuildDate(char* buffer, std::size_t size) const;
    bool ReadyToSend();

    void Clone(const TMailMessage& other);

private:
    static void AddAddress(std::unique_ptr<LArray>& list, const char* address);
    static std::unique_ptr<LArray> Split(const char* text);

    std::unique_ptr<LArray> fTo, fCC, fBCC;
    double fDateTime = 0;
    bool fDateSet = false;
    std::int32_t fGMTOffset = 0;
    std::string fFrom, fSubject, fMessageID, fVerbatimTo, fVerbatimCC;
    bool fRead = false;
    bool fVerbatimToFlag = false;
    bool fVerbatimCCFlag = false;
};

}  // namespace varn
