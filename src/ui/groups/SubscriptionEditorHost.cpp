/*
 * Creates a subscription editor through the maker function and hands it to a sheet or a popover.
 * setSet must come first, since the other calls work on the editor it made. fHosted records
 * whether that editor has been handed over: until then this object deletes it, afterwards it just
 * forgets the pointer.
 */
#include "ui/groups/SubscriptionEditorHost.h"

#include "ui/common/PlatformUserDefaults.h"
#include "ui/groups/EditSubscriptionController.h"
#include "ui/groups/EngineEditedSubscription.h"
#include "ui/kit/Popover.h"

namespace varn::ui::groups {

EditSubscriptionController* SubscriptionEditorHost::editor() const { return fEditor.data(); }

SubscriptionEditorHost::~SubscriptionEditorHost()
{
    dropUnhosted();
}

void SubscriptionEditorHost::dropUnhosted()
{
    // The QPointer turns null if the editor was already deleted elsewhere, so there is no second
    // delete. A hosted editor may still be on screen and is left to its host.
    if (fEditor && !fHosted)
        delete fEditor.data();
    fEditor = nullptr;
    fHosted = false;
}

void SubscriptionEditorHost::setSet(browser::DisplaySet set, std::int64_t proposedSortID,
                                    std::int64_t proposedParentID)
{
    dropUnhosted();
    fEditor = fMaker(set, proposedSortID, proposedParentID);
}

void SubscriptionEditorHost::setInPanel(bool inPanel)
{
    if (fEditor)
        fEditor->setInPanel(inPanel);
}

QWidget* SubscriptionEditorHost::takeContent()
{
    if (!fEditor)
        return nullptr;
    fHosted = true;
    EditSubscriptionController* editor = fEditor;
    editor->setInPanel(true);
    // Save and Cancel close the popover the content is placed in.
    editor->setOnEnd([editor] {
        for (QWidget* up = editor->parentWidget(); up != nullptr; up = up->parentWidget())
            if (auto* popover = dynamic_cast<kit::Popover*>(up)) {
                popover->close();
                return;
            }
    });
    return editor;
}

void SubscriptionEditorHost::beginSheet(QWidget* window, std::function<void()> done)
{
    // Without an editor no sheet will ever end, so done is called at once and the caller is not
    // left waiting.
    if (!fEditor) {
        if (done)
            done();
        return;
    }
    fHosted = true;
    beginEditorSheet(fEditor, window, std::move(done));
}

std::unique_ptr<browser::SubscriptionEditor> MakeEngineSubscriptionEditorHost(EditorNewsgroupParts parts)
{
    return std::make_unique<SubscriptionEditorHost>(
        [parts = std::move(parts)](browser::DisplaySet set, std::int64_t sortID,
                                   std::int64_t parentID) -> EditSubscriptionController* {
            // One defaults object, made on first use, serves the editors of all hosts and lasts
            // until the program ends.
            static PlatformUserDefaults defaults;
            return MakeEngineSubscriptionEditor(defaults, set, sortID, parentID, parts);
        });
}

std::unique_ptr<browser::SubscriptionEditor> MakeEngineSubscriptionEditorHost()
{
    return MakeEngineSubscriptionEditorHost(EditorNewsgroupParts{});
}

}  // namespace varn::ui::groups
