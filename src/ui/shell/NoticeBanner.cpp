// NoticeBanner: the strip's layout and its close button.
#include "ui/shell/NoticeBanner.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QToolButton>

NoticeBanner::NoticeBanner(const char* objectName, QWidget* parent)
    : QFrame(parent), Label(new QLabel(this)) {
    setObjectName(objectName);
    setFrameShape(QFrame::StyledPanel);
    setAutoFillBackground(true);
    QPalette colours = palette();
    colours.setColor(QPalette::Window, QColor(255, 243, 205));
    setPalette(colours);
    Label->setObjectName(QString(objectName) + "Text");
    Label->setWordWrap(true);
    Label->setTextInteractionFlags(Qt::TextSelectableByMouse);
    auto* close = new QToolButton(this);
    close->setObjectName(QString(objectName) + "CloseButton");
    close->setText(QString::fromUtf8("\u2715"));
    close->setToolTip("Close this notice");
    close->setAutoRaise(true);
    connect(close, &QToolButton::clicked, this, &QWidget::hide);
    auto* row = new QHBoxLayout(this);
    row->setContentsMargins(6, 2, 2, 2);
    row->addWidget(Label, 1);
    row->addWidget(close, 0, Qt::AlignTop);
    hide();
}

void NoticeBanner::Show(const QString& text) {
    Label->setText(text);
    show();
}

QString NoticeBanner::Text() const {
    return Label->text();
}
