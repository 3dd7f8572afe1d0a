/*
 * Translates between the library's string and exception types and the Qt strings and integer codes
 * used elsewhere. The two readers differ in more than encoding: qText reads up to the first zero
 * byte, while latin1Text takes the length from the string.
 */
#include "app/NetsoraLibrary.h"

#include <QByteArray>

QString qText(const KXAPI2::String& text)
{
    return QString::fromUtf8(text.get());
}

KXAPI2::String kxText(const QString& text)
{
    const QByteArray bytes = text.toUtf8();
    // The size counts UTF-8 bytes, not characters: a single "é" passes 2.
    return KXAPI2::String(bytes.constData(), bytes.size());
}

QString latin1Text(const KXAPI2::String& text)
{
    return QString::fromLatin1(text.get(), text.size());
}

int exceptionCode(KXAPI2::Exceptions::IException& e)
{
    static const std::pair<const char*, int> codes[] = {
        {"NotInitializedException", StatusNotInitialized},
        {"NotImplementedException", StatusNotImplemented},
        {"ResourceInUseException", StatusResourceInUse},
        {"AccessDeniedException", StatusAccessDenied},
        {"InvalidHandleException", StatusInvalidHandle},
        {"NoDataException", StatusNoData},
        {"InvalidParameterException", StatusInvalidParameter},
        {"AbortException", StatusAbort},
        {"InvalidBufferException", StatusInvalidBuffer},
        {"NotAvailableException", StatusNotAvailable},
        {"ObjectInvalidException", StatusObjectInvalid},
        {"LowLevelException", StatusLowLevel}};
    const KXAPI2::String type = e.GetType();
    for (const auto& [name, code] : codes)
    {
        // The whole class name has to match, so "NoDataException" gives -1008 and an unlisted name
        // falls through to StatusError.
        if (type == name)
        {
            return code;
        }
    }
    return StatusError;
}
