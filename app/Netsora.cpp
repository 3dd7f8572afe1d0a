/*
 * Runs the main window: it builds the widgets, palettes and dialogs, starts the first device scan
 * and turns clicks into table, field and status changes. The constructor lays out the window and
 * creates the log, initialScan creates the table models and scans, and runUntilClosed enters the
 * event loop. Camera and interface values are looked up by the ids in deviceIds and interfaceIds,
 * and selectedCameraIndex is a position in deviceIds. Handlers that must not overlap a scan check
 * operationDepth or hold an OperationScope.
 */
#include "app/Netsora.h"

#include "app/LogFile.h"
#include "app/NetsoraLibrary.h"
#include "app/NetsoraGlobals.h"
#include "app/ProgressDialog.h"
#include "app/SettingsDialog.h"
#include "app/StyledMessageBox.h"
#include "app/TableItemModel.h"
#include "app/ToolInfo.h"
#include "ui_Netsora.h"

#include "tlconsumer/include/KXAPI2Exceptions.h"

#include <QApplication>
#include <QDateTime>
#include <QHeaderView>
#include <QMenuBar>
#include <QRegExpValidator>
#include <QScreen>
#include <QScrollBar>

#include <iostream>

// Q_INIT_RESOURCE declares an external function and so has to stand outside a namespace. The
// explicit call keeps the resources registered when they are linked from a static library, where
// the linker may drop their own initialiser.
static void initNetsoraResources()
{
    Q_INIT_RESOURCE(Netsora);
}

namespace
{

// Sets `roles` of every colour group to `colour`.
void paint(QPalette& palette, std::initializer_list<QPalette::ColorRole> roles,
           const QColor& colour)
{
    for (QPalette::ColorRole role : roles)
    {
        palette.setColor(QPalette::All, role, colour);
    }
}

const std::initializer_list<QPalette::ColorRole> backgroundRoles = {
    QPalette::Window, QPalette::Base, QPalette::AlternateBase, QPalette::Button,
    QPalette::ToolTipBase};

// Gives every section the size the model asks for; false when some section has none (below 1).
template <class Wanted, class Apply> bool applySizes(int count, Wanted wanted, Apply apply)
{
    bool all = true;
    for (int i = 0; i < count; ++i)
    {
        const int size = wanted(i);
        if (size >= 1)
        {
            apply(i, size);
        }
        else
        {
            all = false;
        }
    }
    return all;
}

} // namespace

Netsora::Netsora(QWidget* parent, Qt::WindowFlags flags) : QMainWindow(parent, flags)
{
    // Comes before initLayout so that resource paths used by the form and the pixmaps resolve.
    initNetsoraResources();
    try
    {
        initLayout();
        const QDateTime now = QDateTime::currentDateTime();
        logFile = new LogFile(QString("Kalvor_Netsora_%1_%2.log")
                                  .arg(formatTime(now, "yyyyMMdd"), formatTime(now, "hhmmss")));
        // The signal is emitted from inside LogFile::write, and handleError writes to the log
        // again. The queued connection delays the handler until the event loop runs, so the second
        // write does not start within the first.
        connect(
            logFile, &LogFile::writeFailed, this,
            [this](const QString& message) { handleError(message.toUtf8().constData()); },
            Qt::QueuedConnection);
    }
    catch (...)
    {
        std::cout << "Exception raised during ctor Netsora " << std::endl;
    }
}

Netsora::~Netsora()
{
    // Runs first, while the log, the models and the widgets still exist. Setting logFile to null
    // afterwards turns later writeLog calls into no-ops.
    releaseResources();
    delete logFile;
    logFile = nullptr;
    for (TableItemModel** model : {&cameraInfoModel, &cameraListModel, &interfaceListModel})
    {
        delete *model;
        *model = nullptr;
    }
    // Status row widgets that were never laid out have no parent to delete them.
    for (QWidget* w : std::initializer_list<QWidget*>{labelScanningCameras, labelScanningSystems,
                                                      labelStatusBanner})
    {
        if (w && !w->parent())
        {
            delete w;
        }
    }
    // Frees just the structure of pointers; the widgets themselves are children of the window and
    // go with its base class.
    delete ui;
}

