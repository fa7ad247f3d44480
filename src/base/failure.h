#pragma once

#include <QString>
#include <QStringView>

// What a failure is about, which decides whether another back-end could still mend it.
enum class FailureKind {
    video,        // the video's own verdict: private, removed, behind a login, elsewhere only
    site,         // the site refused or answered oddly; another way in may fare better
    network,      // the connection
    destination,  // the chosen folder or its disk takes no file
    tool,         // a tool (yt-dlp, ffmpeg, python) failed or could not be had
    program,      // this program's own fault
    unknown,      // a text that says nothing of its kind (a plain TextError)
};

// One failure as it is known where it happens: its kind, the Portuguese cause a person reads, what to
// do about it, and the technical text (codes, paths, a tool's English) that belongs in the log only.
// It travels up to the notice unchanged; the notice reads its fields, never its sentences.
struct Failure {
    FailureKind kind = FailureKind::unknown;
    QString cause;
    QString action{};
    QString detail{};

    // The notice's words: "cause; action", or the cause alone.
    QString words() const;
    // Everything for the log: the words, then the detail after ": ".
    QString log_text() const;
    // No other back-end could mend it: the video's own verdict, a folder or a disk that takes no file.
    bool is_final() const { return kind == FailureKind::video || kind == FailureKind::destination; }
    // The same failure with `lead` before its cause ("não foi possível baixar o yt-dlp: …").
    Failure led_by(const QString& lead) const;
    // The same failure with `more` before its detail, as the step that met it tells the log.
    Failure told_as(const QString& more) const;
};

// A failure from one of the program's texts of the form "cause; what to do" (the site's refusals, the
// system's causes): split at its first "; ".
Failure failure_from_words(FailureKind kind, QStringView words, QString detail = {});

// A text that was thrown with no value: its kind unknown, its text the cause, as the notice showed it.
Failure failure_from_text(QString text);
