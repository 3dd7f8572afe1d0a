// Dialog with the program version and the path and version of the producer the scan used; its
// "Close" button hides it.
#pragma once

#include <QDialog>

namespace Ui
{
class ToolInfoDialog;
}

class ToolInfo : public QDialog
{
    Q_OBJECT
public:
    explicit ToolInfo(QWidget* parent = nullptr);
    ~ToolInfo() override;

    // Each puts the text into its read-only field. Never fails.
    void setToolVersion(const QString& text);
    void setSystemPath(const QString& text);
    void setSystemRevision(const QString& text);

    Ui::ToolInfoDialog* ui;
};
