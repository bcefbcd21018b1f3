/*
 * Keeps settings in two maps, user values and registered defaults, and converts what it finds
 * there for the typed reads. After construction the public methods take fMutex once and hand over
 * to the Locked helpers, which expect it held, since a std::mutex cannot be locked twice by one
 * thread. The typed reads go through ObjectForKey, which copies the value out, so their
 * conversions run without the lock. A change sets fUnsaved and, with no Batch open, calls
 * SaveLocked; the flag is cleared only by a successful write, so a later change, Synchronize, a
 * closing Batch or the destructor tries again.
 */
#include "platform/UserDefaultsStore.h"

#include "platform/AtomicFile.h"
#include "platform/PlatformFolders.h"

#include <atomic>
#include <cctype>
#include <charconv>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <iterator>
#include <limits>
#include <system_error>

namespace varn::platform {

namespace fs = std::filesystem;

namespace {

// Held as a plain pointer and never deleted here: whoever installs a store must keep it alive
// until it is replaced.
std::atomic<UserDefaultsStore*> sReplacement{nullptr};

bool EqualsNoCase(std::string_view a, std::string_view b)
{
    if (a.size() != b.size())
        return false;
    // The casts matter: std::tolower and std::isspace are undefined for negative values, which a
    // plain char can hold for non-ASCII bytes.
    for (std::size_t i = 0; i < a.size(); ++i)
        if (std::tolower(static_cast<unsigned char>(a[i])) != std::tolower(static_cast<unsigned char>(b[i])))
            return false;
    return true;
}

// Answers a view into the given text, so it is valid only as long as that text.
std::string_view TrimmedText(std::string_view text)
{
    while (!text.empty() && std::isspace(static_cast<unsigned char>(text.front())))
        text.remove_prefix(1);
    while (!text.empty() && std::isspace(static_cast<unsigned char>(text.back())))
        text.remove_suffix(1);
    return text;
}

// The number at the start of a text, as the integer and real readings take
// it; nothing when the text does not start with one.
std::optional<double> LeadingNumber(std::string_view text)
{
    text = TrimmedText(text);
    // std::from_chars takes a leading minus but no plus, so "+5" would otherwise give nothing.
    if (!text.empty() && text.front() == '+')
        text.remove_prefix(1);
    double value = 0;
    auto result = std::from_chars(text.data(), text.data() + text.size(), value);
    // Text after the number is accepted: "12 px" gives 12. A number too large for a double sets ec
    // and counts as none.
    if (result.ec != std::errc() || result.ptr == text.data())
        return std::nullopt;
    return value;
}

// Cuts towards zero, so 3.7 gives 3 and -3.7 gives -3. The checks come first because converting a
// NaN or an out-of-range double to an integer is undefined.
std::int64_t ClampToInteger(double value)
{
    if (std::isnan(value))
        return 0;
    // The limit is 2^63, one above the largest std::int64_t, which a double cannot hold exactly;
    // hence >= and not >.
    if (value >= 9.2233720368547758e18)
        return std::numeric_limits<std::int64_t>::max();
    if (value <= -9.2233720368547758e18)
        return std::numeric_limits<std::int64_t>::min();
    return std::int64_t(value);
}

}  // namespace

// Load runs without the lock, as no other thread can know the store before its constructor ends.
UserDefaultsStore::UserDefaultsStore(fs::path file) : fFile(std::move(file))
{
    Load();
}

// A last try for changes that an earlier save could not write.
UserDefaultsStore::~UserDefaultsStore()
{
    std::lock_guard lock(fMutex);
    if (fUnsaved)
        SaveLocked();
}

UserDefaultsStore& UserDefaultsStore::Standard()
{
    // Looked up on each call, before the program's own store: while a replacement is installed,
    // the own store is neither made nor read.
    if (UserDefaultsStore* replacement = sReplacement.load())
        return *replacement;
    // Made once and kept for the whole run, so that no thread ever meets it
    // half destroyed at exit.
    static UserDefaultsStore* own = [] {
        fs::path folder = ConfigFolder(false);
        // With no configuration folder the path stays empty and the store works in memory only.
        // Since this object is never deleted, its destructor does not save at exit; what is still
        // unsaved then needs Synchronize.
        return new UserDefaultsStore(folder.empty() ? fs::path() : folder / (std::string(kStandardName) + ".plist"));
    }();
    return *own;
}

void UserDefaultsStore::ReplaceStandard(UserDefaultsStore* store)
{
    sReplacement.store(store);
}

bool UserDefaultsStore::IsAcceptableKey(std::string_view key)
{
    if (key.empty())
        return false;
    static constexpr std::string_view kPassword = "password";
    // Compares each 8-character window of the key: "myPassWordHint" is refused at i = 2. Adding to
    // i, rather than subtracting from the unsigned size, keeps keys shorter than 8 from wrapping
    // round; they skip the loop.
    for (std::size_t i = 0; i + kPassword.size() <= key.size(); ++i)
        if (EqualsNoCase(key.substr(i, kPassword.size()), kPassword))
            return false;
    return true;
}

void UserDefaultsStore::Load()
{
    if (fFile.empty())
        return;
    std::ifstream in(fFile, std::ios::binary);
    if (!in)
        return;  // no file yet: an empty store
    std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    std::string error;
    std::optional<PropertyValue> root = ParsePropertyList(text, &error);
    if (root && root->Is(PropertyValue::Kind::kDictionary)) {
        fUserValues = root->DictionaryValue();
        return;
    }
    // The text parsed, but to something like an array, so the parser left no message to print.
    if (root)
        error = "the top value is no dictionary";
    // Keep the unreadable file for the user; start with no values.
    fs::path aside = fFile;
    aside += ".unreadable";
    std::error_code ec;
    fs::rename(fFile, aside, ec);
    if (ec) {
        // It cannot be moved aside: leave it alone and keep changes in
        // memory only, rather than write over it.
        fSaveDisabled = true;
        std::fprintf(stderr, "Varnholt: the settings file %s cannot be read (%s); changes are not saved\n",
                     fFile.c_str(), error.c_str());
        return;
    }
    std::fprintf(stderr, "Varnholt: the settings file %s cannot be read (%s); it was kept as %s\n",
                 fFile.c_str(), error.c_str(), aside.c_str());
}

// Writes the user values, not the registered defaults, as one whole file. The caller must hold
// fMutex. A store without a path or with saving disabled answers false and leaves fUnsaved as it
// is.
bool UserDefaultsStore::SaveLocked()
{
    if (fFile.empty() || fSaveDisabled)
        return false;
    std::error_code ec;
    fs::path folder = fFile.parent_path();
    // Only a folder that was missing is made private to the user; the permissions of an existing
    // one are left alone. Errors here are not checked, because the write below then fails and
    // reports it.
    if (!folder.empty() && !fs::is_directory(folder, ec)) {
        fs::create_directories(folder, ec);
        fs::permissions(folder, fs::perms::owner_all, fs::perm_options::replace, ec);
    }
    int error = WriteFileAtomically(fFile, FormatPropertyList(PropertyValue(fUserValues)));
    if (error != 0) {
        std::fprintf(stderr, "Varnholt: the settings file %s cannot be written: %s\n", fFile.c_str(),
                     std::strerror(error));
        fUnsaved = true;
        return false;
    }
    fUnsaved = false;
    return true;
}

// The pointer leads into one of the maps, so it may be used only while the caller still holds
// fMutex.
const PropertyValue* UserDefaultsStore::FindLocked(std::string_view key) const
{
    if (auto it = fUserValues.find(key); it != fUserValues.end())
        return &it->second;
    if (auto it = fRegistered.find(key); it != fRegistered.end())
        return &it->second;
    return nullptr;
}

void UserDefaultsStore::RegisterDefaults(const PropertyValue::Dictionary& defaults)
{
    std::lock_guard lock(fMutex);
    // A key registered again takes the newer value; other entries stay. User values are untouched,
    // so nothing needs saving.
    for (const auto& [key, value] : defaults)
        fRegistered[key] = value;
}

std::optional<PropertyValue> UserDefaultsStore::ObjectForKey(std::string_view key) const
{
    std::lock_guard lock(fMutex);
    if (const PropertyValue* value = FindLocked(key))
        return *value;
    return std::nullopt;
}

bool UserDefaultsStore::HasUserValue(std::string_view key) const
{
    std::lock_guard lock(fMutex);
    return fUserValues.find(key) != fUserValues.end();
}

bool UserDefaultsStore::BoolForKey(std::string_view key) const
{
    std::optional<PropertyValue> value = ObjectForKey(key);
    if (!value)
        return false;
    switch (value->GetKind()) {
    case PropertyValue::Kind::kBool: return value->BoolValue();
    case PropertyValue::Kind::kInteger: return value->IntegerValue() != 0;
    case PropertyValue::Kind::kReal: return value->RealValue() != 0;
    case PropertyValue::Kind::kString: {
        // " Yes " and "2 items" read true; "no", "on" and "0" read false, as they are neither of
        // the two words nor start with a non-zero number.
        std::string_view text = TrimmedText(value->StringValue());
        if (EqualsNoCase(text, "yes") || EqualsNoCase(text, "true"))
            return true;
        std::optional<double> number = LeadingNumber(text);
        return number && *number != 0;
    }
    default: return false;
    }
}

std::int64_t UserDefaultsStore::IntegerForKey(std::string_view key) const
{
    std::optional<PropertyValue> value = ObjectForKey(key);
    if (!value)
        return 0;
    switch (value->GetKind()) {
    case PropertyValue::Kind::kBool: return value->BoolValue() ? 1 : 0;
    case PropertyValue::Kind::kInteger: return value->IntegerValue();
    case PropertyValue::Kind::kReal: return ClampToInteger(value->RealValue());
    case PropertyValue::Kind::kString: {
        std::string_view text = TrimmedText(value->StringValue());
        if (!text.empty() && text.front() == '+')
            text.remove_prefix(1);
        // Tried as an integer first, because a double holds whole numbers exactly only up to 2^53
        // and longer ones would lose digits.
        long long whole = 0;
        auto result = std::from_chars(text.data(), text.data() + text.size(), whole);
        // "42" and "42 px" end here with 42. "3.7" stops at the point and goes on to the real
        // reading, which cuts it to 3; digits beyond the 64-bit range fail here and are clamped
        // there. The end test must come before *result.ptr, which would otherwise read past the
        // text.
        if (result.ec == std::errc() && (result.ptr == text.data() + text.size() || *result.ptr != '.'))
            return whole;
        std::optional<double> number = LeadingNumber(text);
        return number ? ClampToInteger(*number) : 0;
    }
    default: return 0;
    }
}

double UserDefaultsStore::DoubleForKey(std::string_view key) const
{
    std::optional<PropertyValue> value = ObjectForKey(key);
    if (!value)
        return 0;
    switch (value->GetKind()) {
    case PropertyValue::Kind::kBool: return value->BoolValue() ? 1 : 0;
    case PropertyValue::Kind::kInteger: return double(value->IntegerValue());
    case PropertyValue::Kind::kReal: return value->RealValue();
    case PropertyValue::Kind::kString: return LeadingNumber(value->StringValue()).value_or(0);
    default: return 0;
    }
}

std::optional<std::string> UserDefaultsStore::StringForKey(std::string_view key) const
{
    std::optional<PropertyValue> value = ObjectForKey(key);
    if (!value)
        return std::nullopt;
    switch (value->GetKind()) {
    case PropertyValue::Kind::kString: return value->StringValue();
    case PropertyValue::Kind::kInteger: return std::to_string(value->IntegerValue());
    case PropertyValue::Kind::kReal: {
        char buffer[64];
        // Without a precision, std::to_chars writes the shortest text that reads back as the same
        // double, whatever the locale: 0.1 gives "0.1". That always fits in 64 characters, so the
        // result needs no check.
        auto result = std::to_chars(buffer, buffer + sizeof buffer, value->RealValue());
        return std::string(buffer, result.ptr);
    }
    default: return std::nullopt;
    }
}

std::optional<double> UserDefaultsStore::DateForKey(std::string_view key) const
{
    std::optional<PropertyValue> value = ObjectForKey(key);
    if (!value || !value->Is(PropertyValue::Kind::kDate))
        return std::nullopt;
    return value->DateValue();
}

bool UserDefaultsStore::SetObjectForKey(std::string_view key, PropertyValue value)
{
    if (!IsAcceptableKey(key)) {
        std::fprintf(stderr, "Varnholt: the settings key \"%.*s\" is not stored\n", int(key.size()), key.data());
        return false;
    }
    std::lock_guard lock(fMutex);
    auto it = fUserValues.find(key);
    // An equal user value causes no write. Only the user's map is compared, so a value equal to
    // the registered default is still stored and outlives a later change of that default.
    if (it != fUserValues.end() && it->second == value)
        return true;
    if (it != fUserValues.end())
        it->second = std::move(value);
    else
        fUserValues.emplace(std::string(key), std::move(value));
    fUnsaved = true;
    // The result of the save is not passed on: true means the value is in effect, not that it is
    // on disk.
    if (fBatchDepth == 0)
        SaveLocked();
    return true;
}

void UserDefaultsStore::RemoveObjectForKey(std::string_view key)
{
    std::lock_guard lock(fMutex);
    auto it = fUserValues.find(key);
    if (it == fUserValues.end())
        return;
    // From here on a registered default for the key, if there is one, answers again.
    fUserValues.erase(it);
    fUnsaved = true;
    if (fBatchDepth == 0)
        SaveLocked();
}

bool UserDefaultsStore::Synchronize()
{
    std::lock_guard lock(fMutex);
    // With nothing unsaved this answers true without touching the file. It does not look at
    // fBatchDepth, so it also writes in the middle of a batch.
    return !fUnsaved || SaveLocked();
}

UserDefaultsStore::Batch::Batch(UserDefaultsStore& store) : fStore(store)
{
    std::lock_guard lock(fStore.fMutex);
    // The depth belongs to the store, not to a thread: while a batch is open, changes by other
    // threads wait too. The batch keeps a reference, so the store must outlive it.
    ++fStore.fBatchDepth;
}

UserDefaultsStore::Batch::~Batch()
{
    std::lock_guard lock(fStore.fMutex);
    // Nested batches count down, 2 to 1 without a save and 1 to 0 with one. A batch that changed
    // nothing writes nothing.
    if (--fStore.fBatchDepth == 0 && fStore.fUnsaved)
        fStore.SaveLocked();
}

}  // namespace varn::platform
