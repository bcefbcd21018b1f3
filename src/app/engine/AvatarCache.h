// The poster avatars of the article reader.  AvatarGetter turns an e-mail
// address into the image address of the avatar service: the MD5 digest of
// the trimmed, lower-cased address behind "avatar/", a 512-pixel image and
// a 404 answer (not a default picture) for an address without avatar.
// AvatarManager remembers for the run which addresses have an image file
// in the caches folder and which have none, so that each address is
// fetched at most once; at quit the image files are deleted.  Nothing is
// kept between runs.  Main thread only: the reader fetches on a worker
// and records the result on the main thread.
#pragma once

#include <cstddef>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace varn {

class AvatarGetter {
public:
    // The user default naming the avatar service's base address.
    static constexpr const char* kServiceKey = "AvatarServiceURL";
    static constexpr const char* kDefaultService = "https://www.gravatar.com/";

    // The image address of the address's avatar; none when the address
    // cannot be digested.
    static std::optional<std::string> getAvatarURL(std::string_view address);
};

class AvatarManager {
public:
    // A look-up that finds this many addresses without avatar first forgets
    // them all.
    static constexpr std::size_t kMissingLimit = 501;
    static constexpr const char* kFilePrefix = "avatar_";

    static AvatarManager& sharedAvatarManager();

    AvatarManager();
    AvatarManager(const AvatarManager&) = delete;
    AvatarManager& operator=(const AvatarManager&) = delete;

    // Writes a fetched image to a new file of its own in the image folder
    // (the caches folder unless set) and answers its path; none when no
    // folder is available or the file cannot be written.  Every call gets a
    // fresh name, however close together fetches come.
    std::optional<std::filesystem::path> writeAvatarImage(std::string_view bytes) const;
    void setImageFolder(std::optional<std::filesystem::path> folder) { fImageFolder = std::move(folder); }

    // Records the image of an address; an empty path or address and a
    // second image of an address are ignored (the first stays).
    void addAvatar(const std::filesystem::path& image, std::string_view address);
    // The recorded image of the address (exact, case-sensitive match).
    std::optional<std::filesystem::path> findAvatar(std::string_view address) const;
    // Records that the address has no avatar.
    void addMissing(std::string_view address);
    // Whether the address is known to have no avatar.  An empty address
    // counts as missing while anything is recorded.  At kMissingLimit
    // entries the list is emptied and the answer is false.
    bool findMissing(std::string_view address);
    // Deletes every recorded image file (failures ignored) and forgets them.
    void deleteAvatars();
    void deleteMissing() { fMissing.clear(); }
    // Deletes image files a run that ended without quitting left behind
    // in the image folder.
    void deleteLeftoverImages() const;

    std::size_t avatarCount() const { return fAvatars.size(); }
    std::size_t missingCount() const { return fMissing.size(); }

private:
    std::optional<std::filesystem::path> ImageFolder() const;

    std::vector<std::pair<std::string, std::filesystem::path>> fAvatars;
    std::vector<std::string> fMissing;
    std::optional<std::filesystem::path> fImageFolder;
};

// At quit: the program's cache deletes its image files (and any a run
// that did not quit left behind) and forgets the addresses without avatar.
void DeleteCachedAvatars();

}  // namespace varn
