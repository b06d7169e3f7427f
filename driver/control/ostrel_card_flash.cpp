// OstrelCard: flash transfers through the exchange memory, the stored
// start-up configuration and the production-page repairs.
#include "config_writer.h"
#include "ostrel_card.h"
#include "ostrel_card_factory.h"

namespace {

// Releases the flash mutex on every way out of a flash operation.
class FlashMutexHold {
public:
    explicit FlashMutexHold(PKGUARDED_MUTEX mutex) : mutex_(mutex), held_(KeTryToAcquireGuardedMutex(mutex)) {}
    ~FlashMutexHold()
    {
        if (held_)
            KeReleaseGuardedMutex(mutex_);
    }
    bool held() const { return held_; }

private:
    PKGUARDED_MUTEX mutex_;
    bool held_;
};

constexpr ULONG kConfigLoadBytes = 2048;
constexpr ULONG kConfigHeaderFlashAddress = kStartupConfigPage + kConfigHeaderOffset;  // 0x618010
constexpr ULONG kConfigCountOffset = kConfigHeaderOffset + 8;                          // 24
constexpr UCHAR kProductionDataMarker = 0x3E;  // '>': production data in the configuration page
constexpr ULONG kMovedProductionBytes = 7;
constexpr ULONG kDisabledRecordBytes = 20;

// Walks [address, address + length) page by page: step(page address, offset
// in the page, bytes in the page) for each, adding the bytes of every page
// that went through to *done. The first failing step ends the walk.
template <typename Step>
NTSTATUS forEachFlashPage(ULONG address, ULONG length, PULONG done, Step step)
{
    ULONG page = address >> 12;
    ULONG offset = address & (kFlashPageSize - 1);
    while (length > 0) {
        ULONG n = kFlashPageSize - offset;
        if (length < n)
            n = length;
        NTSTATUS status = step(page << 12, offset, n);
        if (!NT_SUCCESS(status))
            return status;
        *done += n;
        length -= n;
        offset = 0;
        ++page;
    }
    return STATUS_SUCCESS;
}

}  // namespace

VOID OstrelCard::zeroExchangeMemory()
{
    RegisterBlock exchange = exchangeMemory();
    for (ULONG offset = 0; offset < kExchangeMemoryBytes; offset += 4)
        exchange.write(offset, 0);
}

// A write is protected when any byte of it lies in a protected area, so
// that a write starting in a free area cannot run into one. The start-up
// configuration page counts as protected for the requesters: the driver
// writes it directly, and a foreign page there would be taken for
// production data by the start-up repair.
bool OstrelCard::isProtectedFlashRange(ULONG address, ULONG length) const
{
    const ULONG64 first = address;
    const ULONG64 last = first + (length ? length - 1 : 0);
    auto touches = [&](ULONG64 start, ULONG64 end) { return first < end && last >= start; };
    return touches(0, kFirmwareAreaStart) || touches(kStartupConfigPage, kStartupConfigPage + kFlashPageSize) ||
           touches(kProductionPage, kProtectedAreaEnd);
}

// The exchange memory is reached with 32-bit accesses only: the words that
// the byte range touches are read, patched and written back.
_Use_decl_annotations_
NTSTATUS OstrelCard::copyToExchange(ULONG offset, const VOID* source, ULONG length, BOOLEAN sourceIsUser)
{
    PAGED_CODE();
    const ULONG first = offset & ~3u;
    const ULONG end = (offset + length + 3) & ~3u;
    const ULONG lead = offset - first;
    RegisterBlock exchange = exchangeMemory();
    // Partly covered edge words keep their other bytes.
    if (lead != 0) {
        ULONG head = exchange.read(first);
        std::memcpy(pageBuffer_, &head, 4);
    }
    if ((offset + length) & 3) {
        ULONG tail = exchange.read(end - 4);
        std::memcpy(pageBuffer_ + (end - 4 - first), &tail, 4);
    }
    if (sourceIsUser) {
        NTSTATUS status = MmCopyFromUser(pageBuffer_ + lead, source, length);
        if (!NT_SUCCESS(status))
            return status;
    } else {
        std::memcpy(pageBuffer_ + lead, source, length);
    }
    for (ULONG word = first; word < end; word += 4) {
        ULONG value;
        std::memcpy(&value, pageBuffer_ + (word - first), 4);
        exchange.write(word, value);
    }
    return STATUS_SUCCESS;
}

