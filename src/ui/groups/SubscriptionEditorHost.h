// The browser window's subscription editor: makes the editor for a set and
// hosts it as a sheet or as a popover's content.  An editor never handed
// to a host goes away with this object.
#pragma once

#include "ui/browser/SetDisplay.h"

#include <QPointer>

#include <functional>

namespace varn::ui::groups {

class EditSubscriptionController;

class SubscriptionEditorHost final : public browser::SubscriptionEditor {
public:
    using Maker = std::function<EditSubscriptionController*(browser::DisplaySet set, std::int64_t proposedSortID,
                                                            std::int64_t proposedParentID)>;
    explicit SubscriptionEditorHost(Maker maker) : fMaker(std::move(maker)) {}
    ~SubscriptionEditorHost() override;

    void setSet(browser::DisplaySet set, std::int64_t proposedSortID, std::int64_t proposedParentID) override;
    void setInPanel(bool inPanel) override;
    QWidget* takeContent() override;
    void beginSheet(QWidget* window, std::function<void()> done) override;

    EditSubscriptionController* editor() const;

private:
    void dropUnhosted();

    Maker fMaker;
    QPointer<EditSubscriptionController> fEditor;
    bool fHosted = false;
};

struct EditorNewsgroupParts;

// The program's host: editors over the set list's subscriptions.
std::unique_ptr<browser::SubscriptionEditor> MakeEngineSubscriptionEditorHost(EditorNewsgroupParts parts);
// The same without an add-groups sheet or drags from a newsgroup view.
std::unique_ptr<browser::SubscriptionEditor> MakeEngineSubscriptionEditorHost();

}  // namespace varn::ui::groups
