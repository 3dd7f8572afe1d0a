// Members of the main window that talk to the library: the scan, PnP, Force IP, the IP
// configuration and the camera information. Until the library's object API is in the build they
// act on an empty camera world: no system is found, so no camera or interface is ever listed.
#include "app/Netsora.h"

#include "app/NetsoraGlobals.h"
#include "app/ProgressDialog.h"
#include "app/StyledMessageBox.h"
#include "app/TableItemModel.h"
#include "ui_ProgressDialog.h"
#include "ui_Netsora.h"

#include <QApplication>

int Netsora::refreshDevices()
{
    writeLog("refreshDevice\n");
    ui->pushButton_rescan->setEnabled(false);
    resetWindowState();
    QApplication::setOverrideCursor(Qt::BusyCursor);
    QCoreApplication::processEvents();
    clearScanState();
    interfaces.clear();
    handleError("refresh Devices; No system found;");
    return -1014;
}

int Netsora::releaseResources()
{
    devices.clear();
    interfaces.clear();
    clearScanState();
    return 0;
}

int Netsora::initPnP()
{
    return 0;
}

int Netsora::deInitPnP()
{
    for (auto& entry : interfaces)
    {
        pnpRegistered[entry.first] = false;
    }
    return 0;
}

void Netsora::updateCameraInformation(unsigned index)
{
    Q_UNUSED(index);
}

void Netsora::updateConfigOptions(int index)
{
    Q_UNUSED(index);
}

void Netsora::updateUserDefinedName(int index)
{
    Q_UNUSED(index);
}

uint32_t Netsora::firstCandidateIp(KXAPI2::Interface* itf)
{
    Q_UNUSED(itf);
    return 0;
}

void Netsora::slot_ForceIp()
{
    QApplication::setOverrideCursor(Qt::BusyCursor);
    writeLog("*** Performing ForceIP ... ***\r\n");
    if (selectedCameraIndex == -1)
    {
        writeLog("No camera selected.\r\n");
        writeLog("*** ForceIP completed ***\r\n\r\n");
        StyledMessageBox::information(this, "Hint", "Please select a camera first.",
                                      QMessageBox::Ok);
    }
    QApplication::restoreOverrideCursor();
}

void Netsora::slot_ForceIpAll()
{
    QApplication::setOverrideCursor(Qt::BusyCursor);
    writeLog("*** Performing ForceIP for all cameras ... ***\r\n");
    const QString summary = "*** ForceIP_All: 0 successfull, 0 failed";
    progressDialog->appendNormal("");
    progressDialog->appendNormal(summary);
    writeLog(summary);
    QApplication::restoreOverrideCursor();
    QCoreApplication::processEvents();
    progressDialog->appendNormal("");
    progressDialog->appendNormal("Rescanning hardware ...");
    refreshDevices();
    progressDialog->appendNormal("... completed", 3);
    progressDialog->appendNormal("");
    progressDialog->appendBold("*** ForceIP completed ***");
    progressDialog->ui->pushButton_ok->show();
}

void Netsora::slot_ForceIpMac()
{
    const char* const prefix[] = {"02", "4b", "58"};
    for (int i = 0; i < 3; ++i)
    {
        macOctetEdits[i]->setText(prefix[i]);
    }
    macOctetEdits[3]->setFocus();
    if (macDialog->exec() != QDialog::Accepted)
    {
        return;
    }
    uint8_t mac[6];
    while (!readMacOctets(mac))
    {
        StyledMessageBox::warning(this, "Error", "Please fill in correct MAC", QMessageBox::Ok);
        QCoreApplication::processEvents();
        if (macDialog->exec() != QDialog::Accepted)
        {
            return;
        }
    }
    QApplication::setOverrideCursor(Qt::BusyCursor);
    writeLog("*** Performing ForceIP to MAC address... ***\r\n");
    handleError("forceIP; no device with specified MAC-address was found \n");
    writeLog("*** ForceIP failed! ***\r\n\r\n");
    QApplication::restoreOverrideCursor();
    QCoreApplication::processEvents();
    progressDialog->appendNormal("");
    progressDialog->appendNormal("Failed to Force IP ...");
    progressDialog->ui->pushButton_ok->show();
}

void Netsora::slot_OnSetIpConfig()
{
    QApplication::setOverrideCursor(Qt::BusyCursor);
    QCoreApplication::processEvents();
    checkSelection(true);
    QApplication::restoreOverrideCursor();
    QCoreApplication::processEvents();
}

void Netsora::slot_OnSetUserDefinedName()
{
    QApplication::setOverrideCursor(Qt::BusyCursor);
    QCoreApplication::processEvents();
    checkSelection(true);
    QApplication::restoreOverrideCursor();
    QCoreApplication::processEvents();
}

void Netsora::slot_PnPSettingsChanged()
{
    if (pnpEnabled)
    {
        initPnP();
    }
    else
    {
        deInitPnP();
    }
}

void Netsora::slot_PNPeventReceived(PnPNotice notice)
{
    const QString typeText = notice.pnpType == 1 ? " Added" : " Removed";
    StyledMessageBox::information(this, "PnP Event received", typeText + " " + notice.serialNumber,
                                  QMessageBox::Ok);
    writeLog(QString("PnPEvent received: %1 device with serial number %2\r\n")
                 .arg(typeText, notice.serialNumber));
    refreshDevices();
}
