// Where the pieces of the header context (headers/HeaderServices.h) are
// kept: each piece's Get function reads its slot, and only UseHeaderContext
// writes them.
#pragma once

#include <atomic>

namespace varn {

class FileSetServices;
class FileTreeAnalyzer;
class HeaderCollectionCalls;
class HeaderDownloads;
class HeaderRedraws;
class HeaderSettings;
class HeaderTreeFactory;

struct HeaderContextSlots {
    std::atomic<HeaderSettings*> settings{nullptr};
    std::atomic<HeaderDownloads*> downloads{nullptr};
    std::atomic<HeaderRedraws*> redraws{nullptr};
    std::atomic<FileSetServices*> fileSets{nullptr};
    std::atomic<HeaderTreeFactory*> trees{nullptr};
    std::atomic<FileTreeAnalyzer*> fileTreeAnalyzer{nullptr};
    std::atomic<HeaderCollectionCalls*> collectionCalls{nullptr};
};

extern HeaderContextSlots gHeaderContextSlots;

}  // namespace varn