_Use_decl_annotations_
NTSTATUS OstrelCard::copyFromExchange(ULONG offset, PVOID destination, ULONG length, BOOLEAN destinationIsUser)
{
    PAGED_CODE();
    const ULONG first = offset & ~3u;
    const ULONG end = (offset + length + 3) & ~3u;
    RegisterBlock exchange = exchangeMemory();
    for (ULONG word = first; word < end; word += 4) {
        ULONG value = exchange.read(word);
        std::memcpy(pageBuffer_ + (word - first), &value, 4);
    }
    if (destinationIsUser)
        return MmCopyToUser(destination, pageBuffer_ + (offset - first), length);
    std::memcpy(destination, pageBuffer_ + (offset - first), length);
    return STATUS_SUCCESS;
}

_Use_decl_annotations_
NTSTATUS OstrelCard::checkUserSourceReadable(const VOID* source, ULONG length)
{
    PAGED_CODE();
    const UCHAR* p = static_cast<const UCHAR*>(source);
    while (length > 0) {
        ULONG n = length < kFlashPageSize ? length : kFlashPageSize;
        NTSTATUS status = MmCopyFromUser(pageBuffer_, p, n);
        if (!NT_SUCCESS(status))
            return status;
        p += n;
        length -= n;
    }
    return STATUS_SUCCESS;
}

_Use_decl_annotations_
NTSTATUS OstrelCard::writeFlash(ULONG address, ULONG length, PULONG written, const VOID* source, BOOLEAN sourceIsUser)
{
    PAGED_CODE();
    if (!liesInFlash(address, length))
        return STATUS_INVALID_PARAMETER;
    FlashMutexHold hold(&flashMutex_);
    if (!hold.held())
        return STATUS_RESOURCE_IN_USE;
    *written = 0;

    if (isProtectedFlashRange(address, length)) {
        if (flashWriteKey_ != factory()->flashGuard())
            return STATUS_MEDIA_WRITE_PROTECTED;
        // Every protected write needs a key of its own.
        flashWriteKey_ = 0;
    }

    const UCHAR* from = static_cast<const UCHAR*>(source);
    return forEachFlashPage(address, length, written, [&](ULONG pageAddress, ULONG offset, ULONG n) -> NTSTATUS {
        // Keep the rest of the page.
        if (n < kFlashPageSize && !NT_SUCCESS(mcu_.readFlashPage(pageAddress, kFlashPageSize, nullptr)))
            return STATUS_UNSUCCESSFUL;
        NTSTATUS status = copyToExchange(offset, from, n, sourceIsUser);
        if (!NT_SUCCESS(status))
            return status;
        if (!NT_SUCCESS(mcu_.writeFlashPage(pageAddress, n, nullptr)))
            return STATUS_UNSUCCESSFUL;
        from += n;
        return STATUS_SUCCESS;
    });
}

_Use_decl_annotations_
NTSTATUS OstrelCard::readFlash(ULONG address, ULONG length, PULONG read, PVOID destination, BOOLEAN destinationIsUser)
{
    PAGED_CODE();
    if (!liesInFlash(address, length))
        return STATUS_INVALID_PARAMETER;
    FlashMutexHold hold(&flashMutex_);
    if (!hold.held())
        return STATUS_RESOURCE_IN_USE;
    *read = 0;

    UCHAR* to = static_cast<UCHAR*>(destination);
    return forEachFlashPage(address, length, read, [&](ULONG pageAddress, ULONG offset, ULONG n) -> NTSTATUS {
        if (!NT_SUCCESS(mcu_.readFlashPage(pageAddress, n, nullptr)))
            return STATUS_UNSUCCESSFUL;
        NTSTATUS status = copyFromExchange(offset, to, n, destinationIsUser);
        if (!NT_SUCCESS(status))
            return status;
        to += n;
        return STATUS_SUCCESS;
    });
}

// ---- stored start-up configuration ------------------------------------------------------

NTSTATUS OstrelCard::serializeConfig(ConfigWriter* writer)
{
    if (writer->roomLeft() < 16)
        return STATUS_INSUFFICIENT_RESOURCES;
    writer->add(mcu_.registerAddress(McuOstrel::kClockControl), 2);  // clock control, priorities
    return STATUS_SUCCESS;
}

_Use_decl_annotations_
NTSTATUS OstrelCard::storeCurrentAudioConfig()
{
    PAGED_CODE();
    static const char routine[] = "OstrelCard::storeCurrentAudioConfig";
    FlashMutexHold hold(&flashMutex_);
    if (!hold.held())
        return STATUS_RESOURCE_IN_USE;

    zeroExchangeMemory();
    ConfigWriter writer(exchangeMemory().base(), window().base(), kConfigHeaderFlashAddress);
    NTSTATUS status = serializeConfig(&writer);
    if (!NT_SUCCESS(status)) {
        DbgPrint("%s() : error 0x%08x when serializing the configuration in Exchange memory", routine, status);
        return status;
    }

    const ULONG used = writer.usedBytes();
    if (used + 4 > writer.room()) {
        DbgPrint("%s() : error Configuration to write exceed Flash area of %d bytes", routine,
                 used + 4 - writer.room());
        return STATUS_INVALID_PARAMETER;
    }

    writer.finish();
    status = mcu_.writeFlashPage(kStartupConfigPage, kConfigHeaderOffset + used + 4, nullptr);
    if (!NT_SUCCESS(status))
        DbgPrint("%s() : Error 0x%08x when storing %d bytes of configuration", routine, status, used + 4);
    return status;
}

