// Modal window in which the Force IP operations report line by line.
#pragma once

#include <QDialog>

namespace Ui
{
class ProgressDialogClass;
}

class ProgressDialog : public QDialog
{
    Q_OBJECT
public:
    // Modal, empty, the OK button hidden (its click hides the dialog).
    explicit ProgressDialog(QWidget* parent = nullptr);
    ~ProgressDialog() override;

    // Esc and closing the window hide it only once the OK button is shown. Never fails.
    void reject() override;

    // Each appends one paragraph preceded by `indent` non-breaking spaces. Never fails.
    void appendNormal(const QString& text, int indent = 0);
    void appendBlue(const QString& text, int indent = 0);
    void appendBold(const QString& text, int indent = 0);
    void appendRed(const QString& text, int indent = 0);

    Ui::ProgressDialogClass* ui;

private:
    void append(const char* lineTemplate, const QString& text, int indent);
};
