// What both programs' engines need of the shared QML modules: the modules
// qml.Theme and qml.Components and the shared images in the resources
// (qrc:/qml/..., qrc:/common/images/...), and the support addresses of the
// Help menus as context properties.
#pragma once

class QQmlContext;

// Keeps the resources of this static library linked in and registered; call
// before the engine loads a document that imports the modules (the engine
// needs "qrc:/" among its import paths).
void initCommonQml();

// Publishes the settings "supportPage" and "supportMail" as the context
// properties of the same names (texts, empty when not set).
void publishSupportAddresses(QQmlContext& context);
