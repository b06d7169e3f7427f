// Halvorn's discovery of the cards' audio endpoints.
#include <new>

#include "com_ref.h"
#include "halvorn.h"
#include "mmdeviceapi.h"
#include "objbase.h"
#include "wasapi_device_candidates.h"
#include "wasapi_device_name.h"
#include "wasapi_device_player.h"
#include "wasapi_device_recorder.h"

namespace {

const QString wasapiTitle = QStringLiteral("WASAPI");

void check(HRESULT hr, const char* text)
{
    if (FAILED(hr))
        throw Error(Severity::Fatal, wasapiTitle, QString::fromLatin1(text));
}

// Both constructors catch the errors of their own examination, so a partly examined device is
// returned like a complete one; failed allocation is what becomes an Error here.
WasapiDevice* examine(IMMDevice* device, EDataFlow flow)
{
    try {
        if (flow == eRender)
            return new WasapiDevicePlayer(device);
        return new WasapiDeviceRecorder(device);
    } catch (const std::bad_alloc&) {
        throw Error(Severity::Fatal, wasapiTitle, Kind::AllocationFailure);
    }
}

CandidateKey keyOf(const WasapiDevice* d) { return {d->cardIndex(), d->isCapture(), d->pairIndex()}; }

}  // namespace

// The result has nbCards entries, and a card without endpoints keeps an empty one. The devices
// have no QObject parent, so the caller takes them over. COM must be initialised on the calling
// thread.
QVector<QVector<WasapiDevice*>> Halvorn::detectWasapiDevices(uint nbCards)
{
    QVector<QVector<WasapiDevice*>> result(static_cast<int>(nbCards));
    ComRef<IMMDeviceEnumerator> enumerator;
    check(CoCreateInstance(CLSID_MMDeviceEnumerator, nullptr, CLSCTX_ALL, IID_IMMDeviceEnumerator,
                           enumerator.outVoid()),
          "Instance of MMDeviceEnumerator was not successfully created.");

    QVector<WasapiDevice*> candidates;
    QVector<CandidateKey> keys;
    // The candidates are raw pointers, so a failure halfway has to delete those collected before
    // it passes on.
    try {
        for (EDataFlow flow : {eRender, eCapture}) {
            ComRef<IMMDeviceCollection> collection;
            check(enumerator->EnumAudioEndpoints(flow, DEVICE_STATE_ACTIVE, collection.out()),
                  "Device Enumerator could not generate a collection of audio dendpoint devices.");
            UINT count = 0;
            check(collection->GetCount(&count), "Count of the devices in the device collection was not successfull.");
            for (UINT i = 0; i < count; ++i) {
                ComRef<IMMDevice> device;
                check(collection->Item(i, device.out()),
                      "Specified item could not be retrieved from the device collection.");
                WasapiDevice* d = examine(device.get(), flow);
                // A device whose name could not be read has an empty name and is dropped here too.
                if (!isCardEndpointName(d->name())) {
                    delete d;  // another maker's endpoint
                    continue;
                }
                // Keys and candidates are inserted at the same position, because the dealt
                // positions index both lists.
                int at = candidatePosition(keys, keyOf(d));
                keys.insert(at, keyOf(d));
                candidates.insert(at, d);
            }
        }
    } catch (...) {
        qDeleteAll(candidates);
        throw;
    }

    QVector<QVector<int>> dealt = dealCandidates(keys, nbCards);
    QVector<bool> used(candidates.size(), false);
    for (int k = 0; k < dealt.size(); ++k)
        for (int at : dealt[k]) {
            // The index changes from instance number to card position: with instances 0 and 3, the
            // second card's devices go from 3 to 1. The keys were taken before this and stay
            // valid.
            candidates[at]->setCardIndex(uint(k));
            result[k].append(candidates[at]);
            used[at] = true;
        }
    for (int i = 0; i < candidates.size(); ++i)
        if (!used[i])
            delete candidates[i];  // a card Quillane did not list
    return result;
}
