/*
 * Builds the URL under which an avatar service serves the picture for a mail address, and keeps
 * track of fetched pictures. Image bytes go into a file of their own, whose path addAvatar then
 * ties to the address; a second list holds addresses without a picture. Both lists live only in
 * memory, while the image files outlast the process. That is why DeleteCachedAvatars also sweeps
 * the folder by file name.
 */
#include "app/engine/AvatarCache.h"

#include "app/engine/URLManager.h"
#include "platform/AtomicFile.h"
#include "platform/UserDefaultsStore.h"
#include "subjects/UInternet.h"

#include <algorithm>
#include <cerrno>
#include <fcntl.h>
#include <system_error>
#include <unistd.h>

namespace fs = std::filesystem;

namespace varn {

namespace {

constexpr const char* kFileSuffix = ".jpg";

std::string_view TrimSpacesAndTabs(std::string_view text)
{
    const auto first = text.find_first_not_of(" \t");
    if (first == std::string_view::npos)
        return {};
    const auto last = text.find_last_not_of(" \t");
    return text.substr(first, last - first + 1);
}

}  // namespace

std::optional<std::string> AvatarGetter::getAvatarURL(std::string_view address)
{
    std::string key(TrimSpacesAndTabs(address));
    std::transform(key.begin(), key.end(), key.begin(),
                   [](char c) { return c >= 'A' && c <= 'Z' ? char(c - 'A' + 'a') : c; });
    // The digest covers the text up to its end; an embedded NUL would cut it.
    if (key.find('\0') != std::string::npos)
        return std::nullopt;
    // 32 hexadecimal digits and the closing NUL.
    char digest[33];
    if (!UInternet::MD5String(key.c_str(), digest))
        return std::nullopt;
    std::string base = platform::UserDefaultsStore::Standard().StringForKey(kServiceKey).value_or("");
    if (base.empty())
        base = kDefaultService;
    if (base.back() != '/')
        base += '/';
    return base + "avatar/" + digest + ".JPG?s=512&default=404";
}

AvatarManager& AvatarManager::sharedAvatarManager()
{
    // Never deleted, so the reference stays valid while other static objects are destroyed at
    // exit.
    static AvatarManager* const shared = new AvatarManager;
    return *shared;
}

AvatarManager::AvatarManager()
{
    fAvatars.reserve(25);
    fMissing.reserve(100);
}

std::optional<fs::path> AvatarManager::ImageFolder() const
{
    if (fImageFolder)
        return fImageFolder;
    return URLManager::sharedURLManager().getVarnholtCacheFolder();
}

std::optional<fs::path> AvatarManager::writeAvatarImage(std::string_view bytes) const
{
    const std::optional<fs::path> folder = ImageFolder();
    if (!folder || folder->empty())
        return std::nullopt;
    // mkstemps picks a name no other file has and creates it in one step,
    // so two images fetched in the same second never share a file.
    std::string pattern = (*folder / (std::string(kFilePrefix) + "XXXXXX" + kFileSuffix)).string();
    // The suffix length (4) tells mkstemps where the X's end. It writes the chosen name back into
    // pattern, which the unlink and the returned path below rely on.
    const int fd = ::mkstemps(pattern.data(), int(std::char_traits<char>::length(kFileSuffix)));
    if (fd < 0)
        return std::nullopt;
    ::fcntl(fd, F_SETFD, FD_CLOEXEC);
    const bool written = platform::WriteAll(fd, bytes);
    // Closed even after a failed write, and checked because a write error may surface only here;
    // either failure removes the partial file.
    const bool closed = ::close(fd) == 0;
    if (!written || !closed) {
        ::unlink(pattern.c_str());
        return std::nullopt;
    }
    return fs::path(pattern);
}

void AvatarManager::addAvatar(const fs::path& image, std::string_view address)
{
    // The first image recorded for an address stays. The comparison is exact, so unlike in the
    // digest, case matters here.
    if (image.empty() || address.empty() || findAvatar(address))
        return;
    fAvatars.emplace_back(std::string(address), image);
}

std::optional<fs::path> AvatarManager::findAvatar(std::string_view address) const
{
    for (const auto& [recorded, image] : fAvatars)
        if (recorded == address)
            return image;
    return std::nullopt;
}

bool AvatarManager::findMissing(std::string_view address)
{
    if (fMissing.empty())
        return false;
    if (address.empty())
        return true;
    // A full list is emptied even if it holds the address, so old misses get another try. As
    // addMissing asks here first, adding to a full list leaves one entry.
    if (fMissing.size() >= kMissingLimit) {
        fMissing.clear();
        return false;
    }
    return std::find(fMissing.begin(), fMissing.end(), address) != fMissing.end();
}

void AvatarManager::addMissing(std::string_view address)
{
    if (address.empty() || findMissing(address))
        return;
    fMissing.emplace_back(address);
}

void AvatarManager::deleteAvatars()
{
    for (const auto& [address, image] : fAvatars) {
        std::error_code ignored;
        fs::remove(image, ignored);
    }
    fAvatars.clear();
}

void AvatarManager::deleteLeftoverImages() const
{
    const std::optional<fs::path> folder = ImageFolder();
    if (!folder || folder->empty())
        return;
    std::error_code error;
    // A folder that can't be opened or read further ends the loop quietly.
    for (fs::directory_iterator it(*folder, error), end; !error && it != end; it.increment(error)) {
        const std::string name = it->path().filename().string();
        std::error_code ignored;
        if (name.starts_with(kFilePrefix) && name.ends_with(kFileSuffix) && it->is_regular_file(ignored))
            fs::remove(it->path(), ignored);
    }
}

void DeleteCachedAvatars()
{
    AvatarManager& cache = AvatarManager::sharedAvatarManager();
    // The sweep removes files only; without clearing the records, findAvatar would still return
    // paths of deleted images.
    cache.deleteAvatars();
    cache.deleteMissing();
    cache.deleteLeftoverImages();
}

}  // namespace varn
