// Firmware files for the update tests: a bitstream-like image (the dummy
// word, bus-width pattern and sync word of an FPGA bitstream header in
// place, the rest a pattern) written to a path.
#pragma once

#include <QByteArray>
#include <QFile>
#include <QString>

inline bool writeFirmwareFile(const QString& path, int size, bool validHeader = true)
{
    QByteArray image(size, '\0');
    for (int i = 0; i < size; ++i)
        image[i] = char(i * 7 + 3);
    const struct {
        int at;
        unsigned char word[4];
    } fields[] = {{0, {0xFF, 0xFF, 0xFF, 0xFF}}, {36, {0x11, 0x22, 0x00, 0x44}}, {48, {0xAA, 0x99, 0x55, 0x66}}};
    for (auto& f : fields)
        for (int k = 0; k < 4 && f.at + k < size; ++k)
            image[f.at + k] = char(f.word[k]);
    if (!validHeader && size > 49)
        image[49] = 0;
    QFile file(path);
    return file.open(QIODevice::WriteOnly) && file.write(image) == image.size();
}
