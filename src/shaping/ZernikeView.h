// ZernikeView: what Zernike control shows and asks on the Sequence page and the main window.
#pragma once

#include <string>

class ZernikeView {
public:
    virtual ~ZernikeView() = default;
    // Control k set by the program: box text ("%d") first, then the bar; runs no change handler.
    virtual void ShowZernikeControl(int k, int value) = 0;
    // The box of control k after a move (the bar is already there).
    virtual void ShowZernikeBox(int k, int value) = 0;
    // The clip lamp: yellow when a voltage was clipped, else green.
    virtual void SetClipLamp(bool clipped) = 0;
    // An information message box.
    virtual void ShowZernikeMessage(const std::string& text) = 0;
    // The one-to-one question in a warning box with OK and Cancel: true for OK.
    virtual bool ConfirmOneToOne(const std::string& text) = 0;
    // A message for the status line.
    virtual void ShowZernikeStatus(const std::string& text) = 0;
};
