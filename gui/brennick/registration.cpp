#include "registration.h"

#include <QQmlEngine>

#include "audio_errors.h"
#include "brennick.h"
#include "card.h"
#include "cards_group.h"
#include "halvorn.h"

void registerBrennickModule()
{
    const char* uri = "Halvorn";
    qmlRegisterSingletonType<Halvorn>(uri, 1, 0, "Halvorn", &Halvorn::qmlSingleton);
    // Types for properties and enumerations only: the objects come from the
    // manager, as in Halvorn.
    const QString fromManager = QStringLiteral("model objects come from the Halvorn manager");
    qmlRegisterUncreatableType<Card>(uri, 1, 0, "Card", fromManager);
    qmlRegisterUncreatableType<CardsGroup>(uri, 1, 0, "CardsGroup", fromManager);
    qmlRegisterUncreatableType<Brennick>(uri, 1, 0, "Brennick", fromManager);
    qmlRegisterUncreatableType<AudioErrors>(uri, 1, 0, "AudioErrors", fromManager);
}
