// Modal dialog with the switches for PnP, logging and unsetting persistent IP after Force IP.
#pragma once

#include <QDialog>

namespace Ui
{
class SettingsDialog;
}

class SettingsDialog : public QDialog
{
    Q_OBJECT
public:
    explicit SettingsDialog(QWidget* parent = nullptr);
    ~SettingsDialog() override;

    Ui::SettingsDialog* ui;

protected:
    // The check boxes show the current switches each time the dialog opens.
    void showEvent(QShowEvent* event) override;

protected slots:
    void slot_enablePnP();
    void slot_disableLogging();
    void slot_UnsetPersistentIP();
};
