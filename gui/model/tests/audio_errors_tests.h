/*
 * Declares the test object; QTest runs init() before each of its other slots.
 */
#pragma once

#include <QObject>

class AudioErrorsTests : public QObject {
    Q_OBJECT
private slots:
    void init();
    void emptyStoreShowsNoReset();
    void settersSignalOnlyOnChange();
    void driverCounterAppearsWithinATick();
    void resetIsShownAtTheNextRead();
};