void Netsora::initLayout()
{
    try
    {
        ui = new Ui::NetsoraClass;
        ui->setupUi(this);
        // Fills the palette members before the first setPalette below, which would otherwise hand
        // out default palettes.
        initPalettes();

        setPalette(paletteWindow);
        for (QWidget* w : {ui->widget_topLeft, ui->widget_topMain, ui->widget_mainArea})
        {
            w->setPalette(paletteCaption);
        }
        ui->pushButton_close->setPalette(paletteButton);
        for (QWidget* w : {ui->checkBox_lla, ui->checkBox_dhcp, ui->checkBox_persistentIP})
        {
            w->setPalette(dialogPalette);
        }
        for (QTableView* view :
             {ui->tableView_cameraInformation, ui->tableView_cameras, ui->tableView_interfaces})
        {
            view->setFocusPolicy(Qt::NoFocus);
            view->setPalette(dialogPalette);
            view->verticalHeader()->hide();
            view->horizontalHeader()->setStretchLastSection(true);
            view->horizontalHeader()->hide();
            // Rows and columns take exactly the sizes the model computes.
            view->verticalHeader()->setMinimumSectionSize(1);
            view->horizontalHeader()->setMinimumSectionSize(1);
        }

        QLineEdit* ipFields[] = {ui->lineEdit_persistentIP1, ui->lineEdit_persistentIP2,
                                 ui->lineEdit_persistentIP3, ui->lineEdit_persistentIP4};
        QLineEdit* subnetFields[] = {ui->lineEdit_persistentSubnet1, ui->lineEdit_persistentSubnet2,
                                     ui->lineEdit_persistentSubnet3,
                                     ui->lineEdit_persistentSubnet4};
        replaceOctetEdits(ui->horizontalLayout_persistentIP, ipFields, octetEdits);
        replaceOctetEdits(ui->horizontalLayout_persistentSubnet, subnetFields, octetEdits + 4);
        // The widgets these members pointed to were deleted by replaceOctetEdits. Redirecting them
        // keeps later access through ui valid.
        ui->lineEdit_persistentIP1 = octetEdits[0];
        ui->lineEdit_persistentIP2 = octetEdits[1];
        ui->lineEdit_persistentIP3 = octetEdits[2];
        ui->lineEdit_persistentIP4 = octetEdits[3];
        ui->lineEdit_persistentSubnet1 = octetEdits[4];
        ui->lineEdit_persistentSubnet2 = octetEdits[5];
        ui->lineEdit_persistentSubnet3 = octetEdits[6];
        ui->lineEdit_persistentSubnet4 = octetEdits[7];
        // New widgets join the end of the tab order, so the eight octets are chained by hand
        // between the check box and the button that applies the configuration.
        QWidget* previous = ui->checkBox_persistentIP;
        for (MyLineEdit* edit : octetEdits)
        {
            setTabOrder(previous, edit);
            previous = edit;
        }
        setTabOrder(previous, ui->pushButton_setIpConfig);

        actionClose = new QAction("Close   ", this);
        actionForceIpToMac = new QAction("Force-IP to MAC   ", this);
        actionForceIpCamera = new QAction("Force-IP camera  ", this);
        actionForceIpAllCameras = new QAction("Force-IP all cameras ", this);
        actionInfo = new QAction("Info   ", this);
        actionSettings = new QAction("Settings ", this);

        menuApplication = menuBar()->addMenu("Application");
        menuForceIp = menuBar()->addMenu("Force-IP");
        menuBar()->setStyleSheet("QMenuBar{ background-color: white;}");
        menuApplication->addAction(actionInfo);
        menuApplication->addAction(actionSettings);
        menuApplication->addAction(actionClose);
        menuForceIp->addAction(actionForceIpCamera);
        menuForceIp->addAction(actionForceIpAllCameras);
        menuForceIp->addSeparator();
        menuForceIp->addAction(actionForceIpToMac);
        menuApplication->setPalette(paletteWindow);
        menuForceIp->setPalette(paletteWindow);

        buildMacDialog();

        pushButtonForceIp = new QPushButton("Force-IP", this);
        pushButtonForceIpAll = new QPushButton("Force-IP all", this);
        for (QPushButton* button : {pushButtonForceIp, pushButtonForceIpAll})
        {
            button->setPalette(paletteButton);
            button->hide();
        }

        labelStatusBanner = new QLabel;
        labelStatusBanner->setPalette(paletteBanner);
        labelStatusBanner->setAutoFillBackground(true);
        labelStatusBanner->setContentsMargins(10, 5, 10, 5);
        labelStatusBanner->hide();

        // Mode 0 lays out the banner and both Force-IP buttons, which therefore have to exist by
        // now. The scanning labels made below get a parent when mode 1 or 2 first lays them out.
        setStatusArea(0);

        labelScanningSystems = new QLabel("Scanning for systems ...");
        labelScanningCameras = new QLabel("Scanning for cameras ...");
        QFont scanningFont = labelScanningSystems->font();
        scanningFont.setWeight(QFont::Bold);
        scanningFont.setItalic(true);
        for (QLabel* label : {labelScanningSystems, labelScanningCameras})
        {
            label->hide();
            label->setAlignment(Qt::AlignCenter);
            label->setPalette(dialogPalette);
            label->setFont(scanningFont);
        }

        ui->label_5->setPixmap(QPixmap(logoResourcePath));
        ui->label_image->setPixmap(QPixmap(cameraResourcePath));
        ui->label_image->setPalette(paletteImage);
        ui->label_image->setAutoFillBackground(true);
        ui->label_image->setBackgroundRole(QPalette::Window);

        progressDialog = new ProgressDialog(this);
        settingsDialog = new SettingsDialog(this);
        toolInfoDialog = new ToolInfo(this);
        for (QDialog* dialog :
             std::initializer_list<QDialog*>{progressDialog, settingsDialog, toolInfoDialog})
        {
            dialog->setPalette(dialogPalette);
            dialog->setAutoFillBackground(true);
        }

        // Needs the actions, buttons, octet fields and dialogs created above, since a connection
        // to a null object is refused.
        initConnections();

        if (layout())
        {
            layout()->setContentsMargins(0, 0, 0, 0);
        }
        if (centralWidget() && centralWidget()->layout())
        {
            centralWidget()->layout()->setContentsMargins(0, 0, 0, 0);
        }
        reserveTableRoom();
        // Where this platform's fonts need more room than the form's 850 x 500, the minimum
        // grows instead of letting the groups overlap. The window opens at the size its content
        // asks for, as far as the screen allows.
        setMinimumSize(minimumSize().expandedTo(minimumSizeHint()));
        QSize opening = sizeHint();
        if (const QScreen* where = screen())
        {
            opening = opening.boundedTo(where->availableGeometry().size());
        }
        // The minimum has the last word: a hint of 1400 x 700 on a 1280 x 720 work area gives 1280
        // x 700, and a larger minimum width would still widen it beyond the screen.
        resize(opening.expandedTo(minimumSize()));
        QCoreApplication::processEvents();
    }
    catch (...)
    {
        std::cout << "Exception raised during initLayout" << std::endl;
    }
}

