// One running program per user.  The first start takes a lock in the user's
// runtime folder ($XDG_RUNTIME_DIR/Varnholt, mode 0700) and listens on a
// local socket there; a later start with files to open hands their paths to
// the running program over that socket and ends.  This is how files opened
// from the file manager (the desktop entry runs "varnholt %F") reach the
// program that is already running.
//
// A hand-over is a list of items, each ended by a NUL byte; an empty item
// stands for an entry without a path and is skipped.  The running program
// refuses, without acting on any of it, a hand-over of 1 MB or more, one
// with a relative or non-UTF-8 path, and one from a peer of another user.
// The answer is one byte: '1' taken, '0' refused.
#pragma once

#include <chrono>
#include <cstddef>
#include <filesystem>
#include <optional>
#include <string>
#include <sys/types.h>
#include <vector>

namespace varn {

class SingleInstance {
public:
    enum class Role { kPrimary, kSecondary, kUnavailable };

    // Hand-overs of this size or more are refused.
    static constexpr std::size_t kHandOverLimit = 1024 * 1024;

    // The per-user runtime folder ($XDG_RUNTIME_DIR/Varnholt, or a private
    // folder in /tmp when the desktop sets none).
    static std::filesystem::path DefaultFolder();

    explicit SingleInstance(std::filesystem::path folder = DefaultFolder());
    ~SingleInstance();
    SingleInstance(const SingleInstance&) = delete;
    SingleInstance& operator=(const SingleInstance&) = delete;

    // Becomes the running program (kPrimary, listening) or finds one
    // (kSecondary).  kUnavailable when the folder is unsafe or the socket
    // cannot be made; the program then runs on its own.
    Role Claim();
    Role GetRole() const { return fRole; }

    // kSecondary: hands the items over; true when the running program
    // took them.
    bool HandOver(const std::vector<std::string>& items,
                  std::chrono::milliseconds timeout = std::chrono::milliseconds(5000));

    // kPrimary: the listening socket (-1 otherwise), for the event loop.
    int ListenDescriptor() const { return fListen; }
    // kPrimary: takes one waiting hand-over; its items (empty ones kept)
    // or none when nothing waited or it was refused.
    std::optional<std::vector<std::string>> AcceptHandOver();

    // The items of a hand-over's bytes; none when it must be refused.
    static std::optional<std::vector<std::string>> ParseHandOver(const std::string& bytes);
    static std::string EncodeHandOver(const std::vector<std::string>& items);

    // The user whose peers are accepted (this process's by default).
    void SetExpectedUser(uid_t user) { fExpectedUser = user; }

    std::filesystem::path SocketPath() const { return fFolder / "instance.socket"; }

private:
    bool PrepareFolder();

    std::filesystem::path fFolder;
    Role fRole = Role::kUnavailable;
    int fLock = -1;
    int fListen = -1;
    uid_t fExpectedUser;
};

}  // namespace varn
