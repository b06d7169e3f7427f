// The program's modal message boxes, behind one function so that tests can
// watch them instead of having a box block them.
#pragma once

#include <QMessageBox>
#include <QString>

#include <functional>

struct BoxMessage {
    QMessageBox::Icon icon;
    QString title;
    QString text;
};

// Shows a modal box with the OK button only and returns when it is closed.
// When the environment variable OSTREL_GUI_BOX_LOG names a file, the box
// is appended to that file as one line "icon<TAB>title<TAB>text" (line
// breaks of the text written as \n) and counts as closed at once: the
// program tests read it.
void showMessageBox(const BoxMessage& box);

// Replaces how boxes are shown (nullptr: the modal box again); returns the
// previous presenter. For tests.
using BoxPresenter = std::function<void(const BoxMessage&)>;
BoxPresenter setBoxPresenter(BoxPresenter presenter);

// The name of an icon as the box log writes it: Critical, Warning,
// Information, Question or NoIcon.
QString iconName(QMessageBox::Icon icon);
