#pragma once

class QAbstractButton;

// Marks a checkable button as one choice of a few that exclude each other (an appearance, a
// site), so that a screen reader meets a radio button and hears which one is chosen: Qt reads
// a checkable tool button as a check box.
void exposeAsRadioButton(QAbstractButton* button);
