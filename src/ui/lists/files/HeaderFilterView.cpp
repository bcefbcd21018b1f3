/*
 * Draws the strip that tells how many rows the table shows. The label on the right holds the text,
 * set through updateArticleCount, while paintEvent draws the background behind it.
 */
#include "ui/lists/files/HeaderFilterView.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QLinearGradient>
#include <QLocale>
#include <QPainter>

namespace varn::ui {

HeaderFilterView::HeaderFilterView(QWidget* parent) : QWidget(parent)
{
    setObjectName("HeaderFilterView");
    setFixedHeight(kHeight);
    setAttribute(Qt::WA_OpaquePaintEvent);
    auto* layout = new QHBoxLayout(this);
    layout->setContentsMargins(8, 1, 8, 1);
    fCount = new QLabel(this);
    fCount->setObjectName("HeaderFilterCount");
    QPalette palette = fCount->palette();
    palette.setColor(QPalette::WindowText, QColor(60, 60, 60));
    fCount->setPalette(palette);
    layout->addStretch(1);
    layout->addWidget(fCount);
}

void HeaderFilterView::updateArticleCount(int count, bool collections)
{
    // The locale adds its digit grouping, so 1200 may read 1,200 or 1.200.
    const QString number = QLocale().toString(count);
    if (collections)
        fCount->setText(count == 1 ? QStringLiteral("1 collection") : number + QStringLiteral(" collections"));
    else
        fCount->setText(count == 1 ? QStringLiteral("1 file") : number + QStringLiteral(" files"));
    // Lays the label out at once, so its width fits the new text without waiting for the event
    // loop.
    layout()->activate();
}

QString HeaderFilterView::countText() const { return fCount->text(); }

void HeaderFilterView::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing, false);
    const int w = width();
    const int h = height();
    QLinearGradient gradient(0, 1, 0, h - 1);
    gradient.setColorAt(0, QColor(236, 236, 236));
    gradient.setColorAt(1, QColor(202, 202, 202));
    painter.fillRect(QRect(0, 1, w, h - 2), gradient);
    painter.setPen(Qt::white);
    painter.drawLine(0, 0, w - 1, 0);
    painter.setPen(bottomLineColor());
    painter.drawLine(0, h - 1, w - 1, h - 1);
}

}  // namespace varn::ui
