/*
 * Declares the test object whose private slots QTest runs in this order, init() before each;
 * storedBufferSize_data() supplies the rows for storedBufferSize().
 */
#pragma once

#include <QObject>

class AsioSettingsTests : public QObject {
    Q_OBJECT
private slots:
    void init();
    void displayLists();
    void missingKeyIsCreatedWithItsDefaults();
    void storedBufferSize_data();
    void storedBufferSize();
    void storedRangeIsFirstAndCount();
    void valuesOfTheWrongType();
    void settersStoreAndSignalOnlyOnChange();
    void rangeSettersWriteFirstAndCount();
    void changeByAnotherProgramAppearsAtTheNextRead();
    void groupsShareOneSetOfSettings();
};
