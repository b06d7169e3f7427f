// The order in which the discovery keeps our endpoints, and how it deals
// them out to the cards: by card instance, capture before render, then by
// channel pair.
#pragma once

#include <QVector>

#include <cstdint>

struct CandidateKey {
    uint32_t cardIndex = 0;
    bool capture = false;
    int32_t pairIndex = 0;
};

bool candidateLess(const CandidateKey& a, const CandidateKey& b);

// The position a new candidate takes: before the first one that is not
// smaller, so equal keys end up newest first.
int candidatePosition(const QVector<CandidateKey>& sorted, const CandidateKey& key);

// For each of nbCards cards, the positions in sorted of its candidates:
// card k takes every candidate of the k-th smallest instance number;
// instances beyond nbCards are left out.
QVector<QVector<int>> dealCandidates(const QVector<CandidateKey>& sorted, uint32_t nbCards);
