// Modal popups. Every popup of the application goes through here, so a test
// (or the offscreen platform) answers them from a queue instead of a dialog;
// an unanswered popup there is reported at once, never a hang.
#include "hooks.h"
#include "runtime.h"

#include <QApplication>
#include <QFileDialog>
#include <QFileInfo>
#include <QMessageBox>
#include <QPushButton>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>

using namespace pelkor::ui;

namespace {

// Gives the window of the active panel as parent, or null when no panel is active or its window is
// not shown; the dialog then stands on its own. The map is searched directly, as Runtime::panel()
// would overwrite lastError on a miss.
QWidget *dialogParent() {
    auto &rt = Runtime::get();
    auto it = rt.panels.find(rt.activePanel);
    return it != rt.panels.end() && it->second->shown() ? it->second->window.get() : nullptr;
}

using uitest::Popup;
namespace hooks = uitest::hooks;

// Stores the failure in lastError first, then offers the text to the test hook. If the hook takes
// it, control returns and the popup function gives its own negative result; otherwise the text
// goes to stderr and the process aborts.
void reportUnanswered(const Popup &r) {
    const std::string what = "unanswered " + r.kind + " popup \"" + r.title + "\": " + r.text;
    Runtime::get().fail(UIE_POPUP_UNANSWERED, what);
    if (hooks::unanswered(what))
        return;
    std::fprintf(stderr, "pelkor ui: %s\n(queue an answer with the test hooks before the popup appears)\n",
                 what.c_str());
    std::abort();
}

// The result is 1 only for Yes. A plain message has just an OK button, so it gives 0, and so does
// a question ended in any way other than Yes.
int runMessageBox(QMessageBox::Icon icon, const char *title, const char *text, bool question) {
    QMessageBox box(icon, QString::fromUtf8(title), QString::fromUtf8(text),
                    question ? (QMessageBox::Yes | QMessageBox::No) : QMessageBox::Ok, dialogParent());
    box.setWindowModality(Qt::ApplicationModal);
    CallbackScope scope; // ticks wait until the operator has read it
    return box.exec() == QMessageBox::Yes ? 1 : 0;
}

// "*.dat;*.txt" -> name filters for the dialog.
QStringList filtersOf(const char *fileTypeList, bool restrict) {
    QStringList filters;
    const QString list = QString::fromUtf8(fileTypeList ? fileTypeList : "");
    // All patterns form a single filter, as Qt separates patterns within one filter by spaces:
    // "*.dat;*.txt" becomes "*.dat *.txt". A null or blank list adds nothing here.
    if (!list.trimmed().isEmpty())
        filters << list.split(QLatin1Char(';'), Qt::SkipEmptyParts).join(QLatin1Char(' '));
    // Even a restricted dialog gets this entry when the list gave no pattern, so the dialog has at
    // least one filter to show.
    if (!restrict || filters.isEmpty())
        filters << QStringLiteral("All files (*)");
    return filters;
}

} // namespace