void Netsora::initPalettes()
{
    colorWhite = QColor(255, 255, 255);
    colorBlue = QColor(27, 94, 238);
    colorLightGrey = QColor(240, 240, 240);
    colorGrey = QColor(202, 202, 202);
    colorDarkGrey = QColor(100, 100, 100);
    colorBlack = QColor(0, 0, 0);
    colorRed = QColor(240, 0, 0);

    const QPalette application = QApplication::palette();
    dialogPalette = application;
    paint(dialogPalette, backgroundRoles, colorGrey);
    paint(dialogPalette, {QPalette::Highlight, QPalette::Light}, colorLightGrey);
    paint(dialogPalette, {QPalette::Dark, QPalette::Text, QPalette::HighlightedText}, colorBlack);

    // QPalette copies by value, so this palette and paletteCaption take over the dialog colours as
    // painted up to here. Changing dialogPalette later would not reach them.
    paletteDisabledEdit = dialogPalette;
    paint(paletteDisabledEdit, {QPalette::Text}, colorDarkGrey);
    paletteCaption = dialogPalette;
    paint(paletteCaption, {QPalette::Text}, QColor(8, 141, 167));
    paletteWindow = application;
    paint(paletteWindow, backgroundRoles, colorWhite);
    paletteBanner = application;
    paint(paletteBanner, backgroundRoles, colorBlue);
    paint(paletteBanner,
          {QPalette::WindowText, QPalette::Text, QPalette::ToolTipText, QPalette::ButtonText},
          colorLightGrey);
    paletteButton = application;
    paint(paletteButton, backgroundRoles, colorLightGrey);
    paletteImage = application;
    paint(paletteImage, {QPalette::Window}, colorBlack);
}

void Netsora::replaceOctetEdits(QHBoxLayout* row, QLineEdit** fields, MyLineEdit** octets)
{
    for (int i = 0; i < 4; ++i)
    {
        // The name is read before the widget is deleted and passed on, so lookups and style rules
        // by object name still match.
        const QString name = fields[i]->objectName();
        row->removeWidget(fields[i]);
        delete fields[i];
        octets[i] = new MyLineEdit;
        octets[i]->setObjectName(name);
        octets[i]->setValidator(new OctetValidator(octets[i]));
        // The row alternates octets and separators, so the four octets belong at positions 0, 2, 4
        // and 6. Inserting also hands the edit to the widget that owns the layout.
        row->insertWidget(2 * i, octets[i]);
    }
}

