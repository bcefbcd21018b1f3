/*
 * Turns an image name into an icon by trying three sources in turn: a PNG file found through the
 * program's resources, the flag painted here, and a table that maps names to standard pixmaps of
 * the current style. The first source that answers ends the search, so a shipped file overrides
 * the other two. Nothing is cached in this code: each call looks for the file again and builds its
 * icon anew. The painted flag and the style's pixmaps need a running QApplication.
 */
#include "ui/browser/ToolbarImages.h"

#include "platform/ProgramResources.h"

#include <QApplication>
#include <QColor>
#include <QPainter>
#include <QPainterPath>
#include <QPalette>
#include <QPixmap>
#include <QStyle>

#include <array>
#include <filesystem>
#include <string>
#include <string_view>

namespace varn::ui {

namespace {

// The flag button's picture: a pennant waving from a pole with a round
// knob, in the palette's button text colour (a monochrome template), at
// side pixels.
QPixmap FlagPicture(int side, const QColor& ink)
{
    // A new pixmap has undefined contents, so it is cleared to transparent before painting;
    // otherwise stray pixels could show around the flag.
    QPixmap picture(side, side);
    picture.fill(Qt::transparent);
    QPainter painter(&picture);
    painter.setRenderHint(QPainter::Antialiasing);
    // The coordinates below lie on a 24 by 24 grid. At side 48 the factor is 2, so the pole's
    // right edge at 4.8 + 1.6 = 6.4 lands on pixel 12.8. The cloth starts at the same 6.4, which
    // keeps it joined to the pole.
    painter.scale(side / 24.0, side / 24.0);
    painter.setPen(Qt::NoPen);
    painter.setBrush(ink);
    painter.drawEllipse(QRectF(4, 1.5, 3, 3));
    painter.drawRoundedRect(QRectF(4.8, 3, 1.6, 19.5), 0.8, 0.8);
    QPainterPath cloth;
    cloth.moveTo(6.4, 4.5);
    cloth.cubicTo(10, 2.5, 13, 6.5, 16.5, 5);
    cloth.cubicTo(18.5, 4.2, 19.5, 3.8, 20.5, 4);
    cloth.lineTo(20.5, 13.5);
    cloth.cubicTo(19.5, 13.3, 18.5, 13.7, 16.5, 14.5);
    cloth.cubicTo(13, 16, 10, 12, 6.4, 14);
    cloth.closeSubpath();
    painter.drawPath(cloth);
    painter.end();
    return picture;
}

// The ink is read at the time of the call, so an icon made before a palette change keeps its old
// colour.
QIcon FlagIcon()
{
    const QColor ink = QApplication::palette().color(QPalette::ButtonText);
    QIcon icon;
    for (const int side : {16, 24, 32, 48})
        icon.addPixmap(FlagPicture(side, ink));
    QColor faded = ink;
    // This replaces the ink's alpha instead of multiplying it, so the disabled flag is 40 percent
    // opaque whatever the palette gave.
    faded.setAlphaF(0.4);
    for (const int side : {16, 24, 32, 48})
        icon.addPixmap(FlagPicture(side, faded), QIcon::Disabled);
    return icon;
}

}  // namespace

QIcon ProgramToolbarImage(const char* name)
{
    // The name must not be null, because a std::string is built from it.
    const std::filesystem::path path = platform::ResourcePath(std::string(name) + ".png");
    if (!path.empty() && std::filesystem::exists(path))
        return QIcon(QString::fromStdString(path.string()));
    // Pictures of our own drawing.
    if (std::string_view(name) == "TB_FlagTemplate")
        return FlagIcon();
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
    // Compares characters, not addresses, and needs the whole name: "Refresh" matches, while
    // "refresh" runs through the table and gets the null icon.
    for (const Stand& stand : kStandIns)
        if (std::string_view(stand.name) == name)
            return QApplication::style()->standardIcon(stand.pixmap);
    return {};
}

}  // namespace varn::ui