extern "C" {

int MessagePopup(const char *title, const char *message) {
    Popup r;
    r.kind = "message";
    r.title = title ? title : "";
    r.text = message ? message : "";
    // Recorded before the box opens, since a message has no answer to wait for. When scripted,
    // this record is the popup's only trace.
    hooks::record(r);
    if (hooks::scripted() || !Runtime::get().ensureApp())
        return 0;
    runMessageBox(QMessageBox::Information, r.title.c_str(), r.text.c_str(), false);
    return 0;
}

// Returns 1 for yes and 0 for no when the operator answers. Without a usable display the answer
// comes from the queue, just as in a scripted run.
int ConfirmPopup(const char *title, const char *message) {
    Popup r;
    r.kind = "confirm";
    r.title = title ? title : "";
    r.text = message ? message : "";
    int answer = 0;
    if (hooks::scripted() || !Runtime::get().ensureApp()) {
        const std::optional<int> queued = hooks::nextConfirmAnswer();
        if (!queued) {
            // The record must come first, because reportUnanswered() may abort the process. This
            // record carries no answer.
            hooks::record(r);
            reportUnanswered(r);
            return 0;
        }
        answer = *queued;
    } else {
        answer = runMessageBox(QMessageBox::Question, r.title.c_str(), r.text.c_str(), true);
    }
    // Any nonzero queued number is recorded as "yes", while the caller gets the number itself.
    r.answer = answer ? "yes" : "no";
    hooks::record(r);
    return answer;
}

// Writes pathName only when a path was chosen and fits; on cancel, on an unanswered popup or on a
// path that is too long, the buffer stays untouched. The result tells an existing file from a new
// one.
int FileSelectPopupEx(const char *defaultDirectory, const char *defaultFileSpec, const char *fileTypeList,
                      const char *title, int buttonLabel, int restrictDirectory, int restrictExtension, int allowCancel,
                      int allowMakeDirectory, char *pathName, int pathNameSize) {
    auto &rt = Runtime::get();
    if (!pathName || pathNameSize <= 0)
        return rt.fail(UIE_NULL_POINTER, "no buffer for the chosen path");
    Popup r;
    r.kind = "file";
    r.title = title ? title : "";
    r.defaultDirectory = defaultDirectory ? defaultDirectory : "";
    r.defaultFileSpec = defaultFileSpec ? defaultFileSpec : "";
    r.fileTypeList = fileTypeList ? fileTypeList : "";
    r.buttonLabel = buttonLabel;
    r.restrictDirectory = restrictDirectory;
    r.restrictExtension = restrictExtension;
    r.allowCancel = allowCancel;
    r.allowMakeDirectory = allowMakeDirectory;

    // Stays empty when the operator cancels; the code after both branches takes an empty value as
    // a cancel.
    std::optional<std::string> chosen;
    if (hooks::scripted() || !rt.ensureApp()) {
        auto queued = hooks::nextFileAnswer();
        if (!queued) {
            hooks::record(r);
            reportUnanswered(r);
            return VAL_NO_FILE_SELECTED;
        }
        chosen = *queued;
    } else {
        QFileDialog dlg(dialogParent(), QString::fromUtf8(r.title.c_str()));
        dlg.setOption(QFileDialog::DontUseNativeDialog);
        dlg.setOption(QFileDialog::DontConfirmOverwrite); // the application asks when it wants to
        // Read-only mode takes away making directories, and with it renaming and deleting files
        // inside the dialog.
        dlg.setOption(QFileDialog::ReadOnly, !allowMakeDirectory);
        dlg.setAcceptMode(buttonLabel == VAL_SAVE_BUTTON ? QFileDialog::AcceptSave : QFileDialog::AcceptOpen);
        // AnyFile also accepts a name that does not exist yet, so the check for an existing file
        // is made at the end, for the return value.
        dlg.setFileMode(QFileDialog::AnyFile);
        const QString dir =
            r.defaultDirectory.empty() ? QDir::currentPath() : QString::fromStdString(r.defaultDirectory);
        dlg.setDirectory(dir);
        dlg.setNameFilters(filtersOf(fileTypeList, restrictExtension != 0));
        const QString pattern = QString::fromStdString(r.defaultFileSpec);
        // Only a plain name can be preselected: "run1.dat" is put in the name field, while "*.dat"
        // is a pattern and is left out.
        if (!pattern.isEmpty() && !pattern.contains(QLatin1Char('*')) && !pattern.contains(QLatin1Char('?')))
            dlg.selectFile(pattern);
        // The first pattern supplies the ending for names typed without one: from "*.dat;*.txt"
        // the section is "*.dat" and mid(2) leaves "dat", so "run1" becomes "run1.dat".
        if (restrictExtension && !r.fileTypeList.empty()) {
            const QString first = QString::fromStdString(r.fileTypeList).section(QLatin1Char(';'), 0, 0);
            if (first.startsWith(QLatin1String("*.")))
                dlg.setDefaultSuffix(first.mid(2));
        }
        // Entering another directory sends the dialog straight back to the starting one. Comparing
        // QDir objects instead of strings keeps a different spelling of the same directory from
        // counting as a move.
        if (restrictDirectory)
            QObject::connect(&dlg, &QFileDialog::directoryEntered, &dlg, [&dlg, dir](const QString &d) {
                if (QDir(d) != QDir(dir))
                    dlg.setDirectory(dir);
            });
        static const char *labels[] = {"OK", "Save", "Select", "Load"};
        // A label number outside 0 to 3 falls back to entry 0, "OK", so the array is not read past
        // its ends.
        dlg.setLabelText(QFileDialog::Accept,
                         QString::fromLatin1(labels[(buttonLabel >= 0 && buttonLabel <= 3) ? buttonLabel : 0]));
        bool accepted = false;
        {
            CallbackScope scope;
            // When cancelling is not allowed, the dialog opens again until a file is accepted. The
            // scope around the loop holds deferred work back across all rounds.
            do {
                accepted = dlg.exec() == QDialog::Accepted && !dlg.selectedFiles().isEmpty();
            } while (!accepted && !allowCancel);
        }
        if (accepted)
            chosen = dlg.selectedFiles().front().toStdString();
    }
    r.answer = chosen ? *chosen : std::string("(cancel)");
    hooks::record(r);
    if (!chosen)
        return VAL_NO_FILE_SELECTED; // the caller's path stays as it was
    // The extra 1 is for the terminating zero: a buffer of 8 takes a path of 7 bytes, while one of
    // 8 bytes needs 9 and is refused.
    if (static_cast<int>(chosen->size()) + 1 > pathNameSize) {
        // Never cut a path: a shortened one names another file.
        rt.fail(UIE_BUFFER_TOO_SMALL,
                "the chosen path is longer than " + std::to_string(pathNameSize - 1) + " characters: " + *chosen);
        if (!hooks::scripted())
            MessagePopup("File Selection", ("The chosen path is too long:\n" + *chosen).c_str());
        return VAL_NO_FILE_SELECTED;
    }
    std::memcpy(pathName, chosen->c_str(), chosen->size() + 1);
    // With an error code the check does not throw; a path that cannot be examined counts as a new
    // file.
    std::error_code ec;
    return std::filesystem::is_regular_file(*chosen, ec) ? VAL_EXISTING_FILE_SELECTED : VAL_NEW_FILE_SELECTED;
}

// Passes MAX_PATHNAME_LEN as the buffer size, so the caller's array must have at least that many
// bytes.
int FileSelectPopup(const char *defaultDirectory, const char *defaultFileSpec, const char *fileTypeList,
                    const char *title, int buttonLabel, int restrictDirectory, int restrictExtension, int allowCancel,
                    int allowMakeDirectory, char pathName[]) {
    return FileSelectPopupEx(defaultDirectory, defaultFileSpec, fileTypeList, title, buttonLabel, restrictDirectory,
                             restrictExtension, allowCancel, allowMakeDirectory, pathName, MAX_PATHNAME_LEN);
}

} // extern "C"