void Netsora::buildMacDialog()
{
    macDialog = new QDialog(this);
    pushButtonExecute = new QPushButton("Execute", macDialog);
    labelTargetMac = new QLabel("<b>Target MAC address</b>", macDialog);
    macDialog->setFixedSize(200, 100);
    macDialog->setPalette(dialogPalette);
    labelTargetMac->setFixedSize(150, 15);
    macOctetLayout = new QHBoxLayout;
    macOctetLayout->setContentsMargins(1, 1, 1, 1);
    for (int i = 0; i < 6; ++i)
    {
        QLineEdit* edit = new QLineEdit(macDialog);
        edit->setMinimumWidth(23);
        edit->setPalette(paletteWindow);
        edit->setStyleSheet("QLineEdit {border-width: 0px;}");
        edit->setFrame(false);
        // The expression has to match the whole text, which limits the field to two hex digits. A
        // single digit is an intermediate state that the field can still hold; readMacOctets reads
        // "a" as 10.
        edit->setValidator(new QRegExpValidator(
            QRegExp("[0-9A-Fa-f]{2}", Qt::CaseSensitive, QRegExp::RegExp), edit));
        macOctetEdits[i] = edit;
        if (i > 0)
        {
            macSeparators[i - 1] = new QLabel(":", macDialog);
            macSeparators[i - 1]->setFixedWidth(2);
            macOctetLayout->addWidget(macSeparators[i - 1]);
        }
        macOctetLayout->addWidget(edit);
    }
    macDialogLayout = new QVBoxLayout;
    macDialogLayout->addWidget(labelTargetMac);
    macDialogLayout->addLayout(macOctetLayout);
    macDialogLayout->addWidget(pushButtonExecute);
    macDialog->setLayout(macDialogLayout);
}

void Netsora::initConnections()
{
    // Precedes the connections because a queued signal can carry just those argument types that
    // the meta-type system knows.
    registerNetsoraMetaTypes();
    connect(ui->pushButton_rescan, SIGNAL(clicked()), this, SLOT(slot_RefreshDevices()));
    // A quit asked before the event loop runs is lost; runUntilClosed reads what was asked.
    const auto quit = [this]
    {
        quitRequested = true;
        QCoreApplication::quit();
    };
    connect(ui->pushButton_close, &QPushButton::clicked, this, quit);
    connect(ui->checkBox_persistentIP, SIGNAL(stateChanged(int)), this,
            SLOT(slot_UpdatePersistentIP(int)));
    connect(ui->tableView_cameras, SIGNAL(clicked(const QModelIndex&)), this,
            SLOT(slot_OnCameraListEntryClicked(const QModelIndex&)));
    connect(ui->tableView_interfaces, SIGNAL(clicked(const QModelIndex&)), this,
            SLOT(slot_OnInterfaceListEntryClicked(const QModelIndex&)));
    connect(ui->pushButton_setIpConfig, SIGNAL(clicked()), this, SLOT(slot_OnSetIpConfig()));
    connect(ui->pushButton_setUserDefinedName, SIGNAL(clicked()), this,
            SLOT(slot_OnSetUserDefinedName()));
    for (MyLineEdit* edit : octetEdits)
    {
        // The string form compares signatures as text, so the signal and the slot must both spell
        // the type as MovementDirection.
        connect(edit, SIGNAL(leaveLineEdit(MyLineEdit*, MovementDirection, bool)), this,
                SLOT(slot_OnMyLineEditLeave(MyLineEdit*, MovementDirection, bool)));
    }
    connect(pushButtonForceIp, SIGNAL(clicked()), this, SLOT(slot_ForceIp()));
    connect(pushButtonForceIpAll, SIGNAL(clicked()), this, SLOT(slot_ForceIpAll()));
    // Accepting the dialog ends its exec with QDialog::Accepted.
    connect(pushButtonExecute, SIGNAL(clicked()), macDialog, SLOT(accept()));
    connect(actionForceIpCamera, SIGNAL(triggered()), this, SLOT(slot_ForceIp()));
    connect(actionForceIpAllCameras, SIGNAL(triggered()), this, SLOT(slot_ForceIpAll()));
    connect(actionForceIpToMac, SIGNAL(triggered()), this, SLOT(slot_ForceIpMac()));
    connect(actionClose, &QAction::triggered, this, quit);
    connect(actionInfo, SIGNAL(triggered()), toolInfoDialog, SLOT(show()));
    connect(actionSettings, SIGNAL(triggered()), this, SLOT(slot_ShowSettings()));
    // As an automatic connection, this queues the notice when it is emitted from another thread,
    // and the slot then runs in the window's thread, where widgets may be touched.
    connect(this, SIGNAL(triggerPnPreceived(PnPNotice)), this,
            SLOT(slot_PNPeventReceived(PnPNotice)));
}

