/*
 * Fills the QML module with two kinds of entries. The singletons are registered with a callback
 * that supplies the object, while the model types are registered as uncreatable, which gives QML
 * their properties and enumerations without a constructor. A view that tries to instantiate one
 * gets the fromManager text as its error.
 */
#include "registration.h"

#include <QQmlEngine>

#include "audio_errors.h"
#include "audio_meter.h"
#include "card.h"
#include "cards_group.h"
#include "channel.h"
#include "channels_group.h"
#include "clock.h"
#include "gpio.h"
#include "halvorn.h"
#include "mixer.h"
#include "monitoring.h"
#include "route.h"
#include "session.h"
#include "sync_source.h"

void registerHalvornModule()
{
    const char* uri = "Halvorn";
    // The callback runs when an engine first uses the singleton, not during registration. An
    // engine takes ownership of the object it returns unless that object is marked CppOwnership.
    qmlRegisterSingletonType<Halvorn>(uri, 1, 0, "Halvorn", &Halvorn::qmlSingleton);
    qmlRegisterSingletonType<Session>(uri, 1, 0, "Session", &Session::qmlSingleton);
    // Every model object comes from the manager: the views use these types
    // for properties and enumerations only, so they cannot create them.
    const QString fromManager = QStringLiteral("model objects come from the Halvorn manager");
    // The type name given here is the one QML uses to qualify enumeration values, so renaming it
    // breaks views that spell it.
    qmlRegisterUncreatableType<Card>(uri, 1, 0, "Card", fromManager);
    qmlRegisterUncreatableType<CardsGroup>(uri, 1, 0, "CardsGroup", fromManager);
    qmlRegisterUncreatableType<Clock>(uri, 1, 0, "Clock", fromManager);
    qmlRegisterUncreatableType<SyncSource>(uri, 1, 0, "SyncSource", fromManager);
    qmlRegisterUncreatableType<Gpio>(uri, 1, 0, "Gpio", fromManager);
    qmlRegisterUncreatableType<AudioErrors>(uri, 1, 0, "AudioErrors", fromManager);
    qmlRegisterUncreatableType<Channel>(uri, 1, 0, "Channel", fromManager);
    qmlRegisterUncreatableType<AudioMeter>(uri, 1, 0, "AudioMeter", fromManager);
    qmlRegisterUncreatableType<Mixer>(uri, 1, 0, "Mixer", fromManager);
    qmlRegisterUncreatableType<Route>(uri, 1, 0, "Route", fromManager);
    qmlRegisterUncreatableType<Monitoring>(uri, 1, 0, "Monitoring", fromManager);
    qmlRegisterUncreatableType<ChannelsGroup>(uri, 1, 0, "ChannelsGroup", fromManager);
    // AudioPlayerRecorder joins the module with its model.
}
