/*
 * Qt Test runs these private slots as test cases; a slot whose name ends in _data fills the table
 * of rows that the slot of the same name without the suffix is run on.
 */
#pragma once

#include <QObject>

class SessionTests : public QObject {
    Q_OBJECT
private slots:
    void folderMadeInTheDocuments();
    void nameFromTheFileUrl_data();
    void nameFromTheFileUrl();
    void savedFileLayout();
    void savingWithoutCards();
    void wholeSetUpRestoredOnTheCards();
    void cardNotPresentIsSkipped();
    void shortRoutingCutsTheRest();
    void oneChannelTooManyEndsTheLoad();
    void hugeGroupListEndsTheLoad();
    void savedCycle();
    void failedWriteKeepsTheOldFile();
    void fileThatCannotBeOpened();
    void contentThatIsNoSession_data();
    void contentThatIsNoSession();
    void wrongTypesReadAsDefaults();
    void manyCopiesOfACard();
};
