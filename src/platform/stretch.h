// Panels that grow and shrink. A panel, child panel or group box whose panel-file entry
// carries the dynamic property stretchX or stretchY (lines across it at its size in the file,
// "POS" or "POS*WEIGHT", comma-separated) hands the room it gains or loses to what those
// lines cross: graphs, strip charts, decorations, the status line and containers with lines
// of their own grow or shrink; every other control keeps its size and moves with the room
// gained left of (above) it. At its size in the file everything stays where the file puts it.
#pragma once

#include <QRect>
#include <QSize>

class QWidget;

namespace platform {

// Puts the lines of `container` to work (nothing when it has none).
void installStretch(QWidget* container);
// A top-level panel with lines: its controls go onto a canvas in a scroll area that fills
// the window, which may then be resized; below the smallest size the lines allow, it scrolls.
// False (nothing done) for a panel without lines.
bool makeResizable(QWidget* panel);
// Where the controls of a panel live: its canvas, or the panel itself.
QWidget* panelContent(QWidget* panel);
// The program moved or resized `w`: its place at the file's size follows.
void noteMovedByProgram(QWidget* w);
// The smallest size of a container's content without scrolling (its size in the file when it
// has no lines).
QSize stretchMinimumSize(QWidget* container);

} // namespace platform
