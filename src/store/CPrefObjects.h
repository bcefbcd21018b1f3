// The preference objects whose numbers are plain values: applications for
// file kinds, start-up, sending, notification and rate limits, labels,
// columns and media, post-processing switches, fonts and the browser.  The
// news object (folders) and the word-service object have files of their
// own.  Each constructor sets the initial values; the record layouts follow
// the "Settings" file's field order.
#pragma once

#include "store/CPrefObject.h"

namespace varn {

// ID 2, numbers 3000-3049: the applications and creator codes of file kinds.
class CPrefObjectDefault : public CPrefObject {
public:
    explicit CPrefObjectDefault(CVarnObjectList* list);
    // 3006 is kept and written but never answered.
    bool getValue(PropertyKey key, TypeCode type, void* value, std::size_t size) const override;

protected:
    std::span<const PrefRecordField> RecordLayout() const override;
};

// ID 11, numbers 3050-3099: fonts, colours and a few switches.
class CPrefObjectFont : public CPrefObject {
public:
    explicit CPrefObjectFont(CVarnObjectList* list);

protected:
    std::span<const PrefRecordField> RecordLayout() const override;
};

// ID 4, numbers 3150-3199.
class CPrefObjectStartup : public CPrefObject {
public:
    explicit CPrefObjectStartup(CVarnObjectList* list);

protected:
    std::span<const PrefRecordField> RecordLayout() const override;
    void AfterRead(std::int32_t fileVersion) override;
};

// ID 5, numbers 3200-3249: dock, queueing and playlists.
class CPrefObjectSending : public CPrefObject {
public:
    explicit CPrefObjectSending(CVarnObjectList* list);

protected:
    std::span<const PrefRecordField> RecordLayout() const override;
};

// ID 6, numbers 3250-3299: rate limits, search and the daily limit period.
class CPrefObjectNotify : public CPrefObject {
public:
    explicit CPrefObjectNotify(CVarnObjectList* list);
    // 3255 is also written to the application preference "NZBSearchEngine".
    bool setValue(PropertyKey key, TypeCode type, const void* value) override;

    // Copies the dates of the application preferences
    // "TimeStartBandwidthLimit" and "TimeEndBandwidthLimit", when present,
    // into 3264 and 3265.
    void ReadCFPreferences();

protected:
    std::span<const PrefRecordField> RecordLayout() const override;
    void BeforeRead() override { ReadCFPreferences(); }
    void AfterRead(std::int32_t fileVersion) override;
};

// ID 7, numbers 3300-3349: the ten labels and their colours.
class CPrefObjectLabel : public CPrefObject {
public:
    explicit CPrefObjectLabel(CVarnObjectList* list);

protected:
    std::span<const PrefRecordField> RecordLayout() const override;
};

// ID 8, numbers 3350-3399: the music library and list appearance.
class CPrefObjectColumn : public CPrefObject {
public:
    explicit CPrefObjectColumn(CVarnObjectList* list);

protected:
    std::span<const PrefRecordField> RecordLayout() const override;
};

// ID 9, numbers 3400-3449: post-processing switches.
class CPrefObjectWarning : public CPrefObject {
public:
    explicit CPrefObjectWarning(CVarnObjectList* list);

protected:
    std::span<const PrefRecordField> RecordLayout() const override;
    void AfterRead(std::int32_t fileVersion) override;
};

// ID 12, numbers 3500-3549: the browser.
class CPrefObjectBrowser : public CPrefObject {
public:
    explicit CPrefObjectBrowser(CVarnObjectList* list);

protected:
    std::span<const PrefRecordField> RecordLayout() const override;
};

}  // namespace varn