_Use_decl_annotations_
NTSTATUS OstrelCard::loadCurrentConfig(BOOLEAN* holdsRecord)
{
    PAGED_CODE();
    static const char routine[] = "OstrelCard::loadCurrentConfig";
    *holdsRecord = FALSE;
    zeroExchangeMemory();
    NTSTATUS status = mcu_.readFlashPage(kConfigHeaderFlashAddress, kConfigLoadBytes, nullptr);
    if (!NT_SUCCESS(status)) {
        DbgPrint("%s() : Error 0x%08x when loading %d bytes of configuration", routine, status, kConfigLoadBytes);
        return status;
    }

    if ((exchangeMemory().read(0) & 0xFF) != kProductionDataMarker) {
        *holdsRecord = TRUE;
        return STATUS_SUCCESS;
    }

    // Older software kept the production data in this page: move it to the
    // production page. The page is no configuration record, so nothing of
    // it is replayed.
    DbgPrint("%s() : DEFECT #3186 workarround (production data must be rewritten)", routine);
    status = mcu_.writeFlashPage(kProductionPage, kMovedProductionBytes, nullptr);
    if (!NT_SUCCESS(status))
        DbgPrint("%s() : Error 0x%08x when writing %d bytes in the production zone", routine, status,
                 kMovedProductionBytes);
    else
        DbgPrint("%s() : DEFECT #3186 workarround - production data is rewritted", routine);
    return status;
}

_Use_decl_annotations_
NTSTATUS OstrelCard::applyStartupConfig()
{
    PAGED_CODE();
    RegisterBlock exchange = exchangeMemory();
    const ULONG count = exchange.read(kConfigCountOffset);
    // An erased page (0xFFFFFFFF), a count no page can hold, or an empty
    // record (as a reset leaves it): nothing to replay.
    if (count == 0 || count > kConfigMaxEntries)
        return STATUS_SUCCESS;

    // The microcontroller reads the list, terminator included, from the
    // start of the exchange memory.
    const ULONG words = 2 * count + 1;
    for (ULONG i = 0; i < words; ++i)
        exchange.write(4 * i, exchange.read(kConfigEntriesOffset + 4 * i));
    return mcu_.applyRegisterList(count);
}

_Use_decl_annotations_
NTSTATUS OstrelCard::updProdAera()
{
    PAGED_CODE();
    static const char routine[] = "OstrelCard::updProdAera";
    zeroExchangeMemory();
    NTSTATUS status = mcu_.readFlashPage(kProductionPage, kConfigLoadBytes, nullptr);
    if (!NT_SUCCESS(status)) {
        DbgPrint("%s() : Error 0x%08x when loading %d bytes of configuration", routine, status, kConfigLoadBytes);
        return status;
    }

    // A configuration record of older software in the production page would
    // be replayed by the microcontroller: disable its format word.
    RegisterBlock exchange = exchangeMemory();
    if ((exchange.read(kConfigHeaderOffset) & 0xFF) != kConfigFormat)
        return STATUS_SUCCESS;
    exchange.write(kConfigHeaderOffset, 0);
    status = mcu_.writeFlashPage(kProductionPage, kDisabledRecordBytes, nullptr);
    if (!NT_SUCCESS(status))
        DbgPrint("%s() : Error 0x%08x when writing %d bytes in the production zone", routine, status,
                 kDisabledRecordBytes);
    else
        DbgPrint("%s() : DEFECT #XXXX workarround - production data is rewritted (deprecated boot config from "
                 "flash disabled)",
                 routine);
    return status;
}

_Use_decl_annotations_
NTSTATUS OstrelCard::resetStartupConfig()
{
    PAGED_CODE();
    FlashMutexHold hold(&flashMutex_);
    if (!hold.held())
        return STATUS_RESOURCE_IN_USE;
    zeroExchangeMemory();
    // A page of zeros: an empty record, nothing replayed at the next start.
    NTSTATUS status = mcu_.writeFlashPage(kStartupConfigPage, kConfigLoadBytes, nullptr);
    if (!NT_SUCCESS(status))
        DbgPrint("%s() : Error 0x%08x when reseting card startup configuration", "OstrelCard::resetStartupConfig",
                 status);
    return status;
}
