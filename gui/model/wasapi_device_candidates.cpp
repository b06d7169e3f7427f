/*
 * Works on plain keys and returns positions, so the caller must keep its own device list in the
 * same order as the keys.
 */
#include "wasapi_device_candidates.h"

bool candidateLess(const CandidateKey& a, const CandidateKey& b)
{
    if (a.cardIndex != b.cardIndex)
        return a.cardIndex < b.cardIndex;
    if (a.capture != b.capture)
        return a.capture;
    return a.pairIndex < b.pairIndex;
}

int candidatePosition(const QVector<CandidateKey>& sorted, const CandidateKey& key)
{
    // The scan relies on the list being sorted already; a largest key goes to the end.
    int i = 0;
    while (i < sorted.size() && candidateLess(sorted[i], key))
        ++i;
    return i;
}

QVector<QVector<int>> dealCandidates(const QVector<CandidateKey>& sorted, uint32_t nbCards)
{
    QVector<QVector<int>> cards(static_cast<int>(nbCards));
    int next = 0;
    // Instances 0 and 3 with two cards go to cards 0 and 1, so gaps in the numbering close up.
    for (uint32_t k = 0; k < nbCards && next < sorted.size(); ++k) {
        uint32_t instance = sorted[next].cardIndex;
        // The list is sorted by instance first, so one instance's candidates
        // stand together.
        while (next < sorted.size() && sorted[next].cardIndex == instance)
            cards[int(k)].append(next++);
    }
    return cards;
}
