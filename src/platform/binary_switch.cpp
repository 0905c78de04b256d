/*
 * Keeps a checkable button's caption in step with its state by calling showState after a change of
 * text or check state.
 */
#include "platform/binary_switch.h"

BinarySwitch::BinarySwitch(QWidget* parent) : QPushButton(parent) {
    setCheckable(true);
}

void BinarySwitch::setOnText(const QString& text) {
    onText_ = text;
    showState();
}

void BinarySwitch::setOffText(const QString& text) {
    offText_ = text;
    showState();
}

void BinarySwitch::checkStateSet() {
    QPushButton::checkStateSet();
    showState();
}

void BinarySwitch::nextCheckState() {
    // The base call changes the state first, so that showState reads the new one.
    QPushButton::nextCheckState();
    showState();
}

void BinarySwitch::showState() {
    // Without any state texts the designer's caption stays.
    if (onText_.isEmpty() && offText_.isEmpty()) return;
    setText(isChecked() ? onText_ : offText_);
}
