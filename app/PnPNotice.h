// A camera arrival or removal, carried from the library's event thread to the GUI thread.
#pragma once

#include <QMetaType>
#include <QString>

struct PnPNotice
{
    int pnpType = 0; // 1 added; any other value removed
    QString serialNumber;
    QString deviceId;
};

Q_DECLARE_METATYPE(PnPNotice)
