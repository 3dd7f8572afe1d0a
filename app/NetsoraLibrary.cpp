#include "app/NetsoraLibrary.h"

#include <QByteArray>

QString qText(const KXAPI2::String& text)
{
    return QString::fromUtf8(text.get());
}

KXAPI2::String kxText(const QString& text)
{
    const QByteArray bytes = text.toUtf8();
    return KXAPI2::String(bytes.constData(), bytes.size());
}

int exceptionCode(KXAPI2::Exceptions::IException& e)
{
    static const std::pair<const char*, int> codes[] = {
        {"NotInitializedException", -1002},   {"NotImplementedException", -1003},
        {"ResourceInUseException", -1004},    {"AccessDeniedException", -1005},
        {"InvalidHandleException", -1006},    {"NoDataException", -1008},
        {"InvalidParameterException", -1009}, {"AbortException", -1012},
        {"InvalidBufferException", -1013},    {"NotAvailableException", -1014},
        {"ObjectInvalidException", -1098},    {"LowLevelException", -1099}};
    const KXAPI2::String type = e.GetType();
    for (const auto& [name, code] : codes)
    {
        if (type == name)
        {
            return code;
        }
    }
    return -1001;
}