void Netsora::initialScan()
{
    show();
    QCoreApplication::processEvents();
    // Later calls just show the window again; the models and the first scan are made once.
    if (!firstShow)
    {
        return;
    }
    firstShow = false;
    const std::pair<TableItemModel**, QTableView*> tables[] = {
        {&cameraInfoModel, ui->tableView_cameraInformation},
        {&cameraListModel, ui->tableView_cameras},
        {&interfaceListModel, ui->tableView_interfaces}};
    for (const auto& [model, view] : tables)
    {
        *model = new TableItemModel(view);
        (*model)->clear();
        view->setModel(*model);
    }
    // The views hide their own headers, so row 0 of these two models serves as one. clickedRow
    // relies on that.
    cameraListModel->firstRowIsHeader = true;
    interfaceListModel->firstRowIsHeader = true;

    // The scan registered PnP on its interfaces, when PnP is on.
    if (refreshDevices() == 0 && !deviceIds.empty())
    {
        return;
    }
    // Reached both when the scan returns a nonzero code and when it ends with an empty deviceIds.
    writeLog("*** Hardware scan completed. Found no device! ***\r\n\r\n");
    returnToIdle();
}

int Netsora::runUntilClosed()
{
    // A close or quit during the first scan came before the loop that would have acted on it.
    if (quitRequested || !isVisible())
    {
        return 0;
    }
    QApplication* application = qApp;
    // UniqueConnection keeps a second call from connecting the same signal and slot twice.
    connect(application, SIGNAL(lastWindowClosed()), application, SLOT(quit()),
            Qt::UniqueConnection);
    return QApplication::exec();
}

void Netsora::writeLog(const QString& line)
{
    if (logFile)
    {
        logFile->write(line.toUtf8().constData());
    }
}

void Netsora::returnToIdle()
{
    ui->pushButton_rescan->setEnabled(true);
    labelScanningSystems->hide();
    labelScanningCameras->hide();
    setStatusArea(0);
    ui->widget_topMain->show();
    // Undoes one setOverrideCursor and has no effect when none is active, so this method may also
    // be called while the window is idle.
    QApplication::restoreOverrideCursor();
}

void Netsora::handleError(KXAPI2::String message)
{
    writeLog(QString("Error: %1.\r\n").arg(qText(message)));
    // The message goes to writeLog in either mode; the box appears just when develMode is set.
    if (develMode)
    {
        StyledMessageBox::critical(this, "Critical error", qText(message), QMessageBox::Ok);
    }
    returnToIdle();
}

void Netsora::handleException(KXAPI2::String operation, KXAPI2::Exceptions::IException& e)
{
    const QString description = qText(e.GetErrorDescription());
    writeLog(QString("%1 failed with error code %2.\r\n").arg(qText(operation), description));
    if (develMode)
    {
        StyledMessageBox::critical(this, "Critical error",
                                   qText(operation) + " failed with error code: " + description,
                                   QMessageBox::Ok);
    }
    returnToIdle();
}

// Differs from handleError in that it opens no box and leaves the rescan button, the scanning
// labels and the status layout as they are.
void Netsora::handleErrorQuiet(KXAPI2::String message)
{
    writeLog(QString("Error: %1.\r\n").arg(qText(message)));
    ui->widget_topMain->show();
    QApplication::restoreOverrideCursor();
}

QString Netsora::privilegeName(int privilege)
{
    static const char* const names[] = {"None", "ReadOnly", "Control", "Exclusive"};
    // Values outside the table, such as -1 or 4, become "Unknown" instead of indexing past it.
    return privilege >= 0 && privilege <= 3 ? names[privilege] : "Unknown";
}

int Netsora::checkSelection(bool showHints)
{
    if (selectedCameraIndex == -1)
    {
        if (showHints)
        {
            StyledMessageBox::information(this, "Hint", "Please select a camera first",
                                          QMessageBox::Ok);
            QCoreApplication::processEvents();
        }
        return -1;
    }
    // The list can be shorter than when the camera was chosen: index 3 with two cameras left
    // returns -1, without a hint.
    if (selectedCameraIndex < 0 || selectedCameraIndex >= static_cast<int>(deviceIds.size()))
    {
        return -1;
    }
    // A camera listed in wrongSubnet gets a hint, but its index is still returned.
    if (wrongSubnet.find(deviceIds[selectedCameraIndex]) != wrongSubnet.end() && showHints)
    {
        StyledMessageBox::information(
            this, "Error", "Selected camera in unusable state.\r\n\r\nRescan recommended!",
            QMessageBox::Ok);
        QCoreApplication::processEvents();
    }
    return selectedCameraIndex;
}

bool Netsora::readMacOctets(uint8_t out[6])
{
    for (int i = 0; i < 6; ++i)
    {
        bool ok = false;
        const int value = macOctetEdits[i]->text().toInt(&ok, 16);
        // An empty field fails the conversion. On false, the octets before the bad one are already
        // in out, so the caller must discard the array.
        if (!ok || value < 0 || value > 255)
        {
            return false;
        }
        out[i] = static_cast<uint8_t>(value);
    }
    return true;
}

