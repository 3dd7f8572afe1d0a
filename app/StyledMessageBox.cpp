/*
 * Builds the program's message boxes in one place. The three public functions differ only in the
 * icon they pass to show(), which assembles the box on the stack and blocks in exec until the user
 * closes it.
 */
#include "app/StyledMessageBox.h"

#include "app/NetsoraGlobals.h"

#include <QPushButton>

int StyledMessageBox::critical(QWidget* parent, const QString& title, const QString& text,
                               QMessageBox::StandardButtons,
                               QMessageBox::StandardButton defaultButton)
{
    return show(QMessageBox::Critical, parent, title, text, defaultButton);
}

int StyledMessageBox::information(QWidget* parent, const QString& title, const QString& text,
                                  QMessageBox::StandardButtons,
                                  QMessageBox::StandardButton defaultButton)
{
    return show(QMessageBox::Information, parent, title, text, defaultButton);
}

int StyledMessageBox::warning(QWidget* parent, const QString& title, const QString& text,
                              QMessageBox::StandardButtons,
                              QMessageBox::StandardButton defaultButton)
{
    return show(QMessageBox::Warning, parent, title, text, defaultButton);
}

int StyledMessageBox::show(QMessageBox::Icon icon, QWidget* parent, const QString& title,
                           const QString& text, QMessageBox::StandardButton defaultButton)
{
    QMessageBox box(parent);
    box.setWindowTitle(title);
    box.setText(text);
    box.setIcon(icon);
    box.setStandardButtons(QMessageBox::NoButton);
    box.setDefaultButton(defaultButton);
    // Read at each call, so a changed palette takes effect with the next box.
    box.setPalette(dialogPalette);
    // This is a custom button, not QMessageBox::Ok, so callers must not compare the result of exec
    // with that constant. As the only button it also answers Esc.
    box.addButton("OK", QMessageBox::AcceptRole);
    return box.exec();
}
