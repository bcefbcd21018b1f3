// Opens web pages in the user's browser and folders in the file manager.
// The program's workspace goes through the platform launcher; tests
// install a recording one.
#pragma once

#include <QString>

namespace varn::ui {

class Workspace {
public:
    virtual ~Workspace();
    virtual bool openURL(const QString& url) = 0;
    virtual bool openFolder(const QString& path) = 0;
    // Shows the existing file or folder selected in the file manager.
    virtual bool reveal(const QString& path);

    // The installed workspace (the platform's unless a test set another).
    static Workspace& shared();
    // Installs a workspace; null restores the platform's.
    static void setShared(Workspace* workspace);
};

class PlatformWorkspace final : public Workspace {
public:
    bool openURL(const QString& url) override;
    bool openFolder(const QString& path) override;
    bool reveal(const QString& path) override;
};

}  // namespace varn::ui