uint32_t Netsora::readOctets(MyLineEdit* const* fields)
{
    uint32_t address = 0;
    for (int i = 0; i < 4; ++i)
    {
        bool ok = false;
        const int value = fields[i]->text().toInt(&ok, 10);
        if (!ok || value < 0 || value > 255)
        {
            return 0;
        }
        address = (address << 8) | static_cast<uint32_t>(value);
    }
    return address;
}

uint32_t Netsora::readPersistentIp()
{
    return readOctets(octetEdits);
}

uint32_t Netsora::readPersistentSubnet()
{
    return readOctets(octetEdits + 4);
}

void Netsora::setOctets(MyLineEdit* const* fields, uint32_t address)
{
    for (int i = 0; i < 4; ++i)
    {
        // setText does not pass through keyPressEvent, so filling in a three-digit octet emits no
        // leaveLineEdit and the focus stays where it is.
        fields[i]->setText(QString::number((address >> (24 - 8 * i)) & 0xFF));
    }
}

void Netsora::setPersistentIpFields(uint32_t address, bool selectLast)
{
    setOctets(octetEdits, address);
    // Selecting the last octet lets the next typed digit replace it while the network part stays.
    if (selectLast)
    {
        octetEdits[3]->selectAll();
        octetEdits[3]->setFocus();
    }
}

void Netsora::setPersistentSubnetFields(uint32_t mask)
{
    setOctets(octetEdits + 4, mask);
}

// Changes colours and nothing else; whether the fields accept input depends on the enabled state
// of their group box, which callers set separately.
void Netsora::paintPersistentRow(QWidget* row, MyLineEdit* const* fields, const QPalette& palette)
{
    row->setPalette(palette);
    for (int i = 0; i < 4; ++i)
    {
        fields[i]->setPalette(palette);
    }
}

void Netsora::showPersistentIpEnabled()
{
    paintPersistentRow(ui->widget_persistentIP, octetEdits, paletteWindow);
}

void Netsora::showPersistentSubnetEnabled()
{
    paintPersistentRow(ui->widget_persistentSubnet, octetEdits + 4, paletteWindow);
}

void Netsora::showPersistentIpDisabled()
{
    paintPersistentRow(ui->widget_persistentIP, octetEdits, paletteDisabledEdit);
}

void Netsora::showPersistentSubnetDisabled()
{
    paintPersistentRow(ui->widget_persistentSubnet, octetEdits + 4, paletteDisabledEdit);
}

void Netsora::resetWindowState()
{
    labelStatusBanner->hide();
    pushButtonForceIp->hide();
    pushButtonForceIpAll->hide();
    actionForceIpCamera->setEnabled(false);
    actionForceIpAllCameras->setEnabled(false);
    const std::pair<TableItemModel*, QWidget*> tables[] = {
        {cameraListModel, ui->groupBox_cameraList},
        {interfaceListModel, ui->groupBox_interfaceList},
        {cameraInfoModel, ui->groupBox_cameraInformation}};
    for (const auto& [model, group] : tables)
    {
        // The models are null until initialScan has created them.
        if (model)
        {
            model->clear();
        }
        group->setEnabled(false);
    }
    resetConfigurationFields();
}

void Netsora::resetConfigurationFields()
{
    ui->groupBox_configOptions->setEnabled(false);
    ui->checkBox_lla->setChecked(false);
    ui->checkBox_dhcp->setChecked(false);
    // Unchecking a checked box runs slot_UpdatePersistentIP, which disables the group too. A box
    // that was already clear emits nothing, so the steps below are still needed.
    ui->checkBox_persistentIP->setChecked(false);
    ui->groupBox_persistentIP->setEnabled(false);
    showPersistentIpDisabled();
    showPersistentSubnetDisabled();
    ui->groupBox_userDefinedName->setEnabled(false);
    ui->lineEdit_userDefinedName->setText(" ");
    ui->lineEdit_userDefinedName->setPalette(dialogPalette);
}

// Empties the results of the last scan but leaves selectedCameraIndex alone. checkSelection and
// slot_UpdatePersistentIP therefore compare it with the size of deviceIds before they use it.
void Netsora::clearScanState()
{
    dhcpEnabled.clear();
    persistentIpEnabled.clear();
    llaEnabled.clear();
    deviceIds.clear();
    devices.clear();
    interfaceIds.clear();
    interfaceAddresses.clear();
    interfaceMasks.clear();
    pnpRegistered.clear();
    deviceMacs.clear();
    deviceAddresses.clear();
    deviceMasks.clear();
    persistentAddresses.clear();
    persistentMasks.clear();
    userDefinedNames.clear();
    wrongSubnet.clear();
    cameraStatus.clear();
    if (cameraListModel)
    {
        cameraListModel->removeRows(0, cameraListModel->rowCount());
    }
    accessPrivileges.clear();
}

