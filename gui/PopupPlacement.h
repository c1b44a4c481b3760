#pragma once

class QWidget;

// Where the call window and the calls tab put their popups: at the bottom-left
// corner of the button that opens them; right-aligned with the button when the
// button lies in the right half of its screen, above it in the lower half;
// kept within the button's window across where it fits in its width.
class PopupPlacement
{
public:
    // Moves the popup there, then shows, raises and activates it.
    static void showBeside(QWidget *popup, QWidget *button);
};
