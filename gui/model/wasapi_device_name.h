// What an endpoint's friendly name says about it: the channel pair, the
// card instance the system numbered, analog or AES.
#pragma once

#include <QString>

#include <cstdint>

struct EndpointName {
    bool matched = false;
    int32_t pairIndex = 0;   // (first channel - 1) / 2
    uint32_t cardIndex = 0;  // the instance digit - 1; 0 without it
    bool aes = false;        // every pair after the first carries AES
};

// Parses names such as "OSTREL PLAY 3-4 (2- VELMORA OSTREL)"; a name that
// does not parse gives the zero fields.
EndpointName parseEndpointName(const QString& name);

// Whether an endpoint belongs to one of our cards at all.
bool isCardEndpointName(const QString& name);