void Netsora::fitTableToModel(QTableView* view, TableItemModel* model)
{
    if (!view || !model)
    {
        return;
    }
    if (!applySizes(
            model->rowCount(), [&](int r) { return model->rowHeight(r); },
            [&](int r, int height) { view->setRowHeight(r, height); }))
    {
        // One missing height is enough to get here, and the rows that were just given a height are
        // then resized to their contents as well. The columns below follow the same rule.
        view->resizeRowsToContents();
    }
    if (!applySizes(
            model->columnCount(), [&](int c) { return model->columnWidth(c); },
            [&](int c, int width) { view->setColumnWidth(c, width); }))
    {
        view->resizeColumnsToContents();
    }
    // Lets the view lay out its scroll bars for the new sizes, since the corner decision below
    // depends on whether both are visible.
    QCoreApplication::processEvents();

    QWidget* previous = view->cornerWidget();
    QWidget* corner = nullptr;
    if (view->verticalScrollBar()->isVisible() && view->horizontalScrollBar()->isVisible())
    {
        // Fills the square where the two scroll bars meet; with one bar or none there is no such
        // square.
        corner = new QWidget;
        corner->setAutoFillBackground(true);
    }
    view->setCornerWidget(corner);
    // setCornerWidget does not delete the widget it replaces, which stays a child of the view.
    // Without this step each refit with two bars would leave one more behind.
    if (previous)
    {
        previous->setParent(nullptr);
        delete previous;
    }
}

// Swaps the row shown at the top: 0 holds the banner and the Force-IP buttons, 1 the label for the
// system scan and 2 the one for the camera scan. Other modes are ignored. Visibility of the
// widgets is left to the caller.
void Netsora::setStatusArea(int mode)
{
    if (mode < 0 || mode > 2)
    {
        return;
    }
    QLayout* current = ui->widget_topMain->layout();
    if (current && current == topLayouts[mode])
    {
        return;
    }
    if (current)
    {
        // The remembered pointer is cleared before the layout is deleted, so the comparison above
        // cannot later match a freed address.
        for (QBoxLayout*& kept : topLayouts)
        {
            if (kept == current)
            {
                kept = nullptr;
            }
        }
        // setLayout refuses a widget that already has a layout, so the old one has to go first.
        // Deleting a layout frees its items but not the widgets in it, which can be laid out
        // again.
        delete current;
    }
    QHBoxLayout* row = new QHBoxLayout;
    switch (mode)
    {
    case 0:
        row->addWidget(labelStatusBanner);
        row->addWidget(pushButtonForceIp);
        row->addWidget(pushButtonForceIpAll);
        row->addItem(new QSpacerItem(0, 0, QSizePolicy::Expanding, QSizePolicy::Expanding));
        break;
    case 1:
        row->addWidget(labelScanningSystems);
        break;
    default:
        row->addWidget(labelScanningCameras);
        break;
    }
    topLayouts[mode] = row;
    // Gives the widgets in the row widget_topMain as their parent, which from then on owns them.
    ui->widget_topMain->setLayout(row);
}

void Netsora::writeInfoHeading(int row, const QColor& colour, const QString& heading)
{
    const QModelIndex cell = cameraInfoModel->index(row, 0);
    cameraInfoModel->setData(cell, heading, Qt::EditRole);
    cameraInfoModel->setData(cell, colour, Qt::ForegroundRole);
    cameraInfoModel->setData(cell, 1, Qt::FontRole);
    // The heading takes both columns, so its text is not cut off at the width of the first.
    ui->tableView_cameraInformation->setSpan(row, 0, 1, 2);
}

void Netsora::slot_RefreshDevices()
{
    // Not inside a scan or an operation: the next scan to start, or one when they end, meets it.
    if (operationDepth > 0)
    {
        rescanRequested = true;
        return;
    }
    try
    {
        refreshDevices();
    }
    catch (KXAPI2::Exceptions::IException& e)
    {
        // Qt does not support exceptions that leave a slot and pass through its event loop, so
        // they are turned into a log line and an idle window here.
        handleException("Unexpected Exception; Refresh devices", e);
    }
}

void Netsora::slot_ShowSettings()
{
    try
    {
        settingsDialog->exec();
        // The result of exec is not looked at, so this runs however the dialog was closed.
        slot_PnPSettingsChanged();
    }
    catch (KXAPI2::Exceptions::IException& e)
    {
        handleException("Unexpected Exception; Show settings", e);
    }
}

