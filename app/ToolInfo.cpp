/*
 * Displays three texts that its owner supplies through the setters; the dialog gathers nothing
 * itself.
 */
#include "app/ToolInfo.h"

#include "app/NetsoraGlobals.h"
#include "ui_ToolInfo.h"

ToolInfo::ToolInfo(QWidget* parent) : QDialog(parent), ui(new Ui::ToolInfoDialog)
{
    ui->setupUi(this);
    // Read-only fields, unlike disabled ones, still let the user select and copy the text.
    for (QLineEdit* field : {ui->LE_ToolVersion, ui->LE_SystemPath, ui->LE_SystemRevision})
    {
        field->setReadOnly(true);
    }
    connect(ui->buttonBox, SIGNAL(rejected()), this, SLOT(reject()));
    // Runs at construction, before the setters are called, so later texts do not affect the fixed
    // size.
    fixDialogSize(this);
}

ToolInfo::~ToolInfo()
{
    delete ui;
}

void ToolInfo::setToolVersion(const QString& text)
{
    ui->LE_ToolVersion->setText(text);
}

void ToolInfo::setSystemPath(const QString& text)
{
    ui->LE_SystemPath->setText(text);
}

void ToolInfo::setSystemRevision(const QString& text)
{
    ui->LE_SystemRevision->setText(text);
}
