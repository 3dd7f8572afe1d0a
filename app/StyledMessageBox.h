// The program's message boxes: grey look and exactly one "OK" button.
#pragma once

#include <QMessageBox>

class StyledMessageBox : public QMessageBox
{
    Q_OBJECT
public:
    // Each shows a modal box with the title, the text and one "OK" button (the buttons argument
    // is not used) and returns the result of its exec. Never fails.
    static int critical(QWidget* parent, const QString& title, const QString& text,
                        QMessageBox::StandardButtons buttons = QMessageBox::Ok,
                        QMessageBox::StandardButton defaultButton = QMessageBox::NoButton);
    static int information(QWidget* parent, const QString& title, const QString& text,
                           QMessageBox::StandardButtons buttons = QMessageBox::Ok,
                           QMessageBox::StandardButton defaultButton = QMessageBox::NoButton);
    static int warning(QWidget* parent, const QString& title, const QString& text,
                       QMessageBox::StandardButtons buttons = QMessageBox::Ok,
                       QMessageBox::StandardButton defaultButton = QMessageBox::NoButton);

private:
    static int show(QMessageBox::Icon icon, QWidget* parent, const QString& title,
                    const QString& text, QMessageBox::StandardButton defaultButton);
};
