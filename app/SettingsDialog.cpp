/*
 * Connects three check boxes directly to the global switches. Opening the dialog copies the
 * switches into the boxes, and each click writes the new state back at once. Accepting or
 * rejecting therefore only closes the dialog; rejecting does not restore earlier values.
 */
#include "app/SettingsDialog.h"

#include "app/NetsoraGlobals.h"
#include "ui_SettingsDialog.h"

SettingsDialog::SettingsDialog(QWidget* parent) : QDialog(parent), ui(new Ui::SettingsDialog)
{
    ui->setupUi(this);
    setModal(true);
    // clicked is emitted for user actions but not for setChecked, so filling the boxes in
    // showEvent does not call these slots.
    connect(ui->cb_enable_log, SIGNAL(clicked()), this, SLOT(slot_disableLogging()));
    connect(ui->cb_enable_PNP, SIGNAL(clicked()), this, SLOT(slot_enablePnP()));
    connect(ui->cb_unsetPersistent, SIGNAL(clicked()), this, SLOT(slot_UnsetPersistentIP()));
    connect(ui->buttonBox, SIGNAL(accepted()), this, SLOT(accept()));
    connect(ui->buttonBox, SIGNAL(rejected()), this, SLOT(reject()));
    fixDialogSize(this);
}

SettingsDialog::~SettingsDialog()
{
    delete ui;
}

void SettingsDialog::showEvent(QShowEvent* event)
{
    ui->cb_enable_PNP->setChecked(pnpEnabled);
    ui->cb_enable_log->setChecked(loggingEnabled);
    ui->cb_unsetPersistent->setChecked(unsetPersistentAfterForceIp);
    QDialog::showEvent(event);
}

void SettingsDialog::slot_enablePnP()
{
    pnpEnabled = ui->cb_enable_PNP->isChecked();
}

// Despite its name, this stores either state of the box.
void SettingsDialog::slot_disableLogging()
{
    loggingEnabled = ui->cb_enable_log->isChecked();
}

void SettingsDialog::slot_UnsetPersistentIP()
{
    unsetPersistentAfterForceIp = ui->cb_unsetPersistent->isChecked();
}