void Netsora::slot_OnMyLineEditLeave(MyLineEdit* lineEditLeft, MovementDirection direction,
                                     bool selectContents)
{
    // The array holds the address at 0 to 3 and the mask at 4 to 7, so moving on from the last
    // address octet leads to the first mask octet, and moving back from there returns to the
    // address.
    const auto found = std::find(std::begin(octetEdits), std::end(octetEdits), lineEditLeft);
    if (found == std::end(octetEdits))
    {
        return;
    }
    const int i = static_cast<int>(found - std::begin(octetEdits));
    const int target = direction == MyLineEdit::NextField ? i + 1 : i - 1;
    // Moving back from the first octet or on from the last stays put.
    if (target < 0 || target > 7)
    {
        return;
    }
    MyLineEdit* field = octetEdits[target];
    field->setFocus(Qt::OtherFocusReason);
    const int length = field->text().length();
    switch (direction)
    {
    case MyLineEdit::NextField:
        selectContents ? field->selectAll() : field->setCursorPosition(1);
        break;
    case MyLineEdit::PreviousField:
        // Without a selection the cursor lands before the last digit, at position 2 for "192";
        // qMax keeps an empty field at 0.
        selectContents ? field->selectAll() : field->setCursorPosition(qMax(0, length - 1));
        break;
    case MyLineEdit::BackspaceIntoPrevious:
        // Backspace at the start of one octet deletes the last digit of the one before it: "192"
        // becomes "19" with the cursor at its end. An empty field stays empty.
        field->setText(field->text().left(qMax(0, length - 1)));
        field->setCursorPosition(field->text().length());
        break;
    }
}

void Netsora::slot_UpdatePersistentIP(int state)
{
    if (state != Qt::Checked)
    {
        ui->groupBox_persistentIP->setEnabled(false);
        showPersistentIpDisabled();
        showPersistentSubnetDisabled();
        return;
    }
    ui->groupBox_persistentIP->setEnabled(true);
    showPersistentIpEnabled();
    showPersistentSubnetEnabled();
    // Without a valid selection the fields are enabled but keep the text they show.
    if (selectedCameraIndex < 0 || selectedCameraIndex >= static_cast<int>(deviceIds.size()))
    {
        return;
    }
    const KXAPI2::String& id = deviceIds[selectedCameraIndex];
    // An address or mask of 0 counts as not set, so both have to be present before the fields are
    // overwritten.
    if (devices[id] && persistentAddresses[id] != 0 && persistentMasks[id] != 0)
    {
        setPersistentIpFields(persistentAddresses[id], false);
        setPersistentSubnetFields(persistentMasks[id]);
    }
}

// A click on the header row counts as a click on the first entry: row 1 is selected and returned
// in place of 0.
int Netsora::clickedRow(QTableView* view, const QModelIndex& index)
{
    if (index.row() != 0)
    {
        return index.row();
    }
    view->selectRow(1);
    return 1;
}

void Netsora::slot_OnCameraListEntryClicked(const QModelIndex& index)
{
    // A scan may not release the camera while it is read (an error box pumps events).
    OperationScope scope(*this);
    if (scope.nested() || !index.isValid())
    {
        return;
    }
    // Each camera row carries its index into deviceIds under kRowIndexRole.
    const int row = clickedRow(ui->tableView_cameras, index);
    const QModelIndex first = index.model() ? index.model()->index(row, 0) : QModelIndex();
    // Without a valid cell the index is derived from the position, less the header, so row 3 means
    // camera 2. The member is set before the update calls, so code they reach sees the new
    // selection.
    selectedCameraIndex = first.isValid() ? first.data(kRowIndexRole).toInt() : row - 1;
    updateCameraInformation(static_cast<unsigned>(selectedCameraIndex));
    updateConfigOptions(selectedCameraIndex);
    updateUserDefinedName(selectedCameraIndex);
}

void Netsora::slot_OnInterfaceListEntryClicked(const QModelIndex& index)
{
    OperationScope scope(*this);
    if (scope.nested() || !index.isValid())
    {
        return;
    }
    const int row = clickedRow(ui->tableView_interfaces, index);
    const QModelIndex first = index.model() ? index.model()->index(row, 0) : QModelIndex();
    // An invalid index yields an empty value that converts to 0, a legitimate position. The
    // isValid test below is what tells the two cases apart.
    const unsigned position = first.data(kRowIndexRole).toUInt();
    if (!first.isValid() || position >= interfaceIds.size())
    {
        return;
    }
    const KXAPI2::String& id = interfaceIds[position];
    // find is used so that an unknown id does not add an empty entry to the map.
    const auto found = interfaces.find(id);
    if (found == interfaces.end() || !found->second)
    {
        return;
    }
    // A click alters the fields just while persistent addressing is enabled; otherwise it has no
    // effect beyond the table.
    if (ui->groupBox_persistentIP->isEnabled())
    {
        // The last octet is selected for overtyping if the interface has an address of its own.
        // The mask is taken from the interface, so the proposed address and mask belong together.
        setPersistentIpFields(firstCandidateIp(found->second), interfaceAddresses[id] != 0);
        setPersistentSubnetFields(interfaceMasks[id]);
    }
}
