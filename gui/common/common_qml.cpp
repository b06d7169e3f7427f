/*
 * Registers the shared resources and copies the support settings into a context, as they are at
 * the call.
 */
#include "common_qml.h"

#include <QQmlContext>

#include "app_settings.h"

void initCommonQml() { Q_INIT_RESOURCE(common); }

void publishSupportAddresses(QQmlContext& context)
{
    context.setContextProperty(QStringLiteral("supportPage"), AppSettings::supportPage());
    context.setContextProperty(QStringLiteral("supportMail"), AppSettings::supportMail());
}
