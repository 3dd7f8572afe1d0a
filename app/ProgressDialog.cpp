/*
 * Shows the progress of an operation as coloured paragraphs in a text field. The visibility of the
 * OK button doubles as the "finished" state: the constructor hides it, reject() tests it, and
 * whoever runs the operation has to show it through the public ui pointer before the user can
 * close the window.
 */
#include "app/ProgressDialog.h"

#include "ui_ProgressDialog.h"

ProgressDialog::ProgressDialog(QWidget* parent) : QDialog(parent), ui(new Ui::ProgressDialogClass)
{
    ui->setupUi(this);
    setModal(true);
    ui->textEdit_progress->clear();
    ui->pushButton_ok->hide();
    connect(ui->pushButton_ok, SIGNAL(clicked()), this, SLOT(hide()));
}

ProgressDialog::~ProgressDialog()
{
    delete ui;
}

void ProgressDialog::reject()
{
    // While the OK button is hidden an operation still reports here (and holds its camera).
    if (!ui->pushButton_ok->isHidden())
    {
        QDialog::reject();
    }
}

void ProgressDialog::appendNormal(const QString& text, int indent)
{
    append("<div>%1</div>", text, indent);
}

void ProgressDialog::appendBlue(const QString& text, int indent)
{
    append("<div style=\"color:blue\">%1</div>", text, indent);
}

void ProgressDialog::appendBold(const QString& text, int indent)
{
    append("<div style=\"font-weight:bold\">%1</div>", text, indent);
}

void ProgressDialog::appendRed(const QString& text, int indent)
{
    append("<div style=\"color:red\">%1</div>", text, indent);
}

void ProgressDialog::append(const char* lineTemplate, const QString& text, int indent)
{
    // HTML collapses ordinary spaces, hence the entities: an indent of 2 puts "&nbsp;&nbsp;"
    // before the text. A negative indent counts as 0.
    const QString line = QString("&nbsp;").repeated(qMax(indent, 0)) + text;
    ui->textEdit_progress->append(QString(lineTemplate).arg(line));
}
