// A workspace for tests: installed while it lives, it records every URL
// opened, folder opened and item revealed, and opens nothing.
#pragma once

#include "ui/base/Workspace.h"

#include <QStringList>

namespace varn::test {

class FakeWorkspace final : public ui::Workspace {
public:
    FakeWorkspace() { ui::Workspace::setShared(this); }
    ~FakeWorkspace() override { ui::Workspace::setShared(nullptr); }
    FakeWorkspace(const FakeWorkspace&) = delete;
    FakeWorkspace& operator=(const FakeWorkspace&) = delete;

    bool openURL(const QString& url) override
    {
        openedURLs.push_back(url);
        return true;
    }
    bool openFolder(const QString& path) override
    {
        openedFolders.push_back(path);
        return true;
    }
    bool reveal(const QString& path) override
    {
        revealed.push_back(path);
        return true;
    }

    QStringList openedURLs;
    QStringList openedFolders;
    QStringList revealed;
};

}  // namespace varn::test
