#include "wasapi_device_name.h"

#include <QRegularExpression>

EndpointName parseEndpointName(const QString& name)
{
    // Groups: 1 direction, 2 and 3 first and last channel (1-based), 5 the
    // instance digit the system puts before the description of the second
    // and later cards, 7 the two-word description.
    static const QRegularExpression expression(QStringLiteral(R"(OSTREL (REC|PLAY) (\d)-(\d) \(((\d)(- ))?(\w+ \w+)\))"));
    EndpointName parsed;
    QRegularExpressionMatch m = expression.match(name);
    if (!m.hasMatch())
        return parsed;
    parsed.matched = true;
    parsed.pairIndex = (m.captured(2).toInt() - 1) / 2;
    QString instance = m.captured(5);
    parsed.cardIndex = instance.isEmpty() ? 0u : uint32_t(instance.toInt() - 1);
    parsed.aes = parsed.pairIndex > 0;
    return parsed;
}

bool isCardEndpointName(const QString& name) { return name.contains(QStringLiteral("VELMORA OSTREL"), Qt::CaseSensitive); }
