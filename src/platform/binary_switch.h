// Two-position switch of the panel file: a checkable push button that shows the text of its
// state (on = checked = value 1).
#pragma once

#include <QPushButton>
#include <QString>

class BinarySwitch : public QPushButton {
    Q_OBJECT
    Q_PROPERTY(QString onText READ onText WRITE setOnText)
    Q_PROPERTY(QString offText READ offText WRITE setOffText)

  public:
    explicit BinarySwitch(QWidget* parent = nullptr);

    QString onText() const { return onText_; }
    void setOnText(const QString& text);
    QString offText() const { return offText_; }
    void setOffText(const QString& text);

  protected:
    // Both paths that change the state: setChecked (also with signals blocked) and a click.
    void checkStateSet() override;
    void nextCheckState() override;

  private:
    void showState();

    QString onText_;
    QString offText_;
};
