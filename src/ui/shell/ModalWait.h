// ModalWait: a progress dialog in front of the window while the core waits for the hardware.
#pragma once

#include <QPointer>
#include <QString>
#include <Qt>

class QProgressDialog;
class QWidget;

// How one kind of wait looks and how its Cancel acts.
struct ModalWaitStyle {
    const char* ObjectName;
    QString Caption;
    Qt::WindowModality Modality;
    // A bar that shows how far the work is (SetProgress); otherwise a busy bar.
    bool ShowsProgress;
    // Empty: Cancel ends the current Wait at once. Otherwise Cancel only asks the work to stop:
    // the dialog stays, showing this text with its button disabled, until End, so that nothing
    // else can start while the work under way ends.
    QString CancellingText;
};

// The operator can only wait or cancel, while the window keeps painting and its timers keep
// running through the local event loop of Wait. One wait at a time; Begin during a wait starts
// it afresh.
class ModalWait {
public:
    ModalWait(QWidget* parent, ModalWaitStyle style);
    ~ModalWait();
    ModalWait(const ModalWait&) = delete;
    ModalWait& operator=(const ModalWait&) = delete;

    void Begin(const QString& text);
    // Lets ms pass with the event loop running. False once the operator has cancelled.
    bool Wait(int ms);
    // done of target steps; ignored without a determinate bar or before Begin.
    void SetProgress(int done, int target);
    void End();

private:
    QWidget* Parent;
    const ModalWaitStyle Style;
    QPointer<QProgressDialog> Dialog;
    bool Cancelled = false;
};
