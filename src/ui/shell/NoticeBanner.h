// NoticeBanner: a notice inside the window that stays until the operator closes it.
#pragma once

#include <QFrame>

class QLabel;

// A strip with a word-wrapped text and a close button, for what the operator should know but
// need not answer (a message box would have to be clicked away at every start). Hidden until
// Show; the close button hides it again.
class NoticeBanner final : public QFrame {
public:
    // objectName names the strip; its label and button are objectName + "Text" and + "CloseButton".
    NoticeBanner(const char* objectName, QWidget* parent);
    void Show(const QString& text);
    QString Text() const;

private:
    QLabel* Label;
};
