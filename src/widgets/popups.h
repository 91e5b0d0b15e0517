// Modal popups: message box, confirmation and file selection. A test (or a
// script driving the program) can answer them instead of a person.
#pragma once

#include <QString>

#include <functional>

// Shows a modal message box with a title and a text.
void MessagePopup(const QString &title, const QString &text);
// Asks a yes/no question: 1 Yes, 0 No.
int ConfirmPopup(const QString &title, const QString &text);

struct FileSelection {
    QString directory;   // where the dialog opens
    QString defaultName; // file name proposed
    QString filter;      // e.g. "*.ini"
    QString title;
    QString buttonLabel; // label of the confirm button
    bool save = false;   // choosing a new name is allowed
};
// File selection: 0 cancelled, 1 an existing file, 2 a new name; the path goes into *path.
// The chosen name keeps the filter's extension: the save form adds it to a name without it,
// the load form counts a file of another extension as no choice. Replacing a file is the
// caller's question.
int FileSelectPopup(const FileSelection &selection, QString *path);

// What a popup asked, for a stand-in answerer.
struct PopupRequest {
    enum Kind { Message, Confirm, FileSelect } kind;
    QString title;
    QString text;
    const FileSelection *selection; // FileSelect only
};
// Answers every popup instead of showing it: returns the popup's result and
// may fill *path for a file selection. Pass an empty function to show popups again.
using PopupAnswerer = std::function<int(const PopupRequest &request, QString *path)>;
void SetPopupAnswerer(PopupAnswerer answerer);
