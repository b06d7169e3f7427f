/*
 * Turns the model of all cards and groups into one JSON object and applies such an object to the
 * cards present. build() walks the model through its getters; apply() finds each card by serial
 * number and each group by its list of cards, then passes the stored values to the model's
 * setters. The writing and reading functions come in pairs that share their key names, so a key
 * must be changed in both. An exception while applying ends the load, and what was set before it
 * stays.
 */
#include "session_format.h"

#include <QHash>
#include <QJsonArray>
#include <QJsonValue>
#include <QStringList>

#include <cmath>
#include <limits>

#include "halvorn.h"

namespace session_format {

namespace {

// ---- Writing ----

QJsonObject channelObject(const Channel* c)
{
    // The meter type is stored as its enumeration number, so renumbering AudioMeter::Type would
    // change what existing files mean.
    return {
        {"analogGain", c->analogGain()},
        {"mic", c->mic()},
        {"micGain", c->micGain()},
        {"gain", c->gain()},
        {"mute", c->mute()},
        {"phantom", c->phantom()},
        {"audioMeterType", int(c->audioMeter()->type())},
        {"audioMeterIsPostGain", c->audioMeter()->isPostGain()},
    };
}

QJsonObject mixerObject(const Mixer* m)
{
    QJsonArray in, out, routing;
    for (int i = 0; i < m->nbChannelsIn(); ++i)
        in.append(channelObject(m->channelInAt(i)));
    for (int j = 0; j < m->nbChannelsOut(); ++j)
        out.append(channelObject(m->channelOutAt(j)));
    // One row per input and one column per output: routing[i][j] is routeAt(i, j). applyMixer
    // relies on the same order, since the points carry no indexes of their own.
    for (int i = 0; i < m->nbChannelsIn(); ++i) {
        QJsonArray row;
        for (int j = 0; j < m->nbChannelsOut(); ++j) {
            const Route* r = m->routeAt(i, j);
            row.append(QJsonObject{{"activated", r->activated()}, {"gain", r->gain()}});
        }
        routing.append(row);
    }
    return {{"channelsIn", in}, {"channelsOut", out}, {"routing", routing}, {"reducedMatrix", m->reducedMatrix()}};
}

QJsonObject monitoringObject(const Monitoring* m)
{
    QJsonArray groups;
    // The strips are stored in list order, and loading rebuilds the grouping from nbChannels
    // alone. firstChannel is not read back.
    for (int k = 0; k < m->nbChannelsGroups(); ++k) {
        const ChannelsGroup* g = m->channelsGroupAt(k);
        groups.append(QJsonObject{{"name", g->name()},
                                  {"firstChannel", g->channelAt(0)->number()},
                                  {"nbChannels", g->nbChannels()},
                                  {"linked", g->linked()}});
    }
    return {{"channelsGroups", groups}, {"soloIndex", m->soloIndex()}};
}

QJsonArray gpioArray(const Card* card, Gpio::IO io)
{
    QJsonArray list;
    // io picks both the count and the accessor, so the index always stays within the list it was
    // counted from.
    const int count = io == Gpio::In ? card->nbGpis() : card->nbGpos();
    for (int i = 0; i < count; ++i) {
        const Gpio* g = io == Gpio::In ? card->gpiAt(i) : card->gpoAt(i);
        list.append(QJsonObject{{"activated", g->activated()}, {"description", g->description()}});
    }
    return list;
}

QJsonObject cardObject(const Card* card)
{
    return {
        {"serialNumber", card->serialNumber()},
        {"mixer", mixerObject(card->mixer())},
        {"monitoringInputs", monitoringObject(card->monitoringInputs())},
        {"monitoringOutputs", monitoringObject(card->monitoringOutputs())},
        {"gpios", QJsonObject{{"gpis", gpioArray(card, Gpio::In)}, {"gpos", gpioArray(card, Gpio::Out)}}},
        {"clippingThreshold", card->clippingThreshold()},
    };
}

QJsonObject groupObject(const CardsGroup* group)
{
    const Clock* clock = group->clock();
    // No prioritised source (the card reported none we know): -1, which
    // names no source and so changes nothing when loaded.
    const int source = clock->prioritizedSource() ? int(clock->prioritizedSource()->type()) : -1;
    return {
        {"name", group->name()},
        {"cards", QJsonArray::fromStringList(group->cardsList())},
        {"masterCardSerialNumber", group->masterCard() ? group->masterCard()->serialNumber() : QString()},
        {"clock", QJsonObject{{"prioritizedSource", source},
                              {"internalSamplingRateIndex", int(clock->internalSamplingRateIndex())}}},
    };
}

// ---- Reading: a member missing or of another type reads as its default ----

// A whole number within int's range; anything else (a fraction, 1e30, a
// text) is of another type and reads as 0.
int intOf(const QJsonValue& v)
{
    if (!v.isDouble())
        return 0;
    const double d = v.toDouble();
    // The range is tested before the cast because converting a double that does not fit into int
    // is undefined in C++. So 2.5 and 2147483648 both give 0, while -900 is kept.
    if (std::trunc(d) != d || d < double(std::numeric_limits<int>::min()) ||
        d > double(std::numeric_limits<int>::max()))
        return 0;
    return int(d);
}

// A missing key yields an undefined value, which these helpers turn into 0, false, or an empty
// text, object or array. A missing object therefore makes everything inside it read as its default
// too. The default is then applied like a stored value: a missing member does not mean that the
// present setting is kept.
int intOf(const QJsonObject& o, const char* key) { return intOf(o.value(QLatin1String(key))); }
bool boolOf(const QJsonObject& o, const char* key) { return o.value(QLatin1String(key)).toBool(false); }
QString textOf(const QJsonObject& o, const char* key) { return o.value(QLatin1String(key)).toString(); }
QJsonObject objectOf(const QJsonObject& o, const char* key) { return o.value(QLatin1String(key)).toObject(); }
QJsonArray arrayOf(const QJsonObject& o, const char* key) { return o.value(QLatin1String(key)).toArray(); }

// A meter type outside the enumeration reads as the default, peak
// programme: the views index their list of types with it.
AudioMeter::Type meterTypeOf(const QJsonObject& o)
{
    const int t = intOf(o, "audioMeterType");
    return t == AudioMeter::VU_Meter ? AudioMeter::VU_Meter : AudioMeter::Peak_Programme_Meter;
}

void applyChannel(Channel* c, const QJsonObject& o)
{
    c->setAnalogGain(intOf(o, "analogGain"));
    c->setMic(boolOf(o, "mic"));
    c->setMicGain(intOf(o, "micGain"));
    c->setGain(intOf(o, "gain"));
    c->setMute(boolOf(o, "mute"));
    c->setPhantom(boolOf(o, "phantom"));
    c->audioMeter()->setType(meterTypeOf(o));
    c->audioMeter()->setIsPostGain(boolOf(o, "audioMeterIsPostGain"));
}

void applyMixer(Mixer* m, const QJsonObject& o)
{
    // An array longer than the mixer's channels reaches a channel that does
    // not exist: its access error ends the load there.
    const QJsonArray in = arrayOf(o, "channelsIn");
    // The loop runs over the file's entries, so a shorter array leaves the remaining channels as
    // they are. The cross-points below are treated differently: they run over the mixer's own
    // size.
    for (int i = 0; i < in.size(); ++i)
        applyChannel(m->channelInAt(i), in.at(i).toObject());
    const QJsonArray out = arrayOf(o, "channelsOut");
    for (int j = 0; j < out.size(); ++j)
        applyChannel(m->channelOutAt(j), out.at(j).toObject());
    // Every cross-point of the mixer; those the file lacks are cut, gain 0.
    const QJsonArray routing = arrayOf(o, "routing");
    for (int i = 0; i < m->nbChannelsIn(); ++i) {
        // QJsonArray::at() past the end gives an undefined value, which becomes an empty row here
        // and an empty point below. Short files thus need no size checks.
        const QJsonArray row = routing.at(i).toArray();
        for (int j = 0; j < m->nbChannelsOut(); ++j) {
            const QJsonObject point = row.at(j).toObject();
            Route* r = m->routeAt(i, j);
            // Activation has to come before the gain: Route::setGain writes to the card only while
            // the route is activated. In the other order, the gain of a point that was cut until
            // now would be stored in the model without reaching the card.
            r->setActivated(boolOf(point, "activated"));
            r->setGain(intOf(point, "gain"));
        }
    }
    m->setReducedMatrix(boolOf(o, "reducedMatrix"));
}

void applyMonitoring(Monitoring* m, const QJsonObject& o)
{
    const QJsonArray groups = arrayOf(o, "channelsGroups");
    // Works from front to back, so that strip k has its final size before strip k + 1 is looked
    // at. With present sizes 1, 1, 2 and stored sizes 2, 1, 1, the merge at 0 gives 2, 2 and the
    // split at 1 gives 2, 1, 1. A merge that canChannelMerge refuses is skipped silently, while
    // more stored strips than the card has by then make channelsGroupAt throw.
    for (int k = 0; k < groups.size(); ++k) {
        const int stored = intOf(groups.at(k).toObject(), "nbChannels");
        const int present = m->channelsGroupAt(k)->nbChannels();
        if (present < stored)
            m->mergeChannels(k);
        else if (present > stored)
            m->splitChannels(k);
    }
    // Names are set after the regrouping because merging and splitting replace a strip's name with
    // its builtName().
    for (int k = 0; k < groups.size(); ++k) {
        const QJsonObject g = groups.at(k).toObject();
        ChannelsGroup* group = m->channelsGroupAt(k);
        group->setName(textOf(g, "name"));
        group->setLinked(boolOf(g, "linked"));
    }
    // The stored index counts strips of the restored grouping, so it can be used only now. An
    // index beyond the last strip is ignored, and -1 ends a running solo.
    m->activateSolo(intOf(o, "soloIndex"));
}

void applyGpios(Card* card, const QJsonObject& o)
{
    const QJsonArray gpis = arrayOf(o, "gpis");
    // Runs over the card's own inputs, not the file's: extra entries are ignored, and an input the
    // file lacks is deactivated and loses its description. The outputs below follow the same rule.
    for (int i = 0; i < card->nbGpis(); ++i) {
        const QJsonObject g = gpis.at(i).toObject();
        card->gpiAt(i)->setActivated(boolOf(g, "activated"));
        card->gpiAt(i)->setDescription(textOf(g, "description"));
    }
    const QJsonArray gpos = arrayOf(o, "gpos");
    for (int i = 0; i < card->nbGpos(); ++i) {
        const QJsonObject g = gpos.at(i).toObject();
        card->gpoAt(i)->setActivated(boolOf(g, "activated"));
        card->gpoAt(i)->setDescription(textOf(g, "description"));
    }
}

void applyCard(Card* card, const QJsonObject& o)
{
    // There is no rollback: if one step throws, the later ones are skipped and the earlier ones
    // stay applied.
    applyMixer(card->mixer(), objectOf(o, "mixer"));
    applyMonitoring(card->monitoringInputs(), objectOf(o, "monitoringInputs"));
    applyMonitoring(card->monitoringOutputs(), objectOf(o, "monitoringOutputs"));
    applyGpios(card, objectOf(o, "gpios"));
    card->setClippingThreshold(intOf(o, "clippingThreshold"));
}

void applyGroup(CardsGroup* group, const QJsonObject& o)
{
    // The stored master must be found in this group. Otherwise nothing of the element is applied,
    // the clock settings included.
    Card* master = group->card(textOf(o, "masterCardSerialNumber"));
    if (!master)
        return;
    group->writeMasterCard(master);
    Clock* clock = group->clock();
    const QJsonObject c = objectOf(o, "clock");
    // A stored type for which the clock gives no source leaves the prioritised source as it is.
    if (SyncSource* source = clock->sourceFromType(SyncSource::Type(intOf(c, "prioritizedSource"))))
        clock->setPrioritizedSource(source);
    clock->setInternalSamplingRateIndex(Clock::InternalSamplingRate(intOf(c, "internalSamplingRateIndex")));
}

bool groupMatches(const CardsGroup* group, const QStringList& names)
{
    // A group that has gained or lost a card since the save does not match and keeps its present
    // settings. The order of the names does not matter: B, A in the file matches a group listing
    // A, B.
    if (group->nbCards() != names.size())
        return false;
    const QStringList present = group->cardsList();
    for (const QString& n : names)
        if (!present.contains(n, Qt::CaseSensitive))
            return false;
    return true;
}

QStringList textsOf(const QJsonArray& a)
{
    QStringList texts;
    // An element that is not a text becomes an empty string instead of being dropped, so it still
    // counts in the size that groupMatches compares.
    for (const QJsonValue& v : a)
        texts.append(v.toString());
    return texts;
}

}  // namespace

QJsonObject build(const Halvorn& manager, const QDateTime& time)
{
    QJsonArray cards, groups;
    for (int i = 0; i < manager.nbCards(); ++i)
        cards.append(cardObject(manager.cardAt(i)));
    for (int g = 0; g < manager.nbGroups(); ++g)
        groups.append(groupObject(manager.groupAt(g)));
    // The time is converted to UTC, so the stored text does not depend on the time zone of the
    // computer that saved it.
    QJsonObject session{{"timestamp", time.toUTC().toString(Qt::ISODate)}, {"cards", cards}, {"groups", groups}};
    // For information (not read back): the meter type of card 0's first
    // mixer input.
    if (manager.nbCards() > 0) {
        const Mixer* m = manager.cardAt(0)->mixer();
        // A mixer without inputs has no first channel to ask, so 0 is stored.
        const int type = m->nbChannelsIn() > 0 ? int(m->channelInAt(0)->audioMeter()->type()) : 0;
        session.insert("audioMetersSettings", QJsonObject{{"type", type}});
    }
    return session;
}

void apply(const Halvorn& manager, const QJsonObject& session)
{
    // A card or group named by several elements gets only the last of them:
    // the outcome of applying them all in turn, without letting a file of
    // many copies hold the window for minutes with writes to the card.
    const QJsonArray cards = arrayOf(session, "cards");
    QHash<Card*, int> lastOfCard;
    // insert() replaces the earlier index of the same card. Elements for cards A, B, A leave A at
    // 2 and B at 1, so the second pass skips element 0. Serial numbers of cards that are not
    // present are left out.
    for (int e = 0; e < cards.size(); ++e)
        if (Card* card = manager.card(textOf(cards.at(e).toObject(), "serialNumber")))
            lastOfCard.insert(card, e);
    for (int e = 0; e < cards.size(); ++e) {
        Card* card = manager.card(textOf(cards.at(e).toObject(), "serialNumber"));
        // Each card found here was entered by the first pass, so value() never falls back to its
        // default of 0, which would look like a real index.
        if (card && lastOfCard.value(card) == e)
            applyCard(card, cards.at(e).toObject());
    }

    const QJsonArray groups = arrayOf(session, "groups");
    QHash<CardsGroup*, int> lastOfGroup;
    QList<QPair<CardsGroup*, int>> matches;
    for (int e = 0; e < groups.size(); ++e) {
        const QStringList names = textsOf(arrayOf(groups.at(e).toObject(), "cards"));
        // The search goes on after a match, so one element can serve several groups. Each pair is
        // kept in file order, and lastOfGroup ends up with the last element that matched the
        // group.
        for (int g = 0; g < manager.nbGroups(); ++g)
            if (groupMatches(manager.groupAt(g), names)) {
                lastOfGroup.insert(manager.groupAt(g), e);
                matches.append({manager.groupAt(g), e});
            }
    }
    // Applying starts only after all elements have been matched, because only then is the last one
    // for each group known.
    for (const auto& [group, e] : matches)
        if (lastOfGroup.value(group) == e)
            applyGroup(group, groups.at(e).toObject());
}

}  // namespace session_format
