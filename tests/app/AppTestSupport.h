// Shared pieces of the Netsora tests: the Qt application, modal boxes answered by a timer, and
// the program's switches reset around each test.
#pragma once

#include <QMessageBox>
#include <QSize>
#include <QString>
#include <QStringList>
#include <QTimer>

#include <functional>
#include <vector>

class QWidget;

// What a modal window looked like when it was answered.
struct SeenModal
{
    QString className;
    QString title;
    QString text;
    QStringList buttons;
    QMessageBox::Icon icon = QMessageBox::NoIcon;
    QSize size;
};

// Answers every modal window that opens while it lives: records it, runs `act` on it (when
// given) and then closes it (a message box by its first button, another dialog by reject).
class ModalAnswerer
{
public:
    explicit ModalAnswerer(std::function<void(QWidget*)> act = {});
    ~ModalAnswerer();
    std::vector<SeenModal> seen;

private:
    QTimer timer;
    std::function<void(QWidget*)> act;
};

// Sets the four switches to false for the scope and restores them afterwards.
class SwitchesGuard
{
public:
    SwitchesGuard();
    ~SwitchesGuard();

private:
    bool saved[4];
};
