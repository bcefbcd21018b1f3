#include "ui/browser/ToolbarImages.h"

#include "platform/ProgramResources.h"

#include <QApplication>
#include <QStyle>

#include <array>
#include <filesystem>
#include <string>
#include <string_view>

namespace varn::ui {

QIcon ProgramToolbarImage(const char* name)
{
    const std::filesystem::path path = platform::ResourcePath(std::string(name) + ".png");
    if (!path.empty() && std::filesystem::exists(path))
        return QIcon(QString::fromStdString(path.string()));
    struct Stand {
        const char* name;
        QStyle::StandardPixmap pixmap;
    };
    static constexpr std::array kStandIns{
        Stand{"TB_DownloadTemplate", QStyle::SP_ArrowDown},
        Stand{"TB_PauseTemplate", QStyle::SP_MediaPause},
        Stand{"TB_ResumeTemplate", QStyle::SP_MediaPlay},
        Stand{"Refresh", QStyle::SP_BrowserReload},
        Stand{"TB_ExpandAllTemplate", QStyle::SP_ToolBarVerticalExtensionButton},
        Stand{"TB_CollapseAllTemplate", QStyle::SP_ToolBarHorizontalExtensionButton},
        Stand{"TB_ClearTemplate", QStyle::SP_DialogResetButton},
        Stand{"TB_MoreAlt3Template", QStyle::SP_ArrowLeft},
        Stand{"TB_LatestAltTemplate", QStyle::SP_ArrowRight},
        Stand{"TB_QueueTemplate", QStyle::SP_DialogApplyButton},
        Stand{"TB_Unqueue", QStyle::SP_DialogCancelButton},
        Stand{"TB_UnqueueTemplate", QStyle::SP_DialogCancelButton},
        Stand{"TB_StopTemplate", QStyle::SP_BrowserStop},
        Stand{"TB_DeleteTemplate", QStyle::SP_TrashIcon},
        Stand{"TB_PostProcess1Template", QStyle::SP_DialogSaveButton},
        Stand{"TB_FlagTemplate", QStyle::SP_FileDialogInfoView},
        Stand{"Action", QStyle::SP_FileDialogDetailedView},
        Stand{"TB_TextModeTemplate", QStyle::SP_FileDialogContentsView},
        Stand{"TB_FilesModeTemplate", QStyle::SP_DirIcon},
        Stand{"TB_FileViewTemplate", QStyle::SP_FileIcon},
        Stand{"TB_SeriesViewTemplate", QStyle::SP_DirOpenIcon},
        Stand{"TB_ImageModeTemplate", QStyle::SP_DesktopIcon},
        Stand{"TB_ThreadViewTemplate", QStyle::SP_FileDialogListView},
        Stand{"TB_GroupSetsTemplate", QStyle::SP_DirClosedIcon},
        Stand{"ListView", QStyle::SP_FileDialogListView},
        Stand{"TB_PrevTemplate", QStyle::SP_ArrowBack},
        Stand{"TB_NextTemplate", QStyle::SP_ArrowForward},
        Stand{"TB_PrevThreadTemplate", QStyle::SP_MediaSkipBackward},
        Stand{"TB_NextThreadTemplate", QStyle::SP_MediaSkipForward},
        Stand{"TB_FollowupTemplate", QStyle::SP_FileDialogNewFolder},
        Stand{"TB_ArchiveTemplate", QStyle::SP_DriveHDIcon},
        Stand{"TB_CopyTemplate", QStyle::SP_FileLinkIcon},
    };
    for (const Stand& stand : kStandIns)
        if (std::string_view(stand.name) == name)
            return QApplication::style()->standardIcon(stand.pixmap);
    return {};
}

}  // namespace varn::ui
